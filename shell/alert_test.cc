/*
 * Tests the dialogs of shell/alert.cc on an 80x25 fixture screen driven by key scripts. ScreenOf
 * packs characters and colours so whole screens can be compared before and after a dialog.
 * DialogText takes the text between the frame's side lines from a snapshot made at a {Wait} in the
 * script. Expected rows and columns follow DialogWindow's geometry: height 2 + message lines +
 * body rows + 1, centred with integer division.
 */
#include "shell/alert.h"

#include <gtest/gtest.h>

#include "console/keys.h"
#include "shell/frame.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

using console::Text;
using testing::ShellFixture;

std::string ScreenOf(const console::Screen& s) {
  std::string out;
  for (int r = 0; r < s.rows(); ++r) {
    for (int c = 0; c < s.cols(); ++c) {
      // Each cell adds its character and its attribute byte, so a change of colour alone makes two
      // screens differ.
      out += static_cast<char>(s.At(r, c).ch);
      out += static_cast<char>(s.At(r, c).attr);
    }
  }
  return out;
}

// Rows of wait `w` that hold the dialog, without the frame's side lines.
std::vector<std::string> DialogText(const ShellFixture& f, int w) {
  std::vector<std::string> rows;
  for (int r = 0; r < 25; ++r) {
    std::string line = f.WaitLine(w, r);
    // The side line is three bytes in the UTF-8 rendering, hence b + 3. Rows without it, including
    // the top and bottom borders, are skipped.
    const size_t b = line.find("║");
    if (b == std::string::npos) continue;
    line = line.substr(b + 3, line.rfind("║") - b - 3);
    rows.push_back(testing::Utf8(Trim(Text(line))));
  }
  return rows;
}

TEST(MessageLinesTest, SemicolonsSplitTrimAndLongLinesWrap) {
  EXPECT_EQ(MessageLines("A;;B", 72), (std::vector<std::string>{"A", "", "B"}));
  EXPECT_EQ(MessageLines("  jeden ; dwa", 72), (std::vector<std::string>{"jeden", "dwa"}));
  // At width 10 the cuts fall on the last space at or before column 10: after "ala ma" and after
  // "kota a kot".
  EXPECT_EQ(MessageLines("ala ma kota a kot ma ale", 10),
            (std::vector<std::string>{"ala ma", "kota a kot", "ma ale"}));
  EXPECT_EQ(MessageLines("abcdefghijkl", 5), (std::vector<std::string>{"abcde", "fghij", "kl"}));
}

TEST(MyalertTest, PromptsAnswerWithTheirPositionAndEscWithZero) {
  // Left from the first prompt wraps to the second, and two Tabs wrap back to the first. "n" and
  // "T" choose by first letter in either case, and "x" matches nothing, leaving End to decide.
  const struct {
    const char* script;
    int want;
  } cases[] = {
      {"{Right}{Enter}", 2}, {"{Enter}", 1},       {"{Esc}", 0},          {"n", 2},
      {"T", 1},              {"{Left}{Enter}", 2}, {"{Tab}{Tab}{Enter}", 1}, {"x{End}{Enter}", 2},
  };
  for (const auto& c : cases) {
    ShellFixture f(c.script);
    EXPECT_EQ(MYALERT(f.session(), Text("Zakończyć pracę?"), {"Tak", "Nie"}), c.want) << c.script;
  }
  ShellFixture f("{Esc}");
  MYALERT(f.session(), "?", {"Tak", "Nie"});
  EXPECT_EQ(f.con().LastKey(), console::key::kEsc) << "the dialog's last key stays the module's";
}

TEST(MyalertTest, MessageOnlyShowsThreeLinesForAEmptyMiddleAndPutsTheScreenBack) {
  ShellFixture f("{Wait}{Enter}{Wait}{Esc}");
  RAMA0(f.session(), "Tytul");
  CMT(f.session(), "stopka");
  f.screen().SetCursor(7, 9);
  const std::string before = ScreenOf(f.screen());
  EXPECT_EQ(MYALERT(f.session(), "A;;B"), 1);
  EXPECT_EQ(DialogText(f, 0), (std::vector<std::string>{"A", "", "B", "", "Naciśnij ENTER lub ESC"}));
  // "A;;B" is three lines, so with the prompt row the window is 2 + 3 + 2 = 7 rows high and starts
  // at row 9.
  const int top = (25 - 7) / 2;
  EXPECT_NE(f.WaitRow(0, top).find("═ Win VELT ═"), std::string::npos) << f.ScreenText(f.WaitScreen(0));
  EXPECT_EQ(ScreenOf(f.screen()), before);
  EXPECT_EQ(f.screen().cursor_row(), 7);
  EXPECT_EQ(f.screen().cursor_col(), 9);
  EXPECT_EQ(f.screen().cursor_shape(), console::CursorShape::kNormal);
  EXPECT_EQ(MYALERT(f.session(), "A;;B"), 0);
}

