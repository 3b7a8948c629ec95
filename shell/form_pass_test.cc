// The pass over a form: which field is active next, how the form ends and
// what the last key says, validate_all, SETNEXTPOS, READKILL and the OK and
// cancel actions.
#include <gtest/gtest.h>

#include "console/keys.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

namespace key = console::key;
using testing::ShellFixture;

// A condition that accepts a field only when its text has something other than blanks; it ignores
// the final flag, so it serves as both an entry check and a final check.
bool NotBlank(Session&, Field& f, bool) { return !Trim(f.Get().str()).empty(); }

// Each row is a script typed into a two-field form. Row 1: Enter on the last field ends the form
// and leaves "z" unread. Row 2: Down on the last field stays there, so "y" still lands in b. Row
// 3: with READEXIT on, the second Down leaves the form, so b keeps its blanks. Row 5: Up past the
// first field leaves the form. Row 6: Ctrl+End and Ctrl+Home jump to the last and first fields,
// and PgDn ends the form.
TEST(FormPassTest, EnterOnTheLastFieldEndsAndDownStaysUnlessReadExit) {
  const struct {
    const char* script;
    bool read_exit;
    const char* a;
    const char* b;
    bool keys_left;  // the form ended before the script did
  } cases[] = {
      {"x{Enter}y{Enter}z", false, "x  ", "y  ", true},
      {"x{Down}{Down}{Down}y{Enter}", false, "x  ", "y  ", false},
      {"x{Down}{Down}y{Enter}", true, "x  ", "   ", true},
      {"{Up}x{Enter}{Enter}", false, "x  ", "   ", false},
      {"{Down}{Up}{Up}q{Enter}", true, "   ", "   ", true},
      {"{Ctrl+End}b{Ctrl+Home}a{PgDn}", false, "a  ", "b  ", false},
  };
  for (const auto& c : cases) {
    ShellFixture f(c.script);
    // Whether Up or Down past either end of the form leaves it, as rows 3 and 5 show.
    READEXIT(f.session(), c.read_exit);
    std::string a = "   ", b = "   ";
    std::vector<Field> form = {ALERTGET(Bind(a), "a", "", {}, {}, {}, 5, 10),
                               ALERTGET(Bind(b), "b", "", {}, {}, {}, 6, 10)};
    READMODAL(f.session(), form);
    EXPECT_EQ(a, c.a) << c.script;
    EXPECT_EQ(b, c.b) << c.script;
    // Script keys still pending mean the form ended before the script did.
    EXPECT_EQ(f.term().pending() > 0, c.keys_left) << c.script;
    // Stays false when every key the form asked for came from the script.
    EXPECT_FALSE(f.term().ran_dry()) << c.script;
  }
}

// Space presses "Licz" twice. Down skips the label to OK, Up skips it back, and the second Up
// stays on the first button. Space presses it a third time, Down returns to OK, and Enter presses
// OK.
TEST(FormPassTest, LabelsAreNeverEnteredAndTheFirstButtonStarts) {
  ShellFixture f("{Wait}{Space}{Space}{Down}{Up}{Up}{Space}{Down}{Enter}");
  int pressed = 0;
  std::vector<Field> form = {
      LABEL("Parametry:", 2, 2),
      BUTTONNEW(std::string("Licz"), [&](Session&, Field&) { ++pressed; }, {}, 3, 2),
      LABEL("---", 4, 2),
      BUTTONOK({}, {}, 5, 2),
  };
  READMODAL(f.session(), form);
  EXPECT_EQ(pressed, 3) << "Up on the first button bounces back to it";
  // Pressing OK with Enter leaves PgDn as the last key.
  EXPECT_EQ(f.con().LastKey(), key::kPgDn);
  EXPECT_EQ(f.WaitLine(0, 2), "  Parametry:");
  EXPECT_EQ(f.WaitLine(0, 3), "  [Licz]");
  EXPECT_EQ(f.WaitLine(0, 5), "  [OK]");
  // Snapshot 0 is taken at {Wait}, before any key, so the first button is already drawn active
  // while the label keeps the standard colour.
  EXPECT_EQ(f.WaitScreen(0).At(3, 2).attr, f.session().Enh(C_S)) << "the active button";
  EXPECT_EQ(f.WaitScreen(0).At(2, 2).attr, f.session().Std(C_S));
}

