// The order key of a delivery lot (KMP's NRKOL): three characters coding
// the delivery date, so that an item's lots sort oldest delivery first,
// and a sequence of three among the item's lots of that date.
// DeliveryDate (specs/card_spec_lines.h) reads back what KOD_RMD writes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "xbase/status.h"

namespace xb {
class Table;
}

namespace specs {

// KOD_RMD: the year as the character of code year - 1942, the month as
// "1".."9", "A".."C", the day as "A".."O" (1 to 15) or "a".."p" (16 to 31).
// `date` is a Julian day; an empty date (0) gives three blanks, which sort
// before every real date.
std::string KOD_RMD(int32_t date);

// The highest sequence of a date a key may carry: three places.
constexpr int kMaxLotsPerDate = 999;

// USTALNRKOL for one run of a repair: the next free order key of the item
// `prefix` ("M" + warehouse + item, as wide as KMP's fields) for a lot
// delivered on `date`.  KMP (in its first order, record kind + warehouse +
// item + key) is looked up for the item's lots of that date, and the keys
// this object has already given out count as taken too: a dry run appends
// nothing, and its second lot of a date must still get the next sequence.
// KMP is back on the record it was on afterwards.
class LotKeys {
 public:
  // The key, or an error when the item already has kMaxLotsPerDate lots of
  // that date (a 1000th would not sort after them: GenCode::kLimit) or KMP
  // cannot be read.
  xb::Result<std::string> Next(xb::Table& kmp, std::string_view prefix, int32_t date);

 private:
  std::map<std::string, int> given_;  // prefix + date code: highest sequence given
};

}  // namespace specs
