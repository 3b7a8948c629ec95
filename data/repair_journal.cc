/*
 * Keeps a journal of the changes a repair makes to the data set's tables, with one row for each
 * changed field or deletion mark that holds the old and new bytes, and makes those changes itself.
 * Plan reads a record's bytes, keeps only the values that differ and gathers them into a group.
 * Commit appends the group's rows and commits them to disk before writing any record, then writes
 * each record under its lock only if its bytes still match those read when planned, and adds
 * not-applied rows for the records it skips. Change, Delete, Recall and Append write one record at
 * once in the same order, rows first, and Replacing records a whole-table replacement that
 * NotReplaced can cancel. The first failure of a commit or of a journal write is kept in broken_,
 * and later plans, appends and journal writes return it. In a dry run no journal table is opened:
 * rows are only counted and handed to the sink.
 */
#include "data/repair_journal.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>

#include "console/text.h"
#include "data/dictionary.h"
#include "data/locking.h"
#include "data/open.h"
#include "data/repair_journal_file.h"
#include "data/repair_journal_format.h"
#include "data/work_tables.h"
#include "session/session.h"
#include "xbase/cp852.h"
#include "xbase/dates.h"
#include "xbase/expr.h"
#include "xbase/numfmt.h"
#include "xbase/os_file.h"

