// MYALERT with a form, as the parameter screens use it.
#include <gtest/gtest.h>

#include "console/keys.h"
#include "console/text.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

namespace key = console::key;
using console::Text;
using testing::ShellFixture;
using xb::Value;

// The warehouse month "RRMM" with a month from 01 to 12.
bool MonthOk(Session&, Field& f, bool) {
  // Only the last two of the four digits are checked as a month: "1513" gives 13 and fails, while
  // "1412" passes.
  const std::string m = f.Get().str();
  if (m.size() != 4 || m.find_first_not_of("0123456789") != std::string::npos) return false;
  const int month = std::stoi(m.substr(2, 2));
  return month >= 1 && month <= 12;
}

struct MonthBox {
  // Each box has its own fixture built from the key script and a public MKCMC preset to "1501".
  // Month() therefore shows whether the form wrote the variable back.
  explicit MonthBox(const char* script) : f(script) {
    f.session().vars().Public("MKCMC", Value::Char("1501"));
    form.push_back(ALERTGET(MemVar(f.session(), "MKCMC"), "MKCMC", "@R 9999", MonthOk, {},
                            {.prompt = "M-c magazynowy RRMM:"}));
  }
  int Run() {
    return MYALERT(f.session(), Text("Zmiana miesiąca magazynowego;Używaj tej funkcji rozważnie!!!!"), form);
  }
  std::string Month() { return f.session().vars().Text("MKCMC"); }

  ShellFixture f;
  std::vector<Field> form;
};

TEST(AlertFormTest, AMonthThatIsNoMonthCannotLeaveTheFieldAndEscKeepsTheOldOne) {
  // Month 13 is refused at Enter, so Esc leaves 1501 in place. Only a valid month confirmed with
  // Enter gives 1 and the new value.
  const struct {
    const char* script;
    int result;
    const char* month;
  } cases[] = {
      {"1502{Enter}", 1, "1502"},
      {"1513{Enter}{Esc}", 0, "1501"},
      // Enter once more lets the field go, but the check before the window
      // closes sends the operator back to it.
      {"1513{Enter}{Enter}{Esc}", 0, "1501"},
      {"1513{Enter}{Enter}{Home}1412{Enter}", 1, "1412"},
      {"{Esc}", 0, "1501"},
  };
  // For every script the test checks the result, the variable, the last key (Enter for 1, Esc for
  // 0), and that the script did not run dry.
  for (const auto& c : cases) {
    MonthBox box(c.script);
    EXPECT_EQ(box.Run(), c.result) << c.script;
    EXPECT_EQ(box.Month(), c.month) << c.script;
    EXPECT_EQ(box.f.con().LastKey(), c.result ? key::kEnter : key::kEsc) << c.script;
    EXPECT_FALSE(box.f.term().ran_dry()) << c.script;
  }
}

TEST(AlertFormTest, TheDialogShowsTheMessageAndTheFieldsAndPutsTheScreenBack) {
  // WaitScreen(0) and WaitRow(0, ...) below read the screen as it stood at this {Wait}, while the
  // dialog was open.
  MonthBox box("{Wait}{Enter}");
  RAMA0(box.f.session(), "Tytul");
  CMT(box.f.session(), "stopka");
  const std::string before = box.f.ScreenText(box.f.screen());
  EXPECT_EQ(box.Run(), 1);
  // 2 message lines, a blank row, one field: 6 rows high, centred.
  const int top = (25 - 6) / 2;
  const std::string screen = box.f.ScreenText(box.f.WaitScreen(0));
  EXPECT_NE(box.f.WaitRow(0, top).find("═ Win VELT ═"), std::string::npos) << screen;
  EXPECT_NE(box.f.WaitRow(0, top + 1).find("Zmiana miesiąca magazynowego"), std::string::npos) << screen;
  // The field is on row top + 4, below the top border, the two message lines and the blank row.
  EXPECT_NE(box.f.WaitRow(0, top + 4).find("║ M-c magazynowy RRMM:1501"), std::string::npos) << screen;
  EXPECT_EQ(box.f.ScreenText(box.f.screen()), before);
  EXPECT_EQ(box.f.session().dialog_depth, 0);
}

TEST(AlertFormTest, AParameterScreenWithCheckBoxRadioChoicesAndButtons) {
  // Space ticks the check box, two Downs reach the second radio button and Space selects it, then
  // Down reaches OK and Enter presses it once.
  ShellFixture f("{Wait}{Space}{Down}{Down}{Space}{Down}{Enter}");
  bool values = false;
  Value mode = Value::Num(1);
  int oks = 0;
  std::vector<Field> form = {
      CHECKBOX(Bind(values), Text(" zmieniać gdy są różnice wartości:")),
      RADIOBUTTON(Bind(mode), Value::Num(1), " pierwszy"),
      RADIOBUTTON(Bind(mode), Value::Num(2), " drugi"),
      BUTTONOK([&](Session&, Field&) { ++oks; }),
      BUTTONCANCEL(),
  };
  EXPECT_EQ(MYALERT(f.session(), Text("Program standardowo kontroluje tylko różnice ilościowe"), form), 1);
  EXPECT_TRUE(values);
  EXPECT_EQ(mode.num(), 2);
  EXPECT_EQ(oks, 1);
  EXPECT_EQ(f.con().LastKey(), key::kPgDn);
  // One field per row under the message and a blank row: 9 rows high.
  const int body = (25 - 9) / 2 + 3;
  const console::Screen& w0 = f.WaitScreen(0);
  EXPECT_NE(f.WaitRow(0, body).find("zmieniać gdy są różnice wartości:[ ]"), std::string::npos) << f.ScreenText(w0);
  EXPECT_NE(f.WaitRow(0, body + 1).find("(■) pierwszy"), std::string::npos);
  EXPECT_NE(f.WaitRow(0, body + 2).find("( ) drugi"), std::string::npos);
  EXPECT_NE(f.WaitRow(0, body + 3).find("[OK]"), std::string::npos);
  EXPECT_NE(f.WaitRow(0, body + 4).find("[Przerwij]"), std::string::npos);
  // In the colours of messages: the active field in the second pair.
  const int box = static_cast<int>(w0.RowText(body).find("[ ]"));
  EXPECT_EQ(w0.At(body, box).attr, f.session().Enh(C_K));
  EXPECT_EQ(w0.At(body, box - 1).attr, f.session().Std(C_K));
}

TEST(AlertFormTest, FieldsThatDoNotFitAreLeftOutAndEscGivesZero) {
  ShellFixture f("{Ctrl+End}x{Esc}");
  std::vector<std::string> texts(30, " ");
  std::vector<Field> form;
  // Thirty stacked fields under one message line, of which only the first 19 fit.
  for (size_t i = 0; i < texts.size(); ++i) form.push_back(ALERTGET(Bind(texts[i]), "T", "", {}, {}, {}));
  EXPECT_EQ(MYALERT(f.session(), "Dużo pól", form), 0);
  // Under one message line the window has room for 19 rows.
  EXPECT_EQ(texts[18], " ") << "Esc undid the last field shown";
  EXPECT_EQ(form[18].exit, Exit::kEscape);
  EXPECT_EQ(form[19].exit, Exit::kNone) << "never shown";
}

}  // namespace
}  // namespace shell