// Esc abandons a field that is still being edited, so the form is not updated. Once Down has taken
// the text off the field, the form counts as updated even when it is left with Esc or the cancel
// button. The cancel action runs on Esc only when a cancel button is present.
TEST(FormPassTest, TheLastKeyTellsHowTheFormWasLeft) {
  const struct {
    const char* script;
    bool cancel_button;
    int last_key;
    bool updated;
    int cancels;
  } cases[] = {
      {"ab{Esc}", false, key::kEsc, false, 0},
      {"ab{Esc}", true, key::kEsc, false, 1},
      {"ab{Down}{Down}{Enter}", true, key::kEsc, true, 1},       // "Przerwij" pressed
      {"ab{Down}{Esc}", true, key::kEsc, true, 1},                // Esc on the OK button
      {"ab{Down}{Space}", true, key::kPgDn, true, 0},             // "OK" pressed
      {"ab{Down}{DblClick 8 2}", true, key::kPgDn, true, 0},      // a double click on OK
      {"ab{Down}{Enter}", false, key::kPgDn, true, 0},
      {"ab{PgDn}", true, key::kPgDn, true, 0},
  };
  for (const auto& c : cases) {
    ShellFixture f(c.script);
    std::string text = "    ";
    int oks = 0, cancels = 0;
    std::vector<Field> form = {ALERTGET(Bind(text), "t", "", {}, {}, {}, 5, 2),
                               BUTTONOK([&](Session&, Field&) { ++oks; }, {}, 8, 2)};
    if (c.cancel_button) form.push_back(BUTTONCANCEL([&](Session&, Field&) { ++cancels; }, {}, 8, 8));
    EXPECT_EQ(READMODAL(f.session(), form), c.updated) << c.script;
    EXPECT_EQ(f.con().LastKey(), c.last_key) << c.script;
    // The OK action runs exactly when PgDn is the last key, including a PgDn typed in the entry
    // field and not on the button.
    EXPECT_EQ(oks, c.last_key == key::kPgDn ? 1 : 0) << c.script;
    EXPECT_EQ(cancels, c.cancels) << c.script;
    // The typed text is kept only when the pass reports an update.
    EXPECT_EQ(text, c.updated ? "ab  " : "    ") << c.script;
  }
}

TEST(FormPassTest, ValidateAllReactivatesAFieldLeftEmpty) {
  // The first Down is refused; the second, with the text unchanged, lets
  // the operator on; PgDn on the second field brings the first one back.
  ShellFixture f("{Down}{Down}zz{PgDn}abc{PgDn}");
  std::string a = "     ", b = "     ";
  // Each call of the condition is recorded as the field's first letter and the final flag.
  std::vector<std::pair<char, bool>> calls;
  Condition valid = [&](Session& s, Field& fl, bool final) {
    calls.emplace_back(fl.name[0], final);
    // Both kinds of check run with the checked field made active, including the checks of the
    // final pass.
    EXPECT_EQ(GETACTIVE(s), &fl);
    return NotBlank(s, fl, final);
  };
  std::vector<Field> form = {ALERTGET(Bind(a), "A", "", valid, {}, {}, 5, 2),
                             ALERTGET(Bind(b), "B", "", valid, {}, {}, 6, 2)};
  // With validate_all, PgDn runs a final check over every field from the first, and the first
  // field that fails becomes active again.
  EXPECT_TRUE(READMODAL(f.session(), form, {.validate_all = true}));
  EXPECT_EQ(a, "abc  ");
  EXPECT_EQ(b, "zz   ");
  EXPECT_EQ(calls, (std::vector<std::pair<char, bool>>{
                       {'A', false},                            // the first Down
                       {'B', false}, {'A', true},               // PgDn: B, then the final check
                       {'A', false}, {'A', true}, {'B', true},  // PgDn again
                   }));
  EXPECT_FALSE(f.term().ran_dry());
}

