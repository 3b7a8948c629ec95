#include "xbase/numfmt.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xb {

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Digits a person trusts in a double.  Rounding decisions are made on the
// number cut to this many significant digits, so that 1.005 (stored as
// 1.00499999999999989...) rounds like the 1.005 that was typed.
constexpr int kTrustedDigits = 15;

// A decimal magnitude: integer digits, then `dec` fraction digits.  `digits`
// has no leading zeros except a single "0" for magnitudes below one.
struct Decimal {
  char digits[kMaxNumWidth + kMaxNumDec + 8];
  int int_len = 0;   // digits before the point
  int frac_len = 0;  // digits after the point (== the requested dec)
  bool zero = true;  // every digit is 0
};

void DecimalFromInteger(uint64_t n, int dec, Decimal* d) {
  char tmp[24];
  int len = 0;
  do {
    tmp[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  // n holds the magnitude times 10^dec; make sure there is at least one
  // integer digit before splitting off the fraction.
  while (len < dec + 1) tmp[len++] = '0';
  for (int i = 0; i < len; ++i) d->digits[i] = tmp[len - 1 - i];
  d->int_len = len - dec;
  d->frac_len = dec;
  d->zero = true;
  for (int i = 0; i < len; ++i)
    if (d->digits[i] != '0') d->zero = false;
}

// The slow, general path: cut to kTrustedDigits significant digits with
// printf, then round that decimal text half away from zero at `dec`.
// Returns false when the magnitude has more integer digits than fit.
bool DecimalFromText(double mag, int dec, Decimal* d) {
  char sig[40];
  // d.dddddddddddddde+XX
  std::snprintf(sig, sizeof sig, "%.*e", kTrustedDigits - 1, mag);
  char mant[kTrustedDigits];
  mant[0] = sig[0];
  std::memcpy(mant + 1, sig + 2, kTrustedDigits - 1);
  const int exp10 = std::atoi(sig + kTrustedDigits + 2);
  // Position (counted from the left of mant, 0-based) of the 10^0 digit is
  // exp10; the last digit kept is at exp10 + dec.
  const int int_digits = exp10 >= 0 ? exp10 + 1 : 1;
  if (int_digits > kMaxNumWidth + 1) return false;
  const int total = int_digits + dec;
  // Digit at absolute position p, where p = 0 is the first integer digit.
  auto digit_at = [&](int p) -> int {
    const int k = p - (int_digits - 1) + exp10;  // index into mant
    return k >= 0 && k < kTrustedDigits ? mant[k] - '0' : 0;
  };
  int carry = digit_at(total) >= 5 ? 1 : 0;
  for (int p = total - 1; p >= 0; --p) {
    int v = digit_at(p) + carry;
    carry = v / 10;
    d->digits[p + 1] = static_cast<char>('0' + v % 10);
  }
  int start = 1;
  if (carry) {
    d->digits[0] = '1';
    start = 0;
  }
  int len = total + 1 - start;
  // Strip leading zeros of the integer part, keeping one.
  int ilen = int_digits + (start == 0 ? 1 : 0);
  while (ilen > 1 && d->digits[start] == '0') {
    ++start;
    --ilen;
    --len;
  }
  std::memmove(d->digits, d->digits + start, len);
  d->int_len = ilen;
  d->frac_len = dec;
  d->zero = true;
  for (int i = 0; i < len; ++i)
    if (d->digits[i] != '0') d->zero = false;
  return true;
}

// Fast path of the rounding: |v| times 10^dec rounded half away from zero,
// when the scaled magnitude is small enough that it is accurate far below
// one unit and its fraction is not near the half where the trusted digits
// would decide.  Exact integers of any size up to 2^53 also qualify.
bool ScaledInteger(double mag, int dec, uint64_t* scaled) {
  if (dec > 9) return false;
  const double x = mag * kPow10[dec];
  if (!(x < 9007199254740992.0)) return false;
  const double n = std::floor(x);
  const double f = x - n;
  if (f != 0 && (x >= 1e9 || std::fabs(f - 0.5) <= 1e-6)) return false;
  *scaled = static_cast<uint64_t>(n) + (f > 0.5 ? 1 : 0);
  return true;
}

// |v| rounded half away from zero at `dec` places.
bool ToDecimal(double mag, int dec, Decimal* d) {
  uint64_t scaled = 0;
  if (ScaledInteger(mag, dec, &scaled)) {
    DecimalFromInteger(scaled, dec, d);
    return true;
  }
  return DecimalFromText(mag, dec, d);
}

int DigitCount(uint64_t n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

void Fill(char* out, int width, char c) { std::memset(out, c, static_cast<size_t>(width)); }

}  // namespace

bool FormatNumber(double v, int width, int dec, char* out) {
  if (width < 1 || width > kMaxNumWidth || dec < 0 || dec > kMaxNumDec) return false;
  if (!std::isfinite(v) || (dec > 0 && dec + 1 > width)) {
    Fill(out, width, '*');
    return false;
  }
  Decimal d;
  if (!ToDecimal(std::fabs(v), dec, &d)) {
    Fill(out, width, '*');
    return false;
  }
  const bool negative = v < 0 && !d.zero;
  int int_len = d.int_len;
  const char* int_digits = d.digits;
  int need = int_len + (dec > 0 ? dec + 1 : 0) + (negative ? 1 : 0);
  if (need > width && int_len == 1 && int_digits[0] == '0' && dec > 0) {
    // No room for the zero before the point: ".50" as in a N(3,2) field.
    ++int_digits;
    --int_len;
    --need;
  }
  if (need > width) {
    Fill(out, width, '*');
    return false;
  }
  char* p = out;
  const int pad = width - need;
  std::memset(p, ' ', static_cast<size_t>(pad));
  p += pad;
  if (negative) *p++ = '-';
  std::memcpy(p, int_digits, static_cast<size_t>(int_len));
  p += int_len;
  if (dec > 0) {
    *p++ = '.';
    std::memcpy(p, d.digits + d.int_len, static_cast<size_t>(dec));
    p += dec;
  }
  assert(p == out + width);
  return true;
}

double FormattedValue(double v, int width, int dec) {
  uint64_t scaled = 0;
  if (width < 1 || width > kMaxNumWidth || dec < 0 || !std::isfinite(v) || !ScaledInteger(std::fabs(v), dec, &scaled)) {
    char text[kMaxNumWidth];
    return FormatNumber(v, width, dec, text) ? ParseNumber(std::string_view(text, static_cast<size_t>(width))) : 0;
  }
  // The text FormatNumber would write: the integer digits (at least one),
  // the point and `dec` digits, a minus unless the value rounds to zero.
  if (dec > 0 && dec + 1 > width) return 0;
  const bool negative = v < 0 && scaled != 0;
  const int int_len = std::max(DigitCount(scaled) - dec, 1);
  int need = int_len + (dec > 0 ? dec + 1 : 0) + (negative ? 1 : 0);
  // ".50" where the zero before the point has no room.
  if (need > width && int_len == 1 && dec > 0 && static_cast<double>(scaled) < kPow10[dec]) --need;
  if (need > width) return 0;
  // ParseNumber's own reading of those digits: at most 16 of them, an exact
  // mantissa and one correctly rounded division.
  double r = static_cast<double>(scaled);
  if (dec > 0) r /= kPow10[dec];
  if (r == 0) return 0.0;
  return negative ? -r : r;
}

namespace {

// The number of the digits `start` to `end` (at most one '.' among them)
// whose value without the point is `mant` (exact when `digits` is at most
// 19), `frac_digits` of them after the point.
double DigitsValue(const char* start, const char* end, uint64_t mant, int digits, int frac_digits, bool negative) {
  double r;
  if (digits <= 19 && mant <= (uint64_t{1} << 53) && frac_digits <= 22) {
    // Both operands are exact, so the one division rounds correctly.
    r = static_cast<double>(mant);
    if (frac_digits > 0) r /= kPow10[frac_digits];
  } else {
    // Long digit strings: strtod over a terminated copy of the same text.
    std::string text(start, end);
    r = std::strtod(text.c_str(), nullptr);
  }
  if (r == 0) return 0.0;
  return negative ? -r : r;
}

}  // namespace

double ParseNumber(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  const char* const start = p;
  // Up to 19 digits cannot overflow; whether the mantissa is exact is
  // checked once at the end.
  uint64_t mant = 0;
  int digits = 0, frac_digits = 0;
  while (p < end && static_cast<unsigned>(*p - '0') < 10) {
    mant = mant * 10 + static_cast<unsigned>(*p++ - '0');
    ++digits;
  }
  if (p < end && *p == '.') {
    ++p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10) {
      mant = mant * 10 + static_cast<unsigned>(*p++ - '0');
      ++digits;
      ++frac_digits;
    }
  }
  return DigitsValue(start, p, mant, digits, frac_digits, negative);
}

NumberText ReadNumberText(std::string_view s, double* value) {
  *value = 0;
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end && *p == ' ') ++p;
  if (p == end) return NumberText::kNumber;
  if (p == s.data() && *p == '*') {
    return s.find_first_not_of('*') == std::string_view::npos ? NumberText::kOverflow : NumberText::kNotANumber;
  }
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* const start = p;
  uint64_t mant = 0;
  int digits = 0, frac_digits = 0;
  bool point = false;
  for (; p < end && *p != ' '; ++p) {
    const unsigned d = static_cast<unsigned>(*p - '0');
    if (d < 10) {
      mant = mant * 10 + d;
      ++digits;
      frac_digits += point;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      return NumberText::kNotANumber;
    }
  }
  if (digits == 0) return NumberText::kNotANumber;
  const char* const number_end = p;
  for (; p < end; ++p) {
    if (*p != ' ') return NumberText::kSpaceInside;
  }
  *value = DigitsValue(start, number_end, mant, digits, frac_digits, negative);
  return NumberText::kNumber;
}

