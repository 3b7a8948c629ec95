// The full rebuild of the cards run by the real program in batch on a demo
// installation: afterwards the checks of what it rebuilds find nothing,
// the journal holds the rebuild as one run, and the undo of that run gives
// back every record of the stock cards, product cards and delivery lots.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "xbase/table.h"

namespace stock {
namespace full_rebuild_demo_test {
namespace {

using checks::testing::CsvRows;
using checks::testing::DemoInstallation;
using checks::testing::LastRun;
using checks::testing::Ran;

const char* const kTables[] = {"KM.DBF", "KC.DBF", "KMP.DBF"};

// The comparisons of the stock checks, all switched on.
std::vector<std::string> AllComparisons() {
  std::vector<std::string> out;
  for (const char* id : {"stan-ilosc", "stan-wartosc", "przychody-ilosc", "przychody-wartosc", "rozchody-ilosc",
                         "rozchody-wartosc"}) {
    out.insert(out.end(), {"--answer", std::string(id) + "=tak"});
  }
  return out;
}

// The cards whose stock is below zero, from the stock cards' file: no
// delivery lot can follow them, so the lots check still names them.
std::set<std::string> CardsBelowZero(const DemoInstallation& inst) {
  std::set<std::string> out;
  auto km = xb::Table::Open(inst.data() + "KM.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
  EXPECT_TRUE(km.ok());
  for (uint32_t r = 1; km.ok() && r <= (*km)->RecCount(); ++r) {
    EXPECT_TRUE((*km)->GoTo(r).ok());
    if (!(*km)->Deleted() && (*km)->Get("STANAKT").num() < -0.0005) out.insert(std::to_string(r));
  }
  return out;
}

// The checks of what the full rebuild mends, each with its answers, and
// whether it may still name cards below zero.
struct Check {
  const char* name;
  std::vector<std::string> answers;
};

std::vector<Check> ChecksOfTheRebuild() {
  std::vector<Check> out = {{"obroty-miesieczne", AllComparisons()},
                            {"obroty-roczne", AllComparisons()},
                            {"kp-kontrola", {}}};
  out[1].answers.insert(out[1].answers.end(), {"--answer", "archiwum=tak"});
  return out;
}

Ran RunCheck(const DemoInstallation& inst, const Check& c) {
  std::vector<std::string> command = {"run", c.name, "--format", "csv"};
  command.insert(command.end(), c.answers.begin(), c.answers.end());
  return inst.Batch(command);
}

TEST(FullRebuildOnDemoTest, MendsWhatItRebuildsAndItsUndoGivesEveryRecordBack) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation inst(120, 2500);
  for (const Check& c : ChecksOfTheRebuild()) {
    EXPECT_EQ(RunCheck(inst, c).code, 1) << c.name << ": the demo plants what it finds";
  }
  std::map<std::string, std::vector<std::string>> before;
  for (const char* t : kTables) before[t] = inst.Records(t);

  const Ran rebuilt = inst.Batch({"run", "pelne-odtworzenie", "--apply", "--format", "text", "--answer",
                                  "indeksowac=tak", "--answer", "kmp-wartosci=tak"});
  ASSERT_EQ(rebuilt.code, 1) << rebuilt.err;
  for (const char* line : {"Poindeksowano zbiory MZ:KC,KM,KMP,OBRN,OBRP", "Naliczono KC na podstawie zbioru KM",
                           "to utworzono jedn\xc4\x85 specyfikacj\xc4\x99 dostaw wg KM z cen\xc4\x85 \xc5\x9bredni\xc4\x85"}) {
    EXPECT_NE(rebuilt.out.find(line), std::string::npos) << line << "\n" << rebuilt.out;
  }
  for (const Check& c : ChecksOfTheRebuild()) {
    const Ran after = RunCheck(inst, c);
    EXPECT_EQ(after.code, 0) << c.name << "\n" << after.out;
  }
  // The lots check names only the cards below zero, which no lot can follow.
  const Ran lots = inst.Batch({"run", "km-z-kmp", "--format", "csv"});
  std::set<std::string> named;
  const auto rows = CsvRows(lots.out);
  for (size_t i = 1; i < rows.size(); ++i) {
    for (size_t k = 0; k < rows[0].size() && k < rows[i].size(); ++k) {
      if (rows[0][k] == "NREK") named.insert(rows[i][k]);
    }
  }
  EXPECT_EQ(named, CardsBelowZero(inst)) << lots.out;
  EXPECT_EQ(inst.Verify({{"KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}}, {"KC.DBF", {}}, {"KMP.DBF", {}}}),
            "");

  // One run of the journal, under the rebuild's name, for all three steps.
  const Ran runs = inst.Batch({"journal", "--format", "csv"});
  const auto listed = CsvRows(runs.out);
  ASSERT_EQ(listed.size(), 2u) << runs.out;
  EXPECT_NE(runs.out.find("NALICZALL"), std::string::npos) << runs.out;
  const Ran rows_of_run = inst.Batch({"journal", LastRun(inst), "--format", "csv"});
  for (const char* table : {"KM", "KC", "KMP"}) {
    EXPECT_NE(rows_of_run.out.find("," + std::string(table) + ","), std::string::npos) << table;
  }

  const Ran undone = inst.Batch({"undo", LastRun(inst), "--apply"});
  ASSERT_EQ(undone.code, 0) << undone.err;
  for (const char* t : kTables) {
    SCOPED_TRACE(t);
    const std::vector<std::string> after = inst.Records(t);
    ASSERT_GE(after.size(), before[t].size());
    for (size_t r = 0; r < before[t].size(); ++r) EXPECT_EQ(after[r], before[t][r]) << "record " << r + 1;
    // What the rebuild appended stays, deleted.
    for (size_t r = before[t].size(); r < after.size(); ++r) EXPECT_EQ(after[r][0], '*') << "record " << r + 1;
  }
}

}  // namespace
}  // namespace full_rebuild_demo_test
}  // namespace stock
