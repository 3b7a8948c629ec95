// The entry reader through the headless console: what typing into fields of
// each picture stores, the editing keys, key checks, value lists, set keys,
// confirm, Esc and the help of a field.
#include <gtest/gtest.h>

#include "console/keys.h"
#include "console/text.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "shell/shell_testing.h"
#include "xbase/dates.h"

namespace shell {
namespace {

namespace key = console::key;
using console::Text;
using testing::Installation;
using testing::ShellFixture;
using testing::Utf8;
using xb::Value;

// One field at row 5, column 10, read with `script`; the value afterwards.
struct OneField {
  // Drives READMODAL through a scripted headless console and checks what entry fields store and
  // show after typing, editing keys, key checks, value lists, set keys, confirm and help. OneField
  // binds one value to a single field at row 5, column 10, and Shown gives that screen line from
  // column 10 on. Table tests build a fresh fixture for each case, and most of them also check
  // that the terminal did not run dry. {Wait} in a script marks screens that WaitRow, WaitLine and
  // WaitScreen read back by number.
  explicit OneField(const char* script, Value initial, std::string_view picture) : f(script), v(std::move(initial)) {
    form.push_back(ALERTGET(Bind(v), "V", picture, {}, {}, {}, 5, 10));
  }
  // The tests expect false after Esc, and after a read in which nothing was written.
  bool Read() { return READMODAL(f.session(), form); }
  // min keeps a line shorter than 10 characters from throwing; it then gives an empty text.
  std::string Shown() const { return f.Line(5).substr(std::min<size_t>(10, f.Line(5).size())); }

