/*
 * Decodes the bytes a terminal sends after ESC into classic key and mouse events, and turns a
 * quick second mouse press into a double click. EscapeSequenceComplete tells a reader when to stop
 * collecting bytes. DecodeEscapeSequence then sorts the sequence by its first bytes into SS3
 * letter keys, X10 or SGR mouse reports, Linux console function keys, and CSI keys ending in a
 * letter or '~'. Params reads the numeric fields of those sequences, and modifiers reach
 * ModifiedCursorKey and ModifiedFunctionKey as xterm's parameter minus one. ClickTracker keeps the
 * last press and its time between calls.
 */
#include "console/terminal_input.h"

#include <charconv>
#include <vector>

namespace console {

namespace {

// Codes of each cursor key: plain, with Ctrl, with Alt.
struct CursorCodes {
  int plain, ctrl, alt;
};
// Rows follow the order of CursorKey, because ModifiedCursorKey indexes this table by the enum's
// value, so a new key must go in both at the same position.
constexpr CursorCodes kCursorCodes[] = {
    {key::kUp, key::kCtrlUp, key::kAltUp},           {key::kDown, key::kCtrlDown, key::kAltDown},
    {key::kLeft, key::kCtrlLeft, key::kAltLeft},     {key::kRight, key::kCtrlRight, key::kAltRight},
    {key::kHome, key::kCtrlHome, key::kAltHome},     {key::kEnd, key::kCtrlEnd, key::kAltEnd},
    {key::kPgUp, key::kCtrlPgUp, key::kAltPgUp},     {key::kPgDn, key::kCtrlPgDn, key::kAltPgDn},
    {key::kIns, key::kCtrlIns, key::kAltIns},        {key::kDel, key::kCtrlDel, key::kAltDel},
};

// "\e[n~" numbers of the VT220 keypad as xterm, rxvt and the Linux console
// send them: F1..F12 and, on rxvt and the Linux console, Shift+F3..F10
// (their Shift+F1 and Shift+F2 are indistinguishable from F11 and F12).
constexpr int kTildeFunction[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
// Indexed by function number minus one; the two leading zeros are never read, since TildeKey's
// loop starts at F3.
constexpr int kTildeShiftedFunction[] = {0, 0, 25, 26, 28, 29, 31, 32, 33, 34};

bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }

// Splits "1;5" into numbers; empty fields count as 0.
std::vector<int> Params(std::string_view s) {
  std::vector<int> out;
  while (true) {
    const size_t semi = s.find(';');
    const std::string_view field = s.substr(0, semi);
    int v = 0;
    // from_chars leaves v at 0 when the field has no digits, which is how an empty field counts as
    // 0; the result always has at least one element, so callers may read p[0].
    std::from_chars(field.data(), field.data() + field.size(), v);
    out.push_back(v);
    if (semi == std::string_view::npos) return out;
    s.remove_prefix(semi + 1);
  }
}

// xterm sends 1 plus the modifier bits, so "[1;5P" gives 4 (Ctrl); a missing parameter or a 1
// means no modifier.
int ModsOf(const std::vector<int>& p) { return p.size() >= 2 && p[1] > 1 ? p[1] - 1 : 0; }

Decoded Key(int code, Event* event) {
  *event = Event::Key(code);
  return Decoded::kEvent;
}

// Button byte and 1-based position of a mouse report.
Decoded Mouse(int button, int x, int y, bool release, Event* event) {
  // Bit 32 marks motion, bit 64 the wheel (its low bit picks the direction), and the low two bits
  // name the button.
  if (release || (button & 32)) return Decoded::kIgnored;  // motion or release
  int code;
  if (button & 64) {
    code = (button & 1) ? key::kWheelBack : key::kWheelForward;
  } else if ((button & 3) == 0) {
    code = key::kLeftDown;
  } else if ((button & 3) == 2) {
    code = key::kRightDown;
  } else {
    return Decoded::kIgnored;  // middle button, or an X10 release (3)
  }
  *event = Event::Mouse(code, y - 1, x - 1);
  return Decoded::kEvent;
}

// Final byte of "\e[...X" or "\eO...X" that names a key by letter.
Decoded LetterKey(char final, int mods, Event* event) {
  switch (final) {
    case 'A': return Key(ModifiedCursorKey(CursorKey::kUp, mods), event);
    case 'B': return Key(ModifiedCursorKey(CursorKey::kDown, mods), event);
    case 'C': return Key(ModifiedCursorKey(CursorKey::kRight, mods), event);
    case 'D': return Key(ModifiedCursorKey(CursorKey::kLeft, mods), event);
    case 'H': return Key(ModifiedCursorKey(CursorKey::kHome, mods), event);
    case 'F': return Key(ModifiedCursorKey(CursorKey::kEnd, mods), event);
    case 'P': case 'Q': case 'R': case 'S': return Key(ModifiedFunctionKey(final - 'P' + 1, mods), event);
    case 'Z': return Key(key::kShiftTab, event);
    case 'M': return Key(key::kEnter, event);  // keypad Enter in application mode
    default: return Decoded::kUnknown;
  }
}

Decoded TildeKey(int n, int mods, Event* event) {
  // Indexed by the tilde number itself, so entry 0 is never used; 1 and 7 both give Home, and 4
  // and 8 both give End.
  static constexpr CursorKey kByNumber[] = {CursorKey::kHome, CursorKey::kHome, CursorKey::kIns, CursorKey::kDel,
                                            CursorKey::kEnd,  CursorKey::kPgUp, CursorKey::kPgDn,
                                            CursorKey::kHome, CursorKey::kEnd};
  if (n >= 1 && n <= 8) return Key(ModifiedCursorKey(kByNumber[n], mods), event);
  for (int f = 1; f <= 12; ++f)
    if (kTildeFunction[f - 1] == n) return Key(ModifiedFunctionKey(f, mods), event);
  for (int f = 3; f <= 10; ++f)
    if (kTildeShiftedFunction[f - 1] == n) return Key(ModifiedFunctionKey(f, mods | kModShift), event);
  return Decoded::kUnknown;
}

}  // namespace

int ModifiedCursorKey(CursorKey k, int mods) {
  const CursorCodes& c = kCursorCodes[static_cast<int>(k)];
  if (mods & kModCtrl) return c.ctrl;
  if (mods & kModAlt) return c.alt;
  return c.plain;
}

int ModifiedFunctionKey(int n, int mods) {
  if (mods & kModCtrl) return key::CtrlF(n);
  if (mods & kModAlt) return key::AltF(n);
  if (mods & kModShift) return key::ShiftF(n);
  return key::F(n);
}

bool EscapeSequenceComplete(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == 'O') return s.size() >= 2 && IsFinal(s.back());
  if (s[0] != '[') return true;
  if (s.size() < 2) return false;
  if (s[1] == 'M') return s.size() >= 5;               // X10 mouse: three raw bytes follow
  if (s[1] == '[') return s.size() >= 3;               // Linux console F1..F5: "[[A"
  return IsFinal(s.back());
}

