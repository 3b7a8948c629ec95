// The index files of a dictionary entry: building them all anew with the
// progress box, opening them in the entry's order, and checking that each
// opened file was built from the dictionary's key and FOR condition and is
// not stale.
#pragma once

#include <string>
#include <string_view>

#include "data/dictionary.h"
#include "xbase/status.h"
#include "xbase/table.h"

namespace shell {
class Session;
}

namespace data {

// The host path of an index file of the entry, beside the table.
std::string IndexPath(const std::string& table_path, const IndexSpec& index);
// True when every index file of the entry exists.
bool IndexFilesPresent(const xb::Table& table, const Entry& entry);

// Builds every index of the entry over all records, in the entry's order,
// each file erased first; `shown_dir` is the directory the progress box
// names.  Fails when a file is in use elsewhere and cannot be erased.  The
// table is left without open orders.
xb::Status BuildIndexes(shell::Session& session, xb::Table& table, const Entry& entry, std::string_view shown_dir);

// Opens the entry's index files in order, makes the first the controlling
// order and goes to the first record.
xb::Status OpenIndexes(xb::Table& table, const Entry& entry);

// True when each open order's key, and its FOR condition where the
// dictionary gives one, equals the entry's, letter case aside.
bool IndexesMatch(const xb::Table& table, const Entry& entry);

// True when an open order's file holds a record more than once (what a
// change another station did not finish leaves: a stale index) or its tree
// is damaged, or when a process that is gone left a change of the table
// unfinished (its mark, xbase/index_marks.h; a marks file that cannot be
// read counts as one); such files are built anew like those of another key.
bool IndexesStale(xb::Table& table);

}  // namespace data
