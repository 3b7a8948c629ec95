// The change of an item index in every data set (ZMSWW3) on an
// installation of two branches and three data sets, run as a batch run
// runs it, then every table read back and the run undone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "checks/batch_check_io.h"
#include "checks/module.h"
#include "data/data_testing.h"
#include "data/open.h"
#include "data/repair_journal.h"
#include "data/table_ids.h"
#include "maintenance/all_data_sets_testing.h"
#include "maintenance/item_index_all.h"
#include "platform/paths.h"
#include "shell/install_fixture.h"
#include "stock/card_repair_testing.h"
#include "xbase/table_testing.h"

namespace maintenance {
namespace {

using data::testing::C;
using data::testing::Inspect;
using data::testing::N;
using data::testing::Record;
namespace ids = data::ids;

using testing::kSets;

class ItemIndexAllTest : public testing::AllDataSetsFixture {
 protected:
  ItemIndexAllTest() {
    // The first two data sets know item A, the second one Z too.
    Tables(kSets[0], {Card("A", 10)}, {Stock("M01", "A", 5, 50)}, {Line("M01", "A"), Line("M01", "B")});
    Tables(kSets[1], {Card("A", 3), Card("Z", 2)},
           {Stock("M01", "A", 1, 10), Stock("M01", "Z", 2, 20), Stock("M02", "A", 4, 40)}, {Line("M02", "A")});
    Tables(kSets[2], {Card("B", 1)}, {Stock("M01", "B", 1, 10)}, {});
  }

  static Record Card(std::string item, double stock) {
    return {{"SWW", C(std::move(item))}, {"NAZWA", C("Towar")}, {"STANAKT", N(stock)}};
  }
  static Record Stock(std::string wh, std::string item, double quantity, double value) {
    return {{"WYR", C("M")}, {"MAGAZYN", C(std::move(wh))}, {"SWW", C(std::move(item))},
            {"STANAKT", N(quantity)}, {"WARTAKT", N(value)}};
  }
  static Record Line(std::string wh, std::string item) {
    return {{"WYR", C("M")}, {"MAGAZYN", C(std::move(wh))}, {"SWW", C(std::move(item))}, {"RODZDOK", C("PZ")},
            {"PRZYROZ", C("+")}, {"NRDOK", C("1")}};
  }

  // KC, KM and OBP of a data set directory, with their indexes.
  void Tables(const std::string& dir, const std::vector<Record>& kc, const std::vector<Record>& km,
              const std::vector<Record>& obp) {
    const data::testing::Fields qty = {{"STANAKT", 'N', 15, 3}, {"PRZYR_IL", 'N', 15, 3}, {"PRZYM_IL", 'N', 15, 3},
                                       {"ROZR_IL", 'N', 15, 3}, {"ROZM_IL", 'N', 15, 3},  {"STANR_IL", 'N', 15, 3},
                                       {"STANM_IL", 'N', 15, 3}};
    data::testing::Fields kc_fields = {{"SWW", 'C', 10, 0}, {"NAZWA", 'C', 40, 0}};
    kc_fields.insert(kc_fields.end(), qty.begin(), qty.end());
    data::testing::Fields km_fields = {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0},
                                       {"WARTAKT", 'N', 17, 2}, {"PRZYR_WAR", 'N', 17, 2}, {"PRZYM_WAR", 'N', 17, 2},
                                       {"ROZR_WAR", 'N', 17, 2}, {"ROZM_WAR", 'N', 17, 2}, {"STANR_WAR", 'N', 17, 2},
                                       {"STANM_WAR", 'N', 17, 2}};
    km_fields.insert(km_fields.end(), qty.begin(), qty.end());
    data::testing::MakeTable(Host(dir, "KC.DBF"), kc_fields, kc);
    data::testing::MakeTable(Host(dir, "KM.DBF"), km_fields, km);
    data::testing::MakeTable(Host(dir, "OBRP.DBF"), stock::testing::CardRepairFixture::Document(), obp);
    for (int id : {ids::kKc, ids::kKm, ids::kObp}) {
      EXPECT_TRUE(data::VELTOPEN(f_.session(), id, {}, "EP", std::nullopt, dir)) << id << dir;
      data::VELTCLOSE(f_.session(), id);
    }
  }

  checks::Outcome Run(std::map<std::string, std::string> answers, bool by_list = false) {
    return AllDataSetsFixture::Run(by_list ? ItemIndexChangeByList() : ItemIndexChangeEverywhere(), std::move(answers));
  }

  // Every record of the table: deletion mark, item, warehouse, stock.
  std::vector<std::string> Records(const std::string& dir, const char* file) {
    std::vector<std::string> out;
    auto t = Inspect(Host(dir, file));
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      std::string s = (t->Deleted() ? "*" : "") + std::string(t->Get("SWW").str().substr(0, 1));
      const xb::Value wh = t->Get("MAGAZYN");
      if (wh.is_char()) s += "/" + wh.str();
      const xb::Value stock = t->Get("STANAKT");
      if (stock.is_num()) s += "/" + std::to_string(static_cast<int>(stock.num()));
      out.push_back(s);
    }
    return out;
  }

