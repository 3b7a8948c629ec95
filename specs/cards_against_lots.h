// Stock cards against their delivery specifications: each card's current
// stock, value and price against the sums of its lots (KM_Z_KMP).  The
// check lists the cards that disagree in the check report and in
// RAPKMKMP.DBF; the correction writes the lots' figures into those cards.
#pragma once

#include <string_view>

#include "checks/check.h"

namespace shell {
class Session;
}

namespace specs {

// The sums of one card's lots: the quantities, and the values each
// rounded to 2 decimals before they are added.
struct LotSums {
  double quantity = 0, value = 0;
  // A lot whose quantity or price is no number: the card cannot be judged.
  bool unreadable = false;
  int lots = 0;
};

// The price of the lots as the check shows it: the divisor is 1 while the
// quantity rounds to zero at 2 decimals.
double CheckedPrice(const LotSums& sums);
// The price the correction writes: the divisor is 1 only for a quantity of
// exactly zero.
double CorrectedPrice(const LotSums& sums);
// Whether the card's stock and value agree with the sums (the stock at 3
// decimals, the value at 2).
bool CardAgrees(double stock, double value, const LotSums& sums);

checks::CheckSpec CardsAgainstLotsCheck();
checks::CheckSpec CardsAgainstLotsCorrection();

// KM_Z_KMP(mode): "N" corrects, any other mode checks.
void KM_Z_KMP(shell::Session& session, std::string_view mode);

void ConnectCardsAgainstLots(shell::Session& session);

}  // namespace specs
