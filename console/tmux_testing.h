// A program in tmux at 80×25 for end-to-end tests: keys go in with
// send-keys, the screen comes back with capture-pane as UTF-8 text.  Each
// session has a server of its own, so tests running side by side never see
// each other's windows.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace console::testing {

// What a shell command printed on its standard output.
inline std::string ShellOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline bool TmuxInstalled() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// One word for /bin/sh: nothing in it is expanded before tmux's own shell
// runs it (an "echo EXIT $?" must report the program, not the caller).
inline std::string ShellQuoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

class TmuxSession {
 public:
  // Starts `command` (a shell command line) in a detached 80×25 window.
  TmuxSession(std::string_view name, const std::string& command)
      : socket_(std::string(name) + "-" + std::to_string(getpid()) + "-" + std::to_string(++Count())) {
    Run("-f /dev/null new-session -d -x 80 -y 25 -s t " + ShellQuoted(command));
  }
  ~TmuxSession() { Run("kill-server 2>/dev/null"); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  std::string Run(const std::string& args) { return ShellOutput("tmux -u -L " + socket_ + " " + args); }
  // Keys by tmux's names ("Enter", "Escape", "F9", "C-F10") or as text,
  // separated by blanks.
  void Keys(const std::string& keys) { Run("send-keys -t t " + keys); }
  std::string Capture() { return Run("capture-pane -p -t t"); }
  // One row of the screen without its trailing blanks.
  std::string Line(int row) { return LineOf(Capture(), row); }
  static std::string LineOf(const std::string& screen, int row) {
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
  bool Alive() { return std::system(("tmux -L " + socket_ + " has-session -t t 2>/dev/null").c_str()) == 0; }

  // Polls the screen until `ok` holds, for at most `timeout_ms`.
  bool WaitFor(const std::function<bool(const std::string&)>& ok, int timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (ok(Capture())) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  bool WaitForText(const std::string& text, int timeout_ms = 5000) {
    return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; }, timeout_ms);
  }
  bool WaitWithout(const std::string& text, int timeout_ms = 5000) {
    return WaitFor([&](const std::string& s) { return s.find(text) == std::string::npos; }, timeout_ms);
  }
  // Waits until `row` reads `want`; returns the last text seen there.
  std::string WaitForLine(int row, const std::string& want, int timeout_ms = 5000) {
    std::string line;
    WaitFor([&](const std::string& screen) { return (line = LineOf(screen, row)) == want; }, timeout_ms);
    return line;
  }
  // Waits until the program and the shell around it have ended.
  bool WaitForEnd(int timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Alive()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  static int& Count() {
    static int n = 0;
    return n;
  }
  std::string socket_;
};

}  // namespace console::testing
