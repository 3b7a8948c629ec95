// The turnover counters of the stock cards rebuilt from the turnover lines:
// the whole year of every card (NALICZO(1)) or the warehouse month with, on
// request, the current stock (NALICZO(2)).  Each card is rebuilt whole in
// one write under its own lock, through the repair journal: a card is
// either rebuilt or as it was, whatever stops the pass.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace stock {

checks::CheckSpec YearlyAccumulationRepair();
checks::CheckSpec MonthlyAccumulationRepair();

// NALICZO(mode): mode 1 the year, 2 the month; the questions, then the
// pass.
void NALICZO(shell::Session& session, int mode);

// NALICZX(mode, withCurrentStock): the warehouse choice and the pass over
// the cards.  The monthly mode rebuilds the current stock too when
// `with_current_stock`; the yearly mode always does.
checks::Outcome NALICZX(shell::Session& session, checks::CheckIo& io, int mode, bool with_current_stock);

// Registers NALICZO.
void ConnectTurnoverAccumulation(shell::Session& session);

}  // namespace stock
