/*
 * Drives the information box through the fixture's scripted keys and checks its text, then draws
 * the panel with hooks returning fixed company and operator values and checks its rows, columns
 * and colour on the 80-column screen.
 */
#include "shell/info.h"

#include <gtest/gtest.h>

#include "shell/menus.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

using console::Text;
using testing::ShellFixture;

// "I" in the main menu of the running module shows the box; Enter closes it.
TEST(InfoTest, TheInformationBoxOfTheMainMenu) {
  testing::Installation inst;
  ShellFixture f("{Wait}I{Wait}{Enter}{Wait}{Esc}T", inst.root());
  MZKTL3(f.session());
  const std::string box = f.ScreenText(f.WaitScreen(1));
  // The fixture's identity has no suite version, so the box shows the word for an unknown version.
  for (const char* line : {"Moduł: SKLAD-PRZEGLAD", "Win VELT wersja: nieznana",
                           "Wersja modułu:    810.034 18.12.14 15:10", "Wersja bibliotek: 810.031 19.06.25 10:55"}) {
    EXPECT_NE(box.find(line), std::string::npos) << line << "\n" << box;
  }
  EXPECT_EQ(f.ScreenText(f.WaitScreen(2)).find("Wersja"), std::string::npos) << "closed by Enter";

  f.session().identity().suite_version = "2019.1";
  EXPECT_EQ(InfoLines(f.session())[1], PadRight(" Win VELT wersja: 2019.1", 50));
  // Each line is padded to 50 characters whatever the length of the version strings.
  for (const std::string& l : InfoLines(f.session())) EXPECT_EQ(l.size(), 50u);
}

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hooks& h = f_.session().hooks();
    // The company lines are read from the member at drawing time, so each test sets company_
    // first; name and number carry blanks so the tests show the panel trims them.
    h.company_lines = [this] { return company_; };
    h.user_name = [] { return std::string("ADAM NOWAK          "); };
    h.user_str = [] { return std::string(" 1"); };
    h.user_level = [] { return std::string("5"); };
  }
  std::vector<std::string> company_;
  ShellFixture f_;
};

TEST_F(PanelTest, FiveLinesSpanRowsSixteenToTwentyTwo) {
  // The all-blank third line is dropped, leaving five lines; the frame is 38 columns inside, with
  // four clear columns to its right.
  company_ = {Text("  Hurtownia Łódź  "), "SP. Z O.O.", "   "};
  INFOPROGRAMU(f_.session());
  const char* want[] = {"Hurtownia Łódź", "SP. Z O.O.", "Moduł: MZ", "ADAM NOWAK (1)", "Poziom uprawnień: 5"};
  std::string rule;
  for (int i = 0; i < 38; ++i) rule += "─";
  EXPECT_EQ(f_.Row(16).substr(36), "┌" + rule + "┐    ");
  for (int i = 0; i < 5; ++i) {
    const std::string text = testing::Utf8(PadCenter(Text(want[i]), 35));
    // Each text row holds the border, one blank, the 35 centred columns, two blanks and the right
    // border.
    EXPECT_EQ(f_.Row(17 + i).substr(36), "│ " + text + "  │    ") << i;
  }
  EXPECT_EQ(f_.Row(22).substr(36, 3), "└");
  EXPECT_EQ(f_.Row(15), std::string(80, ' ')) << "nothing above the box";
  EXPECT_EQ(f_.screen().At(19, 50).attr, f_.session().Std(C_I));
  // Column 37 lies between the border and the text, so its colour shows the inside of the box is
  // filled.
  EXPECT_EQ(f_.screen().At(19, 37).attr, f_.session().Std(C_I)) << "the inside is filled";
}

TEST_F(PanelTest, MoreLinesGrowTheBoxUpwards) {
  // Six lines move the top frame up one row to 15, while the bottom stays on row 22.
  company_ = {"A", "B", "C"};
  INFOPROGRAMU(f_.session());
  EXPECT_EQ(f_.Row(15).substr(36, 3), "┌");
  EXPECT_EQ(f_.Row(16).substr(36), "│ " + testing::Utf8(PadCenter("A", 35)) + "  │    ");
  EXPECT_EQ(f_.Row(22).substr(36, 3), "└");
}

}  // namespace
}  // namespace shell
