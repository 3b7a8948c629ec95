#include "xbase/numfmt.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace xb {
namespace {

std::string Field(double v, int width, int dec, bool* fits = nullptr) {
  std::string s(static_cast<size_t>(width), '?');
  const bool ok = FormatNumber(v, width, dec, s.data());
  if (fits) *fits = ok;
  return s;
}

struct FormatCase {
  double v;
  int width, dec;
  const char* text;
};

TEST(FormatNumber, FieldText) {
  const FormatCase cases[] = {
      // Decimal rounding half away from zero on the value as typed.
      {1.005, 6, 2, "  1.01"},
      {2.675, 6, 2, "  2.68"},
      {8.995, 6, 2, "  9.00"},
      {99.995, 6, 2, "100.00"},
      {1.0049, 6, 2, "  1.00"},
      {-2.5, 5, 0, "   -3"},
      {2.5, 5, 0, "    3"},
      {-0.005, 6, 2, " -0.01"},
      {-0.004, 6, 2, "  0.00"},
      {-0.0, 6, 2, "  0.00"},
      {0.5, 6, 2, "  0.50"},
      {-0.5, 6, 2, " -0.50"},
      {0, 5, 0, "    0"},
      {12345.67, 8, 2, "12345.67"},
      {-1234.5, 8, 2, "-1234.50"},
      {0.1 + 0.2, 10, 2, "      0.30"},
      {1.115 * 3, 8, 3, "   3.345"},
      {1234567.845, 12, 2, "  1234567.85"},
      {123456789.125, 14, 2, "  123456789.13"},
      {0.000001, 10, 6, "  0.000001"},
      {1e-20, 6, 2, "  0.00"},
      // Exact integers keep all their digits; beyond the trusted digits the
      // rest reads as zeros.
      {9007199254740991.0, 16, 0, "9007199254740991"},
      {1234567890123.4567, 20, 4, "  1234567890123.4600"},
      // No room for the zero before the point.
      {0.5, 3, 2, ".50"},
  };
  for (const auto& c : cases) {
    bool fits = false;
    EXPECT_EQ(Field(c.v, c.width, c.dec, &fits), c.text) << c.v << " N(" << c.width << "," << c.dec << ")";
    EXPECT_TRUE(fits) << c.v;
  }
}

TEST(FormatNumber, OverflowFillsWithStars) {
  const FormatCase cases[] = {
      {123456.78, 8, 2, "********"},
      {-12345, 5, 0, "*****"},
      {99999.995, 8, 2, "********"},  // fits only before rounding
      {-9999.5, 5, 0, "*****"},       // the minus no longer fits
      {1e300, 10, 0, "**********"},
      {NAN, 6, 2, "******"},
      {INFINITY, 6, 2, "******"},
      {1, 2, 2, "**"},  // decimals without room for the point
  };
  for (const auto& c : cases) {
    bool fits = true;
    EXPECT_EQ(Field(c.v, c.width, c.dec, &fits), c.text) << c.v;
    EXPECT_FALSE(fits) << c.v;
  }
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_FALSE(FormatNumber(1, 0, 0, buf));
  EXPECT_FALSE(FormatNumber(1, 3, -1, buf));
  EXPECT_EQ(buf[0], 'x');  // invalid widths write nothing
}

// The fast path and the text path must agree: compare against rounding the
// %.14e text by hand on random values around every rounding boundary.
TEST(FormatNumber, AgreesWithDecimalRoundingOfTrustedDigits) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 200000; ++i) {
    const int dec = static_cast<int>(rng() % 5);
    const double scale = std::pow(10.0, static_cast<int>(rng() % 9) - dec);
    // Values of the form k + 0.5 ulp(dec) and random ones.
    double v = static_cast<double>(rng() % 100000000) / std::pow(10.0, dec + 1);
    if (i % 2) v = std::ldexp(static_cast<double>(rng() >> 11), -53) * scale * 100;
    if (rng() % 2) v = -v;
    char sig[40];
    std::snprintf(sig, sizeof sig, "%.14e", std::fabs(v));
    long double exact = std::strtold(sig, nullptr);  // the trusted digits
    long double p = std::pow(10.0L, dec);
    // The trusted digits are a short decimal; a nudge far below their last
    // digit but above long double's error makes the half round up.
    const long double x = exact * p;
    long double r = std::floor(x + 0.5L + x * 1e-17L) / p;
    char want[80];
    std::snprintf(want, sizeof want, "%*.*Lf", 30, dec, (v < 0 && r != 0) ? -r : r);
    EXPECT_EQ(Field(v, 30, dec), want) << sig << " dec " << dec;
    if (HasFailure()) break;
  }
}

struct ParseCase {
  const char* text;
  double v;
};

TEST(ParseNumber, TolerantRead) {
  const ParseCase cases[] = {
      {"   12.50", 12.5}, {"12a4", 12},   {"12,50", 12},      {"1.2E+3", 1.2}, {"        ", 0},
      {"********", 0},    {"-", 0},       {"   -", 0},        {"", 0},         {" -0.01", -0.01},
      {"-123.40", -123.4}, {".5", 0.5},   {"5.", 5},          {"1.2.3", 1.2},  {"+5", 0},
      {"- 5", 0},         {"0.1", 0.1},   {"00012", 12},      {"12 34", 12},
      {"123456789012345678", 123456789012345678.0},
      {"0.000000000000000000000001", 1e-24},
      {"99999999.99", 99999999.99},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.v) << '"' << c.text << '"';
  EXPECT_FALSE(std::signbit(ParseNumber("-0.00")));
}

