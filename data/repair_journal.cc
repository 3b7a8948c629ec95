#include "data/repair_journal.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>

#include "console/text.h"
#include "data/dictionary.h"
#include "data/locking.h"
#include "data/open.h"
#include "data/repair_journal_format.h"
#include "data/work_tables.h"
#include "shell/session.h"
#include "xbase/cp852.h"
#include "xbase/dates.h"
#include "xbase/numfmt.h"
#include "xbase/os_file.h"

namespace data {

namespace {

using console::Text;

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

std::string Fit(std::string_view s, size_t width) { return std::string(s.substr(0, width)); }

struct Clock {
  int32_t date = 0;
  std::string time;  // hh:mm:ss
  std::string stamp;  // yyyymmddhhmmss
};

Clock Now() {
  const time_t now = ::time(nullptr);
  struct tm tm {};
  ::localtime_r(&now, &tm);
  char t[16], s[32];
  std::snprintf(t, sizeof t, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::snprintf(s, sizeof s, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return {xb::JulianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), t, s};
}

// Date and time, this process and its count of runs, and the station: two
// runs anywhere never share an id.
std::string NewRunId() {
  static std::atomic<unsigned> runs{0};
  char host[64] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string id = Now().stamp + "-" + std::to_string(::getpid()) + "-" + std::to_string(++runs) + "-" + host;
  return Fit(id, journal::kRunWidth);
}

xb::Status Error(xb::GenCode gen, int sub_code, std::string what, std::string file = {}) {
  return xb::Status::Error(gen, sub_code, std::move(what), std::move(file), "journal");
}

// The journal's name as the installation writes it, and its host path.
xb::Status JournalPath(shell::Session& session, std::string* full, std::string* host) {
  const std::string dir = DrivePath(session, journal::kDirKey);
  if (dir.empty()) return Error(xb::GenCode::kOpen, xb::sub::kOpenTable, "No data set chosen", journal::kFile);
  *full = xb::cp852::Upper(dir + journal::kFile);
  const std::optional<std::string> path = HostPath(session, *full);
  if (!path) return Error(xb::GenCode::kOpen, xb::sub::kOpenTable, "Path outside the installation", *full);
  *host = *path;
  return xb::Status::Ok();
}

// A journal of another layout would take the values cut or in the wrong
// columns.
xb::Status CheckLayout(const xb::Table& t) {
  for (const xb::FieldDef& want : journal::Layout()) {
    const int i = t.FieldIndex(want.name);
    const xb::FieldDef* have = i < 0 ? nullptr : &t.fields()[static_cast<size_t>(i)];
    if (!have || have->type != want.type || have->len != want.len || have->dec != want.dec)
      return Error(xb::GenCode::kCorruption, xb::sub::kCorruption, "Journal of another layout: " + want.name,
                   t.path());
  }
  return xb::Status::Ok();
}

// The bytes `v` takes in field `f`, as the engine would store them; a
// number too wide is refused rather than stored as asterisks.
xb::Result<std::string> BytesOf(const xb::FieldDef& f, const xb::Value& v) {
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
    default: return mismatch();
  }
  return out;
}

// The record's key in the table's first order, trimmed.  From `image` (a
// whole record's bytes) when given: possible for keys made of character
// fields alone; otherwise from the current record.
std::string KeyText(xb::Table& t, const std::string* image = nullptr) {
  if (t.OrderCount() == 0) return {};
  auto expr = t.Compile(t.OrderKey(1));
  if (!expr.ok()) return {};
  std::string key;
  if (image) {
    std::vector<xb::Expr::Slice> slices;
    if (!expr->AsSlices(&slices)) return {};
    for (const xb::Expr::Slice& s : slices) key += image->substr(s.offset, s.len);
  } else {
    xb::Value v;
    if (!expr->Eval(&v).ok()) return {};
    if (v.is_char()) key = v.str();
    else if (v.is_num()) key = xb::Str(v.num(), v.width() > 0 ? v.width() : 20, v.dec() > 0 ? v.dec() : 0);
    else if (v.is_date()) key = xb::Dtos(v.date());
    else if (v.is_logical()) key = v.logical() ? "T" : "F";
    while (!key.empty() && key.front() == ' ' && v.is_num()) key.erase(0, 1);
  }
  return Fit(TrimRight(key), journal::kKeyWidth);
}

ChangeKind KindOf(char c) {
  switch (c) {
    case journal::kAppended: return ChangeKind::kAppended;
    case journal::kDeleted: return ChangeKind::kDeleted;
    case journal::kRecalled: return ChangeKind::kRecalled;
    default: return ChangeKind::kField;
  }
}

// The current row of the journal; false for a blank one (a row a kill cut
// short) and a deleted one.
bool ReadRow(xb::Table& j, JournalRow* r) {
  if (j.Deleted()) return false;
  const auto text = [&j](const char* name) { return TrimRight(j.FieldBytes(j.FieldIndex(name))); };
  r->run = text(journal::kRun);
  if (r->run.empty()) return false;
  r->date = xb::ParseDtos(j.FieldBytes(j.FieldIndex(journal::kDate)));
  r->time = text(journal::kTime);
  r->operator_id = text(journal::kOperator);
  r->repair = text(journal::kRepair);
  r->table = text(journal::kTable);
  r->recno = static_cast<uint32_t>(j.GetNumber(j.FieldIndex(journal::kRecNo)));
  r->key = text(journal::kKey);
  r->field = text(journal::kField);
  const std::string kind = text(journal::kKind);
  r->kind = KindOf(kind.empty() ? ' ' : kind[0]);
  const double width = j.GetNumber(j.FieldIndex(journal::kWidth));
  const size_t w = width < 0 ? 0 : width > journal::kValueWidth ? journal::kValueWidth : static_cast<size_t>(width);
  r->old_value = std::string(j.FieldBytes(j.FieldIndex(journal::kOld)).substr(0, w));
  r->new_value = std::string(j.FieldBytes(j.FieldIndex(journal::kNew)).substr(0, w));
  r->row = j.RecNo();
  return true;
}

// Walks the rows of the journal, when there is one.
xb::Status EachRow(shell::Session& session, const std::function<void(const JournalRow&)>& fn) {
  std::string full, host;
  XB_RETURN_IF_ERROR(JournalPath(session, &full, &host));
  if (!xb::FileExistsCi(host)) return xb::Status::Ok();
  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kShared;
  opts.read_only = true;
  auto j = OpenWaiting(session, xb::ResolvePathCi(host), full, opts);
  if (!j.ok()) return j.status();
  XB_RETURN_IF_ERROR(CheckLayout(**j));
  const uint32_t count = (*j)->RecCount();
  JournalRow row;
  for (uint32_t n = 1; n <= count; ++n) {
    XB_RETURN_IF_ERROR((*j)->GoTo(n));
    if (ReadRow(**j, &row)) fn(row);
  }
  return (*j)->Close();
}

// Retried while another station holds the append (as ADDREC waits); any
// other failure ends the attempt at once.
xb::Status AppendWaiting(shell::Session& session, xb::Table& t, bool keep_others) {
  xb::Status last;
  const bool done = TimedRetry(
      session,
      [&] {
        last = t.Append(keep_others);
        return last.ok() || last.gen_code() != xb::GenCode::kAppendLock;
      },
      Text("Proszę czekać na dostęp do rekordu"), WaitSeconds(session, "PRNTR"), false,
      Text("Zapisanie danych chwilowo niemożliwe"));
  if (!done && last.ok()) last = Error(xb::GenCode::kAppendLock, xb::sub::kAppendLock, "Append lock failed", t.path());
  return last;
}

}  // namespace

// --- the dictionary -----------------------------------------------------------

int DataSetTableId(shell::Session& session, std::string_view alias) {
  (void)session;
  const std::string want = xb::cp852::Upper(TrimRight(alias));
  if (want.empty()) return 0;
  // The groups in the order the lookup by id takes them: the first row of an
  // id is the table of that id.
  const std::span<const TableRow> groups[] = {InstallationTables(), ClientTables(), WarehouseTables(),
                                              DocumentTables()};
  std::set<int> seen;
  for (const auto& group : groups) {
    for (const TableRow& row : group) {
      if (!seen.insert(row.id).second) continue;
      if (row.alias && want == row.alias && row.dir_key && *row.dir_key) return row.id;
    }
  }
  return 0;
}

// --- writing ------------------------------------------------------------------

RepairJournal::RepairJournal(shell::Session& session, JournalMode mode, JournalSink sink)
    : session_(session), mode_(mode), sink_(std::move(sink)) {}

RepairJournal::~RepairJournal() { (void)Close(); }

xb::Result<std::unique_ptr<RepairJournal>> RepairJournal::Open(shell::Session& session, std::string_view repair,
                                                               JournalMode mode, JournalSink sink) {
  std::unique_ptr<RepairJournal> j(new RepairJournal(session, mode, std::move(sink)));
  j->run_ = NewRunId();
  j->repair_ = Fit(repair, journal::kRepairWidth);
  j->operator_ = Fit(session.hooks().user_ident(), journal::kOperatorWidth);
  if (mode == JournalMode::kDryRun) return j;
  std::string full, host;
  XB_RETURN_IF_ERROR(JournalPath(session, &full, &host));
  XB_RETURN_IF_ERROR(MakeTableUnlessThere(host, journal::Layout()));
  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kShared;
  opts.alias = "DZNAPRAW";
  auto t = OpenWaiting(session, xb::ResolvePathCi(host), full, opts);
  if (!t.ok()) return t.status();
  XB_RETURN_IF_ERROR(CheckLayout(**t));
  j->journal_ = std::move(*t);
  return j;
}

xb::Status RepairJournal::Close() {
  if (!journal_) return xb::Status::Ok();
  xb::Status st = journal_->Close();
  journal_.reset();
  if (broken_.ok()) broken_ = Error(xb::GenCode::kClose, 0, "Journal closed");
  return st;
}

xb::Status RepairJournal::Refuse(const std::string& what, const xb::Table& table) const {
  return Error(xb::GenCode::kArg, 0, what, table.path());
}

xb::Status RepairJournal::CheckTable(xb::Table& table, uint32_t recno) const {
  XB_RETURN_IF_ERROR(broken_);
  if (DataSetTableId(session_, table.alias()) == 0)
    return Refuse("Not a table of the data set: " + table.alias(), table);
  if (mode_ == JournalMode::kDryRun) return xb::Status::Ok();
  if (table.read_only()) return Error(xb::GenCode::kReadOnly, xb::sub::kReadOnly, "Table is read-only", table.path());
  if (recno != 0 && !table.file_locked() && !table.IsRecordLocked(recno))
    return Error(xb::GenCode::kUnlocked, xb::sub::kLockRequired, "Lock required", table.path());
  return xb::Status::Ok();
}

xb::Status RepairJournal::Change(xb::Table& table, uint32_t recno, const std::vector<FieldValue>& values) {
  std::vector<RawValue> raw;
  for (const FieldValue& v : values) {
    const int i = table.FieldIndex(v.field);
    if (i < 0) return Refuse("No such field: " + v.field, table);
    auto bytes = BytesOf(table.fields()[static_cast<size_t>(i)], v.value);
    if (!bytes.ok()) return bytes.status();
    raw.push_back({v.field, std::move(*bytes)});
  }
  return ChangeRaw(table, recno, raw);
}

xb::Status RepairJournal::ChangeRaw(xb::Table& table, uint32_t recno, const std::vector<RawValue>& values) {
  XB_RETURN_IF_ERROR(CheckTable(table, recno));
  if (recno == 0 || recno > table.RecCount()) return Refuse("No record " + std::to_string(recno), table);
  // Read again: another station may have changed it before the lock.
  XB_RETURN_IF_ERROR(table.GoTo(recno));
  const std::string record(table.RawRecord());
  std::vector<Edit> edits;
  for (const RawValue& v : values) {
    Edit e;
    if (v.field.empty()) {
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
    std::erase_if(edits, [&e](const Edit& x) { return x.field == e.field; });
    if (e.before != e.after) edits.push_back(std::move(e));
  }
  if (edits.empty()) return xb::Status::Ok();
  return Record(table, edits, KeyText(table));
}

xb::Status RepairJournal::Delete(xb::Table& table, uint32_t recno) {
  return ChangeRaw(table, recno, {RawValue{"", "*"}});
}

xb::Status RepairJournal::Recall(xb::Table& table, uint32_t recno) {
  return ChangeRaw(table, recno, {RawValue{"", " "}});
}

xb::Result<uint32_t> RepairJournal::Append(xb::Table& table, const std::vector<FieldValue>& values,
                                           bool keep_others) {
  XB_RETURN_IF_ERROR(CheckTable(table, 0));
  std::string image(table.record_length(), ' ');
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
    if (*bytes != std::string(f.len, ' ')) edits.push_back({i, std::string(f.len, ' '), *bytes, ChangeKind::kAppended});
  }
  if (mode_ == JournalMode::kDryRun) {
    const uint32_t recno = table.RecCount() + 1;
    XB_RETURN_IF_ERROR(Record(table, edits, KeyText(table, &image)));
    return recno;
  }
  const uint32_t before = table.RecNo();
  if (xb::Status st = AppendWaiting(session_, table, keep_others); !st.ok()) {
    (void)table.GoTo(before);
    return st;
  }
  const uint32_t recno = table.RecNo();
  for (const Edit& e : edits) {
    if (e.field >= 0) XB_RETURN_IF_ERROR(table.PutRaw(e.field, e.after));
  }
  xb::Status st = Record(table, edits, KeyText(table));
  if (!st.ok()) {
    // Nothing but a blank deleted record stays of an append the journal
    // could not take: what an undo of it would leave too.
    for (const Edit& e : edits) {
      if (e.field >= 0) (void)table.PutRaw(e.field, e.before);
    }
    (void)table.Delete();
    (void)table.Flush();
    return st;
  }
  return recno;
}

xb::Status RepairJournal::Record(xb::Table& table, const std::vector<Edit>& edits, const std::string& key) {
  const Clock now = Now();
  std::vector<JournalRow> rows;
  for (const Edit& e : edits) {
    JournalRow r;
    r.run = run_;
    r.date = now.date;
    r.time = now.time;
    r.operator_id = operator_;
    r.repair = repair_;
    r.table = Fit(table.alias(), journal::kTableWidth);
    r.recno = mode_ == JournalMode::kDryRun && e.kind == ChangeKind::kAppended ? table.RecCount() + 1 : table.RecNo();
    r.key = key;
    r.field = e.field < 0 ? std::string() : table.fields()[static_cast<size_t>(e.field)].name;
    r.kind = e.kind;
    r.old_value = e.before;
    r.new_value = e.after;
    rows.push_back(std::move(r));
  }
  if (mode_ == JournalMode::kApply) {
    XB_RETURN_IF_ERROR(AppendRows(rows));
    // The rows are on disk: now the record, in one write.
    for (const Edit& e : edits) {
      xb::Status st = e.field >= 0     ? table.PutRaw(e.field, e.after)
                      : e.after == "*" ? table.Delete()
                                       : table.Recall();
      XB_RETURN_IF_ERROR(st);
    }
    XB_RETURN_IF_ERROR(table.Flush());
  }
  rows_ += rows.size();
  ++records_;
  if (sink_) {
    for (const JournalRow& r : rows) sink_(r);
  }
  return xb::Status::Ok();
}

xb::Status RepairJournal::AppendRows(std::vector<JournalRow>& rows) {
  XB_RETURN_IF_ERROR(broken_);
  xb::Table& j = *journal_;
  const auto put = [&j](const char* name, std::string_view bytes) { return j.PutRaw(j.FieldIndex(name), bytes); };
  xb::Status st;
  for (JournalRow& r : rows) {
    st = AppendWaiting(session_, j, false);
    if (!st.ok()) break;
    r.row = j.RecNo();
    const std::string kind(1, static_cast<char>(r.kind));
    for (const xb::Status& s :
         {put(journal::kRun, r.run), j.Put(journal::kDate, xb::Value::Date(r.date)), put(journal::kTime, r.time),
          put(journal::kOperator, r.operator_id), put(journal::kRepair, r.repair), put(journal::kTable, r.table),
          j.Put(journal::kRecNo, xb::Value::Num(r.recno)), put(journal::kKey, r.key), put(journal::kField, r.field),
          put(journal::kKind, kind), j.Put(journal::kWidth, xb::Value::Num(static_cast<double>(r.old_value.size()))),
          put(journal::kOld, r.old_value), put(journal::kNew, r.new_value)}) {
      if (st.ok() && !s.ok()) st = s;
    }
    if (!st.ok()) break;
  }
  // Every row of the record, then one flush to disk.
  if (st.ok()) st = j.Commit();
  if (st.ok()) st = j.UnlockAll();
  if (!st.ok()) broken_ = st;
  return st;
}

// --- reading ------------------------------------------------------------------

xb::Result<std::vector<RunSummary>> ListRepairRuns(shell::Session& session) {
  std::vector<RunSummary> runs;
  std::map<std::string, size_t> index;
  std::map<std::string, std::set<std::pair<std::string, uint32_t>>> records;
  const xb::Status st = EachRow(session, [&](const JournalRow& r) {
    auto [it, added] = index.emplace(r.run, runs.size());
    if (added) runs.push_back({r.run, r.date, r.time, r.operator_id, r.repair, 0, 0});
    RunSummary& s = runs[it->second];
    ++s.rows;
    if (records[r.run].insert({r.table, r.recno}).second) ++s.records;
  });
  if (!st.ok()) return st;
  return runs;
}

xb::Result<std::vector<JournalRow>> ListRepairRun(shell::Session& session, std::string_view run) {
  std::vector<JournalRow> rows;
  const std::string want = TrimRight(run);
  const xb::Status st = EachRow(session, [&](const JournalRow& r) {
    if (r.run == want) rows.push_back(r);
  });
  if (!st.ok()) return st;
  return rows;
}

}  // namespace data