TEST(MyalertTest, EmptyPromptsAreSkippedAndTheCurrentOneIsHighlighted) {
  ShellFixture f("{Wait}{Right}{Wait}{Enter}");
  // The shown prompts are at positions 2 and 4. Right moves to "Nie", and the answer is its
  // position in the full list, 4.
  EXPECT_EQ(MYALERT(f.session(), "Pytanie", {"", "Tak", "", "Nie"}), 4);
  EXPECT_EQ(DialogText(f, 0).back(), "Tak  Nie");
  const console::Screen& s = f.WaitScreen(1);
  // One message line makes the window 5 high at row 10, so the prompts sit on row 13.
  const int row = 13;
  const size_t at = f.WaitRow(1, row).find("Tak  Nie");
  ASSERT_NE(at, std::string::npos);
  const int col = static_cast<int>(at) - 2;  // one frame character of three bytes before it
  EXPECT_EQ(s.At(row, col).attr, f.session().Std(C_K));
  // "Tak" keeps the standard colour while "Nie", five columns on, is current after Right.
  EXPECT_EQ(s.At(row, col + 5).attr, f.session().Enh(C_K));
}

TEST(MyalertTest, WithNothingToChooseTheMessageIsStillShown) {
  ShellFixture f("{Enter}{Enter}");
  // A prompt list with nothing shown falls back to the single Enter-or-Esc prompt and answers 1.
  // An empty pick list shows its message the same way but answers 0.
  EXPECT_EQ(MYALERT(f.session(), "Uwaga: brak opcji", {"", ""}), 1);
  EXPECT_EQ(MYALERT(f.session(), "Pusta lista", Choices{"", ""}, PickList{1, {}}), 0);
  EXPECT_EQ(DialogText(f, 0).front(), "Uwaga: brak opcji");
  EXPECT_EQ(DialogText(f, 1).front(), "Pusta lista");
}

TEST(MyalertTest, ClickOnAPromptChoosesIt) {
  // "Pytanie" over "Tak  Nie": a window 12 wide at column 32, the prompts
  // from column 36, "Nie" at 41 to 43 on row 13.
  ShellFixture f("{Click 12 42}{Click 13 40}{Click 13 42}");
  // Row 12 is the blank row above the prompts and column 40 is in the gap after "Tak", so only the
  // third click chooses; all three clicks are consumed.
  EXPECT_EQ(MYALERT(f.session(), "Pytanie", {"Tak", "Nie"}), 2);
  EXPECT_EQ(f.term().pending(), 0u);
}

TEST(MyalertTest, PickListScrollsAndCountsTheCallersPositions) {
  Choices entries;
  for (int i = 1; i <= 40; ++i) entries.push_back(i == 3 ? "" : "Zestaw " + std::to_string(i));
  const struct {
    const char* script;
    int current;
    int want;
  } cases[] = {
      {"{Enter}", 25, 25},  {"{Down}{Enter}", 2, 4}, {"{Up}{Up}{Enter}", 1, 1},  {"{End}{Enter}", 1, 40},
      {"{PgDn}{PgDn}{PgDn}{Enter}", 1, 40}, {"{Esc}", 5, 0}, {"z{Enter}", 1, 2},
      {"{Enter}", 3, 1},  // a hidden current: the first shown
  };
  for (const auto& c : cases) {
    ShellFixture f(c.script);
    EXPECT_EQ(MYALERT(f.session(), Text("Wybierz zestaw danych"), entries, PickList{c.current, {}}), c.want) << c.script;
  }
  ShellFixture f("{Wait}{Enter}");
  EXPECT_EQ(MYALERT(f.session(), Text("Wybierz zestaw danych"), entries, PickList{40, {}}), 40);
  const std::vector<std::string> rows = DialogText(f, 0);
  // 25 rows less the borders, the message, a blank and a margin above and
  // below leave 19 for the list.
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_EQ(rows[0], "Wybierz zestaw danych");
  EXPECT_EQ(rows.back(), "Zestaw 40");
}

