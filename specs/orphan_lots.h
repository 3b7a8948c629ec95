// Delivery lots whose stock card does not exist (KOKMP): listed in the
// check report one by one, and deleted only when the operator says so.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace specs {

checks::CheckSpec OrphanLotsRepair();

void KOKMP(shell::Session& session);

void ConnectOrphanLots(shell::Session& session);

}  // namespace specs
