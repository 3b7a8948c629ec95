#include "xbase/os_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "xbase/table.h"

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

// A plain fcntl() lock attempt, as another xBase program makes it.
// A lock taken: granted, with no failed write on the way.
bool GotLock(Result<bool> r) { return r.ok() && *r; }

bool OtherProcessCanLock(const std::string& path, uint64_t start, bool write) {
  return InChild([&] {
           const int fd = ::open(path.c_str(), O_RDWR);
           struct flock fl = {};
           fl.l_type = write ? F_WRLCK : F_RDLCK;
           fl.l_whence = SEEK_SET;
           fl.l_start = static_cast<off_t>(start);
           fl.l_len = 1;
           return ::fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1;
         }) == 0;
}

// An exclusive open by another process: its flock() must not fail.
bool OtherProcessCanTakeWholeFile(const std::string& path) {
  return InChild([&] {
           const int fd = ::open(path.c_str(), O_RDWR);
           return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
         }) == 0;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(OsFileTest, NamesResolveWithoutRegardToCase) {
  EXPECT_EQ(ResolvePathCi(P("sub/data.dbf")), P("Sub/Data.DBF"));
  EXPECT_TRUE(FileExistsCi(P("SUB/DATA.dbf")));
  EXPECT_EQ(ResolvePathCi(P("sub/new.dbf")), P("Sub/new.dbf"));  // a new file keeps its spelling
  EXPECT_FALSE(FileExistsCi(P("nosuch/data.dbf")));
}

TEST_F(OsFileTest, CreatingAFileRefusesALinkPlantedAtItsName) {
  const std::string victim = P("victim.txt");
  { std::ofstream(victim) << "keep me"; }
  fs::create_symlink(victim, P("new.ntx"));
  auto f = OsFile::Create(P("new.ntx"), sub::kCreateIndex);
  EXPECT_FALSE(f.ok());
  EXPECT_EQ(ReadWhole(victim), "keep me");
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

// The lease at the level of one file: held while a read uses it, however
// long that takes; ended at once on request when no read uses it, and
// otherwise within its bound with no help from the reader.
TEST_F(OsFileTest, ReadLeaseLivesWhileInUseAndEndsOnItsOwnWhenIdle) {
  auto f = OsFile::Open(P("other.ntx"), ShareMode::kShared, false, sub::kOpenIndex);
  ASSERT_TRUE(f.ok());
  OsFile& file = *f.value();
  const uint64_t kByte = 1'000'000'000;
  // Well past the bound, so that a keeper woken late on a loaded machine
  // still makes it.
  const useconds_t kPastTheBound = 50 * OsFile::kLeaseNanos / 1000;

  ASSERT_TRUE(file.BeginLeasedRead(kByte, 1).ok());
  ReleaseReadLeases();  // not while a read uses it
  ::usleep(kPastTheBound);
  EXPECT_FALSE(OtherProcessCanLock(file.path(), kByte, true)) << "lease taken from a read in progress";
  file.EndLeasedRead();  // due: ends here
  EXPECT_TRUE(OtherProcessCanLock(file.path(), kByte, true));

  ASSERT_TRUE(file.BeginLeasedRead(kByte, 1).ok());
  file.EndLeasedRead();
  ReleaseReadLeases();
  EXPECT_TRUE(OtherProcessCanLock(file.path(), kByte, true));

  ASSERT_TRUE(file.BeginLeasedRead(kByte, 1).ok());
  file.EndLeasedRead();
  ::usleep(kPastTheBound);  // no call into the file layer meanwhile
  EXPECT_TRUE(OtherProcessCanLock(file.path(), kByte, true)) << "idle lease outlived its bound";
  file.Close();
}

// One process, several holders of a range (two work areas on one table, a
// file lock and a record lock inside it, an index write lock and a read of
// the same byte): the range stays locked against other processes until its
// last holder lets go, and no holder's lock is weakened by another's.
TEST_F(OsFileTest, ALockedRangeStaysLockedUntilItsLastHolderLetsGo) {
  constexpr uint64_t kRecord = 1'000'000'005, kFileStart = 1'000'000'001, kFileLen = 1'000'000'000;
  constexpr uint64_t kIndex = 1'000'000'000;
  struct Step {
    enum { kLock, kWait, kUnlock, kNothing } op;
    uint64_t start, len;
    bool write;
    // What another process can take at `probe` afterwards.
    uint64_t probe;
    bool other_reads, other_writes;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"one record locked by two work areas",
       {{Step::kLock, kRecord, 1, true, kRecord, false, false},
        {Step::kLock, kRecord, 1, true, kRecord, false, false},
        {Step::kUnlock, kRecord, 1, true, kRecord, false, false},
        {Step::kUnlock, kRecord, 1, true, kRecord, true, true}}},
      {"a record locked and unlocked inside a file lock",
       {{Step::kLock, kFileStart, kFileLen, true, kRecord, false, false},
        {Step::kLock, kRecord, 1, true, kRecord, false, false},
        {Step::kUnlock, kRecord, 1, true, kRecord, false, false},
        {Step::kUnlock, kFileStart, kFileLen, true, kRecord, true, true}}},
      {"a file lock ending over a record lock",
       {{Step::kLock, kRecord, 1, true, kRecord, false, false},
        {Step::kLock, kFileStart, kFileLen, true, kRecord + 1, false, false},
        {Step::kUnlock, kFileStart, kFileLen, true, kRecord + 1, true, true},
        {Step::kNothing, 0, 0, false, kRecord, false, false},
        {Step::kUnlock, kRecord, 1, true, kRecord, true, true}}},
      {"the index byte read, written and read again",
       {{Step::kWait, kIndex, 1, false, kIndex, true, false},
        {Step::kLock, kIndex, 1, true, kIndex, false, false},
        {Step::kWait, kIndex, 1, false, kIndex, false, false},
        {Step::kUnlock, kIndex, 1, false, kIndex, false, false},
        {Step::kUnlock, kIndex, 1, true, kIndex, true, false},
        {Step::kUnlock, kIndex, 1, false, kIndex, true, true}}},
  };
  for (const Case& c : cases) {
    auto f = OsFile::Open(P("Sub/Data.DBF"), ShareMode::kShared, false, sub::kOpenTable);
    ASSERT_TRUE(f.ok());
    OsFile& file = *f.value();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.op == Step::kLock) {
        ASSERT_TRUE(file.TryLock(s.start, s.len, s.write)) << c.name << " step " << i;
      } else if (s.op == Step::kWait) {
        ASSERT_TRUE(file.LockWait(s.start, s.len, s.write).ok()) << c.name << " step " << i;
      } else if (s.op == Step::kUnlock) {
        file.Unlock(s.start, s.len);  // the latest holder of the range
      }
      EXPECT_EQ(OtherProcessCanLock(file.path(), s.probe, false), s.other_reads) << c.name << " step " << i;
      EXPECT_EQ(OtherProcessCanLock(file.path(), s.probe, true), s.other_writes) << c.name << " step " << i;
    }
    file.Close();
  }
}

