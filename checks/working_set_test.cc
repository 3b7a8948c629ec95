// The working set of the stock and price checks.
#include "checks/working_set.h"

#include <gtest/gtest.h>

#include "data/data_testing.h"

namespace checks {
namespace {

using data::testing::DataFixture;
using data::testing::FieldOf;
using data::testing::MakeCurrent;
using data::testing::MakeTable;
namespace testing = data::testing;

TEST(WorkingSetTest, OpensEveryTableSharedAndMakesTheWorkTableAnew) {
  DataFixture f;
  const testing::Fields keys = {{"WYR", 'C', 1, 0},  {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0},
                                {"STANAKT", 'N', 14, 3}, {"NRKOL", 'C', 6, 0}};
  const testing::Fields doc = {{"WYR", 'C', 1, 0},     {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0},
                               {"PRZYROZ", 'C', 1, 0}, {"NRDOK", 'C', 10, 0},  {"WYR1", 'C', 1, 0},
                               {"MAG1", 'C', 3, 0},    {"OPIS", 'C', 30, 0},   {"SWW", 'C', 10, 0},
                               {"DATAD", 'D', 8, 0},   {"DODAT", 'C', 7, 0}};
  // The ids 77 and 76 get the document layout and 71 and 72 the key layout. 73 is made only later,
  // so the first call fails.
  MakeCurrent(f, 77, doc);
  MakeCurrent(f, 76, doc);
  MakeCurrent(f, 71, keys);
  MakeCurrent(f, 72, keys);
  // A work table of an earlier run, of another item width.
  MakeTable(f.File("05_BA2", "ROBSPR.DBF"), {{"SWW", 'C', 6, 0}});
  {
    // Without the delivery specifications nothing stays open.
    EXPECT_FALSE(OTW_ZBIORY(f.session()));
    // Area 251 must be empty too, because the failure comes before the work table is made.
    for (int id : {77, 76, 71, 72, 73, 251}) EXPECT_EQ(f.areas().table(id), nullptr) << id;
  }
  MakeCurrent(f, 73, keys);
  // NSSS supplies the frame title, which is checked on row 0 below.
  f.session().vars().Public("NSSS", xb::Value::Char("Kontrola"));
  ASSERT_TRUE(OTW_ZBIORY(f.session()));
  EXPECT_EQ(f.areas().selected(), 72);
  xb::Table* rob = f.areas().table(251);
  ASSERT_NE(rob, nullptr);
  EXPECT_EQ(rob->alias(), "ROB");
  // A width of 10 rather than the stale 6 of the earlier ROBSPR.DBF shows that the work table was
  // rebuilt from the open table.
  EXPECT_EQ(FieldOf(*rob, "SWW")->len, 10);
  EXPECT_EQ(FieldOf(*rob, "DODAT")->len, 7);
  EXPECT_EQ(FieldOf(*rob, "CENA1")->dec, 4);
  EXPECT_EQ(f.areas().table(77)->mode(), xb::ShareMode::kShared);
  // The corner drawn by Box at row 3.
  EXPECT_NE(f.shell().Row(3).find("┌"), std::string::npos);
  EXPECT_NE(f.shell().Row(0).find("Kontrola"), std::string::npos) << f.shell().Row(0);
  // Empty because the wait message on row 24 is cleared on success.
  EXPECT_EQ(f.shell().Line(24), "");
}

}  // namespace
}  // namespace checks
