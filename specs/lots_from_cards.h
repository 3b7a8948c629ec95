// Delivery specifications made to fit the stock cards: NAPKMP replaces the
// lines of a card whose lines do not add up to it by one lot at the card's
// average price (and a lot of 1 carrying the rounding difference), and
// ROWKMPZKM trims or tops up the quantities of the oldest lots.  Every
// change goes through the repair journal.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace specs {

checks::CheckSpec LotsFromCardsRepair();    // NAPKMP
checks::CheckSpec LotsToCardStockRepair();  // ROWKMPZKM

void NAPKMP(shell::Session& session);
// NAPKMP as a step of a longer run: its questions through `io`; the run
// completed when it ends with nothing found or with findings.
checks::Outcome NAPKMP(shell::Session& session, checks::CheckIo& io);
void ROWKMPZKM(shell::Session& session);

// Registers NAPKMP and ROWKMPZKM for the menus.
void ConnectLotsFromCards(shell::Session& session);

}  // namespace specs
