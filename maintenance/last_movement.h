// OSTRUCH: the dates of the last receipt (DATAPRZY) and of the last issue
// (DATAROZ) of every stock card (KM) from the turnover lines (OBP), and of
// every product card (KC) from its stock cards.  Dates only move forward.
// Which document types count is the warehouse system's option of all
// movements, MEMWRUCH of "mzmem.mem" (key "05_BA1"): off, PZ receipts and
// WZ issues; on, also MM and PW receipts and RS, MM and RW issues.  The
// cards are written through the repair journal.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace maintenance {

checks::CheckSpec LastMovementRepair();
// OSTRUCH(): false when cancelled.
bool OSTRUCH(shell::Session& session);

void ConnectLastMovement(shell::Session& session);

}  // namespace maintenance