TEST_F(OsFileTest, TwoWorkAreasOnOneTableKeepEachOthersRecordLocks) {
  const std::string path = P("areas.dbf");
  ASSERT_TRUE(Table::Create(path, {{"NAME", 'C', 10}}).ok());
  {
    auto t = Table::Open(path, {.mode = ShareMode::kExclusive});
    ASSERT_TRUE(t.ok());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE((*t)->Append().ok());
    ASSERT_TRUE((*t)->Close().ok());
  }
  auto a = Table::Open(path, {.mode = ShareMode::kShared});
  auto b = Table::Open(path, {.mode = ShareMode::kShared});
  ASSERT_TRUE(a.ok() && b.ok());
  const uint64_t rec5 = 1'000'000'005, rec7 = 1'000'000'007;
  ASSERT_TRUE(GotLock((*a)->LockRecord(5)));
  ASSERT_TRUE(GotLock((*b)->LockRecord(5)));
  ASSERT_TRUE((*a)->UnlockRecord(5).ok());
  EXPECT_FALSE(OtherProcessCanLock(path, rec5, true)) << "area B's lock went with area A's";
  ASSERT_TRUE((*b)->UnlockAll().ok());
  EXPECT_TRUE(OtherProcessCanLock(path, rec5, true));

  ASSERT_TRUE(GotLock((*a)->LockFile()));
  ASSERT_TRUE(GotLock((*b)->LockRecord(7)));
  ASSERT_TRUE((*b)->UnlockAll().ok());
  EXPECT_FALSE(OtherProcessCanLock(path, rec7, true)) << "a hole in area A's file lock";
  ASSERT_TRUE((*a)->UnlockAll().ok());
  EXPECT_TRUE(OtherProcessCanLock(path, rec7, true));
  ASSERT_TRUE((*a)->Close().ok());
  ASSERT_TRUE((*b)->Close().ok());
}

