// The book price of an item: one price for all its warehouses, taken from
// the current price of its first stock card in warehouse order.  CENAE
// reports the stock cards of an item priced otherwise, and reports ("K") or
// corrects ("N") the product card's price where it differs while the
// product card holds stock.  The findings go to the check report only.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace stock {

checks::CheckSpec BookPriceCheck();
checks::CheckSpec BookPriceRepair();

// CENAE(mode): `repair` for "N".
void CENAE(shell::Session& session, bool repair);

// Registers CENAE.
void ConnectBookPrice(shell::Session& session);

}  // namespace stock
