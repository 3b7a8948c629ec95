// The results browser of the stock checks from the operator's chair:
// build/mzktl in tmux on a demo installation, from the checks menu through
// each check into its findings and one window of the finding under the
// cursor, and back to the menu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console/tmux_testing.h"
#include "xbase/table_testing.h"

namespace stock {
namespace {

using console::testing::TmuxSession;

// Slow builds (sanitizers) need more than the default wait for a whole check.
constexpr int kCheckMs = 30000;

// mzktl on a fresh demo installation, logged in, in the checks menu.
class BrowserInTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    const std::string mzdemo = MZ_BUILD_DIR "/mzdemo", mzktl = MZ_BUILD_DIR "/mzktl";
    ASSERT_EQ(access(mzdemo.c_str(), X_OK), 0) << mzdemo;
    ASSERT_EQ(access(mzktl.c_str(), X_OK), 0) << mzktl;
    ASSERT_EQ(std::system((mzdemo + " --root " + root_.path() + " --seed 7 --cards 40 --lines 600 >/dev/null").c_str()), 0);
    tmux_ = std::make_unique<TmuxSession>(
        "mz-results-browser-test", "cd " + root_.path() + " && env TERM=tmux-256color LC_ALL=C.UTF-8 MZ_REGISTRY=" +
                                       root_.path() + "/registry " + mzktl + " --root " + root_.path() +
                                       "; echo EXIT $?; sleep 30");
    ASSERT_TRUE(tmux_->WaitForText("Podaj identyfikator")) << tmux_->Capture();
    tmux_->Keys("ADMIN Enter");
    ASSERT_TRUE(tmux_->WaitForText("Wybierz oddział")) << tmux_->Capture();
    tmux_->Keys("Enter");
    ASSERT_TRUE(tmux_->WaitForText("Wybierz zestaw danych")) << tmux_->Capture();
    tmux_->Keys("Enter");
    ASSERT_TRUE(tmux_->WaitForText("F1-POMOC")) << tmux_->Capture();
    tmux_->Keys("1");
    ASSERT_TRUE(tmux_->WaitForText("5 Kontrola stanów z obrotami rocznymi")) << tmux_->Capture();
  }

  // From the browser back to the checks menu, and the end of the program.
  void Leave() {
    tmux_->Keys("Escape");
    ASSERT_TRUE(tmux_->WaitWithout("Dodatkowe funkcje")) << tmux_->Capture();
    ASSERT_TRUE(tmux_->WaitForText("5 Kontrola stanów z obrotami rocznymi")) << tmux_->Capture();
    tmux_->Keys("Escape");
    ASSERT_TRUE(tmux_->WaitWithout("5 Kontrola stanów z obrotami rocznymi")) << tmux_->Capture();
    tmux_->Keys("0");
    ASSERT_TRUE(tmux_->WaitForText("Koniec pracy modułu MZKTL ?")) << tmux_->Capture();
    tmux_->Keys("T");
    ASSERT_TRUE(tmux_->WaitForText("EXIT 0")) << tmux_->Capture();
  }

  xb::testing::TempDir root_;
  std::unique_ptr<TmuxSession> tmux_;
};

// The monthly check: its findings, then "o" on the first of them shows the
// card's turnover lines under the finding and the receipts totals.
TEST_F(BrowserInTmuxTest, MonthlyCheckTurnoverWindow) {
  tmux_->Keys("4");
  ASSERT_TRUE(tmux_->WaitForText("1 Wykonaj")) << tmux_->Capture();
  tmux_->Keys("Enter");
  ASSERT_TRUE(tmux_->WaitForText("Dodatkowe funkcje:  d -wydruk, o -obroty, c -KC, m -KM", kCheckMs))
      << tmux_->Capture();
  // The first finding (after the box's side and the highlight's mark) up
  // to its label, where the window's caption "STAN" may meet it.
  std::string finding = tmux_->Line(5).substr(4);
  ASSERT_NE(finding.find("STAN IL."), std::string::npos) << tmux_->Capture();
  finding.resize(finding.find("STAN IL."));

  tmux_->Keys("o");
  ASSERT_TRUE(tmux_->WaitForText(" DOKUMENT      DATA   MIES")) << tmux_->Capture();
  const std::string shown = tmux_->Capture();
  EXPECT_EQ(tmux_->LineOf(shown, 5).substr(4, finding.size()), finding) << shown;
  EXPECT_NE(tmux_->LineOf(shown, 8).find("Stan pocz.roku  - ilość"), std::string::npos) << shown;
  EXPECT_NE(tmux_->LineOf(shown, 12).find("PZ+ 25/"), std::string::npos) << shown;
  EXPECT_EQ(tmux_->LineOf(shown, 24).rfind(" I+:", 0), 0u) << shown;
  tmux_->Keys("Escape");
  ASSERT_TRUE(tmux_->WaitWithout(" DOKUMENT      DATA   MIES")) << tmux_->Capture();
  EXPECT_EQ(tmux_->Line(5).substr(4, finding.size()), finding);
  Leave();
}

// The yearly check with the archive: the hint offers the archived
// turnovers, and F2 shows the delivery specification of the first
// finding's card with its decoded delivery dates.
TEST_F(BrowserInTmuxTest, YearlyCheckSpecificationWindow) {
  tmux_->Keys("5");
  ASSERT_TRUE(tmux_->WaitForText("Czy tegoroczne obroty są też w archiwum?")) << tmux_->Capture();
  tmux_->Keys("Enter");
  ASSERT_TRUE(tmux_->WaitForText("1 Wykonaj")) << tmux_->Capture();
  tmux_->Keys("Enter");
  ASSERT_TRUE(tmux_->WaitForText("a-obroty z archiwum", kCheckMs)) << tmux_->Capture();

  tmux_->Keys("F2");
  ASSERT_TRUE(tmux_->WaitForText("   DATA DOSTAWCA      DOKUMENT")) << tmux_->Capture();
  const std::string shown = tmux_->Capture();
  // The demo's lots are delivered in 2025 by Metalex; the date stands
  // after the box's side and the highlight's mark.
  EXPECT_EQ(tmux_->LineOf(shown, 12).substr(4, 2), "25") << shown;
  EXPECT_NE(tmux_->LineOf(shown, 12).find("Metalex"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Strzałki, Home, End, PgUp ,PgDn - przeglądanie"), std::string::npos) << shown;
  tmux_->Keys("Escape");
  ASSERT_TRUE(tmux_->WaitWithout("DOSTAWCA")) << tmux_->Capture();
  Leave();
}

}  // namespace
}  // namespace stock
