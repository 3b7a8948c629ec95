// The repair journal: every repair changes records only through it, so that
// an administrator can see what a run changed and take the run back.
//
// A repair plans its changes: for each record it read, the fields and their
// new bytes.  The journal keeps the plans of a group of records and then
// commits the group: one row per changed field (the field's bytes before and
// after) appended for the whole group at once, made durable by one flush,
// and only then the records written, each under its own lock and each in
// one write.  A record another station changed since the repair read it is
// not written: the journal gets rows saying so.  A process killed at any
// moment thus leaves every record either as it was or as the repair made
// it, and the journal holding every change that may have reached a record;
// a row whose record was never written is recognised on undo by the record
// still holding the old bytes.  A row whose content a kill kept from the
// disk is no row: readers pass over it.
//
// A dry run writes nothing at all: neither the journal nor the tables.  It
// hands every change it would make to a sink instead, for a listing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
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

struct KeyForm;

enum class JournalMode { kApply, kDryRun };

// What kind of change a row records (journal::kFieldChange ...).
enum class ChangeKind : char {
  kField = 'Z',
  kAppended = 'D',
  kDeleted = 'K',
  kRecalled = 'P',
  kNotApplied = 'N',
  kReplaced = 'W',
};

// One row of the journal: one field of one record.  The deletion mark is
// the field with the empty name, one byte wide (" " or "*"); an appended
// record has a row of it from "*" to " ", besides one row per field it was
// given.  A planned change not written after all has a row of kind
// kNotApplied for each row of the plan, with the same field and values.
// A table replaced whole has one row of kind kReplaced: record 0, no field,
// the old value the name of the copy of the old table kept beside it, the
// new value where the new table came from.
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
  // Where the table lies when it is a table of another data set (the
  // installation's form, "\DANE2\BA1\"); empty for the current data set's.
  std::string directory;
};

// Receives each change of a dry run, in the order the apply run would
// write it.  In an apply run, if given, it sees every row written to the
// journal (the rows of a group before its records are written).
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

// A planned record that was not written.
struct NotApplied {
  enum class Reason {
    kChangedElsewhere,  // another station changed it after the repair read it
    kBusy,              // its lock could not be had within PRNTR seconds
  };
  Reason reason = Reason::kChangedElsewhere;
  std::string table;
  uint32_t recno = 0;
  std::string key;
};

class RepairJournal {
 public:
  // A group is committed once it holds this many records or rows of this
  // many bytes, or its first plan is this old.
  static constexpr size_t kGroupRecords = 256;
  static constexpr size_t kGroupBytes = 1u << 20;
  static constexpr std::chrono::milliseconds kGroupAge{2000};

  // Opens a run of the repair `repair` (its short name, at most 10
  // characters) for the session's operator, with a new run id.  In apply
  // mode the journal is created when missing and opened shared; a journal
  // that cannot be made or opened refuses the run before anything changes.
  // A run id given (from NewRepairRunId) joins the rows to a run begun
  // earlier: one run of several repairs in turn.
  static xb::Result<std::unique_ptr<RepairJournal>> Open(shell::Session& session, std::string_view repair,
                                                         JournalMode mode, JournalSink sink = {},
                                                         std::string_view run = {});
  // Drops the plans not yet committed (none of them reaches the journal or
  // a table) and closes the journal: a run ends with Close.
  ~RepairJournal();
  RepairJournal(const RepairJournal&) = delete;
  RepairJournal& operator=(const RepairJournal&) = delete;

  // A run that plans many records may commit them in larger groups: fewer
  // flushes to disk, and a record written later after it was read (still
  // within kGroupAge).
  void SetGroupLimits(size_t records, size_t bytes) {
    group_records_ = records;
    group_bytes_limit_ = bytes;
  }
  size_t group_records() const { return group_records_; }

  // The changes of `table` are a table of another data set's, opened from
  // `directory` (as the installation writes it): its rows name the
  // directory, and an undo opens the table from there.
  void SetDirectory(const xb::Table& table, std::string directory) { directories_[&table] = std::move(directory); }