namespace data {

namespace journal {

// Only trailing blanks go: "AB  " gives "AB", and a string of blanks gives "".
std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

xb::Status Error(xb::GenCode gen, int sub_code, std::string what, std::string file) {
  return xb::Status::Error(gen, sub_code, std::move(what), std::move(file), "journal");
}

// The journal's name is the kDirKey directory plus the journal file, upper-cased in code page 852,
// and is then mapped to a host path. Both fail with an open error and leave the outputs untouched.
xb::Status Path(shell::Session& session, std::string* full, std::string* host) {
  const std::string dir = DrivePath(session, journal::kDirKey);
  if (dir.empty()) return Error(xb::GenCode::kOpen, xb::sub::kOpenTable, "No data set chosen", journal::kFile);
  *full = xb::cp852::Upper(dir + journal::kFile);
  const std::optional<std::string> path = HostPath(session, *full);
  if (!path) return Error(xb::GenCode::kOpen, xb::sub::kOpenTable, "Path outside the installation", *full);
  *host = *path;
  return xb::Status::Ok();
}

// Every layout field must exist with the same type, length and decimals. Fields the layout does
// not name are not checked.
xb::Status CheckLayout(const xb::Table& t) {
  for (const xb::FieldDef& want : journal::Layout()) {
    const int i = t.FieldIndex(want.name);
    if (i < 0 && want.name == journal::kDirectory) continue;  // a journal of the earlier layout
    const xb::FieldDef* have = i < 0 ? nullptr : &t.fields()[static_cast<size_t>(i)];
    if (!have || have->type != want.type || have->len != want.len || have->dec != want.dec)
      return Error(xb::GenCode::kCorruption, xb::sub::kCorruption, "Journal of another layout: " + want.name,
                   t.path());
  }
  return xb::Status::Ok();
}

}  // namespace journal

// The key of a table's first order, compiled once for a run's records.
struct KeyForm {
  std::string text;  // the table's file and key expression it was made for
  // Null when the key expression does not compile; every key is then empty until the file or
  // expression changes.
  std::unique_ptr<xb::Expr> expr;
  bool sliced = false;  // character fields alone: cut from the record's bytes
  // Offset and length pairs into the record's bytes, joined in order to make the key.
  std::vector<xb::Expr::Slice> slices;
};

namespace {

using console::Text;
using journal::Error;
using journal::TrimRight;

// Cuts to `width` without padding, so a shorter value stays shorter.
std::string Fit(std::string_view s, size_t width) { return std::string(s.substr(0, width)); }

struct Clock {
  int32_t date = 0;
  std::string time;  // hh:mm:ss
  std::string stamp;  // yyyymmddhhmmss
};

// Taken for every record a run plans: worked out once a second.
const Clock& Now() {
  // Each thread keeps its own copy; -1 makes the first call compute.
  static thread_local time_t last = -1;
  static thread_local Clock clock;
  const time_t now = ::time(nullptr);
  // Within one second the same Clock comes back, so rows made in that second share their date and
  // time.
  if (now == last) return clock;
  struct tm tm {};
  ::localtime_r(&now, &tm);
  char t[16], s[32];
  std::snprintf(t, sizeof t, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::snprintf(s, sizeof s, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  clock = {xb::JulianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), t, s};
  last = now;
  return clock;
}

// Date and time, this process and its count of runs, and the station: two
// runs anywhere never share an id.
std::string NewRunId() {
  // Shared by every thread of the process; the first run gets 1.
  static std::atomic<unsigned> runs{0};
  char host[64] = {};
  // The array starts zeroed and one byte is held back, so the name always ends in a nul; a failing
  // call leaves the host part empty.
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string id = Now().stamp + "-" + std::to_string(::getpid()) + "-" + std::to_string(++runs) + "-" + host;
  // Cut to the run column's width, from the end, so a long host name loses its tail first.
  return Fit(id, journal::kRunWidth);
}

// The bytes `v` takes in field `f`, as the engine would store them; a
// number too wide is refused rather than stored as asterisks.
xb::Result<std::string> BytesOf(const xb::FieldDef& f, const xb::Value& v) {
  // Starts as blanks of the field's width: a shorter character value is padded and a longer one
  // cut, so "AB" into a 5-wide field gives "AB   ".
  std::string out(f.len, ' ');
  const auto mismatch = [&] {
    return Error(xb::GenCode::kDataType, xb::sub::kDataType,
                 "Data type error: " + std::string(1, v.type_letter()) + " into " + f.name);
  };
  switch (f.type) {
    case 'C':
      if (!v.is_char()) return mismatch();
      out.replace(0, std::min<size_t>(v.str().size(), f.len), v.str().substr(0, f.len));
      break;
    case 'N':
    case 'F':
      if (!v.is_num()) return mismatch();
      // FormatNumber reports false when the number does not fit the field's width and decimals.
      if (!xb::FormatNumber(v.num(), f.len, f.dec, out.data()))
        return Error(xb::GenCode::kDataWidth, xb::sub::kDataWidth, "Data width error: " + f.name);
      break;
    case 'D':
      if (!v.is_date()) return mismatch();
      xb::DtosTo(v.date(), out.data());
      break;
    case 'L':
      if (!v.is_logical()) return mismatch();
      out[0] = v.logical() ? 'T' : 'F';
      break;
    // Every other field type, memo included, is refused whatever the value.
    default: return mismatch();
  }
  return out;
}

// The record's key in the table's first order, trimmed.  From `image` (a
// whole record's bytes) when given: possible for keys made of character
// fields alone; otherwise from the current record.
std::string KeyText(xb::Table& t, KeyForm& form, const std::string* image = nullptr) {
  if (t.OrderCount() == 0) return {};
  // The cache key joins the file path and the key expression, so another table or a changed first
  // order compiles afresh.
  const std::string text = t.path() + "\n" + t.OrderKey(1);
  if (form.text != text) {
    auto expr = t.Compile(t.OrderKey(1));
    form.text = text;
    form.expr = expr.ok() ? std::make_unique<xb::Expr>(std::move(*expr)) : nullptr;
    form.slices.clear();
    // Sliced only when the expression can be reduced to byte ranges of the record.
    form.sliced = form.expr && form.expr->AsSlices(&form.slices);
  }
  if (!form.expr) return {};
  std::string key;
  if (form.sliced) {
    const std::string_view record = image ? std::string_view(*image) : t.RawRecord();
    for (const xb::Expr::Slice& s : form.slices) key += record.substr(s.offset, s.len);
  } else if (image) {
    // A computed key cannot be evaluated on bytes that are not the current record, so planned
    // records get an empty key.
    return {};
  } else {
    xb::Value v;
    if (!form.expr->Eval(&v).ok()) return {};
    if (v.is_char()) key = v.str();
    else if (v.is_num()) key = xb::Str(v.num(), v.width() > 0 ? v.width() : 20, v.dec() > 0 ? v.dec() : 0);
    else if (v.is_date()) key = xb::Dtos(v.date());
    else if (v.is_logical()) key = v.logical() ? "T" : "F";
    while (!key.empty() && key.front() == ' ' && v.is_num()) key.erase(0, 1);
  }
  // Trailing blanks are trimmed before cutting to the key column's width.
  return Fit(TrimRight(key), journal::kKeyWidth);
}

// Retried while another station holds the append (as ADDREC waits); any
// other failure ends the attempt at once.
xb::Status AppendWaiting(shell::Session& session, xb::Table& t, const std::function<xb::Status()>& append) {
  xb::Status last;
  const bool done = TimedRetry(
      session,
      [&] {
        last = append();
        // True ends the retrying: success, or any failure other than the append lock.
        return last.ok() || last.gen_code() != xb::GenCode::kAppendLock;
      },
      Text("Proszę czekać na dostęp do rekordu"), WaitSeconds(session, "PRNTR"), false,
      Text("Zapisanie danych chwilowo niemożliwe"));
  // A wait given up while the last status is OK still reports an append-lock failure.
  if (!done && last.ok()) last = Error(xb::GenCode::kAppendLock, xb::sub::kAppendLock, "Append lock failed", t.path());
  return last;
}

// The bytes of each value in its field.
xb::Result<std::vector<RawValue>> RawValues(const xb::Table& table, const std::vector<FieldValue>& values) {
  std::vector<RawValue> raw;
  // Values keep their order; the first unknown field or unfit value ends the whole conversion.
  for (const FieldValue& v : values) {
    const int i = table.FieldIndex(v.field);
    if (i < 0) return Error(xb::GenCode::kArg, 0, "No such field: " + v.field, table.path());
    auto bytes = BytesOf(table.fields()[static_cast<size_t>(i)], v.value);
    if (!bytes.ok()) return bytes.status();
    raw.push_back({v.field, std::move(*bytes)});
  }
  return raw;
}

}  // namespace

// --- the dictionary -----------------------------------------------------------

int DataSetTableId(shell::Session& session, std::string_view alias) {
  (void)session;
  // The alias is compared trimmed and upper-cased in code page 852; a blank alias matches no
  // table.
  const std::string want = xb::cp852::Upper(TrimRight(alias));
  if (want.empty()) return 0;
  // The groups in the order the lookup by id takes them: the first row of an
  // id is the table of that id.
  const std::span<const TableRow> groups[] = {InstallationTables(), ClientTables(), WarehouseTables(),
                                              DocumentTables(), SalesTables(), ProductionTables()};
  std::set<int> seen;
  for (const auto& group : groups) {
    for (const TableRow& row : group) {
      // Only the first row of each id counts, even if a later row with the same id has a matching
      // alias.
      if (!seen.insert(row.id).second) continue;
      // The row needs an alias and a non-empty directory key to count as a table of the data set.
      if (row.alias && want == row.alias && row.dir_key && *row.dir_key) return row.id;
    }
  }
  return 0;
}

// --- writing ------------------------------------------------------------------

RepairJournal::RepairJournal(shell::Session& session, JournalMode mode, JournalSink sink)
    : session_(session), mode_(mode), sink_(std::move(sink)) {}

// Closes without committing: CloseFile drops a pending group, so its records are neither
// journalled nor written.
RepairJournal::~RepairJournal() { (void)CloseFile(); }

xb::Result<std::unique_ptr<RepairJournal>> RepairJournal::Open(shell::Session& session, std::string_view repair,
                                                               JournalMode mode, JournalSink sink,
                                                               std::string_view run) {
  std::unique_ptr<RepairJournal> j(new RepairJournal(session, mode, std::move(sink)));
  // An empty run gets a fresh id; a given one is cut to the column's width.
  j->run_ = run.empty() ? NewRunId() : Fit(run, journal::kRunWidth);
  j->repair_ = Fit(repair, journal::kRepairWidth);
  j->operator_ = Fit(session.hooks().user_ident(), journal::kOperatorWidth);
  // A dry run opens no journal, so journal_ stays null and nothing may append rows.
  if (mode == JournalMode::kDryRun) return j;
  std::string full, host;
  XB_RETURN_IF_ERROR(journal::Path(session, &full, &host));
  XB_RETURN_IF_ERROR(MakeTableUnlessThere(host, journal::Layout()));
  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kShared;
  opts.alias = "DZNAPRAW";
  auto t = OpenWaiting(session, xb::ResolvePathCi(host), full, opts);
  if (!t.ok()) return t.status();
  XB_RETURN_IF_ERROR(journal::CheckLayout(**t));
  // One slot per layout field, in layout order, which RowImage indexes by journal::Column. A
  // missing column gets length 0, which put skips; the directory column is the only one allowed to
  // be missing.
  for (const xb::FieldDef& want : journal::Layout()) {
    const int i = (*t)->FieldIndex(want.name);
    if (i < 0) {
      j->slots_.push_back({0, 0});
      continue;
    }
    const xb::FieldDef& f = (*t)->fields()[static_cast<size_t>(i)];
    j->slots_.push_back({f.offset, f.len});
  }
  j->has_directory_column_ = (*t)->FieldIndex(journal::kDirectory) >= 0;
  j->journal_ = std::move(*t);
  return j;
}

// Commits first, then closes even if the commit failed; the commit's failure is reported ahead of
// the close's.
xb::Status RepairJournal::Close() {
  const xb::Status committed = Commit();
  const xb::Status closed = CloseFile();
  return committed.ok() ? closed : committed;
}

xb::Status RepairJournal::CloseFile() {
  DropGroup();
  if (!journal_) return xb::Status::Ok();
  // Rows saying that a plan was not written go to disk with the next group
  // or here.  Should a kill lose them, an undo still writes nothing wrong:
  // it finds those records untouched by the run.
  xb::Status st = unsynced_ && broken_.ok() ? journal_->Commit() : xb::Status::Ok();
  const xb::Status closed = journal_->Close();
  if (st.ok()) st = closed;
  journal_.reset();
  // After closing, every later write fails with "Journal closed" unless an earlier failure is
  // already kept.
  if (broken_.ok()) broken_ = Error(xb::GenCode::kClose, 0, "Journal closed");
  return st;
}

xb::Status RepairJournal::Refuse(const std::string& what, const xb::Table& table) const {
  return Error(xb::GenCode::kArg, 0, what, table.path());
}

xb::Status RepairJournal::CheckTable(xb::Table& table, uint32_t recno) {
  XB_RETURN_IF_ERROR(broken_);
  // Whether an alias belongs to the data set is worked out on first sight and then cached for this
  // journal.
  auto [known, added] = data_set_tables_.emplace(table.alias(), false);
  if (added) known->second = DataSetTableId(session_, table.alias()) != 0;
  if (!known->second) return Refuse("Not a table of the data set: " + table.alias(), table);
  if (mode_ == JournalMode::kDryRun) return xb::Status::Ok();
  // A table with a non-empty directory entry needs the journal's directory column to record it.
  if (auto d = directories_.find(&table); d != directories_.end() && !d->second.empty() && !has_directory_column_)
    return Refuse("The journal " + std::string(journal::kFile) + " has no column " + journal::kDirectory +
                      " for a table of another data set; rename it (a new one is made) and run again",
                  table);
  if (table.read_only()) return Error(xb::GenCode::kReadOnly, xb::sub::kReadOnly, "Table is read-only", table.path());
  // A record number of 0, as PlanRaw passes, needs no lock; a real one needs the record or file
  // lock held.
  if (recno != 0 && !table.file_locked() && !table.IsRecordLocked(recno))
    return Error(xb::GenCode::kUnlocked, xb::sub::kLockRequired, "Lock required", table.path());
  return xb::Status::Ok();
}

xb::Status RepairJournal::Edits(xb::Table& table, const std::string& record, const std::vector<RawValue>& values,
                                std::vector<Edit>* edits) const {
  for (const RawValue& v : values) {
    Edit e;
    if (v.field.empty()) {
      // The field-less value is the deletion mark, byte 0 of the record; only blank or '*' is
      // taken.
      if (v.bytes != " " && v.bytes != "*") return Refuse("Deletion mark neither blank nor '*'", table);
      e.before = record.substr(0, 1);
      e.after = v.bytes;
      e.kind = v.bytes == "*" ? ChangeKind::kDeleted : ChangeKind::kRecalled;
    } else {
      e.field = table.FieldIndex(v.field);
      if (e.field < 0) return Refuse("No such field: " + v.field, table);
      const xb::FieldDef& f = table.fields()[static_cast<size_t>(e.field)];
      if (f.type == 'M') return Refuse("A memo cannot be journalled: " + f.name, table);
      if (f.len > journal::kValueWidth) return Refuse("Field too wide for the journal: " + f.name, table);
      if (v.bytes.size() > f.len || (v.bytes.size() < f.len && f.type != 'C'))
        return Refuse("Value of another width than the field: " + f.name, table);
      e.before = record.substr(f.offset, f.len);
      e.after = v.bytes;
      e.after.resize(f.len, ' ');
    }
    // A field named twice takes the last value.
    std::erase_if(*edits, [&e](const Edit& x) { return x.field == e.field; });
    // Values equal to the record's bytes drop out, so a plan may end with no edits.
    if (e.before != e.after) edits->push_back(std::move(e));
  }
  return xb::Status::Ok();
}

void RepairJournal::AddRows(xb::Table& table, uint32_t recno, const std::vector<Edit>& edits, const std::string& key,
                            std::vector<JournalRow>* rows) const {
  // Read once so that every row of the record shares its date and time.
  const Clock& now = Now();
  for (const Edit& e : edits) {
    JournalRow& r = rows->emplace_back();
    r.run = run_;
    r.date = now.date;
    r.time = now.time;
    r.operator_id = operator_;
    r.repair = repair_;
    r.table = Fit(table.alias(), journal::kTableWidth);
    if (auto d = directories_.find(&table); d != directories_.end()) {
      r.directory = Fit(d->second, journal::kDirectoryWidth);
    }
    r.recno = recno;
    r.key = key;
    // The deletion mark has no field index and gets an empty field name.
    r.field = e.field < 0 ? std::string() : table.fields()[static_cast<size_t>(e.field)].name;
    r.kind = e.kind;
    r.old_value = e.before;
    r.new_value = e.after;
  }
}

KeyForm* RepairJournal::KeyOf(const xb::Table& table) {
  // One form per table address, made on first use and kept as long as the journal.
  std::unique_ptr<KeyForm>& form = key_forms_[&table];
  if (!form) form = std::make_unique<KeyForm>();
  return form.get();
}

// The dry run's path: counts the rows and one record, and hands each row to the sink.
void RepairJournal::Listed(const std::vector<JournalRow>& rows) {
  rows_ += rows.size();
  ++records_;
  if (sink_) {
    for (const JournalRow& r : rows) sink_(r);
  }
}

xb::Status RepairJournal::Plan(xb::Table& table, uint32_t recno, const std::vector<FieldValue>& values) {
  auto raw = RawValues(table, values);
  if (!raw.ok()) return raw.status();
  return PlanRaw(table, recno, *raw);
}

xb::Status RepairJournal::PlanRaw(xb::Table& table, uint32_t recno, const std::vector<RawValue>& values) {
  XB_RETURN_IF_ERROR(CheckTable(table, 0));
  // A second plan of the same record in the same group commits the first, so this plan reads the
  // bytes the first one wrote.
  if (planned_.count({&table, recno})) XB_RETURN_IF_ERROR(Commit());
  // The record the repair read, when the table is on it; else as it is now.
  const uint32_t was = table.RecNo();
  // The table is moved to the record only when it stands elsewhere or at end of file, and is moved
  // back afterwards.
  const bool elsewhere = was != recno || table.Eof();
  if (elsewhere) {
    // Valid records run from 1 to RecCount().
    if (recno == 0 || recno > table.RecCount()) return Refuse("No record " + std::to_string(recno), table);
    XB_RETURN_IF_ERROR(table.GoTo(recno));
  }
  Planned p;
  p.table = &table;
  p.recno = recno;
  p.image = std::string(table.RawRecord());
  xb::Status st = Edits(table, p.image, values, &p.edits);
  // The key is computed only for plans that change something, from the bytes just read.
  const std::string key = st.ok() && !p.edits.empty() ? KeyText(table, *KeyOf(table), &p.image) : std::string();
  if (elsewhere) {
    const xb::Status back = table.GoTo(was);
    // A failure from the edits takes precedence over a failure to move back.
    if (st.ok()) st = back;
  }
  XB_RETURN_IF_ERROR(st);
  if (p.edits.empty()) return xb::Status::Ok();
  if (mode_ == JournalMode::kDryRun) {
    std::vector<JournalRow> rows;
    AddRows(table, recno, p.edits, key, &rows);
    Listed(rows);
    return xb::Status::Ok();
  }
  // The group's age counts from its first plan.
  if (group_.empty()) group_since_ = std::chrono::steady_clock::now();
  p.first_row = group_rows_.size();
  AddRows(table, recno, p.edits, key, &group_rows_);
  // Reckons one journal record per edit.
  group_bytes_ += p.edits.size() * journal_->record_length();
  planned_.insert({&table, recno});
  group_.push_back(std::move(p));
  // The group is committed once it holds group_records_ records, reaches group_bytes_limit_, or is
  // kGroupAge old. The age is checked only when a plan is made, so an idle group waits for the
  // next plan, commit or close.
  if (group_.size() >= group_records_ || group_bytes_ >= group_bytes_limit_ ||
      std::chrono::steady_clock::now() - group_since_ >= kGroupAge)
    return Commit();
  return xb::Status::Ok();
}

xb::Status RepairJournal::Commit() {
  if (group_.empty()) return xb::Status::Ok();
  // The rows first, and on disk: no record is written before the rows that
  // describe its change.
  xb::Status st = AppendRows(group_rows_, true);
  if (!st.ok()) {
    // The rows failed to append, so no record of the group is written.
    DropGroup();
    return st;
  }
  std::vector<std::pair<xb::Table*, uint32_t>> places;  // where each table was
  for (const Planned& p : group_) {
    // Only each table's first position is noted, before any record moves it.
    if (std::none_of(places.begin(), places.end(), [&p](const auto& x) { return x.first == p.table; }))
      places.emplace_back(p.table, p.table->RecNo());
  }
  std::vector<JournalRow> cancels;
  // next counts the plans tried; after the first failure, the plans from next onward are never
  // written.
  size_t next = 0;
  while (st.ok() && next < group_.size()) st = ApplyPlanned(group_[next++], &cancels);
  // A record whose write failed may yet reach the disk with a later flush
  // of its table; those after it never will.
  for (; next < group_.size(); ++next) Cancel(group_[next], &cancels);
  if (!cancels.empty()) {
    // Cancel rows are appended without a sync; unsynced_ stays set, so CloseFile commits them.
    const xb::Status listed = AppendRows(cancels, false);
    if (st.ok()) st = listed;
  }
  // Each table goes back to where it stood, keeping the first failure.
  for (const auto& [table, recno] : places) {
    const xb::Status back = table->GoTo(recno);
    if (st.ok()) st = back;
  }
  DropGroup();
  // Any failure of a commit marks the journal broken for the rest of its life.
  if (!st.ok() && broken_.ok()) broken_ = st;
  return st;
}

void RepairJournal::DropGroup() {
  group_.clear();
  group_rows_.clear();
  group_bytes_ = 0;
  // Clearing planned_ lets the same record be planned again in the next group.
  planned_.clear();
}

// Copies the plan's rows with kind kNotApplied and a fresh date and time; row 0 is replaced when
// AppendRows numbers them.
void RepairJournal::Cancel(const Planned& p, std::vector<JournalRow>* cancels) const {
  const Clock& now = Now();
  for (size_t i = 0; i < p.edits.size(); ++i) {
    JournalRow r = group_rows_[p.first_row + i];
    r.kind = ChangeKind::kNotApplied;
    r.date = now.date;
    r.time = now.time;
    r.row = 0;
    cancels->push_back(std::move(r));
  }
}

xb::Status RepairJournal::ApplyPlanned(const Planned& p, std::vector<JournalRow>* cancels) {
  xb::Table& t = *p.table;
  const auto not_applied = [&](NotApplied::Reason why) {
    // The record is reported by the key of its first row, which every row of the plan shares.
    not_applied_.push_back({why, t.alias(), p.recno, group_rows_[p.first_row].key});
    Cancel(p, cancels);
  };
  const bool held = t.IsRecordLocked(p.recno);
  if (!held && !LockForApply(t, p.recno)) {
    not_applied(NotApplied::Reason::kBusy);
    // A busy record is not an error: it is cancelled and the rest of the group still runs.
    return xb::Status::Ok();
  }
  // As it is now that nobody else can change it.
  xb::Status st = t.GoTo(p.recno);
  bool written = false;
  // The whole record, deletion mark included, must equal the bytes read when planned; any change
  // made since then skips it.
  if (st.ok() && (t.Eof() || t.RawRecord() != p.image)) {
    not_applied(NotApplied::Reason::kChangedElsewhere);
  } else if (st.ok()) {
    st = WriteEdits(t, p.edits);
    written = st.ok();
  }
  // Only a lock taken here is released; a lock the caller held stays.
  if (!held) {
    const xb::Status unlocked = t.UnlockRecord(p.recno);
    if (st.ok()) st = unlocked;
  }
  // Only written records count towards the totals.
  if (written) {
    rows_ += p.edits.size();
    ++records_;
  }
  return st;
}

bool RepairJournal::LockForApply(xb::Table& table, uint32_t recno) {
  const auto attempt = [&] {
    auto locked = table.LockRecord(recno, true);
    return locked.ok() && *locked;
  };
  // One immediate try, then retries for the time set by the "PRNTR" wait.
  if (attempt()) return true;
  return TimedRetry(session_, attempt, Text("Proszę czekać na dostęp do rekordu z ") + table.alias(),
                    WaitSeconds(session_, "PRNTR"), false, Text("Rekord chwilowo niedostępny"));
}

// Field edits are put as raw bytes, and the mark edit deletes on '*' or recalls on blank. The
// first failure stops the writing; the table is flushed once at the end.
xb::Status RepairJournal::WriteEdits(xb::Table& table, const std::vector<Edit>& edits) {
  for (const Edit& e : edits) {
    XB_RETURN_IF_ERROR(e.field >= 0     ? table.PutRaw(e.field, e.after)
                       : e.after == "*" ? table.Delete()
                                        : table.Recall());
  }
  return table.Flush();
}

xb::Status RepairJournal::Change(xb::Table& table, uint32_t recno, const std::vector<FieldValue>& values) {
  auto raw = RawValues(table, values);
  if (!raw.ok()) return raw.status();
  return ChangeRaw(table, recno, *raw);
}

// Needs the record or file lock held. Any pending group is committed first, so this record is
// planned and written alone before the call returns.
xb::Status RepairJournal::ChangeRaw(xb::Table& table, uint32_t recno, const std::vector<RawValue>& values) {
  XB_RETURN_IF_ERROR(CheckTable(table, recno));
  if (recno == 0 || recno > table.RecCount()) return Refuse("No record " + std::to_string(recno), table);
  XB_RETURN_IF_ERROR(Commit());
  // Read again: another station may have changed it before the lock.
  XB_RETURN_IF_ERROR(table.GoTo(recno));
  XB_RETURN_IF_ERROR(PlanRaw(table, recno, values));
  return Commit();
}

xb::Status RepairJournal::Delete(xb::Table& table, uint32_t recno) {
  // A field-less value stands for the deletion mark.
  return ChangeRaw(table, recno, {RawValue{"", "*"}});
}

xb::Status RepairJournal::Recall(xb::Table& table, uint32_t recno) {
  return ChangeRaw(table, recno, {RawValue{"", " "}});
}

// Records one kReplaced row with the kept and source names as old and new values.
xb::Status RepairJournal::Replacing(std::string_view table, std::string_view kept, std::string_view source) {
  XB_RETURN_IF_ERROR(broken_);
  XB_RETURN_IF_ERROR(Commit());
  if (DataSetTableId(session_, table) == 0) {
    return Error(xb::GenCode::kArg, 0, "Not a table of the data set: " + std::string(table), std::string(table));
  }
  const Clock& now = Now();
  JournalRow r;
  r.run = run_;
  r.date = now.date;
  r.time = now.time;
  r.operator_id = operator_;
  r.repair = repair_;
  r.table = Fit(table, journal::kTableWidth);
  // The two values share the row's one width.
  const size_t width = std::min<size_t>(std::max(kept.size(), source.size()), journal::kValueWidth);
  r.old_value = Fit(kept, width);
  r.new_value = Fit(source, width);
  r.old_value.resize(width, ' ');
  r.new_value.resize(width, ' ');
  r.kind = ChangeKind::kReplaced;
  // Kept so that NotReplaced can cancel it; AppendRows writes its row number into this copy.
  replacing_ = {r};
  if (mode_ == JournalMode::kDryRun) {
    Listed(replacing_);
    return xb::Status::Ok();
  }
  XB_RETURN_IF_ERROR(AppendRows(replacing_, true));
  ++rows_;
  ++records_;
  return xb::Status::Ok();
}

// Cancels the row of the last Replacing with a not-applied row and takes it out of the counts; a
// second call does nothing.
xb::Status RepairJournal::NotReplaced() {
  if (replacing_.empty()) return xb::Status::Ok();
  std::vector<JournalRow> cancel = replacing_;
  replacing_.clear();
  cancel[0].kind = ChangeKind::kNotApplied;
  cancel[0].time = Now().time;
  cancel[0].row = 0;
  if (mode_ == JournalMode::kDryRun) return xb::Status::Ok();
  --rows_;
  --records_;
  return AppendRows(cancel, true);
}

xb::Result<uint32_t> RepairJournal::Append(xb::Table& table, const std::vector<FieldValue>& values,
                                           bool keep_others) {
  XB_RETURN_IF_ERROR(CheckTable(table, 0));
  XB_RETURN_IF_ERROR(Commit());
  std::string image(table.record_length(), ' ');
  // The first edit stands for the new record itself: the deletion mark going from '*' to blank.
  std::vector<Edit> edits{{-1, "*", " ", ChangeKind::kAppended}};
  for (const FieldValue& v : values) {
    const int i = table.FieldIndex(v.field);
    if (i < 0) return Refuse("No such field: " + v.field, table);
    const xb::FieldDef& f = table.fields()[static_cast<size_t>(i)];
    if (f.len > journal::kValueWidth) return Refuse("Field too wide for the journal: " + f.name, table);
    auto bytes = BytesOf(f, v.value);
    if (!bytes.ok()) return bytes.status();
    image.replace(f.offset, f.len, *bytes);
    std::erase_if(edits, [i](const Edit& x) { return x.field == i; });
    // Blank values make no row, since a new record starts blank.
    if (*bytes != std::string(f.len, ' ')) edits.push_back({i, std::string(f.len, ' '), *bytes, ChangeKind::kAppended});
  }
  std::vector<JournalRow> rows;
  if (mode_ == JournalMode::kDryRun) {
    // The records of a run's appends follow one another.
    const uint32_t recno = table.RecCount() + ++dry_appends_[&table];
    AddRows(table, recno, edits, KeyText(table, *KeyOf(table), &image), &rows);
    Listed(rows);
    return recno;
  }
  const uint32_t before = table.RecNo();
  if (xb::Status st = AppendWaiting(session_, table, [&] { return table.Append(keep_others); }); !st.ok()) {
    (void)table.GoTo(before);
    return st;
  }
  const uint32_t recno = table.RecNo();
  for (const Edit& e : edits) {
    // The values are put before the key is taken, so KeyText reads the key from the current record
    // with them in place.
    if (e.field >= 0) XB_RETURN_IF_ERROR(table.PutRaw(e.field, e.after));
  }
  AddRows(table, recno, edits, KeyText(table, *KeyOf(table)), &rows);
  // The rows are on disk before the content: a kill in between leaves a
  // blank record, which is what an undo of the append leaves too.
  xb::Status st = AppendRows(rows, true);
  // WriteEdits puts the values again and flushes the record.
  if (st.ok()) st = WriteEdits(table, edits);
  if (!st.ok()) {
    // On failure the fields go back to blanks and the record is deleted and flushed, ignoring the
    // status of each of these steps.
    for (const Edit& e : edits) {
      if (e.field >= 0) (void)table.PutRaw(e.field, e.before);
    }
    (void)table.Delete();
    (void)table.Flush();
    return st;
  }
  rows_ += rows.size();
  ++records_;
  return recno;
}

// Refused once the journal is broken. All rows go in with one append, waited on like a record
// append, and are numbered from the first record it returns. Any failure breaks the journal, and
// the sink gets the rows only after success.
xb::Status RepairJournal::AppendRows(std::vector<JournalRow>& rows, bool sync) {
  XB_RETURN_IF_ERROR(broken_);
  xb::Table& j = *journal_;
  std::string images;
  images.reserve(rows.size() * j.record_length());
  for (const JournalRow& r : rows) RowImage(r, &images);
  uint32_t first = 0;
  xb::Status st = AppendWaiting(session_, j, [&] {
    auto n = j.AppendRecords(images);
    if (n.ok()) first = *n;
    return n.status();
  });
  if (st.ok()) {
    // Set on any successful append; cleared only by a synced commit.
    unsynced_ = true;
    for (size_t i = 0; i < rows.size(); ++i) rows[i].row = first + static_cast<uint32_t>(i);
    if (sync) st = j.Commit();
    if (st.ok() && sync) unsynced_ = false;
  }
  if (!st.ok()) {
    broken_ = st;
    return st;
  }
  if (sink_) {
    for (const JournalRow& r : rows) sink_(r);
  }
  return xb::Status::Ok();
}

// The row's bytes as the table stores them, appended to *out.
void RepairJournal::RowImage(const JournalRow& r, std::string* out) const {
  // A blank record is added and each value is copied into its slot; longer bytes are cut, and
  // shorter ones leave trailing blanks.
  const size_t at = out->size();
  out->append(journal_->record_length(), ' ');
  char* rec = out->data() + at;
  const auto put = [&](journal::Column c, std::string_view bytes) {
    const Slot& s = slots_[c];
    if (s.len == 0) return;
    std::memcpy(rec + s.offset, bytes.data(), std::min(bytes.size(), s.len));
  };
  const auto number = [&](journal::Column c, double v) {
    const Slot& s = slots_[c];
    (void)xb::FormatNumber(v, static_cast<int>(s.len), 0, rec + s.offset);
  };
  put(journal::kColRun, r.run);
  xb::DtosTo(r.date, rec + slots_[journal::kColDate].offset);
  put(journal::kColTime, r.time);
  put(journal::kColOperator, r.operator_id);
  put(journal::kColRepair, r.repair);
  put(journal::kColTable, r.table);
  number(journal::kColRecNo, r.recno);
  put(journal::kColKey, r.key);
  put(journal::kColField, r.field);
  // The kind is stored as the single character of its enum value.
  const char kind = static_cast<char>(r.kind);
  put(journal::kColKind, std::string_view(&kind, 1));
  // In each path that builds rows here, the old and new values have the same length, so one width
  // column serves both.
  number(journal::kColWidth, static_cast<double>(r.old_value.size()));
  put(journal::kColOld, r.old_value);
  put(journal::kColNew, r.new_value);
  put(journal::kColDirectory, r.directory);
}


// Gives a caller a run id made the same way as a journal's own.
std::string NewRepairRunId() { return NewRunId(); }

}  // namespace data
