// The button reader's key table, check boxes, radio choices and drop-down
// lists through the headless console.
#include <gtest/gtest.h>

#include "console/keys.h"
#include "console/text.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

namespace key = console::key;
using console::Text;
using testing::ShellFixture;
using xb::Value;

// An entry field A, the button under test X on row 6, an entry field B.
// Entering a field, pressing the button and its VALID write to a log.
struct ButtonUnderTest {
  // The script goes to the fixture's console. The three fields share one WHEN and one log, so the
  // log records the order in which fields are entered, which keys reached the button's action and
  // when its VALID ran.
  ButtonUnderTest(const char* script, ButtonKind kind) : f(script) {
    // Each field logs itself on entry. A field without a name (the button here) logs "X".
    Condition enter = [this](Session&, Field& fl, bool) {
      log += fl.name.empty() ? "X " : fl.name + " ";
      return true;
    };
    Action press = [this](Session&, Field&) { log += "act "; };
    // Only the button gets this VALID. It logs "v1" in a final check and "v0" in any other, and
    // never refuses.
    Condition valid = [this](Session&, Field&, bool final) {
      log += final ? "v1 " : "v0 ";
      return true;
    };
    // With no action on the OK button, "act" cannot appear in its rows, so they show only how the
    // form was left.
    if (kind == ButtonKind::kOk) press = {};
    // A is on row 5, the button on row 6 and B on row 7, all at column 2. A click at 6 4 lands on
    // the button and one at 7 2 lands on B.
    form.push_back(ALERTGET(Bind(a), "A", "", {}, enter, {}, 5, 2));
    form.push_back(BUTTONNEW(std::string("Przycisk"), press, {}, 6, 2, kind, enter, valid));
    form.push_back(ALERTGET(Bind(b), "B", "", {}, enter, {}, 7, 2));
  }

  ShellFixture f;
  std::string a = " ", b = " ";
  std::string log;
  std::vector<Field> form;
};

TEST(FormButtonsTest, KeyTable) {
  using K = ButtonKind;
  // Each case starts with Down, which moves from A onto the button, then sends its keys and a
  // final Esc. For example, action plus Tab logs "A X B ": A is entered, Down enters X, Tab leaves
  // it downwards into B, and Esc ends the form from B.
  const struct {
    K kind;
    const char* keys;
    const char* log;
    int last_key;  // 0: the form was left by the Esc after the keys
    // The expected number of rings. Only the unbound "q" falls through to the reader's tone.
    int bells = 0;
  } cases[] = {
      {K::kAction, "{Space}", "A X act ", 0},
      {K::kAction, "{Enter}", "A X act ", 0},
      {K::kAction, "{PgDn}", "A X act ", 0},
      {K::kAction, "{Click 6 4}", "A X act ", 0},
      {K::kAction, "{Tab}", "A X B ", 0},
      {K::kAction, "{Down}", "A X B ", 0},
      {K::kAction, "{Right}", "A X B ", 0},
      {K::kAction, "{Ctrl+End}", "A X B ", 0},
      {K::kAction, "{Up}", "A X A ", 0},
      {K::kAction, "{Shift+Tab}", "A X A ", 0},
      {K::kAction, "{Left}", "A X A ", 0},
      {K::kAction, "{Ctrl+Home}", "A X A ", 0},
      {K::kAction, "{DblClick 6 4}", "A X ", key::kPgDn},
      {K::kAction, "q", "A X ", 0, 1},
      {K::kAction, "{MouseMove 6 4}", "A X ", 0},
      {K::kAction, "{Click 7 2}", "A X B ", 0},
      // A cancel button's action runs whenever the form ends with Esc.
      {K::kCancel, "{Space}", "A X act ", key::kEsc},
      {K::kCancel, "{Enter}", "A X act ", key::kEsc},
      {K::kCancel, "{PgUp}", "A X act ", key::kEsc},
      {K::kCancel, "{Tab}", "A X B act ", 0},
      {K::kOk, "{Space}", "A X ", key::kPgDn},
      {K::kOk, "{Enter}", "A X ", key::kPgDn},
      {K::kOk, "{PgUp}", "A X ", key::kPgDn},
      {K::kOk, "{Down}", "A X B ", 0},
      {K::kCheckBox, "{Space}", "A X act v0 ", 0},
      {K::kCheckBox, "{RClick 6 3}", "A X act v0 ", 0},
      {K::kCheckBox, "{Enter}", "A X v1 B ", 0},
      {K::kCheckBox, "{Tab}", "A X v1 B ", 0},
      {K::kCheckBox, "{Up}", "A X v1 A ", 0},
      {K::kCheckBox, "{PgDn}", "A X v1 ", key::kPgDn},
      {K::kRadio, "{Space}{Right}", "A X act v0 v1 B ", 0},
      {K::kDropDown, "{Tab}", "A X act v0 ", 0},
      {K::kDropDown, "{Enter}", "A X v1 B ", 0},
  };
  for (const auto& c : cases) {
    ButtonUnderTest t((std::string("{Down}") + c.keys + "{Esc}").c_str(), c.kind);
    READMODAL(t.f.session(), t.form);
    // Names the failing case by the kind's number and its keys.
    const std::string what = std::to_string(static_cast<int>(c.kind)) + " " + c.keys;
    EXPECT_EQ(t.log, c.log) << what;
    // When the button itself leaves the form with Esc or PgDn, that is the last key. Otherwise the
    // script's trailing Esc ends the form from another field.
    EXPECT_EQ(t.f.con().LastKey(), c.last_key ? c.last_key : key::kEsc) << what;
    // A button that leaves with a key ends the form before the script's trailing Esc is read, so
    // exactly one key is still pending.
    EXPECT_EQ(t.f.term().pending(), c.last_key ? 1u : 0u) << what;
    EXPECT_EQ(t.f.term().bells(), c.bells) << what;
  }
}

