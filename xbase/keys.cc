/*
 * Turns values of an index key expression into fixed-width key bytes whose byte order is the value
 * order, and turns numeric keys back into numbers. KeyFormatOf fixes the type, width and decimals
 * once, from the value on the blank record. MakeKey and MakeSeekKey both pass that format to
 * BuildKey and differ only in whether a short character value gets padded. A numeric key is the
 * formatted text with its leading blanks and minus turned to '0'; for a negative number each digit
 * is then mirrored below '0', and DecodeNumericKey undoes this.
 */
#include "xbase/keys.h"

#include <cassert>
#include <cstring>

#include "xbase/dates.h"
#include "xbase/numfmt.h"

namespace xb {

namespace {

Status KeyTypeError(const Value& v, const KeyFormat& fmt) {
  return Status::Error(GenCode::kDataType, sub::kInvalidKey,
                       std::string("key value of type ") + v.type_letter() +
                           " for a key of type " + fmt.type,
                       {}, "MakeKey");
}

// Digit k becomes byte 44 - k, so that larger negative magnitudes sort lower
// and every negative key sorts below '0'.
constexpr char NegateDigit(char c) { return static_cast<char>(92 - c); }

// Example with N(8,2) and -5.25: the text "   -5.25" becomes "00005.25" with the sign noted, then
// each digit k turns into byte 44 - k, giving ",,,,'.*'". The point keeps its byte and sits at the
// same position in every key of the format.
void NumericKey(double n, const KeyFormat& fmt, std::string* out) {
  out->resize(fmt.len);
  char* p = out->data();
  if (!FormatNumber(n, fmt.len, fmt.dec, p)) {
    // Asterisks already fill the key; they sort before every negative key.
    return;
  }
  bool negative = false;
  // Only the leading run of blanks and the sign is rewritten; the loop stops at the first digit or
  // point.
  for (uint16_t i = 0; i < fmt.len; ++i) {
    if (p[i] == ' ') {
      p[i] = '0';
    } else if (p[i] == '-') {
      p[i] = '0';
      negative = true;
    } else {
      break;
    }
  }
  if (negative) {
    for (uint16_t i = 0; i < fmt.len; ++i)
      if (p[i] >= '0' && p[i] <= '9') p[i] = NegateDigit(p[i]);
  }
}

Status BuildKey(const Value& v, const KeyFormat& fmt, bool seek, std::string* out) {
  switch (fmt.type) {
    case 'C':
      if (!v.is_char()) return KeyTypeError(v, fmt);
      // A seek value shorter than the key stays unpadded so the search matches it as a prefix; a
      // longer one is still cut to the key width.
      if (seek && v.str().size() < fmt.len) {
        out->assign(v.str());
      } else {
        out->assign(v.str(), 0, fmt.len);
        out->resize(fmt.len, ' ');
      }
      return Status::Ok();
    case 'N':
      if (!v.is_num()) return KeyTypeError(v, fmt);
      NumericKey(v.num(), fmt, out);
      return Status::Ok();
    case 'D':
      if (!v.is_date()) return KeyTypeError(v, fmt);
      out->resize(8);
      DtosTo(v.date(), out->data());
      return Status::Ok();
    case 'L':
      if (!v.is_logical()) return KeyTypeError(v, fmt);
      out->assign(1, v.logical() ? 'T' : 'F');
      return Status::Ok();
    default:
      return Status::Error(GenCode::kDataType, sub::kInvalidKey,
                           std::string("unknown key type ") + fmt.type, {}, "MakeKey");
  }
}

}  // namespace

Result<KeyFormat> KeyFormatOf(const Value& phantom) {
  KeyFormat f;
  switch (phantom.type()) {
    case Value::Type::kChar:
    case Value::Type::kMemo:
      if (phantom.str().empty())
        return Status::Error(GenCode::kDataWidth, sub::kKeyLength, "key expression gives an empty string",
                             {}, "INDEX ON");
      if (phantom.str().size() > kMaxCharKeyLen)
        return Status::Error(GenCode::kDataWidth, sub::kKeyLength,
                             "key longer than " + std::to_string(kMaxCharKeyLen) + " bytes: " +
                                 std::to_string(phantom.str().size()),
                             {}, "INDEX ON");
      f.type = 'C';
      f.len = static_cast<uint16_t>(phantom.str().size());
      return f;
    case Value::Type::kNum: {
      // Example: Num(0, -1, 2) has no width of its own, so it gets 10 + 2 + 1 = 13, with the point
      // taking one position.
      const int dec = phantom.dec() > 0 ? phantom.dec() : 0;
      // Values without their own width get ten integer positions.
      const int width = phantom.width() > 0 ? phantom.width() : 10 + (dec > 0 ? dec + 1 : 0);
      // The decimals need their digits plus the point inside the width.
      if (width > kMaxNumWidth || (dec > 0 && dec + 1 > width))
        return Status::Error(GenCode::kDataWidth, sub::kKeyLength,
                             "numeric key N(" + std::to_string(width) + "," + std::to_string(dec) +
                                 ") cannot be stored",
                             {}, "INDEX ON");
      f.type = 'N';
      f.len = static_cast<uint16_t>(width);
      f.dec = static_cast<uint16_t>(dec);
      return f;
    }
    case Value::Type::kDate:
      f.type = 'D';
      f.len = 8;
      return f;
    case Value::Type::kLogical:
      f.type = 'L';
      f.len = 1;
      return f;
    case Value::Type::kNil:
      break;
  }
  return Status::Error(GenCode::kDataType, sub::kInvalidKey, "key expression has no value", {}, "INDEX ON");
}

Status MakeKey(const Value& v, const KeyFormat& fmt, std::string* out) {
  return BuildKey(v, fmt, /*seek=*/false, out);
}

Status MakeSeekKey(const Value& v, const KeyFormat& fmt, std::string* out) {
  return BuildKey(v, fmt, /*seek=*/true, out);
}

double DecodeNumericKey(std::string_view key) {
  // A negative key starts with ',', the mirrored '0' left by the sign or a leading blank; anything
  // else, asterisk keys included, parses as written.
  if (key.empty() || key[0] != NegateDigit('0')) return ParseNumber(key);
  char buf[kMaxNumWidth];
  // At most kMaxNumWidth bytes are read back. NegateDigit is its own inverse, so bytes from '#' to
  // ',' map back to digits while the point is left alone.
  const size_t n = key.size() < sizeof buf ? key.size() : sizeof buf;
  for (size_t i = 0; i < n; ++i) {
    const char c = key[i];
    buf[i] = (c >= NegateDigit('9') && c <= NegateDigit('0')) ? NegateDigit(c) : c;
  }
  return -ParseNumber(std::string_view(buf, n));
}

}  // namespace xb
