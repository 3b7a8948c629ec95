// The change of an item index (ZMSWW) and the merge of two items
// (RAZEMSWW) on a small data set: run as a batch run would run them, then
// the tables read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "checks/batch_check_io.h"
#include "checks/in_process_batch_testing.h"
#include "checks/module.h"
#include "data/data_testing.h"
#include "data/open.h"
#include "data/repair_journal.h"
#include "data/table_ids.h"
#include "maintenance/item_index_change.h"
#include "shell/datasets.h"
#include "stock/card_repair_testing.h"
#include "xbase/table_testing.h"

namespace maintenance {
namespace {

using data::testing::C;
using data::testing::Inspect;
using data::testing::MakeCurrent;
using data::testing::N;
using data::testing::Record;
namespace ids = data::ids;

// A card's figures: the quantity and the value.
struct Figures {
  double quantity = 0, value = 0;
};

// Sets up a small data set in a temporary directory. KC holds cards A, B and C. KM holds stock
// cards of A in M01 and M02 and of B in M01 and M03. KMP holds a lot of A in M04, where A has no
// card. Each document table holds two lines of A and one of B. KCNAZWY holds two descriptions of
// A.
class ItemIndexTest : public ::testing::Test {
 protected:
  ItemIndexTest() : cwd_(dir_.path()) {
    // The drive_path hook is saved before ConnectModule and put back after it, so the hook in
    // place before registration is the one used afterwards.
    auto directories = f_.session().hooks().drive_path;
    checks::ConnectModule(f_.session());
    f_.session().hooks().drive_path = directories;
    f_.session().vars().Public("NSSS", C(""));
    Systems("5");
    MakeCurrent(f_, ids::kKc,
                {{"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}, {"PRZYR_IL", 'N', 15, 3}, {"PRZYM_IL", 'N', 15, 3},
                 {"ROZR_IL", 'N', 15, 3}, {"ROZM_IL", 'N', 15, 3}, {"STANR_IL", 'N', 15, 3}, {"STANM_IL", 'N', 15, 3}},
                {Card("A", 10), Card("B", 4), Card("C", 1)});
    MakeCurrent(f_, ids::kKm,
                {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}},
                {Stock("M01", "A", 6, 60), Stock("M02", "A", 4, 40), Stock("M01", "B", 3, 30),
                 Stock("M03", "B", 1, 10)});
    MakeCurrent(f_, ids::kKmp,
                {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"NRKOL", 'C', 6, 0}},
                {Lot("M01", "A", "250101"), Lot("M02", "A", "250102"), Lot("M04", "A", "250103"),
                 Lot("M01", "B", "250101")});
    MakeCurrent(f_, ids::kKmr,
                {{"SWW", 'C', 10, 0}, {"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"KLIENT", 'C', 15, 0}},
                {{{"SWW", C("A")}, {"WYR", C("M")}, {"MAGAZYN", C("M01")}}});
    for (int id : {ids::kObp, ids::kDop, ids::kArp}) {
      MakeCurrent(f_, id, stock::testing::CardRepairFixture::Document(),
                  {Line("M01", "A"), Line("M02", "B"), Line("M01", "A")});
    }
    // The two descriptions of A differ only in NR. Only the one with NR chr(1) is expected to take
    // a new index.
    MakeCurrent(f_, ids::kKcnazwy, {},
                {{{"SWW", C("A")}, {"NR", C("\x01")}}, {{"SWW", C("A")}, {"NR", C("2")}}});
    // Every table is opened once through VELTOPEN and closed before any run. A failed open fails
    // the test and names the table id.
    Index({ids::kKc, ids::kKm, ids::kKmp, ids::kKmr, ids::kObp, ids::kDop, ids::kArp, ids::kKcnazwy});
  }

  static Record Card(std::string item, double stock) {
    return {{"SWW", C(std::move(item))}, {"NAZWA", C("Towar")}, {"STANAKT", N(stock)}, {"STANM_IL", N(1)}};
  }
  // Every stock card gets CENAAKT 10. The merge test checks that the remaining card keeps this
  // price.
  static Record Stock(std::string wh, std::string item, double quantity, double value) {
    return {{"WYR", C("M")}, {"MAGAZYN", C(std::move(wh))}, {"SWW", C(std::move(item))},
            {"STANAKT", N(quantity)}, {"WARTAKT", N(value)}, {"CENAAKT", N(10)}};
  }
  static Record Lot(std::string wh, std::string item, std::string lot) {
    return {{"WYR", C("M")}, {"MAGAZYN", C(std::move(wh))}, {"SWW", C(std::move(item))}, {"NRKOL", C(std::move(lot))}};
  }
  static Record Line(std::string wh, std::string item) {
    return {{"WYR", C("M")}, {"MAGAZYN", C(std::move(wh))}, {"SWW", C(std::move(item))}, {"RODZDOK", C("PZ")},
            {"PRZYROZ", C("+")}, {"NRDOK", C("1")}, {"ILOSC", N(1)}};
  }

  // Writes the list into par[22] of the current data set. Tests switch it to "1 5" to bring in the
  // sales tables and to "2 5" to require the purchase tables.
  void Systems(const std::string& list) { shell::DataSets(f_.session()).current.par[22] = C(list); }

  void Index(const std::vector<int>& tables) {
    for (int id : tables) {
      EXPECT_TRUE(data::VELTOPEN(f_.session(), id, {}, "E")) << id;
      data::VELTCLOSE(f_.session(), id);
    }
  }

  // Runs the check as a batch run with --apply and these answers.
  checks::Outcome Run(const checks::CheckSpec& spec, std::map<std::string, std::string> answers) {
    checks::BatchSettings settings;
    settings.answers = std::move(answers);
    settings.apply = true;
    settings.wait_seconds = 0;
    // told_ and report_ keep the run's message and report lines for the assertions that follow.
    checks::testing::InProcessRun ran = checks::testing::RunAsBatch(f_.session(), spec, settings);
    told_ = std::move(ran.told);
    report_ = std::move(ran.report);
    return ran.outcome;
  }

  // Resolves a table id to its host path through VELTFILE, calling VELTPREPARE on the entry before
  // joining its directory and file.
  std::string File(int id) {
    std::optional<data::Entry> e = data::VELTFILE(f_.session(), id);
    data::VELTPREPARE(f_.session(), *e);
    return f_.Host(e->directory + e->file);
  }

  // The records of the table: its item index (trimmed) and, after a "/",
  // the field `also`; "*" before a deleted record.
  std::vector<std::string> Items(int id, const std::string& also = "MAGAZYN", const std::string& field = "SWW") {
    std::vector<std::string> out;
    auto t = Inspect(File(id));
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
      std::string s = (t->Deleted() ? "*" : "") + trim(t->Get(field).str());
      if (!also.empty()) s += "/" + trim(t->Get(also).is_char() ? t->Get(also).str() : std::to_string(t->Get(also).num()));
      out.push_back(s);
    }
    return out;
  }