TEST(FormButtonsTest, CheckBoxAndRadioChoices) {
  // Space ticks the check box, two Downs reach the second radio choice, Space chooses it, and PgDn
  // leaves. Wait 0 catches the first screen and wait 1 the screen before PgDn.
  ShellFixture f("{Wait}{Space}{Down}{Down}{Space}{Wait}{PgDn}");
  bool update = false;
  Value choice = Value::Num(1);
  // The three radio choices share one variable. Choosing one writes its value, and the other
  // choices redraw as empty.
  std::vector<Field> form = {
      CHECKBOX(Bind(update), Text("Aktualizuj wartości "), 3, 2),
      RADIOBUTTON(Bind(choice), Value::Num(1), Text(" Weryfikować z komunikatem"), 5, 2),
      RADIOBUTTON(Bind(choice), Value::Num(2), Text(" Weryfikować bez komunikatu"), 6, 2),
      RADIOBUTTON(Bind(choice), Value::Num(3), Text(" Nie weryfikować"), 7, 2),
  };
  // True because changed values were written to both variables.
  EXPECT_TRUE(READMODAL(f.session(), form));
  EXPECT_EQ(f.WaitLine(0, 3), "  Aktualizuj wartości [ ]");
  EXPECT_EQ(f.WaitLine(0, 5), "  (■) Weryfikować z komunikatem");
  EXPECT_EQ(f.WaitLine(0, 6), "  ( ) Weryfikować bez komunikatu");
  EXPECT_EQ(f.WaitLine(1, 3), "  Aktualizuj wartości [X]");
  EXPECT_EQ(f.WaitLine(1, 5), "  ( ) Weryfikować z komunikatem");
  EXPECT_EQ(f.WaitLine(1, 6), "  (■) Weryfikować bez komunikatu");
  // The active choice on row 6 is drawn in the enhanced colour of C_S and the others in its
  // unselected colour.
  EXPECT_EQ(f.WaitScreen(1).At(6, 2).attr, f.session().Enh(C_S));
  EXPECT_EQ(f.WaitScreen(1).At(5, 2).attr, f.session().color(C_S).unselected.attr());
  EXPECT_TRUE(update);
  EXPECT_EQ(choice.num(), 2);
  EXPECT_EQ(f.con().LastKey(), key::kPgDn);
}

TEST(FormButtonsTest, DropDownList) {
  // Space opens the list and Down then Enter picks "Hurtownia". Tab on a drop-down reopens the
  // list and Esc closes it without a choice, so "H" stays. PgDn leaves the form.
  ShellFixture f("{Wait}{Space}{Wait}{Down}{Enter}{Wait}{Tab}{Esc}{PgDn}");
  // Position 2 is "Sklep". The variable starts at "X", which is not in the list, so the first draw
  // writes "S". The list then opens at index 1, and Down moves to index 2, "Hurtownia".
  auto list = DDARNEW(2);
  DDARADD(*list, "Magazyn", Value::Char("M"));
  DDARADD(*list, "Sklep", Value::Char("S"));
  DDARADD(*list, "Hurtownia", Value::Char("H"));
  Value kind = Value::Char("X");
  std::vector<Field> form = {DROPDOWN(list, Bind(kind), 5, 10)};
  EXPECT_TRUE(READMODAL(f.session(), form));
  // Not in the list: the default position's value is taken.
  EXPECT_EQ(f.WaitLine(0, 5), "          [Sklep    ]v");
  // The list opens under the field, as wide as the widest text plus 2 and
  // as high as the entries plus 2, at the variable's entry.
  EXPECT_NE(f.WaitRow(1, 6).find("Win VELT"), std::string::npos) << f.ScreenText(f.WaitScreen(1));
  // The box starts one row under the field (5 + 1) and at the field's column.
  EXPECT_EQ(f.WaitLine(1, 6).substr(0, 13), "          ┌");
  EXPECT_EQ(f.WaitLine(1, 7), "          │Magazyn  │");
  EXPECT_EQ(f.WaitLine(1, 8), "          │Sklep    │");
  // The widest text, "Hurtownia", is 9 wide, so the box spans columns 10 to 20. Three entries plus
  // 2 give rows 6 to 10.
  EXPECT_EQ(f.WaitLine(1, 10), "          └─────────┘");
  // Row 8 is "Sklep", highlighted because the list opened at the variable's entry.
  EXPECT_EQ(f.WaitScreen(1).At(8, 11).attr, f.session().Enh(C_S));
  // Waits 1 and 2 are in the list (before Down and before Enter).
  EXPECT_EQ(f.WaitLine(3, 5), "          [Hurtownia]v");
  EXPECT_EQ(f.WaitLine(3, 7), "") << "the screen under the list comes back";
  EXPECT_EQ(kind.str(), "H");
  EXPECT_EQ(form[0].button_value.str(), "H");
  EXPECT_EQ(f.con().LastKey(), key::kPgDn);
}

