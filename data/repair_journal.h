// The repair journal: every repair changes records only through it, so that
// an administrator can see what a run changed and take the run back.
//
// Each change is written to the journal (one row per changed field, with
// the field's bytes before and after) and made durable before the record
// itself is written, in one write.  A process killed at any moment thus
// leaves a record either as it was or as the repair made it, and the
// journal holding every change that may have reached a record; a journal
// row whose record was never written is recognised on undo by the record
// still holding the old bytes.  A row whose content a kill kept from the
// disk stays blank and is no row: readers pass over it.
//
// A dry run writes nothing at all: neither the journal nor the tables.  It
// hands every change it would make to a sink instead, for a listing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"
#include "xbase/table.h"
#include "xbase/value.h"

namespace shell {
class Session;
}

namespace data {

enum class JournalMode { kApply, kDryRun };

// What kind of change a row records (journal::kFieldChange ...).
enum class ChangeKind : char { kField = 'Z', kAppended = 'D', kDeleted = 'K', kRecalled = 'P' };

// One row of the journal: one field of one record.  The deletion mark is
// the field with the empty name, one byte wide (" " or "*"); an appended
// record has a row of it from "*" to " ", besides one row per field it was
// given.
struct JournalRow {
  std::string run;
  int32_t date = 0;  // Julian day
  std::string time;  // "hh:mm:ss"
  std::string operator_id;
  std::string repair;
  std::string table;  // the alias the dictionary knows the table by
  uint32_t recno = 0;
  std::string key;    // the record's key in the table's first order (before the change), trimmed
  std::string field;  // empty: the deletion mark
  ChangeKind kind = ChangeKind::kField;
  std::string old_value, new_value;  // the field's exact bytes, as wide as the field
  uint32_t row = 0;                  // the row's record number in the journal; 0 in a dry run
};

// Receives each change of a dry run, in the order the apply run would
// write it.  In an apply run, if given, it sees every row written.
using JournalSink = std::function<void(const JournalRow&)>;

struct FieldValue {
  std::string field;
  xb::Value value;
};
// A field's new bytes, exactly as stored; the empty name is the deletion
// mark.
struct RawValue {
  std::string field;
  std::string bytes;
};

class RepairJournal {
 public:
  // Opens a run of the repair `repair` (its short name, at most 10
  // characters) for the session's operator, with a new run id.  In apply
  // mode the journal is created when missing and opened shared; a journal
  // that cannot be made or opened refuses the run before anything changes.
  static xb::Result<std::unique_ptr<RepairJournal>> Open(shell::Session& session, std::string_view repair,
                                                         JournalMode mode, JournalSink sink = {});
  ~RepairJournal();
  RepairJournal(const RepairJournal&) = delete;
  RepairJournal& operator=(const RepairJournal&) = delete;

  const std::string& run_id() const { return run_; }
  JournalMode mode() const { return mode_; }
  // Fields changed (rows written, or handed to the sink) and records
  // changed so far.
  uint64_t rows() const { return rows_; }
  uint64_t records() const { return records_; }

  // Changes fields of record `recno` of `table`, a table of the data set
  // open under its dictionary alias.  In apply mode the caller holds the
  // record's lock (or the table's) and has no unwritten change in it.
  // The record is read again; only the fields whose bytes change are
  // journalled and written.  A field of a memo, wider than a row can hold,
  // missing, or given a value of another type or too wide a number is
  // refused, and with it the whole change: nothing is written.  After a
  // journal write failed, every later change of the run is refused.
  xb::Status Change(xb::Table& table, uint32_t recno, const std::vector<FieldValue>& values);
  xb::Status ChangeRaw(xb::Table& table, uint32_t recno, const std::vector<RawValue>& values);
  // Appends a record with the values given (the others blank) and leaves it
  // current and locked, as ADDREC does, waiting PRNTR seconds for the
  // append.  Its number; in a dry run the number it would likely get.  The
  // journal rows are written once the blank record has its number and
  // before its content: a kill in between leaves a blank record.
  xb::Result<uint32_t> Append(xb::Table& table, const std::vector<FieldValue>& values, bool keep_others = false);
  // Marks a record deleted / no longer deleted (locked as for Change).
  xb::Status Delete(xb::Table& table, uint32_t recno);
  xb::Status Recall(xb::Table& table, uint32_t recno);

  // Closes the journal; the destructor does so too.
  xb::Status Close();

  // One change of a record: the field, its bytes before and after.
  // Field -1 is the deletion mark.
  struct Edit {
    int field = -1;
    std::string before, after;
    ChangeKind kind = ChangeKind::kField;
  };

 private:
  RepairJournal(shell::Session& session, JournalMode mode, JournalSink sink);
  // Journals the edits of the current record and then writes the record.
  xb::Status Record(xb::Table& table, const std::vector<Edit>& edits, const std::string& key);
  xb::Status AppendRows(std::vector<JournalRow>& rows);
  xb::Status CheckTable(xb::Table& table, uint32_t recno) const;
  xb::Status Refuse(const std::string& what, const xb::Table& table) const;

  shell::Session& session_;
  JournalMode mode_;
  JournalSink sink_;
  std::string run_, repair_, operator_;
  std::unique_ptr<xb::Table> journal_;
  xb::Status broken_;
  uint64_t rows_ = 0, records_ = 0;
};

// --- reading ----------------------------------------------------------------

struct RunSummary {
  std::string run;
  int32_t date = 0;  // of its first row
  std::string time;
  std::string operator_id;
  std::string repair;
  uint64_t rows = 0;
  uint64_t records = 0;  // distinct records changed
};

// The runs in the journal, in the order they began; none when the journal
// does not exist.
xb::Result<std::vector<RunSummary>> ListRepairRuns(shell::Session& session);
// The rows of one run, oldest first.
xb::Result<std::vector<JournalRow>> ListRepairRun(shell::Session& session, std::string_view run);

// --- undo -------------------------------------------------------------------

struct UndoRefusal {
  enum class Reason {
    kChangedElsewhere,  // the record was changed after the repair
    kBusy,              // its lock could not be had within PRNTR seconds
    kMissing,           // the record is no longer in the table
    kLayout,            // the field is gone or has another width
  };
  Reason reason = Reason::kChangedElsewhere;
  std::string table;
  uint32_t recno = 0;
  std::string key;
  std::string field;
  std::string journal_value;  // the value the repair wrote
  std::string current_value;  // what the record holds now
};

struct UndoResult {
  std::string run;                  // the undo's own run in the journal
  uint64_t records_restored = 0;    // records the undo set back (or found never written)
  uint64_t fields_restored = 0;     // fields given their old bytes back
  uint64_t fields_never_written = 0;  // fields the repair journalled but never wrote
  std::vector<UndoRefusal> refused;   // one per record left as it is
};

// Takes back the run `run`: its rows newest first, a record at a time under
// the record's lock.  A field still holding what the repair wrote gets its
// old bytes back; one holding the old bytes was never written; any other
// value means another station changed the record since, and the whole
// record is left alone and listed.  Appended records are deleted (only while
// still as appended), deleted ones recalled.  The undo is journalled as a
// run of its own (repair name "COFNIJ").  Tables are opened by their
// dictionary alias in the session's data set; a run naming anything else is
// refused before any change.  In a dry run nothing is written or locked.
xb::Result<UndoResult> UndoRepairRun(shell::Session& session, std::string_view run,
                                     JournalMode mode = JournalMode::kApply, JournalSink sink = {});

// The dictionary id of the data-set table known by `alias`; 0 when the
// alias is no table of the data set's directories.
int DataSetTableId(shell::Session& session, std::string_view alias);

}  // namespace data
