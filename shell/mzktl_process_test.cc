// The real program as a child process without a terminal emulator: input
// that is empty from the start or ends on the way, and a terminal type that
// cannot place the cursor.  A watchdog kills a child that does not end in
// time, so a program that waits (or spins) for ever fails the test instead
// of hanging it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "shell/install_fixture.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

using testing::ReadAll;

constexpr int kWatchdogMs = 20000;

class MzktlProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(binary_.c_str(), X_OK), 0) << binary_;
    FixtureInstallation one;
    one.branches = {{1, "CENTRALA", "Centrala"}};
    one.sets = {{1, "Firma", "CENTRALA"}};
    one.users = {{" 0", "ADMIN", "Administrator", "", "55555", kAllValues, kAllValues}};
    std::string error;
    ASSERT_TRUE(BuildInstallation(inst_.root(), one, &error)) << error;
  }

  // Starts the program with `in` as its standard input (closed here) and
  // its output in files of the root.
  pid_t Start(const char* term, int in) {
    const pid_t child = fork();
    if (child == 0) {
      const int out = open((inst_.root() + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open((inst_.root() + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (chdir(inst_.root().c_str()) != 0 || out < 0 || err < 0) _exit(120);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      setenv("TERM", term, 1);
      // Output to a file has no window size: the screen's own.
      setenv("LINES", "25", 1);
      setenv("COLUMNS", "80", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      setenv("MZ_REGISTRY", (inst_.root() + "/registry").c_str(), 1);
      execl(binary_.c_str(), binary_.c_str(), "--root", inst_.root().c_str(), static_cast<char*>(nullptr));
      _exit(121);
    }
    close(in);
    return child;
  }

  // The exit code; -1 when the watchdog had to kill the child or it died of
  // a signal.
  static int Finish(pid_t child) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWatchdogMs);
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the program did not end; killed";
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Register() const { return ReadAll(inst_.root() + "/QX/INSTAL/RejStart.ini"); }

  const std::string binary_ = MZ_BUILD_DIR "/mzktl";
  testing::Installation inst_;
};

// Input that ends is a hang-up: the program ends in order with the code of
// one (128 + SIGHUP), whether nothing ever came or the operator was already
// at work.
TEST_F(MzktlProcessTest, InputThatEndsEndsTheProgramInOrder) {
  const pid_t empty = Start("xterm-256color", open("/dev/null", O_RDONLY));
  EXPECT_EQ(Finish(empty), 128 + SIGHUP);

  // A pipe, as the suite's shell starts modules: its greeting, the login,
  // then the writer goes away while the main menu waits.
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);  // the program holds no writer of its own
  const pid_t child = Start("xterm-256color", p[0]);
  const std::string typed = "WIN_VELT_IF0123456789ABCDEF" "ADMIN\r";
  ASSERT_EQ(write(p[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWatchdogMs);
  while (Register().find("=ADMIN") == std::string::npos && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(Register().find("=ADMIN"), std::string::npos) << "logged in and at work";
  close(p[1]);
  EXPECT_EQ(Finish(child), 128 + SIGHUP);
  EXPECT_EQ(Register().find("=ADMIN"), std::string::npos) << "the entry outlived the program:\n" << Register();
}

// TERM=dumb cannot place the cursor: refused at once, as an unknown type
// is, before anything is drawn or written.
TEST_F(MzktlProcessTest, ATerminalThatCannotAddressTheCursorIsRefused) {
  const pid_t child = Start("dumb", open("/dev/null", O_RDONLY));
  EXPECT_EQ(Finish(child), 2);
  EXPECT_EQ(ReadAll(inst_.root() + "/err.txt"), "mzktl: cannot set up terminal type dumb: it cannot address the cursor\n");
  EXPECT_EQ(ReadAll(inst_.root() + "/out.txt"), "");
  EXPECT_EQ(Register(), "");
}

}  // namespace
}  // namespace shell
