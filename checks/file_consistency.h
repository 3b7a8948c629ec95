// The file consistency check (SPOJ): the width of the item index across the
// warehouse tables and the tables of the sales and production modules, the
// delivery lots without stock cards, and the document files check of both
// document files, into one new check report offered at the end.
#pragma once

#include <string>

#include "checks/check.h"

namespace shell {
class Session;
}

namespace checks {

// Each returns the text it adds to the report (";" between its lines) and
// shows it; `differ` is set when the widths are not all the same.
std::string DL_SWW(shell::Session& session, CheckIo& io, bool* differ = nullptr);
std::string DL_SWWHDL(shell::Session& session, CheckIo& io, bool* differ = nullptr);
// Empty when the data set does not use the production module (system 13).
std::string DL_SWWPROD(shell::Session& session, CheckIo& io, bool* differ = nullptr);

CheckSpec FileConsistencyCheck();

void SPOJ(shell::Session& session);

void ConnectFileConsistency(shell::Session& session);

}  // namespace checks
