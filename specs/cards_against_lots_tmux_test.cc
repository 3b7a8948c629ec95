// The cards against their lots from the operator's chair: build/mzktl in
// tmux on a demo installation, the check from the checks menu, the
// correction from the partial rebuild's menu, and the check once more; then
// the disagreement table, the cards and the check report as they were left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "console/tmux_testing.h"
#include "data/data_testing.h"
#include "xbase/cp852.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace specs {
// A namespace of its own: the test files are compiled together in batches.
namespace cards_against_lots_tmux_test {
namespace {

using console::testing::TmuxSession;
using data::testing::Inspect;

// Slow builds (sanitizers) need more than the default wait for a whole pass.
constexpr int kPassMs = 30000;

std::string Trimmed(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

// "mag/item" of every record of RAPKMKMP.
std::set<std::string> Disagreements(const std::string& dir) {
  std::set<std::string> out;
  auto t = Inspect(dir + "RAPKMKMP.DBF");
  for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
    EXPECT_TRUE(t->GoTo(r).ok());
    out.insert(t->Get("MAGAZYN").str() + "/" + Trimmed(t->Get("SWW").str()));
  }
  return out;
}

std::string Counted(const char* before, size_t n, const char* after) {
  char count[8];
  std::snprintf(count, sizeof count, "%4zu", n);
  return before + std::string(count) + after;
}

TEST(CardsAgainstLotsInTmuxTest, TheCheckFindsThePlantedCardsTheCorrectionMendsThemAndTheCheckThenFindsNone) {
  if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const checks::testing::DemoInstallation inst(40, 400, 7);
  const std::set<std::string> planted = checks::testing::Planted(inst.root(), "kmp");
  ASSERT_GE(planted.size(), 2u);
  const std::string dir = inst.data();

  TmuxSession tmux("mz-cards-lots-test", "cd " + inst.root() + " && env TERM=tmux-256color LC_ALL=C.UTF-8 MZ_REGISTRY=" +
                                             inst.root() + "/registry " + checks::testing::Mzktl() + " --root " +
                                             inst.root() + "; echo EXIT $?; sleep 30");
  checks::testing::LogInToTheMainMenu(tmux);
  if (HasFatalFailure()) return;

  // The check from the checks menu, confirmed with WYKONAĆ.
  const auto check = [&](size_t found) {
    tmux.Keys("1");
    ASSERT_TRUE(tmux.WaitForText("2 Kontrola stanów i ceny w KM ze specyfikacjami dostaw")) << tmux.Capture();
    tmux.Keys("2");
    ASSERT_TRUE(tmux.WaitForText("to zapisze w zbiorze raportującym")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("WYKONAĆ"), std::string::npos) << tmux.Capture();
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitForText(Counted("Wykryto ", found, " niezgodności KM z KMP"), kPassMs)) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("RAPKMKMP.dbf"), std::string::npos) << tmux.Capture();
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitWithout("niezgodności KM z KMP")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitForText("8 Wykaz stanów ujemnych")) << "back in the checks menu\n" << tmux.Capture();
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitWithout("8 Wykaz stanów ujemnych")) << tmux.Capture();
  };
  check(planted.size());
  if (HasFatalFailure()) return;

  // The correction from the partial rebuild's menu.
  tmux.Keys("2");
  ASSERT_TRUE(tmux.WaitForText("1 Częściowe odtwarzanie kartotek")) << tmux.Capture();
  tmux.Keys("1");
  ASSERT_TRUE(tmux.WaitForText("5 Naliczanie stanu i ceny KM z KMP")) << tmux.Capture();
  tmux.Keys("5");
  ASSERT_TRUE(tmux.WaitForText("skoryguje w KM stan aktualny i wartość wg specyfikacji dostaw")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText(Counted("Skorygowano ", planted.size(), " kartotek w KM"), kPassMs)) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitWithout("kartotek w KM")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("5 Naliczanie stanu i ceny KM z KMP")) << tmux.Capture();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("1 Częściowe odtwarzanie kartotek")) << tmux.Capture();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout("1 Częściowe odtwarzanie kartotek")) << tmux.Capture();

  check(0);
  if (HasFatalFailure()) return;

  tmux.Keys("0");
  ASSERT_TRUE(tmux.WaitForText("Koniec pracy modułu MZKTL ?")) << tmux.Capture();
  tmux.Keys("T");
  ASSERT_TRUE(tmux.WaitForText("EXIT 0")) << tmux.Capture();
  // The program keeps the disagreement table open while it runs.
  EXPECT_TRUE(Disagreements(dir).empty()) << "the last check found none";

  // The report holds the three runs: the first check's two lines for each
  // card it found (the card's line first), the correction's count, the last
  // check's none.
  auto rap = Inspect(dir + "RAPMZKTL.DBF");
  ASSERT_TRUE(rap);
  std::vector<std::string> lines;
  for (uint32_t r = 1; r <= rap->RecCount(); ++r) {
    ASSERT_TRUE(rap->GoTo(r).ok());
    if (!rap->Deleted()) lines.push_back(Trimmed(xb::cp852::ToUtf8(rap->Get("POLE").str())));
  }
  const std::string header = "Nr rek. Mag.  Indeks                 Il. w KM/KMP   Cena w KM/KMP   Wart.w KM/KM";
  const size_t per_run = 2;  // the date line and the header
  ASSERT_EQ(lines.size(), per_run + 2 * planted.size() + 1 + per_run + 1 + per_run + 1)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[1], header);
  std::set<std::string> reported;
  for (size_t i = per_run; i < per_run + 2 * planted.size(); i += 2) {
    reported.insert(Trimmed(lines[i].substr(8, 6)) + "/" + Trimmed(lines[i].substr(14, 21)));
  }
  EXPECT_EQ(reported, planted);
  EXPECT_EQ(lines[per_run + 2 * planted.size()], Counted("Wykryto ", planted.size(), " niezgodności KM z KMP"));
  const size_t corrected = per_run + 2 * planted.size() + 1 + per_run;
  EXPECT_EQ(lines[corrected], Counted("Skorygowano ", planted.size(), " kartotek w KM"));
  EXPECT_EQ(lines.back(), Counted("Wykryto ", 0, " niezgodności KM z KMP"));
}

}  // namespace
}  // namespace cards_against_lots_tmux_test
}  // namespace specs
