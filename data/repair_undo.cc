// Undo of one run of the repair journal.
#include <map>
#include <tuple>
#include <set>
#include <utility>

#include "data/dictionary.h"
#include "data/locking.h"
#include "data/open.h"
#include "data/repair_journal.h"
#include "data/repair_journal_file.h"
#include "data/work_areas.h"
#include "session/session.h"

namespace data {

namespace {

constexpr const char* kUndoRepair = "COFNIJ";

using Reason = UndoRefusal::Reason;

// The rows of one record, newest first.
struct RecordRows {
  std::string directory;  // empty: where the current data set keeps the table
  std::string table;
  uint32_t recno = 0;
  std::vector<const JournalRow*> rows;
};

// The tables of a run, opened by their dictionary ids in the session's
// data set; those this undo opened are closed again, and the area selected
// before is selected again.
class RunTables {
 public:
  explicit RunTables(shell::Session& s) : s_(s), areas_(Areas(s)), selected_(areas_.selected()) {}
  ~RunTables() {
    for (int id : opened_) (void)areas_.Close(id);
    areas_.Select(selected_);
  }
  RunTables(const RunTables&) = delete;
  RunTables& operator=(const RunTables&) = delete;

  // The tables of one directory at a time (`directory` empty: the current
  // data set's): a work area holds one table of an id.
  explicit RunTables(shell::Session& s, std::string directory) : RunTables(s) { directory_ = std::move(directory); }

  xb::Status Open(const std::string& alias) {
    if (ids_.count(alias)) return xb::Status::Ok();
    const int id = DataSetTableId(s_, alias);
    if (id == 0) {
      return xb::Status::Error(xb::GenCode::kNoTable, xb::sub::kOpenTable,
                               "Not a table of the data set: " + alias, {}, "undo");
    }
    const xb::Table* open = areas_.table(id);
    if (!open || open->alias() != alias || !directory_.empty()) {
      std::optional<Entry> entry = VELTFILE(s_, id);
      if (entry) VELTPREPARE(s_, *entry, {}, std::nullopt, directory_);
      xb::Status failure;
      if (!DBFOPEN(s_, entry, "H", &failure)) {
        if (failure.ok()) {
          failure = xb::Status::Error(xb::GenCode::kOpen, xb::sub::kOpenTable, "Cannot open " + alias, {}, "undo");
        }
        return failure;
      }
      opened_.push_back(id);
    }
    ids_[alias] = id;
    return xb::Status::Ok();
  }
  int id(const std::string& alias) const { return ids_.at(alias); }

 private:
  shell::Session& s_;
  WorkAreas& areas_;
  int selected_;
  std::map<std::string, int> ids_;
  std::vector<int> opened_;
  std::string directory_;
};

// Where a row's field lies in the record: offset and width; the deletion
// mark is the first byte.
bool Place(const xb::Table& t, const std::string& field, size_t* offset, size_t* width) {
  if (field.empty()) {
    *offset = 0;
    *width = 1;
    return true;
  }
  const int i = t.FieldIndex(field);
  if (i < 0) return false;
  const xb::FieldDef& f = t.fields()[static_cast<size_t>(i)];
  *offset = f.offset;
  *width = f.len;
  return true;
}

class Undo {
 public:
  Undo(shell::Session& s, JournalMode mode, RunTables& tables, RepairJournal& journal, UndoResult& result)
      : s_(s), mode_(mode), tables_(tables), journal_(journal), result_(result) {}

  // Sets one record back; an error only when the journal failed.
  xb::Status Record(const RecordRows& rec) {
    const int area = tables_.id(rec.table);
    WorkAreas& areas = Areas(s_);
    areas.Select(area);
    xb::Table& t = *areas.table(area);
    const JournalRow& newest = *rec.rows.front();
    if (rec.recno == 0 || rec.recno > t.RecCount()) {
      Refuse(Reason::kMissing, newest, {});
      return xb::Status::Ok();
    }
    XB_RETURN_IF_ERROR(t.GoTo(rec.recno));
    const bool lock = mode_ == JournalMode::kApply;
    if (lock && !LOCKREC(s_)) {
      Refuse(Reason::kBusy, newest, {});
      return xb::Status::Ok();
    }
    xb::Status st = Restore(t, rec);
    if (lock) {
      const xb::Status unlocked = t.UnlockRecord(rec.recno);
      if (st.ok()) st = unlocked;
    }
    return st;
  }

