#include "shell/menu.h"

#include <gtest/gtest.h>

#include "console/keys.h"
#include "shell/help.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

using console::Text;
using testing::Installation;
using testing::ShellFixture;

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::vector<std::string> Cp852(const std::vector<std::string>& utf8) {
  std::vector<std::string> out;
  for (const std::string& s : utf8) out.push_back(Text(s));
  return out;
}

TEST(VachoiceTest, HiddenEntriesArePackedAndTheResultCountsTheCallersList) {
  ShellFixture f("{Wait}{Down}{Enter}");
  const auto texts = Cp852({"Alfa", "", "Beta dłuższa", "", "Gamma"});
  EXPECT_EQ(VACHOICE(f.session(), 5, 10, texts), 3);
  const console::Screen& first = f.WaitScreen(0);
  EXPECT_EQ(f.WaitLine(0, 5), "          ╔══════════════╗");
  EXPECT_EQ(f.WaitLine(0, 6), "          ║ Alfa         ║") << "padded to the widest";
  EXPECT_EQ(f.WaitLine(0, 7), "          ║ Beta dłuższa ║");
  EXPECT_EQ(f.WaitLine(0, 8), "          ║ Gamma        ║");
  EXPECT_EQ(f.WaitLine(0, 9), "          ╚══════════════╝");
  // The first shown item is current (current 0), drawn in the active
  // menu's current-item colour; the others in the menu's colour.
  EXPECT_EQ(first.At(6, 12).attr, f.session().Std(C_I1));
  EXPECT_EQ(first.At(7, 12).attr, f.session().Std(C_R1));
  EXPECT_EQ(first.At(5, 10).attr, f.session().Std(C_R1));
  // Left as inactive: single lines, the chosen item in C_I.
  EXPECT_EQ(f.Line(5), "          ┌──────────────┐");
  EXPECT_EQ(f.Line(9), "          └──────────────┘");
  EXPECT_EQ(f.screen().At(7, 12).attr, f.session().Std(C_I));
  EXPECT_EQ(f.screen().At(6, 12).attr, f.session().Std(C_R));
}

TEST(VachoiceTest, KeysMoveAroundAndChoose) {
  const auto texts = Cp852({"Alfa", "", "beta", "Żuraw", "Łódź", "Zebra"});
  const struct {
    const char* script;
    int current;
    int want;
  } cases[] = {
      {"{Up}{Enter}", 1, 6},               // up on the first wraps to the last
      {"{Down}{Enter}", 6, 1},             // down on the last wraps to the first
      {"{Enter}", 2, 1},                   // a hidden current: the first shown
      {"{Enter}", 5, 5},
      {"B", 1, 3},                         // first letter, any case, chosen at once
      {"ż", 1, 4},                         // Polish letters compare by their capitals
      {"ł", 6, 5},
      {"z{Enter}", 1, 6},                  // "Z" does not match "Ż"
      {"q{Down}{Enter}", 1, 3},            // no match: nothing happens
      {"{End}{Enter}", 1, 6},
      {"{PgDn}{PgUp}{Enter}", 4, 1},
      {"{Right}{Right}{Left}{Enter}", 1, 3},
      {"{Esc}", 3, 0},
      {"{WheelDown 1 1}{Enter}", 1, 3},
      {"{Click 8 6}{Enter}", 1, 4},        // row 8 is the third shown item
      {"{DblClick 9 6}", 1, 5},
      {"{RDblClick 1 1}{Enter}", 1, 0},    // drops what waits, as Esc
  };
  for (const auto& c : cases) {
    ShellFixture f(c.script);
    EXPECT_EQ(VACHOICE(f.session(), 5, 4, texts, c.current), c.want) << c.script;
  }
}

TEST(VachoiceTest, TitleOnTheBorderAndTheLastRowComesBack) {
  ShellFixture f("{Wait}{Esc}");
  CMT(f.session(), "stopka");
  const auto texts = Cp852({"Jeden pozycja menu", "Dwa"});  // width 18
  EXPECT_EQ(VACHOICE(f.session(), 3, 0, texts, 0, Text("  Tytuł  ")), 0);
  // At col + 1 + int(18/2 - 5/2) = 7: " Tytuł ".
  EXPECT_EQ(f.WaitLine(0, 3), "╔══════ Tytuł ═══════╗");
  EXPECT_EQ(f.con().LastKey(), console::key::kEsc);
  EXPECT_NE(f.Row(24).find("stopka"), std::string::npos);
  EXPECT_EQ(f.screen().cursor_shape(), console::CursorShape::kNormal);
}