TEST(FormButtonsTest, DropDownNearTheBottomOpensAboveAndAnEmptyListOnlySoundsTheTone) {
  // The first list opens and Esc closes it. Down reaches the empty list, where Space only rings,
  // and PgDn leaves.
  ShellFixture f("{Space}{Wait}{Esc}{Down}{Space}{PgDn}");
  auto list = DDARNEW();
  DDARADD(*list, "Tak", Value::Logical(true));
  DDARADD(*list, "Nie", Value::Logical(false));
  auto empty = DDARNEW();
  Value yes = Value::Logical(false), nothing;
  std::vector<Field> form = {DROPDOWN(list, Bind(yes), 22, 10), DROPDOWN(empty, Bind(nothing), 23, 10)};
  READMODAL(f.session(), form);
  EXPECT_EQ(f.WaitLine(0, 18).substr(0, 13), "          ┌");
  // The list has height 4, and row 22 + 1 + 4 - 1 runs past the last row, so top becomes 22 - 4 =
  // 18. Row 19 then holds "Tak" and row 20 holds "Nie".
  EXPECT_EQ(f.WaitLine(0, 20), "          │Nie│");
  EXPECT_EQ(f.term().bells(), 1);
  // An empty list has width 0, so only the brackets remain.
  EXPECT_EQ(DDARDISPLAY(*empty, Bind(nothing)), "[]v");
  Value unknown = Value::Char("?");
  // There is no default, so a value outside the list shows one '?' per column of the widest text
  // (3).
  EXPECT_EQ(DDARDISPLAY(*list, Bind(unknown)), "[???]v");
  EXPECT_EQ(unknown.str(), "?") << "no default position: the variable stays";
}

TEST(FormButtonsTest, ACombosFirstRefusalKeepsIt) {
  // The first Enter is refused by VALID and the button stays. The second Enter is refused again
  // but leaves, because a combo is kept only once. Then "x" and Enter fill P and end the form.
  ShellFixture f("{Enter}{Enter}x{Enter}");
  int asked = 0;
  std::string after = " ";
  std::vector<Field> form = {
      BUTTONNEW(std::string("Kombi"), {}, {}, 5, 2, ButtonKind::kCombo, {},
                [&](Session&, Field&, bool) { return ++asked > 5; }),
      ALERTGET(Bind(after), "P", "", {}, {}, {}, 6, 2),
  };
  READMODAL(f.session(), form);
  // One call per Enter on the combo. A combo holds no value, so no final check follows.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(after, "x");
  // The form ended on the last Enter with keys still unread, rather than by exhausting the script.
  EXPECT_FALSE(f.term().ran_dry());
}

TEST(FormButtonsTest, CaptionsOfButtons) {
  ShellFixture f("{Wait}{Esc}");
  std::vector<Field> form = {
      BUTTONNEW(std::string("Zapisz"), {}, {}, 3, 2),
      BUTTONNEW(Caption{}, {}, {}, 4, 2),
      BUTTONNEW(CaptionFn([](Session&, Field&) { return std::string("<wydruk>"); }), {}, {}, 5, 2),
      BUTTONOK({}, {}, 6, 2),
      BUTTONCANCEL({}, {}, 6, 8),
      LABEL("Etykieta", 7, 2, "W+/B"),
  };
  READMODAL(f.session(), form);
  EXPECT_EQ(f.WaitLine(0, 3), "  [Zapisz]");
  // A caption with neither a text nor a function shows "[UNKNOWN]".
  EXPECT_EQ(f.WaitLine(0, 4), "  [UNKNOWN]");
  // A function's text is shown as it is, without brackets.
  EXPECT_EQ(f.WaitLine(0, 5), "  <wydruk>");
  // "[OK]" takes columns 2 to 5, so the cancel button at column 8 follows two blanks.
  EXPECT_EQ(f.WaitLine(0, 6), "  [OK]  [Przerwij]");
  EXPECT_EQ(f.WaitLine(0, 7), "  Etykieta");
  // The label's own colour string "W+/B" replaces the form's colour.
  EXPECT_EQ(f.WaitScreen(0).At(7, 2).attr, console::MakeAttr(console::kBrightWhite, console::kBlue));
}

}  // namespace
}  // namespace shell
