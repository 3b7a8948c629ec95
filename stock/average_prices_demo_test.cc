// The weighted average prices on a generated installation: the check finds
// exactly the cards the generator planted, which are those a plain replay of
// the table files finds; the correction by the real program in batch leaves
// nothing to find, its tables whole, and its undo gives the cards back.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "checks/demo_installation_testing.h"
#include "data/data_testing.h"
#include "stock/average_replay_testing.h"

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

}  // namespace
}  // namespace average_prices_demo_test
}  // namespace stock
