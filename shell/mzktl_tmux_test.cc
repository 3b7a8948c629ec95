// The real program in a real terminal: build/mzktl in tmux at 80×25 on a
// small installation, driven by tmux's keys and read back with
// capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "shell/shell_testing.h"

namespace shell {
namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class Tmux {
 public:
  explicit Tmux(const std::string& command) : socket_("mz-shell-test-" + std::to_string(getpid())) {
    Run("-f /dev/null new-session -d -x 80 -y 25 -s t \"" + command + "\"");
  }
  ~Tmux() { Run("kill-server 2>/dev/null"); }

  std::string Run(const std::string& args) { return Shell("tmux -u -L " + socket_ + " " + args); }
  void Keys(const std::string& keys) { Run("send-keys -t t " + keys); }
  std::string Capture() { return Run("capture-pane -p -t t"); }
  std::string Line(int row) {
    const std::string screen = Capture();
    size_t at = 0;
    for (int r = 0; r < row; ++r) {
      at = screen.find('\n', at);
      if (at == std::string::npos) return "";
      ++at;
    }
    std::string line = screen.substr(at, screen.find('\n', at) - at);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }
  // Polls the screen until `ok` holds, for at most five seconds.
  bool WaitFor(const std::function<bool(const std::string&)>& ok) {
    for (int i = 0; i < 250; ++i) {
      if (ok(Capture())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool WaitForText(const std::string& text) {
    return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  bool WaitWithout(const std::string& text) {
    return WaitFor([&](const std::string& s) { return s.find(text) == std::string::npos; });
  }

 private:
  std::string socket_;
};

class MzktlInTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(access(binary_.c_str(), X_OK), 0) << binary_;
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

TEST_F(MzktlInTmuxTest, MenusKeysAndBoxesInAUtf8Terminal) {
  Tmux tmux(Command());
  ASSERT_TRUE(tmux.WaitForText("F1-POMOC")) << tmux.Capture();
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
  ASSERT_TRUE(tmux.WaitForText("F1-POMOC")) << tmux.Capture();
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

}  // namespace
}  // namespace shell
