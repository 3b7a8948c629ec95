// Stations that open a shared table at the same moment and find its indexes
// missing: one builds them, the others wait for it and open what it built.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/headless_backend.h"

#include "data/data_testing.h"
#include "data/open.h"
#include "shell/console_io.h"
#include "shell/environment.h"
#include "shell/frame.h"
#include "shell/install_fixture.h"
#include "session/session.h"
#include "xbase/cp852.h"
#include "xbase/ntx.h"

namespace data {
namespace {

constexpr int kUsers = 3;
const char* const kUserIndexes[] = {"UZYTKA.NTX", "UZYTKID.NTX", "UZYTKALL.NTX"};

// The installation's users table with operators enough for its build to
// take a moment, and without its indexes.
void MakeInstallation(const std::string& root, int operators) {
  std::string error;
  ASSERT_TRUE(shell::BuildInstallation(root, shell::FixtureInstallation::Default(), &error)) << error;
  const std::string dir = root + "/QX/INSTAL/";
  auto t = xb::Table::Open(xb::ResolvePathCi(dir + "UZYTK.DBF"), {xb::ShareMode::kExclusive, false, ""});
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  for (int i = 0; i < operators; ++i) {
    ASSERT_TRUE((*t)->Append().ok());
    ASSERT_TRUE((*t)->Put("NR_UZYTK", xb::Value::Char(std::to_string(10 + i % 90))).ok());
    ASSERT_TRUE((*t)->Put("IDENT", xb::Value::Char("OP" + std::to_string(i))).ok());
    ASSERT_TRUE((*t)->Put("AKTYWNY", xb::Value::Logical(i % 3 != 0)).ok());
  }
  ASSERT_TRUE((*t)->Close().ok());
}

// A terminal nobody types at: a timed read waits its whole time, as it
// does on a station whose operator waits for another station.
class IdleTerminal : public console::HeadlessBackend {
 public:
  std::optional<console::Event> ReadEvent(int timeout_ms) override {
    if (timeout_ms <= 0) return HeadlessBackend::ReadEvent(timeout_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return std::nullopt;
  }
};

void RemoveIndexes(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".NTX" || ext == ".ntx") std::filesystem::remove(e.path());
  }
}

// Each index holds every record its FOR condition admits, once.
void ExpectIndexesVerify(const std::string& dir) {
  auto t = xb::Table::Open(xb::ResolvePathCi(dir + "UZYTK.DBF"), {xb::ShareMode::kShared, true, ""});
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  uint32_t active = 0;
  for (uint32_t r = 1; r <= (*t)->RecCount(); ++r) {
    ASSERT_TRUE((*t)->GoTo(r).ok());
    active += (*t)->Get("AKTYWNY").logical() ? 1 : 0;
  }
  for (const char* name : kUserIndexes) {
    SCOPED_TRACE(name);
    ASSERT_TRUE((*t)->OpenIndex(xb::ResolvePathCi(dir + name)).ok());
    const int n = (*t)->OrderCount();
    std::vector<std::pair<std::string, uint32_t>> pairs;
    std::string problems;
    uint64_t repeats = 0;
    ASSERT_TRUE((*t)->OrderFile(n)->Walk(&pairs, &problems, &repeats).ok());
    EXPECT_EQ(problems, "");
    EXPECT_EQ(repeats, 0u);
    EXPECT_EQ(pairs.size(), (*t)->OrderFor(n).empty() ? (*t)->RecCount() : active);
  }
}

TEST(SharedIndexBuildTest, StationsStartingAtOnceWaitForTheOneBuildingTheIndexes) {
  constexpr int kStations = 5, kRounds = 6;
  xb::testing::TempDir root;
  MakeInstallation(root.path(), 4000);
  const std::string dir = root.path() + "/QX/INSTAL/";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RemoveIndexes(dir);
    // Every station waits at the gate until the test closes it, so that
    // all of them open the table at the same moment.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::fflush(nullptr);
    std::vector<pid_t> stations;
    for (int i = 0; i < kStations; ++i) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        auto terminal = std::make_unique<IdleTerminal>();
        std::string shown;  // the screen of the last question, should one come
        terminal->set_on_wait([&shown](const console::Screen& screen) {
          shown.clear();
          for (int r = 0; r < screen.rows(); ++r) shown += xb::cp852::ToUtf8(screen.RowText(r)) + "\n";
        });
        console::Console con{std::move(terminal)};
        shell::Session station(con, root.path());
        shell::UseConsole(station);
        station.SetColors(shell::ColorStrings(shell::DefaultColorScheme()));
        shell::SetEnvironmentDefaults(station);
        char c;
        (void)!::read(gate[0], &c, 1);
        const bool opened = VELTOPEN(station, kUsers);
        const xb::Table* t = Areas(station).table(kUsers);
        const bool ok = opened && t != nullptr && t->OrderCount() == 3;
        if (!ok) std::fprintf(stderr, "%s", shown.c_str());
        ::_exit(ok ? 0 : 1);
      }
      stations.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t pid : stations) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a station failed to open the users table";
    }
    ExpectIndexesVerify(dir);
  }
  // Nothing of the builds is left beside the files.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find('$') != std::string::npos) left.push_back(name);
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
}  // namespace data
