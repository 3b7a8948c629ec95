// The unit of measure of turnover lines (OBP): JMAT fills in the unit and
// its factor where a line has none (the product card's basic unit, factor
// 1) and, on request, brings units that none of the card's three units
// (with their factors) match into line: asking the operator line by line,
// or taking the basic unit without asking.  Every line is written through
// the repair journal under its own lock.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace maintenance {

checks::CheckSpec TurnoverUnitsRepair();
// JMAT(): false when cancelled.
bool JMAT(shell::Session& session);

void ConnectTurnoverUnits(shell::Session& session);

}  // namespace maintenance
