// Rounding differences of the stock values.  A card's value is the sum of
// many line values each rounded to grosze, so it can drift from what its
// lines give while the quantity still agrees: RAPZAOK lists such cards (and
// in its repair mode moves each difference into the start-of-year and
// start-of-month values); RAPZKART lists the cards that end the year with
// no stock but a value.  Both start the check report afresh, so that the
// printed report holds their lines alone.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace stock {

checks::CheckSpec RoundingDifferencesCheck();
checks::CheckSpec RoundingDifferencesRepair();
checks::CheckSpec YearEndValuesCheck();

// RAPZAOK(mode): "K" lists, "N" corrects.  True after a run; false when
// the operator declined or the tables could not be opened.
bool RAPZAOK(shell::Session& session, bool repair);
void RAPZKART(shell::Session& session);

// Registers RAPZAOK and RAPZKART.
void ConnectRoundingDifferences(shell::Session& session);

}  // namespace stock
