#include "xbase/cp852.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace xb::cp852 {
namespace {

// The nine Polish pairs (capital, small) and their Unicode letters.
struct Letter {
  char base;  // the Latin letter it follows in PL852 order
  uint8_t upper, lower;
  const char* utf8_upper;
  const char* utf8_lower;
};
constexpr Letter kPolish[] = {
    {'A', 0xA4, 0xA5, "Ą", "ą"}, {'C', 0x8F, 0x86, "Ć", "ć"}, {'E', 0xA8, 0xA9, "Ę", "ę"},
    {'L', 0x9D, 0x88, "Ł", "ł"}, {'N', 0xE3, 0xE4, "Ń", "ń"}, {'O', 0xE0, 0xA2, "Ó", "ó"},
    {'S', 0x97, 0x98, "Ś", "ś"}, {'Z', 0x8D, 0xAB, "Ź", "ź"}, {'Z', 0xBD, 0xBE, "Ż", "ż"},
};

TEST(Cp852Case, AsciiAndExactlyTheNinePolishPairs) {
  int mapped_up = 0, mapped_down = 0;
  for (int b = 0; b < 256; ++b) {
    const uint8_t c = static_cast<uint8_t>(b);
    if (Upper(c) != c) ++mapped_up;
    if (Lower(c) != c) ++mapped_down;
  }
  EXPECT_EQ(mapped_up, 26 + 9);
  EXPECT_EQ(mapped_down, 26 + 9);
  for (const auto& l : kPolish) {
    EXPECT_EQ(Upper(l.lower), l.upper);
    EXPECT_EQ(Lower(l.upper), l.lower);
    EXPECT_EQ(Upper(l.upper), l.upper);
    EXPECT_EQ(Lower(l.lower), l.lower);
  }
  // Other letters of the code page keep their case: é, ü, Ä, ž.
  for (uint8_t c : {0x82, 0x81, 0x8E, 0xA7, 0x90}) {
    EXPECT_EQ(Upper(c), c);
    EXPECT_EQ(Lower(c), c);
  }
  EXPECT_EQ(Upper(std::string_view("za\xbf\xbe\x88 g\xa9\xab 1")), "ZA\xbf\xbd\x9d G\xa8\x8d 1");
  EXPECT_EQ(Lower(std::string_view("ZA\xbd\x9d G\xa8\x8d")), "za\xbe\x88 g\xa9\xab");
}

// The PL852 order written out: each Polish letter right after its base
// letter, then the rest of the upper half in byte order.
std::vector<uint8_t> ExpectedOrder() {
  std::vector<uint8_t> order;
  bool moved[256] = {};
  for (const auto& l : kPolish) moved[l.upper] = moved[l.lower] = true;
  for (int b = 0; b < 0x41; ++b) order.push_back(static_cast<uint8_t>(b));
  auto letters = [&](bool capitals) {
    for (char c = 'A'; c <= 'Z'; ++c) {
      order.push_back(static_cast<uint8_t>(capitals ? c : c + 32));
      for (const auto& l : kPolish)
        if (l.base == c) order.push_back(capitals ? l.upper : l.lower);
    }
  };
  letters(true);
  for (int b = 0x5B; b < 0x61; ++b) order.push_back(static_cast<uint8_t>(b));
  letters(false);
  for (int b = 0x7B; b < 0x100; ++b)
    if (!moved[b]) order.push_back(static_cast<uint8_t>(b));
  return order;
}

TEST(Cp852Collation, Pl852OrderOfAllBytes) {
  const std::vector<uint8_t> order = ExpectedOrder();
  ASSERT_EQ(order.size(), 256u);
  const uint8_t* rank = CollationRank();
  const uint8_t* byte = CollationByte();
  for (int r = 0; r < 256; ++r) {
    EXPECT_EQ(byte[r], order[r]) << "rank " << r;
    EXPECT_EQ(rank[order[r]], r) << "byte " << static_cast<int>(order[r]);
  }
}

TEST(Cp852Collation, Compare) {
  struct Case {
    const char* a;
    const char* b;
    int pl852, binary;  // sign of Compare(a, b)
  } cases[] = {
      {"Z", "\xa4", 1, -1},        // Z < Ą only in byte order
      {"\xa4", "B", -1, 1},        // Ą between A and B
      {"A", "\xa4", -1, -1},
      {"a", "B", 1, 1},            // small letters after capitals either way
      {"\xbd", "\x8d", 1, 1},      // Ż after Ź
      {"z", "\xab", -1, -1},
      {"\xab", "{", -1, 1},
      {"AB", "ABC", -1, -1},       // a prefix sorts first
      {"", "", 0, 0},
      {"\x01", " ", -1, -1},       // control bytes before blanks
      {"\x97LIWA", "SOK", 1, 1},   // Ś after S
      {"\x97LIWA", "TOR", -1, 1},
  };
  auto sign = [](int x) { return (x > 0) - (x < 0); };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(Compare(c.a, c.b, true)), c.pl852) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(Compare(c.b, c.a, true)), -c.pl852);
    EXPECT_EQ(sign(Compare(c.a, c.b, false)), c.binary) << c.a << " vs " << c.b;
  }
}

TEST(Cp852Utf8, PolishLettersAndRoundTrip) {
  for (const auto& l : kPolish) {
    EXPECT_EQ(ToUtf8(std::string(1, static_cast<char>(l.upper))), l.utf8_upper);
    EXPECT_EQ(ToUtf8(std::string(1, static_cast<char>(l.lower))), l.utf8_lower);
    EXPECT_EQ(FromUtf8(l.utf8_upper), std::string(1, static_cast<char>(l.upper)));
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(FromUtf8(ToUtf8(all)), all);
  EXPECT_EQ(ToUtf8("\xfe\xff"), "■\u00a0");
}

TEST(Cp852Utf8, BadInputBecomesReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\x80z", "a?z"},             // stray continuation byte
      {"a\xc5", "a?"},               // cut short at the end
      {"\xc5" "a", "?a"},            // lead byte without its continuation
      {"\xc0\x80", "?"},             // overlong NUL
      {"\xc1\x81", "?"},             // overlong 'A'
      {"\xe0\x81\x81", "?"},         // overlong in three bytes
      {"\xf0\x9f\x98\x80", "?"},     // outside the code page
      {"€", "?"},
      {"\xff", "?"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(FromUtf8(in), want);
  EXPECT_EQ(FromUtf8("€x", '_'), "_x");
}

}  // namespace
}  // namespace xb::cp852
