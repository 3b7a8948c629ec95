// The real program in a real terminal: build/mzktl in tmux at 80×25 on a
// small installation, driven by tmux's keys and read back with
// capture-pane.
#include <gtest/gtest.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console/tmux_testing.h"
#include "shell/install_fixture.h"
#include "shell/shell_testing.h"
#include "xbase/cp852.h"

namespace shell {
namespace {

std::string Repeated(std::string_view s, int n) {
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
  EXPECT_EQ(tmux.Line(3), "  ╔" + Repeated("═", 33) + "╗");
  EXPECT_EQ(tmux.Line(4), "  ║ 0 Zakończenie pracy modułu      ║");
  EXPECT_EQ(tmux.Line(10), "  ║ I Informacja o module           ║");
  EXPECT_EQ(tmux.Line(11), "  ╚" + Repeated("═", 33) + "╝");
  EXPECT_NE(tmux.Line(24).find("Zakończenie pracy"), std::string::npos);

  // "3" opens INNE beside its item; the main menu turns inactive.
  tmux.Keys("3");
  ASSERT_TRUE(tmux.WaitForText("10 Zmiana dług.pola nrser")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(3), "  ┌" + Repeated("─", 33) + "┐");
  EXPECT_EQ(tmux.Line(8).rfind("  │ 4 Wybór ╔══", 0), 0u) << tmux.Line(8);
  EXPECT_EQ(tmux.Line(9).rfind("  │ 5 Parame║ 0 Powrót ", 0), 0u) << tmux.Line(9);
  EXPECT_NE(tmux.Line(24).find("Powrót do poprzedniego menu"), std::string::npos);

  // Two arrows down and Enter run item 2, the month's box; Esc leaves the
  // month and the question that follows, declined, changes nothing.
  tmux.Keys("Down Down Enter");
  ASSERT_TRUE(tmux.WaitForText("M-c magazynowy RRMM:9401")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("═ Win VELT ═"), std::string::npos);
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Zmienić miesiąc")) << tmux.Capture();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout("Win VELT")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(0).rfind("MZKTL M-C 94.01", 0), 0u) << tmux.Line(0);
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout("10 Zmiana")) << tmux.Capture();
  EXPECT_EQ(tmux.Line(3), "  ╔" + Repeated("═", 33) + "╗");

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

// The rows of a screen as capture-pane gives them, without trailing blanks.
std::vector<std::string> Rows(const std::string& screen) {
  std::vector<std::string> rows;
  for (size_t at = 0; at < screen.size();) {
    const size_t end = std::min(screen.find('\n', at), screen.size());
    std::string row = screen.substr(at, end - at);
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
    at = end + 1;
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The screen is 25×80 in any window.  A larger one shows it once, in its top
// left corner, even after the menus have drawn again; a smaller one shows a
// request for a larger window and takes no keys; back at 80×25 the screen is
// there again as it was.
TEST_F(MzktlInTmuxTest, ALargerWindowShowsTheScreenOnceASmallerOneAsksForMore) {
  Tmux tmux(Command());
  LogInAsAdmin(tmux);
  const std::vector<std::string> menu = Rows(tmux.Capture());
  ASSERT_EQ(menu.size(), 25u) << tmux.Capture();

  tmux.Run("resize-window -t t -x 200 -y 60");
  ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Run("display -p -t t '#{window_height}'") == "60\n"; }));
  // A submenu and back: the main menu draws its frame, corner, information
  // panel and help line again.
  tmux.Keys("3");
  ASSERT_TRUE(tmux.WaitForText("10 Zmiana dług.pola nrser")) << tmux.Capture();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout("10 Zmiana dług.pola nrser")) << tmux.Capture();
  tmux.Keys("Home");
  EXPECT_TRUE(tmux.WaitFor([&](const std::string& s) { return Rows(s) == menu; }))
      << "200×60:\n" << tmux.Capture();

  tmux.Run("resize-window -t t -x 60 -y 20");
  ASSERT_TRUE(tmux.WaitForText("Powiększ okno do 80×25 znaków")) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find("MZKTL"), std::string::npos) << tmux.Capture();
  tmux.Keys("3");  // not seen, so not taken
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux.Run("resize-window -t t -x 80 -y 25");
  EXPECT_TRUE(tmux.WaitFor([&](const std::string& s) { return Rows(s) == menu; })) << "80×25:\n" << tmux.Capture();

  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Koniec pracy modułu MZKTL ?")) << tmux.Capture();
  tmux.Keys("T");
  ASSERT_TRUE(tmux.WaitForText("EXIT 0")) << tmux.Capture();
}

// On a demo installation, after the login: the branch and data set
// proposed, which are those of the warehouse data, and the main menu.
void ChooseTheProposedDataSet(Tmux& tmux) {
  ASSERT_TRUE(tmux.WaitForText("Wybierz oddział")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Wybierz zestaw danych")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("F1-POMOC")) << tmux.Capture();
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
  ASSERT_NO_FATAL_FAILURE(ChooseTheProposedDataSet(tmux));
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

// A file of a directory whatever case the program gave its name.
std::string FileIn(const std::string& dir, const std::string& name) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return e.path().string();
  }
  return dir + "/" + name;
}

