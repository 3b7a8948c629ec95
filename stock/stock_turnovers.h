// The stock cards against the turnover lines: of the warehouse month
// (KONTR_ILM) and of the year so far (KONTR_ILR).
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace stock {

checks::CheckSpec MonthlyTurnoversCheck();
checks::CheckSpec YearlyTurnoversCheck();

void KONTR_ILM(shell::Session& session);
void KONTR_ILR(shell::Session& session);

// Registers KONTR_ILM and KONTR_ILR.
void ConnectStockTurnovers(shell::Session& session);

}  // namespace stock
