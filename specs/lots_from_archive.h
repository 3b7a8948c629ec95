// NALKMPZPAM: the delivery specifications rebuilt from last year's archived
// copy of KMP ("pamietaj") and this year's receipts (a lot each) and issues
// (taken from the oldest lots first, KMPMINUS).
//
// The table is replaced whole, never rewritten in place: the new KMP is
// built under a temporary name beside the old one while the old one is
// held exclusively, flushed to disk, and moved over the old name through
// the engine's crash-safe replacement (xbase/table_replace.h), whose
// journal the next open of KMP uses to finish or undo a replacement a
// dead process left.  Before that the old table gets the second name
// KMPZAP.DBF: it is what the run replaced, the means to take the run back
// (by hand), and, while it is there, the refusal of a second run.  The
// repair journal holds the run as one row, the table replaced, written
// before the old table gives up its name.
#pragma once

#include <cstdint>
#include <string>

#include "checks/check.h"

namespace shell {
class Session;
}
namespace xb {
class Table;
class Status;
}

namespace specs {

checks::CheckSpec LotsFromArchiveRepair();  // NALKMPZPAM

void NALKMPZPAM(shell::Session& session);

// The year whose archive the run starts from: that of today - 365 days.
int ArchiveYear(int32_t today);

// KMPMINUS on a table of lots in its first order: `quantity` (its absolute
// value) taken from the lots of `prefix` ("M" + warehouse + item) oldest
// first; a lot used up is deleted, what exceeds the last lot is dropped.
xb::Status ConsumeLots(xb::Table& kmp, const std::string& prefix, double quantity);

void ConnectLotsFromArchive(shell::Session& session);

}  // namespace specs
