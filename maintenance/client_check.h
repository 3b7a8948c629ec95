// SPRKLI: the client tables of every data set of every branch looked
// through for a client symbol used with two tax numbers, or a tax number
// used with two symbols.  It reads the client tables only; what it collects
// goes into a work table of the run's own in the working directory.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace maintenance {

checks::CheckSpec ClientCheck();

// Registers SPRKLI.
void ConnectClientCheck(shell::Session& session);

}  // namespace maintenance
