// Numbering from several processes at once: real processes issue numbers
// of one series together, and one is killed while it holds the registry.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/open.h"
#include "data/table_ids.h"
#include "maintenance/document_numbers.h"
#include "maintenance/document_numbers_testing.h"
#include "xbase/env.h"
#include "xbase/table_testing.h"

namespace maintenance {
namespace {

using data::testing::DataFixture;
using testing::Document;
using testing::MakeNumbering;
using testing::RegistryRows;
using testing::Series;

// A station of document entry nobody watches: it waits for the registry as
// long as it takes and answers no question.
class PatientStation : public shell::OperatorIo {
 public:
  bool interactive() const override { return false; }
  int Ask(const shell::Question&) override { return 0; }
  void Tell(std::string_view text, std::string_view, bool) override { told += std::string(text) + "\n"; }
  void BeginWait() override {}
  bool GiveUpTypedAhead() override { return false; }
  bool WaitStep(std::string_view, bool, int) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  void EndWait() override {}
  void Progress(std::string_view, std::string_view, uint64_t, uint64_t) override {}
  void EndProgress() override {}
  void Status(std::string_view) override {}
  std::string told;
};

// A station in a child process: a session on the installation of `f`.
// The fixture is made anew on the same root in the child.
struct Station {
  explicit Station(const DataFixture& parent) : shell("", parent.root()) {
    shell::Session& s = shell.session();
    s.hooks().drive_path = [](std::string_view key) {
      const auto it = data::testing::DataSetDirs().find(std::string(key));
      return it == data::testing::DataSetDirs().end() ? std::string() : it->second;
    };
    s.vars().Public("PRNTF", xb::Value::Num(1));
    s.vars().Public("PRNTR", xb::Value::Num(1));
    s.set_io(io);
    Document(s, "PZ", "+");
  }
  std::shared_ptr<PatientStation> io = std::make_shared<PatientStation>();
  shell::testing::ShellFixture shell;
};

TEST(DocumentNumbersProcessTest, FourStationsIssueDistinctConsecutiveNumbers) {
  constexpr int kStations = 4;
  constexpr int kEach = 500;
  DataFixture f;
  MakeNumbering(f, {Series("PZ", "+", "15/0000000")}, {}, {});
  std::vector<std::unique_ptr<xb::testing::ChildProcess>> children;
  for (int i = 0; i < kStations; ++i) {
    const std::string out = f.root() + "/issued" + std::to_string(i);
    children.push_back(std::make_unique<xb::testing::ChildProcess>([&f, out](xb::testing::Channel& ch) {
      Station station(f);
      // As a station entering documents has them: the registry and both
      // document tables open all along.
      for (int id : {data::ids::kNr, data::ids::kDo, data::ids::kOb}) {
        if (!data::VELTOPEN(station.shell.session(), id)) return 2;
      }
      ch.Send('r');
      ch.Wait();  // all start together
      std::ofstream file(out);
      for (int n = 0; n < kEach; ++n) file << NOWY_NR(station.shell.session()) << "\n";
      if (!station.io->told.empty()) std::fprintf(stderr, "%s", station.io->told.c_str());
      return station.io->told.empty() ? 0 : 1;
    }));
  }
  for (auto& c : children) ASSERT_EQ(c->channel().Wait(), 'r');
  for (auto& c : children) c->channel().Send('g');
  for (auto& c : children) EXPECT_EQ(c->Join(), 0);
  std::set<std::string> issued;
  int lines = 0;
  for (int i = 0; i < kStations; ++i) {
    std::ifstream file(f.root() + "/issued" + std::to_string(i));
    for (std::string line; std::getline(file, line); ++lines) issued.insert(line);
  }
  EXPECT_EQ(lines, kStations * kEach);
  ASSERT_EQ(issued.size(), static_cast<size_t>(kStations * kEach)) << "a number was issued twice";
  char last[16];
  std::snprintf(last, sizeof last, "15/%07d", kStations * kEach);
  // Distinct, and together every number from 15/0000001 to the last: none
  // skipped.
  std::set<std::string> expected;
  for (int n = 1; n <= kStations * kEach; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "15/%07d", n);
    expected.insert(number);
  }
  EXPECT_TRUE(issued == expected);
  EXPECT_EQ(RegistryRows(f), std::vector<std::string>{"M  1PZ+N|" + std::string(last)});
}

TEST(DocumentNumbersProcessTest, KilledWhileHoldingTheRegistryLeavesItUsable) {
  DataFixture f;
  MakeNumbering(f, {Series("PZ", "+", "15/0000041")}, {}, {});
  // Killed just before the write of the new number, with the registry's
  // lock held.
  xb::testing::ChildProcess killed([&f](xb::testing::Channel&) {
    Station station(f);
    xb::env::ArmFault({.call = xb::env::Call::kWrite, .nth = 1, .err = 0, .path_part = "DOKNR.DBF"});
    (void)NOWY_NR(station.shell.session());
    return 0;
  });
  EXPECT_EQ(killed.Join(), -1) << "the station was to be killed";
  EXPECT_EQ(RegistryRows(f), std::vector<std::string>{"M  1PZ+N|15/0000041"});
  Station next(f);
  EXPECT_EQ(NOWY_NR(next.shell.session()), "15/0000042");
  EXPECT_EQ(RegistryRows(f), std::vector<std::string>{"M  1PZ+N|15/0000042"});
}

}  // namespace
}  // namespace maintenance
