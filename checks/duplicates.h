// The duplicate check: pairs of records with the same key in the product
// cards, the stock cards, the document headers or the document lines.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace checks {

CheckSpec DuplicatesCheck();

void SZUK_DUP(shell::Session& session);

// Registers SZUK_DUP, its row display, key handler and print callbacks.
void ConnectDuplicates(shell::Session& session);

}  // namespace checks