  ShellFixture f;
  Value v;
  std::vector<Field> form;
};

// Examples: 123456789 into 999,999.99 keeps 123456.78, because the separator-free picture has
// eight digit places and the ninth digit has none left. 12345 into 999 keeps 123. Under @R 99-999,
// 1a2 keeps 12, because the a is refused and the 2 takes its place. A date is corrected rather
// than cleared, so 9 over 15.01.31 gives 95.01.31. Ctrl+F1 empties the date.
TEST(FormEntryTest, TypingIntoPicturesStoresWhatTheOperatorMeant) {
  const struct {
    Value initial;
    const char* picture;
    const char* script;
    Value want;
    const char* shown;  // the field afterwards
  } cases[] = {
      {Value::Num(0, 10, 2), "999,999.99", "1234.5{Enter}", Value::Num(1234.5), "  1,234.50"},
      {Value::Num(0, 10, 2), "999,999.99", "1234{Enter}", Value::Num(1234), "  1,234.00"},
      {Value::Num(0, 10, 2), "999,999.99", "-12.5{Enter}", Value::Num(-12.5), "    -12.50"},
      {Value::Num(0, 10, 2), "999,999.99", "123456789{Enter}", Value::Num(123456.78), "123,456.78"},
      {Value::Num(12.5, 10, 2), "999,999.99", "{End}7{Enter}", Value::Num(12.57), "     12.57"},
      {Value::Num(12.5, 10, 2), "999,999.99", ".75{Enter}", Value::Num(0.75), "      0.75"},
      {Value::Num(0, 11, 3), "@E 999,999.999", "1234,5{Enter}", Value::Num(1234.5), "  1.234,500"},
      {Value::Num(0, 11, 3), "@E 999,999.999", "1234.5{Enter}", Value::Num(1234.5), "  1.234,500"},
      {Value::Num(0, 19, 4), "99,999,999.9999", "1234567.891{Enter}", Value::Num(1234567.891),
       " 1,234,567.8910"},
      {Value::Num(7, 3, 0), "999", "12345{Enter}", Value::Num(123), "123"},
      {Value::Num(7, 5, 1), "", "3.25{Enter}", Value::Num(3.2), "  3.2"},
      {Value::Char("     "), "@!", "abc{Enter}", Value::Char("ABC  "), "ABC"},
      {Value::Char(Text("żółw ")), "@!", "{End}ą{Enter}", Value::Char(Text("ŻÓŁWĄ")), "ŻÓŁWĄ"},
      {Value::Char("abc"), "@K", "x{Enter}", Value::Char("x  "), "x"},
      {Value::Char("abc"), "", "x{Enter}", Value::Char("xbc"), "xbc"},
      {Value::Char("     "), "@R 99-999", "12345{Enter}", Value::Char("12345"), "12-345"},
      {Value::Char("     "), "@R 99-999", "1a2{Enter}", Value::Char("12   "), "12-"},
      {Value::Char("1501"), "@R 9999", "1513{Enter}", Value::Char("1513"), "1513"},
      {Value::Char("    "), "!!!!", "ab1-{Enter}", Value::Char("AB1-"), "AB1-"},
      {Value::Date(0), "", "150131{Enter}", Value::Date(xb::JulianFromYmd(2015, 1, 31)), "15.01.31"},
      {Value::Date(xb::JulianFromYmd(2015, 1, 31)), "", "9{Enter}", Value::Date(xb::JulianFromYmd(1995, 1, 31)),
       "95.01.31"},
      {Value::Date(xb::JulianFromYmd(2015, 1, 31)), "", "{Ctrl+F1}{Enter}", Value::Date(0), ".  ."},
  };
  for (const auto& c : cases) {
    OneField one(c.script, c.initial, Text(c.picture));
    one.Read();
    const std::string what = std::string(c.picture) + " " + c.script;
    // ASSERT returns from the whole test on a type mismatch, skipping the cases after it.
    ASSERT_EQ(one.v.type(), c.want.type()) << what;
    if (c.want.is_num()) {
      EXPECT_DOUBLE_EQ(one.v.num(), c.want.num()) << what;
      // The stored number keeps the variable's width whatever was typed.
      EXPECT_EQ(one.v.width(), c.initial.width()) << what;
    } else if (c.want.is_char()) {
      EXPECT_EQ(Utf8(one.v.str()), Utf8(c.want.str())) << what;
    } else {
      EXPECT_EQ(one.v.date(), c.want.date()) << what;
    }
    // Both sides are trimmed, so the table need not spell out leading padding.
    EXPECT_EQ(Trim(Text(one.Shown())), Trim(Text(c.shown))) << what;
    EXPECT_FALSE(one.f.term().ran_dry()) << what;
  }
}

// On entry 1234.50 is shown without separators, the first digit clears the field, and the
// separators come back only once the field is left.
TEST(FormEntryTest, NumbersWithSeparatorsAreEditedWithoutThem) {
  OneField one("{Wait}1{Wait}234.5{Wait}{Enter}", Value::Num(1234.5, 10, 2), "999,999.99");
  EXPECT_TRUE(one.Read());
  const auto at = [&](int w) { return one.f.WaitRow(w, 5).substr(10, 12); };  // "▒" takes 3 bytes
  EXPECT_EQ(at(0), "▒  1234.50");
  EXPECT_EQ(at(1), "▒1     .  ") << "the first digit clears the field";
  EXPECT_EQ(at(2), "▒  1234.5 ");
  EXPECT_EQ(one.Shown(), "  1,234.50");
  EXPECT_EQ(one.f.WaitScreen(1).cursor_col(), 12);
  EXPECT_EQ(one.f.WaitScreen(2).cursor_col(), 19);
}

// 151301 reads as month 13, so the cursor goes back to column 10 with VALID not called; the second
// entry, 150131, passes with a single VALID call.
TEST(FormEntryTest, ABadDateReturnsTheCursorToTheStart) {
  int checks = 0;
  ShellFixture f("151301{Enter}{Wait}150131{Enter}");
  int32_t date = 0;
  std::vector<Field> form = {ALERTGET(BindDate(date), "D", "", [&](Session&, Field&, bool) { return ++checks > 0; },
                                      {}, {}, 5, 10)};
  READMODAL(f.session(), form);
  EXPECT_EQ(f.WaitLine(0, 5), "          15.13.01");
  EXPECT_EQ(f.WaitScreen(0).cursor_col(), 10);
  EXPECT_EQ(date, xb::JulianFromYmd(2015, 1, 31));
  EXPECT_EQ(checks, 1) << "VALID sees only a real date";
}

// Examples: {Right}{BackSpace} deletes the first place and the run closes up. In "ab cd ef  ",
// Ctrl+Right lands on c and Ctrl+Del removes cd and its blank. A click at row 5, column 13 puts
// the cursor on place 3.
TEST(FormEntryTest, EditingKeys) {
  const struct {
    const char* initial;
    const char* script;
    const char* want;
  } cases[] = {
      {"abcdef", "{Del}{Enter}", "bcdef "},
      {"abcdef", "{End}x{Enter}", "abcdex"},
      {"abcdef", "{Right}{BackSpace}{Enter}", "bcdef "},
      {"abcdef", "{Ins}XY{Enter}", "XYabcd"},
      {"abcdef", "{Right}{Right}{Ctrl+Y}{Enter}", "ab    "},
      {"abcdef", "xy{Ctrl+U}{Enter}", "abcdef"},
      {"abcdef", "{Ctrl+F1}{Enter}", "      "},
      {"abcdef", "{End}{Left}{Left}{Home}z{Enter}", "zbcdef"},
      {"abcdef", "{Click 5 13}z{Enter}", "abczef"},
      {"ab cd ef  ", "{Ctrl+Right}{Ctrl+Del}{Enter}", "ab ef     "},
      {"ab cd ef  ", "{End}{Ctrl+BackSpace}{Enter}", "ab cd     "},
      {"ab cd ef  ", "{Ctrl+Right}{Ctrl+Right}z{Enter}", "ab cd zf  "},
      {"ab cd ef  ", "{End}{Ctrl+Left}{Ctrl+Left}z{Enter}", "ab zd ef  "},
      {"ab cd ef  ", "{End}xyz{Enter}", "ab cd efxy"},
      {"ab cd ef  ", "{End}xyz{BackSpace}{BackSpace}{Enter}", "ab cd ef  "},
  };
  for (const auto& c : cases) {
    OneField one(c.script, Value::Char(c.initial), "");
    one.Read();
    EXPECT_EQ(one.v.str(), c.want) << c.initial << " " << c.script;
  }
}

// Each of x, y and z goes through the key check, which writes it into the variable, yet Esc puts
// abc back and leaves Esc as the last key.
TEST(FormEntryTest, EscUndoesEvenWhatAKeyCheckWrote) {
  ShellFixture f("xyz{Esc}");
  std::string text = "abc";
  int checked = 0;
  std::vector<Field> form = {ALERTGET(Bind(text), "T", "", {}, {},
                                      {.key_check = [&](Session&, Field&) { return ++checked > 0; }}, 5, 10)};
  EXPECT_FALSE(READMODAL(f.session(), form));
  EXPECT_EQ(checked, 3);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(f.con().LastKey(), key::kEsc);
}

// seen holds the variable at each call, showing the new text is in place before the check runs;
// the refused a rings once and the cursor goes back, so the 2 takes its place.
TEST(FormEntryTest, AKeyCheckRefusesAKeyWithATone) {
  ShellFixture f("1a2{Enter}");
  std::string text = "    ";
  std::vector<std::string> seen;
  KeyCheck digits = [&](Session&, Field& fl) {
    seen.push_back(text);  // the new value is already in the variable
    const std::string t = fl.Get().str();
    return t.find_first_not_of("0123456789 ") == std::string::npos;
  };
  std::vector<Field> form = {ALERTGET(Bind(text), "T", "", {}, {}, {.key_check = digits}, 5, 10)};
  EXPECT_TRUE(READMODAL(f.session(), form));
  EXPECT_EQ(seen, (std::vector<std::string>{"1   ", "1a  ", "12  "}));
  EXPECT_EQ(text, "12  ") << "after the refused 'a' the cursor went back for the '2'";
  EXPECT_EQ(f.term().bells(), 1);

  // A refused first key leaves the field unchanged, and the variable too.
  ShellFixture g("a{Enter}");
  text = "    ";
  std::vector<Field> again = {ALERTGET(Bind(text), "T", "", {}, {}, {.key_check = digits}, 5, 10)};
  // Nothing was written, so READMODAL reports false.
  EXPECT_FALSE(READMODAL(g.session(), again));
  EXPECT_EQ(text, "    ");
}

// With confirm off, ab fills A and leaves it with a bell, cd does the same for B, and both Enters
// stay unread. With confirm on, cd is dropped because A is full, and the two Enters leave A and B.
TEST(FormEntryTest, AFullFieldLeavesByItselfOnlyWithConfirmOff) {
  for (const bool confirm : {true, false}) {
    ShellFixture f("abcd{Enter}{Enter}");
    FormSettings(f.session()).confirm = confirm;
    FormSettings(f.session()).bell = true;
    std::string a = "  ", b = "  ";
    std::vector<Field> form = {ALERTGET(Bind(a), "A", "", {}, {}, {}, 5, 10),
                               ALERTGET(Bind(b), "B", "", {}, {}, {}, 6, 10)};
    READMODAL(f.session(), form);
    EXPECT_EQ(a, "ab") << confirm;
    EXPECT_EQ(b, confirm ? "  " : "cd") << confirm;
    EXPECT_EQ(f.term().pending(), confirm ? 0u : 2u) << confirm;
    EXPECT_EQ(f.term().bells(), confirm ? 0 : 2) << confirm;
  }
}

// Tab, Alt+F1 and a right click on the field all open the list; a list that offers nothing leaves
// abcd, and READMODAL reports false.
TEST(FormEntryTest, ValueListAndDefault) {
  const struct {
    const char* script;
    bool offer;
    const char* want;
  } cases[] = {
      {"{Tab}{Enter}", true, "XYZ "},
      {"{Alt+F1}{Enter}", true, "XYZ "},
      {"{RClick 5 11}{Enter}", true, "XYZ "},
      {"{Tab}{Enter}", false, "abcd"},
  };
  for (const auto& c : cases) {
    ShellFixture f(c.script);
    std::string text = "abcd";
    ValueList list = [&](Session&, Field&) -> std::optional<Value> {
      if (!c.offer) return std::nullopt;
      return Value::Char("XYZ");
    };
    std::vector<Field> form = {ALERTGET(Bind(text), "T", "", {}, {}, {.value_list = list}, 5, 10)};
    EXPECT_EQ(READMODAL(f.session(), form), c.offer) << c.script;
    EXPECT_EQ(text, c.want) << c.script;
  }
}

// The set key sees ab already written into X, and the zz it leaves replaces the typed text on
// screen.
TEST(FormEntryTest, ASetKeyGetsTheTypedValueAndTheFieldShowsWhatItLeft) {
  ShellFixture f("ab{F2}{Wait}{Enter}");
  f.session().vars().Public("X", Value::Char("    "));
  std::string seen;
  f.session().SetHotKey(key::F(2), [&](Session& s, int) {
    seen = s.vars().Text("X");
    s.vars().Set("X", Value::Char("zz  "));
  });
  std::vector<Field> form = {ALERTGET(MemVar(f.session(), "X"), "X", "", {}, {}, {}, 5, 10)};
  EXPECT_TRUE(READMODAL(f.session(), form));
  EXPECT_EQ(seen, "ab  ");
  EXPECT_EQ(f.WaitLine(0, 5), "          zz");
  EXPECT_EQ(f.session().vars().Text("X"), "zz  ");
}

// Insert mode turned on in A stays on in B, so Y goes in before c; READINSERT with false returns
// the old state and turns it off.
TEST(FormEntryTest, InsertModeStaysForTheNextFieldAndReadInsertTellsIt) {
  ShellFixture f("{Ins}X{Enter}Y{Enter}");
  std::string a = "ab", b = "cd";
  std::vector<Field> form = {ALERTGET(Bind(a), "A", "", {}, {}, {}, 5, 10),
                             ALERTGET(Bind(b), "B", "", {}, {}, {}, 6, 10)};
  EXPECT_FALSE(READINSERT(f.session()));
  READMODAL(f.session(), form);
  EXPECT_EQ(a, "Xa");
  EXPECT_EQ(b, "Yc");
  EXPECT_TRUE(READINSERT(f.session(), false));
  EXPECT_FALSE(READINSERT(f.session()));
}

// A 99 picture with a range of 1 to 10: an unchanged 50 passes, 7 passes, and a refused 12 keeps
// the reader in the field, where Home, Ctrl+Y and 9 replace it.
TEST(FormEntryTest, RangeCheckAcceptsTheUnchangedValueOrOneInRange) {
  const struct {
    double initial;
    const char* script;
    double want;
  } cases[] = {
      {50, "{Enter}", 50},                   // unchanged, even out of range
      {5, "7{Enter}", 7},                    // in range
      {5, "12{Enter}{Home}{Ctrl+Y}9{Enter}", 9},  // 12 refused: the field stays
  };
  for (const auto& c : cases) {
    ShellFixture f(c.script);
    double n = c.initial;
    std::vector<Field> form = {ALERTGET(Bind(n, 2, 0), "N", "99", Range(Value::Num(1), Value::Num(10)), {}, {}, 5, 10)};
    READMODAL(f.session(), form);
    EXPECT_EQ(n, c.want) << c.script;
    EXPECT_FALSE(f.term().ran_dry()) << c.script;
  }
}

// Writes three help entries for the installation the fixtures start from: one found by a field's
// name, one by a help_key, and one whose long text the keys test expects to list the field keys.
class FieldHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_.WriteHelp({{"ILOSC", 5, "Podaj ilość towaru", "Ilość w jednostce miary.\r\nDruga linia."},
                     {"UWAGI", 0, "Dowolny tekst", ""},
                     {"KLAWISZE", 0, "Klawisze", "Klawisze pola:\r\n$KLAWISZEGETA"}});
  }
  Installation inst_;
};