TEST(FormPassTest, AFieldSentBackByTheFinalCheckKeepsTheValueItHadBefore) {
  // 12 is refused, let go on the second Enter, sent back by the final
  // check; RANGECHECK must not take 12 for the unchanged value there, and
  // Esc brings back 5.
  ShellFixture f("12{Enter}{Enter}{Enter}{Enter}{Esc}");
  double n = 5;
  // Bound two wide with no decimals and limited to 1 to 10, so a typed 12 fails the range check.
  std::vector<Field> form = {ALERTGET(Bind(n, 2, 0), "N", "99", Range(xb::Value::Num(1), xb::Value::Num(10)))};
  READMODAL(f.session(), form, {.validate_all = true});
  // Esc on the sent-back field restores the value it had before the pass, not the refused 12.
  EXPECT_EQ(n, 5);
  EXPECT_FALSE(f.term().ran_dry());
}

// A's condition refuses the blank text once. The second Down, with the text unchanged, leaves A
// without asking the condition again, since a second call would have counted a second refusal.
// PgDn on B then ends the form without checking A again.
TEST(FormPassTest, WithoutValidateAllTheSecondAttemptLeavesARefusedField) {
  ShellFixture f("{Down}{Down}{PgDn}");
  std::string a = "   ", b = "   ";
  int refusals = 0;
  Condition valid = [&](Session& s, Field& fl, bool final) {
    const bool ok = NotBlank(s, fl, final);
    refusals += ok ? 0 : 1;
    return ok;
  };
  std::vector<Field> form = {ALERTGET(Bind(a), "A", "", valid, {}, {}, 5, 2),
                             ALERTGET(Bind(b), "B", "", {}, {}, {}, 6, 2)};
  READMODAL(f.session(), form);
  EXPECT_EQ(refusals, 1);
  EXPECT_FALSE(f.term().ran_dry()) << "the form ended on PgDn";
}

// B's fifth argument is a when condition that always refuses, so the cursor skips B going down and
// going up. In A and C the last text typed there wins, and b keeps its blank.
TEST(FormPassTest, WhenRefusedFieldsArePassedInTheDirectionOfTravel) {
  ShellFixture f("a{Down}c{Up}A{Ctrl+End}C{Enter}");
  std::string a = " ", b = " ", c = " ";
  Condition never = [](Session&, Field&, bool) { return false; };
  std::vector<Field> form = {ALERTGET(Bind(a), "A", "", {}, {}, {}, 5, 2),
                             ALERTGET(Bind(b), "B", "", {}, never, {}, 6, 2),
                             ALERTGET(Bind(c), "C", "", {}, {}, {}, 7, 2)};
  READMODAL(f.session(), form);
  EXPECT_EQ(a, "A");
  EXPECT_EQ(b, " ");
  EXPECT_EQ(c, "C");
  EXPECT_FALSE(f.term().ran_dry());
}

// The only entry field refuses entry and a label cannot be entered, so the pass ends at once
// without reading the pending "x" and reports no update.
TEST(FormPassTest, AFormNobodyCanEnterEndsAtOnce) {
  ShellFixture f("x");
  std::string a = " ";
  Condition never = [](Session&, Field&, bool) { return false; };
  std::vector<Field> form = {ALERTGET(Bind(a), "A", "", {}, never), LABEL("tekst")};
  EXPECT_FALSE(READMODAL(f.session(), form));
  EXPECT_EQ(f.term().pending(), 1u);
  std::vector<Field> none;
  // An empty form also ends at once with no update.
  EXPECT_FALSE(READMODAL(f.session(), none));
}

