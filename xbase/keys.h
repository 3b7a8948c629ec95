// Index key bytes: how a value of the key expression becomes the fixed-width
// key stored in an index page, and back (numbers) for tools.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xbase/status.h"
#include "xbase/value.h"

namespace xb {

constexpr uint16_t kMaxCharKeyLen = 256;

struct KeyFormat {
  char type = 'C';    // C N D L
  uint16_t len = 0;   // key bytes
  uint16_t dec = 0;   // decimals of an N key
};

// The key format an index gets when it is created: from the value of the key
// expression on the blank record.
Result<KeyFormat> KeyFormatOf(const Value& phantom);

// The exact key bytes of `v`; `out` gets fmt.len bytes.  A type other than the
// key's fails (kDataType, sub-code kInvalidKey).  A number too wide for the key
// gives '*' bytes (and OK: the key still has to be stored).
Status MakeKey(const Value& v, const KeyFormat& fmt, std::string* out);

// Like MakeKey, except that a character value shorter than the key stays
// short so that SEEK matches it as a prefix.
Status MakeSeekKey(const Value& v, const KeyFormat& fmt, std::string* out);

// The number a numeric key holds (0 for '*' filled or blank keys).
double DecodeNumericKey(std::string_view key);

}  // namespace xb
