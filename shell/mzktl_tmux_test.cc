// The real program in a real terminal: build/mzktl in tmux at 80×25 on a
// small installation, driven by tmux's keys and read back with
// capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "console/tmux_testing.h"
#include "shell/install_fixture.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Each test's own tmux server.
class Tmux : public console::testing::TmuxSession {
 public:
  explicit Tmux(const std::string& command) : TmuxSession("mz-shell-test", command) {}
};

class MzktlInTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(access(binary_.c_str(), X_OK), 0) << binary_;
    // One branch, one data set and an operator without a password: the
    // start asks for the identifier only, never for the data set.
    FixtureInstallation one;
    one.branches = {{1, "CENTRALA", "Centrala"}};
    one.sets = {{1, "Firma", "CENTRALA"}};
    one.sets[0].month = "9401";
    one.users = {{" 0", "ADMIN", "Administrator", "", "55555", kAllValues, kAllValues}};
    std::string error;
    ASSERT_TRUE(BuildInstallation(inst_.root(), one, &error)) << error;
    inst_.WriteHelp({{"__KONIEC", 5, "Zakończenie pracy", "Koniec pracy z modułem.\r\nDruga linia pomocy."},
                     {"__POWRÓT", 0, "Powrót do poprzedniego menu", ""}});
  }
  std::string Command(const std::string& env = "") const {
    return "cd " + inst_.root() + " && env TERM=tmux-256color LC_ALL=C.UTF-8 MZ_REGISTRY=" + inst_.root() +
           "/registry " + env + " " + binary_ + " --root " +
           inst_.root() + " PARAM; echo EXIT $?; sleep 30";
  }

  const std::string binary_ = MZ_BUILD_DIR "/mzktl";
  testing::Installation inst_;
};

// Logs the operator without a password in and waits for the main menu.
void LogInAsAdmin(Tmux& tmux) {
  ASSERT_TRUE(tmux.WaitForText("Podaj identyfikator")) << tmux.Capture();
  tmux.Keys("ADMIN Enter");
  ASSERT_TRUE(tmux.WaitForText("F1-POMOC")) << tmux.Capture();
}

TEST_F(MzktlInTmuxTest, MenusKeysAndBoxesInAUtf8Terminal) {
  Tmux tmux(Command());
  LogInAsAdmin(tmux);
  EXPECT_EQ(tmux.Line(0), "MZKTL M-C 94.01                 SKLAD-PRZEGLAD v.810.034                 Kelvora");
  EXPECT_EQ(tmux.Line(3), "  ╔" + Repeat("═", 33) + "╗");
  EXPECT_EQ(tmux.Line(4), "  ║ 0 Zakończenie pracy modułu      ║");
  EXPECT_EQ(tmux.Line(10), "  ║ I Informacja o module           ║");
  EXPECT_EQ(tmux.Line(11), "  ╚" + Repeat("═", 33) + "╝");
  EXPECT_NE(tmux.Line(24).find("Zakończenie pracy"), std::string::npos);

  // "3" opens INNE beside its item; the main menu turns inactive.
  tmux.Keys("3");
  ASSERT_TRUE(tmux.WaitForText("10 Zmiana dług.pola nrser")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(3), "  ┌" + Repeat("─", 33) + "┐");
  EXPECT_EQ(tmux.Line(8).rfind("  │ 4 Wybór ╔══", 0), 0u) << tmux.Line(8);
  EXPECT_EQ(tmux.Line(9).rfind("  │ 5 Parame║ 0 Powrót ", 0), 0u) << tmux.Line(9);
  EXPECT_NE(tmux.Line(24).find("Powrót do poprzedniego menu"), std::string::npos);

  // Two arrows down and Enter run item 2, whose function says it is not here.
  tmux.Keys("Down Down Enter");
  ASSERT_TRUE(tmux.WaitForText("Funkcja w przygotowaniu.")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("═ Win VELT ═"), std::string::npos);
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitWithout("Win VELT"));
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout("10 Zmiana")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(3), "  ╔" + Repeat("═", 33) + "╗");

  // F1 on item 0 shows its long help.
  tmux.Keys("Home F1");
  ASSERT_TRUE(tmux.WaitForText("P O M O C")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("│ Koniec pracy z modułem."), std::string::npos);
  EXPECT_NE(tmux.Line(24).find("Strzałki - przewijanie, Esc - wyjście"), std::string::npos);
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout("P O M O C"));

  // Ctrl+F10 turns the corner to the free memory and back.
  tmux.Keys("C-F10");
  ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Line(0).back() == 'k'; })) << tmux.Line(0);
  tmux.Keys("C-F10");
  ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Line(0).ends_with("Kelvora"); })) << tmux.Line(0);

  // Alt+S is the mail hot key; Shift+F1 opens nothing without RMAKE.
  tmux.Keys("M-s");
  ASSERT_TRUE(tmux.WaitForText("Funkcja w przygotowaniu.")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitWithout("Win VELT"));
  const std::string before = tmux.Capture();
  tmux.Keys("S-F1");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(tmux.Capture(), before);

  // Esc asks; "T" ends the program with the terminal put back.
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Koniec pracy modułu MZKTL ?")) << tmux.Capture();
  tmux.Keys("T");
  ASSERT_TRUE(tmux.WaitForText("EXIT 0")) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find("║"), std::string::npos) << tmux.Capture();
}

