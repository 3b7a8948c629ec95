// PACK and ZAP: exclusive-only rewrites of the whole table, its memo file and
// its orders.
//
// PACK never changes the table in place.  The live records and their memos
// are written as a new pair under a temporary name, with the table's open
// orders built for it beside them, and moved over the old files by the
// crash-safe replacement (table_replace.h): a process killed at any step
// leaves the old pair or the new one, each record with its own memo text,
// each index right or missing, and the next open of the table recovers.  A
// compaction in place would leave records twice after a crash, and new memo
// pointers written before the new memo file took its name point into the
// old one.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "xbase/dbf_format.h"
#include "xbase/dbf_header.h"
#include "xbase/dbt_format.h"
#include "xbase/env.h"
#include "xbase/ntx.h"
#include "xbase/table.h"
#include "xbase/table_impl.h"
#include "xbase/table_replace.h"

namespace xb {

namespace {

// The new pair while it is written and until it has taken the old names.
// Its files stay open (held exclusively) so that no other process opens the
// new table before this one has it again.
struct PackedPair {
  std::shared_ptr<OsFile> table;
  std::unique_ptr<DbtRebuilder> memo;
  uint32_t count = 0;
  std::string header32;  // first header bytes as written
  // (new index file, the order's file), one for each open order
  std::vector<std::pair<std::string, std::string>> orders;