NumberText CheckNumberText(std::string_view s) {
  double value = 0;
  return ReadNumberText(s, &value);
}

double RoundDecimal(double v, int dec) {
  if (!std::isfinite(v) || v == 0) return v;
  if (dec < 0) {
    const double scale = std::pow(10.0, -dec);
    return RoundDecimal(v / scale, 0) * scale;
  }
  if (dec > kMaxNumDec) dec = kMaxNumDec;
  Decimal d;
  if (!ToDecimal(std::fabs(v), dec, &d)) return v;  // beyond any width: nothing to round
  char text[sizeof d.digits + 2];
  const int n = d.int_len + d.frac_len;
  std::memcpy(text, d.digits, static_cast<size_t>(d.int_len));
  text[d.int_len] = '.';
  std::memcpy(text + d.int_len + 1, d.digits + d.int_len, static_cast<size_t>(d.frac_len));
  const double r = ParseNumber(std::string_view(text, static_cast<size_t>(n + 1)));
  return v < 0 && r != 0 ? -r : r;
}

std::string Str(double v, int width, int dec) {
  if (width < 1) width = 1;
  if (width > kMaxNumWidth) width = kMaxNumWidth;
  if (dec < 0) dec = 0;
  if (dec > kMaxNumDec) dec = kMaxNumDec;
  std::string s(static_cast<size_t>(width), ' ');
  FormatNumber(v, width, dec, s.data());
  return s;
}

}  // namespace xb