TEST_F(MzktlInTmuxTest, ShiftF1ReachesTheHelpEditorPlaceWithRmake) {
  Tmux tmux(Command("RMAKE=1"));
  LogInAsAdmin(tmux);
  tmux.Keys("S-F1");
  ASSERT_TRUE(tmux.WaitForText("Edycja pomocy: __KONIEC")) << tmux.Capture();
  tmux.Keys("Enter Escape");
  ASSERT_TRUE(tmux.WaitForText("Koniec pracy modułu MZKTL ?")) << tmux.Capture();
  tmux.Keys("Right Enter");
  ASSERT_TRUE(tmux.WaitWithout("Koniec pracy modułu")) << "Nie";
  tmux.Keys("Escape");  // alone: Esc followed at once by a letter is Alt+letter
  ASSERT_TRUE(tmux.WaitForText("Koniec pracy modułu MZKTL ?")) << tmux.Capture();
  tmux.Keys("T");
  ASSERT_TRUE(tmux.WaitForText("EXIT 0")) << tmux.Capture();
}

// Five wrong logins end the program.  The warning stays on the screen for a
// while before the end, and on the terminal's normal screen after it, where
// the operator finds it when the program's own screen is gone.
TEST_F(MzktlInTmuxTest, TheWarningAfterFiveWrongLoginsOutlivesTheProgram) {
  Tmux tmux(Command());
  const std::string warning = "U W A G A !!! - Próba uruchomienia programu przez osobę nieupoważnioną";
  for (int attempt = 1; attempt <= 5; ++attempt) {
    ASSERT_TRUE(tmux.WaitForText("Podaj identyfikator")) << attempt << "\n" << tmux.Capture();
    tmux.Keys("NIKT Enter");
    ASSERT_TRUE(tmux.WaitForText("Podałeś błędne dane !")) << attempt << "\n" << tmux.Capture();
    tmux.Keys("Enter");  // "Nie": try again
    ASSERT_TRUE(tmux.WaitWithout("Podałeś błędne dane !")) << attempt << "\n" << tmux.Capture();
  }
  ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Line(0) == warning; })) << tmux.Capture();
  // Still there a second later: the program holds it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(tmux.Line(0), warning) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find("EXIT"), std::string::npos) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("EXIT 1", 15000)) << tmux.Capture();
  const std::string after = tmux.Capture();
  EXPECT_NE(after.find(warning + "\nEXIT 1"), std::string::npos) << after;
  EXPECT_EQ(after.find("Podaj identyfikator"), std::string::npos) << after;
}

