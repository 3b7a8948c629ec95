// The terminal backend against real terminals: a pseudo-terminal driven
// byte by byte, and tmux driving a copy of this program in key-echo mode.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "console/console.h"
#include "console/terminal_backend.h"
#include "console/text.h"
#include "console/tmux_testing.h"

#if defined(__SANITIZE_ADDRESS__)
#define MZ_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MZ_UNDER_ASAN 1
#endif
#endif

// Curses keeps a small block when it fails to set up an unknown terminal
// type; that is its business, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }

namespace console {
namespace {

constexpr Attr kFrame = MakeAttr(kBrightWhite, kBlue);

// A pseudo-terminal of 25×80 whose far end the test reads and types into.
class Pty {
 public:
  Pty() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    in_ = fdopen(dup(slave_), "r");
    out_ = fdopen(dup(slave_), "w");
  }
  ~Pty() {
    fclose(in_);
    fclose(out_);
    close(slave_);
    if (master_ >= 0) close(master_);
  }

  TerminalOptions Options(const char* term) const {
    TerminalOptions o;
    o.in = in_;
    o.out = out_;
    o.term = term;
    return o;
  }
  int slave() const { return slave_; }

  // Everything the program sent, once it has been quiet for `quiet_ms`.
  std::string Drain(int quiet_ms = 60) {
    std::string out;
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, quiet_ms) > 0) {
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  void Type(std::string_view bytes) { EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // The far end goes away, as when the terminal window is closed.
  void HangUp() {
    close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1, slave_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

bool Contains(const std::string& haystack, std::string_view needle) { return haystack.find(needle) != std::string::npos; }

TEST(TerminalOutputTest, BoxesShadesAndPolishLettersAreUnicode) {
  Pty pty;
  std::string error;
  auto backend = TerminalBackend::Open(pty.Options("tmux-256color"), &error);
  ASSERT_TRUE(backend) << error;
  Console con(std::move(backend));
  Screen& s = con.screen();
  s.Box(2, 2, 6, 30, kFrameDouble, kFrame, true);
  s.Box(8, 2, 10, 30, kFrameSingle, kFrame, false);
  s.Write(4, 4, Text("Zażółć gęślą jaźń ŻÓŁW"), kFrame);
  s.Write(12, 0, "\xB0\xB1\xFE\xAE\xAF", MakeAttr(kBlack, kBrightCyan));
  con.Flush();
  const std::string out = pty.Drain();
  for (const char* glyph : {"╔", "═", "╗", "║", "╝", "╚", "┌", "─", "┐", "│", "┘", "└"}) {
    EXPECT_TRUE(Contains(out, glyph)) << glyph;
  }
  EXPECT_TRUE(Contains(out, "Zażółć gęślą jaźń ŻÓŁW"));
  EXPECT_TRUE(Contains(out, "░▒■«»"));
  EXPECT_FALSE(Contains(out, "\x1b(0")) << "line drawing set used";
  EXPECT_FALSE(Contains(out, "\x0e")) << "shift-out used";
  // Bright backgrounds are colours 8..15: bright cyan is 14, sent as 106.
  EXPECT_TRUE(Contains(out, "\x1b[106m") || Contains(out, ";106m"));
}

TEST(TerminalOutputTest, SendsOnlyWhatChanged) {
  Pty pty;
  auto backend = TerminalBackend::Open(pty.Options("tmux-256color"));
  ASSERT_TRUE(backend);
  Console con(std::move(backend));
  Screen& s = con.screen();
  auto paint = [&s] {
    for (int r = 0; r < 25; ++r) s.Write(r, 0, std::string(80, static_cast<char>('a' + r)), kFrame);
  };
  paint();
  con.Flush();
  const size_t full = pty.Drain().size();
  s.Write(24, 40, "Z", kFrame);
  con.Flush();
  const std::string one = pty.Drain();
  paint();
  s.Write(24, 40, "Z", kFrame);  // the same screen again
  con.Flush();
  const std::string none = pty.Drain();
  EXPECT_GT(full, 2000u);
  // A cursor move, the colour, the byte, and curses parking the cursor and
  // resetting the colours as it does after every update.
  EXPECT_LT(one.size(), 64u) << ::testing::PrintToString(one);
  EXPECT_TRUE(Contains(one, "\x1b[25;41H")) << ::testing::PrintToString(one);
  EXPECT_EQ(none, "");
}

struct KeyCase {
  const char* bytes;
  Event want;
};

void ExpectKeys(const char* term, const std::vector<KeyCase>& cases) {
  Pty pty;
  std::string error;
  auto backend = TerminalBackend::Open(pty.Options(term), &error);
  ASSERT_TRUE(backend) << term << ": " << error;
  pty.Drain(20);
  for (const KeyCase& c : cases) {
    pty.Type(c.bytes);
    const std::optional<Event> e = backend->ReadEvent(2000);
    ASSERT_TRUE(e) << term << " " << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(*e, c.want) << term << " " << ::testing::PrintToString(std::string(c.bytes)) << " gave "
                          << KeyName(e->code);
  }
  EXPECT_FALSE(backend->ReadEvent(0)) << term << ": bytes left over";
}

TEST(TerminalInputTest, XtermLikeTerminals) {
  const std::vector<KeyCase> cases = {
      {"\x1bOP", Event::Key(key::F(1))},          {"\x1b[1;2P", Event::Key(key::ShiftF(1))},
      {"\x1b[21;5~", Event::Key(key::CtrlF(10))}, {"\x1bx", Event::Key(key::Alt('X'))},
      {"\x1b[1;3P", Event::Key(key::AltF(1))},    {"\x1b[15;2~", Event::Key(key::ShiftF(5))},
      {"\x1b[1;2S", Event::Key(key::ShiftF(4))},  {"\x1b[24~", Event::Key(key::F(12))},
      {"\x1bOA", Event::Key(key::kUp)},           {"\x1bOB", Event::Key(key::kDown)},
      {"\x1bOD", Event::Key(key::kLeft)},         {"\x1bOC", Event::Key(key::kRight)},
      {"\x1b[5~", Event::Key(key::kPgUp)},        {"\x1b[6~", Event::Key(key::kPgDn)},
      {"\x1b[2~", Event::Key(key::kIns)},         {"\x1b[3~", Event::Key(key::kDel)},
      {"\x1b[1;5D", Event::Key(key::kCtrlLeft)},  {"\x1b[1;5F", Event::Key(key::kCtrlEnd)},
      {"\x1b[Z", Event::Key(key::kShiftTab)},     {"\r", Event::Key(key::kEnter)},
      {"\x7f", Event::Key(key::kBackSpace)},      {"\t", Event::Key(key::kTab)},
      {"\x03", Event::Key(key::kPgDn)},           {"\xc5\xbc", Event::Key(0xBE)},  // ż
      {"\x1b", Event::Key(key::kEsc)},            {"q", Event::Key('q')},
      {"\x1b[<0;10;5M\x1b[<0;10;5m", Event::Mouse(key::kLeftDown, 4, 9)},
      {"\x1b[<0;10;5M", Event::Mouse(key::kLeftDouble, 4, 9)},
      {"\x1b[<2;80;25M", Event::Mouse(key::kRightDown, 24, 79)},
      {"\x1b[<64;1;1M", Event::Mouse(key::kWheelForward, 0, 0)},
      {"\x1b[<65;1;1M", Event::Mouse(key::kWheelBack, 0, 0)},
  };
  for (const char* term : {"tmux-256color", "screen-256color", "xterm-256color"}) ExpectKeys(term, cases);
}

TEST(TerminalInputTest, LinuxConsole) {
  ExpectKeys("linux", {
                          {"\x1b[[A", Event::Key(key::F(1))},
                          {"\x1b[[E", Event::Key(key::F(5))},
                          {"\x1b[25~", Event::Key(key::ShiftF(3))},
                          {"\x1b[34~", Event::Key(key::ShiftF(10))},
                          {"\x1b[23~", Event::Key(key::F(11))},  // also Shift+F1 there
                          {"\x1b[A", Event::Key(key::kUp)},
                          {"\x1b[1~", Event::Key(key::kHome)},
                          {"\x1b[4~", Event::Key(key::kEnd)},
                          {"\x1bx", Event::Key(key::Alt('X'))},
                          {"\x7f", Event::Key(key::kBackSpace)},
                      });
}

TEST(TerminalInputTest, TimesOut) {
  Pty pty;
  auto backend = TerminalBackend::Open(pty.Options("tmux-256color"));
  ASSERT_TRUE(backend);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(backend->ReadEvent(150));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
  EXPECT_FALSE(backend->ReadEvent(0));
}

TEST(TerminalBackendTest, OneAtATimeAndUnknownTerminals) {
  Pty pty;
  std::string error;
  EXPECT_FALSE(TerminalBackend::Open(pty.Options("no-such-terminal-type"), &error));
  EXPECT_FALSE(error.empty());
  // A terminal that cannot place the cursor would leave the screen blank
  // while keys act on it.
  termios before{};
  tcgetattr(pty.slave(), &before);
  const int kCursesSignals[] = {SIGINT, SIGTERM, SIGTSTP, SIGWINCH};
  std::map<int, void (*)(int)> handlers;
  for (int sig : kCursesSignals) {
    struct sigaction was {};
    sigaction(sig, nullptr, &was);
    handlers[sig] = was.sa_handler;
  }
  error.clear();
  EXPECT_FALSE(TerminalBackend::Open(pty.Options("dumb"), &error));
  EXPECT_EQ(error, "cannot set up terminal type dumb: it cannot address the cursor");
  EXPECT_EQ(pty.Drain(20), "");
  termios after{};
  tcgetattr(pty.slave(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  // Nor the signal handlers curses sets up: a later program would end on
  // Ctrl+C through them without its own clean-up.
  for (int sig : kCursesSignals) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, handlers[sig]) << strsignal(sig);
  }
  auto first = TerminalBackend::Open(pty.Options("tmux-256color"));
  ASSERT_TRUE(first);
  EXPECT_FALSE(TerminalBackend::Open(pty.Options("tmux-256color"), &error));
  first->Close();
  EXPECT_TRUE(TerminalBackend::Open(pty.Options("tmux-256color")));
}

// A program dying of a signal, or exiting without closing the backend,
// leaves the terminal as it found it.  0 stands for exit(3).
TEST(TerminalBackendTest, FatalSignalsAndExitPutTheTerminalBack) {
  for (int sig : {SIGSEGV, SIGABRT, SIGINT, 0}) {
    const std::string how = sig ? strsignal(sig) : "exit";
    Pty pty;
    termios before{};
    tcgetattr(pty.slave(), &before);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto backend = TerminalBackend::Open(pty.Options("tmux-256color"));
      if (!backend) _exit(90);
      Console con(std::move(backend));
      con.screen().Write(0, 0, "working", kFrame);
      con.Flush();
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, STDERR_FILENO);  // a sanitizer's report of the crash is expected
      if (sig == 0) exit(3);
      raise(sig);
      _exit(91);
    }
    const std::string out = pty.Drain(200);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (sig == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
#ifdef MZ_UNDER_ASAN
    } else if (sig == SIGSEGV) {
      // The sanitizer had SIGSEGV before us; handed on, it reports and exits.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < 90) << status;
#endif
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << how << " exit " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    const std::string all = out + pty.Drain(50);
    EXPECT_TRUE(Contains(all, "\x1b[?1000l")) << how << ": mouse left on";
    EXPECT_TRUE(Contains(all, "\x1b[?1049l")) << how << ": alternate screen left on";
    termios after{};
    tcgetattr(pty.slave(), &after);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG)) << how;
  }
}

// A hang-up and SIGTERM do not end the program from the signal handler: a
// read waiting for input returns, the request to end is there to see, and
// the terminal is put back by the orderly close.  The end of input is a
// hang-up too, or the program would read nothing for ever.  Each case runs
// in a child that a watchdog kills should its read never return.
TEST(TerminalBackendTest, HangUpsSigtermAndTheEndOfInputEndAWaitingRead) {
  enum How { kSigterm, kSighup, kTerminalClosed, kDevNull, kPipeClosed };
  const struct {
    How how;
    const char* name;
    int want;
  } kCases[] = {
      {kSigterm, "SIGTERM", SIGTERM},          {kSighup, "SIGHUP", SIGHUP}, {kTerminalClosed, "closed terminal", SIGHUP},
      {kDevNull, "input from /dev/null", SIGHUP}, {kPipeClosed, "input pipe closed", SIGHUP},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[1]);
      pty.HangUp();  // the child's copy of the far end: the parent's alone stays
      TerminalOptions o = pty.Options("tmux-256color");
      if (c.how == kDevNull) o.in = fopen("/dev/null", "r");
      if (c.how == kPipeClosed) o.in = fdopen(pipe_fds[0], "r");
      auto backend = TerminalBackend::Open(o);
      if (!backend) _exit(90);
      Console con(std::move(backend));
      con.screen().Write(0, 0, "waiting", kFrame);
      con.Flush();
      auto& terminal = static_cast<TerminalBackend&>(con.backend());
      const std::optional<Event> e = terminal.ReadEvent(-1);
      const int end = terminal.EndRequest();
      terminal.Close();
      _exit(e ? 91 : end);
    }
    close(pipe_fds[0]);
    std::string out = pty.Drain(200);
    ASSERT_TRUE(Contains(out, "waiting")) << ::testing::PrintToString(out);
    switch (c.how) {
      case kSigterm: kill(child, SIGTERM); break;
      case kSighup: kill(child, SIGHUP); break;
      case kTerminalClosed: pty.HangUp(); break;
      case kDevNull: break;
      case kPipeClosed: break;
    }
    close(pipe_fds[1]);
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < 5000 && (done = waitpid(child, &status, WNOHANG)) == 0; waited += 10) {
      if (c.how != kTerminalClosed) out += pty.Drain(10);
      else usleep(10000);
    }
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the read went on waiting";
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.want);
    if (c.how != kTerminalClosed) {
      out += pty.Drain(50);
      EXPECT_TRUE(Contains(out, "\x1b[?1049l")) << "alternate screen left on";
    }
  }
}

