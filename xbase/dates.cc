/*
 * Converts Gregorian dates to and from Julian day numbers using only integer arithmetic, and
 * converts day numbers to and from the DTOS and DTOC texts. Every text path goes through
 * JulianFromYmd or YmdFromJulian. A date that is not on the calendar or falls outside years
 * 1..9999 therefore becomes 0 on the way in and blanks on the way out. Ctod depends on
 * Settings::epoch and Dtoc on Settings::century.
 */
#include "xbase/dates.h"

#include <ctime>

#include "xbase/expr.h"

namespace xb {

namespace {

// Century rule: 1900 is not a leap year, but 2000 is.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12. The month test in JulianFromYmd runs before this call, so kDays is never
  // indexed out of range.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Julian days of 0001-01-01 and 9999-12-31: the range four-digit years cover.
constexpr int32_t kFirstDay = 1721426;
// YmdFromJulian rejects anything outside this range, so the years it returns always print as four
// digits.
constexpr int32_t kLastDay = 5373484;

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // Empty text fails, so an empty part such as the middle of "24..05" is rejected.
  return !s.empty();
}

int ToInt(std::string_view s) {
  int n = 0;
  // Callers check the digits first, and at most eight digits arrive, so n cannot overflow.
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// n must be 0..99, which is why years are written as two halves.
void Put2(int n, char* out) {
  out[0] = static_cast<char>('0' + n / 10);
  out[1] = static_cast<char>('0' + n % 10);
}

}  // namespace

int32_t JulianFromYmd(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return 0;
  // Count from March so that the leap day falls at the end of the counting year.
  const int a = (14 - month) / 12;
  // Example 2024-03-15: a=0, y=6824, m=0, giving 15+0+2490760+1706-68+17-32045 = 2460385. January
  // gives a=1 and m=10, so it counts as the eleventh month of the previous year.
  const int y = year + 4800 - a;
  const int m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

bool YmdFromJulian(int32_t julian, int* year, int* month, int* day) {
  *year = *month = *day = 0;
  if (julian < kFirstDay || julian > kLastDay) return false;
  // Inverse of the formula above. For 2460385: a=2492429, b=68, c=8780, d=24, e=14, m=0, giving
  // day 15, month 3 and year 2024.
  const int a = julian + 32044;
  const int b = (4 * a + 3) / 146097;
  const int c = a - 146097 * b / 4;
  const int d = (4 * c + 3) / 1461;
  const int e = c - 1461 * d / 4;
  const int m = (5 * e + 2) / 153;
  *day = e - (153 * m + 2) / 5 + 1;
  *month = m + 3 - 12 * (m / 10);
  *year = 100 * b + d - 4800 + m / 10;
  return true;
}

int DayOfWeek(int32_t julian) {
  if (julian <= 0) return 0;
  // 2460385: (2460386 % 7) + 1 = 5 + 1 = 6, a Friday.
  return static_cast<int>((julian + 1) % 7) + 1;
}

void DtosTo(int32_t julian, char* out8) {
  int y, m, d;
  if (!YmdFromJulian(julian, &y, &m, &d)) {
    for (int i = 0; i < 8; ++i) out8[i] = ' ';
    return;
  }
  Put2(y / 100, out8);
  Put2(y % 100, out8 + 2);
  Put2(m, out8 + 4);
  Put2(d, out8 + 6);
}

std::string Dtos(int32_t julian) {
  std::string s(8, ' ');
  DtosTo(julian, s.data());
  return s;
}

int32_t ParseDtos(std::string_view text) {
  // Wrong length or a non-digit fails before the calendar check. Eight spaces and "00000000" (year
  // 0) both give 0.
  if (text.size() != 8 || !AllDigits(text)) return 0;
  return JulianFromYmd(ToInt(text.substr(0, 4)), ToInt(text.substr(4, 2)), ToInt(text.substr(6, 2)));
}

std::string Dtoc(int32_t julian, const Settings& settings) {
  int y, m, d;
  if (!YmdFromJulian(julian, &y, &m, &d)) return settings.century ? "    .  .  " : "  .  .  ";
  char buf[10];
  char* p = buf;
  if (settings.century) {
    Put2(y / 100, p);
    p += 2;
  }
  Put2(y % 100, p);
  p[2] = '.';
  Put2(m, p + 3);
  p[5] = '.';
  Put2(d, p + 6);
  // This is 10 bytes with the century and 8 without, because p is advanced past the century
  // digits.
  return std::string(buf, p + 8 - buf);
}

int32_t Ctod(std::string_view text, const Settings& settings) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    size_t n = 0;
    while (n < text.size() && text[n] != '.' && text[n] != '/' && text[n] != '-') ++n;
    parts[i] = text.substr(0, n);
    // The year takes up to four digits; month and day take up to two. The three separators may be
    // mixed, as in "24.03-05".
    if (!AllDigits(parts[i]) || parts[i].size() > (i == 0 ? 4u : 2u)) return 0;
    if (i < 2) {
      // The first two parts need a separator after them, and the third must run to the end of the
      // text.
      if (n == text.size()) return 0;
      text.remove_prefix(n + 1);
    } else if (n != text.size()) {
      return 0;
    }
  }
  int year = ToInt(parts[0]);
  if (parts[0].size() <= 2) {
    // Two-digit years fall into the hundred years that begin at the epoch.
    const int epoch = settings.epoch;
    // With epoch 1950, "49" becomes 49+1900 = 1949, which is below 1950, so the year is 2049. A
    // one-digit year is treated the same way.
    year += epoch - epoch % 100;
    if (year < epoch) year += 100;
  }
  return JulianFromYmd(year, ToInt(parts[1]), ToInt(parts[2]));
}

int32_t Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // If the local time cannot be read, the result is the empty date.
  if (localtime_r(&now, &tm) == nullptr) return 0;
  return JulianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace xb
