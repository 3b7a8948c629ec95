/*
 * Tests for pictures on both sides, output and entry. TRANSFORM output is checked in a table,
 * NumericEditPicture's separator-free edit pictures come next, and then EditMask's entry side:
 * reading a field text back into a value, the layout of editable places and what each accepts, and
 * the typing helpers. Cases are written in UTF-8 and pass through Text into CP852 before they are
 * used. Results are turned back into UTF-8 with AsUtf8, so each expectation reads as the operator
 * would see it, fill character and Polish letters included.
 */
#include "shell/picture.h"

#include <gtest/gtest.h>

#include "console/text.h"
#include "xbase/cp852.h"
#include "xbase/dates.h"

namespace shell {
namespace {

using console::Text;
using xb::Value;

// Expectations are kept in UTF-8 and Transform returns CP852, so every CP852 result goes through
// here before it is compared.
std::string AsUtf8(std::string_view s) { return xb::cp852::ToUtf8(s); }

// Each case shows a value under a picture. For example -1234.5 under "999,999.99" fills the 10
// places from the right as "1,234.50", puts the minus right before the first digit and leaves one
// blank in front. The case 1.005 under "9.99" gives 1.01 because rounding works on the decimal
// value, although a binary double of 1.005 lies just below it.
TEST(TransformTest, Table) {
  const struct {
    Value value;
    const char* picture;
    const char* want;  // UTF-8
  } cases[] = {
      // Numbers in templates: separators only between digits, the minus
      // right before the first digit, stars when it does not fit.
      {Value::Num(1234.5), "999,999.99", "  1,234.50"},
      {Value::Num(1234567.891), "99,999,999.9999", " 1,234,567.8910"},
      {Value::Num(1234.5), "@E 999,999,999.999", "      1.234,500"},
      {Value::Num(0), "999,999.99", "      0.00"},
      {Value::Num(0.5), ".99", ".50"},
      {Value::Num(-1234.5), "999,999.99", " -1,234.50"},
      {Value::Num(-123), "9,999", " -123"},
      {Value::Num(-5), "9,999", "   -5"},
      {Value::Num(1234567), "999,999.99", "**********"},
      {Value::Num(-123), "999", "***"},
      {Value::Num(1.005), "9.99", "1.01"},
      {Value::Num(-2.5), "99", "-3"},
      {Value::Num(42), "99/99", "  /42"},
      {Value::Num(42), "9999", "  42"},
      {Value::Num(7), "***9", "***7"},
      {Value::Num(1234.5), "▒999999.99", "▒  1234.50"},
      // Numbers without a template: as STR() with their own width.
      {Value::Num(12.5, 6, 2), "", " 12.50"},
      {Value::Num(12.5, 6, 2), "@E", " 12,50"},
      {Value::Num(12), "", "        12"},
      {Value::Num(0, 5, 0), "@Z", "     "},
      {Value::Num(0, 6, 2), "@Z 999.99", "      "},
      {Value::Num(5), "@B 999", "5  "},
      // Texts.
      {Value::Char("abc"), "@!", "ABC"},
      {Value::Char(Text("ąbć żółw")), "@!", "ĄBĆ ŻÓŁW"},
      {Value::Char("12345"), "@R 99-999", "12-345"},
      {Value::Char("12345"), "99-99", "12-45"},
      {Value::Char("abcdef"), "!!!", "ABC"},
      {Value::Char("ab"), "XXXX", "ab  "},
      {Value::Char("abc"), "@! XX", "AB"},
      {Value::Char("abc"), "", "abc"},
      // Dates, logicals, nothing.
      {Value::Date(xb::JulianFromYmd(2015, 1, 31)), "", "15.01.31"},
      {Value::Date(xb::JulianFromYmd(1999, 12, 1)), "@E", "99.12.01"},
      {Value::Date(0), "", "  .  .  "},
      {Value::Logical(true), "", "T"},
      {Value::Logical(false), "Y", "N"},
      {Value(), "999", ""},
  };
  for (const auto& c : cases) {
    // The value itself is not printed, so a failure names the picture and the value's type letter.
    EXPECT_EQ(AsUtf8(Transform(c.value, Text(c.picture))), c.want) << c.picture << " of " << c.value.type_letter();
  }
}

// The width is kept. "999,999.99" has 10 places, and dropping one separator leaves 9, so one fill
// goes on the left. Two separators get two fills. A picture with no separators, even one made only
// of functions, comes back as it was.
TEST(TransformTest, NumericEditPictureDropsSeparatorsAndKeepsTheWidth) {
  EXPECT_EQ(AsUtf8(NumericEditPicture("999,999.99")), "▒999999.99");
  EXPECT_EQ(AsUtf8(NumericEditPicture("@E 999,999.999")), "@E ▒999999.999");
  EXPECT_EQ(AsUtf8(NumericEditPicture("99,999,999.9999")), "▒▒99999999.9999");
  EXPECT_EQ(NumericEditPicture("99.99"), "99.99");
  EXPECT_EQ(NumericEditPicture("@E"), "@E");
}

// In the number cases the digits may still sit before the point, unaligned, and blanks are
// skipped; an all-blank field reads as 0. Without "R" a text keeps its literals ("12-45"). With
// "!!!!" over "abcdefgh", the uncovered tail comes from the like value. Two-digit years 29 and 30
// fall into different centuries.
TEST(EditMaskTest, ReadsTheValueATextStandsFor) {
  const struct {
    Value like;
    const char* picture;
    const char* text;  // UTF-8
    Value want;
  } cases[] = {
      {Value::Num(0, 10, 2), "▒999999.99", "▒  1234.5 ", Value::Num(1234.5)},
      {Value::Num(0, 10, 2), "▒999999.99", "▒1234  .  ", Value::Num(1234)},
      {Value::Num(0, 10, 2), "▒999999.99", "▒-12   .5 ", Value::Num(-12.5)},
      {Value::Num(0, 10, 2), "▒999999.99", "▒      .  ", Value::Num(0)},
      {Value::Num(0, 11, 3), "@E ▒999999.999", "▒  1234,5  ", Value::Num(1234.5)},
      {Value::Num(0, 5, 0), "", "  -17", Value::Num(-17)},
      {Value::Char("     "), "@R 99-999", "12-345", Value::Char("12345")},
      {Value::Char("     "), "99-99", "12-45", Value::Char("12-45")},
      {Value::Char("abcdefgh"), "!!!!", "WXYZ", Value::Char("WXYZefgh")},
      {Value::Char("1501"), "@R 9999", "1513", Value::Char("1513")},
      {Value::Date(0), "", "15.01.31", Value::Date(xb::JulianFromYmd(2015, 1, 31))},
      {Value::Date(0), "", "29.02.28", Value::Date(xb::JulianFromYmd(2029, 2, 28))},
      {Value::Date(0), "", "30.02.28", Value::Date(xb::JulianFromYmd(1930, 2, 28))},
      {Value::Date(0), "", "  .  .  ", Value::Date(0)},
      {Value::Logical(false), "", "T", Value::Logical(true)},
  };
  for (const auto& c : cases) {
    const EditMask mask(c.like, Text(c.picture));
    const Value got = mask.Read(Text(c.text));
    // The type is checked first with ASSERT, so a wrong type ends the case before the accessor of
    // the expected type is called.
    ASSERT_EQ(got.type(), c.want.type()) << c.picture << " " << c.text;
    if (got.is_num()) {
      // EXPECT_DOUBLE_EQ allows a few units of last-place difference from parsing the decimal
      // text.
      EXPECT_DOUBLE_EQ(got.num(), c.want.num()) << c.picture << " " << c.text;
    }
    if (got.is_char()) {
      EXPECT_EQ(got.str(), c.want.str()) << c.picture << " " << c.text;
    }
    if (got.is_date()) {
      EXPECT_EQ(got.date(), c.want.date()) << c.text;
    }
    if (got.is_logical()) {
      EXPECT_EQ(got.logical(), c.want.logical()) << c.text;
    }
  }
}

// With no template the field copies the value's layout. Width 17 with 2 decimals puts the point at
// 17 - 2 - 1 = 14, and a value read back keeps width 17 and 2 decimals.
TEST(EditMaskTest, NumbersKeepTheirWidthAndDecimals) {
  const EditMask mask(Value::Num(3, 17, 2), "");
  EXPECT_EQ(mask.width(), 17);
  EXPECT_EQ(mask.decimal_pos(), 14);
  EXPECT_EQ(mask.Display(Value::Num(3, 17, 2)), "             3.00");
  const Value v = mask.Read("          12.5   ");
  EXPECT_EQ(v.width(), 17);
  EXPECT_EQ(v.dec(), 2);
}

// In "@R 99-999" place 2 holds the literal "-", so Next and Prev jump over it and "9" accepts only
// digits. In "A!NX", "A" takes a CP852 letter but not a digit, and "!" upper-cases. In the number
// mask, place 0 is the separator fill and cannot be edited, and a digit place accepts a minus.
TEST(EditMaskTest, PlacesAndWhatTheyAccept) {
  const EditMask code(Value::Char("     "), "@R 99-999");
  EXPECT_EQ(code.width(), 6);
  EXPECT_FALSE(code.Editable(2));
  EXPECT_EQ(code.Next(1), 3);
  EXPECT_EQ(code.Prev(3), 1);
  EXPECT_EQ(code.First(), 0);
  EXPECT_EQ(code.Last(), 5);
  EXPECT_EQ(code.Accept(0, '7'), '7');
  EXPECT_EQ(code.Accept(0, 'a'), std::nullopt);
  EXPECT_EQ(code.Accept(2, '7'), std::nullopt) << "a literal place";

  const EditMask name(Value::Char("    "), "A!NX");
  EXPECT_EQ(name.Accept(0, '1'), std::nullopt);
  EXPECT_EQ(name.Accept(0, static_cast<uint8_t>(Text("ż")[0])), static_cast<uint8_t>(Text("ż")[0]));
  EXPECT_EQ(name.Accept(1, static_cast<uint8_t>(Text("ą")[0])), static_cast<uint8_t>(Text("Ą")[0]));
  EXPECT_EQ(name.Accept(2, '-'), std::nullopt);
  EXPECT_EQ(name.Accept(3, '-'), '-');

  const EditMask upper(Value::Char("   "), "@!");
  EXPECT_EQ(upper.width(), 3);
  EXPECT_EQ(upper.Accept(2, 'q'), 'Q');

  const EditMask number(Value::Num(0, 10, 2), Text("▒999999.99"));
  EXPECT_FALSE(number.Editable(0));
  EXPECT_EQ(number.First(), 1);
  EXPECT_EQ(number.decimal_pos(), 7);
  EXPECT_EQ(number.Accept(2, '-'), '-');
  EXPECT_EQ(number.Accept(2, 'x'), std::nullopt);
  EXPECT_EQ(number.Next(6), 8) << "the decimal point is skipped";

  const EditMask whole(Value::Num(0), "999");
  EXPECT_EQ(whole.decimal_pos(), -1);
}

// AlignInteger moves "1234", typed at the left, to the right end of places 1..6. Blank keeps the
// fill and the point. A date with month 13 or with one part blank is bad, and a fully blank one is
// not.
TEST(EditMaskTest, TypingHelpers) {
  const EditMask number(Value::Num(0, 10, 2), Text("▒999999.99"));
  EXPECT_EQ(AsUtf8(number.AlignInteger(Text("▒1234  .5 "))), "▒  1234.5 ");
  EXPECT_EQ(AsUtf8(number.AlignInteger(Text("▒-1    .  "))), "▒    -1.  ");
  EXPECT_EQ(AsUtf8(number.Blank(Text("▒  1234.50"))), "▒      .  ");
  EXPECT_EQ(AsUtf8(number.Display(Value::Num(1234.5))), "▒  1234.50");

  const EditMask date(Value::Date(0), "");
  EXPECT_TRUE(date.BadDate("15.13.01"));
  EXPECT_TRUE(date.BadDate("15.01.  "));
  EXPECT_FALSE(date.BadDate("  .  .  "));
  EXPECT_FALSE(date.BadDate("15.01.31"));
  EXPECT_EQ(date.Display(Value::Date(0)), "  .  .  ");
}

}  // namespace
}  // namespace shell
