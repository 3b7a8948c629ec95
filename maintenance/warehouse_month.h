// The warehouse month MKCMC ("RRMM"), shared by every workstation of the
// data set through "kcmem.mem" of key "05_BA1".  MCOBL lets the operator
// set it: the file is replaced whole (a new file, synced, renamed over the
// old one), so a module starting meanwhile reads the old month or the new
// one, never a mixture; a module already running keeps the month it read
// until it starts again or changes its data set.
#pragma once

#include <string_view>

#include "checks/check.h"

namespace shell {
class Session;
}

namespace maintenance {

// True when characters 3 and 4 of `month` form a month number 1 to 12 and
// the rest are digits.
bool ValidWarehouseMonth(std::string_view month);
// FMC(): the same for the session's MKCMC.
bool FMC(shell::Session& session);

checks::CheckSpec WarehouseMonthChange();
void MCOBL(shell::Session& session);

// Registers MCOBL and FMC.
void ConnectWarehouseMonth(shell::Session& session);

}  // namespace maintenance
