#include "shell/running_modules.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/ini.h"
#include "shell/install_fixture.h"
#include "shell/login.h"
#include "shell/menus.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

using testing::Installation;
using testing::ShellFixture;
using xb::testing::ReadAll;

std::string ExePath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

TEST(RunningModulesTest, KeysNameTheProcessAndItsStart) {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 7;
  tm.tm_min = 8;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  EXPECT_EQ(RegisterKey(4242, std::mktime(&tm)), "4242-24.03.05 07:08:09");
}

TEST(RunningModulesTest, AnEntryWhileTheModuleRuns) {
  Installation inst;
  ShellFixture f("", inst.root());
  Session& s = f.session();
  s.hooks().user_ident = [] { return std::string("ADAM"); };
  // Another module's entry stays whatever this one does.
  std::ofstream(inst.File("REJSTART.INI")) << "[C:\\QX\\FK.EXE*FK]\r\n17-24.01.02 08:00:00=EWA\r\n";
  ASSERT_TRUE(RegisterModule(s));
  const std::optional<IniFile> ini = ReadIniFile(inst.File("REJSTART.INI"));
  ASSERT_TRUE(ini.has_value());
  const std::string section = ExePath() + "*MZKTL";
  EXPECT_EQ(RegisterSection(s), section);
  const std::vector<std::string> keys = ini->Keys(section);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys[0].starts_with(std::to_string(getpid()) + "-")) << keys[0];
  EXPECT_EQ(keys[0].size(), std::to_string(getpid()).size() + 1 + 17) << keys[0];
  EXPECT_EQ(ini->Get(section, keys[0]), "ADAM");

  ASSERT_TRUE(UnregisterModule(s));
  EXPECT_EQ(ReadAll(inst.File("REJSTART.INI")), "[C:\\QX\\FK.EXE*FK]\r\n17-24.01.02 08:00:00=EWA\r\n");
}

// The running module enters itself once the operator has logged in, under
// the operator's identifier, and leaves at the end; a start refused at the
// login leaves nothing behind.
TEST(RunningModulesTest, TheModuleEntersUnderItsOperatorAndLeaves) {
  const struct {
    const char* keys;
    const char* ident;  // nullptr: the login is abandoned
  } cases[] = {{"JAN{Enter}demo{Enter}{Wait}{Esc}T", "JAN"}, {"{Esc}", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Installation inst;
    testing::InDirectory cwd(inst.root());
    ShellFixture f(c.keys, inst.root());
    std::string error;
    ASSERT_TRUE(BuildInstallation(inst.root(), FixtureInstallation::Default(), &error)) << error;
    ConnectLogin(f.session());
    bool ran = false;
    std::string while_running;
    f.session().hooks().info_panel = [&](Session&) {
      ran = true;
      while_running = ReadAll(inst.File("RejStart.ini"));
    };
    MZKTL3(f.session());
    EXPECT_EQ(ran, c.ident != nullptr);
    if (c.ident) {
      const std::string entry = "[" + ExePath() + "*MZKTL]\r\n" + std::to_string(getpid()) + "-";
      const size_t at = while_running.find(entry);
      ASSERT_NE(at, std::string::npos) << while_running;
      // <pid>-yy.mm.dd hh:mm:ss=JAN
      const size_t eq = while_running.find('=', at + entry.size());
      ASSERT_EQ(eq, at + entry.size() + 17) << while_running;
      EXPECT_EQ(while_running.substr(eq + 1, while_running.find("\r\n", eq) - eq - 1), c.ident);
    }
    EXPECT_EQ(ReadAll(inst.File("RejStart.ini")), "");
  }
}

// Several modules start and end at once on several stations: every entry
// gets in and every one gets out.
TEST(RunningModulesTest, ProcessesEnteringAtOnceLoseNothing) {
  Installation inst;
  constexpr int kProcesses = 6;
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      ::close(done[0]);
      char c;
      if (::read(go[0], &c, 1) != 0) ::_exit(3);
      int status = 0;
      {
        ShellFixture f("", inst.root());
        f.session().hooks().user_ident = [i] { return "OP" + std::to_string(i); };
        if (!RegisterModule(f.session())) status = 1;
        // Tell the parent, and stay a moment so that the entries and the
        // removals overlap.
        if (::write(done[1], "x", 1) != 1) status = 4;
        ::close(done[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (i % 2 == 0 && !UnregisterModule(f.session())) status = 2;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  ::close(done[1]);
  char c;
  int entered = 0;
  while (::read(done[0], &c, 1) == 1) ++entered;
  EXPECT_EQ(entered, kProcesses);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  // The odd ones ended without the end of work, as a killed process does:
  // their entries stay.
  const std::optional<IniFile> ini = ReadIniFile(inst.File("RejStart.ini"));
  ASSERT_TRUE(ini.has_value());
  std::vector<std::string> operators;
  for (const std::string& key : ini->Keys(ExePath() + "*MZKTL")) {
    operators.push_back(ini->Get(ExePath() + "*MZKTL", key).value_or(""));
  }
  std::sort(operators.begin(), operators.end());
  EXPECT_EQ(operators, (std::vector<std::string>{"OP1", "OP3", "OP5"}));
}

}  // namespace
}  // namespace shell
