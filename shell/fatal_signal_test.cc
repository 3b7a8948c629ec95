// A fatal signal in the middle of a change to a shared table.  The jump to
// the handler skips the code that would release the locks, and the error
// box then waits for the operator for as long as he likes: other stations
// must be able to go on at once, and the half-changed record must not be
// written when the program ends.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "shell/errors.h"
#include "shell/shell_testing.h"
#include "xbase/os_file.h"

namespace shell {
namespace {

using testing::InDirectory;
using testing::Installation;
using testing::ShellFixture;

constexpr uint64_t kRecordLock2 = 1'000'000'002;
constexpr uint64_t kIndexLock = 1'000'000'000;

// Runs `body` in a child process and returns its wait status.
int RunInChild(const std::function<int()>& body) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Another station: takes the record lock, the index write lock and each
// file whole, as an exclusive open does.  0 when it got everything.
int OtherStationGetsIn(const std::string& dbf, const std::string& ntx) {
  const int status = RunInChild([&] {
    const int t = ::open(dbf.c_str(), O_RDWR), i = ::open(ntx.c_str(), O_RDWR);
    auto lock = [](int fd, uint64_t at) {
      struct flock fl = {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = static_cast<off_t>(at);
      fl.l_len = 1;
      return ::fcntl(fd, F_SETLK, &fl) == 0;
    };
    int missing = 0;
    if (!lock(t, kRecordLock2)) missing |= 1;
    if (!lock(i, kIndexLock)) missing |= 2;
    if (::flock(t, LOCK_EX | LOCK_NB) != 0) missing |= 4;
    if (::flock(i, LOCK_EX | LOCK_NB) != 0) missing |= 8;
    return missing;
  });
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(FatalSignalTest, OtherStationsGoOnAtOnceAndTheHalfChangedRecordStaysOffTheDisk) {
  Installation inst;
  InDirectory cwd(inst.root());
  const std::string dbf = inst.File("KM.DBF"), ntx = inst.File("KM.NTX");
  ASSERT_TRUE(xb::Table::Create(dbf, {{"NAZWA", 'C', 10}, {"ILOSC", 'N', 8}}).ok());
  {
    auto t = xb::Table::Open(dbf, {.mode = xb::ShareMode::kExclusive});
    ASSERT_TRUE(t.ok());
    for (const char* name : {"A", "B", "C"}) {
      ASSERT_TRUE((*t)->Append().ok());
      ASSERT_TRUE((*t)->Put("NAZWA", xb::Value::Char(name)).ok());
    }
    xb::IndexOptions o;
    o.key_expr = "NAZWA";
    ASSERT_TRUE((*t)->CreateIndex(ntx, o).ok());
    ASSERT_TRUE((*t)->Close().ok());
  }
  const std::string table_before = testing::ReadAll(dbf), index_before = testing::ReadAll(ntx);

  const int status = RunInChild([&] {
    auto f = std::make_unique<ShellFixture>("{Enter}{Enter}", inst.root());
    auto opened = xb::Table::Open(dbf, {.mode = xb::ShareMode::kShared});
    if (!opened.ok() || !(*opened)->OpenIndex(ntx).ok()) return 90;
    std::unique_ptr<xb::Table> km = std::move(opened).value();
    // The end of the program closes the work areas, and closing writes what
    // is dirty.
    f->session().hooks().close_tables = [&km] { (void)km->Close(); };
    // What another station finds while the error box waits for the operator.
    int other = -1;
    f->term().set_on_wait([&](const console::Screen&) {
      if (other < 0) other = OtherStationGetsIn(dbf, ntx);
    });
    try {
      RunGuarded(f->session(), "KOREKTA", [&] {
        auto locked = km->LockRecord(2);
        if (!km->GoTop().ok() || !locked.ok() || !*locked || !km->GoTo(2).ok()) std::_Exit(91);
        if (!km->Put("NAZWA", xb::Value::Char("ZMIENIONY")).ok()) std::_Exit(92);
        // Its key is being moved under the index write lock.
        auto index = xb::OsFile::Open(ntx, xb::ShareMode::kShared, false, xb::sub::kOpenIndex);
        if (!index.ok() || !(*index)->LockWait(kIndexLock, 1, true).ok()) std::_Exit(93);
        std::raise(SIGBUS);
      });
    } catch (const ProgramEnd& end) {
      return other == 0 && end.code == 0 ? 0 : 10 + other;
    }
    return 99;
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + what another station could not take (1 record, 2 index, 4 and 8 "
                                       "the files whole), 9: it never looked";
  EXPECT_TRUE(testing::ReadAll(dbf) == table_before) << "the half-changed record reached the table";
  EXPECT_TRUE(testing::ReadAll(ntx) == index_before) << "its key reached the index";
}

}  // namespace
}  // namespace shell