// The strict look accepts exactly the texts that are numbers; everything
// ParseNumber reads as some other number (or 0) is told apart.
TEST(CheckNumberText, TellsNumbersFromDamage) {
  struct Case {
    const char* text;
    NumberText want;
  };
  const Case cases[] = {
      {"   12.50", NumberText::kNumber},      {"  -0.0001", NumberText::kNumber}, {"5.", NumberText::kNumber},
      {".5", NumberText::kNumber},           {"12  ", NumberText::kNumber},      {"        ", NumberText::kNumber},
      {"", NumberText::kNumber},             {"********", NumberText::kOverflow}, {"  -1.5e3", NumberText::kNotANumber},
      {"  -7,000", NumberText::kNotANumber}, {" - 7.000", NumberText::kNotANumber},
      {"-   5.000", NumberText::kNotANumber}, {"   -", NumberText::kNotANumber},   {" .", NumberText::kNotANumber},
      {"+5", NumberText::kNotANumber},       {"1.2.3", NumberText::kNotANumber}, {"12a4", NumberText::kNotANumber},
      {"**12", NumberText::kNotANumber},     {"12 34", NumberText::kSpaceInside}, {"-1 .5", NumberText::kSpaceInside},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckNumberText(c.text), c.want) << '"' << c.text << '"';
}

// The strict read gives the tolerant read's number for every text that is
// one, and 0 for every other.
TEST(ReadNumberText, IsTheTolerantReadOfTheTextsThatAreNumbers) {
  std::mt19937_64 rng(3);
  const std::string alphabet = "   -.*0123456789e,";
  for (int i = 0; i < 300000; ++i) {
    std::string text(rng() % 24, ' ');
    for (char& c : text) c = i % 2 ? alphabet[rng() % alphabet.size()] : "  -.0123456789"[rng() % 14];
    if (i % 5 == 0) text = Field(static_cast<double>(static_cast<int64_t>(rng() % 2000000001) - 1000000000) / 1000, 20, 3);
    double value = -1;
    const NumberText kind = ReadNumberText(text, &value);
    const double want = kind == NumberText::kNumber ? ParseNumber(text) : 0.0;
    ASSERT_TRUE(value == want && std::signbit(value) == std::signbit(want)) << '"' << text << '"' << value;
  }
}

// What the formatter writes reads back as the rounded value, exactly as
// strtod would read it.
TEST(ParseNumber, ReadsBackFieldText) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const int dec = static_cast<int>(rng() % 6);
    const double v = (static_cast<double>(rng() % 2000000000) - 1e9) / std::pow(10.0, rng() % 8);
    const std::string text = Field(v, 20, dec);
    ASSERT_EQ(ParseNumber(text), std::strtod(text.c_str(), nullptr)) << text;
  }
}

// The value worked out without the text is the one read back from it,
// bit for bit, on either side of each path's limits: overflow, the ".50"
// of a field with no room for the zero, values that round to zero,
// halves, 2^53, more decimals than the fast path takes.
TEST(FormattedValue, IsTheFieldTextReadBack) {
  const auto through_text = [](double v, int width, int dec) {
    bool fits = false;
    const std::string text = Field(v, width, dec, &fits);
    return fits ? ParseNumber(text) : 0.0;
  };
  const auto same = [](double a, double b) { return a == b && std::signbit(a) == std::signbit(b); };
  struct Case {
    double v;
    int width, dec;
  };
  const Case cases[] = {
      {0.5, 3, 2},     {-0.5, 3, 2},     {0.5, 2, 2},       {1.5, 3, 2},        {-0.004, 5, 2},
      {-0.005, 5, 2},  {999.995, 6, 2},  {999.995, 7, 2},   {-99.5, 3, 0},      {-99.5, 4, 0},
      {2.675, 30, 2},  {1.005, 23, 2},   {9007199254740991.0, 20, 0}, {9007199254740992.0, 20, 0},
      {1e19, 20, 0},   {1e20, 20, 0},    {1e21, 23, 2},     {0.1 + 0.2, 36, 15}, {1.23456, 30, 16},
      {12345.6789, 1, 0}, {5, 0, 0},     {5, 256, 2},       {5, 20, -1},        {NAN, 20, 2},
      {INFINITY, 20, 2}, {-0.0, 10, 2},  {1e-300, 20, 5},   {499999999.9999995, 20, 0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same(FormattedValue(c.v, c.width, c.dec), through_text(c.v, c.width, c.dec)))
        << c.v << " " << c.width << "," << c.dec;
  }
  std::mt19937_64 rng(11);
  for (int i = 0; i < 300000; ++i) {
    const int dec = static_cast<int>(rng() % 12);
    const int width = dec + 1 + static_cast<int>(rng() % 22);
    double v = static_cast<double>(rng() % 2000000000) - 1e9;
    v /= std::pow(10.0, static_cast<int>(rng() % 12));
    if (i % 3 == 0) v = std::round(v * std::pow(10.0, dec + 1)) / std::pow(10.0, dec + 1);  // halves
    if (i % 7 == 0) v *= 1e7;
    ASSERT_TRUE(same(FormattedValue(v, width, dec), through_text(v, width, dec))) << v << " " << width << "," << dec;
  }
}

TEST(Str, DefaultsAndOverflow) {
  EXPECT_EQ(Str(12), "        12");
  EXPECT_EQ(Str(-3.14159, 8, 3), "  -3.142");
  EXPECT_EQ(Str(12345, 3), "***");
  EXPECT_EQ(Str(7, 0), "7");          // width clamped to one byte
  EXPECT_EQ(Str(7, 3, -2), "  7");     // negative decimals mean none
  EXPECT_EQ(Str(1, 300).size(), 255u);
}

}  // namespace
}  // namespace xb