TEST(FormPassTest, SetNextPosJumpsAndValidateAllChecksWhatWasSkipped) {
  for (const bool validate_all : {false, true}) {
    ShellFixture f("{Enter}c{Enter}b{PgDn}");
    std::string a = " ", b = " ", c = " ";
    Condition jump = [](Session& s, Field&, bool final) {
      // Only the entry check jumps, so the final check of A under validate_all does not move the
      // cursor again.
      if (!final) SETNEXTPOS(s, 3);
      return true;
    };
    std::vector<Field> form = {ALERTGET(Bind(a), "A", "", jump, {}, {}, 5, 2),
                               ALERTGET(Bind(b), "B", "", NotBlank, {}, {}, 6, 2),
                               ALERTGET(Bind(c), "C", "", {}, {}, {}, 7, 2)};
    READMODAL(f.session(), form, {.validate_all = validate_all});
    // Under validate_all the jump over B stops at B, which takes "c";
    // otherwise B is never visited.
    EXPECT_EQ(b, validate_all ? "c" : " ") << validate_all;
    EXPECT_EQ(c, validate_all ? "b" : "c") << validate_all;
  }
}

// Space presses "Koniec", whose READKILL ends the pass before "Dalej" can run.
TEST(FormPassTest, ReadKillEndsThePassAndTheOkActionMayKeepTheForm) {
  ShellFixture f("{Space}");
  int after = 0;
  std::vector<Field> kill = {BUTTONNEW(std::string("Koniec"), [](Session& s, Field&) { READKILL(s); }),
                             BUTTONNEW(std::string("Dalej"), [&](Session&, Field&) { ++after; })};
  READMODAL(f.session(), kill);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(f.term().pending(), 0u);
  EXPECT_FALSE(f.term().ran_dry());

  // The OK action refuses while the text is empty: the pass goes on.
  ShellFixture g("{PgDn}x{PgDn}");
  std::string text = " ";
  int asked = 0;
  std::vector<Field> form = {ALERTGET(Bind(text), "T", "", {}, {}, {}, 5, 2),
                             BUTTONOK(
                                 [&](Session&, Field& active) {
                                   ++asked;
                                   // Clearing the active field's exit refuses the OK, so the pass
                                   // goes on. Here "x" is typed into the field, and the second
                                   // PgDn is accepted.
                                   if (text == " ") active.exit = Exit::kNone;
                                 },
                                 {}, 7, 2)};
  READMODAL(g.session(), form);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(text, "x");
  EXPECT_FALSE(g.term().ran_dry());
}

// Space on the outer button runs an inner pass, and "x{Enter}" fills and ends it. Down and Enter
// on the unchanged outer field end the outer pass with no update. After each pass, the active
// field and the updated flag are those of the enclosing pass, or null and false when no pass
// remains.
TEST(FormPassTest, StateOfANestedPassIsRestored) {
  ShellFixture f("{Space}x{Enter}{Down}{Enter}");
  std::string inner_text = " ", outer_text = " ";
  Field* active_after_inner = nullptr;
  bool inner_updated = false;
  std::vector<Field> outer = {
      BUTTONNEW(std::string("Więcej"),
                [&](Session& s, Field&) {
                  std::vector<Field> inner = {ALERTGET(Bind(inner_text), "I", "", {}, {}, {}, 10, 2)};
                  inner_updated = READMODAL(s, inner);
                  active_after_inner = GETACTIVE(s);
                }),
      ALERTGET(Bind(outer_text), "O", "", {}, {}, {}, 6, 2),
  };
  EXPECT_FALSE(READMODAL(f.session(), outer));
  EXPECT_TRUE(inner_updated);
  EXPECT_EQ(inner_text, "x");
  EXPECT_EQ(active_after_inner, &outer[0]);
  EXPECT_FALSE(UPDATED(f.session()));
  EXPECT_EQ(GETACTIVE(f.session()), nullptr);
}

