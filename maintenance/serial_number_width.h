// DLNRSER: the width of the serial-number field NRSER of the turnover,
// working-document and archive lines and the delivery specifications, each
// file rebuilt to the new structure the crash-safe way of the data layer's
// table rebuild (a missing file is created with the new width).  A width
// smaller than a serial number stored is refused before any file changes,
// naming a table and record that holds the longest one.  The tables of the
// sales modules that carry the field too are left to those modules: this
// one knows neither their structure nor their index files, and a rebuild
// would leave their indexes pointing at other records.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace maintenance {

checks::CheckSpec SerialNumberWidthChange();
void DLNRSER(shell::Session& session);

void ConnectSerialNumberWidth(shell::Session& session);

}  // namespace maintenance