// The register of running modules names the operator of the running
// program, and loses the entry when the program ends.
TEST_F(MzktlInTmuxTest, TheRegisterOfRunningModulesNamesTheOperator) {
  Tmux tmux(Command());
  LogInAsAdmin(tmux);
  const std::string register_file = inst_.root() + "/QX/INSTAL/RejStart.ini";
  const std::string text = xb::testing::ReadAll(register_file);
  EXPECT_NE(text.find("*MZKTL]\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("=ADMIN\r\n"), std::string::npos) << text;
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Koniec pracy modułu MZKTL ?")) << tmux.Capture();
  tmux.Keys("T");
  ASSERT_TRUE(tmux.WaitForText("EXIT 0")) << tmux.Capture();
  EXPECT_EQ(xb::testing::ReadAll(register_file).find("=ADMIN"), std::string::npos);
}

// The whole start on an installation made by the demo generator: log in
// with a password, choose the branch and the data set, open every submenu,
// leave with "Tak".
TEST(MzktlOnDemoTest, LogsInChoosesADataSetWalksEveryMenuAndLeaves) {
  if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  const std::string mzdemo = MZ_BUILD_DIR "/mzdemo", mzktl = MZ_BUILD_DIR "/mzktl";
  if (access(mzdemo.c_str(), X_OK) != 0) GTEST_SKIP() << "build/mzdemo is not built";
  xb::testing::TempDir root;
  ASSERT_EQ(system((mzdemo + " --root " + root.path() + " --cards 20 --lines 200 >/dev/null").c_str()), 0);
  Tmux tmux("cd " + root.path() + " && env TERM=tmux-256color LC_ALL=C.UTF-8 MZ_REGISTRY=" + root.path() +
            "/registry " + mzktl + " --root " + root.path() + "; echo EXIT $?; sleep 30");
  ASSERT_TRUE(tmux.WaitForText("Podaj identyfikator")) << tmux.Capture();
  tmux.Keys("JAN Enter");
  ASSERT_TRUE(tmux.WaitForText("JAN podaj hasło")) << tmux.Capture();
  tmux.Keys("demo Enter");
  ASSERT_TRUE(tmux.WaitForText("Wybierz oddział")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Wybierz zestaw danych")) << tmux.Capture();
  tmux.Keys("Down Enter");
  ASSERT_TRUE(tmux.WaitForText("F1-POMOC")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(1).rfind("Zestaw danych:Firma 2025", 0), 0u) << tmux.Line(1);
  EXPECT_NE(tmux.Line(1).find("Oddział:CENTRALA"), std::string::npos) << tmux.Line(1);
  EXPECT_NE(tmux.Line(0).find("M-C 25.03"), std::string::npos) << tmux.Line(0);

  // Every submenu, by its keys from the main menu, and back with Esc.
  const struct {
    const char* keys;  // one menu key after another
    const char* shows;
  } kMenus[] = {
      {"1", "F Kontrola ceny Ewidencyjnej w KP z KM"},
      {"2", "2 Pełne odtworzenie kartotek"},
      {"21", "H Kasowanie duplikatow pozycji dokum. w m-cu 1501"},
      {"213", "2 Na podst. obrotów rocznych"},
      {"3", "10 Zmiana dług.pola nrser"},
      {"33", "6 Wczytanie nowych nazw dla produktów"},
  };
  for (const auto& m : kMenus) {
    const std::string keys = m.keys;
    for (char k : keys) {
      tmux.Keys(std::string(1, k));
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ASSERT_TRUE(tmux.WaitForText(m.shows)) << keys << "\n" << tmux.Capture();
    for (size_t i = 0; i < keys.size(); ++i) {
      tmux.Keys("Escape");
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ASSERT_TRUE(tmux.WaitWithout(m.shows)) << keys << "\n" << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Line(3).rfind("  ╔", 0) == 0; }))
        << "back in the main menu after " << keys << "\n" << tmux.Capture();
  }

  tmux.Keys("0");
  ASSERT_TRUE(tmux.WaitForText("Koniec pracy modułu MZKTL ?")) << tmux.Capture();
  tmux.Keys("T");
  ASSERT_TRUE(tmux.WaitForText("EXIT 0")) << tmux.Capture();
}

}  // namespace
}  // namespace shell
