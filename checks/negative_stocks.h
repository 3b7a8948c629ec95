// The list of negative stocks in the stock cards or delivery specifications.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace checks {

CheckSpec NegativeStocksCheck();

void KONTR_UJ2(shell::Session& session);

// Registers KONTR_UJ2, its row display, key handler and print callbacks.
void ConnectNegativeStocks(shell::Session& session);

}  // namespace checks