TEST(VachoiceTest, StartupKeysAreFedOneAtATime) {
  ShellFixture f;
  f.session().startup_keys = "2b";
  EXPECT_EQ(VACHOICE(f.session(), 3, 2, Cp852({"1 x", "2 y", "3 z"})), 2);
  EXPECT_EQ(f.session().startup_keys, "b");
  EXPECT_TRUE(f.waits().empty()) << "the menu never waited";
}

TEST(VachoiceTest, CtrlF10RedrawsInsteadOfChoosing) {
  ShellFixture f("{Down}{Ctrl+F10}");
  Procedure menu(f.session(), "MENU");
  f.session().vars().Private("WSK_KON", xb::Value::Logical(true));
  f.session().vars().Private("POZS", xb::Value::Char("X"));
  EXPECT_EQ(VACHOICE(f.session(), 3, 2, Cp852({"1 x", "2 y"})), 2);
  EXPECT_FALSE(f.session().vars().Logical("WSK_KON", true));
  EXPECT_TRUE(f.session().vars().Logical("MEMMEMO"));
  EXPECT_EQ(f.session().vars().Text("POZS"), " ");
  const std::string corner = f.Row(0).substr(80 - 8);
  EXPECT_EQ(corner.back(), 'k') << f.Row(0);
}

TEST(MenuPlaceTest, MenudataAndCheckmenupos) {
  int row = 0, col = 0;
  MENUDATA(row, col, -1);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 2);
  MENUDATA(row, col, 4);
  EXPECT_EQ(row, 8);
  EXPECT_EQ(col, 12);
  MENUDATA(row, col, std::nullopt);
  EXPECT_EQ(row, 8);

  ShellFixture f;
  std::vector<std::string> twenty(20, "x");
  twenty[3] = "";  // hidden entries count
  twenty[7] = std::string(60, 'w');
  row = 10, col = 30;
  CHECKMENUPOS(f.session(), row, col, twenty);
  EXPECT_EQ(row, 1);   // 24 - 23
  EXPECT_EQ(col, 16);  // 79 - 63
  row = 2, col = 5;
  CHECKMENUPOS(f.session(), row, col, {"a", "b"});
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 5);
}

class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string lines;
    for (int i = 1; i <= 30; ++i) lines += "Linia " + std::to_string(i) + "\r\n";
    inst_.WriteHelp({
        {"__KONIEC", 5, "Zakończenie pracy modułu", "Kończy pracę.\r\nDruga linia.\r\n\r\nPo przerwie."},
        {"__KONIEC", 0, "Wspólna wersja - nie dla systemu 5", ""},
        {"WSPOLNY", 0, "Pomoc wspólna dla wszystkich", ""},
        {"OBCY", 3, "Pomoc innego systemu", ""},
        {"ODNOSNIK", 5, "#wspolny", ""},
        {"DLUGI", 5, "Długa pomoc", lines},
        {"SKLAD", 5, "Złożona", "Przed:\r\n#__KONIEC  \r\nWersja $WERSJA, #BRAK      koniec"},
    });
  }
  Installation inst_;
};

TEST_F(HelpTest, LookupBySystemThenCommonAndLinks) {
  ShellFixture f("", inst_.root());
  HelpBook& help = f.session().help();
  const struct {
    const char* key;
    const char* hint;  // nullptr: no help
    bool long_text;
  } cases[] = {
      {"__KONIEC", "Zakończenie pracy modułu", true},
      {"__koniec", "Zakończenie pracy modułu", true},
      {"M->__KONIEC\r\n", "Zakończenie pracy modułu", true},
      {"wspolny", "Pomoc wspólna dla wszystkich", false},
      {"OBCY", nullptr, false},
      {"ODNOSNIK", "Pomoc wspólna dla wszystkich", false},
      {"NIEMA", nullptr, false},
  };
  for (const auto& c : cases) {
    const auto item = help.Lookup(Text(c.key));
    ASSERT_EQ(item.has_value(), c.hint != nullptr) << c.key;
    if (!item) continue;
    EXPECT_EQ(testing::Utf8(item->hint), c.hint) << c.key;
    EXPECT_EQ(item->recno != 0, c.long_text) << c.key;
  }
  EXPECT_TRUE(xb::FileExistsCi(inst_.File("VELTHELP.NTX"))) << "the index is built when missing";

  help.RegisterValue("wersja", "810.034");
  const std::string text = testing::Utf8(help.LongText(help.Lookup("SKLAD")->recno));
  EXPECT_EQ(text, "Przed:\r\nKończy pracę.\r\nDruga linia.\r\n\r\nPo przerwie.\r\nWersja 810.034, #BRAK      koniec");
}

