// Numbers as xBase text: the bytes of an N(width,dec) field, STR(), and the
// tolerant reading of numeric fields.  Both directions run once per numeric
// field or key in table scans, so they avoid allocation and locale lookups.
#pragma once

#include <string>
#include <string_view>

namespace xb {

// The widest number text the formatter writes (an N field's width is one
// byte) and the most decimals it keeps.
constexpr int kMaxNumWidth = 255;
constexpr int kMaxNumDec = 250;

// Writes exactly `width` bytes (no terminator): right-aligned, `dec` digits
// after the point, rounded half away from zero on the decimal value a person
// reads (1.005 -> 1.01), no minus on a value that rounds to zero.  When the
// number does not fit, all bytes are '*' and the result is false.
// Requires 1 <= width <= kMaxNumWidth and 0 <= dec <= kMaxNumDec; other
// widths give false with nothing written.
bool FormatNumber(double v, int width, int dec, char* out);

// What ParseNumber reads back from the text FormatNumber(v, width, dec)
// writes: `v` rounded as the text shows it, 0 when it does not fit.  The
// usual sizes are worked out without the text, for checks that normalise
// every number they compare this way.
double FormattedValue(double v, int width, int dec);

// The read of an N field: leading spaces skipped, optional '-', digits,
// optional '.', digits; stops at anything else.  Blank, '*' filled or a lone
// '-' read as 0.
double ParseNumber(std::string_view field);

// The strict look at the text of an N field, for readers that must not
// take damaged text for some other number the way ParseNumber does
// ("-1.5e3" would be -1.5, "- 7.000" 0).  A number is: blanks, an optional
// '-', digits with at most one '.' among them (at least one digit), blanks.
// A blank field is the number 0.
enum class NumberText {
  kNumber,
  kOverflow,     // all '*': a value that did not fit was stored
  kNotANumber,   // a character that no number has, or no digit at all
  kSpaceInside,  // a blank between the digits
};
NumberText CheckNumberText(std::string_view field);
// The same look, and in the same pass *value is the number ParseNumber
// reads when the text is one (else 0): the strict read of a field.
NumberText ReadNumberText(std::string_view field, double* value);

// ROUND(): `v` rounded half away from zero at `dec` decimal places by the
// same decimal reading as FormatNumber (ROUND(1.005, 2) is 1.01).  A negative
// `dec` rounds to tens, hundreds...
double RoundDecimal(double v, int dec);

// STR(v, width, dec): like the field text; overflow gives `width` '*'.
// Widths are clamped to 1..kMaxNumWidth, decimals to 0..kMaxNumDec.
std::string Str(double v, int width = 10, int dec = 0);

}  // namespace xb
