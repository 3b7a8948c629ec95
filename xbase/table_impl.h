// The inside of a Table, shared by the files that implement it:
// table.cc (open/create/close, appends, writes), table_fields.cc (field
// values), table_nav.cc (moves and seeks), table_orders.cc (indexes and the
// binder), table_locks.cc (locks) and table_pack.cc (PACK and ZAP).
//
// Invariants:
//  * buf holds record_len bytes for the life of the table and is never
//    resized.  `rec` is where the current record's bytes are, and compiled
//    expressions read fields through its address: buf.data(), or in
//    exclusive mode, while the record is clean, the file view itself (a move
//    then copies nothing).  The view may move when the file grows, so every
//    path that may remap it first calls OwnRecord().  The index build and
//    PACK point `rec` at each record in turn and put it back.
//  * A dirty record is always in buf (rec == buf.data()).
//  * `ahead` never changes size once allocated (rec may point into it).
//  * At eof recno == rec_count + 1 and buf holds the blank record.
//  * dirty implies 1 <= recno <= rec_count; `appended` implies dirty.
//  * In exclusive mode records [pending_first, pending_first + pending/len)
//    live only in `pending` and are written in one block later.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/dbf_header.h"
#include "xbase/dbt.h"
#include "xbase/expr.h"
#include "xbase/index_marks.h"
#include "xbase/keys.h"
#include "xbase/ntx.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace xb {

struct OrderState {
  std::unique_ptr<NtxFile> ntx;
  std::string path;
  Expr key;
  Expr cond;  // FOR; !valid() when the order has none
  KeyFormat fmt;
  bool collated = false;
  // When the key is nothing but character fields of this table, their
  // slices: the key is copied out of the record instead of evaluated.
  std::vector<Expr::Slice> slices;
  bool sliced = false;
  // Key and FOR result when the record buffer became dirty, and as the
  // dirty record is about to be written (new_error: the key could not be
  // made, and the order is left as it was).
  std::string old_key;
  bool old_for = false;
  std::string new_key;
  bool new_for = false;
  Status new_error;
};

class TableBinder : public Binder {
 public:
  explicit TableBinder(Table::Impl* t) : t_(t) {}
  std::unique_ptr<NameRef> Resolve(std::string_view alias, std::string_view name) override;

 private:
  Table::Impl* t_;
};

struct Table::Impl {
  Impl() : binder(this) {}

  // Identity and files.
  std::string path;  // as resolved on disk
  std::string alias;
  ShareMode mode = ShareMode::kShared;
  bool read_only = false;
  std::shared_ptr<OsFile> dbf;
  std::unique_ptr<DbtFile> dbt;
  DbfHeader hdr;
  std::string header32;  // first header bytes as last read or written
  uint32_t rec_count = 0;

  // Position and record buffer.
  uint32_t recno = 0;
  bool eof = true, bof = true, found = false;
  std::string buf;
  std::string blank;
  const char* rec = nullptr;
  bool dirty = false;
  bool appended = false;
  bool header_dirty = false;  // exclusive: count and date to write at commit

  // Exclusive natural-order passes: records [ahead_first, +ahead_count)
  // read in one slice, kept right by our own writes (nobody else writes).
  std::string ahead;
  uint32_t ahead_first = 0, ahead_count = 0;
  uint32_t pass_length = 0;  // consecutive natural-order steps so far

  // Exclusive appends not yet written.
  std::string pending;
  uint32_t pending_first = 0;

  // Locks held (shared mode).
  std::vector<uint32_t> locks;
  bool file_lock = false;

  // Orders; current_order is 1-based, 0 = natural order.
  std::vector<OrderState> orders;
  int current_order = 0;
  bool order_positioned = false;  // the controlling index sits on recno
  std::string seek_key;

  // This process's mark of an unfinished index change (index_marks.h): set
  // before the first write of a change whose keys differ (or of an append
  // to an indexed table), cleared once the indexes hold the table's records
  // as they are on disk.
  std::shared_ptr<IndexMark> index_mark;
  bool mark_set = false;

  TableBinder binder;