// --- tmux -------------------------------------------------------------

std::string EchoLine(int count, const Event& e) {
  std::string s = "#" + std::to_string(count) + " " + std::to_string(e.code);
  if (e.type == EventType::kMouse) s += " @" + std::to_string(e.row) + "," + std::to_string(e.col);
  return s;
}

TEST(TmuxTest, KeysAndBoxesThroughTmux) {
  if (!testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  for (const char* term : {"tmux-256color", "screen-256color"}) {
    SCOPED_TRACE(term);
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    testing::TmuxSession tmux("mz-console-test", std::string("env TERM=") + term + " LC_ALL=C.UTF-8 " + self + " --key-echo");
    ASSERT_EQ(tmux.WaitForLine(1, "#0"), "#0") << tmux.Capture();
    const std::string screen = tmux.Capture();
    EXPECT_TRUE(Contains(screen, "╔═══")) << screen;
    EXPECT_TRUE(Contains(screen, "║ Zażółć gęślą jaźń ║")) << screen;
    EXPECT_TRUE(Contains(screen, "╚═══")) << screen;
    EXPECT_TRUE(Contains(screen, "░▒■«»")) << screen;

    const std::pair<const char*, int> keys[] = {
        {"F1", key::F(1)},         {"S-F1", key::ShiftF(1)},   {"C-F10", key::CtrlF(10)},
        {"M-x", key::Alt('X')},    {"Up", key::kUp},           {"Down", key::kDown},
        {"Left", key::kLeft},      {"Right", key::kRight},     {"Home", key::kHome},
        {"End", key::kEnd},        {"PPage", key::kPgUp},      {"NPage", key::kPgDn},
        {"IC", key::kIns},         {"DC", key::kDel},          {"BTab", key::kShiftTab},
        {"Enter", key::kEnter},    {"BSpace", key::kBackSpace}, {"F12", key::F(12)},
        {"S-F4", key::ShiftF(4)},  {"M-F1", key::AltF(1)},     {"C-Left", key::kCtrlLeft},
        {"C-e", key::kUp},         {"ż", 0xBE},
    };
    int count = 0;
    for (const auto& [name, code] : keys) {
      tmux.Keys(name);
      const std::string want = EchoLine(++count, Event::Key(code));
      EXPECT_EQ(tmux.WaitForLine(1, want), want) << name;
    }
    // Larger: the same 25×80 screen, once.  Smaller: only the request for a
    // larger window, and keys typed meanwhile are dropped.
    tmux.Run("resize-window -t t -x 100 -y 30");
    EXPECT_EQ(tmux.WaitForLine(2, "size 25x80"), "size 25x80");
    tmux.Run("resize-window -t t -x 70 -y 20");
    EXPECT_TRUE(tmux.WaitForText("Powiększ okno do 80×25 znaków")) << tmux.Capture();
    EXPECT_FALSE(Contains(tmux.Capture(), "Zażółć")) << tmux.Capture();
    tmux.Keys("q");
    tmux.Run("resize-window -t t -x 80 -y 25");
    EXPECT_TRUE(tmux.WaitForText("Zażółć")) << tmux.Capture();
    EXPECT_EQ(tmux.Line(1), EchoLine(count, Event::Key(0xBE))) << "q was typed while the window was too small";
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitForEnd()) << "Esc should end the program";
  }
}

}  // namespace

