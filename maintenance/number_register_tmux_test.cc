// The register of document numbers from the operator's chair: build/mzktl
// in tmux on a demo installation, from "3 Funkcje inne" to the register,
// adding a series, changing its number and deleting it again; afterwards
// the registry holds the deleted record blank and the repair journal the
// run of the hand edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "console/tmux_testing.h"
#include "xbase/table.h"

namespace maintenance {
namespace number_register_tmux_test {
namespace {

using console::testing::TmuxSession;

// Text of the submenu entry; it is waited for on entering the submenu and again after leaving the
// register.
constexpr const char* kMenuItem = "1 Ewidencja zbioru nr dokumentów";

// The registry of the demo data set with one series.
void MakeRegistry(const std::string& dir) {
  const std::string path = dir + "DOKNR.DBF";
  // Creates the registry with a 10-character NUMER and opens it exclusively to append a single PZ
  // series.
  ASSERT_TRUE(xb::Table::Create(path, {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0},
                                       {"PRZYROZ", 'C', 1, 0}, {"WSK", 'C', 1, 0}, {"NUMER", 'C', 10, 0}})
                  .ok());
  auto t = xb::Table::Open(path, {.mode = xb::ShareMode::kExclusive});
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE((*t)->Append().ok());
  for (const auto& [f, v] : std::vector<std::pair<const char*, const char*>>{
           {"WYR", "M"}, {"MAGAZYN", "  1"}, {"RODZDOK", "PZ"}, {"PRZYROZ", "+"}, {"WSK", "N"}, {"NUMER", "25/0000040"}})
    ASSERT_TRUE((*t)->Put(f, xb::Value::Char(v)).ok());
  ASSERT_TRUE((*t)->Close().ok());
}

TEST(NumberRegisterInTmuxTest, AddsChangesAndDeletesASeries) {
  // Skips rather than fails when tmux or the built tools are missing.
  if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const checks::testing::DemoInstallation inst(10, 50, 5);
  const std::string dir = inst.data();
  // Both the table and its index file are removed before MakeRegistry writes the one-series
  // registry.
  std::filesystem::remove(dir + "DOKNR.DBF");
  std::filesystem::remove(dir + "DOKNR.NTX");
  MakeRegistry(dir);
  // Write rights make the menu offer adding, updating and deleting, which the waits below depend
  // on.
  checks::testing::GrantWrites(inst);
  // An ASSERT inside a helper function only returns from that helper, so the test checks for a
  // fatal failure itself.
  if (HasFatalFailure()) return;

  const auto terminal = inst.Terminal("mz-number-register-test");
  TmuxSession& tmux = *terminal;
  checks::testing::LogInToTheMainMenu(tmux);
  if (HasFatalFailure()) return;

  // "3" opens the submenu and "1" the register.
  tmux.Keys("3");
  ASSERT_TRUE(tmux.WaitForText(kMenuItem)) << tmux.Capture();
  tmux.Keys("1");
  ASSERT_TRUE(tmux.WaitForText("Rodz.Dok.")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("Aktualizuj Kasuj Wydrukuj")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("M     1     PZ        +       N   25/0000040"), std::string::npos)
      << tmux.Capture();

  tmux.Keys("D");
  ASSERT_TRUE(tmux.WaitForText("rezygnacja z dopisywania")) << tmux.Capture();
  // Each space-separated word is one tmux key; the form takes warehouse, type, direction, flag and
  // number in that order.
  tmux.Keys("5 Enter RW Enter - Enter N Enter 25/0000001 Enter");
  ASSERT_TRUE(tmux.WaitForText("M     5     RW        -       N   25/0000001")) << tmux.Capture();
  // Escape leaves the empty form that follows, ending the adding and returning to the menu.
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Aktualizuj Kasuj Wydrukuj")) << tmux.Capture();

  tmux.Keys("A");
  ASSERT_TRUE(tmux.WaitForText("rezygnacja z aktualizacji")) << tmux.Capture();
  tmux.Keys("Enter Enter Enter Enter 25/0000002 Enter");
  ASSERT_TRUE(tmux.WaitForText("M     5     RW        -       N   25/0000002")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("Aktualizuj Kasuj Wydrukuj")) << tmux.Capture();

  tmux.Keys("K");
  ASSERT_TRUE(tmux.WaitForText("Kasowanie")) << tmux.Capture();
  // Up then Enter confirms the deletion; Enter alone declines it, as the in-process tests show.
  tmux.Keys("Up Enter");
  ASSERT_TRUE(tmux.WaitWithout("25/0000002")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("25/0000040"), std::string::npos) << tmux.Capture();

  tmux.Keys("Z");
  ASSERT_TRUE(tmux.WaitWithout("Rodz.Dok.")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText(kMenuItem)) << tmux.Capture();
  checks::testing::LeaveFromASubmenu(tmux, kMenuItem);
  if (HasFatalFailure()) return;

  // Each record keeps its deletion-flag byte (blank when live, "*" when deleted); 18 blanks cover
  // the six fields, 1+3+2+1+1+10.
  const std::vector<std::string> records = inst.Records("DOKNR.DBF");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], " M  1PZ+N25/0000040");
  EXPECT_EQ(records[1], "*" + std::string(18, ' ')) << "deleted and blanked";
  const std::string run = checks::testing::LastRun(inst);
  ASSERT_FALSE(run.empty()) << "the hand edits are a run of the journal";
  const checks::testing::Ran listed = inst.Batch({"journal", run, "--format", "csv"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  // The journal must list the append, both NUMER changes and the deletion of record 2.
  for (const char* row : {"NR,2,,,*, ,appended", "NR,2,,NUMER,          ,25/0000001,field",
                          "NR,2,M  5RW-N,NUMER,25/0000001,25/0000002,field", "NR,2,,, ,*,deleted"})
    EXPECT_NE(listed.out.find(row), std::string::npos) << row << "\n" << listed.out;
  const checks::testing::Ran runs = inst.Batch({"journal", "--format", "csv"});
  EXPECT_NE(runs.out.find(run), std::string::npos) << runs.out;
  EXPECT_NE(runs.out.find(",EN,"), std::string::npos) << "the run is named after the register\n" << runs.out;
  // An empty string means the check of the table against DOKNR.NTX reported nothing.
  EXPECT_EQ(inst.Verify({{"DOKNR.DBF", {"DOKNR.NTX"}}}), "");

  // The administrator takes the hand edits back like any repair.
  const checks::testing::Ran undone = inst.Batch({"undo", run, "--apply"});
  EXPECT_EQ(undone.code, 0) << undone.out << undone.err;
  const std::vector<std::string> after = inst.Records("DOKNR.DBF");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], " M  1PZ+N25/0000040");
  // Undoing the run deletes the appended record again, while the first record stays as it was.
  EXPECT_EQ(after[1][0], '*') << "the added record is gone again: " << after[1];
}

}  // namespace
}  // namespace number_register_tmux_test
}  // namespace maintenance