Decoded DecodeEscapeSequence(std::string_view s, Event* event) {
  if (s.empty()) return Decoded::kUnknown;
  if (s.size() == 1 && s[0] != '[' && s[0] != 'O') {
    const int alt = key::Alt(s[0]);
    return alt ? Key(alt, event) : Decoded::kUnknown;
  }
  if (s.size() == 1) return Decoded::kUnknown;
  if (s[0] == 'O') {
    // SS3 keys, with an optional modifier digit some terminals put before
    // the final byte ("\eO5P").
    const std::vector<int> p = Params(s.substr(1, s.size() - 2));
    // "O5P" gives the digit 5, hence Ctrl+F1; with no digit ("OA"), Params yields {0} and no
    // modifier.
    return LetterKey(s.back(), p[0] > 1 ? p[0] - 1 : 0, event);
  }
  if (s[1] == 'M' && s.size() == 5) {
    // X10 reports carry button and position as raw bytes offset by 32.
    return Mouse(static_cast<uint8_t>(s[2]) - 32, static_cast<uint8_t>(s[3]) - 32, static_cast<uint8_t>(s[4]) - 32,
                 false, event);
  }
  if (s[1] == '[' && s.size() == 3 && s[2] >= 'A' && s[2] <= 'E') return Key(key::F(s[2] - 'A' + 1), event);
  if (s[1] == '<') {
    const char final = s.back();
    if (final != 'M' && final != 'm') return Decoded::kUnknown;
    // "<0;10;5M" yields {0,10,5}, a left press at column 10, row 5; a lowercase 'm' marks the
    // release.
    const std::vector<int> p = Params(s.substr(2, s.size() - 3));
    if (p.size() != 3) return Decoded::kUnknown;
    return Mouse(p[0], p[1], p[2], final == 'm', event);
  }
  const char final = s.back();
  const std::vector<int> p = Params(s.substr(1, s.size() - 2));
  if (final == '~') return TildeKey(p[0], ModsOf(p), event);
  return LetterKey(final, ModsOf(p), event);
}

Event ClickTracker::Apply(const Event& e, std::chrono::steady_clock::time_point now) {
  // Other events pass through without touching the remembered press, so a key or wheel turn
  // between two presses still lets them form a double click.
  if (e.type != EventType::kMouse || (e.code != key::kLeftDown && e.code != key::kRightDown)) return e;
  const bool again = last_press_.code == e.code && last_press_.row == e.row && last_press_.col == e.col &&
                     now - last_time_ <= kInterval;
  if (again) {
    last_press_ = Event();  // a third press starts over
    return Event::Mouse(e.code == key::kLeftDown ? key::kLeftDouble : key::kRightDouble, e.row, e.col);
  }
  last_press_ = e;
  last_time_ = now;
  return e;
}

}  // namespace console
