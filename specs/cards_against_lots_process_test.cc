// The cards against their lots run by the real program in batch, on demo
// installations: the check, the correction and the deletion of the lots
// without a card by name, with and without --apply; the correction killed
// at points of its pass leaves every card as it was or as corrected, sound
// indexes, and a second run completes it.
#include <gtest/gtest.h>

#include <signal.h>

#include <set>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "data/data_testing.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace specs {
// A namespace of its own: the test files are compiled together in batches.
namespace cards_against_lots_process_test {
namespace {

using checks::testing::CsvRows;
using checks::testing::DemoInstallation;
using checks::testing::LastRun;
using checks::testing::Ran;
using data::testing::Inspect;
using xb::testing::ReadAll;

const DemoInstallation::Files kCardsAndLots = {{"KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}},
                                               {"KMP.DBF", {"KMP.NTX"}}};

std::string Trim(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

// The record numbers of a table's records whose warehouse and item
// ("001/ITEM") are among `keys`.
std::set<uint32_t> RecordsOf(const std::string& path, const std::set<std::string>& keys) {
  std::set<uint32_t> out;
  auto t = Inspect(path);
  for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
    EXPECT_TRUE(t->GoTo(r).ok());
    if (!t->Deleted() && keys.count(t->Get("MAGAZYN").str() + "/" + Trim(t->Get("SWW").str()))) out.insert(r);
  }
  return out;
}

class CardsAgainstLotsProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  }
};

// The three by name, one after another on one installation.  The check
// lists the planted cards (a row each, by record number) and changes no
// table; the correction's dry run lists the fields it would write in those
// cards and writes none, --apply writes them, and the check then finds
// nothing.  The lots without a card stay unless the question is answered
// yes, and then only an applied run deletes them, every planted one and no
// other.
TEST_F(CardsAgainstLotsProcessTest, TheCheckTheCorrectionAndTheLotsWithoutACardByName) {
  const DemoInstallation inst(200, 2000, 7);
  const std::set<uint32_t> planted_cards =
      RecordsOf(inst.data() + "KM.DBF", checks::testing::Planted(inst.root(), "kmp"));
  const std::set<uint32_t> orphan_lots =
      RecordsOf(inst.data() + "KMP.DBF", checks::testing::Planted(inst.root(), "orphan"));
  ASSERT_GE(planted_cards.size(), 4u);
  ASSERT_EQ(orphan_lots.size(), 2u);
  const std::set<uint32_t> none;

  struct Step {
    std::vector<std::string> args;
    int code;
    const char* status;  // the rows' status column; nullptr: the check's rows of RAPKMKMP
    const std::set<uint32_t>* records;
    bool cards_change, lots_change;
  };
  const Step steps[] = {
      {{"km-z-kmp"}, 1, nullptr, &planted_cards, false, false},
      {{"km-z-kmp-korekta"}, 1, "would-be-changed", &planted_cards, false, false},
      {{"km-z-kmp-korekta", "--apply"}, 1, "changed", &planted_cards, true, false},
      {{"km-z-kmp"}, 0, nullptr, &none, false, false},
      {{"km-z-kmp-korekta", "--apply"}, 0, "changed", &none, false, false},
      // Unattended, the question's answer is no.
      {{"kmp-bez-km", "--apply"}, 1, "deleted", &none, false, false},
      {{"kmp-bez-km", "--answer", "skasowac=nie", "--apply"}, 1, "deleted", &none, false, false},
      {{"kmp-bez-km", "--answer", "skasowac=tak"}, 1, "would-be-deleted", &orphan_lots, false, false},
      {{"kmp-bez-km", "--answer", "skasowac=tak", "--apply"}, 1, "deleted", &orphan_lots, false, true},
      {{"kmp-bez-km", "--answer", "skasowac=tak", "--apply"}, 0, "deleted", &none, false, false},
  };
  for (const Step& step : steps) {
    std::string name;
    for (const std::string& a : step.args) name += a + " ";
    SCOPED_TRACE(name);
    const std::string km = ReadAll(inst.data() + "KM.DBF"), kmp = ReadAll(inst.data() + "KMP.DBF");
    std::vector<std::string> command = {"run"};
    command.insert(command.end(), step.args.begin(), step.args.end());
    command.insert(command.end(), {"--format", "csv"});
    const Ran ran = inst.Batch(command);
    EXPECT_EQ(ran.code, step.code) << ran.err << ran.out;
    std::set<uint32_t> listed;
    const auto rows = CsvRows(ran.out);
    for (size_t i = 1; i < rows.size(); ++i) {
      const std::vector<std::string>& row = rows[i];
      if (!step.status) {
        ASSERT_GE(row.size(), 4u) << ran.out;
        EXPECT_TRUE(listed.insert(static_cast<uint32_t>(std::stoul(row[1]))).second) << "a card listed twice";
        continue;
      }
      ASSERT_GE(row.size(), 6u) << ran.out;
      EXPECT_EQ(row[1], step.status);
      EXPECT_EQ(row[2], step.args[0] == "kmp-bez-km" ? "KMP" : "KM");
      if (step.args[0] != "kmp-bez-km") {
        EXPECT_TRUE(row[5] == "STANAKT" || row[5] == "WARTAKT" || row[5] == "CENAAKT") << row[5];
      }
      listed.insert(static_cast<uint32_t>(std::stoul(row[3])));
    }
    EXPECT_EQ(listed, *step.records) << ran.out;
    EXPECT_EQ(ReadAll(inst.data() + "KM.DBF") != km, step.cards_change);
    EXPECT_EQ(ReadAll(inst.data() + "KMP.DBF") != kmp, step.lots_change);
    EXPECT_EQ(inst.Verify(kCardsAndLots), "");
  }
  // The deleted lots are the planted ones, marked deleted.
  auto lots = Inspect(inst.data() + "KMP.DBF");
  ASSERT_TRUE(lots);
  for (uint32_t r = 1; r <= lots->RecCount(); ++r) {
    ASSERT_TRUE(lots->GoTo(r).ok());
    EXPECT_EQ(lots->Deleted(), orphan_lots.count(r) == 1) << "lot " << r;
  }
}

// The correction of a few thousand cards, every one of which needs it
// (each card's value a zloty above its lots'), killed (SIGKILL through the
// storage layer's fault seam) before a write of a card, or before the
// journal's rows or its flush.  After each kill the indexes agree with
// their tables and every card is either as it was or as the whole run
// makes it -- before the n-th write of a card exactly n - 1 are corrected;
// a second run completes the correction.
TEST_F(CardsAgainstLotsProcessTest, KilledInItsPassTheCorrectionLeavesWholeCards) {
  const DemoInstallation made(1200, 6000);
  {
    auto km = xb::Table::Open(made.data() + "KM.DBF", {.mode = xb::ShareMode::kExclusive});
    ASSERT_TRUE(km.ok()) << km.status().ToString();
    for (uint32_t r = 1; r <= (*km)->RecCount(); ++r) {
      ASSERT_TRUE((*km)->GoTo(r).ok());
      ASSERT_TRUE((*km)->Put("WARTAKT", xb::Value::Num((*km)->Get("WARTAKT").num() + 1)).ok());
    }
    ASSERT_TRUE((*km)->Close().ok());
  }
  const std::vector<std::string> original = made.Records("KM.DBF");
  const std::vector<std::string> run = {"run", "km-z-kmp-korekta", "--apply", "--format", "csv"};
  std::vector<std::string> corrected;
  {
    const DemoInstallation whole(made);
    const Ran ran = whole.Batch(run);
    ASSERT_EQ(ran.code, 1) << ran.err;
    corrected = whole.Records("KM.DBF");
    EXPECT_EQ(whole.Batch({"run", "km-z-kmp"}).code, 0);
  }
  ASSERT_EQ(corrected.size(), original.size());
  ASSERT_GT(original.size(), 1000u);
  for (size_t i = 0; i < original.size(); ++i) ASSERT_NE(corrected[i], original[i]) << "card " << i + 1;

  const int half = static_cast<int>(original.size() / 2);
  struct Case {
    std::string fault;
    int cards_written;
  };
  const Case cases[] = {
      {"write:1:kill:KM.DBF", 0},
      {"write:" + std::to_string(half) + ":kill:KM.DBF", half - 1},
      {"write:1:kill:DZNAPRAW", 0},
      {"sync:1:kill:DZNAPRAW", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const DemoInstallation killed(made);
    const Ran ran = killed.Batch(run, {{"MZ_FAULT", c.fault}});
    ASSERT_EQ(ran.code, 128 + SIGKILL) << ran.err;
    EXPECT_EQ(killed.Verify(kCardsAndLots), "");
    const std::vector<std::string> cards = killed.Records("KM.DBF");
    ASSERT_EQ(cards.size(), original.size());
    int written = 0;
    for (size_t i = 0; i < cards.size(); ++i) {
      EXPECT_TRUE(cards[i] == original[i] || cards[i] == corrected[i]) << "card " << i + 1 << " half-written";
      written += cards[i] == corrected[i] ? 1 : 0;
    }
    EXPECT_EQ(written, c.cards_written);
    // Killed before its first row, the run left nothing in the journal.
    EXPECT_EQ(LastRun(killed).empty(), c.fault == "write:1:kill:DZNAPRAW");

    const Ran again = killed.Batch(run);
    EXPECT_EQ(again.code, 1) << again.err;
    EXPECT_TRUE(killed.Records("KM.DBF") == corrected) << "the second run completes the correction";
    EXPECT_EQ(killed.Verify(kCardsAndLots), "");
  }
}

}  // namespace
}  // namespace cards_against_lots_process_test
}  // namespace specs
