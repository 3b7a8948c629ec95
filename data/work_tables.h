// Work tables: the tables the checks make for their findings in the data
// set's "05_BA2" directory, erased and made anew from a field list whose
// widths may follow a table that is open at the time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/dictionary.h"
#include "xbase/status.h"
#include "xbase/table.h"

namespace shell {
class Session;
}

namespace data {

// The width (decimals) of a field of the table open in `area`; 0 when the
// area is closed or the table has no such field.
int OpenFieldWidth(shell::Session& session, int area, std::string_view field);
int OpenFieldDecimals(shell::Session& session, int area, std::string_view field);

FieldSpec WorkField(std::string name, char type, int width, int dec = 0);

// Erases the file at the host path `path` (found without regard to letter
// case) unless it is in use (EraseWhenFree): a file another station (or
// another table of this process) holds stays.  True when the file is gone
// or was never there.
bool EraseUnlessInUse(const std::string& path);

// Makes the table at the host path `path` from `fields` (no memo fields)
// unless a file of that name, in any letter case, is there.  For tables that
// stations open shared and may find missing at the same moment: the table is
// written whole under a name of this process's own and takes its name only
// while that is still free, so no station opens a half-made table, nor does
// a second making wipe out lines the first one's users have added since.
xb::Status MakeTableUnlessThere(const std::string& path, const std::vector<xb::FieldDef>& fields);

// Erases `file` from the "05_BA2" directory when it is there and nobody
// holds it, closing the table open under `alias` first.  False when the
// file is still there: the check's own exclusive creation then fails the
// way it fails whenever another station runs the same check.
bool EraseWorkTable(shell::Session& session, std::string_view alias, std::string_view file);

// Opens `file` of the "05_BA2" directory in `area` under `alias`, creating it
// from `fields` when it is missing (mode "AXE": silent and exclusive).  The
// table is then selected.  False when it cannot be created or opened.
bool OpenWorkTable(shell::Session& session, int area, std::string_view alias, std::string_view file,
                   std::vector<FieldSpec> fields);

// The start of a check's work: the work table `file` made anew, erased
// (EraseWorkTable) and opened (OpenWorkTable).  When that cannot be done
// the operator is told why, with the system's reason, and the result is
// false: a check must not run into a table it could not empty, nor end
// without a word as if it had found nothing.
bool MakeWorkTable(shell::Session& session, int area, std::string_view alias, std::string_view file,
                   std::vector<FieldSpec> fields);

}  // namespace data