  void Close() {
    if (table) table->Close();
    table.reset();
    memo.reset();
  }
};

bool IsDeleted(const char* record) { return record[0] == static_cast<char>(dbf::kDeleted); }

// Writes the live records of `im` (with their memos when `memo_fields` is
// not empty) as a new table at stem + ".DBF" and memo at stem + ".DBT", an
// index file stem + ".N<i>" for each open order, and flushes them to disk.
Status WritePacked(Table::Impl& im, const std::string& stem, const std::vector<const FieldDef*>& memo_fields,
                   const std::function<bool(uint64_t, uint64_t)>& progress, PackedPair* out) {
  auto table = OsFile::Create(stem + ".DBF", sub::kCreateTable);
  if (!table.ok()) return table.status();
  out->table = std::move(*table);
  if (!memo_fields.empty()) {
    auto memo = DbtRebuilder::Create(stem + ".DBT");
    if (!memo.ok()) return memo.status();
    out->memo = std::move(*memo);
  }

  // The header as it is, field descriptors and all; its count and date are
  // stamped once the records are written.
  const size_t rl = im.hdr.record_len;
  constexpr size_t kWriteBytes = 4u << 20;
  std::string buf(im.hdr.header_len, '\0');
  size_t got = 0;
  XB_RETURN_IF_ERROR(im.dbf->ReadAt(0, buf.data(), buf.size(), &got));
  if (got != buf.size()) return im.Error(GenCode::kRead, sub::kRead, "Table shorter than its header", "pack");
  buf.replace(0, im.header32.size(), im.header32);
  buf.reserve(kWriteBytes + rl + 1);
  uint64_t written = 0;  // bytes of the new table on disk

  std::vector<std::string> keys(im.orders.size());
  std::vector<std::vector<uint32_t>> recnos(im.orders.size());
  std::string key;
  RecordPointerGuard guard(im);

  std::string slice, text;
  const uint32_t chunk = static_cast<uint32_t>(std::max<size_t>(1, (256u << 10) / rl));
  const uint64_t total = im.rec_count;
  const uint64_t every = std::max<uint64_t>(1, total / 40);
  for (uint32_t first = 1; first <= im.rec_count; first += chunk) {
    const uint32_t n = std::min(chunk, im.rec_count - first + 1);
    slice.resize(static_cast<size_t>(n) * rl);
    XB_RETURN_IF_ERROR(im.ReadRecords(first, n, slice.data()));
    for (uint32_t i = 0; i < n; ++i) {
      // The progress callback only reports: a PACK does not stop half way.
      if (progress && (first + i) % every == 0) (void)progress(first + i, total);
      const char* r = slice.data() + static_cast<size_t>(i) * rl;
      if (IsDeleted(r)) continue;
      const size_t at = buf.size();
      buf.append(r, rl);
      for (const FieldDef* f : memo_fields) {
        auto block = ParseMemoField(std::string_view(r + f->offset, f->len), im.dbt->path());
        if (!block.ok()) return block.status();
        XB_RETURN_IF_ERROR(im.dbt->Read(*block, &text));
        auto moved = out->memo->Add(text);
        if (!moved.ok()) return moved.status();
        FormatMemoField(*moved, buf.data() + at + f->offset);
      }
      ++out->count;
      im.rec = buf.data() + at;
      for (size_t k = 0; k < im.orders.size(); ++k) {
        bool for_ok = true;
        XB_RETURN_IF_ERROR(im.KeyOf(im.orders[k], &key, &for_ok));
        if (!for_ok) continue;
        keys[k].append(key);
        recnos[k].push_back(out->count);
      }
      if (buf.size() >= kWriteBytes) {
        XB_RETURN_IF_ERROR(out->table->WriteAt(written, buf.data(), buf.size()));
        written += buf.size();
        buf.clear();
      }
    }
  }
  buf.push_back(static_cast<char>(dbf::kEofMark));
  XB_RETURN_IF_ERROR(out->table->WriteAt(written, buf.data(), buf.size()));

  out->header32 = im.header32;
  int y, m, d;
  TodayYmd(&y, &m, &d);
  StampHeader(reinterpret_cast<uint8_t*>(out->header32.data()), y, m, d, out->count);
  XB_RETURN_IF_ERROR(out->table->WriteAt(0, out->header32.data(), out->header32.size()));
  XB_RETURN_IF_ERROR(out->table->Sync());
  if (out->memo) XB_RETURN_IF_ERROR(out->memo->Finish());
  for (size_t k = 0; k < im.orders.size(); ++k) {
    const OrderState& o = im.orders[k];
    NtxFile::BuildParams params;
    params.info = o.ntx->info();
    params.collated = o.collated;
    out->orders.emplace_back(stem + ".N" + std::to_string(k + 1), o.path);
    XB_RETURN_IF_ERROR(NtxFile::Build(out->orders.back().first, params, std::move(keys[k]), std::move(recnos[k])));
  }
  if (progress) (void)progress(total, total);
  return Status::Ok();
}

// The orders take their rebuilt files; when one cannot, every order is
// built again from the table.
Status ReopenOrders(Table::Impl& im) {
  for (OrderState& o : im.orders) {
    auto file = NtxFile::Open(o.path, im.mode, im.read_only, o.collated);
    if (!file.ok()) return im.Reindex({});
    (void)o.ntx->Close();  // the old file, no longer anyone's
    o.ntx = std::move(*file);
  }
  im.order_positioned = false;
  return Status::Ok();
}

}  // namespace

Status Table::Pack(const std::function<bool(uint64_t, uint64_t)>& progress) {
  Impl& im = *impl_;
  if (!im.exclusive())
    return im.Error(GenCode::kShared, sub::kExclusiveRequired, "Exclusive use required", "pack");
  if (im.read_only) return im.Error(GenCode::kReadOnly, sub::kReadOnly, "Table is read-only", "pack");
  XB_RETURN_IF_ERROR(im.Flush());
  XB_RETURN_IF_ERROR(im.FlushPending());
  im.OwnRecord();

  std::vector<const FieldDef*> memo_fields;
  if (im.dbt)
    for (const FieldDef& f : im.hdr.fields)
      if (f.type == 'M') memo_fields.push_back(&f);
  const std::string memo_path = memo_fields.empty() ? std::string() : im.dbt->path();
  const std::string dir = DirectoryOf(im.path);

  auto journal = ReplaceJournal::Claim(dir, FileNameOf(im.path), memo_path.empty() ? "" : FileNameOf(memo_path));
  if (!journal.ok()) return journal.status();
  PackedPair packed;
  Status s = WritePacked(im, journal->stem(), memo_fields, progress, &packed);
  if (!s.ok()) {
    packed.Close();
    (void)journal->Discard();
    return s;
  }

  Replacement replacement{.table_path = im.path, .rebuilt = packed.orders};
  for (const OrderState& o : im.orders) replacement.stale.push_back(o.path);
  bool replaced = false;
  s = ReplaceTableFiles(*journal, replacement, &replaced);
  if (!replaced) {
    packed.Close();
    // The old pair is current; its orders may have lost their files.
    if (!im.orders.empty()) (void)im.Reindex({});
    return s;
  }

  // The old files have no names any more: the table takes the new ones.
  im.dbf->Close();
  im.dbf.reset();
  if (im.dbt) (void)im.dbt->Close();
  im.dbt.reset();
  packed.Close();
  im.ahead_count = 0;
  im.pass_length = 0;
  auto file = OsFile::Open(im.path, im.mode, im.read_only, sub::kOpenTable);
  if (!file.ok()) {
    (void)im.CloseOrders();
    return file.status();  // the table is closed
  }
  im.dbf = std::move(*file);
  if (!memo_path.empty()) {
    auto memo = DbtFile::Open(memo_path, im.mode, im.read_only);
    if (!memo.ok()) {
      (void)im.CloseOrders();
      im.dbf->Close();
      im.dbf.reset();
      return memo.status();
    }
    im.dbt = std::move(*memo);
  }
  im.rec_count = packed.count;
  im.header32 = packed.header32;
  im.header_dirty = false;

  Status r = s.ok() ? ReopenOrders(im) : im.Reindex({});
  if (s.ok()) s = r;
  r = im.GoTop();
  return s.ok() ? r : s;
}

Status Table::Zap() {
  Impl& im = *impl_;
  if (!im.exclusive())
    return im.Error(GenCode::kShared, sub::kExclusiveRequired, "Exclusive use required", "zap");
  if (im.read_only) return im.Error(GenCode::kReadOnly, sub::kReadOnly, "Table is read-only", "zap");
  // The index files name records that are about to go: they go first, so
  // that a crash before they are built again leaves them missing (and built
  // anew by whoever opens the table next), never pointing past the end.
  // The table is held exclusively, so are its orders' files.
  if (!im.orders.empty()) {
    for (const OrderState& o : im.orders) {
      if (env::Unlink(o.path) != 0 && errno != ENOENT)
        return Status::Error(GenCode::kWrite, sub::kWrite, "Cannot erase the index", o.path, "zap", errno);
    }
    XB_RETURN_IF_ERROR(SyncDirectory(DirectoryOf(im.path)));
  }
  im.dirty = im.appended = false;  // the record is going away with the rest
  im.pending.clear();
  im.pending_first = 0;
  im.rec_count = 0;
  XB_RETURN_IF_ERROR(im.WriteHeader(true));
  if (im.dbt) XB_RETURN_IF_ERROR(im.dbt->Reset());
  XB_RETURN_IF_ERROR(im.Reindex({}));
  return im.GoTop();
}

}  // namespace xb
