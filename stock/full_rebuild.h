// The full rebuild of the cards, NALICZALL: the stock cards' year from the
// turnover lines, then the product cards from the stock cards, then the
// delivery specifications from the stock cards, each step only after the
// one before completed.  The report table records how far the chain went,
// and the repair journal holds the three steps as one run, so that the
// whole rebuild is listed and taken back at once.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace stock {

checks::CheckSpec FullRebuildRepair();

// NALICZALL() from its menu item.
void NALICZALL(shell::Session& session);

void ConnectFullRebuild(shell::Session& session);

}  // namespace stock
