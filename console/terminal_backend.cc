#include "console/terminal_backend.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "console/text.h"
#include "xbase/cp852.h"

namespace console {

namespace {

// Whatever the exit and signal handlers need to put the terminal back or to
// pass on a request to end.  They can reach nothing else, hence this one
// piece of process-wide state; it is also why only one terminal backend can
// be open.
struct OpenTerminal {
  std::atomic<bool> open{false};
  int out_fd = -1;
  bool mouse = false;
  // UTF-8, ready to be written from a signal handler.
  char farewell[512] = {};
  std::atomic<size_t> farewell_len{0};
  struct sigaction previous[NSIG];
  // The first of SIGHUP and SIGTERM to come; SIGHUP stands for the end of
  // input as well.
  std::atomic<int> end_signal{0};
  // A byte written here wakes a read waiting for input: the signal may be
  // taken by another thread, and never interrupts the wait then.
  int wake_read = -1, wake_write = -1;
  // Curses' own handler of size changes, which ours passes the signal on to.
  struct sigaction curses_winch {};
};
OpenTerminal g_terminal;
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGINT, SIGBUS, SIGFPE, SIGILL, SIGQUIT};
constexpr int kEndSignals[] = {SIGHUP, SIGTERM};
constexpr char kMouseOn[] = "\033[?1000h\033[?1006h";
constexpr char kMouseOff[] = "\033[?1006l\033[?1000l";
constexpr int kEscDelayMs = 25;

void WriteAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

// Puts the terminal back; reached from a signal handler as well.
void RestoreTerminal() {
  if (!g_terminal.open.exchange(false)) return;
  if (g_terminal.mouse) WriteAll(g_terminal.out_fd, kMouseOff, sizeof kMouseOff - 1);
  endwin();
  if (const size_t n = g_terminal.farewell_len.exchange(0)) WriteAll(STDERR_FILENO, g_terminal.farewell, n);
}

void OnFatalSignal(int sig) {
  RestoreTerminal();
  sigaction(sig, &g_terminal.previous[sig], nullptr);
  raise(sig);
}

void AtExit() { RestoreTerminal(); }

// Reached from signal handlers: async-signal-safe calls only.
void Wake() {
  if (g_terminal.wake_write < 0) return;
  const int saved = errno;
  const char byte = 0;
  (void)!::write(g_terminal.wake_write, &byte, 1);
  errno = saved;
}

void RequestEnd(int sig) {
  int none = 0;
  g_terminal.end_signal.compare_exchange_strong(none, sig);
  Wake();
}

void OnEndSignal(int sig) { RequestEnd(sig); }

void OnSizeSignal(int sig, siginfo_t* info, void* context) {
  const struct sigaction& curses = g_terminal.curses_winch;
  if (curses.sa_flags & SA_SIGINFO) {
    if (curses.sa_sigaction) curses.sa_sigaction(sig, info, context);
  } else if (curses.sa_handler != SIG_DFL && curses.sa_handler != SIG_IGN && curses.sa_handler) {
    curses.sa_handler(sig);
  }
  Wake();
}

void CloseWakePipe() {
  for (int* fd : {&g_terminal.wake_read, &g_terminal.wake_write}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

bool IsStream(int fd) {
  struct stat st {};
  if (::isatty(fd)) return true;
  return ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// The glyphs a PC shows for bytes 0..31 and 127.  Code page conversion
// leaves them as control characters, but screens use some (arrows, ►, ▲) as
// pictures, and a control character must never reach the terminal.
constexpr wchar_t kControlGlyphs[32] = {
    L' ',    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642,  0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC,  0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr wchar_t kDeleteGlyph = 0x2302;

// Curses numbers colours the ANSI way (red is 1); cells use the PC order
// (blue is 1).
short AnsiColor(int pc) {
  static constexpr short kAnsi[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return static_cast<short>(kAnsi[pc & 7]);
}

bool LocaleIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

bool ValidString(const char* s) { return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s; }

}  // namespace

std::unique_ptr<TerminalBackend> TerminalBackend::Open(const TerminalOptions& options, std::string* error) {
  std::unique_ptr<TerminalBackend> t(new TerminalBackend(options));
  std::string message;
  if (!t->Start(&message)) {
    if (error) *error = message;
    return nullptr;
  }
  return t;
}

TerminalBackend::TerminalBackend(const TerminalOptions& options) : options_(options) {}

TerminalBackend::~TerminalBackend() { Close(); }

bool TerminalBackend::Start(std::string* error) {
  if (g_terminal.open) {
    *error = "a terminal backend is already open";
    return false;
  }
  // Only the character type: numbers and dates keep the "C" formats.
  setlocale(LC_CTYPE, "");
  if (!LocaleIsUtf8()) setlocale(LC_CTYPE, "C.UTF-8");
  if (!LocaleIsUtf8()) {
    *error = "no UTF-8 locale for the terminal";
    return false;
  }
  for (int b = 0; b < 256; ++b) {
    if (b < 32) {
      glyph_[b] = kControlGlyphs[b];
    } else if (b == 127) {
      glyph_[b] = kDeleteGlyph;
    } else {
      const std::string utf8 = xb::cp852::ToUtf8(std::string(1, static_cast<char>(b)));
      std::mbstate_t state{};
      wchar_t wc = L'?';
      std::mbrtowc(&wc, utf8.data(), utf8.size(), &state);
      glyph_[b] = wc;
    }
  }

  // curses sets up handlers of its own for some of these (and for SIGTSTP
  // and SIGWINCH) when it starts; a terminal refused below gives them back.
  struct sigaction previous[NSIG];
  for (int sig : kFatalSignals) sigaction(sig, nullptr, &previous[sig]);
  for (int sig : kEndSignals) sigaction(sig, nullptr, &previous[sig]);
  sigaction(SIGPIPE, nullptr, &previous[SIGPIPE]);
  sigaction(SIGTSTP, nullptr, &previous[SIGTSTP]);
  sigaction(SIGWINCH, nullptr, &previous[SIGWINCH]);
  auto restore_signals = [&previous] {
    for (int sig : kFatalSignals) sigaction(sig, &previous[sig], nullptr);
    for (int sig : kEndSignals) sigaction(sig, &previous[sig], nullptr);
    for (int sig : {SIGPIPE, SIGTSTP, SIGWINCH}) sigaction(sig, &previous[sig], nullptr);
  };
  term_ = newterm(options_.term.empty() ? nullptr : options_.term.c_str(), options_.out, options_.in);
  if (term_ == nullptr) {
    restore_signals();
    *error = "cannot set up terminal type " + (options_.term.empty() ? std::string(getenv("TERM") ? getenv("TERM") : "(none)") : options_.term);
    return false;
  }
  set_term(term_);
  auto refuse = [this, error, &restore_signals](std::string why) {
    *error = std::move(why);
    reset_shell_mode();  // nothing was drawn: the terminal modes alone are put back
    delscreen(term_);
    term_ = nullptr;
    restore_signals();
    return false;
  };
  // Without cursor addressing curses cannot draw the screen at all: the
  // program would run blind, keys acting on what nobody sees.
  if (!ValidString(tigetstr(const_cast<char*>("cup")))) {
    return refuse("cannot set up terminal type " + std::string(termname()) + ": it cannot address the cursor");
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return refuse("cannot make a pipe to wake the terminal's reads");
  raw();  // Ctrl+C, Ctrl+S and Ctrl+Q are keys here, not signals
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  set_escdelay(kEscDelayMs);
  if (has_colors()) {
    start_color();
    colors_ = COLORS >= 16 ? 16 : 8;
    pairs_ = COLOR_PAIRS;
  }
  const char* kmous = tigetstr(const_cast<char*>("kmous"));
  mouse_sgr_ = !ValidString(kmous) || kmous[std::strlen(kmous) - 1] == '<';
  mouse_on_ = options_.mouse && ValidString(kmous);
  wnoutrefresh(stdscr);
  doupdate();

  in_fd_ = fileno(options_.in);
  input_is_stream_ = IsStream(in_fd_);
  g_terminal.out_fd = fileno(options_.out);
  g_terminal.mouse = mouse_on_;
  std::memcpy(g_terminal.previous, previous, sizeof previous);
  g_terminal.end_signal = 0;
  g_terminal.wake_read = wake[0];
  g_terminal.wake_write = wake[1];
  g_terminal.open = true;
  open_ = true;
  if (mouse_on_) {
    fflush(options_.out);
    WriteAll(g_terminal.out_fd, kMouseOn, sizeof kMouseOn - 1);
  }
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(AtExit) == 0;
  struct sigaction on_fatal {};
  on_fatal.sa_handler = OnFatalSignal;
  on_fatal.sa_flags = SA_NODEFER;  // so that raising the signal again takes effect at once
  sigemptyset(&on_fatal.sa_mask);
  for (int sig : kFatalSignals) sigaction(sig, &on_fatal, nullptr);
  struct sigaction on_end {};
  on_end.sa_handler = OnEndSignal;
  on_end.sa_flags = SA_RESTART;  // the storage layer's lock waits go on
  sigemptyset(&on_end.sa_mask);
  for (int sig : kEndSignals) sigaction(sig, &on_end, nullptr);
  // A terminal that is gone fails the writes curses makes; it must not end
  // the program in the middle of its orderly end.
  signal(SIGPIPE, SIG_IGN);
  sigaction(SIGWINCH, nullptr, &g_terminal.curses_winch);
  struct sigaction on_size = g_terminal.curses_winch;
  on_size.sa_sigaction = OnSizeSignal;
  on_size.sa_flags = (g_terminal.curses_winch.sa_flags & SA_RESTART) | SA_SIGINFO;
  sigaction(SIGWINCH, &on_size, nullptr);
  return true;
}

void TerminalBackend::Close() {
  if (!open_) return;
  open_ = false;
  RestoreTerminal();
  for (int sig : kFatalSignals) sigaction(sig, &g_terminal.previous[sig], nullptr);
  for (int sig : kEndSignals) sigaction(sig, &g_terminal.previous[sig], nullptr);
  sigaction(SIGPIPE, &g_terminal.previous[SIGPIPE], nullptr);
  sigaction(SIGTSTP, &g_terminal.previous[SIGTSTP], nullptr);
  sigaction(SIGWINCH, &g_terminal.previous[SIGWINCH], nullptr);
  CloseWakePipe();
  delscreen(term_);
  term_ = nullptr;
}

Size TerminalBackend::size() const {
  if (!open_) return Size{};
  return Size{getmaxy(stdscr), getmaxx(stdscr)};
}

static_assert(sizeof(attr_t) == sizeof(unsigned), "curses attributes fit the header's type");

void TerminalBackend::Style(Attr attr, short* pair, unsigned* video) {
  const int fg = Fg(attr), bg = Bg(attr);
  *video = A_NORMAL;
  *pair = 0;
  if (colors_ == 0) {
    if ((bg & 7) > (fg & 7)) *video |= A_REVERSE;
    if (fg & kBright) *video |= A_BOLD;
    return;
  }
  int index;
  if (colors_ == 16 && pairs_ > 256) {
    index = 1 + attr;
  } else {
    // Few pairs (the Linux console has 64): pair 0, the terminal's own
    // white on black, stands for W/N, and black on black takes its slot.
    index = colors_ == 16 ? attr : (bg & 7) * 8 + (fg & 7);
    const int white_on_black = colors_ == 16 ? MakeAttr(kWhite, kBlack) : 7;
    if (index == white_on_black) index = 0;
    else if (index == 0) index = white_on_black;
    if (index >= pairs_) index = 0;
    if (colors_ == 8) {
      if (fg & kBright) *video |= A_BOLD;
      if (bg & kBright) *video |= A_BLINK;  // the Linux console shows it as a bright background
    }
  }
  if (index != 0 && !pair_ready_[attr]) {
    const int bright = colors_ == 16 ? 8 : 0;
    init_pair(static_cast<short>(index), static_cast<short>(AnsiColor(fg) + (fg & bright)),
              static_cast<short>(AnsiColor(bg) + (bg & bright)));
    pair_ready_[attr] = true;
  }
  *pair = static_cast<short>(index);
}

void TerminalBackend::SetCursorShape(CursorShape shape) {
  if (shape_known_ && shape == shape_shown_) return;
  curs_set(shape == CursorShape::kNone ? 0 : shape == CursorShape::kNormal ? 1 : 2);
  shape_shown_ = shape;
  shape_known_ = true;
}

bool TerminalBackend::TooSmall() const { return getmaxy(stdscr) < kMinRows || getmaxx(stdscr) < kMinCols; }

void TerminalBackend::ShowTooSmall() {
  const int rows = getmaxy(stdscr), cols = getmaxx(stdscr);
  werase(stdscr);
  // Word by word into as many lines as the width needs, centred; a word
  // wider than the window is cut.
  const std::string message = Text("Powiększ okno do ") + std::to_string(kMinCols) + Text("×") +
                              std::to_string(kMinRows) + Text(" znaków");
  std::vector<std::string> lines(1);
  size_t at = 0;
  while (at < message.size()) {
    size_t end = message.find(' ', at);
    if (end == std::string::npos) end = message.size();
    std::string word = message.substr(at, std::min<size_t>(end - at, static_cast<size_t>(cols)));
    if (!lines.back().empty() && static_cast<int>(lines.back().size() + 1 + word.size()) > cols) lines.emplace_back();
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
    at = end + 1;
  }
  const int top = std::max(0, (rows - static_cast<int>(lines.size())) / 2);
  for (size_t i = 0; i < lines.size() && top + static_cast<int>(i) < rows; ++i) {
    std::wstring wide;
    for (char c : lines[i]) wide += glyph_[static_cast<uint8_t>(c)];
    const int left = std::max(0, (cols - static_cast<int>(wide.size())) / 2);
    mvwaddnwstr(stdscr, top + static_cast<int>(i), left, wide.c_str(), static_cast<int>(wide.size()));
  }
  SetCursorShape(CursorShape::kNone);
  wnoutrefresh(stdscr);
  doupdate();
  too_small_shown_ = true;
}

void TerminalBackend::Present(const Screen& screen) {
  if (!open_) return;
  if (TooSmall()) {
    if (!too_small_shown_ || repaint_all_) ShowTooSmall();
    repaint_all_ = false;
    return;
  }
  // After a size change, or when the request for a larger window stood
  // there, the terminal is cleared and every cell sent: nothing of what the
  // window showed before may stay beside the screen.
  const bool whole = repaint_all_ || too_small_shown_;
  if (whole) {
    werase(stdscr);
    clearok(curscr, TRUE);
    repaint_all_ = false;
    too_small_shown_ = false;
  }
  const int rows = std::min(screen.rows(), getmaxy(stdscr));
  const int cols = std::min(screen.cols(), getmaxx(stdscr));
  std::vector<cchar_t> line(static_cast<size_t>(cols));
  for (int r = 0; r < rows; ++r) {
    const Screen::Span span = whole ? Screen::Span{0, cols} : screen.Damage(r);
    const int lo = span.lo, hi = std::min(span.hi, cols);
    if (lo >= hi) continue;
    const Cell* cells = screen.RowCells(r);
    for (int c = lo; c < hi; ++c) {
      const wchar_t text[2] = {glyph_[cells[c].ch], L'\0'};
      short pair;
      unsigned video;
      Style(cells[c].attr, &pair, &video);
      setcchar(&line[c - lo], text, video, pair, nullptr);
    }
    // The n-string form writes without moving the cursor or wrapping, so
    // the bottom-right cell is safe too.
    mvwadd_wchnstr(stdscr, r, lo, line.data(), hi - lo);
  }
  SetCursorShape(screen.cursor_shape());
  wmove(stdscr, std::min(screen.cursor_row(), rows - 1), std::min(screen.cursor_col(), cols - 1));
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalBackend::Bell() {
  if (open_) beep();
}

int TerminalBackend::EndRequest() const { return g_terminal.end_signal; }

void TerminalBackend::SetFarewell(std::string_view line) {
  g_terminal.farewell_len = 0;
  std::string text = xb::cp852::ToUtf8(std::string(line));
  // Cut on a character boundary, so that the line ends in one piece.
  size_t n = std::min(text.size(), sizeof g_terminal.farewell - 1);
  while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(g_terminal.farewell, text.data(), n);
  g_terminal.farewell[n] = '\n';
  g_terminal.farewell_len = n + 1;
}

int TerminalBackend::GetChar(unsigned* ch, int timeout_ms) {
  wtimeout(stdscr, timeout_ms);
  wint_t wc = 0;
  const int r = wget_wch(stdscr, &wc);
  *ch = static_cast<unsigned>(wc);
  return r;
}

int TerminalBackend::FromCursesKey(int k) {
  switch (k) {
    case KEY_UP: case KEY_SR: return key::kUp;
    case KEY_DOWN: case KEY_SF: return key::kDown;
    case KEY_LEFT: case KEY_SLEFT: return key::kLeft;
    case KEY_RIGHT: case KEY_SRIGHT: return key::kRight;
    case KEY_HOME: case KEY_SHOME: case KEY_FIND: case KEY_A1: return key::kHome;
    case KEY_END: case KEY_SEND: case KEY_SELECT: case KEY_C1: return key::kEnd;
    case KEY_PPAGE: case KEY_SPREVIOUS: case KEY_A3: return key::kPgUp;
    case KEY_NPAGE: case KEY_SNEXT: case KEY_C3: return key::kPgDn;
    case KEY_IC: case KEY_SIC: return key::kIns;
    case KEY_DC: case KEY_SDC: return key::kDel;
    case KEY_BACKSPACE: return key::kBackSpace;
    case KEY_BTAB: return key::kShiftTab;
    case KEY_ENTER: return key::kEnter;
    default: break;
  }
  if (k >= KEY_F(1) && k <= KEY_F(63)) {
    const int n = k - KEY_F0;
    if (n <= 12) return key::F(n);
    // Terminals disagree on what kf13 and up are; the string terminfo gives
    // says it best ("\e[1;2P" is Shift+F1 on xterm, "\e[25~" Shift+F3 on
    // the Linux console).  Failing that, xterm's numbering by twelves.
    const std::string cap = "kf" + std::to_string(n);
    const char* s = tigetstr(const_cast<char*>(cap.c_str()));
    Event e;
    if (ValidString(s) && s[0] == '\033' && DecodeEscapeSequence(s + 1, &e) == Decoded::kEvent) return e.code;
    static constexpr int kGroupMods[] = {0, kModShift, kModCtrl, kModCtrl, kModAlt, kModAlt};
    return ModifiedFunctionKey((n - 1) % 12 + 1, kGroupMods[std::min((n - 1) / 12, 5)]);
  }
  // Keys terminfo knows by extended names with an xterm modifier digit, such
  // as kLFT5 for Ctrl+Left.
  const char* name = keyname(k);
  if (name == nullptr || name[0] != 'k') return 0;
  static constexpr std::pair<std::string_view, CursorKey> kExtended[] = {
      {"UP", CursorKey::kUp},     {"DN", CursorKey::kDown}, {"LFT", CursorKey::kLeft}, {"RIT", CursorKey::kRight},
      {"HOM", CursorKey::kHome},  {"END", CursorKey::kEnd}, {"PRV", CursorKey::kPgUp}, {"NXT", CursorKey::kPgDn},
      {"IC", CursorKey::kIns},    {"DC", CursorKey::kDel},
  };
  const std::string_view rest(name + 1);
  for (const auto& [base, cursor_key] : kExtended) {
    if (rest.substr(0, base.size()) != base) continue;
    const std::string_view digit = rest.substr(base.size());
    if (digit.empty()) return ModifiedCursorKey(cursor_key, 0);
    if (digit.size() == 1 && digit[0] >= '2' && digit[0] <= '8') return ModifiedCursorKey(cursor_key, digit[0] - '1');
  }
  return 0;
}

std::optional<Event> TerminalBackend::ReadAfterEscape() {
  std::string seq;
  while (!EscapeSequenceComplete(seq)) {
    // Curses has already waited for what follows a lone ESC; inside a
    // sequence the rest may still be on its way.
    unsigned ch;
    const int r = GetChar(&ch, seq.empty() ? 0 : kEscDelayMs);
    if (r == ERR) break;
    if (r == KEY_CODE_YES || ch >= 128 || ch == 27) {
      if (r == KEY_CODE_YES) ungetch(static_cast<int>(ch));
      else unget_wch(static_cast<wchar_t>(ch));
      break;
    }
    seq += static_cast<char>(ch);
  }
  if (seq.empty()) return Event::Key(key::kEsc);
  Event e;
  const bool complete = EscapeSequenceComplete(seq);
  switch (complete ? DecodeEscapeSequence(seq, &e) : Decoded::kUnknown) {
    case Decoded::kEvent: return e;
    case Decoded::kIgnored: return std::nullopt;
    case Decoded::kUnknown: break;
  }
  if (complete && seq.size() > 1) return std::nullopt;  // a sequence we do not know: drop it whole
  // The Esc key followed by ordinary typing: give both back.
  for (auto it = seq.rbegin(); it != seq.rend(); ++it) unget_wch(static_cast<wchar_t>(*it));
  return Event::Key(key::kEsc);
}

std::optional<Event> TerminalBackend::ReadMouseReport() {
  // Curses matched the terminfo mouse prefix ("\e[<" or "\e[M") and left
  // the rest of the report unread.
  std::string seq = mouse_sgr_ ? "[<" : "[M";
  while (!EscapeSequenceComplete(seq)) {
    unsigned ch;
    if (GetChar(&ch, kEscDelayMs) != OK) return std::nullopt;
    seq += static_cast<char>(ch);
  }
  Event e;
  return DecodeEscapeSequence(seq, &e) == Decoded::kEvent ? std::optional<Event>(e) : std::nullopt;
}

std::optional<Event> TerminalBackend::Decode(int r, unsigned ch) {
  if (r == KEY_CODE_YES) {
    if (ch == KEY_RESIZE) return Event{EventType::kResize, 0, getmaxy(stdscr), getmaxx(stdscr)};
    if (ch == KEY_MOUSE) return ReadMouseReport();
    if (const int code = FromCursesKey(static_cast<int>(ch))) return Event::Key(code);
    return std::nullopt;
  }
  if (ch == 27) return ReadAfterEscape();
  if (ch == 127) return Event::Key(key::kBackSpace);  // what most terminals send for BackSpace
  if (ch >= 128) {
    std::mbstate_t state{};
    char mb[MB_LEN_MAX];
    const size_t n = std::wcrtomb(mb, static_cast<wchar_t>(ch), &state);
    if (n == static_cast<size_t>(-1)) return std::nullopt;
    const std::string b = xb::cp852::FromUtf8(std::string_view(mb, n), '\0');
    if (b.size() == 1 && b[0] != '\0') return Event::Key(static_cast<uint8_t>(b[0]));
    return std::nullopt;
  }
  // 28..31 (Ctrl+\ and friends) would read as F1 and Ctrl+Home.
  if (ch != 0 && (ch < 28 || ch > 31)) return Event::Key(static_cast<int>(ch));
  return std::nullopt;
}

TerminalBackend::Wait TerminalBackend::WaitForInput(int timeout_ms, short* revents) {
  pollfd p[2] = {{in_fd_, POLLIN, 0}, {g_terminal.wake_read, POLLIN, 0}};
  const int n = ::poll(p, 2, timeout_ms);
  if (p[1].revents != 0) {
    char drain[64];
    while (::read(g_terminal.wake_read, drain, sizeof drain) > 0) {
    }
  }
  *revents = n > 0 ? p[0].revents : 0;
  if (n < 0) return Wait::kWoken;  // a signal: a size change, say
  if (n == 0) return Wait::kTimedOut;
  return *revents != 0 ? Wait::kInput : Wait::kWoken;
}

bool TerminalBackend::InputEnded(short revents) const {
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || !input_is_stream_;
}

std::optional<Event> TerminalBackend::ReadEvent(int timeout_ms) {
  if (!open_) return Event::Key(key::kEsc);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  // Curses may hold input already read (the rest of an escape sequence put
  // back); only once it has none does the wait look at the input itself.
  // Curses cannot tell the end of input from no input: the wait can, and a
  // hang-up is then asked for, or the program would read nothing for ever.
  bool input_was_ready = false;
  short revents = 0;
  while (g_terminal.end_signal == 0) {
    unsigned ch;
    const int r = GetChar(&ch, 0);
    if (r == ERR) {
      if (input_was_ready && InputEnded(revents)) {
        RequestEnd(SIGHUP);
        break;
      }
      int wait = -1;
      if (timeout_ms >= 0) {
        wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        wait = std::max(wait, 0);
      }
      const Wait w = WaitForInput(wait, &revents);
      if (w == Wait::kTimedOut) return std::nullopt;
      input_was_ready = w == Wait::kInput;
      continue;
    }
    input_was_ready = false;
    const std::optional<Event> e = Decode(r, ch);
    if (!e) continue;
    if (e->type == EventType::kResize) {
      repaint_all_ = true;
      return e;
    }
    if (TooSmall()) continue;  // the operator cannot see what a key would do
    return e->type == EventType::kMouse ? clicks_.Apply(*e, Clock::now()) : *e;
  }
  return std::nullopt;
}

}  // namespace console
