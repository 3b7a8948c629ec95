#include "xbase/os_file.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gtest/gtest.h"

namespace xb {
namespace {

namespace fs = std::filesystem;

class OsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("osfile_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "Sub");
    std::ofstream(dir_ / "Sub" / "Data.DBF") << "0123456789";
    std::ofstream(dir_ / "other.ntx") << std::string(1024, 'x');
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& rel) const { return (dir_ / rel).string(); }

  fs::path dir_;
};

// Runs `child` in a forked process and returns its exit code.
template <typename F>
int InChild(F child) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// A plain fcntl() write lock attempt, as another xBase program makes it.
bool OtherProcessCanWriteLock(const std::string& path, uint64_t start) {
  return InChild([&] {
           const int fd = ::open(path.c_str(), O_RDWR);
           struct flock fl = {};
           fl.l_type = F_WRLCK;
           fl.l_whence = SEEK_SET;
           fl.l_start = static_cast<off_t>(start);
           fl.l_len = 1;
           return ::fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1;
         }) == 0;
}

TEST_F(OsFileTest, NamesResolveWithoutRegardToCase) {
  EXPECT_EQ(ResolvePathCi(P("sub/data.dbf")), P("Sub/Data.DBF"));
  EXPECT_TRUE(FileExistsCi(P("SUB/DATA.dbf")));
  EXPECT_EQ(ResolvePathCi(P("sub/new.dbf")), P("Sub/new.dbf"));  // a new file keeps its spelling
  EXPECT_FALSE(FileExistsCi(P("nosuch/data.dbf")));
}

TEST_F(OsFileTest, ShareModesExcludeInsideAndAcrossProcesses) {
  auto a = OsFile::Open(P("sub/data.dbf"), ShareMode::kShared, false, sub::kOpenTable);
  ASSERT_TRUE(a.ok()) << a.status().ToString();
  // A second shared handle in this process shares the descriptor.
  auto b = OsFile::Open(P("Sub/Data.DBF"), ShareMode::kShared, false, sub::kOpenTable);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(a.value().get(), b.value().get());
  auto x = OsFile::Open(P("Sub/Data.DBF"), ShareMode::kExclusive, false, sub::kOpenTable);
  ASSERT_FALSE(x.ok());
  EXPECT_EQ(x.status().os_code(), kOsSharingViolation);
  EXPECT_TRUE(x.status().info().can_retry);
  // Another process cannot open it exclusively while we hold it shared.
  EXPECT_EQ(InChild([&] {
              auto c = OsFile::Open(P("Sub/Data.DBF"), ShareMode::kExclusive, false, sub::kOpenTable);
              return c.ok() ? 0 : c.status().os_code();
            }),
            kOsSharingViolation);
  a.value()->Close();
  b.value()->Close();
}

TEST_F(OsFileTest, ReadLeaseIsHeldAcrossStepsAndReleasedBeforeBlocking) {
  auto f = OsFile::Open(P("other.ntx"), ShareMode::kShared, false, sub::kOpenIndex);
  ASSERT_TRUE(f.ok());
  OsFile& file = *f.value();
  const uint64_t kByte = 1'000'000'000;
  ASSERT_TRUE(file.LeaseRead(kByte, 1).ok());
  ASSERT_TRUE(file.LeaseRead(kByte, 1).ok());
  EXPECT_FALSE(OtherProcessCanWriteLock(file.path(), kByte)) << "lease not held";
  ReleaseReadLeases();
  EXPECT_TRUE(OtherProcessCanWriteLock(file.path(), kByte));

  // Waiting for a write lock anywhere ends the leases first.
  ASSERT_TRUE(file.LeaseRead(kByte, 1).ok());
  auto d = OsFile::Open(P("Sub/Data.DBF"), ShareMode::kShared, false, sub::kOpenTable);
  ASSERT_TRUE(d.ok());
  ASSERT_TRUE(d.value()->LockWait(kByte, 1, true).ok());
  EXPECT_TRUE(OtherProcessCanWriteLock(file.path(), kByte));
  d.value()->Unlock(kByte, 1);
  d.value()->Close();
  file.Close();
}

TEST_F(OsFileTest, WriterWaitingForALeaseGetsInWhileTheReaderKeepsStepping) {
  auto f = OsFile::Open(P("other.ntx"), ShareMode::kShared, false, sub::kOpenIndex);
  ASSERT_TRUE(f.ok());
  OsFile& file = *f.value();
  const uint64_t kByte = 1'000'000'000;
  ASSERT_TRUE(file.LeaseRead(kByte, 1).ok());
  int done[2];
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(file.path().c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kByte;
    fl.l_len = 1;
    const int rc = ::fcntl(fd, F_SETLKW, &fl);  // waits for the lease to lapse
    const char c = rc == 0 ? 'y' : 'n';
    (void)!::write(done[1], &c, 1);
    ::_exit(0);
  }
  ::fcntl(done[0], F_SETFL, O_NONBLOCK);
  char got = 0;
  // Keep stepping as a long index pass would; the writer must get its turn
  // long before this loop gives up.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got == 0 && std::chrono::steady_clock::now() < give_up) {
    ASSERT_TRUE(file.LeaseRead(kByte, 1).ok());
    ::usleep(200);
    if (::read(done[0], &got, 1) != 1) got = 0;
  }
  EXPECT_EQ(got, 'y') << "the writer starved behind the read lease";
  ReleaseReadLeases();
  ::waitpid(pid, nullptr, 0);
  ::close(done[0]);
  ::close(done[1]);
  file.Close();
}

}  // namespace
}  // namespace xb
