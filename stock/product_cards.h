// The product cards (KC) against the stock cards (KM) they add up: the
// check of their seven quantities (KC_NAL "K"), their recalculation with
// the price, the stock cards and product cards that are missing
// (KC_NAL "N"), and the current quantity and price alone (KP_Z_KM).  Every
// record the repairs write or append goes through the repair journal.
#pragma once

#include <string_view>

#include "checks/check.h"

namespace shell {
class Session;
}

namespace stock {

checks::CheckSpec ProductCardsCheck();          // KC_NAL("K")
checks::CheckSpec ProductCardsRecalculation();  // KC_NAL("N")
checks::CheckSpec ProductStockPriceRepair();    // KP_Z_KM("N")

// KC_NAL(mode): mode 'K' checks, 'N' recalculates.  Asks its questions
// ("potwierdzenie", and in mode 'N' "cena") through `io`; kNothingFound or
// kFound when the run completed, kStopped when it was declined or stopped
// with Esc, kFailed when a table, the work table or a new product card
// could not be had (told).
checks::Outcome KC_NAL(shell::Session& s, checks::CheckIo& io, char mode);

// KP_Z_KM("N"): the current quantity and price of each product card whose
// quantity differs from its stock cards'.
checks::Outcome KP_Z_KM(shell::Session& s, checks::CheckIo& io);

// ZAPKOM: one finding of the check in its work table (ROB), the area that
// was selected selected again.  Nothing when the append fails.
void ZAPKOM(shell::Session& s, std::string_view item, double card_value, double stock_sum, std::string_view label,
            double record_no);

// Registers KC_NAL, KP_Z_KM, ZAPKOM and the browse's DS_ROBKOM.
void ConnectProductCards(shell::Session& session);

}  // namespace stock
