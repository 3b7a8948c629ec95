/*
 * Turns key codes into script names and back, and parses key scripts into input events. One
 * KeyTable, built on first use by Table(), holds both directions: an ordered list that KeyName
 * scans for a code, and a lowercase map that ParseToken looks names up in. ParseKeyScript splits a
 * script into literal text, converted from UTF-8 to CP852 with one event per byte, and brace
 * tokens, each handed to ParseToken.
 */
#include "console/keys.h"

#include <cctype>
#include <charconv>
#include <map>
#include <utility>

#include "xbase/cp852.h"

namespace console {

namespace key {

// Letters are found case-insensitively in the three rows, so Alt('X') and Alt('x') both give 256 +
// 44 + 1 = 301. Digits follow the number row: Alt('1') is 375 + 1 = 376, up to Alt('9') at 384,
// and '0' comes after them as 385.
int Alt(char c) {
  // Rows of the PC keyboard with the scan code of their first key.
  static constexpr std::pair<std::string_view, int> kRows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [row, scan] : kRows) {
    const size_t at = row.find(lower);
    if (at != std::string_view::npos) return 256 + scan + static_cast<int>(at);
  }
  if (c >= '1' && c <= '9') return 375 + (c - '0');
  if (c == '0') return 385;
  return 0;
}

}  // namespace key

namespace {

struct KeyTable {
  // In naming order: where codes collide the first name wins, so cursor
  // keys come before the Ctrl+letters that share their codes.
  std::vector<std::pair<int, std::string>> names;
  std::map<std::string, int> by_lower_name;

  // Keeps both views in step. emplace leaves an existing lowercase name untouched, so a later Add
  // of the same spelling does not change what that spelling parses to.
  void Add(int code, std::string name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    by_lower_name.emplace(std::move(lower), code);
    names.emplace_back(code, std::move(name));
  }

  KeyTable() {
    using namespace key;
    const std::pair<int, const char*> fixed[] = {
        {kUp, "Up"}, {kDown, "Down"}, {kLeft, "Left"}, {kRight, "Right"}, {kHome, "Home"}, {kEnd, "End"},
        {kPgUp, "PgUp"}, {kPgDn, "PgDn"}, {kIns, "Ins"}, {kDel, "Del"}, {kBackSpace, "BackSpace"},
        {kTab, "Tab"}, {kShiftTab, "Shift+Tab"}, {kEnter, "Enter"}, {kCtrlEnter, "Ctrl+Enter"},
        {kEsc, "Esc"}, {kSpace, "Space"}, {kCtrlLeft, "Ctrl+Left"}, {kCtrlRight, "Ctrl+Right"},
        {kCtrlHome, "Ctrl+Home"}, {kCtrlEnd, "Ctrl+End"}, {kCtrlPgUp, "Ctrl+PgUp"},
        {kCtrlPgDn, "Ctrl+PgDn"}, {kCtrlUp, "Ctrl+Up"}, {kCtrlDown, "Ctrl+Down"}, {kCtrlIns, "Ctrl+Ins"},
        {kCtrlDel, "Ctrl+Del"}, {kAltHome, "Alt+Home"}, {kAltUp, "Alt+Up"}, {kAltPgUp, "Alt+PgUp"},
        {kAltLeft, "Alt+Left"}, {kAltRight, "Alt+Right"}, {kAltEnd, "Alt+End"}, {kAltDown, "Alt+Down"},
        {kAltPgDn, "Alt+PgDn"}, {kAltIns, "Alt+Ins"}, {kAltDel, "Alt+Del"},
        {kCtrlBackSpace, "Ctrl+BackSpace"}, {kLeftDown, "Click"}, {kRightDown, "RClick"},
        {kLeftDouble, "DblClick"}, {kRightDouble, "RDblClick"}, {kWheelForward, "WheelUp"},
        {kWheelBack, "WheelDown"}, {kLeftUp, "LeftUp"}, {kRightUp, "RightUp"}, {kMouseMove, "MouseMove"},
    };
    // The fixed names go first, so KeyName calls 1 "Home" and 13 "Enter", while "Ctrl+A" and
    // "Ctrl+M" still parse to those codes through the map.
    for (const auto& [code, name] : fixed) Add(code, name);
    for (int n = 1; n <= 12; ++n) {
      const std::string f = "F" + std::to_string(n);
      Add(F(n), f);
      Add(ShiftF(n), "Shift+" + f);
      Add(CtrlF(n), "Ctrl+" + f);
      Add(AltF(n), "Alt+" + f);
    }
    for (char c = 'A'; c <= 'Z'; ++c) Add(Ctrl(c), std::string("Ctrl+") + c);
    for (char c = 'A'; c <= 'Z'; ++c) Add(Alt(c), std::string("Alt+") + c);
    for (char c = '0'; c <= '9'; ++c) Add(Alt(c), std::string("Alt+") + c);
    // Spellings a script writer may reach for.
    by_lower_name.emplace("escape", kEsc);
    by_lower_name.emplace("return", kEnter);
    by_lower_name.emplace("bs", kBackSpace);
    by_lower_name.emplace("pageup", kPgUp);
    by_lower_name.emplace("pagedown", kPgDn);
    by_lower_name.emplace("insert", kIns);
    by_lower_name.emplace("delete", kDel);
  }
};

const KeyTable& Table() {
  static const KeyTable table;
  return table;
}

// Words after the name, as numbers: "{Click 5 10}".
bool ParseNumbers(std::string_view s, std::vector<int>* out) {
  while (true) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (s.empty()) return true;
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number must end at a space or at the end of the text: "5 10" gives {5, 10}, while "5x"
    // fails.
    if (ec != std::errc() || (end != s.data() + s.size() && *end != ' ')) return false;
    out->push_back(v);
    s.remove_prefix(end - s.data());
  }
}

