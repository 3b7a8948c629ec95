// The weighted average prices on a generated installation: the check finds
// exactly the cards the generator planted, which are those a plain replay of
// the table files finds; the correction by the real program in batch leaves
// nothing to find, its tables whole, and its undo gives the cards back.
#include <gtest/gtest.h>

#include <signal.h>

#include <set>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "data/data_testing.h"
#include "stock/average_replay_testing.h"
#include "xbase/table.h"

namespace stock {
namespace average_prices_demo_test {
namespace {

using checks::testing::DemoInstallation;

// The cards of the findings of the last run, "MAG/SWW".
std::set<std::string> Found(const DemoInstallation& inst) {
  std::set<std::string> out;
  auto t = data::testing::Inspect(inst.data() + "ROBSPR.DBF");
  for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
    EXPECT_TRUE(t->GoTo(r).ok());
    std::string item = t->Get("SWW").str();
    out.insert(t->Get("MAGAZYN").str() + "/" + item.erase(item.find_last_not_of(' ') + 1));
  }
  return out;
}

TEST(AveragePricesOnDemoTest, FindsThePlantedCardsAndNothingAfterTheCorrection) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation inst(200, 2000, 7);
  const std::set<std::string> planted = checks::testing::Planted(inst.root(), "srednia");
  ASSERT_FALSE(planted.empty());
  EXPECT_EQ(testing::CardsOffTheirAverage(inst.data()), planted);

  checks::testing::RunOnDemo(inst.root(), "KONTR_CE", "{Wait}{Esc}");
  EXPECT_EQ(Found(inst), planted);

  const std::vector<std::string> before = inst.Records("KM.DBF");
  const checks::testing::Ran applied =
      inst.Batch({"run", "ceny-srednie-naliczenie", "--apply", "--answer", "wartosci=nie"});
  EXPECT_EQ(applied.code, 1) << applied.err;
  EXPECT_EQ(testing::CardsOffTheirAverage(inst.data()), std::set<std::string>{});
  checks::testing::RunOnDemo(inst.root(), "KONTR_CE", "{Wait}{Esc}");
  EXPECT_EQ(Found(inst), std::set<std::string>{});
  EXPECT_EQ(inst.Verify({{"KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}}}), "");

  const checks::testing::Ran undone = inst.Batch({"undo", checks::testing::LastRun(inst), "--apply"});
  EXPECT_EQ(undone.code, 0) << undone.err;
  EXPECT_EQ(inst.Records("KM.DBF"), before);
}

// Every card's price spoilt, the correction killed amid its card writes:
// each card is as it was or as corrected, the tables verify, undo gives
// back every card and a second run completes the correction.
TEST(AveragePricesOnDemoTest, KilledAmidTheCorrectionLeavesWholeCards) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation made(200, 2000, 7);
  {
    auto km = xb::Table::Open(made.data() + "KM.DBF", {.mode = xb::ShareMode::kExclusive});
    ASSERT_TRUE(km.ok());
    for (uint32_t r = 1; r <= (*km)->RecCount(); ++r) {
      ASSERT_TRUE((*km)->GoTo(r).ok());
      ASSERT_TRUE((*km)->Put("CENAAKT", xb::Value::Num((*km)->Get("CENAAKT").num() + 1)).ok());
    }
    ASSERT_TRUE((*km)->Close().ok());
  }
  const std::vector<std::string> run = {"run", "ceny-srednie-naliczenie", "--apply", "--answer", "wartosci=nie"};
  std::vector<std::string> corrected;
  {
    const DemoInstallation whole(made);
    ASSERT_EQ(whole.Batch(run).code, 1);
    corrected = whole.Records("KM.DBF");
  }
  const std::vector<std::string> original = made.Records("KM.DBF");
  const DemoInstallation killed(made);
  const checks::testing::Ran ran = killed.Batch(run, {{"MZ_FAULT", "write:40:kill:KM.DBF"}});
  ASSERT_EQ(ran.code, 128 + SIGKILL) << ran.err;
  const checks::testing::DemoInstallation::Files km = {{"KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}}};
  EXPECT_EQ(killed.Verify(km), "");
  const std::vector<std::string> cards = killed.Records("KM.DBF");
  ASSERT_EQ(cards.size(), original.size());
  for (size_t i = 0; i < cards.size(); ++i) {
    EXPECT_TRUE(cards[i] == original[i] || cards[i] == corrected[i]) << "card " << i + 1 << " half-written";
  }
  const DemoInstallation again(killed);
  EXPECT_EQ(again.Batch(run).code, 1);
  EXPECT_TRUE(again.Records("KM.DBF") == corrected) << "a second run completes the correction";
  const checks::testing::Ran undone = killed.Batch({"undo", checks::testing::LastRun(killed), "--apply"});
  EXPECT_EQ(undone.code, 0) << undone.err;
  EXPECT_TRUE(killed.Records("KM.DBF") == original) << "the undo gives back every card written";
  EXPECT_EQ(killed.Verify(km), "");
}

}  // namespace
}  // namespace average_prices_demo_test
}  // namespace stock
