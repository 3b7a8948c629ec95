// A DBF table with its DBT memo file and its open NTX orders: the work area
// of the module.
//
// Record buffer: the current record is read into a buffer on every move
// (from the shared memory view, so a move costs no system call) and written
// back when it is dirty and the table moves, commits, unlocks or closes.
// Every open order is kept right on that write: the key and FOR result of
// each order are taken when the buffer first becomes dirty and compared with
// the new ones when it is written.
//
// Sharing: a shared table may be written only in records this process has
// locked (or under the file lock); appends take the append lock, compute
// the new record number from the file size and rewrite the header.  In
// exclusive mode no byte-range locks are taken and the header is written at
// commit and close.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/expr.h"
#include "xbase/numfmt.h"
#include "xbase/os_file.h"
#include "xbase/status.h"
#include "xbase/value.h"

namespace xb {

class NtxFile;

struct FieldDef {
  std::string name;   // upper case, at most 10 characters
  char type = 'C';    // C N D L M
  uint16_t len = 0;   // C up to 65535; N up to 20 (bytes of text); D 8; L 1; M 10
  uint8_t dec = 0;
  uint32_t offset = 0;  // in the record, after the deletion flag; set by the table
};

struct OpenOptions {
  ShareMode mode = ShareMode::kShared;
  bool read_only = false;
  std::string alias;  // upper case; defaults to the file's base name
};

// Options of an index build (INDEX ON ... TO file).
struct IndexOptions {
  std::string key_expr;
  std::string for_expr;    // empty: every record
  std::string while_expr;  // empty: no WHILE; else stop at the first record for which it is false
  int64_t next = -1;       // scope: at most `next` records from the current one (-1: all)
  bool rest = false;       // scope: from the current record to the end
  bool unique = false;
  bool descending = false;
  std::string tag;
  // Keep the orders already open (INDEX ... ADDITIVE); otherwise they are
  // closed and the new order is the only one.  Either way it becomes the
  // controlling order.
  bool additive = false;
  // Called every `progress_every` records (at least 1) and at the end with
  // (records done, records in scope); return false to abort the build.
  std::function<bool(uint64_t, uint64_t)> progress;
  uint64_t progress_every = 0;  // 0: max(1, count / 40)
};

class Table {
 public:
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Creates the table (and its DBT when a field is M) from a field list;
  // fails when a field is invalid.  The new table is not left open.
  static Status Create(const std::string& path, const std::vector<FieldDef>& fields);
  static Result<std::unique_ptr<Table>> Open(const std::string& path, const OpenOptions& opts = {});
  Status Close();

  const std::string& path() const;
  const std::string& alias() const;
  ShareMode mode() const;
  bool read_only() const;
  const std::vector<FieldDef>& fields() const;
  int FieldIndex(std::string_view name) const;  // -1 when absent; case-insensitive
  uint16_t record_length() const;               // including the deletion flag
  uint16_t header_length() const;
  // Date of last update from the header, as a Julian day.
  int32_t last_update() const;

  // LASTREC(): in shared mode refreshed from the file size when asked.
  uint32_t RecCount();
  uint32_t RecNo() const;  // 0 when the table is empty; RecCount()+1 at eof
  bool Eof() const;
  bool Bof() const;
  bool Found() const;
  bool Deleted() const;

  // Navigation through the controlling order (natural order when 0).  With
  // deleted records hidden (GetSettings().deleted_hidden) every move skips
  // them.
  Status GoTop();
  Status GoBottom();
  Status GoTo(uint32_t recno);  // does not skip a deleted record
  Status Skip(int64_t n = 1);
  // SEEK on the controlling order: a character value shorter than the key
  // matches as a prefix; soft leaves the table on the next key when absent.
  Status Seek(const Value& key, bool soft = false, bool last = false);
  Status SeekRaw(std::string_view key_bytes, bool soft = false, bool last = false);

