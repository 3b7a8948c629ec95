// The repairs of rounding differences, book prices and product card stocks
// run by the real program in batch on a demo installation whose every
// record they mend was spoilt first, and killed amid their writes: each
// record is as it was or as mended, the table and its indexes verify, the
// undo of the run gives back every record, and a second run completes it.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "xbase/table.h"

namespace stock {
namespace repairs_killed_test {
namespace {

using checks::testing::DemoInstallation;
using checks::testing::Ran;

struct Case {
  const char* repair;
  const char* table;
  std::vector<std::string> indexes;
  const char* spoilt_field;
  double by;
};

void Spoil(const DemoInstallation& inst, const Case& c) {
  auto t = xb::Table::Open(inst.data() + c.table, {.mode = xb::ShareMode::kExclusive});
  ASSERT_TRUE(t.ok());
  // With its indexes: a changed stock moves a product card into or out of
  // the indexes of cards in stock.
  for (const std::string& ntx : c.indexes) ASSERT_TRUE((*t)->OpenIndex(inst.data() + ntx).ok()) << ntx;
  for (uint32_t r = 1; r <= (*t)->RecCount(); ++r) {
    ASSERT_TRUE((*t)->GoTo(r).ok());
    ASSERT_TRUE((*t)->Put(c.spoilt_field, xb::Value::Num((*t)->Get(c.spoilt_field).num() + c.by)).ok());
  }
  ASSERT_TRUE((*t)->Close().ok());
}

TEST(RepairsKilledTest, KilledAmidTheirWritesTheRepairsLeaveWholeRecords) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const std::vector<std::string> kc = {"KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"};
  const Case cases[] = {
      {"zaokraglenia-naprawa", "KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}, "WARTAKT", 0.01},
      {"cena-ewid-naliczenie", "KC.DBF", kc, "CENAAKT", 1},
      {"kp-stan-cena", "KC.DBF", kc, "STANAKT", 1},
  };
  const DemoInstallation demo(200, 2000, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repair);
    const DemoInstallation made(demo);
    Spoil(made, c);
    if (HasFatalFailure()) return;
    const std::vector<std::string> run = {"run", c.repair, "--apply"};
    checks::testing::ExpectKilledRepairCompletedOrUndone(made, run, c.table, c.indexes);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace repairs_killed_test
}  // namespace stock
