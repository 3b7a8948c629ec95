#include "xbase/table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "xbase/dates.h"
#include "xbase/dbf_format.h"
#include "xbase/env.h"
#include "xbase/table_impl.h"
#include "xbase/table_replace.h"

namespace xb {

namespace {

// Exclusive appends are written in blocks of about this many bytes.
constexpr size_t kPendingLimit = 4u << 20;

// Index files are written through the index's own descriptor; fdatasync
// through a second, read-only descriptor reaches the same pages.  Closing it
// drops none of our locks: they are open-file-description locks, tied to the
// index's own descriptor.
Status SyncPath(const std::string& path) {
  int fd = env::OpenFile(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Error(GenCode::kWrite, sub::kWrite, "Cannot flush to disk", path, "sync", errno);
  int rc = env::Fdatasync(fd);
  int err = errno;
  env::CloseFile(fd);
  if (rc != 0) return Status::Error(GenCode::kWrite, sub::kWrite, "Cannot flush to disk", path, "sync", err);
  return Status::Ok();
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void TodayYmd(int* y, int* m, int* d) {
  if (!YmdFromJulian(Today(), y, m, d)) {
    *y = 1900;
    *m = 1;
    *d = 1;
  }
}

std::string WithDefaultExtension(const std::string& path, const char* ext) {
  std::string base = BaseName(path);
  if (base.find('.') != std::string::npos) return path;
  return path + "." + ext;
}

std::string ReplaceExtension(const std::string& path, const char* ext) {
  const std::string base = BaseName(path);
  const size_t dot = base.rfind('.');
  std::string stem = dot == std::string::npos ? path : path.substr(0, path.size() - (base.size() - dot));
  const std::string old_ext = dot == std::string::npos ? std::string() : base.substr(dot + 1);
  bool upper = !old_ext.empty();
  for (char c : old_ext) upper = upper && !(c >= 'a' && c <= 'z');
  std::string e = ext;
  for (char& c : e)
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return stem + "." + e;
}

Status Table::Impl::Error(GenCode gen, int sub_code, std::string what, std::string op) const {
  return Status::Error(gen, sub_code, std::move(what), path, std::move(op));
}

Table::Table() : impl_(std::make_unique<Impl>()) {}

Table::~Table() {
  if (impl_ && impl_->dbf) (void)Close();
}

Status Table::Create(const std::string& path_in, const std::vector<FieldDef>& fields) {
  const std::string path = WithDefaultExtension(path_in, "dbf");
  std::vector<FieldDef> norm;
  XB_RETURN_IF_ERROR(NormaliseFields(fields, &norm, path));
  int y, m, d;
  TodayYmd(&y, &m, &d);
  std::string bytes = BuildHeader(norm, y, m, d);
  bytes.push_back(static_cast<char>(dbf::kEofMark));
  bool memo = false;
  for (const FieldDef& f : norm) memo = memo || f.type == 'M';

  auto file = OsFile::Create(path, sub::kCreateTable);
  if (!file.ok()) return file.status();
  Status s = (*file)->WriteAt(0, bytes.data(), bytes.size());
  if (s.ok()) s = (*file)->Sync();
  const std::string real_path = (*file)->path();
  (*file)->Close();
  if (s.ok() && memo) s = DbtFile::Create(ReplaceExtension(real_path, "dbt"));
  return s;
}

Result<std::unique_ptr<Table>> Table::Open(const std::string& path_in, const OpenOptions& opts) {
  const std::string path = WithDefaultExtension(path_in, "dbf");
  // A PACK or a rebuild that a dead process left half done is finished or
  // undone before the files are trusted; one still running elsewhere holds
  // the table as a whole.
  bool busy = false;
  const std::string on_disk = ResolvePathCi(path);
  XB_RETURN_IF_ERROR(RecoverTableReplace(on_disk, &busy));
  if (busy) {
    ErrorInfo e;
    e.gen_code = GenCode::kOpen;
    e.sub_code = sub::kOpenTable;
    e.description = "Open error";
    e.filename = on_disk;
    e.operation = "open";
    e.os_code = kOsSharingViolation;
    e.os_description = "Sharing violation";
    e.can_retry = true;
    return Status::Error(std::move(e));
  }
  auto file = OsFile::Open(path, opts.mode, opts.read_only, sub::kOpenTable);
  if (!file.ok()) return file.status();
  std::unique_ptr<Table> t(new Table());
  Impl& im = *t->impl_;
  im.dbf = std::move(*file);
  im.path = im.dbf->path();
  im.mode = opts.mode;
  im.read_only = opts.read_only;

  auto size = im.dbf->Size();
  if (!size.ok()) return size.status();
  std::string head(dbf::kHeaderSize, '\0');
  size_t got = 0;
  XB_RETURN_IF_ERROR(im.dbf->ReadAt(0, head.data(), head.size(), &got));
  head.resize(got);
  size_t need = 0;
  XB_RETURN_IF_ERROR(ParseHeader(head, *size, im.path, &im.hdr, &need));
  if (need != 0) {
    head.resize(need);
    XB_RETURN_IF_ERROR(im.dbf->ReadAt(0, head.data(), need, &got));
    head.resize(got);
    XB_RETURN_IF_ERROR(ParseHeader(head, *size, im.path, &im.hdr, &need));
    assert(need == 0);
  }
  im.header32 = head.substr(0, dbf::kHeaderSize);
  const uint64_t count = (*size - im.hdr.header_len) / im.hdr.record_len;
  im.rec_count = static_cast<uint32_t>(count > dbf::kMaxRecords ? dbf::kMaxRecords : count);

  for (const FieldDef& f : im.hdr.fields) {
    if (f.type != 'M') continue;
    auto memo = DbtFile::Open(ReplaceExtension(im.path, "dbt"), opts.mode, opts.read_only);
    if (!memo.ok()) return memo.status();
    im.dbt = std::move(*memo);
    break;
  }

  std::string alias = opts.alias.empty() ? BaseName(path_in) : opts.alias;
  if (opts.alias.empty() && alias.rfind('.') != std::string::npos) alias.resize(alias.rfind('.'));
  for (char& c : alias)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  im.alias = alias;

  im.blank.assign(im.hdr.record_len, ' ');
  im.buf = im.blank;
  im.rec = im.buf.data();
  XB_RETURN_IF_ERROR(im.GoTop());
  return t;
}

Status Table::Close() {
  Impl& im = *impl_;
  if (!im.dbf) return Status::Ok();
  im.OwnRecord();  // the view goes with the file
  Status first = im.Flush();
  // A record that cannot be written is lost with the table; the error says so.
  if (!first.ok()) im.dirty = im.appended = false;
  auto keep = [&first](Status s) {
    if (first.ok() && !s.ok()) first = std::move(s);
  };
  if (im.exclusive() && !im.read_only) {
    keep(im.FlushPending());
    if (im.header_dirty) keep(im.WriteHeader(true));
  }
  keep(im.UnlockAll());
  keep(im.CloseOrders());
  if (im.dbt) keep(im.dbt->Close());
  im.dbt.reset();
  im.dbf->Close();
  im.dbf.reset();
  // A mark still set (a change that failed) stays for the next open to see.
  im.index_mark.reset();
  im.mark_set = false;
  return first;
}

const std::string& Table::path() const { return impl_->path; }
const std::string& Table::alias() const { return impl_->alias; }
ShareMode Table::mode() const { return impl_->mode; }
bool Table::read_only() const { return impl_->read_only; }
const std::vector<FieldDef>& Table::fields() const { return impl_->hdr.fields; }
uint16_t Table::record_length() const { return impl_->hdr.record_len; }
uint16_t Table::header_length() const { return impl_->hdr.header_len; }

int32_t Table::last_update() const {
  const uint8_t* h = reinterpret_cast<const uint8_t*>(impl_->header32.data());
  return JulianFromYmd(HeaderYear(h[dbf::kYearOff]), h[dbf::kMonthOff], h[dbf::kDayOff]);
}

int Table::FieldIndex(std::string_view name) const {
  const auto& fields = impl_->hdr.fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i].name;
    if (f.size() != name.size()) continue;
    size_t k = 0;
    while (k < f.size()) {
      char c = name[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (c != f[k]) break;
      ++k;
    }
    if (k == f.size()) return static_cast<int>(i);
  }
  return -1;
}

uint32_t Table::RecCount() {
  if (!impl_->exclusive()) (void)impl_->RefreshCount();
  return impl_->rec_count;
}

uint32_t Table::RecNo() const { return impl_->recno; }
bool Table::Eof() const { return impl_->eof; }
bool Table::Bof() const { return impl_->bof; }
bool Table::Found() const { return impl_->found; }
bool Table::Deleted() const { return impl_->rec[0] == static_cast<char>(dbf::kDeleted); }
std::string_view Table::RawRecord() const { return {impl_->rec, impl_->hdr.record_len}; }

Status Table::Impl::RefreshCount() {
  if (exclusive()) return Status::Ok();
  auto size = dbf->Size();
  if (!size.ok()) return size.status();
  uint64_t n = *size < hdr.header_len ? 0 : (*size - hdr.header_len) / hdr.record_len;
  rec_count = static_cast<uint32_t>(n > dbf::kMaxRecords ? dbf::kMaxRecords : n);
  return Status::Ok();
}

// Exclusive natural-order passes read slices of records with one system
// call each: the first touch of each page of a fresh file view costs more
// than copying it, and a pass touches every page once.
bool Table::Impl::ReadAhead(uint32_t n, int dir) {
  const size_t len = hdr.record_len;
  if (n < ahead_first || n >= ahead_first + ahead_count) {
    constexpr size_t kSliceBytes = 256u << 10;  // stays in the cache while used
    const uint32_t slice = static_cast<uint32_t>(std::max<size_t>(1, kSliceBytes / len));
    const uint32_t last_on_file = pending.empty() ? rec_count : pending_first - 1;
    if (n > last_on_file) return false;
    uint32_t first = n, count = std::min(slice, last_on_file - n + 1);
    if (dir < 0) {
      first = n >= slice ? n - slice + 1 : 1;
      count = n - first + 1;
    }
    if (ahead.empty()) ahead.resize(static_cast<size_t>(slice) * len);
    ahead_count = 0;
    if (!ReadRecords(first, count, ahead.data()).ok()) return false;
    ahead_first = first;
    ahead_count = count;
  }
  rec = ahead.data() + static_cast<size_t>(n - ahead_first) * len;
  return true;
}

Status Table::Impl::ReadRecord(uint32_t n, int dir) {
  assert(n >= 1 && n <= rec_count && !dirty);
  const size_t len = hdr.record_len;
  // Slices pay off in long passes only: a short walk from a random record
  // would read a whole slice for a few records.
  constexpr uint32_t kPassLength = 16;
  const bool next_in_pass = dir != 0 && !eof && n == recno + static_cast<uint32_t>(dir);
  pass_length = next_in_pass ? pass_length + 1 : 0;
  const bool in_slice = n >= ahead_first && n < ahead_first + ahead_count;
  rec = buf.data();
  if (exclusive() && (in_slice || pass_length >= kPassLength) && ReadAhead(n, dir)) {
    // in the slice
  } else if (!pending.empty() && n >= pending_first) {
    std::memcpy(buf.data(), pending.data() + static_cast<size_t>(n - pending_first) * len, len);
  } else if (const uint8_t* p = dbf->View(RecordOffset(n), len)) {
    // Nobody else writes an exclusive table: its bytes can be read in place.
    // A shared record is copied, so that its fields stay one consistent
    // version however long the caller looks at them.  A program that
    // ignores the share locks can still cut the file under either; the
    // view then reads zeros, which the next read through it reports.
    if (exclusive()) {
      rec = reinterpret_cast<const char*>(p);
    } else {
      std::memcpy(buf.data(), p, len);
      if (!dbf->ViewIntact()) {
        std::memcpy(buf.data(), blank.data(), len);
        return Error(GenCode::kRead, sub::kRead, "Table cut shorter by another program", "read");
      }
    }
  } else {
    size_t got = 0;
    XB_RETURN_IF_ERROR(dbf->ReadAt(RecordOffset(n), buf.data(), len, &got));
    if (got != len) {
      std::memcpy(buf.data(), blank.data(), len);
      return Error(GenCode::kRead, sub::kRead, "Record " + std::to_string(n) + " beyond the end of the file",
                   "read");
    }
  }
  recno = n;
  eof = false;
  return Status::Ok();
}

Status Table::Impl::ReadRecords(uint32_t first, uint32_t n, char* out) {
  assert(first >= 1 && first + n - 1 <= rec_count);
  assert(pending.empty() || first + n - 1 < pending_first);
  const size_t len = static_cast<size_t>(n) * hdr.record_len;
  size_t got = 0;
  XB_RETURN_IF_ERROR(dbf->ReadBulk(RecordOffset(first), out, len, &got));
  if (got < len) return Error(GenCode::kRead, sub::kRead, "Table shorter than its record count", "read");
  return Status::Ok();
}

void Table::Impl::OwnRecord() {
  if (rec == nullptr || rec == buf.data()) return;  // nullptr: Open failed early
  std::memcpy(buf.data(), rec, hdr.record_len);
  rec = buf.data();
}

void Table::Impl::SetEof() {
  assert(!dirty);
  std::memcpy(buf.data(), blank.data(), blank.size());
  rec = buf.data();
  recno = rec_count + 1;
  eof = true;
  order_positioned = false;
}

Status Table::Impl::CheckWrite(const char* op) const {
  if (read_only) return Error(GenCode::kReadOnly, sub::kReadOnly, "Table is read-only", op);
  if (!exclusive() && !eof && !IsRecordLocked(recno))
    return Error(GenCode::kUnlocked, sub::kLockRequired, "Lock required", op);
  return Status::Ok();
}

Status Table::Impl::MarkDirty() {
  if (dirty) return Status::Ok();
  OwnRecord();
  assert(!eof && recno >= 1 && recno <= rec_count);
  if (!appended) XB_RETURN_IF_ERROR(CaptureOldKeys());
  dirty = true;
  return Status::Ok();
}

// The record stays dirty until it is on disk: a write that fails (a full
// disk) is reported by every later flush instead of losing the record.
Status Table::Impl::Flush() {
  if (!dirty) return Status::Ok();
  assert(recno >= 1 && recno <= rec_count);
  const size_t len = hdr.record_len;
  bool keys_change = false;
  if (!orders.empty()) NewKeys(&keys_change);
  if (keys_change) XB_RETURN_IF_ERROR(SetMark());
  if (!pending.empty() && recno >= pending_first) {
    std::memcpy(pending.data() + static_cast<size_t>(recno - pending_first) * len, buf.data(), len);
  } else {
    XB_RETURN_IF_ERROR(dbf->WriteAt(RecordOffset(recno), buf.data(), len));
    if (recno >= ahead_first && recno < ahead_first + ahead_count)
      std::memcpy(ahead.data() + static_cast<size_t>(recno - ahead_first) * len, buf.data(), len);
  }
  dirty = false;
  Status s = UpdateKeys();
  appended = false;
  if (s.ok()) s = SettleMark();
  return s;
}

Status Table::Impl::FlushPending() {
  if (pending.empty()) return Status::Ok();
  OwnRecord();  // the file grows: the view may move
  // Kept until written, like a dirty record.
  XB_RETURN_IF_ERROR(dbf->WriteAt(RecordOffset(pending_first), pending.data(), pending.size()));
  pending.clear();
  pending_first = 0;
  return SettleMark();
}

Status Table::Impl::WriteHeader(bool eof_mark) {
  OwnRecord();  // the file may shrink under a record read in place
  ahead_count = 0;
  int y, m, d;
  TodayYmd(&y, &m, &d);
  StampHeader(reinterpret_cast<uint8_t*>(header32.data()), y, m, d, rec_count);
  XB_RETURN_IF_ERROR(dbf->WriteAt(0, header32.data(), header32.size()));
  if (eof_mark) {
    const uint64_t end = RecordOffset(rec_count + 1);
    const uint8_t mark = dbf::kEofMark;
    XB_RETURN_IF_ERROR(dbf->WriteAt(end, &mark, 1));
    XB_RETURN_IF_ERROR(dbf->Truncate(end + 1));
  }
  header_dirty = false;
  return SettleMark();
}

// Shared mode: `n` whole records written at the end of the file in one
// write under the append lock, then the header's count.  The new record
// numbers come from the file size, read under that lock: the header count
// may lag behind other writers.  The new records are locked as they are
// written, so that another station's file lock refuses the append;
// `keep_lock` keeps them locked afterwards (n == 1 only).
Status Table::Impl::AppendShared(const char* images, uint32_t n, bool keep_lock, uint32_t* first) {
  assert(n >= 1 && (!keep_lock || n == 1));
  const size_t len = hdr.record_len;
  XB_RETURN_IF_ERROR(dbf->LockWait(dbf::kAppendLockOffset, 1, true));
  Status s;
  uint32_t at = 0;
  auto size = dbf->Size();
  if (!size.ok()) s = size.status();
  if (s.ok()) {
    const uint64_t have = *size < hdr.header_len ? 0 : (*size - hdr.header_len) / len;
    if (have + n > dbf::kMaxRecords) s = Error(GenCode::kLimit, sub::kLimit, "Too many records", "append");
    at = static_cast<uint32_t>(have + 1);
  }
  const bool lock = !file_lock;
  if (s.ok() && lock && !dbf->TryLock(dbf::kLockBase + at, n, true))
    s = Error(GenCode::kAppendLock, sub::kAppendLock, "Append lock failed", "append");
  if (s.ok()) {
    s = dbf->WriteAt(RecordOffset(at), images, len * n);
    int y, m, d;
    TodayYmd(&y, &m, &d);
    StampHeader(reinterpret_cast<uint8_t*>(header32.data()), y, m, d, at + n - 1);
    if (s.ok()) s = dbf->WriteAt(0, header32.data(), header32.size());
    if (lock && (!s.ok() || !keep_lock)) dbf->Unlock(dbf::kLockBase + at, n);
  }
  dbf->Unlock(dbf::kAppendLockOffset, 1);
  if (!s.ok()) return s;
  if (lock && keep_lock) locks.push_back(at);
  *first = at;
  return Status::Ok();
}

Status Table::Append(bool keep_locks) {
  Impl& im = *impl_;
  if (im.read_only) return im.Error(GenCode::kReadOnly, sub::kReadOnly, "Table is read-only", "append");
  XB_RETURN_IF_ERROR(im.Flush());
  const size_t len = im.hdr.record_len;
  uint32_t n = 0;
  if (im.exclusive()) {
    if (im.pending.size() >= kPendingLimit) XB_RETURN_IF_ERROR(im.FlushPending());
    if (im.rec_count >= dbf::kMaxRecords)
      return im.Error(GenCode::kLimit, sub::kLimit, "Too many records", "append");
    n = im.rec_count + 1;
    if (im.pending.empty()) {
      im.pending.reserve(kPendingLimit + len);
      im.pending_first = n;
    }
    im.pending.append(im.blank);
    im.header_dirty = true;
  } else {
    if (!im.file_lock && !keep_locks) im.ReleaseRecordLocks(0);
    // The blank record is on disk before its keys are in the indexes.
    if (!im.orders.empty()) XB_RETURN_IF_ERROR(im.SetMark());
    if (Status st = im.AppendShared(im.blank.data(), 1, true, &n); !st.ok()) {
      (void)im.SettleMark();  // nothing was written
      return st;
    }
  }
  im.rec_count = n;
  im.recno = n;
  std::memcpy(im.buf.data(), im.blank.data(), len);
  im.rec = im.buf.data();
  im.eof = im.bof = im.found = false;
  im.order_positioned = false;
  im.dirty = im.appended = true;
  return Status::Ok();
}

Result<uint32_t> Table::AppendRecords(std::string_view images) {
  Impl& im = *impl_;
  if (im.read_only) return im.Error(GenCode::kReadOnly, sub::kReadOnly, "Table is read-only", "append");
  const size_t len = im.hdr.record_len;
  if (images.empty() || images.size() % len != 0)
    return im.Error(GenCode::kArg, 0, "Records of another length than the table's", "append");
  if (!im.orders.empty()) return im.Error(GenCode::kArg, 0, "Records appended whole to an indexed table", "append");
  XB_RETURN_IF_ERROR(im.Flush());
  const uint64_t n = images.size() / len;
  uint32_t first = 0;
  if (im.exclusive()) {
    if (im.rec_count + n > dbf::kMaxRecords)
      return im.Error(GenCode::kLimit, sub::kLimit, "Too many records", "append");
    if (im.pending.size() >= kPendingLimit) XB_RETURN_IF_ERROR(im.FlushPending());
    first = im.rec_count + 1;
    if (im.pending.empty()) im.pending_first = first;
    im.pending.append(images);
    im.header_dirty = true;
  } else {
    if (n > dbf::kMaxRecords) return im.Error(GenCode::kLimit, sub::kLimit, "Too many records", "append");
    XB_RETURN_IF_ERROR(im.AppendShared(images.data(), static_cast<uint32_t>(n), false, &first));
  }
  // The current record stays current; eof moves with the end.
  im.rec_count = first + static_cast<uint32_t>(n) - 1;
  if (im.eof) im.recno = im.rec_count + 1;
  return first;
}

Status Table::Delete() {
  Impl& im = *impl_;
  if (im.eof) return Status::Ok();
  XB_RETURN_IF_ERROR(im.CheckWrite("delete"));
  XB_RETURN_IF_ERROR(im.MarkDirty());
  im.buf[0] = static_cast<char>(dbf::kDeleted);
  return Status::Ok();
}

Status Table::Recall() {
  Impl& im = *impl_;
  if (im.eof) return Status::Ok();
  XB_RETURN_IF_ERROR(im.CheckWrite("recall"));
  XB_RETURN_IF_ERROR(im.MarkDirty());
  im.buf[0] = static_cast<char>(dbf::kActive);
  return Status::Ok();
}

Status Table::Flush() { return impl_->Flush(); }

Status Table::Commit() {
  Impl& im = *impl_;
  XB_RETURN_IF_ERROR(im.Flush());
  if (im.exclusive() && !im.read_only) {
    XB_RETURN_IF_ERROR(im.FlushPending());
    if (im.header_dirty) XB_RETURN_IF_ERROR(im.WriteHeader(true));
  }
  if (im.read_only) return Status::Ok();
  XB_RETURN_IF_ERROR(im.dbf->Sync());
  if (im.dbt) XB_RETURN_IF_ERROR(im.dbt->Sync());
  for (OrderState& o : im.orders) XB_RETURN_IF_ERROR(SyncPath(o.ntx->path()));
  return Status::Ok();
}

}  // namespace xb