// MW_LINIA makes row 24 the key-hint row. Clicks at row 6 col 4 and row 5 col 3 enter B and A. The
// click at row 20 col 5 hits no field and goes to the mouse callback. The click on row 24 col 10
// acts as Esc: it abandons the edit of A but keeps the update already made to B.
TEST(FormPassTest, MouseClicksMoveBetweenFieldsAndTheKeyHintRowIsEsc) {
  ShellFixture f("{Click 6 4}b{Click 5 3}a{Click 20 5}{Click 24 10}");
  f.session().vars().Public("MW_LINIA", xb::Value::Num(24));
  std::string a = "   ", b = "   ";
  std::vector<std::pair<int, int>> clicks;
  std::vector<Field> form = {ALERTGET(Bind(a), "A", "", {}, {}, {}, 5, 2),
                             ALERTGET(Bind(b), "B", "", {}, {}, {}, 6, 2)};
  const bool updated = READMODAL(f.session(), form, {.mouse = [&](Session&, int r, int c, int) { clicks.emplace_back(r, c); }});
  EXPECT_EQ(b, "b  ");
  EXPECT_EQ(a, "   ") << "the click on the key-hint row undid the field";
  EXPECT_TRUE(updated);
  EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{20, 5}}));
  EXPECT_EQ(f.con().LastKey(), key::kEsc);
}

TEST(FormPassTest, NormalGetTakesTheCursorPositionAndMovesItPastTheField) {
  ShellFixture f("9{Enter}");
  double price = 1234.5;
  f.screen().SetCursor(5, 10);
  // The field takes its place from the cursor at row 5, col 10. Its name drops the part before
  // "->" and the bracketed part and is upper-cased.
  Field get = NORMALGET(f.session(), Bind(price, 10, 2), "km->cena[2]", "999,999.99");
  EXPECT_EQ(get.row, 5);
  EXPECT_EQ(get.col, 10);
  EXPECT_EQ(get.name, "CENA");
  // The cursor moves on by the ten columns of the picture, to col 20.
  EXPECT_EQ(f.screen().cursor_col(), 20);
  GETCARGOPREPARE(get, {.help_key = "CENA_ZAK", .prompt = "Cena: ", .description = " PLN"});
  EXPECT_EQ(get.help_key, "CENA_ZAK");
  std::vector<Field> form = {get};
  EXPECT_TRUE(READMODAL(f.session(), form));
  EXPECT_EQ(price, 9);
  // The prompt starts at col 10, followed by the value right-aligned in ten columns and then the
  // description.
  EXPECT_EQ(f.Line(5), "          Cena:       9.00 PLN");
  // Field names are upper-cased and cut to ten characters.
  EXPECT_EQ(FieldName("bardzo_dluga_nazwa"), "BARDZO_DLU");
}

TEST(FormPassTest, PromptsDescriptionsAndOffsets) {
  ShellFixture f("{Wait}{Enter}");
  double n = 7;
  std::vector<Field> form = {ALERTGET(Bind(n, 5, 1), "N", "99.9", {}, {},
                                      {.prompt = "Ile: ", .description = " szt."}, 1, 1)};
  // The offsets move the field from row 1, col 1 to row 4, col 11. The prompt "Ile: " fills cols
  // 11 to 15, and the five-wide value starts at col 16.
  READMODAL(f.session(), form, {.row_offset = 3, .col_offset = 10});
  EXPECT_EQ(f.WaitLine(0, 4), "           Ile:  7.0 szt.");
  EXPECT_EQ(f.WaitScreen(0).At(4, 16).attr, f.session().Enh(C_S));
  EXPECT_EQ(f.WaitScreen(0).At(4, 11).attr, f.session().Std(C_S));
  // After the pass ends, the value is redrawn in the unselected colour of C_S.
  EXPECT_EQ(f.screen().At(4, 16).attr, f.session().color(C_S).unselected.attr()) << "left: other fields' colour";
}

}  // namespace
}  // namespace shell
