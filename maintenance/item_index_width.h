// ZMSWWDL: the item-index field made wider in every table of every data set
// that holds it, and in the warehouse and sales templates.  Each table is
// rebuilt to the new width the crash-safe way of the data layer's table
// rebuild and its index files are built again with the keys they had.
// Every table is first taken exclusively: one held by another station
// refuses the whole change before any file is rebuilt, so that the
// installation never ends up with the index wider in some tables than in
// others because of a station that was working.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace maintenance {

// The index width the installation has now: SWW of the warehouse template
// MZWZOR in \QX\MZ\, 20 when it cannot be read.
int CurrentItemWidth(shell::Session& session);

checks::CheckSpec ItemIndexWidening();

// Registers ZMSWWDL.
void ConnectItemIndexWidening(shell::Session& session);

}  // namespace maintenance
