// What the repairs of the delivery specifications share: the lines (lots)
// of one stock card in KMP, found through its first order (record kind +
// warehouse + item + order key), oldest delivery first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"

namespace xb {
class Table;
}

namespace specs {

// `text` cut or padded with blanks to `width`.
std::string Fit(std::string_view text, size_t width);
std::string TrimRight(std::string_view text);
std::string TrimLeft(std::string_view text);

// The key of a card's lines: "M" + warehouse + item, each as wide as KMP
// has them.
std::string LotPrefix(xb::Table& kmp, std::string_view warehouse, std::string_view item);

struct CardLots {
  std::vector<uint32_t> recnos;    // oldest first, deleted lines left out
  std::vector<double> quantities;  // STANAKT of each
  double quantity = 0;             // sum of STANAKT
  double value = 0;                // sum of STANAKT * CENAZA, each rounded to 2 places
};

// The lines of the card whose key is `prefix`; KMP is left after them.
xb::Result<CardLots> LotsOf(xb::Table& kmp, const std::string& prefix);

// A number as the picture shows it.
std::string Pict(double value, std::string_view picture);

// KMP in its first order, or the reason why not.
xb::Status InLotOrder(xb::Table& kmp);

}  // namespace specs

namespace shell {
class Session;
}
namespace specs {

// Locks record `recno` of the table open in work area `area` with the lock
// wait, keeping the locks already held; the table is left on the record
// and the area selected.
bool LockLine(shell::Session& session, int area, uint32_t recno);

}  // namespace specs