  bool exclusive() const { return mode == ShareMode::kExclusive; }
  uint16_t record_len() const { return hdr.record_len; }
  uint64_t RecordOffset(uint32_t n) const {
    return hdr.header_len + static_cast<uint64_t>(n - 1) * hdr.record_len;
  }

  Status Error(GenCode gen, int sub_code, std::string what, std::string op) const;

  // --- table.cc
  Status RefreshCount();          // shared: count from the file size
  // Makes record n (1 <= n <= rec_count) current.  dir is the direction of
  // a natural-order pass (+1/-1) when the move is part of one.
  Status ReadRecord(uint32_t n, int dir = 0);
  bool ReadAhead(uint32_t n, int dir);
  void SetEof();
  Status Flush();                 // writes the dirty record and its key changes
  Status FlushPending();          // exclusive appends to the file
  Status WriteHeader(bool eof_mark);
  Status AppendShared(const char* images, uint32_t n, bool keep_lock, uint32_t* first);
  Status CheckWrite(const char* op) const;  // read-only, eof, lock
  Status MarkDirty();
  void OwnRecord();  // copies a record read in place into buf
  // Records [first, first + n) into *out, for passes over the whole table.
  // One system call per slice into a reused buffer: on a first pass that is
  // cheaper than touching every page of a fresh file view.
  Status ReadRecords(uint32_t first, uint32_t n, char* out);

  // --- table_fields.cc
  Value GetField(int i) const;
  double GetNumber(int i) const;
  Status MemoOf(int i, std::string* out) const;

  // --- table_nav.cc
  Status GoTop();
  Status GoBottom();
  Status GoTo(uint32_t n);
  Status Skip(int64_t n);
  Status SeekRaw(std::string_view key, bool soft, bool last);
  Status Step(int dir, bool* moved);  // one visible record, through the order
  Status EnsurePositioned(bool* exact, uint32_t* landed);
  bool Hidden() const;  // the current record is deleted and deleted are hidden

  // --- table_orders.cc
  Status KeyOf(OrderState& o, std::string* key, bool* for_ok) const;
  Status CaptureOldKeys();
  // The dirty record's keys, before its bytes are written: *change when an
  // order's entry must change.
  void NewKeys(bool* change);
  Status UpdateKeys();  // after the record bytes are written, from NewKeys
  Status SetMark();
  Status SettleMark();  // clears the mark once nothing is left unwritten
  Status BuildOrder(const std::string& path, const IndexOptions& opts, bool scoped);
  Status OpenOrder(const std::string& path);
  Status Reindex(const std::function<bool(uint64_t, uint64_t)>& progress);
  Status CloseOrders();
  // Runs `fn` with the blank record as the current record.
  template <typename Fn>
  auto WithPhantom(Fn fn) -> decltype(fn()) {
    const char* saved = rec;
    rec = blank.data();
    auto r = fn();
    rec = saved;
    return r;
  }

  // --- table_locks.cc
  Result<bool> LockRecord(uint32_t n, bool keep_others);
  Result<bool> LockFile();
  Status UnlockRecord(uint32_t n);
  Status UnlockAll();
  bool IsRecordLocked(uint32_t n) const;
  void ReleaseRecordLocks(uint32_t except);
};

// Points the table's record at other bytes (to compute the orders' keys of a
// record that is not the current one) for the life of the guard.
class RecordPointerGuard {
 public:
  explicit RecordPointerGuard(Table::Impl& t) : t_(t), saved_(t.rec) {}
  ~RecordPointerGuard() { t_.rec = saved_; }
  RecordPointerGuard(const RecordPointerGuard&) = delete;
  RecordPointerGuard& operator=(const RecordPointerGuard&) = delete;

 private:
  Table::Impl& t_;
  const char* saved_;
};

// Today's date for the header (1900-01-01 when the clock is off the calendar).
void TodayYmd(int* y, int* m, int* d);
// Appends the default extension when the file name has none.
std::string WithDefaultExtension(const std::string& path, const char* ext);
// The same file name with another extension, in the case of the old one.
std::string ReplaceExtension(const std::string& path, const char* ext);

}  // namespace xb
