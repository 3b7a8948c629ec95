#include "specs/lot_keys.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "xbase/dates.h"
#include "xbase/table.h"

namespace specs {

std::string KOD_RMD(int32_t date) {
  int year = 0, month = 0, day = 0;
  if (date <= 0 || !xb::YmdFromJulian(date, &year, &month, &day)) return "   ";
  std::string code(3, ' ');
  code[0] = static_cast<char>(year - 1942);
  code[1] = month <= 9 ? static_cast<char>('0' + month) : static_cast<char>('A' + month - 10);
  code[2] = day <= 15 ? static_cast<char>(64 + day) : static_cast<char>(97 + day - 16);
  return code;
}

namespace {

// The sequence in characters 4 to 6 of a key; 0 when they hold no number.
int Sequence(std::string_view nrkol) {
  if (nrkol.size() < 6) return 0;
  const std::string digits(nrkol.substr(3, 3));
  return std::atoi(digits.c_str());
}

// The highest sequence among KMP's lines of `key` (prefix + date code), 0
// when it has none; KMP is left wherever the walk ends.
xb::Result<int> HighestInTable(xb::Table& kmp, const std::string& key) {
  const int nrkol = kmp.FieldIndex("NRKOL");
  if (nrkol < 0) return xb::Status::Error(xb::GenCode::kNoVar, 0, "NRKOL");
  if (xb::Status st = kmp.SeekRaw(key); !st.ok()) return st;
  int highest = 0;
  if (!kmp.Found()) return highest;
  while (!kmp.Eof()) {
    const xb::Result<std::string> current = kmp.CurrentKey(kmp.Order());
    if (!current.ok()) return current.status();
    if (current->compare(0, key.size(), key) != 0) break;
    if (!kmp.Deleted()) highest = std::max(highest, Sequence(kmp.FieldBytes(nrkol)));
    if (xb::Status st = kmp.Skip(1); !st.ok()) return st;
  }
  return highest;
}

}  // namespace

xb::Result<std::string> LotKeys::Next(xb::Table& kmp, std::string_view prefix, int32_t date) {
  const std::string code = KOD_RMD(date);
  const std::string key = std::string(prefix) + code;
  const uint32_t was = kmp.RecNo();
  xb::Result<int> highest = HighestInTable(kmp, key);
  // Back on the line the caller was on, whatever the walk found.
  xb::Status back;
  if (was == 0 || was > kmp.RecCount()) {
    back = kmp.GoBottom();
    if (back.ok() && was != 0) back = kmp.Skip(1);
  } else {
    back = kmp.GoTo(was);
  }
  if (!highest.ok()) return highest.status();
  if (!back.ok()) return back;
  int& given = given_[key];
  const int next = std::max(*highest, given) + 1;
  if (next > kMaxLotsPerDate) {
    return xb::Status::Error(xb::GenCode::kLimit, 0, "NRKOL " + key);
  }
  given = next;
  char sequence[16];  // next <= kMaxLotsPerDate: three digits
  std::snprintf(sequence, sizeof sequence, "%3d", next);
  return code + sequence;
}

}  // namespace specs