  const std::string& run_id() const { return run_; }
  JournalMode mode() const { return mode_; }
  // Fields changed (rows whose record was written, or handed to the sink)
  // and records changed so far.
  uint64_t rows() const { return rows_; }
  uint64_t records() const { return records_; }
  // The planned records that were not written, in the order of their plans.
  const std::vector<NotApplied>& not_applied() const { return not_applied_; }

  // Plans a change of fields of record `recno` of `table`, a table of the
  // data set open under its dictionary alias, from the record as the repair
  // read it: the table's current record when the table is on `recno`, else
  // the record as it is now (with no unwritten change of the caller's in
  // it).  No lock is needed; the table stays where it is, except that a
  // commit of the group (when it is full) moves it off and back.  Only the
  // fields whose bytes change are planned.  A field of a memo, wider than a
  // row can hold, missing, or given a value of another type or too wide a
  // number is refused, and with it the whole plan.  A record planned twice
  // commits the group first, so that the second plan starts from the first
  // one's result.  The tables planned into stay open until Commit or Close.
  xb::Status Plan(xb::Table& table, uint32_t recno, const std::vector<FieldValue>& values);
  xb::Status PlanRaw(xb::Table& table, uint32_t recno, const std::vector<RawValue>& values);
  // Commits the planned group: its rows appended and flushed to disk, then
  // each record locked (waiting PRNTR seconds unless this process holds it),
  // read again and written only while it is as the repair read it; those
  // that are not are listed in not_applied() and in the journal.  The tables
  // are back on their records afterwards.  After a journal write failed,
  // every later plan and change of the run is refused.
  xb::Status Commit();

  // Changes fields of record `recno` at once: a group of one, planned from
  // the record read again.  In apply mode the caller holds the record's
  // lock (or the table's) and has no unwritten change in it.
  xb::Status Change(xb::Table& table, uint32_t recno, const std::vector<FieldValue>& values);
  xb::Status ChangeRaw(xb::Table& table, uint32_t recno, const std::vector<RawValue>& values);
  // Appends a record with the values given (the others blank) and leaves it
  // current and locked, as ADDREC does, waiting PRNTR seconds for the
  // append.  Its number; in a dry run the number it would likely get (the
  // run's appends counted on from the table's end).  The
  // journal rows are written once the blank record has its number and
  // before its content: a kill in between leaves a blank record.
  xb::Result<uint32_t> Append(xb::Table& table, const std::vector<FieldValue>& values, bool keep_others = false);
  // Marks a record deleted / no longer deleted (locked as for Change).
  xb::Status Delete(xb::Table& table, uint32_t recno);
  xb::Status Recall(xb::Table& table, uint32_t recno);

  // A table replaced whole, its records not journalled one by one: the row
  // of kind kReplaced naming `table` (its dictionary alias), the copy of the
  // old table kept beside it (`kept`, a file name) and where the new one came
  // from, on disk before the caller replaces the table.  NotReplaced adds
  // the row saying that the replacement did not happen after all.
  xb::Status Replacing(std::string_view table, std::string_view kept, std::string_view source);
  xb::Status NotReplaced();

  // Commits the planned group and closes the journal.
  xb::Status Close();

  // One change of a record: the field, its bytes before and after.
  // Field -1 is the deletion mark.
  struct Edit {
    int field = -1;
    std::string before, after;
    ChangeKind kind = ChangeKind::kField;
  };

 private:
  // A record of the group being planned.
  struct Planned {
    xb::Table* table = nullptr;
    uint32_t recno = 0;
    std::string image;  // the record as the repair read it
    std::vector<Edit> edits;
    size_t first_row = 0;  // its rows in group_rows_
  };
  // Where the journal's fields lie in its record.
  struct Slot {
    size_t offset = 0, len = 0;
  };

