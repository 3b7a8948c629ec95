// One balance of every stock card worked out again from the turnover
// counters the card holds, corrected by the turnovers posted after the
// warehouse month (KM_ST_A): the current stock from the month's counters
// (mode 1) or the year's (mode 2), or the stock at the start of the month
// from the current stock (mode 3).  The counters themselves are rebuilt by
// the turnover accumulation.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace stock {

checks::CheckSpec CurrentStockFromMonthRepair();
checks::CheckSpec CurrentStockFromYearRepair();
checks::CheckSpec MonthStartStockRepair();

// KM_ST_A(mode) from its menu item.
void KM_ST_A(shell::Session& session, int mode);

// Registers KM_ST_A.
void ConnectCurrentStock(shell::Session& session);

}  // namespace stock