// What a fatal signal leaves behind: after AbandonOpenFiles another process
// takes every lock at once, and the record that was being changed never
// reaches the disk.
TEST_F(OsFileTest, AnAbandonedProcessFreesEveryLockAndWritesNothing) {
  const std::string path = P("given_up.dbf");
  ASSERT_TRUE(Table::Create(path, {{"NAME", 'C', 10}}).ok());
  {
    auto t = Table::Open(path, {.mode = ShareMode::kExclusive});
    ASSERT_TRUE(t.ok());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE((*t)->Append().ok());
    IndexOptions o;
    o.key_expr = "NAME";
    ASSERT_TRUE((*t)->CreateIndex(P("given_up.ntx"), o).ok());
    ASSERT_TRUE((*t)->Close().ok());
  }
  const std::string before = ReadWhole(path), index_before = ReadWhole(P("given_up.ntx"));
  const int status = InChild([&] {
    auto t = Table::Open(path, {.mode = ShareMode::kShared});
    if (!t.ok() || !(*t)->OpenIndex(P("given_up.ntx")).ok() || !(*t)->GoTop().ok()) return 10;
    if (!GotLock((*t)->LockRecord(2)) || !(*t)->GoTo(2).ok() || !(*t)->Put("NAME", Value::Char("changed")).ok()) return 11;
    // An index write under way, as when the fault came.
    auto ntx = OsFile::Open(P("given_up.ntx"), ShareMode::kShared, false, sub::kOpenIndex);
    if (!ntx.ok() || !(*ntx)->LockWait(1'000'000'000, 1, true).ok()) return 12;
    // A stray lock outside OsFile goes too.
    const int own = ::open(P("Sub/Data.DBF").c_str(), O_RDWR);
    if (::flock(own, LOCK_EX) != 0) return 13;

    AbandonOpenFiles();
    if (!OtherProcessCanLock(path, 1'000'000'002, true)) return 20;
    if (!OtherProcessCanLock(P("given_up.ntx"), 1'000'000'000, true)) return 21;
    if (!OtherProcessCanTakeWholeFile(path) || !OtherProcessCanTakeWholeFile(P("given_up.ntx"))) return 22;
    if (!OtherProcessCanTakeWholeFile(P("Sub/Data.DBF"))) return 23;
    // Closing would write the changed record and its key: it fails instead.
    if ((*t)->Close().ok()) return 24;
    // The same file opened anew is a file of its own.
    auto again = Table::Open(path, {.mode = ShareMode::kShared});
    if (!again.ok() || !(*again)->GoTo(2).ok() || (*again)->Get("NAME").str() == "changed   ") return 25;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadWhole(path), before);
  EXPECT_EQ(ReadWhole(P("given_up.ntx")), index_before);
}

}  // namespace
}  // namespace xb
