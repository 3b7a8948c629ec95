// The backend for a real terminal, through ncursesw.  Cells are CP852 bytes
// shown as their Unicode characters (box lines, shades and Polish letters
// alike, never the terminal's line-drawing set), in 16 colours with bright
// backgrounds.  Keys and the mouse come back as classic codes.
//
// One terminal backend is open at a time.  While it is, the terminal is put
// back on exit and on fatal signals (SIGSEGV, SIGABRT, SIGINT, SIGBUS,
// SIGFPE, SIGILL, SIGQUIT), which are then raised again.
//
// A hang-up (SIGHUP, or the input ending: a closed terminal, a dropped
// connection, a pipe whose writer is gone) and SIGTERM do not end the
// program there and then: a table half written would be left so.  They are
// requests to end (EndRequest()); a read waiting for input returns at once,
// and the program ends in order at its next wait for the operator.
//
// The screen is 25×80 whatever the window: a larger window shows it once in
// its top left corner with the rest blank; a smaller one shows only a request
// to make the window larger, and keys typed meanwhile are dropped, since the
// operator cannot see what they would do.  A terminal that cannot place the
// cursor is refused.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "console/backend.h"
#include "console/terminal_input.h"

struct screen;  // ncurses' SCREEN

namespace console {

struct TerminalOptions {
  FILE* in = stdin;
  FILE* out = stdout;
  // Terminal type; empty takes TERM from the environment.
  std::string term;
  // Ask for mouse reports (xterm 1000 + SGR 1006) where terminfo knows a mouse.
  bool mouse = true;
};

class TerminalBackend : public Backend {
 public:
  // Nothing, with the reason in *error, when the terminal cannot be set up
  // (unknown type, one that cannot address the cursor, another backend
  // already open, no UTF-8 locale).
  static std::unique_ptr<TerminalBackend> Open(const TerminalOptions& options = {}, std::string* error = nullptr);
  ~TerminalBackend() override;

  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  Size size() const override;
  void Present(const Screen& screen) override;
  std::optional<Event> ReadEvent(int timeout_ms) override;
  void Bell() override;
  // Written to standard error right after the terminal is put back, on an
  // orderly close as on exit or a fatal signal.
  void SetFarewell(std::string_view line) override;
  // SIGHUP (also for the end of input) or SIGTERM once either came.
  int EndRequest() const override;

  // Leaves curses mode and puts the terminal back; the destructor does it
  // too.  Safe to call twice.
  void Close();

 private:
  explicit TerminalBackend(const TerminalOptions& options);
  bool Start(std::string* error);

  // One raw read from curses: OK with a character, KEY_CODE_YES with a key,
  // ERR on timeout.
  int GetChar(unsigned* ch, int timeout_ms);
  // The event of what GetChar() read; nothing for what means nothing here.
  std::optional<Event> Decode(int r, unsigned ch);
  enum class Wait : uint8_t { kInput, kWoken, kTimedOut };
  // Waits for the input to become readable, a signal, or the time to run
  // out; *revents gets the input's poll flags.
  Wait WaitForInput(int timeout_ms, short* revents);
  // Whether input that poll() called readable, and of which curses then got
  // nothing, can never come again.
  bool InputEnded(short revents) const;
  bool TooSmall() const;
  void ShowTooSmall();
  // Classic code of a curses key; 0 for keys without one.
  int FromCursesKey(int k);
  // What follows a lone ESC: a sequence terminfo does not know, Alt+letter,
  // or nothing (the Esc key itself).
  std::optional<Event> ReadAfterEscape();
  std::optional<Event> ReadMouseReport();
  // Colour pair and video attributes of a cell attribute.
  void Style(Attr attr, short* pair, unsigned* video);
  void SetCursorShape(CursorShape shape);

  TerminalOptions options_;
  struct ::screen* term_ = nullptr;
  bool open_ = false;
  int in_fd_ = -1;
  // A terminal, pipe or socket: readable with nothing to read only once its
  // far end is gone.  A file or /dev/null is readable at its end for ever.
  bool input_is_stream_ = true;
  // Everything is drawn again on the next Present(): at the start, after a
  // size change, after the request for a larger window.
  bool repaint_all_ = true;
  bool too_small_shown_ = false;
  bool mouse_on_ = false;
  bool mouse_sgr_ = true;  // curses' own mouse string ends in '<' (else X10)
  int colors_ = 0;         // 16, 8 or 0
  int pairs_ = 0;
  std::bitset<256> pair_ready_;
  std::array<wchar_t, 256> glyph_{};
  CursorShape shape_shown_ = CursorShape::kNormal;
  bool shape_known_ = false;
  ClickTracker clicks_;
};

}  // namespace console
