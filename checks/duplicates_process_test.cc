// The duplicate check on the document lines run by the real program in two
// processes at once on one data set, as two stations would: each builds
// and reads its own temporary index and findings, neither touches the
// other's, and both list the same duplicates.  A run killed midway leaves
// files that the next run erases.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "checks/demo_installation_testing.h"

namespace checks {
namespace duplicates_process_test {
namespace {

using checks::testing::DemoInstallation;
using checks::testing::Ran;
using checks::testing::RunModule;

// The files of the runs' own names in the data directory.
std::set<std::string> RunFiles(const DemoInstallation& inst) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(inst.data())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("DUP", 0) == 0) out.insert(name);
  }
  return out;
}

// Waits until a run has built its temporary index.
bool IndexBuilt(const DemoInstallation& inst) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    for (const std::string& f : RunFiles(inst)) {
      if (f.size() > 4 && f.substr(f.size() - 4) == ".NTX") return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

class DuplicatesProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  }

  // The check on the lines as a station in `workdir` runs it.
  Ran Run(const std::string& workdir, const std::function<void(pid_t, const std::string&)>& meanwhile = {}) const {
    std::filesystem::create_directories(workdir);
    std::vector<std::string> args = {"--batch",  "--root",     inst_.root(), "run", "duplikaty",
                                     "--answer", "tabela=obp", "--format",   "csv"};
    for (const char* a : {"--operator", "ADMIN", "--branch", "CENTRALA", "--set", "Firma 2025"}) args.push_back(a);
    return RunModule(workdir, args, {}, meanwhile, 240000);
  }

  // The findings of a run alone: the planted line written twice.
  std::string Alone() const {
    const Ran alone = Run(inst_.work());
    EXPECT_EQ(alone.code, 1) << alone.err;
    const std::set<std::string> planted = checks::testing::Planted(inst_.root(), "duplicate");
    EXPECT_EQ(planted.size(), 1u);
    for (const std::string& line : planted) {
      // "001/WZ-/25/0000010/   1" is listed as "001,WZ-25/0000010    1".
      std::string number = line.substr(8, line.rfind('/') - 8);
      number.resize(10, ' ');
      const std::string row = line.substr(0, 3) + "," + line.substr(4, 3) + number + " " + line.substr(line.size() - 4);
      EXPECT_NE(alone.out.find("\nduplikaty," + row + ","), std::string::npos) << alone.out;
    }
    EXPECT_EQ(std::count(alone.out.begin(), alone.out.end(), '\n'), 2) << alone.out;
    return alone.out;
  }

  const DemoInstallation inst_{60, 60000, 5};
};

// The second station runs its check whole while the first one, its
// temporary index built, is held in the middle of its own.
TEST_F(DuplicatesProcessTest, TwoStationsCheckTheLinesAtOnce) {
  const std::string expected = Alone();
  Ran second;
  std::set<std::string> first_files, first_files_after;
  const Ran first = Run(inst_.work(), [&](pid_t pid, const std::string&) {
    ASSERT_TRUE(IndexBuilt(inst_));
    ::kill(pid, SIGSTOP);
    first_files = RunFiles(inst_);
    second = Run(inst_.root() + "/station2");
    first_files_after = RunFiles(inst_);
    ::kill(pid, SIGCONT);
  });
  EXPECT_EQ(first.code, 1) << first.err;
  EXPECT_EQ(first.out, expected);
  EXPECT_EQ(second.code, 1) << second.err;
  EXPECT_EQ(second.out, expected);
  EXPECT_GE(first_files.size(), 2u) << "the claim and the index at least";
  EXPECT_EQ(first_files_after, first_files) << "the second station left the first one's files alone";
  EXPECT_TRUE(RunFiles(inst_).empty());
}

TEST_F(DuplicatesProcessTest, AKilledRunsFilesGoWithTheNextRun) {
  const std::string expected = Alone();
  std::set<std::string> left;
  const Ran killed = Run(inst_.work(), [&](pid_t pid, const std::string&) {
    ASSERT_TRUE(IndexBuilt(inst_));
    ::kill(pid, SIGKILL);
  });
  EXPECT_EQ(killed.code, 128 + SIGKILL);
  EXPECT_FALSE(RunFiles(inst_).empty());
  const Ran next = Run(inst_.root() + "/station2");
  EXPECT_EQ(next.code, 1) << next.err;
  EXPECT_EQ(next.out, expected);
  EXPECT_TRUE(RunFiles(inst_).empty());
}

}  // namespace
}  // namespace duplicates_process_test
}  // namespace checks
