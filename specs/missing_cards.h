// The stock cards missing for this year's turnover lines (UZUPKM): a card
// created, empty but for its key, for every warehouse and item that has a
// line dated and booked in the current year and no card.  The
// recalculations of the stock cards then fill it in.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace specs {

checks::CheckSpec MissingCardsRepair();

void UZUPKM(shell::Session& session);

// Registers UZUPKM.
void ConnectMissingCards(shell::Session& session);

}  // namespace specs