  // Compares whole files, so any byte written anywhere fails the comparison.
  std::vector<std::string> Everything(const std::vector<int>& tables) {
    std::vector<std::string> all;
    for (int id : tables) {
      const std::string bytes = xb::testing::ReadAll(File(id));
      all.push_back(bytes);
    }
    return all;
  }

  // Returns the last listed repair run. When there is none, it fails an expectation and returns an
  // empty string.
  std::string LastRun() {
    auto runs = data::ListRepairRuns(f_.session());
    EXPECT_TRUE(runs.ok() && !runs->empty());
    return runs.ok() && !runs->empty() ? runs->back().run : std::string();
  }

  // Members are built in declaration order. dir_ exists before cwd_ enters it, and f_ is built
  // inside that directory.
  xb::testing::TempDir dir_;
  shell::testing::InDirectory cwd_;
  data::testing::DataFixture f_;
  std::string told_;
  std::vector<std::string> report_;
  // Lists the eight tables the fixture creates. Every refused case compares all of them byte for
  // byte.
  const std::vector<int> tables_ = {ids::kKc, ids::kKm, ids::kKmp, ids::kKmr, ids::kObp, ids::kDop, ids::kArp,
                                    ids::kKcnazwy};
};

TEST_F(ItemIndexTest, ChangeGivesTheNewIndexEverywhereAndUndoTakesItBack) {
  const std::vector<std::string> before = Everything(tables_);
  EXPECT_EQ(Run(ItemIndexChange(), {{"indeks", "A"}, {"nowy", "Z"}}), checks::Outcome::kFound) << told_;
  EXPECT_EQ(Items(ids::kKc, ""), (std::vector<std::string>{"Z", "B", "C"}));
  EXPECT_EQ(Items(ids::kKm), (std::vector<std::string>{"Z/M01", "Z/M02", "B/M01", "B/M03"}));
  // Lines of a warehouse without a card of the item keep the old index.
  EXPECT_EQ(Items(ids::kKmp), (std::vector<std::string>{"Z/M01", "Z/M02", "A/M04", "B/M01"}));
  EXPECT_EQ(Items(ids::kKmr), (std::vector<std::string>{"Z/M01"}));
  for (int id : {ids::kObp, ids::kDop, ids::kArp})
    EXPECT_EQ(Items(id), (std::vector<std::string>{"Z/M01", "B/M02", "Z/M01"})) << id;
  // Only the descriptions of NR chr(1) are in the first index.
  EXPECT_EQ(Items(ids::kKcnazwy, "NR"), (std::vector<std::string>{"Z/\x01", "A/2"}));
  // A, B and C give 13 rewritten records in total. That is 1 in KC, 2 in KM, 2 in KMP (M01 and
  // M02), 1 in KMR, 2 in each of the three document tables, and 1 in KCNAZWY.
  EXPECT_TRUE(told_.find("Zmieniono indeks:    13 razy") != std::string::npos) << told_;

  // The indexes follow the records: a second change finds them by the new
  // index.
  EXPECT_EQ(Run(ItemIndexChange(), {{"indeks", "Z"}, {"nowy", "Y"}}), checks::Outcome::kFound) << told_;
  EXPECT_EQ(Items(ids::kKm), (std::vector<std::string>{"Y/M01", "Y/M02", "B/M01", "B/M03"}));

  auto runs = data::ListRepairRuns(f_.session());
  ASSERT_TRUE(runs.ok());
  ASSERT_EQ(runs->size(), 2u);
  // The runs are undone newest first, because the second run rewrote the records the first one had
  // changed.
  for (auto it = runs->rbegin(); it != runs->rend(); ++it) {
    auto undone = data::UndoRepairRun(f_.session(), it->run);
    ASSERT_TRUE(undone.ok()) << undone.status().ToString();
    EXPECT_TRUE(undone->refused.empty());
  }
  EXPECT_EQ(Items(ids::kKm), (std::vector<std::string>{"A/M01", "A/M02", "B/M01", "B/M03"}));
  EXPECT_EQ(Items(ids::kKmp), (std::vector<std::string>{"A/M01", "A/M02", "A/M04", "B/M01"}));
  EXPECT_EQ(Items(ids::kKcnazwy, "NR"), (std::vector<std::string>{"A/\x01", "A/2"}));
  (void)before;
}

// Each case changes nothing in any table.
TEST_F(ItemIndexTest, RefusedChangesWriteNothing) {
  // told is a text the message must contain. An empty told matches any message.
  struct Case {
    const char* name;
    std::map<std::string, std::string> answers;
    std::string systems;
    const char* told;
  };
  const std::vector<Case> cases = {
      {"the new index exists", {{"indeks", "A"}, {"nowy", "B"}}, "5", "Już jest indeks B"},
      {"the same index", {{"indeks", "A"}, {"nowy", "A"}}, "5", "Już jest indeks A"},
      {"no new index", {{"indeks", "A"}}, "5", "Zmieniano w zbiorach:    0"},
      {"no old index", {}, "5", ""},
      // The purchase system's tables are not there: a required group.
      {"a required table missing", {{"indeks", "A"}, {"nowy", "Z"}}, "2 5",
       "Próba zmiany indeksu nie powiodła się - DOSTAWYP"},
  };
  const std::vector<std::string> before = Everything(tables_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Systems(c.systems);
    (void)Run(ItemIndexChange(), c.answers);
    EXPECT_TRUE(told_.find(c.told) != std::string::npos) << told_;
    EXPECT_EQ(Everything(tables_), before);
    // After each refused case, no table is left open in a work area.
    for (int id : tables_) EXPECT_EQ(f_.areas().table(id), nullptr) << id;
  }
  auto runs = data::ListRepairRuns(f_.session());
  ASSERT_TRUE(runs.ok());
  // No refused case records a repair run.
  EXPECT_TRUE(runs->empty());
}

TEST_F(ItemIndexTest, ATableHeldByAnotherStationRefusesTheWholeChange) {
  const std::vector<std::string> before = Everything(tables_);
  // Record 1 of ARCHP is held while the run tries to open every table. The message must name
  // ARCHP, and the report must tell that not all tables were opened.
  stock::testing::RecordHeld held(File(ids::kArp), 1);
  ASSERT_TRUE(held.held());
  (void)Run(ItemIndexChange(), {{"indeks", "A"}, {"nowy", "Z"}});
  held.Release();
  EXPECT_TRUE(told_.find("Próba zmiany indeksu nie powiodła się - ARCHP") != std::string::npos) << told_;
  EXPECT_EQ(Everything(tables_), before);
  bool reported = false;
  for (const std::string& l : report_) reported = reported || l.find("nie otwarto wszystkich") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST_F(ItemIndexTest, TheSalesTablesTakePartOnlyInADataSetOfTheSalesSystem) {
  // FAKTURYP of the sales module, with an index of its own beside it.
  const std::string dir = f_.Host("\\QX\\HDL\\");
  std::filesystem::create_directories(dir);
  for (const char* name : {"FAKTURYP.DBF", "FAKORP.DBF", "ZAMOWP.DBF"}) {
    data::testing::MakeTable(dir + name, {{"INDEKS", 'C', 10, 0}, {"ILOSC", 'N', 10, 2}},
                             {{{"INDEKS", C("A")}}, {{"INDEKS", C("B")}}, {{"INDEKS", C("A")}}});
  }
  {
    auto t = xb::Table::Open(dir + "FAKTURYP.DBF");
    ASSERT_TRUE(t.ok());
    xb::IndexOptions opts;
    opts.key_expr = "INDEKS";
    ASSERT_TRUE((*t)->CreateIndex(dir + "FAKTURYP.NTX", opts).ok());
  }
  // Under systems "5" the run succeeds on the other tables and leaves FAKTURYP as it was.
  EXPECT_EQ(Run(ItemIndexChange(), {{"indeks", "A"}, {"nowy", "Z"}}), checks::Outcome::kFound) << told_;
  EXPECT_EQ(Items(ids::kFakturyp, "", "INDEKS"), (std::vector<std::string>{"A", "B", "A"}));

  Systems("1 5");
  // With the sales system on, Z to Y finds no Z in FAKTURYP, because it still holds A.
  EXPECT_EQ(Run(ItemIndexChange(), {{"indeks", "Z"}, {"nowy", "Y"}}), checks::Outcome::kFound) << told_;
  EXPECT_EQ(Items(ids::kFakturyp, "", "INDEKS"), (std::vector<std::string>{"A", "B", "A"}));
  // KC no longer has a card of A, yet the change runs and rewrites the sales lines that kept A.
  EXPECT_EQ(Run(ItemIndexChange(), {{"indeks", "A"}, {"nowy", "X"}}), checks::Outcome::kFound) << told_;
  EXPECT_EQ(Items(ids::kFakturyp, "", "INDEKS"), (std::vector<std::string>{"X", "B", "X"}));
  EXPECT_EQ(Items(ids::kZamowp, "", "INDEKS"), (std::vector<std::string>{"X", "B", "X"}));
  // The sales module's own index still finds every record.
  auto t = xb::Table::Open(dir + "FAKTURYP.DBF");
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE((*t)->OpenIndex(dir + "FAKTURYP.NTX").ok());
  // The key is padded to INDEKS's width of 10 because SeekRaw compares raw bytes.
  ASSERT_TRUE((*t)->SeekRaw("X         ").ok());
  EXPECT_FALSE((*t)->Eof());
  ASSERT_TRUE((*t)->SeekRaw("A         ").ok());
  // A seek for the missing key A may stop on the next key. The check passes at Eof or when the
  // found key does not start with A.
  EXPECT_TRUE((*t)->Eof() || (*t)->Get("INDEKS").str().rfind("A", 0) != 0);
}

TEST_F(ItemIndexTest, MergeAddsTheJoinedCardsAndDeletesThem) {
  // Merging B into A adds B's M01 card to A's: 6 + 3 = 9 and 60 + 30 = 90. B's M03 card becomes
  // A's, and KC gives 10 + 4 = 14.
  EXPECT_EQ(Run(ItemIndexMerge(), {{"glowny", "A"}, {"dolaczany", "B"}}), checks::Outcome::kFound) << told_;
  // B's card of M01 added to A's and removed; B's card of M03 becomes A's.
  EXPECT_EQ(Items(ids::kKm, "STANAKT"),
            (std::vector<std::string>{"A/9.000000", "A/4.000000", "*/0.000000", "A/1.000000"}));
  EXPECT_EQ(Items(ids::kKm, "WARTAKT"),
            (std::vector<std::string>{"A/90.000000", "A/40.000000", "*/0.000000", "A/10.000000"}));
  EXPECT_EQ(Items(ids::kKc, "STANAKT"), (std::vector<std::string>{"A/14.000000", "*/0.000000", "C/1.000000"}));
  // The price of the remaining card stays.
  EXPECT_EQ(Items(ids::kKm, "CENAAKT")[0], "A/10.000000");
  EXPECT_EQ(Items(ids::kKmp), (std::vector<std::string>{"A/M01", "A/M02", "A/M04", "A/M01"}));
  for (int id : {ids::kObp, ids::kDop, ids::kArp})
    EXPECT_EQ(Items(id), (std::vector<std::string>{"A/M01", "A/M02", "A/M01"})) << id;
  // The count 2 matches the two records marked deleted above: B's KC card and B's M01 KM card.
  EXPECT_TRUE(told_.find("Skasowano indeks:     2 razy") != std::string::npos) << told_;

  auto undone = data::UndoRepairRun(f_.session(), LastRun());
  ASSERT_TRUE(undone.ok()) << undone.status().ToString();
  EXPECT_TRUE(undone->refused.empty());
  EXPECT_EQ(Items(ids::kKm, "STANAKT"),
            (std::vector<std::string>{"A/6.000000", "A/4.000000", "B/3.000000", "B/1.000000"}));
  EXPECT_EQ(Items(ids::kKc, "STANAKT"), (std::vector<std::string>{"A/10.000000", "B/4.000000", "C/1.000000"}));
}

TEST_F(ItemIndexTest, MergeIntoAnItemWithoutCardsKeepsTheJoinedStock) {
  // N has no cards, so B's KC and KM records are renamed N with their stock kept, and nothing is
  // deleted.
  EXPECT_EQ(Run(ItemIndexMerge(), {{"glowny", "N"}, {"dolaczany", "B"}}), checks::Outcome::kFound) << told_;
  EXPECT_EQ(Items(ids::kKc, "STANAKT"), (std::vector<std::string>{"A/10.000000", "N/4.000000", "C/1.000000"}));
  EXPECT_EQ(Items(ids::kKm, "STANAKT"),
            (std::vector<std::string>{"A/6.000000", "A/4.000000", "N/3.000000", "N/1.000000"}));

  const std::vector<std::string> before = Everything(tables_);
  (void)Run(ItemIndexMerge(), {{"glowny", "A"}, {"dolaczany", "A"}});
  EXPECT_TRUE(told_.find("taki sam") != std::string::npos) << told_;
  EXPECT_EQ(Everything(tables_), before);
}

}  // namespace
}  // namespace maintenance

namespace maintenance {
namespace {

// From the menu item: the list of tables, the confirmation, both indexes
// typed into their boxes, the summary; then the report's print dialog left.
TEST_F(ItemIndexTest, FromTheMenuTheOperatorTypesBothIndexes) {
  f_.shell().Keys("{Enter}{Wait}{Enter}{Wait}A{Enter}{Wait}Z{Enter}{Wait}{Enter}{Wait}{Esc}{Wait}{Esc}{Wait}{Esc}");
  std::vector<xb::Value> none;
  (*f_.session().callbacks().Find("ZMSWW"))(f_.session(), none);
  EXPECT_EQ(Items(ids::kKm), (std::vector<std::string>{"Z/M01", "Z/M02", "B/M01", "B/M03"}));
  EXPECT_TRUE(f_.shell().EverShown("Zmieniono indeks: A")) << f_.shell().ScreenText(f_.shell().WaitScreen(-1));
  for (int id : tables_) EXPECT_EQ(f_.areas().table(id), nullptr) << id;

  // Esc at the confirmation changes nothing.
  const std::vector<std::string> before = Everything(tables_);
  // Esc at the confirmation is tried for RAZEMSWW and then for ZMSWW. Neither may change a byte.
  f_.shell().Keys("{Enter}{Wait}{Esc}");
  (*f_.session().callbacks().Find("RAZEMSWW"))(f_.session(), none);
  f_.shell().Keys("{Enter}{Wait}{Esc}");
  (*f_.session().callbacks().Find("ZMSWW"))(f_.session(), none);
  EXPECT_EQ(Everything(tables_), before);
}

}  // namespace
}  // namespace maintenance
