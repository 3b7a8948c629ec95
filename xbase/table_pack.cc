// PACK and ZAP: exclusive-only rewrites of the whole table, its memo file and
// its orders.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "xbase/dbf_format.h"
#include "xbase/dbt_format.h"
#include "xbase/table.h"
#include "xbase/table_impl.h"

namespace xb {

namespace {

// Makes a rename durable: the directory entry itself must reach the disk.
void SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Calls fn(recno, record bytes) for every record, reading the file in
// slices.
template <typename Fn>
Status ForEachRecord(Table::Impl& im, Fn fn) {
  const size_t rl = im.hdr.record_len;
  const uint32_t chunk = static_cast<uint32_t>(std::max<size_t>(1, (256u << 10) / rl));
  std::string slice;
  im.OwnRecord();
  for (uint32_t first = 1; first <= im.rec_count; first += chunk) {
    const uint32_t n = std::min(chunk, im.rec_count - first + 1);
    slice.resize(static_cast<size_t>(n) * rl);
    XB_RETURN_IF_ERROR(im.ReadRecords(first, n, slice.data()));
    for (uint32_t i = 0; i < n; ++i) XB_RETURN_IF_ERROR(fn(first + i, slice.data() + i * rl));
  }
  return Status::Ok();
}

bool IsDeleted(const char* record) { return record[0] == static_cast<char>(dbf::kDeleted); }

}  // namespace

Status Table::Pack(const std::function<bool(uint64_t, uint64_t)>& progress) {
  Impl& im = *impl_;
  if (!im.exclusive())
    return im.Error(GenCode::kShared, sub::kExclusiveRequired, "Exclusive use required", "pack");
  if (im.read_only) return im.Error(GenCode::kReadOnly, sub::kReadOnly, "Table is read-only", "pack");
  XB_RETURN_IF_ERROR(im.Flush());
  XB_RETURN_IF_ERROR(im.FlushPending());

  std::vector<const FieldDef*> memo_fields;
  for (const FieldDef& f : im.hdr.fields)
    if (f.type == 'M') memo_fields.push_back(&f);

  // First the new memo file, without touching the table: a damaged memo
  // pointer stops the PACK before anything has changed.
  std::vector<uint32_t> new_blocks;
  std::string new_dbt;
  if (im.dbt && !memo_fields.empty()) {
    new_dbt = im.dbt->path() + ".new";
    auto rb = DbtRebuilder::Create(new_dbt);
    if (!rb.ok()) return rb.status();
    std::string text;
    Status s = ForEachRecord(im, [&](uint32_t, const char* r) -> Status {
      if (IsDeleted(r)) return Status::Ok();
      for (const FieldDef* f : memo_fields) {
        auto block = ParseMemoField(std::string_view(r + f->offset, f->len), im.dbt->path());
        if (!block.ok()) return block.status();
        XB_RETURN_IF_ERROR(im.dbt->Read(*block, &text));
        auto nb = (*rb)->Add(text);
        if (!nb.ok()) return nb.status();
        new_blocks.push_back(*nb);
      }
      return Status::Ok();
    });
    if (s.ok()) s = (*rb)->Finish();
    if (!s.ok()) {
      rb->reset();
      std::remove(new_dbt.c_str());
      return s;
    }
  }

  // Then the live records move down over the deleted ones.  Every write
  // lands before the slice being read, so reading stays ahead.
  const size_t rl = im.hdr.record_len;
  std::string out;
  out.reserve(4u << 20);
  uint32_t written = 0;  // records already in place
  uint32_t kept = 0;
  size_t memo_i = 0;
  const uint64_t total = im.rec_count;
  const uint64_t every = std::max<uint64_t>(1, total / 40);
  Status s = ForEachRecord(im, [&](uint32_t n, const char* r) -> Status {
    // A PACK cannot stop half way without losing records: the progress
    // callback only reports.
    if (progress && n % every == 0) (void)progress(n, total);
    if (IsDeleted(r)) return Status::Ok();
    const size_t at = out.size();
    out.append(r, rl);
    if (!new_blocks.empty())
      for (const FieldDef* f : memo_fields) FormatMemoField(new_blocks[memo_i++], out.data() + at + f->offset);
    ++kept;
    if (out.size() >= (4u << 20)) {
      XB_RETURN_IF_ERROR(im.dbf->WriteAt(im.RecordOffset(written + 1), out.data(), out.size()));
      written = kept;
      out.clear();
    }
    return Status::Ok();
  });
  if (s.ok() && !out.empty()) s = im.dbf->WriteAt(im.RecordOffset(written + 1), out.data(), out.size());
  if (!s.ok()) {
    if (!new_dbt.empty()) std::remove(new_dbt.c_str());
    return s;  // the table may be half packed; records are whole, the count unchanged
  }
  im.rec_count = kept;
  XB_RETURN_IF_ERROR(im.WriteHeader(true));
  XB_RETURN_IF_ERROR(im.dbf->Sync());
  if (progress) (void)progress(total, total);

  if (!new_dbt.empty()) {
    const std::string dbt_path = im.dbt->path();
    XB_RETURN_IF_ERROR(im.dbt->Close());
    im.dbt.reset();
    if (std::rename(new_dbt.c_str(), dbt_path.c_str()) != 0)
      return Status::Error(GenCode::kWrite, sub::kWrite, "Cannot replace the memo file", dbt_path, "pack", errno);
    SyncDirectoryOf(dbt_path);
    auto memo = DbtFile::Open(dbt_path, im.mode, im.read_only);
    if (!memo.ok()) return memo.status();
    im.dbt = std::move(*memo);
  }
  XB_RETURN_IF_ERROR(im.Reindex({}));
  return im.GoTop();
}

Status Table::Zap() {
  Impl& im = *impl_;
  if (!im.exclusive())
    return im.Error(GenCode::kShared, sub::kExclusiveRequired, "Exclusive use required", "zap");
  if (im.read_only) return im.Error(GenCode::kReadOnly, sub::kReadOnly, "Table is read-only", "zap");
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
