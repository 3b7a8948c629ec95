// Key codes and input events.  Keys are numbered as the classic INKEY()
// numbers them, so module code compares against the numbers it always has.
//
// The numbering collides by design: Ctrl+A..Ctrl+Z are 1..26 and several of
// those are also cursor keys — Ctrl+A Home, Ctrl+B Ctrl+Right, Ctrl+C PgDn,
// Ctrl+D Right, Ctrl+E Up, Ctrl+F End, Ctrl+G Del, Ctrl+H BackSpace, Ctrl+I
// Tab, Ctrl+M Enter, Ctrl+R PgUp, Ctrl+S Left, Ctrl+V Ins, Ctrl+W Ctrl+End,
// Ctrl+X Down, Ctrl+Z Ctrl+Left.  Ctrl+J is 10 (Ctrl+Enter).  Characters are
// their CP852 byte (32..255).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console {

namespace key {
constexpr int kHome = 1, kCtrlRight = 2, kPgDn = 3, kRight = 4, kUp = 5, kEnd = 6, kDel = 7;
constexpr int kBackSpace = 8, kTab = 9, kCtrlEnter = 10, kEnter = 13, kPgUp = 18, kLeft = 19;
constexpr int kIns = 22, kCtrlEnd = 23, kDown = 24, kCtrlLeft = 26, kEsc = 27;
constexpr int kF1 = 28, kCtrlHome = 29, kCtrlPgDn = 30, kCtrlPgUp = 31, kSpace = 32;
constexpr int kCtrlBackSpace = 127;
constexpr int kShiftTab = 271;
constexpr int kCtrlUp = 397, kCtrlDown = 401, kCtrlIns = 402, kCtrlDel = 403;
constexpr int kAltHome = 407, kAltUp = 408, kAltPgUp = 409, kAltLeft = 411, kAltRight = 413;
constexpr int kAltEnd = 415, kAltDown = 416, kAltPgDn = 417, kAltIns = 418, kAltDel = 419;

// F1 is 28; F2..F10 are -1..-9; F11, F12 are -40, -41.
constexpr int F(int n) { return n == 1 ? kF1 : n <= 10 ? 1 - n : -29 - n; }
// Shift+F1..F10 -10..-19, Ctrl+ -20..-29, Alt+ -30..-39; F11/F12 with
// Shift -42/-43, Ctrl -44/-45, Alt -46/-47.
constexpr int ShiftF(int n) { return n <= 10 ? -9 - n : -31 - n; }
constexpr int CtrlF(int n) { return n <= 10 ? -19 - n : -33 - n; }
constexpr int AltF(int n) { return n <= 10 ? -29 - n : -35 - n; }
constexpr int Ctrl(char letter) { return (letter | 0x20) - 'a' + 1; }
// Alt+letter and Alt+digit: 256 plus the PC keyboard's scan code
// (Alt+A 286, Alt+B 304, Alt+X 301, Alt+1 376 ... Alt+0 385); 0 for others.
int Alt(char letter_or_digit);

// Mouse events, numbered as the classic mouse key codes.
constexpr int kMouseMove = 1001, kLeftDown = 1002, kLeftUp = 1003, kRightDown = 1004, kRightUp = 1005;
constexpr int kLeftDouble = 1006, kRightDouble = 1007, kWheelForward = 1014, kWheelBack = 1015;
}  // namespace key

enum class EventType : uint8_t {
  kKey,
  kMouse,
  kResize,   // the terminal changed size to row × col; the console follows
  kTimeout,  // key scripts only: "{Wait}", a timed read that runs out
};

struct Event {
  EventType type = EventType::kKey;
  int code = 0;  // key code, or mouse code for kMouse
  int row = -1, col = -1;  // mouse position

  static Event Key(int code) { return Event{EventType::kKey, code}; }
  static Event Mouse(int code, int row, int col) { return Event{EventType::kMouse, code, row, col}; }
  bool operator==(const Event&) const = default;
};

// Names as key scripts write them: "Down", "F1", "Shift+F1", "Ctrl+F10",
// "Alt+X", "Ctrl+A"; a character (32..255) is itself in CP852.  Codes shared
// by several keys get the cursor key's name.  "Key(n)" for unnamed codes.
std::string KeyName(int code);

// Parses a key script: characters stand for themselves (UTF-8, so "ą" gives
// its CP852 code), and braces hold key names, case-insensitive:
//   "{Down}{Down}a{Enter}{Esc}{F1}{Shift+F1}{Ctrl+F10}{Alt+X}"
// also "{Key 286}" for any code, "{Click 5 10}", "{RClick r c}",
// "{DblClick r c}", "{RDblClick r c}", "{WheelUp r c}", "{WheelDown r c}",
// "{Wait}" (a timed read runs out) and "{{}" for a brace.  False, with a
// message in *error, for an unknown name or an unclosed brace.
bool ParseKeyScript(std::string_view script, std::vector<Event>* events, std::string* error);

}  // namespace console
