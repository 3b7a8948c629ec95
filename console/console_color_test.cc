/*
 * Tests the colour notation parser and formatter. One table checks single pairs against a
 * fallback, and another test checks how a bright background is packed into an attribute. Others
 * show that a failed TryParseColorPair leaves its output alone, and how ParseColorSpec fills,
 * keeps and drops its five pairs. A round trip checks the formatter.
 */
#include "console/color.h"

#include <gtest/gtest.h>

namespace console {
namespace {

struct PairCase {
  const char* text;
  ColorPair want;
};

TEST(ColorPairTest, ParsesTheNotation) {
  // Brown on blue, so any side left out shows up as kBrown or kBlue in the expected value.
  const ColorPair fallback{kBrown, kBlue};
  // "N+/W*": N is 0 and + adds 8, giving kGray; W is 7 and * adds 8, giving kBrightWhite.
  const PairCase cases[] = {
      {"N+/W*", {kGray, kBrightWhite}},
      {"B+/W", {kBrightBlue, kWhite}},
      {"W+/N", {kBrightWhite, kBlack}},
      {"N/BG*", {kBlack, kBrightCyan}},
      {"B/GR*", {kBlue, kYellow}},
      {"GB/BR", {kCyan, kMagenta}},  // letters in either order
      {"rb/gr", {kMagenta, kBrown}},
      {" W / R ", {kWhite, kRed}},
      {"+W/B", {kBrightWhite, kBlue}},  // flags anywhere in the pair
      {"W*/B", {kWhite, kBrightBlue}},
      {"R+", {kBrightRed, kBlue}},  // a side left out keeps the fallback's
      {"/G", {kBrown, kGreen}},
      {"*", {kBrown, kBrightBlue}},
      // Empty or unreadable: the fallback whole.
      {"", fallback},
      {"   ", fallback},
      {"/", fallback},
      {"X/N", fallback},
      {"W/N/B", fallback},
      {"Q+/W", fallback},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseColorPair(c.text, fallback), c.want) << '"' << c.text << '"';
  }
}

TEST(ColorPairTest, AttributeHoldsBrightBackground) {
  const ColorPair p = ParseColorPair("N/BG*", {});
  // kBrightCyan is 11, so the background nibble is B and the black foreground is 0.
  EXPECT_EQ(p.attr(), 0xB0);
  EXPECT_EQ(Fg(p.attr()), kBlack);
  EXPECT_EQ(Bg(p.attr()), kBrightCyan);
}

TEST(ColorPairTest, TryParseLeavesOutputAloneOnError) {
  ColorPair p{kRed, kGreen};
  // Z is no colour letter, so the pair fails and p keeps red on green.
  EXPECT_FALSE(TryParseColorPair("Z/Z", &p));
  EXPECT_EQ(p, (ColorPair{kRed, kGreen}));
  EXPECT_TRUE(TryParseColorPair("W/B", &p));
  EXPECT_EQ(p, (ColorPair{kWhite, kBlue}));
}

TEST(ColorSpecTest, FivePairs) {
  const ColorSpec s = ParseColorSpec("N+/W*, W+/N, N/N, N/N, N/BG*");
  EXPECT_EQ(s.standard, (ColorPair{kGray, kBrightWhite}));
  EXPECT_EQ(s.enhanced, (ColorPair{kBrightWhite, kBlack}));
  EXPECT_EQ(s.border, (ColorPair{kBlack, kBlack}));
  EXPECT_EQ(s.background, (ColorPair{kBlack, kBlack}));
  EXPECT_EQ(s.unselected, (ColorPair{kBlack, kBrightCyan}));
}

TEST(ColorSpecTest, MissingEmptyAndBadPairsKeepTheirDefaults) {
  const ColorSpec defaults;  // W/N, N/W, N/N, N/N, N/W
  ColorSpec s = ParseColorSpec("B/W", defaults);
  EXPECT_EQ(s.standard, (ColorPair{kBlue, kWhite}));
  EXPECT_EQ(s.enhanced, defaults.enhanced);
  EXPECT_EQ(s.unselected, defaults.unselected);

  // The first and third pairs are empty and "junk" has unknown letters, so all three keep the
  // defaults. "G+/N" gives 2 plus 8, which is kBrightGreen.
  s = ParseColorSpec(",R/B,,junk,G+/N", defaults);
  EXPECT_EQ(s.standard, defaults.standard);
  EXPECT_EQ(s.enhanced, (ColorPair{kRed, kBlue}));
  EXPECT_EQ(s.border, defaults.border);
  EXPECT_EQ(s.background, defaults.background);
  EXPECT_EQ(s.unselected, (ColorPair{kBrightGreen, kBlack}));

  EXPECT_EQ(ParseColorSpec("", defaults), defaults);
  // A sixth pair is ignored.
  EXPECT_EQ(ParseColorSpec("W/N, N/W, N/N, N/N, N/W, R/R", defaults), defaults);
}

TEST(ColorSpecTest, FormatsBackToTheNotation) {
  // The round trip holds only because this text already uses the letter order and the ", "
  // separator that the formatter writes.
  const char* text = "N+/W*, W+/N, N/N, BG/RB, B/GR*";
  EXPECT_EQ(FormatColorSpec(ParseColorSpec(text)), text);
}

}  // namespace
}  // namespace console
