// The rounding and book price repairs of the real program in batch on a
// demo installation: a run without --apply changes no file, the applied
// runs leave their checks nothing to find and sound tables, and the undo of
// each run from the journal gives the cards back record for record.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"

namespace stock {
namespace values_and_prices_process_test {
namespace {

using checks::testing::DemoInstallation;
using checks::testing::LastRun;
using checks::testing::Ran;

// The finding lines of a check's report in the text output: the lines of
// cards and of product cards ("KM", "KC", or a warehouse code first).
std::vector<std::string> FindingLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < out.size()) {
    size_t to = out.find('\n', from);
    if (to == std::string::npos) to = out.size();
    const std::string l = out.substr(from, to - from);
    if (l.rfind("KM ", 0) == 0 || l.rfind("KC ", 0) == 0 || (l.size() > 4 && std::isdigit(static_cast<unsigned char>(l[0])) && l[3] == ' ')) {
      lines.push_back(l);
    }
    from = to + 1;
  }
  return lines;
}

TEST(ValuesAndPricesProcessTest, RepairsApplyOnlyWhenToldAndUndoGivesTheCardsBack) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  DemoInstallation inst(30, 400, 7);
  const std::vector<std::string> km = inst.Records("KM.DBF"), kc = inst.Records("KC.DBF");
  const DemoInstallation::Files tables = {{"KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}},
                                          {"KC.DBF", {"KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"}}};
  struct Repair {
    const char* repair;
    const char* check;
    const char* table;
    const char* mended;  // the start of the lines the repair leaves nothing of
  };
  for (const Repair& r : {Repair{"zaokraglenia-naprawa", "zaokraglenia", "KM.DBF", ""},
                          Repair{"cena-ewid-naliczenie", "cena-ewid", "KC.DBF", "KC "}}) {
    SCOPED_TRACE(r.repair);
    const std::vector<std::string> before = inst.Records(r.table);
    const Ran found = inst.Batch({"run", r.check});
    EXPECT_EQ(found.code, 1) << found.err;
    ASSERT_FALSE(FindingLines(found.out).empty()) << found.out;

    const Ran dry = inst.Batch({"run", r.repair});
    EXPECT_EQ(dry.code, 1) << dry.err;
    EXPECT_TRUE(inst.Records(r.table) == before) << "a run without --apply changes nothing";

    const Ran applied = inst.Batch({"run", r.repair, "--apply"});
    EXPECT_EQ(applied.code, 1) << applied.err;
    EXPECT_TRUE(inst.Records(r.table) != before);
    EXPECT_EQ(inst.Verify(tables), "");
    const Ran after = inst.Batch({"run", r.check});
    for (const std::string& l : FindingLines(after.out)) {
      EXPECT_NE(l.rfind(r.mended, 0), 0u) << "left after the repair: " << l;
    }

    const Ran undone = inst.Batch({"undo", LastRun(inst), "--apply"});
    EXPECT_EQ(undone.code, 0) << undone.err << undone.out;
    EXPECT_TRUE(inst.Records(r.table) == before) << "the undo gives back every record written";
  }
  EXPECT_TRUE(inst.Records("KM.DBF") == km);
  EXPECT_TRUE(inst.Records("KC.DBF") == kc);
}

}  // namespace
}  // namespace values_and_prices_process_test
}  // namespace stock