  // Fields of the current record.  Reading a blank or damaged numeric field
  // yields what other xBase programs read (0 for blanks and asterisks).
  Value Get(int field);
  Value Get(std::string_view name);  // nil when the field is absent
  Result<std::string> GetMemo(int field);
  // Fast paths for scans: the number in an N field read in place (0 for
  // other types), and a field's bytes as stored (valid until the next move).
  double GetNumber(int field) const;
  // The strict read for checks, which must not take a damaged number for
  // another one: *value is the number when the N field's text is one (a
  // blank field is 0), else 0 and the fault is returned (CheckNumberText).
  // Other types are not numbers.
  NumberText ReadNumber(int field, double* value) const;
  std::string_view FieldBytes(int field) const;
  std::string_view RawRecord() const;  // deletion flag + fields; valid until the next move
  // Writing: type mismatch fails (1020); a number too wide for its field
  // fills it with '*' and fails with 1021 (the asterisks stay, as in other
  // xBase programs); a shared table requires a lock on the record (1022).
  Status Put(int field, const Value& v);
  Status Put(std::string_view name, const Value& v);
  Status PutRaw(int field, std::string_view bytes);  // exact bytes, padded/cut to width

  // Appends a blank record and makes it current (and locked in shared mode,
  // releasing the other record locks unless keep_locks).
  Status Append(bool keep_locks = false);
  // Appends whole records at once: `images` holds them back to back
  // (deletion flag and fields, record_length() bytes each), written in one
  // write under one hold of the append lock and followed by one header
  // update; the number of the first.  The current record stays current and
  // no record lock is kept.  A kill during the write leaves whole records
  // and at most one cut short at the end of the file, which the count (taken
  // from the file size) leaves out and the next append writes over.  Only
  // for tables without open orders: no key is added.
  Result<uint32_t> AppendRecords(std::string_view images);
  Status Delete();
  Status Recall();
  // Writes the record buffer when dirty (and the key changes of every order).
  Status Flush();
  // Flush, header when needed, and fdatasync of table, memo and orders.
  Status Commit();
  // Exclusive only: drop deleted records / all records; orders rebuilt.
  // PACK's progress(done, total) only reports: it cannot stop half way.
  // PACK writes the new table and memo aside and replaces the old pair in
  // one crash-safe step (table_replace.h); on failure the old pair stays.
  // Should the replaced files fail to reopen, the table is left closed.
  Status Pack(const std::function<bool(uint64_t, uint64_t)>& progress = {});
  Status Zap();

  // Locks (shared mode; trivially true in exclusive mode).  None waits:
  // false when another process holds the lock.  A lock that releases others
  // (and every unlock) first writes the dirty record; when that write fails
  // the error is returned and nothing is released or taken: the record stays
  // dirty and locked until a later call writes it.
  Result<bool> LockRecord(uint32_t recno, bool keep_others = false);
  Result<bool> LockFile();
  Status UnlockRecord(uint32_t recno);
  Status UnlockAll();
  bool IsRecordLocked(uint32_t recno) const;
  bool file_locked() const;

  // Orders.
  Status CreateIndex(const std::string& path, const IndexOptions& opts);
  Status OpenIndex(const std::string& path);  // adds to the list; the first becomes controlling
  Status CloseIndexes();
  int OrderCount() const;
  int Order() const;  // 0 = natural
  Status SetOrder(int n);
  NtxFile* OrderFile(int n);  // 1-based
  // key expression, FOR text and file name of order n (1-based)
  std::string OrderKey(int n) const;
  std::string OrderFor(int n) const;
  std::string OrderPath(int n) const;
  Status Reindex(const std::function<bool(uint64_t, uint64_t)>& progress = {});
  // The key of the current record for order n, as stored in the index.
  Result<std::string> CurrentKey(int n);

  // Expressions over this table's fields (bare names, FIELD-> and alias->).
  Binder* binder();
  Result<Expr> Compile(std::string_view text);

 // The inside of a table (table_impl.h), named here for the files that
  // implement it; nothing outside them uses it.
  struct Impl;

 private:
  Table();
  std::unique_ptr<Impl> impl_;
};

}  // namespace xb
