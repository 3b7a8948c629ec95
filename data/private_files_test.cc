// Names of a run's own in a shared directory: claimed one per run, erased
// at its end, and the leftovers of a run that was killed erased by the next
// run of the same stem while a living run's files stay.
#include "data/private_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "xbase/table_testing.h"

namespace data {
namespace private_files_test {
namespace {

using xb::testing::Channel;
using xb::testing::ChildProcess;
using xb::testing::TempDir;
using xb::testing::WriteAll;

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A run's files besides its claim: a findings table, an index and the
// temporary file of an index build cut short.
void MakeFiles(const PrivateFiles& own) {
  for (const char* ext : {"DBF", "NTX", "NTX.$$B"}) WriteAll(own.Path(ext), "x");
}

TEST(PrivateFilesTest, EachRunHasANameOfItsOwnUntilItEnds) {
  TempDir dir;
  const std::string pid = std::to_string(::getpid());
  {
    auto first = PrivateFiles::Claim(dir.path(), "dup");
    ASSERT_TRUE(first.ok()) << first.status().ToString();
    auto second = PrivateFiles::Claim(dir.path(), "DUP");
    ASSERT_TRUE(second.ok()) << second.status().ToString();
    EXPECT_EQ((*first)->name(), "DUP" + pid);
    EXPECT_EQ((*second)->name(), "DUP" + pid + "_1");
    EXPECT_EQ((*first)->Path("ntx"), dir.path() + "/DUP" + pid + ".NTX");
    MakeFiles(**first);
    MakeFiles(**second);
    // Another stem beginning the same way is not this one's.
    WriteAll(dir.path() + "/DUPX1.DBF", "x");
    WriteAll(dir.path() + "/DUP.DBF", "x");
    (*first).reset();
    EXPECT_EQ(FilesIn(dir.path()),
              (std::set<std::string>{"DUP" + pid + "_1.$$L", "DUP" + pid + "_1.DBF", "DUP" + pid + "_1.NTX",
                                     "DUP" + pid + "_1.NTX.$$B", "DUPX1.DBF", "DUP.DBF"}));
  }
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"DUPX1.DBF", "DUP.DBF"}));
}

// A run killed before its end leaves its files; the lock on its claim went
// with it, and the next run erases them.  A living run of another process
// keeps its files, and erases them itself when it ends.
TEST(PrivateFilesTest, LeftoversOfAKilledRunGoAndALivingRunKeepsItsFiles) {
  TempDir dir;
  const auto run = [&](bool killed) {
    return std::make_unique<ChildProcess>([&, killed](Channel& ch) {
      auto own = PrivateFiles::Claim(dir.path(), "DUP");
      if (!own.ok()) return 1;
      MakeFiles(**own);
      ch.Send((*own)->name().back());
      if (killed) ::kill(::getpid(), SIGKILL);
      ch.Wait();
      return 0;
    });
  };
  auto killed = run(true);
  ASSERT_NE(killed->channel().Wait(), '\0');
  EXPECT_EQ(killed->Join(), -1);
  const std::set<std::string> left = FilesIn(dir.path());
  ASSERT_EQ(left.size(), 4u);
  // The next run takes the killed one's files away.
  auto living = run(false);
  ASSERT_NE(living->channel().Wait(), '\0');
  const std::set<std::string> before = FilesIn(dir.path());
  ASSERT_EQ(before.size(), 4u);
  for (const std::string& f : before) EXPECT_FALSE(left.count(f)) << f;
  // A file of the stem's names without a claim is a leftover as well.
  WriteAll(dir.path() + "/DUP999999.NTX", "x");

  {
    auto own = PrivateFiles::Claim(dir.path(), "DUP");
    ASSERT_TRUE(own.ok());
    std::set<std::string> living_files;
    for (const std::string& f : FilesIn(dir.path())) {
      if (f.rfind((*own)->name() + ".", 0) != 0) living_files.insert(f);
    }
    EXPECT_EQ(living_files.size(), 4u) << ::testing::PrintToString(FilesIn(dir.path()));
    for (const std::string& f : living_files) EXPECT_TRUE(before.count(f)) << f;
  }
  living->channel().Send('q');
  EXPECT_EQ(living->Join(), 0);
  EXPECT_TRUE(FilesIn(dir.path()).empty()) << ::testing::PrintToString(FilesIn(dir.path()));
}

}  // namespace
}  // namespace private_files_test
}  // namespace data
