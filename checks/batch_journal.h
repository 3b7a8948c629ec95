// What the batch commands over the repair journal write to standard output:
// the runs of the journal, the rows of one run, and what an undo restored
// (or, in a dry run, would restore) and the records it left.  Values are
// the fields' exact bytes in UTF-8 in CSV and JSON, for a script to
// compare; the text lines them up without their padding.
//
//  * journal: columns run, date, time, operator, repair, rows, records,
//    not_applied; JSON {"runs": [...]};
//  * journal RUN: columns table, record, key, field (empty: the deletion
//    mark), old_value, new_value, kind; JSON {"run": RUN, "rows": [...]};
//  * undo RUN: the changes (table, record, key, field, journal_value,
//    restored_value) and the refused records (table, record, key, field,
//    journal_value, current_value, reason) under a line of counts; CSV one
//    table of both, told apart by a first column status ("restored",
//    "would-restore" or "refused"), the counts going to standard error;
//    JSON {"run", "undo_run", "applied", "records_restored",
//    "fields_restored", "fields_never_written", "changes", "refused"}.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checks/batch_output.h"
#include "data/repair_journal.h"

namespace checks {

std::string FormatRuns(const std::vector<data::RunSummary>& runs, BatchFormat format);
std::string FormatRunRows(std::string_view run, const std::vector<data::JournalRow>& rows, BatchFormat format);

// A repair's changes as the findings of its batch run: a column status
// first ("changed", "appended", ... or, in a dry run, "would-be-changed",
// ...), then table, record, key, field, old_value and new_value (the
// fields' bytes without their padding), one row per changed field; then
// one row per record the repair had to leave as it was, status "left-busy"
// (another station held it past the wait) or "left-changed-elsewhere".
void CollectChanges(const std::vector<data::JournalRow>& rows, const std::vector<data::NotApplied>& left, bool applied,
                    BatchResult* result);

struct UndoListing {
  std::string run;
  bool applied = false;
  data::UndoResult result;
  // The undo's own changes, as the journal got them (or would have).
  std::vector<data::JournalRow> changes;
};

// The line of counts of an undo, as the text starts with it.
std::string UndoCounts(const UndoListing& undo);
std::string FormatUndo(const UndoListing& undo, BatchFormat format);

}  // namespace checks
