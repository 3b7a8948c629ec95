// The fault seam: the n-th call of a kind fails or kills, others pass, and
// a child is killed before the call it was armed for.
#include "xbase/env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace xb::env {
namespace {

// Each test gets its own directory under the system temp path, named by the process id, and
// removes it afterwards.
class EnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("env_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // Disarming first keeps a fault armed by one test from firing in a later test of the same
    // process.
    DisarmFault();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// Each text is parsed into a fresh Fault; for texts that must be rejected only the return value is
// checked, so the other fields of those cases stay zero.
TEST(FaultText, Parses) {
  struct Case {
    const char* text;
    bool ok;
    Call call;
    uint64_t nth;
    int err;
    const char* part;
  } cases[] = {
      {"write:3:kill", true, Call::kWrite, 3, 0, ""},
      {"rename:1:28", true, Call::kRename, 1, 28, ""},
      {"link:2:1:.DBT", true, Call::kLink, 2, 1, ".DBT"},
      {"sync:4", true, Call::kSync, 4, 0, ""},
      {"sync:4::KM.NTX", true, Call::kSync, 4, 0, "KM.NTX"},
      {"write:0:kill", false},
      {"fly:1", false},
      {"write:x", false},
      {"write:1:-5", false},
      {"", false},
  };
  for (const Case& c : cases) {
    Fault f;
    ASSERT_EQ(ParseFault(c.text, &f), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(f.call, c.call) << c.text;
    EXPECT_EQ(f.nth, c.nth) << c.text;
    EXPECT_EQ(f.err, c.err) << c.text;
    EXPECT_EQ(f.path_part, c.part) << c.text;
  }
}

TEST_F(EnvTest, TheNthWriteFailsAndOnlyOnFilesOfThePathPart) {
  const int a = OpenFile(Path("A.DBF"), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  const int b = OpenFile(Path("B.NTX"), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // The part ".dbf" is lower case yet matches "A.DBF", and only writes on matching files advance
  // the count, so the third write on A is the second counted one and fails.
  ArmFault({Call::kWrite, 2, ENOSPC, ".dbf"});
  EXPECT_EQ(Pwrite(a, "x", 1, 0), 1);
  EXPECT_EQ(Pwrite(b, "x", 1, 0), 1);  // not counted: another file
  EXPECT_EQ(Pwrite(a, "y", 1, 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(Pwrite(a, "z", 1, 1), 1);  // only the n-th
  // Three counted writes: the two that pass on A and the one that failed; the write on B is left
  // out.
  EXPECT_EQ(CallCount(Call::kWrite), 3u);
  // Only writes were armed, so a rename still succeeds.
  EXPECT_EQ(Rename(Path("A.DBF"), Path("C.DBF")), 0);
  CloseFile(a);
  CloseFile(b);
}

// The kill happens in a forked child, so the test process lives on to inspect the exit status and
// the files.
TEST_F(EnvTest, KillsAChildAtTheNthCallBeforeItHappens) {
  const std::string from = Path("X"), to = Path("Y");
  ::close(::open(from.c_str(), O_CREAT | O_WRONLY, 0644));
  const pid_t pid = ::fork();
  if (pid == 0) {
    Fault f;
    // Exit code 3 marks a parse failure, which the parent sees as a normal exit, so WIFSIGNALED
    // fails.
    if (!ParseFault("rename:1:kill", &f)) ::_exit(3);
    ArmFault(f);
    (void)Rename(from, to);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // The source still present and the target absent show that the kill came before the rename took
  // effect.
  EXPECT_TRUE(std::filesystem::exists(from));
  EXPECT_FALSE(std::filesystem::exists(to));
}

}  // namespace
}  // namespace xb::env