// The first field finds its help by its name, F1 opens its long help and Esc only closes it; the
// second field finds its hint through help_key, and the bottom row set by CMT comes back after the
// read.
TEST_F(FieldHelpTest, TheHintOfTheFieldAndF1) {
  ShellFixture f("{Wait}{F1}{Wait}{Esc}{Down}{Wait}{Enter}", inst_.root());
  CMT(f.session(), "stopka");
  double n = 0;
  std::string note = "  ";
  std::vector<Field> form = {ALERTGET(Bind(n, 3, 0), "ilosc", "999", {}, {}, {}, 5, 10),
                             ALERTGET(Bind(note), "N", "", {}, {}, {.help_key = "uwagi"}, 6, 10)};
  READMODAL(f.session(), form);
  // The hint is centred in 70 columns, and the F1 label fills the last 10.
  EXPECT_EQ(f.WaitRow(0, 24), Utf8(PadCenter(Text("Podaj ilość towaru"), 70) + " F1-POMOC "));
  EXPECT_TRUE(f.EverShown("P O M O C"));
  EXPECT_TRUE(f.EverShown("Ilość w jednostce miary."));
  // This entry has no long text, and the last 10 columns are blank.
  EXPECT_EQ(f.WaitRow(2, 24), Utf8(PadCenter("Dowolny tekst", 70) + std::string(10, ' ')));
  EXPECT_EQ(f.Row(24), PadCenter("stopka", 80)) << "the bottom row comes back";
  EXPECT_EQ(n, 0) << "Esc in the long help only closed it";
}

TEST_F(FieldHelpTest, TheKeysOfAFieldAreInTheHelpMemory) {
  ShellFixture f("{F1}{Wait}{Esc}{Enter}", inst_.root());
  std::string text = " ";
  std::vector<Field> form = {ALERTGET(Bind(text), "T", "", {}, {}, {.help_key = "klawisze"}, 5, 10)};
  READMODAL(f.session(), form);
  EXPECT_TRUE(f.EverShown("Ctrl+Y - kasowanie do końca pola")) << f.ScreenText(f.WaitScreen(0));
}

// The field sits on the bottom row with a prompt and no help, so the bottom row is never restored
// over what was typed.
TEST(FormEntryTest, AFieldOnTheLastRowIsNotWipedByTheHintOfNoField) {
  ShellFixture f("{Wait}ab{Wait}{Enter}");
  std::string text = "    ";
  std::vector<Field> form = {ALERTGET(Bind(text), "T", "", {}, {}, {.prompt = "Szukaj:"}, 24, 0)};
  READMODAL(f.session(), form);
  EXPECT_EQ(f.WaitLine(1, 24), "Szukaj:ab");
  EXPECT_EQ(text, "ab  ");
}

}  // namespace
}  // namespace shell
