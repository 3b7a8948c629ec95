// Turning what terminals send into classic key codes, apart from curses so
// that it can be tested on plain strings.  Terminfo names the keys of each
// terminal; these functions cover what it leaves out: xterm's modifier
// parameters ("\e[1;5P" Ctrl+F1), the Linux console's shifted function keys,
// Alt+letter sent as ESC and the letter, and SGR (1006) and X10 mouse reports.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "console/keys.h"

namespace console {

// Keys that take xterm modifiers.
enum class CursorKey : uint8_t { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel };

// Modifier bits as xterm counts them (its parameter minus one).
constexpr int kModShift = 1, kModAlt = 2, kModCtrl = 4;

// The classic code of a cursor key with modifiers; Ctrl wins over Alt, and
// Shift alone changes nothing (the classic keyboard had no such codes).
int ModifiedCursorKey(CursorKey k, int mods);
// The classic code of function key n (1..12) with modifiers.
int ModifiedFunctionKey(int n, int mods);

// How many bytes after ESC make a whole sequence, given those read so far:
// true once `after_esc` is complete (a CSI or SS3 final byte, the three
// bytes of an X10 mouse report, or one plain character).
bool EscapeSequenceComplete(std::string_view after_esc);

enum class Decoded : uint8_t {
  kEvent,    // *event holds the key or mouse event
  kIgnored,  // a known report nobody asked for: mouse release or motion
  kUnknown,  // not a sequence this knows
};

// Decodes the bytes after ESC: "[1;2P", "OA", "[<0;10;5M", "x" (Alt+X).
Decoded DecodeEscapeSequence(std::string_view after_esc, Event* event);

// Makes a second press of the same mouse button on the same cell soon after
// the first a double click, as the classic mouse codes have it.
class ClickTracker {
 public:
  static constexpr std::chrono::milliseconds kInterval{400};

  Event Apply(const Event& e, std::chrono::steady_clock::time_point now);

 private:
  Event last_press_;
  std::chrono::steady_clock::time_point last_time_{};
};

}  // namespace console