 private:
  xb::Status Restore(xb::Table& t, const RecordRows& rec) {
    XB_RETURN_IF_ERROR(t.GoTo(rec.recno));  // as it is now that it is locked
    const std::string current(t.RawRecord());
    std::string image = current;
    uint64_t restored = 0, never_written = 0;
    std::set<std::string> journalled;
    for (const JournalRow* r : rec.rows) journalled.insert(r->field);
    for (const JournalRow* r : rec.rows) {
      size_t at = 0, width = 0;
      const bool placed = Place(t, r->field, &at, &width);
      if (!placed || width != r->new_value.size() || width != r->old_value.size()) {
        Refuse(Reason::kLayout, *r, placed ? image.substr(at, width) : std::string());
        return xb::Status::Ok();
      }
      const std::string now = image.substr(at, width);
      if (now == r->new_value) {
        image.replace(at, width, r->old_value);
        ++restored;
      } else if (now == r->old_value) {
        ++never_written;  // killed between its journal rows and its write
      } else {
        Refuse(Reason::kChangedElsewhere, *r, now);
        return xb::Status::Ok();
      }
      // An appended record goes only while it holds nothing but what the
      // repair gave it.
      if (r->kind == ChangeKind::kAppended && r->field.empty()) {
        for (const xb::FieldDef& f : t.fields()) {
          const std::string bytes = image.substr(f.offset, f.len);
          if (!journalled.count(f.name) && bytes != std::string(f.len, ' ')) {
            JournalRow blank = *r;
            blank.field = f.name;
            blank.new_value = std::string(f.len, ' ');
            Refuse(Reason::kChangedElsewhere, blank, bytes);
            return xb::Status::Ok();
          }
        }
      }
    }
    std::vector<RawValue> back;
    if (image[0] != current[0]) back.push_back({"", image.substr(0, 1)});
    for (const xb::FieldDef& f : t.fields()) {
      if (image.compare(f.offset, f.len, current, f.offset, f.len) != 0)
        back.push_back({f.name, image.substr(f.offset, f.len)});
    }
    XB_RETURN_IF_ERROR(journal_.ChangeRaw(t, rec.recno, back));
    ++result_.records_restored;
    result_.fields_restored += restored;
    result_.fields_never_written += never_written;
    return xb::Status::Ok();
  }

  // Leaves the record as it is, and lists it.
  void Refuse(Reason why, const JournalRow& r, const std::string& now) {
    UndoRefusal x;
    x.reason = why;
    x.table = r.table;
    x.recno = r.recno;
    x.key = r.key;
    x.field = r.field;
    x.journal_value = r.new_value;
    x.current_value = now;
    result_.refused.push_back(std::move(x));
  }

  shell::Session& s_;
  JournalMode mode_;
  RunTables& tables_;
  RepairJournal& journal_;
  UndoResult& result_;
};

}  // namespace

xb::Result<UndoResult> UndoRepairRun(shell::Session& session, std::string_view run, JournalMode mode,
                                     JournalSink sink) {
  auto listed = ListRepairRun(session, run);
  if (!listed.ok()) return listed.status();
  if (listed->empty()) {
    return xb::Status::Error(xb::GenCode::kArg, 0, "No such run in the journal: " + std::string(run), {}, "undo");
  }
  // Plans the run did not write after all are nothing to take back.
  const std::vector<JournalRow> applied = AppliedRows(*listed);
  // A table replaced whole has no rows to set back: the undo is the copy of
  // the old table the run kept, put back by hand while nobody uses the
  // table (its own replacement would need the table held exclusively, which
  // an undo run beside the stations cannot promise).
  for (const JournalRow& r : applied) {
    if (r.kind != ChangeKind::kReplaced) continue;
    const std::string table = journal::TrimRight(r.table), kept = journal::TrimRight(r.old_value);
    return xb::Status::Error(
        xb::GenCode::kArg, 0,
        "Run " + std::string(run) + " replaced table " + table + " whole, from " + journal::TrimRight(r.new_value) +
            "; it cannot be taken back record by record. The old table was kept as " + kept +
            " beside it: while no station uses " + table + ", copy " + kept + " over " + table +
            ".DBF and delete the index files of " + table +
            " (they are built again at its next open); changes made to " + table + " since the run are lost with it",
        {}, "undo");
  }
  // Records in the order of their newest rows, each with its rows newest
  // first; grouped by the directory their tables lie in.
  std::map<std::string, std::vector<RecordRows>> by_directory;
  std::map<std::tuple<std::string, std::string, uint32_t>, size_t> index;
  for (auto it = applied.rbegin(); it != applied.rend(); ++it) {
    std::vector<RecordRows>& records = by_directory[it->directory];
    auto [at, added] = index.emplace(std::make_tuple(it->directory, it->table, it->recno), records.size());
    if (added) records.push_back({it->directory, it->table, it->recno, {}});
    records[at->second].rows.push_back(&*it);
  }
  // Every table named, before anything changes: a journal row must never
  // lead a write anywhere but to a table of the data set (or of the
  // directory it names).
  for (const auto& [directory, records] : by_directory) {
    RunTables tables(session, directory);
    for (const RecordRows& rec : records) XB_RETURN_IF_ERROR(tables.Open(rec.table));
  }

  auto journal = RepairJournal::Open(session, kUndoRepair, mode, std::move(sink));
  if (!journal.ok()) return journal.status();
  UndoResult result;
  result.run = (*journal)->run_id();
  for (const auto& [directory, records] : by_directory) {
    RunTables tables(session, directory);
    for (const RecordRows& rec : records) XB_RETURN_IF_ERROR(tables.Open(rec.table));
    Undo undo(session, mode, tables, **journal, result);
    for (const RecordRows& rec : records) {
      if (!directory.empty()) (*journal)->SetDirectory(*Areas(session).table(tables.id(rec.table)), directory);
      XB_RETURN_IF_ERROR(undo.Record(rec));
    }
    // The tables of this directory close now: the journal's group goes to
    // them first.
    XB_RETURN_IF_ERROR((*journal)->Commit());
  }
  XB_RETURN_IF_ERROR((*journal)->Close());
  return result;
}

}  // namespace data
