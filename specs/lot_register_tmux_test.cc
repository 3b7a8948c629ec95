// The register of delivery lots from the operator's chair: build/mzktl in
// tmux on a demo installation.  The yearly stock check names a card; a lot
// of that card is added in "D Aktualizacja/Dopisywanie pozycji KMP", and
// the lots window of the check's findings then lists it.  The addition is a
// run of the repair journal and the lots' index stays whole.
#include <gtest/gtest.h>

#include <string>

#include "checks/demo_installation_testing.h"
#include "console/tmux_testing.h"
#include "xbase/table.h"

namespace specs {
namespace lot_register_tmux_test {
namespace {

using console::testing::TmuxSession;

// Slow builds (sanitizers) need more than the default wait for a whole check.
constexpr int kCheckMs = 30000;
constexpr const char* kChecksItem = "5 Kontrola stanów z obrotami rocznymi";
constexpr const char* kRegisterItem = "D Aktualizacja/Dopisywanie pozycji KMP";

// From the main menu into the findings of the yearly check.
void YearlyCheck(TmuxSession& tmux) {
  tmux.Keys("1");
  ASSERT_TRUE(tmux.WaitForText(kChecksItem)) << tmux.Capture();
  tmux.Keys("5");
  ASSERT_TRUE(tmux.WaitForText("Czy tegoroczne obroty są też w archiwum?")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("1 Wykonaj")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("a-obroty z archiwum", kCheckMs)) << tmux.Capture();
}

// From the findings back to the main menu.
void LeaveTheFindings(TmuxSession& tmux) {
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout("Dodatkowe funkcje")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText(kChecksItem)) << tmux.Capture();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout(kChecksItem)) << tmux.Capture();
}

TEST(LotRegisterInTmuxTest, ALotAddedInTheRegisterShowsInTheLotsWindowOfItsCard) {
  if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const checks::testing::DemoInstallation inst(40, 600, 7);
  checks::testing::GrantWrites(inst);
  if (HasFatalFailure()) return;

  const auto terminal = inst.Terminal("mz-lot-register-test");
  TmuxSession& tmux = *terminal;
  checks::testing::LogInToTheMainMenu(tmux);
  if (HasFatalFailure()) return;

  // The card of the first finding: its warehouse and item stand after the
  // box's side and the highlight's mark.
  YearlyCheck(tmux);
  if (HasFatalFailure()) return;
  const std::string finding = tmux.Line(5);
  ASSERT_GT(finding.size(), 9u) << tmux.Capture();
  const std::string warehouse = finding.substr(4, 3);
  const std::string item = finding.substr(8, finding.find(' ', 8) - 8);
  ASSERT_FALSE(item.empty()) << tmux.Capture();
  LeaveTheFindings(tmux);
  if (HasFatalFailure()) return;

  tmux.Keys("2");
  ASSERT_TRUE(tmux.WaitForText("1 Częściowe odtwarzanie kartotek")) << tmux.Capture();
  tmux.Keys("1");
  ASSERT_TRUE(tmux.WaitForText(kRegisterItem)) << tmux.Capture();
  tmux.Keys("D");
  ASSERT_TRUE(tmux.WaitForText("UWAGA: nie zmienia stanu KM !!!")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("S p e c y f i k a c j a  d o s t a w")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("Dopisz Aktualizuj Kasuj Wydrukuj")) << tmux.Capture();

  tmux.Keys("D");
  ASSERT_TRUE(tmux.WaitForText("rezygnacja z dopisywania")) << tmux.Capture();
  tmux.Keys(warehouse + " Enter " + item + " Enter 150321 Enter 2 Enter 7 Enter 12.34 Enter");
  ASSERT_TRUE(tmux.WaitForText("15.03.21   2          7.0000          12.34")) << tmux.Capture();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Dopisz Aktualizuj Kasuj Wydrukuj")) << tmux.Capture();
  tmux.Keys("Z");
  ASSERT_TRUE(tmux.WaitWithout("S p e c y f i k a c j a")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText(kRegisterItem)) << tmux.Capture();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout(kRegisterItem)) << tmux.Capture();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout("1 Częściowe odtwarzanie kartotek")) << tmux.Capture();

  // The lots window of the same finding: the new lot of 21 March 2015 is
  // the oldest of the card, so it comes first.
  YearlyCheck(tmux);
  if (HasFatalFailure()) return;
  EXPECT_EQ(tmux.Line(5).substr(4, 3 + 1 + item.size()), warehouse + " " + item) << tmux.Capture();
  tmux.Keys("F2");
  ASSERT_TRUE(tmux.WaitForText("   DATA DOSTAWCA      DOKUMENT")) << tmux.Capture();
  const std::string shown = tmux.Capture();
  const std::string first = tmux.LineOf(shown, 12);
  EXPECT_EQ(first.substr(4, 6), "150321") << shown;
  EXPECT_NE(first.find("12.34"), std::string::npos) << shown;
  EXPECT_NE(first.find("7.0000"), std::string::npos) << shown;
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout("DOSTAWCA")) << tmux.Capture();
  LeaveTheFindings(tmux);
  if (HasFatalFailure()) return;
  tmux.Keys("0");
  ASSERT_TRUE(tmux.WaitForText("Koniec pracy modułu MZKTL ?")) << tmux.Capture();
  tmux.Keys("T");
  ASSERT_TRUE(tmux.WaitForText("EXIT 0")) << tmux.Capture();

  const std::string run = checks::testing::LastRun(inst);
  ASSERT_FALSE(run.empty()) << "the addition is a run of the journal";
  const checks::testing::Ran runs = inst.Batch({"journal", "--format", "csv"});
  EXPECT_NE(runs.out.find(",KMPX,"), std::string::npos) << "the run is named after the register\n" << runs.out;
  EXPECT_EQ(inst.Verify({{"KMP.DBF", {"KMP.NTX"}}}), "");
}

}  // namespace
}  // namespace lot_register_tmux_test
}  // namespace specs
