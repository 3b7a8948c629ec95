/*
 * Tests drive the module's menus through a ShellFixture fed a key script, then check the screens
 * it recorded, the calls the items made and how the work ended. Calls puts one recording callback
 * under each procedure name, so a run item becomes a line of text in a log. MenusTest makes a
 * fresh fixture per run on one shared installation, counts table closes through a hook and runs
 * MZKTL3 to its end. Most scripts close with "{Esc}T", the end question answered "Tak", so that
 * MZKTL3 returns. MenuTexts and FollowMenuPath are tested without a screen.
 */
#include "shell/menus.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

#include "shell/menu.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

using console::Text;
using testing::Installation;
using testing::ShellFixture;
using xb::Value;

// The procedures the menu items call, registered to note each call.
struct Calls {
  // One entry per call, in call order, as "NAME(args)"; tests that run several scripts clear it
  // themselves.
  std::vector<std::string> log;

  void RegisterAll(Session& s) {
    // An item whose name is missing from this list shows the notice for an unregistered procedure
    // instead of adding to the log.
    for (const char* name :
         {"SPOJ", "KM_Z_KMP", "KC_NAL", "KONTR_ILM", "KONTR_ILR", "KONTR_CE", "SZUK_DUP", "KONTR_UJ2", "RAPZAOK",
          "RAPZKART", "OBR_KONTR", "KONTR_MM", "CENAE", "NALICZALL", "NALICZO", "KP_Z_KM", "KM_ST_A", "NAPKMP",
          "NALKMPZPAM", "ROWKMPZKM", "AKTUKMP", "UZUPKM", "NRDOKUM", "KAS1501", "EWNR", "MCOBL", "JMAT", "INDZB",
          "SPRKLI", "OSTRUCH", "WYDRAP", "DLNRSER", "ZMSWW", "RAZEMSWW", "ZMSWW3", "ZMSWWDL", "NEWNAME", "WYBZEST",
          "SETUP", "GCFGINFO"}) {
      // The lambda holds the literal's pointer and this, so the Calls must outlive every session
      // it registered into.
      s.callbacks().Register(name, [this, name](Session&, std::vector<Value>& args) {
        std::string call = std::string(name) + "(";
        for (const Value& a : args) {
          // Character values are quoted, logical ones become .T./.F. and anything else its number
          // cut to int; arguments are joined with no separator, which is enough while each case
          // has at most one.
          call += a.is_char() ? "\"" + a.str() + "\"" : a.is_logical() ? (a.logical() ? ".T." : ".F.") : std::to_string(static_cast<int>(a.num()));
        }
        log.push_back(call + ")");
        return Value();
      });
    }
  }
};

class MenusTest : public ::testing::Test {
 protected:
  // The two help entries give row 24 a short text for item 0 and for each submenu's "Powrót".
  void SetUp() override {
    inst_.WriteHelp({{"__KONIEC", 5, "Zakończenie pracy", "Kończy pracę modułu."},
                     {"__POWRÓT", 0, "Powrót do poprzedniego menu", ""}});
  }
  // MZKTL3 plays the whole script before returning; the fixture is handed back so a test can read
  // the screens it recorded.
  std::unique_ptr<ShellFixture> Run(std::string_view script, bool register_calls = true) {
    auto f = std::make_unique<ShellFixture>(script, inst_.root());
    // Counts ends of work; a run that ends through the menu is expected to close the tables once.
    f->session().hooks().close_tables = [this] { ++closes_; };
    if (register_calls) calls_.RegisterAll(f->session());
    MZKTL3(f->session());
    return f;
  }
  Installation inst_;
  Calls calls_;
  int closes_ = 0;
};