  RepairJournal(shell::Session& session, JournalMode mode, JournalSink sink);
  // The key of the table's first order as the run computes it.
  KeyForm* KeyOf(const xb::Table& table);
  xb::Status CheckTable(xb::Table& table, uint32_t recno);
  xb::Status Refuse(const std::string& what, const xb::Table& table) const;
  // The edits `values` make to `record` (a whole record's bytes).
  xb::Status Edits(xb::Table& table, const std::string& record, const std::vector<RawValue>& values,
                   std::vector<Edit>* edits) const;
  void AddRows(xb::Table& table, uint32_t recno, const std::vector<Edit>& edits, const std::string& key,
               std::vector<JournalRow>* rows) const;
  // A dry run's record: counted and handed to the sink.
  void Listed(const std::vector<JournalRow>& rows);
  // One planned record of a committed group: written, or listed as not.
  xb::Status ApplyPlanned(const Planned& p, std::vector<JournalRow>* cancels);
  bool LockForApply(xb::Table& table, uint32_t recno);
  // The rows saying that the plan `p` was not written.
  void Cancel(const Planned& p, std::vector<JournalRow>* cancels) const;
  // Writes the edits into the table's current record, and the record to
  // the file.
  static xb::Status WriteEdits(xb::Table& table, const std::vector<Edit>& edits);
  // Appends rows to the journal, all at once; `sync` flushes them to disk.
  xb::Status AppendRows(std::vector<JournalRow>& rows, bool sync);
  void RowImage(const JournalRow& r, std::string* out) const;
  void DropGroup();
  xb::Status CloseFile();

  shell::Session& session_;
  JournalMode mode_;
  JournalSink sink_;
  std::string run_, repair_, operator_;
  std::unique_ptr<xb::Table> journal_;
  std::vector<Slot> slots_;  // in the order of journal::Layout()
  std::map<std::string, bool> data_set_tables_;  // alias: a table of the data set
  std::map<const xb::Table*, std::string> directories_;  // tables of other data sets
  bool has_directory_column_ = false;
  xb::Status broken_;
  bool unsynced_ = false;  // rows appended since the last flush to disk
  uint64_t rows_ = 0, records_ = 0;
  std::vector<NotApplied> not_applied_;
  std::map<const xb::Table*, uint32_t> dry_appends_;  // records a dry run appended, by table
  std::map<const xb::Table*, std::unique_ptr<KeyForm>> key_forms_;
  std::vector<JournalRow> replacing_;  // the row of the replacement under way

  size_t group_records_ = kGroupRecords, group_bytes_limit_ = kGroupBytes;
  std::vector<Planned> group_;
  std::set<std::pair<const xb::Table*, uint32_t>> planned_;  // the records in group_
  std::vector<JournalRow> group_rows_;
  size_t group_bytes_ = 0;
  std::chrono::steady_clock::time_point group_since_;
};

// A run id no other run anywhere has had.
std::string NewRepairRunId();

// --- reading ----------------------------------------------------------------

struct RunSummary {
  std::string run;
  int32_t date = 0;  // of its first row
  std::string time;
  std::string operator_id;
  std::string repair;
  uint64_t rows = 0;         // fields changed (rows of plans not applied left out)
  uint64_t records = 0;      // distinct records changed
  uint64_t not_applied = 0;  // distinct records with a planned change not written
};

// The runs in the journal, in the order they began; none when the journal
// does not exist.
xb::Result<std::vector<RunSummary>> ListRepairRuns(shell::Session& session);
// The rows of one run, oldest first, the rows of kind kNotApplied among
// them.
xb::Result<std::vector<JournalRow>> ListRepairRun(shell::Session& session, std::string_view run);
// The rows of a run that changed (or may have changed) a record: each row of
// kind kNotApplied is left out together with the row of the plan it names
// (the latest before it of the same record, field and values).
std::vector<JournalRow> AppliedRows(const std::vector<JournalRow>& rows);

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

// Takes back the run `run`: its rows newest first (those of plans not
// written left out), a record at a time under the record's lock.  A field still holding what the repair wrote gets its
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
