// The change of the warehouse month at a real terminal: build/mzktl in
// tmux on a demo installation.  The frame shows the new month at once, and
// the module started next reads it from the shared file.
#include <gtest/gtest.h>

#include <string>

#include "checks/demo_installation_testing.h"
#include "console/tmux_testing.h"

namespace maintenance {
namespace warehouse_month_tmux_test {
namespace {

using console::testing::TmuxSession;

constexpr const char* kMenuItem = "2 Zmiana miesiąca magazynowego";

TEST(WarehouseMonthInTmuxTest, TheFrameAndTheNextModuleStartedShowTheNewMonth) {
  if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const checks::testing::DemoInstallation inst(10, 50, 5);
  const auto first = inst.Terminal("mz-month-first");
  TmuxSession& tmux = *first;
  checks::testing::LogInToTheMainMenu(tmux);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(tmux.WaitForText("MZKTL M-C 25.")) << tmux.Capture();

  tmux.Keys("3");
  ASSERT_TRUE(tmux.WaitForText(kMenuItem)) << tmux.Capture();
  tmux.Keys("2");
  ASSERT_TRUE(checks::testing::Answer(tmux, "M-c magazynowy RRMM:", "2513 Enter")) << tmux.Capture();
  // 13 is no month: the field keeps the operator there.
  ASSERT_TRUE(tmux.WaitForText("M-c magazynowy RRMM:2513")) << tmux.Capture();
  tmux.Keys("Home 2512 Enter");
  ASSERT_TRUE(checks::testing::Answer(tmux, "na 2512", "Enter")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("MZKTL 25.12")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText(kMenuItem)) << tmux.Capture();

  checks::testing::LeaveFromASubmenu(tmux, kMenuItem);
  if (HasFatalFailure()) return;

  // The operator logs in once at a time: the next module is his next start.
  const auto second = inst.Terminal("mz-month-second");
  // The data set chosen before is remembered: no choice is asked for.
  ASSERT_TRUE(checks::testing::Answer(*second, "Podaj identyfikator", "ADMIN Enter")) << second->Capture();
  ASSERT_TRUE(second->WaitForText("F1-POMOC")) << second->Capture();
  EXPECT_TRUE(second->WaitForText("MZKTL M-C 25.12")) << second->Capture();
  second->Keys("0");
  ASSERT_TRUE(second->WaitForText("Koniec pracy modułu MZKTL ?")) << second->Capture();
  second->Keys("T");
  ASSERT_TRUE(second->WaitForText("EXIT 0")) << second->Capture();
}

}  // namespace
}  // namespace warehouse_month_tmux_test
}  // namespace maintenance