TEST_F(MenusTest, MainMenuAndTheEndOfWork) {
  // Screen 0 is the main menu, screen 1 the question after Esc, screen 2 the menu again after
  // "Nie".
  auto f = Run("{Wait}{Esc}N{Wait}{Esc}T");
  const Session& s = f->session();
  EXPECT_EQ(f->WaitRow(0, 0), "MZKTL M-C 94.01                 SKLAD-PRZEGLAD v.810.034                 Kelvora");
  const char* items[] = {"0 Zakończenie pracy modułu", "1 Funkcje kontrolne", "2 Funkcje odbudowy bazy", "3 Funkcje inne",
                         "4 Wybór oddziału/zestawu danych", "5 Parametry drukarki", "I Informacja o module"};
  EXPECT_EQ(f->WaitLine(0, 3), "  ╔═════════════════════════════════╗");
  for (int i = 0; i < 7; ++i) {
    // Each text is padded to 31 in console form before conversion, so a blank on each side makes
    // the 33 columns between the double lines.
    EXPECT_EQ(f->WaitLine(0, 4 + i), "  ║ " + testing::Utf8(PadRight(Text(items[i]), 31)) + " ║") << i;
  }
  EXPECT_EQ(f->WaitLine(0, 11), "  ╚═════════════════════════════════╝");
  EXPECT_EQ(f->WaitScreen(0).At(4, 4).attr, s.Std(C_I1));
  // 70 centred columns plus the 10 of " F1-POMOC " fill the 80-column row.
  EXPECT_EQ(f->WaitRow(0, 24), testing::Utf8(PadCenter(Text("Zakończenie pracy"), 70)) + " F1-POMOC ");
  // Esc chose item 0, which asks; "Nie" goes back to the menu at item 0.
  EXPECT_NE(f->ScreenText(f->WaitScreen(1)).find("Koniec pracy modułu MZKTL ?"), std::string::npos);
  EXPECT_NE(f->ScreenText(f->WaitScreen(1)).find("Tak  Nie"), std::string::npos);
  EXPECT_EQ(f->WaitScreen(2).At(4, 4).attr, s.Std(C_I1));
  EXPECT_EQ(f->waits().size(), 4u) << "\"Tak\" ended the module";
  EXPECT_EQ(closes_, 1);
  EXPECT_TRUE(calls_.log.empty());
  EXPECT_TRUE(f->session().call_stack().empty());
}

TEST_F(MenusTest, SubmenusOpenBesideTheChosenItemAndEscReturnsToIt) {
  // "3" opens INNE, "1" runs its first item, the first Esc leaves INNE and the second asks to end.
  auto f = Run("{Wait}3{Wait}1{Wait}{Esc}{Wait}{Esc}T");
  const Session& s = f->session();
  // INNE from item 4 of a menu at 3,2: one row below that item, ten
  // columns right: 8,12.
  EXPECT_EQ(f->WaitScreen(1).At(8, 12).ch, 0xC9) << f->ScreenText(f->WaitScreen(1));
  EXPECT_NE(f->WaitRow(1, 9).find("║ 0 Powrót "), std::string::npos);
  EXPECT_NE(f->WaitRow(1, 19).find("║ 10 Zmiana dług.pola nrser "), std::string::npos);
  EXPECT_EQ(f->WaitLine(1, 3), "  ┌─────────────────────────────────┐") << "the parent drawn inactive";
  EXPECT_EQ(f->WaitScreen(1).At(7, 4).attr, s.Std(C_I));
  // "1" is the first item beginning with 1, never "10 ...".
  EXPECT_EQ(calls_.log, std::vector<std::string>{"EWNR()"});
  EXPECT_NE(f->WaitRow(1, 24).find("Powrót do poprzedniego menu"), std::string::npos) << "help common to all systems";
  // INNE's box starts at row 8, so item 0 is on row 9, item 1 on row 10, and the text starts two
  // columns in, at 14.
  EXPECT_EQ(f->WaitScreen(2).At(10, 14).attr, s.Std(C_I1)) << "INNE again, at the item run";
  // Back in the main menu on the item that opened INNE; INNE is gone.
  EXPECT_EQ(f->WaitScreen(3).At(7, 4).attr, s.Std(C_I1));
  EXPECT_EQ(f->WaitLine(3, 3), "  ╔═════════════════════════════════╗");
  // Row 12 is past the main box, which ends at 11, so any double line there would be INNE left on
  // screen.
  EXPECT_EQ(f->WaitRow(3, 12).find("║"), std::string::npos);
}