// The lines of the check report that are not erased, in UTF-8.
std::vector<std::string> ReportLines(const std::string& path) {
  std::vector<std::string> lines;
  xb::OpenOptions o;
  o.mode = xb::ShareMode::kShared;
  o.read_only = true;
  auto t = xb::Table::Open(path, o);
  EXPECT_TRUE(t.ok()) << path << ": " << t.status().ToString();
  if (!t.ok()) return lines;
  for (uint32_t r = 1; r <= (*t)->RecCount(); ++r) {
    EXPECT_TRUE((*t)->GoTo(r).ok());
    if ((*t)->Deleted()) continue;
    std::string line = xb::cp852::ToUtf8((*t)->Get("POLE").str());
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

bool ProcessGone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  // A zombie nobody reaps has ended all the same.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  stat >> pid_field >> name >> state;
  return state == "Z";
}

// SIGTERM while a check shows its findings, or the terminal closed under
// the program (SIGHUP and the end of its input at once) after the check:
// the check ends as Esc would end it, and the program as the end of work
// through the menu ends it.  The check's report lines are on disk, the
// tables it wrote pass the table tool's verification, the register of
// running modules no longer names the operator, and a terminal still there
// is put back.
TEST(MzktlOnDemoTest, SigtermOrAClosedTerminalAfterACheckEndsTheWorkInOrder) {
  if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  const std::string mzdemo = MZ_BUILD_DIR "/mzdemo", mzktl = MZ_BUILD_DIR "/mzktl", xbtool = MZ_BUILD_DIR "/xbtool";
  for (const std::string& tool : {mzdemo, xbtool}) ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool;
  enum How { kSigtermInTheList, kTerminalClosedInTheMenu };
  for (const How how : {kSigtermInTheList, kTerminalClosedInTheMenu}) {
    SCOPED_TRACE(how == kSigtermInTheList ? "SIGTERM in the list window" : "terminal closed in the main menu");
    xb::testing::TempDir root;
    ASSERT_EQ(system((mzdemo + " --root " + root.path() + " --seed 5 --cards 40 --lines 400 >/dev/null").c_str()), 0);
    const std::string dir = root.path() + "/QX/DANE/ZES2", pid_file = root.path() + "/mzktl.pid";
    // The inner shell writes its process id and becomes the program.
    const std::string program = "echo $$ > " + pid_file + "; exec " + mzktl + " --root " + root.path();
    Tmux tmux("cd " + root.path() + " && env TERM=tmux-256color LC_ALL=C.UTF-8 MZ_REGISTRY=" + root.path() +
              "/registry sh -c " + console::testing::ShellQuoted(program) + "; echo EXIT $?; sleep 30");
    ASSERT_TRUE(tmux.WaitForText("Podaj identyfikator")) << tmux.Capture();
    const pid_t pid = std::stoi(xb::testing::ReadAll(pid_file));
    tmux.Keys("ADMIN Enter");
    ASSERT_NO_FATAL_FAILURE(ChooseTheProposedDataSet(tmux));
    const std::string register_file = root.path() + "/QX/INSTAL/RejStart.ini";
    ASSERT_NE(xb::testing::ReadAll(register_file).find("=ADMIN"), std::string::npos);

    // The negative stocks list of the stock cards.
    tmux.Keys("1");
    ASSERT_TRUE(tmux.WaitForText("8 Wykaz stanów ujemnych")) << tmux.Capture();
    tmux.Keys("8");
    ASSERT_TRUE(tmux.WaitForText("Kontrola stanów ujemnych w KMP")) << tmux.Capture();
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitForText(" Wydruk - F9 ", 30000)) << tmux.Capture();

    if (how == kSigtermInTheList) {
      ASSERT_EQ(kill(pid, SIGTERM), 0);
      ASSERT_TRUE(tmux.WaitForText("EXIT " + std::to_string(128 + SIGTERM))) << tmux.Capture();
      EXPECT_EQ(tmux.Capture().find("Wydruk - F9"), std::string::npos) << "terminal not put back\n" << tmux.Capture();
    } else {
      tmux.Keys("Escape");
      ASSERT_TRUE(tmux.WaitWithout(" Wydruk - F9 ")) << tmux.Capture();
      tmux.Keys("Escape");
      ASSERT_TRUE(tmux.WaitWithout("8 Wykaz stanów ujemnych")) << tmux.Capture();
      tmux.Run("kill-server");
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!ProcessGone(pid) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_TRUE(ProcessGone(pid)) << "still running after its terminal was closed";
    }

    const std::vector<std::string> lines = ReportLines(FileIn(dir, "RAPMZKTL.DBF"));
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("Data:") && lines[0].ends_with(" Kontrola stanów ujemnych w KM")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Znaleziono stany ujemne w KM w ilości:")) << lines[1];
    for (const char* table : {"RAPMZKTL.DBF", "ROBKK.DBF"}) {
      const std::string verify = xbtool + " verify " + FileIn(dir, table) + " 2>&1";
      EXPECT_EQ(system((verify + " >/dev/null").c_str()), 0) << console::testing::ShellOutput(verify);
    }
    EXPECT_EQ(xb::testing::ReadAll(register_file).find("=ADMIN"), std::string::npos)
        << xb::testing::ReadAll(register_file);
  }
}

}  // namespace
}  // namespace shell