// Key-echo mode for the tmux test: a double box with Polish text, and on
// row 1 every key read as "#count code", on row 2 the size after the
// terminal changes size, until Esc.
int RunKeyEcho() {
  std::string error;
  auto backend = TerminalBackend::Open({}, &error);
  if (!backend) {
    fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  Console con(std::move(backend));
  Screen& s = con.screen();
  s.ClearAll(MakeAttr(kWhite, kBlack));
  s.Write(0, 0, Text("Klawisze - Esc kończy"), MakeAttr(kYellow, kBlue));
  s.Write(1, 0, "#0", MakeAttr(kWhite, kBlack));
  s.Box(3, 2, 5, 22, kFrameDouble, kFrame, true);
  s.Write(4, 4, Text("Zażółć gęślą jaźń"), kFrame);
  s.Write(s.last_row(), 0, "\xB0\xB1\xFE\xAE\xAF", MakeAttr(kBlack, kBrightCyan));
  for (int count = 1;; ++count) {
    const std::optional<Event> e = con.ReadEvent();
    if (!e) continue;
    if (e->type == EventType::kResize) {
      s.Clear(2, 0, 2, s.last_col(), MakeAttr(kWhite, kBlack));
      s.Write(2, 0, "size " + std::to_string(s.rows()) + "x" + std::to_string(s.cols()), MakeAttr(kWhite, kBlack));
      continue;
    }
    if (e->code == key::kEsc) return 0;
    s.Clear(1, 0, 1, s.last_col(), MakeAttr(kWhite, kBlack));
    s.Write(1, 0, EchoLine(count, *e), MakeAttr(kWhite, kBlack));
  }
}

}  // namespace console

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--key-echo") return console::RunKeyEcho();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