// The name is the part before the first space, lowercased, and anything after it must be numbers.
// {Wait} and {Key n} are checked before the table. After that, mouse names need exactly a row and
// a column and other names need none, so {Click 5 10} gives Mouse(1002, 5, 10) and {Down 3} is
// refused.
bool ParseToken(std::string_view token, std::vector<Event>* events, std::string* error) {
  // The token from "{{}" is a lone brace, a literal '{' key rather than a name.
  if (token == "{") {
    events->push_back(Event::Key('{'));
    return true;
  }
  const size_t space = token.find(' ');
  std::string name;
  for (char c : token.substr(0, space)) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<int> args;
  if (space != std::string_view::npos && !ParseNumbers(token.substr(space + 1), &args)) {
    *error = "bad numbers in {" + std::string(token) + "}";
    return false;
  }
  if (name == "wait" && args.empty()) {
    events->push_back(Event{EventType::kTimeout});
    return true;
  }
  if (name == "key" && args.size() == 1) {
    events->push_back(Event::Key(args[0]));
    return true;
  }
  const auto& table = Table().by_lower_name;
  const auto it = table.find(name);
  if (it == table.end()) {
    *error = "unknown key {" + std::string(token) + "}";
    return false;
  }
  const int code = it->second;
  // The mouse codes fill 1001..1015, so a range check tells them from keys.
  const bool mouse = code >= key::kMouseMove && code <= key::kWheelBack;
  if (mouse && args.size() == 2) {
    events->push_back(Event::Mouse(code, args[0], args[1]));
  } else if (!mouse && args.empty()) {
    events->push_back(Event::Key(code));
  } else {
    *error = mouse ? "{" + std::string(token) + "} needs a row and a column" : "unexpected numbers in {" + std::string(token) + "}";
    return false;
  }
  return true;
}

}  // namespace

// Scans in table order, so the first entry for a code wins: 1 gives "Home", not "Ctrl+A". Unnamed
// codes 33..255 come back as their single CP852 byte.
std::string KeyName(int code) {
  for (const auto& [c, name] : Table().names)
    if (c == code) return name;
  if (code > 32 && code < 256) return std::string(1, static_cast<char>(code));
  return "Key(" + std::to_string(code) + ")";
}

bool ParseKeyScript(std::string_view script, std::vector<Event>* events, std::string* error) {
  while (!script.empty()) {
    const size_t brace = script.find('{');
    // The text up to the brace, or all the rest when there is none, becomes one key event per
    // CP852 byte.
    for (char c : xb::cp852::FromUtf8(script.substr(0, brace))) events->push_back(Event::Key(static_cast<uint8_t>(c)));
    if (brace == std::string_view::npos) break;
    // "{{}" holds a brace, so the token ends at the first '}' after it.
    const size_t close = script.find('}', brace + 2);
    // script[brace + 1] is read only when a '}' exists further on, so it stays in range; "{}" is
    // refused as empty.
    if (close == std::string_view::npos || script[brace + 1] == '}') {
      *error = "unclosed or empty { at byte " + std::to_string(brace);
      return false;
    }
    // A failing token stops the parse, and the events already pushed stay in *events.
    if (!ParseToken(script.substr(brace + 1, close - brace - 1), events, error)) return false;
    script.remove_prefix(close + 1);
  }
  return true;
}

}  // namespace console
