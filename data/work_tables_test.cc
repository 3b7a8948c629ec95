// Erasing a work table that another station may hold.  Linux removes a
// name even while another process has the file open; that process would
// then write into a file no one else can see.  The erase must leave a held
// file in place, with what its holder writes, and remove it once free.
#include "data/work_tables.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/data_testing.h"

namespace data {
namespace {

using testing::C;
using testing::Column;
using testing::DataFixture;
using testing::Inspect;
using testing::MakeTable;
using xb::testing::Channel;
using xb::testing::ChildProcess;

constexpr int kWorkArea = 251;

// The other station: opens the table in `mode`, says 'o' (or 'f'), appends
// a line when told 'w' and says 'd', and closes it when the test ends.
int Station(Channel& ch, const std::string& path, xb::ShareMode mode) {
  xb::OpenOptions opts;
  opts.mode = mode;
  auto t = xb::Table::Open(path, opts);
  ch.Send(t.ok() ? 'o' : 'f');
  if (!t.ok()) return 1;
  if (ch.Wait() != 'w') return 2;
  if (!(*t)->Append().ok() || !(*t)->Put("SWW", xb::Value::Char("after")).ok() || !(*t)->Commit().ok()) return 4;
  if (!(*t)->UnlockAll().ok()) return 6;
  ch.Send('d');
  (void)ch.Wait();  // end of the test: the pipe closes
  return (*t)->Close().ok() ? 0 : 5;
}

TEST(WorkTablesTest, ATableAnotherStationHoldsStaysWithItsWritesAndGoesOnceFree) {
  for (const xb::ShareMode mode : {xb::ShareMode::kShared, xb::ShareMode::kExclusive}) {
    SCOPED_TRACE(mode == xb::ShareMode::kShared ? "shared" : "exclusive");
    DataFixture f;
    const std::string path = f.File("05_BA2", "ROBKK.DBF");
    MakeTable(path, {{"SWW", 'C', 10, 0}}, {{{"SWW", C("before")}}});
    ChildProcess other([&](Channel& ch) { return Station(ch, path, mode); });
    ASSERT_EQ(other.channel().Wait(), 'o');

    // Erased by its lower-case name, as the checks spell it.
    EXPECT_FALSE(EraseWorkTable(f.session(), "ROBKK", "robkk.dbf"));
    ASSERT_TRUE(std::filesystem::exists(path));
    // The check then cannot make its work table, as when another station
    // runs the same check.
    EXPECT_FALSE(OpenWorkTable(f.session(), kWorkArea, "ROBKK", "ROBKK.DBF", {WorkField("SWW", 'C', 10)}));

    // What the holder writes after the attempt lands in the file that is
    // still found by its name.
    other.channel().Send('w');
    ASSERT_EQ(other.channel().Wait(), 'd');
    EXPECT_EQ(other.Join(), 0);
    {
      auto t = Inspect(path);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(Column(*t, "SWW"), (std::vector<std::string>{"before    ", "after     "}));
    }

    EXPECT_TRUE(EraseWorkTable(f.session(), "ROBKK", "robkk.dbf"));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(EraseWorkTable(f.session(), "ROBKK", "robkk.dbf"));  // nothing there: nothing to do
  }
}

// A table of this process open under another alias is held as much as one
// of another station.
TEST(WorkTablesTest, ATableOpenInThisProcessUnderAnotherAliasStays) {
  DataFixture f;
  ASSERT_TRUE(OpenWorkTable(f.session(), kWorkArea, "ROBKK", "ROBKK.DBF", {WorkField("SWW", 'C', 10)}));
  EXPECT_FALSE(EraseWorkTable(f.session(), "INNY", "robkk.dbf"));
  EXPECT_TRUE(std::filesystem::exists(f.File("05_BA2", "ROBKK.DBF")));
  // Its own alias is closed first.
  EXPECT_TRUE(EraseWorkTable(f.session(), "ROBKK", "robkk.dbf"));
  EXPECT_FALSE(std::filesystem::exists(f.File("05_BA2", "ROBKK.DBF")));
  EXPECT_EQ(f.areas().table(kWorkArea), nullptr);
}

}  // namespace
}  // namespace data
