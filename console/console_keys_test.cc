/*
 * Tests the key codes, the key-script notation, escape-sequence decoding and double-click
 * tracking. Function-key and Alt codes are checked against fixed numbers, and scripts are parsed
 * into events and their names read back. Sequences that follow ESC are decoded to keys and mouse
 * events. A tracker turns a quick second press on the same cell into a double click.
 */
#include "console/keys.h"

#include <gtest/gtest.h>

#include "console/terminal_input.h"

namespace console {
namespace {

// Records a test failure with the parser's error text, but still returns whatever events were
// produced so that the caller's comparison also runs.
std::vector<Event> Script(std::string_view text) {
  std::vector<Event> events;
  std::string error;
  EXPECT_TRUE(ParseKeyScript(text, &events, &error)) << text << ": " << error;
  return events;
}

// Keeps only the codes, for comparing scripts whose events carry no position.
std::vector<int> Codes(const std::vector<Event>& events) {
  std::vector<int> codes;
  for (const Event& e : events) codes.push_back(e.code);
  return codes;
}

TEST(KeyCodesTest, ClassicNumbers) {
  // F1 is 28, while F2 to F10 run from -1 down to -9 and F11 and F12 jump to -40 and -41. The
  // Shift, Ctrl and Alt rows start at -10, -20 and -30.
  EXPECT_EQ(key::F(1), 28);
  EXPECT_EQ(key::F(2), -1);
  EXPECT_EQ(key::F(10), -9);
  EXPECT_EQ(key::F(11), -40);
  EXPECT_EQ(key::F(12), -41);
  EXPECT_EQ(key::ShiftF(1), -10);
  EXPECT_EQ(key::ShiftF(4), -13);
  EXPECT_EQ(key::ShiftF(10), -19);
  EXPECT_EQ(key::CtrlF(1), -20);
  EXPECT_EQ(key::CtrlF(10), -29);
  EXPECT_EQ(key::AltF(1), -30);
  EXPECT_EQ(key::AltF(10), -39);
  EXPECT_EQ(key::ShiftF(12), -43);
  EXPECT_EQ(key::AltF(12), -47);
  // Alt+letters follow the PC scan codes.
  const std::pair<char, int> alt[] = {{'A', 286}, {'B', 304}, {'C', 302}, {'E', 274}, {'M', 306},
                                      {'Q', 272}, {'x', 301}, {'Z', 300}, {'1', 376}, {'0', 385}};
  // The lower-case 'x' gives the same code, 301, as upper case.
  for (const auto& [c, code] : alt) EXPECT_EQ(key::Alt(c), code) << c;
  // A character with no Alt code gives 0.
  EXPECT_EQ(key::Alt('-'), 0);
  EXPECT_EQ(key::Ctrl('a'), 1);
  EXPECT_EQ(key::Ctrl('Z'), 26);
}

TEST(KeyScriptTest, NotationToEvents) {
  // Ctrl+F10 is -29, the end of the Ctrl row that starts at -20.
  EXPECT_EQ(Codes(Script("{Down}{Down}a{Enter}{Esc}{F1}{Shift+F1}{Ctrl+F10}{Alt+X}")),
            (std::vector<int>{24, 24, 'a', 13, 27, 28, -10, -29, 301}));
  // Ctrl+Left gives 26, the same code as Ctrl+Z. {Key 1234} gives a raw code, and {{} and {}} give
  // literal braces.
  EXPECT_EQ(Codes(Script("{up}{PGDN}{shift+tab}{Ctrl+A}{ctrl+left}{F12}{Alt+F1}{Key 1234}{Space}{{}}")),
            (std::vector<int>{5, 3, 271, 1, 26, -41, -30, 1234, ' ', '{', '}'}));
  // Polish letters arrive as their CP852 bytes.
  EXPECT_EQ(Codes(Script("zażółć")), (std::vector<int>{'z', 'a', 0xBE, 0xA2, 0x88, 0x86}));
  // The mouse names take the row and then the column, both counted from 0.
  EXPECT_EQ(Script("{Click 5 10}{RDblClick 0 79}{WheelDown 3 4}"),
            (std::vector<Event>{Event::Mouse(key::kLeftDown, 5, 10), Event::Mouse(key::kRightDouble, 0, 79),
                                Event::Mouse(key::kWheelBack, 3, 4)}));
  // {Wait} yields a timeout event instead of a key.
  EXPECT_EQ(Script("{Wait}")[0].type, EventType::kTimeout);
}

TEST(KeyScriptTest, Errors) {
  // These are an unknown name, an unclosed brace, empty braces, a click without a column, an
  // argument on a key that takes none, and a Key with a bad number or none.
  for (const char* bad : {"{Nope}", "{Down", "a{}b", "{Click 5}", "{Enter 3}", "{Key x}", "{Key}"}) {
    std::vector<Event> events;
    std::string error;
    EXPECT_FALSE(ParseKeyScript(bad, &events, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(KeyScriptTest, NamesReadBack) {
  // Each name must come back from KeyName with the same spelling and case that the script uses.
  for (const char* name : {"Down", "F1", "Shift+F1", "Ctrl+F10", "Alt+X", "Alt+F12", "Ctrl+K", "Ctrl+PgUp", "Alt+5"}) {
    const std::vector<Event> events = Script(std::string("{") + name + "}");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(KeyName(events[0].code), name);
  }
  // Shared codes read as the cursor key.
  EXPECT_EQ(KeyName(key::Ctrl('E')), "Up");
  EXPECT_EQ(KeyName('q'), "q");
  // A code without a name reads back as Key(n).
  EXPECT_EQ(KeyName(9999), "Key(9999)");
}

struct SequenceCase {
  // The bytes that follow ESC, without the ESC itself.
  const char* after_esc;
  int code;
};

TEST(EscapeSequenceTest, KeysTerminfoMayNotName) {
  // "[1;2A" maps to plain Up, so the Shift modifier on an arrow is dropped, while "[1;3A" keeps
  // Alt.
  const SequenceCase cases[] = {
      // xterm and tmux with modifier parameters
      {"[1;2P", key::ShiftF(1)},  {"[1;5P", key::CtrlF(1)},   {"[1;3P", key::AltF(1)},
      {"[1;2S", key::ShiftF(4)},  {"[21;5~", key::CtrlF(10)}, {"[15;2~", key::ShiftF(5)},
      {"[24;3~", key::AltF(12)},  {"[23~", key::F(11)},       {"[17~", key::F(6)},
      {"[1;5D", key::kCtrlLeft},  {"[1;5C", key::kCtrlRight}, {"[1;5H", key::kCtrlHome},
      {"[1;5F", key::kCtrlEnd},   {"[5;5~", key::kCtrlPgUp},  {"[6;5~", key::kCtrlPgDn},
      {"[1;3A", key::kAltUp},     {"[1;2A", key::kUp},        {"[3;5~", key::kCtrlDel},
      {"[Z", key::kShiftTab},     {"OA", key::kUp},           {"OP", key::F(1)},
      {"O5Q", key::CtrlF(2)},     {"[A", key::kUp},           {"[H", key::kHome},
      {"[2~", key::kIns},         {"[3~", key::kDel},         {"[1~", key::kHome},
      {"[4~", key::kEnd},         {"[7~", key::kHome},        {"[8~", key::kEnd},
      // the Linux console
      {"[[A", key::F(1)},         {"[[E", key::F(5)},         {"[25~", key::ShiftF(3)},
      {"[34~", key::ShiftF(10)},
      // Alt+letter as ESC and the letter
      {"x", key::Alt('X')},       {"A", key::Alt('A')},       {"7", key::Alt('7')},
  };
  for (const auto& c : cases) {
    Event e;
    // Each sequence must count as complete before it is decoded.
    EXPECT_TRUE(EscapeSequenceComplete(c.after_esc)) << c.after_esc;
    ASSERT_EQ(DecodeEscapeSequence(c.after_esc, &e), Decoded::kEvent) << c.after_esc;
    EXPECT_EQ(e, Event::Key(c.code)) << c.after_esc << " gave " << KeyName(e.code);
  }
}

TEST(EscapeSequenceTest, MouseReports) {
  Event e;
  // The report gives column;row counting from 1, so 10;5 becomes row 4, column 9.
  ASSERT_EQ(DecodeEscapeSequence("[<0;10;5M", &e), Decoded::kEvent);
  EXPECT_EQ(e, Event::Mouse(key::kLeftDown, 4, 9));  // reports count from 1
  ASSERT_EQ(DecodeEscapeSequence("[<2;80;25M", &e), Decoded::kEvent);
  EXPECT_EQ(e, Event::Mouse(key::kRightDown, 24, 79));
  ASSERT_EQ(DecodeEscapeSequence("[<64;3;3M", &e), Decoded::kEvent);
  EXPECT_EQ(e.code, key::kWheelForward);
  ASSERT_EQ(DecodeEscapeSequence("[<65;3;3M", &e), Decoded::kEvent);
  EXPECT_EQ(e.code, key::kWheelBack);
  // A lower-case final m marks a release, which yields no event.
  EXPECT_EQ(DecodeEscapeSequence("[<0;10;5m", &e), Decoded::kIgnored);   // release
  EXPECT_EQ(DecodeEscapeSequence("[<32;10;5M", &e), Decoded::kIgnored);  // drag
  EXPECT_EQ(DecodeEscapeSequence("[<1;10;5M", &e), Decoded::kIgnored);   // middle
  // X10: button and position as bytes offset by 32.
  ASSERT_EQ(DecodeEscapeSequence("[M\x20\x2A\x25", &e), Decoded::kEvent);
  EXPECT_EQ(e, Event::Mouse(key::kLeftDown, 4, 9));
}

TEST(EscapeSequenceTest, CompletenessAndUnknowns) {
  // Each of these is only a prefix, including an empty tail and an X10 report with just its button
  // byte.
  for (const char* partial : {"", "[", "[1;", "[<0;10", "O", "[M\x20", "[["}) {
    EXPECT_FALSE(EscapeSequenceComplete(partial)) << partial;
  }
  Event e;
  // "[99~" is well formed but names no key, and "[<0;1M" lacks a field; both decode as unknown.
  EXPECT_EQ(DecodeEscapeSequence("[99~", &e), Decoded::kUnknown);
  EXPECT_EQ(DecodeEscapeSequence("-", &e), Decoded::kUnknown);
  EXPECT_EQ(DecodeEscapeSequence("[", &e), Decoded::kUnknown);
  EXPECT_EQ(DecodeEscapeSequence("[<0;1M", &e), Decoded::kUnknown);
}

TEST(ClickTrackerTest, SecondPressOnTheSameCellSoonIsADoubleClick) {
  using namespace std::chrono_literals;
  ClickTracker t;
  // A fixed base time, so every interval below is exact.
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  const Event left = Event::Mouse(key::kLeftDown, 3, 4);
  EXPECT_EQ(t.Apply(left, t0).code, key::kLeftDown);
  // A second press on the same cell 200 ms later becomes a double click.
  EXPECT_EQ(t.Apply(left, t0 + 200ms).code, key::kLeftDouble);
  // A double click resets the tracker, so a third press is a plain press again.
  EXPECT_EQ(t.Apply(left, t0 + 300ms).code, key::kLeftDown);  // a third starts over
  // 600 ms after the previous press is past the limit.
  EXPECT_EQ(t.Apply(left, t0 + 900ms).code, key::kLeftDown);  // too late
  // One column further along is another cell, so no double click.
  EXPECT_EQ(t.Apply(Event::Mouse(key::kLeftDown, 3, 5), t0 + 950ms).code, key::kLeftDown);  // moved
  EXPECT_EQ(t.Apply(Event::Mouse(key::kRightDown, 3, 5), t0 + 1000ms).code, key::kRightDown);
  EXPECT_EQ(t.Apply(Event::Mouse(key::kRightDown, 3, 5), t0 + 1100ms), Event::Mouse(key::kRightDouble, 3, 5));
  // Keys pass through unchanged.
  EXPECT_EQ(t.Apply(Event::Key('a'), t0), Event::Key('a'));
}

}  // namespace
}  // namespace console