TEST(MyalertTest, MarksGoInAndOutOfTheMarksText) {
  const Choices entries = {"Jeden", "", "Trzy", "Cztery"};
  std::string marks = "*";
  // Entry 2 is hidden, so Down goes Jeden, Trzy, Cztery. Trzy is marked, Cztery is marked, then
  // Trzy is unmarked, and Enter on Trzy answers 3. The one-character marks text marks only Jeden
  // and comes back four characters long.
  ShellFixture f("{Down} {Down} {Up} {Enter}");
  EXPECT_EQ(MYALERT(f.session(), "Zaznacz", entries, PickList{1, {}}, &marks), 3);
  EXPECT_EQ(marks, "*  *");
  // Index 2 is the first list row, after the message and the blank row.
  EXPECT_EQ(DialogText(f, 0)[2], "■ Jeden");
  const int last = static_cast<int>(f.waits().size()) - 1;  // before Enter
  EXPECT_EQ(DialogText(f, last)[3], "Trzy") << "marked, then unmarked";
  EXPECT_EQ(DialogText(f, last)[4], "■ Cztery");

  std::string kept = "  * ";
  // Space marks Jeden, but Esc returns before anything is written back.
  ShellFixture g(" {Esc}");
  EXPECT_EQ(MYALERT(g.session(), "Zaznacz", entries, PickList{1, {}}, &kept), 0);
  EXPECT_EQ(kept, "  * ") << "Esc leaves the marks alone";
}

TEST(MyalertTest, TimedMessageEndsByTimeOrKey) {
  ShellFixture f("{Wait}x");
  const std::string before = ScreenOf(f.screen());
  // Both calls answer 0 however they end; the x typed during the second becomes the last key.
  EXPECT_EQ(MYALERT(f.session(), "Chwileczke", 2.0), 0);
  EXPECT_EQ(DialogText(f, 0), (std::vector<std::string>{"Chwileczke"}));
  EXPECT_EQ(ScreenOf(f.screen()), before);
  EXPECT_EQ(MYALERT(f.session(), "Chwileczke", 2.0), 0);
  EXPECT_EQ(f.con().LastKey(), 'x');
  EXPECT_EQ(f.term().pending(), 0u);
}

TEST(MyalertTest, F1ShowsTheHelpOfThePrompt) {
  testing::Installation inst;
  inst.WriteHelp({{"_TAK", 5, "Potwierdzenie", "Tekst pomocy dla Tak."}});
  ShellFixture f("{F1}{Esc}{Esc}", inst.root());
  // F1 shows the long help of the first prompt. One Esc leaves the help and the next leaves the
  // dialog with 0.
  EXPECT_EQ(MYALERT(f.session(), "Pytanie", {"Tak", "Nie"}, {"_TAK"}), 0);
  EXPECT_NE(f.WaitRow(1, 19).find("Tekst pomocy dla Tak."), std::string::npos) << f.ScreenText(f.WaitScreen(1));
}

TEST(CzekajTest, WritesTheLastRowRingsAndClears) {
  ShellFixture f("{Wait}a");
  CZEKAJ(f.session(), Text("Przerwano"), true);
  // The joined text is centred over the full 80-column last row, and after the key the row is
  // empty again.
  EXPECT_EQ(f.WaitRow(0, 24), testing::Utf8(PadCenter(Text("Przerwano - Naciśnij dowolny klawisz..."), 80)));
  EXPECT_EQ(f.con().bells(), 1);
  EXPECT_EQ(f.Line(24), "");
  ShellFixture g("{Wait}a");
  CZEKAJ(g.session());
  EXPECT_EQ(g.WaitRow(0, 24), testing::Utf8(PadCenter(Text("Naciśnij dowolny klawisz..."), 80)));
  EXPECT_EQ(g.con().bells(), 0);
}

TEST(AskTextTest, TheFirstKeyReplacesTheProposalAndEmptyIsRefused) {
  const auto digits_and_letters = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // With the proposal "NUL" in 8 columns and only capitals and digits accepted, the first letter
  // replaces the proposal and End appends. Three Dels empty the field, so Enter rings once. "/",
  // "\" and "." each ring and are dropped.
  const struct {
    const char* script;
    const char* want;  // nullptr: Esc
    int bells;
  } cases[] = {
      {"ab{Enter}", "AB", 0},
      {"{Enter}", "NUL", 0},
      {"{End}x{Enter}", "NULX", 0},
      {"{Del}{Del}{Del}{Enter}x{Enter}", "X", 1},  // empty refused, then X
      {"a/\\.b{Enter}", "AB", 3},                   // no directory characters
      {"{Right}{BackSpace}{Enter}", "UL", 0},
      {"123456789{Enter}", "12345679", 0},          // the last place is overwritten
      {"{Esc}", nullptr, 0},
  };
  for (const auto& c : cases) {
    ShellFixture f(c.script);
    TextEntry entry;
    entry.proposal = "NUL";
    entry.accept = digits_and_letters;
    const auto got = AskText(f.session(), Text("Podaj nazwę zbioru:"), entry);
    EXPECT_EQ(got.has_value(), c.want != nullptr) << c.script;
    if (got && c.want) {
      EXPECT_EQ(*got, c.want) << c.script;
    }
    EXPECT_EQ(f.con().bells(), c.bells) << c.script;
  }
}

}  // namespace
}  // namespace shell