// Each script leaves one Esc per open submenu, so the appended "{Esc}T" always meets the main
// menu; "3{Up}{Enter}" wraps from INNE's first item to its last, DLNRSER.
TEST_F(MenusTest, ItemsRunTheirProceduresWithTheirArguments) {
  const struct {
    const char* script;
    const char* call;
  } cases[] = {
      {"12{Esc}", "KM_Z_KMP(\"K\")"},
      {"1F{Esc}", "CENAE(\"K\")"},
      {"2132{Esc}{Esc}{Esc}", "KM_ST_A(2)"},
      {"21A{Esc}{Esc}", "KONTR_CE(.T.)"},
      {"21h{Esc}{Esc}", "KAS1501()"},
      {"3{Up}{Enter}{Esc}", "DLNRSER()"},
      {"334{Esc}{Esc}", "ZMSWW3(.T.)"},
      {"36{Esc}", "INDZB(\"RC\")"},
      {"5", "SETUP(\"MZ\")"},
      {"i", "GCFGINFO()"},
  };
  for (const auto& c : cases) {
    calls_.log.clear();
    SCOPED_TRACE(c.script);
    Run(std::string(c.script) + "{Esc}T");
    EXPECT_EQ(calls_.log, std::vector<std::string>{c.call}) << c.script;
  }
}

TEST_F(MenusTest, ItemsWithoutRightsAreHiddenAndKeepTheirKeysOutOfReach) {
  // Built by hand so the hooks are set before MZKTL0 runs directly as the main menu (parent -1) at
  // 0,0.
  auto f = std::make_unique<ShellFixture>("{Wait}{Up}{Wait}4{Wait}{Esc}T", inst_.root());
  f->session().hooks().user_right = [](int) { return false; };
  f->session().hooks().user_str = [] { return std::string(" 3"); };
  calls_.RegisterAll(f->session());
  MZKTL0(f->session(), true, -1, 0, 0);
  // Five items, 26 wide: rows 4 to 8.
  EXPECT_EQ(f->WaitLine(0, 7), "  ║ 3 Funkcje inne             ║");
  EXPECT_EQ(f->WaitLine(0, 8), "  ║ I Informacja o module      ║");
  EXPECT_EQ(f->WaitLine(0, 9), "  ╚════════════════════════════╝");
  EXPECT_EQ(f->WaitScreen(1).At(8, 4).attr, f->session().Std(C_I1)) << "Up from the first wraps to I";
  // "4" now matches no shown item, so the highlight stays where Up left it and nothing runs.
  EXPECT_EQ(f->WaitScreen(2).At(8, 4).attr, f->session().Std(C_I1)) << "4 matches nothing shown";
  EXPECT_TRUE(calls_.log.empty());

  // The administrator sees them without the right.
  calls_.log.clear();
  auto g = std::make_unique<ShellFixture>("4{Esc}T", inst_.root());
  g->session().hooks().user_right = [](int) { return false; };
  calls_.RegisterAll(g->session());
  MZKTL0(g->session(), true, -1, 0, 0);
  EXPECT_EQ(calls_.log, std::vector<std::string>{"WYBZEST()"});
}

