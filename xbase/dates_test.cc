/*
 * Tests the calendar functions against known Julian day numbers and an exhaustive round trip. It
 * checks that impossible dates become 0, that DTOS parsing is strict, and that DTOC follows the
 * century and epoch settings. The Today check is made against a localtime_r read taken just before
 * the call.
 */
#include "xbase/dates.h"

#include <ctime>

#include <gtest/gtest.h>

#include "xbase/expr.h"

namespace xb {
namespace {

TEST(Julian, KnownDaysAndRoundTrip) {
  // Anchor days fix the numbering itself, not just internal consistency.
  EXPECT_EQ(JulianFromYmd(2024, 3, 15), 2460385);
  EXPECT_EQ(JulianFromYmd(2000, 1, 1), 2451545);
  // This is the kFirstDay bound in dates.cc.
  EXPECT_EQ(JulianFromYmd(1, 1, 1), 1721426);
  EXPECT_EQ(JulianFromYmd(2024, 2, 29) + 1, JulianFromYmd(2024, 3, 1));
  // 1900 has no February 29, so March 1 follows February 28.
  EXPECT_EQ(JulianFromYmd(1900, 2, 28) + 1, JulianFromYmd(1900, 3, 1));
  // Every day of the four-digit years survives the round trip.
  int y, m, d;
  // Checks every day from 0001-01-01 through 9999-12-31, about 3.65 million of them.
  for (int32_t j = JulianFromYmd(1, 1, 1); j <= JulianFromYmd(9999, 12, 31); ++j) {
    ASSERT_TRUE(YmdFromJulian(j, &y, &m, &d)) << j;
    ASSERT_EQ(JulianFromYmd(y, m, d), j);
  }
  EXPECT_FALSE(YmdFromJulian(0, &y, &m, &d));
  // A rejected day also zeroes all three outputs.
  EXPECT_EQ(y + m + d, 0);
  EXPECT_FALSE(YmdFromJulian(JulianFromYmd(9999, 12, 31) + 1, &y, &m, &d));
  EXPECT_EQ(DayOfWeek(2460385), 6);  // a Friday, Sunday being 1
  EXPECT_EQ(DayOfWeek(0), 0);
}

TEST(Julian, InvalidDatesAreZero) {
  // The list covers February 29 in a non-leap year and in a century year, zero month and day, and
  // years just outside 1..9999.
  const int bad[][3] = {{2024, 13, 1}, {2024, 2, 30}, {2023, 2, 29}, {1900, 2, 29}, {2024, 0, 1},
                        {2024, 4, 31}, {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
  for (const auto& b : bad) EXPECT_EQ(JulianFromYmd(b[0], b[1], b[2]), 0) << b[0] << "-" << b[1] << "-" << b[2];
  // 2000 is a leap year under the 400-year rule.
  EXPECT_NE(JulianFromYmd(2000, 2, 29), 0);
}

TEST(Dtos, TextAndStrictParse) {
  EXPECT_EQ(Dtos(2460385), "20240315");
  EXPECT_EQ(Dtos(0), "        ");
  // Small years are zero-padded to four digits.
  EXPECT_EQ(Dtos(JulianFromYmd(5, 7, 9)), "00050709");
  EXPECT_EQ(ParseDtos("20240315"), 2460385);
  // Damaged fields read as empty instead of as some neighbouring day.
  for (const char* bad : {"2024013 ", "20241301", "20240230", "00000000", "        ", "2024-3-1",
                          "202403150", "2024031", "abcdefgh", "2024 315"})
    EXPECT_EQ(ParseDtos(bad), 0) << bad;
}

TEST(Dtoc, CenturyAndEpoch) {
  Settings s;
  const int32_t j = JulianFromYmd(2024, 3, 5);
  // With default Settings, no century is shown.
  EXPECT_EQ(Dtoc(j, s), "24.03.05");
  EXPECT_EQ(Dtoc(0, s), "  .  .  ");
  s.century = true;
  EXPECT_EQ(Dtoc(j, s), "2024.03.05");
  EXPECT_EQ(Dtoc(0, s), "    .  .  ");
  s.century = false;

  EXPECT_EQ(Ctod("24.03.05", s), j);
  EXPECT_EQ(Ctod("2024.03.05", s), j);
  // Surrounding blanks are trimmed, "/" works as a separator, and one-digit month and day are
  // accepted.
  EXPECT_EQ(Ctod(" 24/3/5 ", s), j);
  // With the default epoch, 29 goes to 2029 and 30 to 1930.
  EXPECT_EQ(Ctod("29.12.31", s), JulianFromYmd(2029, 12, 31));
  EXPECT_EQ(Ctod("30.01.01", s), JulianFromYmd(1930, 1, 1));
  EXPECT_EQ(Ctod("99.01.01", s), JulianFromYmd(1999, 1, 1));
  s.epoch = 1950;
  EXPECT_EQ(Ctod("49.01.01", s), JulianFromYmd(2049, 1, 1));
  EXPECT_EQ(Ctod("50.01.01", s), JulianFromYmd(1950, 1, 1));
  // Cases include missing or extra parts, fields too long, an empty part and non-digits.
  for (const char* bad : {"", "  .  .  ", "24.13.01", "24.02.30", "24.03", "24.03.05.1", "x4.03.05",
                          "24..05", "12345.01.01", "24.003.05"})
    EXPECT_EQ(Ctod(bad, s), 0) << bad;
}

TEST(Today, IsTheLocalDate) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const int32_t t = Today();
  // Allow for midnight passing between the two reads.
  EXPECT_LE(t - JulianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), 1);
  EXPECT_GE(t, JulianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
}

}  // namespace
}  // namespace xb