TEST_F(HelpTest, HelpLineAndLongHelpOfMenuItems) {
  // {Wait} lets the menu find no key waiting, which is when it shows the
  // help line.
  ShellFixture f("{Wait}{F1}{Down}{Esc}{Wait}{Down}{Wait}{F1}{PgDn}{Esc}{Wait}{Down}{Wait}{Esc}", inst_.root());
  const auto texts = Cp852({"0 Koniec", "1 Długi", "2 Wspólny"});
  EXPECT_EQ(VACHOICE(f.session(), 3, 2, texts, 1, {}, Cp852({"__KONIEC", "DLUGI", "WSPOLNY"})), 0);
  // Wait 0: the hint of the first item with its F1 mark.
  EXPECT_EQ(f.WaitRow(0, 24), testing::Utf8(PadCenter(Text("Zakończenie pracy modułu"), 70) + " F1-POMOC "));
  EXPECT_EQ(f.WaitScreen(0).At(24, 0).attr, f.session().Std(C_K));
  // Wait 1: F1 opened the long help.  Two leading lines give the least
  // height, 4, so the box spans rows 24-4-3 = 17 to 23.
  EXPECT_EQ(f.WaitLine(1, 17), "┌" + Repeat("─", 78) + "┐");
  EXPECT_EQ(f.WaitRow(1, 18).find("P O M O C"), 3u + 1 + (76 - 9) / 2);
  EXPECT_EQ(f.WaitRow(1, 19).find("│ Kończy pracę."), 0u);
  EXPECT_EQ(f.WaitRow(1, 20).find("│ Druga linia."), 0u);
  EXPECT_EQ(f.WaitRow(1, 22).find("│ Po przerwie."), 0u);
  EXPECT_EQ(f.WaitRow(1, 24), testing::Utf8(PadCenter(Text("Strzałki - przewijanie, Esc - wyjście"), 80)));
  EXPECT_EQ(f.WaitScreen(1).At(19, 2).attr, f.session().Std(C_H));
  EXPECT_EQ(f.WaitScreen(1).At(20, 2).ch, 'D') << "arrows do not scroll a text that fits";
  // Wait 3: back in the menu, the help box is gone.
  EXPECT_EQ(f.WaitRow(3, 18).find("P O M O C"), std::string::npos);
  // Waits 5 and 6: thirty lines give the greatest height, 18 (rows 3 to
  // 23), and PgDn scrolls a page, as far as the last line.
  EXPECT_EQ(f.WaitRow(5, 3).find("┌───"), 0u);
  EXPECT_EQ(f.WaitLine(5, 5), "│ Linia 1                                                                      │");
  EXPECT_EQ(f.WaitRow(6, 5).find("│ Linia 13 "), 0u);
  EXPECT_EQ(f.WaitRow(6, 22).find("│ Linia 30 "), 0u);
  // Wait 8: the common hint, no long text, no F1 mark.
  EXPECT_EQ(f.WaitRow(8, 24), testing::Utf8(PadCenter(Text("Pomoc wspólna dla wszystkich"), 70) + std::string(10, ' ')));
}

TEST_F(HelpTest, NoHelpTableSwitchesHelpOffAndLeavesTheLastRowAlone) {
  std::filesystem::remove(inst_.File("VELTHELP.DBF"));
  ShellFixture f("{Wait}{F1}{Wait}{Esc}", inst_.root());
  CMT(f.session(), "stopka");
  EXPECT_EQ(VACHOICE(f.session(), 3, 2, Cp852({"0 Koniec"}), 1, {}, "__KONIEC"), 0);
  EXPECT_FALSE(f.session().help().enabled());
  EXPECT_NE(f.WaitRow(0, 24).find("stopka"), std::string::npos);
  EXPECT_EQ(f.WaitRow(1, 24), f.WaitRow(0, 24)) << "F1 without help shows nothing";
}

}  // namespace
}  // namespace shell