TEST_F(MenusTest, CtrlF10TogglesTheCornerAndDoesNotRunTheItem) {
  // End moves to I, the last item; each Ctrl+F10 swaps the corner of row 0 while the menu stays.
  auto f = Run("{Wait}{End}{Ctrl+F10}{Wait}{Ctrl+F10}{Wait}{Esc}T");
  EXPECT_TRUE(calls_.log.empty());
  // The corner is the last word of row 0.
  const std::string corner = f->WaitLine(1, 0).substr(f->WaitLine(1, 0).rfind(' ') + 1);
  EXPECT_EQ(corner.back(), 'k') << f->WaitLine(1, 0);
  EXPECT_EQ(f->WaitScreen(1).At(10, 4).attr, f->session().Std(C_I1)) << "the highlight stays on I";
  EXPECT_EQ(f->WaitLine(2, 0), f->WaitLine(0, 0)) << "and back to the supplier";
}

TEST_F(MenusTest, AnItemWithoutItsProcedureSaysSo) {
  // With nothing registered, item 5 shows the notice and Enter closes it.
  auto f = Run("{Wait}5{Enter}{Wait}{Esc}T", false);
  EXPECT_TRUE(f->EverShown("Funkcja w przygotowaniu."));
  EXPECT_EQ(f->WaitScreen(-2).At(9, 4).attr, f->session().Std(C_I1)) << "back in the menu at 5";
}

TEST_F(MenusTest, AnErrorInAnItemEndsTheModuleWithTheMenusOnTheStack) {
  // The error table is written relative to the working directory, so it must be the installation
  // root that the check opens.
  testing::InDirectory cwd(inst_.root());
  auto f = std::make_unique<ShellFixture>("12{Enter}K", inst_.root());
  f->session().callbacks().Register("KM_Z_KMP", [](Session& s, std::vector<Value>&) -> Value {
    // The frame puts KM_Z_KMP with 40 on the call stack, above the menus, before the throw.
    Procedure p(s, "KM_Z_KMP", 40);
    throw std::logic_error("brak pola");
  });
  EXPECT_THROW(MZKTL3(f->session()), ProgramEnd);
  auto t = xb::Table::Open(inst_.File("ERRORLOG.DBF"));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.value()->GoTop().ok());
  // The place is padded to 20 characters: 8 for the name, 3 blanks, 4 for "(40)", 5 more blanks.
  EXPECT_EQ(t.value()->Get("LOCATION").str(), "KM_Z_KMP   (40)     ");
  const std::string memo = t.value()->Get("MEMO").str();
  const size_t stack = memo.find("CallStack:");
  // Searched only after "CallStack:", innermost frame first: the item, then its menu, the main
  // menu and the program.
  for (const char* line : {"  0 KM_Z_KMP    (40)", "  1 KONTROLE", "  2 MZKTL0", "  3 MZKTL3"}) {
    EXPECT_NE(memo.find(line, stack), std::string::npos) << line;
  }
  EXPECT_NE(memo.find("Operation:   KONTROLE"), std::string::npos);
}

// SIGTERM while an item runs: its waits answer Esc, so that it stops as the
// operator would stop it, and the end comes at the menu's next wait, with
// the work ended as "Koniec pracy" ends it.  An item that will not take Esc
// for an answer is ended all the same.
TEST_F(MenusTest, AnEndRequestLetsTheRunningItemStopAndEndsTheWorkAtTheMenu) {
  for (const bool takes_esc : {true, false}) {
    SCOPED_TRACE(takes_esc ? "the item takes Esc" : "the item will not take Esc");
    // "11" opens KONTROLE and runs its item 1, SPOJ.
    ShellFixture f("11", inst_.root());
    int left = 0, closes = 0, answers = 0;
    f.session().hooks().logout = [&] { ++left; };
    f.session().hooks().unregister_module = [&](Session&) { ++left; };
    f.session().hooks().close_tables = [&] { ++closes; };
    f.session().callbacks().Register("SPOJ", [&](Session& s, std::vector<Value>&) {
      // The end is requested from inside the item, as a signal arriving while it runs would.
      f.term().RequestEnd(SIGTERM);
      for (;;) {
        const int k = s.console().ReadKey();
        ++answers;
        if (k == console::key::kEsc && takes_esc) return Value();
      }
    });
    try {
      MZKTL3(f.session());
      ADD_FAILURE() << "the program went on";
    } catch (const ExternalEnd& end) {
      // The exit code follows the shell's 128 plus signal number.
      EXPECT_EQ(end.code, 128 + SIGTERM);
      EXPECT_EQ(end.signal, SIGTERM);
    }
    // An item that takes Esc reads once; one that ignores it is answered 100 times before it is
    // ended anyway.
    EXPECT_EQ(answers, takes_esc ? 1 : 100);
    EXPECT_EQ(left, 2) << "logout and the register of running modules";
    EXPECT_EQ(closes, 1);
  }
}