  std::vector<std::vector<std::string>> All() {
    std::vector<std::vector<std::string>> all;
    for (const char* dir : kSets) {
      for (const char* file : {"KC.DBF", "KM.DBF", "OBRP.DBF"}) all.push_back(Records(dir, file));
    }
    return all;
  }
};

TEST_F(ItemIndexAllTest, TheCatalogueListsEveryDirectoryOnce) {
  std::vector<std::string> kc;
  for (const TableInDirectory& t : AllDataSetTables(f_.session())) {
    if (t.id == ids::kKc) kc.push_back(t.directory);
  }
  EXPECT_EQ(kc, (std::vector<std::string>{kSets[0], kSets[1], kSets[2]}));
}

TEST_F(ItemIndexAllTest, EveryDataSetTakesTheNewIndexAndUndoGivesEveryRecordBack) {
  const auto before = All();
  EXPECT_EQ(Run({{"stary", "A"}, {"nowy", "Z"}}), checks::Outcome::kFound) << told_;
  // Data set 1: renamed.  Data set 2: the cards of A added to those of Z.
  EXPECT_EQ(Records(kSets[0], "KC.DBF"), (std::vector<std::string>{"Z/10"}));
  EXPECT_EQ(Records(kSets[0], "KM.DBF"), (std::vector<std::string>{"Z/M01/5"}));
  EXPECT_EQ(Records(kSets[0], "OBRP.DBF"), (std::vector<std::string>{"Z/M01", "B/M01"}));
  EXPECT_EQ(Records(kSets[1], "KC.DBF"), (std::vector<std::string>{"* /0", "Z/5"}));
  EXPECT_EQ(Records(kSets[1], "KM.DBF"), (std::vector<std::string>{"* /   /0", "Z/M01/3", "Z/M02/4"}));
  EXPECT_EQ(Records(kSets[1], "OBRP.DBF"), (std::vector<std::string>{"Z/M02"}));
  EXPECT_EQ(Records(kSets[2], "KC.DBF"), (std::vector<std::string>{"B/1"}));
  // The indexes agree with the tables: a seek of the new index finds it.
  for (const char* dir : {kSets[0], kSets[1]}) {
    ASSERT_TRUE(data::VELTOPEN(f_.session(), ids::kKm, {}, "E", std::nullopt, dir));
    xb::Table& km = *f_.areas().table(ids::kKm);
    ASSERT_TRUE(km.SetOrder(2).ok());
    ASSERT_TRUE(km.SeekRaw("A", false).ok());
    EXPECT_TRUE(km.Eof() || km.Deleted()) << dir;
    ASSERT_TRUE(km.SeekRaw("Z", false).ok());
    EXPECT_FALSE(km.Eof()) << dir;
    data::VELTCLOSE(f_.session(), ids::kKm);
  }

  auto runs = data::ListRepairRuns(f_.session());
  ASSERT_TRUE(runs.ok() && runs->size() == 1);
  auto undone = data::UndoRepairRun(f_.session(), runs->front().run);
  ASSERT_TRUE(undone.ok()) << undone.status().ToString();
  EXPECT_TRUE(undone->refused.empty());
  EXPECT_EQ(All(), before);
}

// The pairs of the list in record order: A becomes Q, then Q joins Z (in
// the second data set, where Z has cards); a pair of equal indexes does
// nothing, and every pair done leaves the list.
TEST_F(ItemIndexAllTest, TheListsPairsAreAppliedInOrder) {
  data::testing::MakeTable(dir_.path() + "/ROBSWW.dbf", {{"STARYSWW", 'C', 20, 0}, {"NOWYSWW", 'C', 20, 0}},
                           {{{"STARYSWW", C("B")}, {"NOWYSWW", C("B")}},
                            {{"STARYSWW", C("A")}, {"NOWYSWW", C("Q")}},
                            {{"STARYSWW", C("Q")}, {"NOWYSWW", C("Z")}}});
  EXPECT_EQ(Run({}, true), checks::Outcome::kFound) << told_;
  EXPECT_EQ(Records(kSets[0], "KC.DBF"), (std::vector<std::string>{"Z/10"}));
  EXPECT_EQ(Records(kSets[1], "KM.DBF"), (std::vector<std::string>{"* /   /0", "Z/M01/3", "Z/M02/4"}));
  EXPECT_EQ(Records(kSets[2], "KC.DBF"), (std::vector<std::string>{"B/1"}));
  auto list = Inspect(dir_.path() + "/ROBSWW.dbf");
  ASSERT_TRUE(list);
  std::vector<bool> deleted;
  for (uint32_t r = 1; r <= list->RecCount(); ++r) {
    ASSERT_TRUE(list->GoTo(r).ok());
    deleted.push_back(list->Deleted());
  }
  EXPECT_EQ(deleted, (std::vector<bool>{false, true, true}));
  list.reset();

  // Declined, or a list of equal pairs alone: nothing changes.
  const auto before = All();
  EXPECT_EQ(Run({{"potwierdzenie", "rezygnacja"}}, true), checks::Outcome::kStopped);
  EXPECT_EQ(Run({}, true), checks::Outcome::kStopped);
  EXPECT_EQ(All(), before);
}

}  // namespace
}  // namespace maintenance
