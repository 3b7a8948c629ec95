// The change and the merge of item indexes from the operator's chair:
// build/mzktl in tmux on a demo installation, from "3 Funkcje inne",
// "3 Zmiana indeksu": one item given a new index (ZMSWW), then one item
// merged into another (RAZEMSWW); afterwards the tables hold what the
// summaries said, and the journal one run of each.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "console/tmux_testing.h"
#include "xbase/table.h"

namespace maintenance {
namespace item_index_tmux_test {
namespace {

using console::testing::TmuxSession;

constexpr const char* kSubmenuItem = "3 Zmiana indeksu";
constexpr const char* kChangeItem = "1 Globalna zmiana indeksu- 1 zestaw";

struct Card {
  int live = 0;     // records not deleted
  double stock = 0;  // their STANAKT
};

// The product or stock cards of each item of the data set.
std::map<std::string, Card> Cards(const checks::testing::DemoInstallation& inst, const char* table) {
  std::map<std::string, Card> out;
  auto t = xb::Table::Open(inst.data() + table, {.mode = xb::ShareMode::kShared, .read_only = true});
  EXPECT_TRUE(t.ok()) << table;
  for (uint32_t r = 1; t.ok() && r <= (*t)->RecCount(); ++r) {
    EXPECT_TRUE((*t)->GoTo(r).ok());
    if ((*t)->Deleted()) continue;
    std::string item((*t)->Get("SWW").str());
    item.erase(item.find_last_not_of(' ') + 1);
    ++out[item].live;
    out[item].stock += (*t)->Get("STANAKT").num();
  }
  return out;
}

TEST(ItemIndexInTmuxTest, ChangesOneIndexAndMergesTwoItems) {
  if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const checks::testing::DemoInstallation inst(12, 150, 5);
  const auto kc = Cards(inst, "KC.DBF");
  const auto km = Cards(inst, "KM.DBF");
  ASSERT_EQ(kc.count("T000003"), 1u);
  ASSERT_EQ(kc.count("T000099"), 0u);
  ASSERT_EQ(kc.count("T000004") + kc.count("T000005"), 2u);

  const auto terminal = inst.Terminal("mz-item-index-test");
  TmuxSession& tmux = *terminal;
  checks::testing::LogInToTheMainMenu(tmux);
  if (HasFatalFailure()) return;
  tmux.Keys("3");
  ASSERT_TRUE(tmux.WaitForText(kSubmenuItem)) << tmux.Capture();
  tmux.Keys("3");
  ASSERT_TRUE(tmux.WaitForText(kChangeItem)) << tmux.Capture();

  // The change: T000003 becomes T000099.
  tmux.Keys("1");
  ASSERT_TRUE(checks::testing::Answer(tmux, "Indeks zostanie zmieniony w zbiorach:", "Enter")) << tmux.Capture();
  ASSERT_TRUE(checks::testing::Answer(tmux, "zezwolenie głównego księgowego", "Enter")) << tmux.Capture();
  ASSERT_TRUE(checks::testing::Answer(tmux, "Wybierz indeks:", "T000003 Enter")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("Aktualny indeks:  T000003")) << tmux.Capture();
  tmux.Keys("T000099 Enter");
  ASSERT_TRUE(tmux.WaitForText("na  nowy  indeks: T000099")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("Zaktualizowano: KC(\\QX\\DANE\\ZES2\\)   1"), std::string::npos) << tmux.Capture();
  tmux.Keys("Enter");
  // The report's printing is declined.
  ASSERT_TRUE(checks::testing::Answer(tmux, "Ekran", "Escape")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitWithout("Ekran")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText(kChangeItem)) << tmux.Capture();

  // The merge: T000005 joins T000004; Esc at the next main index ends it.
  tmux.Keys("2");
  ASSERT_TRUE(checks::testing::Answer(tmux, "Funkcja do kartotek z indeksem głównym dodaje", "Enter")) << tmux.Capture();
  ASSERT_TRUE(checks::testing::Answer(tmux, "Indeks zostanie połączony w zbiorach:", "Enter")) << tmux.Capture();
  ASSERT_TRUE(checks::testing::Answer(tmux, "Wybierz indeks główny:", "T000004 Enter")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("Wybrany indeks:  T000004")) << tmux.Capture();
  tmux.Keys("T000005 Enter");
  ASSERT_TRUE(tmux.WaitForText("dołączono indeks: T000005")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("Skasowano indeks:"), std::string::npos) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(checks::testing::Answer(tmux, "Wybierz indeks główny:", "Escape")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitWithout("Wybierz indeks główny:")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText(kChangeItem)) << tmux.Capture();

  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout(kChangeItem)) << tmux.Capture();
  checks::testing::LeaveFromASubmenu(tmux, kSubmenuItem);
  if (HasFatalFailure()) return;

  // The changed item's cards under the new index, the joined item's cards
  // added to the main item's and gone.
  const auto kc_after = Cards(inst, "KC.DBF");
  const auto km_after = Cards(inst, "KM.DBF");
  EXPECT_EQ(kc_after.count("T000003"), 0u);
  EXPECT_EQ(km_after.count("T000003"), 0u);
  ASSERT_EQ(kc_after.count("T000099"), 1u);
  EXPECT_EQ(kc_after.at("T000099").stock, kc.at("T000003").stock);
  EXPECT_EQ(km_after.at("T000099").live, km.at("T000003").live);
  EXPECT_EQ(kc_after.count("T000005"), 0u);
  EXPECT_EQ(km_after.count("T000005"), 0u);
  EXPECT_DOUBLE_EQ(kc_after.at("T000004").stock, kc.at("T000004").stock + kc.at("T000005").stock);
  EXPECT_DOUBLE_EQ(km_after.at("T000004").stock, km.at("T000004").stock + km.at("T000005").stock);
  EXPECT_EQ(inst.Verify({{"KC.DBF", {"KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"}},
                         {"KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}}}),
            "");

  const checks::testing::Ran runs = inst.Batch({"journal", "--format", "csv"});
  EXPECT_EQ(runs.code, 0) << runs.err;
  EXPECT_NE(runs.out.find(",ZMSWW,"), std::string::npos) << runs.out;
  EXPECT_NE(runs.out.find(",RAZEMSWW,"), std::string::npos) << runs.out;
}

}  // namespace
}  // namespace item_index_tmux_test
}  // namespace maintenance