TEST(MenuTextsTest, EveryMenuKeepsItsItemsAndKeys) {
  const struct {
    const char* menu;
    const char* keys;
  } cases[] = {
      {"MZKTL0", "012345I"}, {"KONTROLE", "0123456789ABCF"}, {"NAPRAWA", "012"},
      {"NALSUB", "0123456789ABCDEFGH"}, {"STAKT", "012"}, {"INNE", "01234567891"}, {"ZMIND", "0123456"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> texts = MenuTexts(c.menu);
    std::string keys;
    // Only the first character counts, so INNE's "10" item adds a second '1' at the end of its
    // keys.
    for (const std::string& t : texts) keys += t[0];
    EXPECT_EQ(keys, c.keys) << c.menu;
  }
  EXPECT_EQ(MenuTexts("KONTROLE")[9], Text("9 Zaokrąglenia na wartości           ")) << "trailing blanks kept";
}

// A route through the menus: where it leads, and whether the operator is
// offered every item on the way, by the items' own conditions.
TEST(MenuRouteTest, LeadsToTheProcedureOfTheLastItemWhenEveryItemIsOffered) {
  // rights is what user_right returns for every right asked and number the operator's number, so
  // one flag switches every right-guarded condition at once.
  const struct {
    std::vector<std::string> path;
    bool rights;
    std::string number;
    bool found, offered;
    std::string procedure;
  } cases[] = {
      {{"1 Funkcje kontrolne", "8 Wykaz stanów ujemnych"}, false, " 1", true, true, "KONTR_UJ2"},
      {{"3 Funkcje inne", "3 Zmiana indeksu", "2 Globalne łączenie indeksów- 1 zestaw"}, true, " 1", true, true,
       "RAZEMSWW"},
      {{"3 Funkcje inne", "10 Zmiana dług.pola nrser"}, true, " 1", true, true, "DLNRSER"},
      {{"4 Wybór oddziału/zestawu danych"}, true, " 1", true, true, "WYBZEST"},
      {{"4 Wybór oddziału/zestawu danych"}, false, " 1", true, false, "WYBZEST"},
      {{"5 Parametry drukarki"}, false, " 0", true, true, "SETUP"},
      {{"2 Funkcje odbudowy bazy", "1 Częściowe odtwarzanie kartotek"}, true, " 1", true, true, ""},
      {{"1 Funkcje kontrolne", "8 Wykaz stanów"}, true, " 1", false, false, ""},
      {{"4 Wybór oddziału/zestawu danych", "1 Funkcje kontrolne"}, true, " 1", false, false, ""},
      {{}, true, " 1", false, false, ""},
  };
  for (const auto& c : cases) {
    ShellFixture f;
    f.session().hooks().user_right = [&](int) { return c.rights; };
    f.session().hooks().user_str = [&] { return c.number; };
    std::vector<std::string> path;
    // The texts are converted to the console form before the lookup, as the header asks.
    for (const std::string& item : c.path) path.push_back(Text(item));
    const MenuRoute route = FollowMenuPath(f.session(), path);
    SCOPED_TRACE(c.path.empty() ? std::string("(none)") : c.path.back());
    EXPECT_EQ(route.found, c.found);
    EXPECT_EQ(route.offered, c.offered);
    EXPECT_EQ(route.procedure, c.procedure);
  }
}

}  // namespace
}  // namespace shell
