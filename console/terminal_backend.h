// The backend for a real terminal, through ncursesw.  Cells are CP852 bytes
// shown as their Unicode characters (box lines, shades and Polish letters
// alike, never the terminal's line-drawing set), in 16 colours with bright
// backgrounds.  Keys and the mouse come back as classic codes.
//
// One terminal backend is open at a time.  While it is, the terminal is put
// back on exit and on fatal signals (SIGSEGV, SIGABRT, SIGTERM, SIGINT,
// SIGHUP, SIGBUS, SIGFPE, SIGILL, SIGQUIT), which are then raised again.
#pragma once

#include <array>
#include <bitset>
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
  // (unknown type, another backend already open, no UTF-8 locale).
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

  // Leaves curses mode and puts the terminal back; the destructor does it
  // too.  Safe to call twice.
  void Close();

 private:
  explicit TerminalBackend(const TerminalOptions& options);
  bool Start(std::string* error);

  // One raw read from curses: OK with a character, KEY_CODE_YES with a key,
  // ERR on timeout.
  int GetChar(unsigned* ch, int timeout_ms);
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
