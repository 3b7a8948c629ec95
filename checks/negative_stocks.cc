#include "checks/negative_stocks.h"

namespace checks {

void KONTR_UJ2(shell::Session&) {}
void ConnectNegativeStocks(shell::Session&) {}

}  // namespace checks
