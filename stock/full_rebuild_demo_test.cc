// The full rebuild of the cards run by the real program in batch on a demo
// installation: afterwards the checks of what it rebuilds find nothing,
// the journal holds the rebuild as one run, and the undo of that run gives
// back every record of the stock cards, product cards and delivery lots.
#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <set>
#include <sstream>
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

// The checks of what the full rebuild mends, each with its answers.
struct Check {
  const char* name;
  std::vector<std::string> answers;
};

std::vector<Check> ChecksOfTheRebuild() {
  std::vector<Check> out = {{"obroty-miesieczne", AllComparisons()},
                            {"obroty-roczne", AllComparisons()},
                            {"kp-kontrola", {}},
                            {"km-z-kmp", {}}};
  out[1].answers.insert(out[1].answers.end(), {"--answer", "archiwum=tak"});
  return out;
}

Ran RunCheck(const DemoInstallation& inst, const Check& c) {
  std::vector<std::string> command = {"run", c.name, "--format", "csv"};
  command.insert(command.end(), c.answers.begin(), c.answers.end());
  return inst.Batch(command);
}

// The records of the three tables the rebuild writes, as stored.
std::map<std::string, std::vector<std::string>> RecordsOfTheRebuild(const DemoInstallation& inst) {
  std::map<std::string, std::vector<std::string>> out;
  for (const char* t : kTables) out[t] = inst.Records(t);
  return out;
}

// The tables of the journal's rows of the last run.
std::set<std::string> TablesOfTheLastRun(const DemoInstallation& inst) {
  const Ran rows_of_run = inst.Batch({"journal", LastRun(inst), "--format", "csv"});
  std::set<std::string> out;
  for (const auto& row : CsvRows(rows_of_run.out)) {
    if (!row.empty() && row[0] != "table") out.insert(row[0]);
  }
  return out;
}

// Undoes the last run: every record there was is as `before`, and the
// records the run appended stay, deleted.
void ExpectTheUndoGivesBack(const DemoInstallation& inst, std::map<std::string, std::vector<std::string>>& before) {
  const Ran undone = inst.Batch({"undo", LastRun(inst), "--apply"});
  ASSERT_EQ(undone.code, 0) << undone.err;
  for (const char* t : kTables) {
    SCOPED_TRACE(t);
    const std::vector<std::string> after = inst.Records(t);
    ASSERT_GE(after.size(), before[t].size());
    for (size_t r = 0; r < before[t].size(); ++r) EXPECT_EQ(after[r], before[t][r]) << "record " << r + 1;
    for (size_t r = before[t].size(); r < after.size(); ++r) EXPECT_EQ(after[r][0], '*') << "record " << r + 1;
  }
}

TEST(FullRebuildOnDemoTest, MendsWhatItRebuildsAndItsUndoGivesEveryRecordBack) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation inst(120, 2500);
  for (const Check& c : ChecksOfTheRebuild()) {
    EXPECT_EQ(RunCheck(inst, c).code, 1) << c.name << ": the demo plants what it finds";
  }
  auto before = RecordsOfTheRebuild(inst);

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
  EXPECT_EQ(inst.Verify({{"KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}}, {"KC.DBF", {}}, {"KMP.DBF", {}}}),
            "");

  // One run of the journal, under the rebuild's name, for all three steps.
  const Ran runs = inst.Batch({"journal", "--format", "csv"});
  const auto listed = CsvRows(runs.out);
  ASSERT_EQ(listed.size(), 2u) << runs.out;
  EXPECT_NE(runs.out.find("NALICZALL"), std::string::npos) << runs.out;
  // The changes the run lists are those of every step.
  std::set<std::string> tables_listed;
  std::istringstream text(rebuilt.out);
  for (std::string status, table, rest; text >> status >> table && std::getline(text, rest);) {
    if (status == "changed" || status == "appended" || status == "deleted") tables_listed.insert(table);
  }
  const std::set<std::string> tables_journalled = TablesOfTheLastRun(inst);
  EXPECT_EQ(tables_journalled, (std::set<std::string>{"KM", "KC", "KMP"}));
  EXPECT_EQ(tables_listed, tables_journalled);

  ExpectTheUndoGivesBack(inst, before);
}

// Killed in the product cards' step, after the stock cards were rebuilt:
// every table is whole, the journal holds the two steps begun as one run,
// and its undo gives back the stock cards as well as the product cards.
TEST(FullRebuildOnDemoTest, KilledAmidTheProductCardsItsRunIsUndoneWhole) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation inst(120, 2500);
  auto before = RecordsOfTheRebuild(inst);
  const Ran killed = inst.Batch({"run", "pelne-odtworzenie", "--apply", "--format", "csv"},
                                {{"MZ_FAULT", "write:2:kill:KC.DBF"}});
  ASSERT_EQ(killed.code, 128 + SIGKILL) << killed.err;
  EXPECT_EQ(inst.Verify({{"KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}},
                         {"KC.DBF", {"KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"}},
                         {"KMP.DBF", {"KMP.NTX"}}}),
            "");
  EXPECT_NE(inst.Records("KM.DBF"), before["KM.DBF"]) << "the stock cards' step was done";
  EXPECT_EQ(TablesOfTheLastRun(inst), (std::set<std::string>{"KM", "KC"}));
  ExpectTheUndoGivesBack(inst, before);
}

}  // namespace
}  // namespace full_rebuild_demo_test
}  // namespace stock
