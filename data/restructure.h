// Upgrading a table's structure to its dictionary entry: the comparison,
// the rebuild that carries every record over and fills added or widened
// fields by their value rules, the recovery of a rebuild that a dead
// process left half done, and the progress box of long passes.
//
// A rebuild never leaves the table missing or pointing into the wrong memo
// file: the new table (and memo) are written under a temporary base name
// "$" + seconds since midnight and moved over the old names through the
// engine's crash-safe replacement (xbase/table_replace.h: the "$n.$$J"
// journal, the old memo kept as "$n.$$T", the recovery at the next open).
// The table's index files are erased before anything is replaced (they
// describe the old record numbers), so the next open builds them anew.
#pragma once

#include <cstdint>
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

// What the comparison of a file with its dictionary entry found.
struct StructureChange {
  std::vector<xb::FieldDef> fields;  // the structure the file must get
  struct Rule {
    size_t field;  // position in `fields`
    ValueRule rule;
  };
  std::vector<Rule> rules;
  bool needed = false;  // false: the file is current
};

// Compares the fields of an existing file with the dictionary's list.
// `exact` (mode T) sets differing widths and decimals to the dictionary's
// in either direction.  A failure carries the message text as description:
// a width given by a field the file lacks, a field of another type.
xb::Result<StructureChange> CompareStructure(const std::vector<xb::FieldDef>& existing,
                                             const std::vector<FieldSpec>& dictionary, bool exact);

// The dictionary's field list as the structure of a new file; a width given
// as another field's name takes that field's width in the same list.
xb::Result<std::vector<xb::FieldDef>> CreationStructure(const std::vector<FieldSpec>& dictionary);

// Rebuilds the table open (exclusively) in `old` with the new structure,
// leaving out deleted records.  `index_files` are the host paths of the
// table's index files, erased before the new files take the old names.
// `shown_name` is the name the progress box shows.  On failure the old files
// are in place under their names.  `old` stays open; the caller closes it.
xb::Status RebuildTable(shell::Session& session, xb::Table& old, const StructureChange& change,
                        const std::vector<std::string>& index_files, std::string_view shown_name);

// Finishes or undoes what a dead process left of a rebuild of the table at
// `table_path` (host path).  Rebuilds still running elsewhere are left alone.
xb::Status RecoverRebuild(const std::string& table_path);

// Tests stop a process at named points of a rebuild: "copying" (the first
// record is in the new file), "written" (the new files are complete and on
// disk), "memo" (the memo was replaced, the table not yet), "renamed" (the
// table was replaced, the leftovers not yet erased).
using RebuildProbe = void (*)(std::string_view step);
void SetRebuildProbe(RebuildProbe probe);

}  // namespace data
