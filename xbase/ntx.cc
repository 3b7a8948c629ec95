// NtxFile: opening, header checks and navigation.  Bulk creation lives in
// ntx_build.cc, key changes and the structural check in ntx_tree.cc.
//
// Navigation keeps the path from the root to the current key (page offset
// and index per level).  Keys live in internal pages too, so the in-order
// successor of key i of an internal page is the left-most key under child
// i+1, and walking up from the end of a page lands on the key that follows
// the child we came from.  Every page is re-read on every move, which costs
// nothing through the memory view and keeps the cursor honest when other
// processes write.
#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "xbase/cp852.h"
#include "xbase/ntx.h"
#include "xbase/ntx_impl.h"

namespace xb {
namespace ntx {

KeyOrder::KeyOrder(bool collated, bool descending)
    : rank_(collated ? cp852::CollationRank() : nullptr), descending_(descending) {}

Status CorruptionError(const std::string& path, const std::string& what) {
  return Status::Error(GenCode::kCorruption, sub::kCorruption, "Corruption detected: " + what, path,
                       "index");
}

namespace {

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

std::string FixedText(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

Status SignatureError(const std::string& path, GenCode gen, const std::string& what) {
  return Status::Error(gen, sub::kBadSignature, what, path, "open");
}

// Signature bits that are valid in files of other writers but change how
// the file must be read or maintained in ways this engine does not follow.
struct UnsupportedBit {
  uint16_t bit;
  const char* what;
};
constexpr UnsupportedBit kUnsupportedBits[] = {
    {kSigMultiOrder, "is a multi-order container"},
    {kSigLargeFile, "addresses pages by number (large-file layout)"},
    {kSigExtendedLocks, "asks for the extended lock scheme"},
    {kSigPartial, "is a partial index"},
    {kSigCustom, "is a custom (program-maintained) index"},
    {kSigChangeOnly, "is a change-only index"},
    {kSigTemplate, "is a template index"},
    {kSigMultiKey, "is a multi-key index"},
};

}  // namespace

Status ParseHeader(const uint8_t* p, uint64_t file_size, const std::string& path, Header* h) {
  const uint16_t sig = Get16(p + kSignatureOff);
  if ((sig & ~kSigKnownBits) != 0)
    return SignatureError(path, GenCode::kCorruption,
                          "Not an NTX index: unknown signature bits in " + Hex(sig));
  if ((sig & kSigBothSet) != kSigBothSet && sig != kSigOldStyle)
    return SignatureError(path, GenCode::kCorruption, "Not an NTX index: signature " + Hex(sig));
  for (const UnsupportedBit& u : kUnsupportedBits) {
    if ((sig & u.bit) != 0)
      return SignatureError(path, GenCode::kUnsupported,
                            "Index " + std::string(u.what) + " (signature " + Hex(sig) +
                                "), which this program cannot maintain");
  }
  h->signature = sig;
  h->version = Get16(p + kVersionOff);
  h->root = Get32(p + kRootOff);
  h->free_head = Get32(p + kFreeOff);
  h->key_len = Get16(p + kKeyLenOff);
  h->key_dec = Get16(p + kKeyDecOff);
  h->max_items = Get16(p + kMaxItemsOff);
  h->half_items = Get16(p + kHalfItemsOff);
  const uint32_t item_size = Get16(p + kItemSizeOff);
  if (h->key_len < 1 || h->key_len > kMaxKeyLen)
    return CorruptionError(path, "key length " + std::to_string(h->key_len) + " out of range");
  if (item_size != ItemSize(h->key_len))
    return CorruptionError(path, "item size " + std::to_string(item_size) +
                                     " does not match key length " + std::to_string(h->key_len));
  const uint32_t max = h->max_items;
  if (max < 2 || FirstSlotOff(max) + (max + 1) * item_size > kPageSize || h->half_items != max / 2)
    return CorruptionError(path, "page capacity " + std::to_string(max) + "/" +
                                     std::to_string(h->half_items) + " impossible for key length " +
                                     std::to_string(h->key_len));
  if (p[kKeyExprOff] < 0x20)
    return CorruptionError(path, "key expression unreadable");
  if (h->root < kPageSize || h->root % kPageSize != 0 || h->root + uint64_t{kPageSize} > file_size)
    return CorruptionError(path, "root page " + Hex(h->root) + " outside the file");
  if (h->free_head != 0 &&
      (h->free_head % kPageSize != 0 || h->free_head + uint64_t{kPageSize} > file_size))
    return CorruptionError(path, "free-page list head " + Hex(h->free_head) + " outside the file");
  h->info.key_expr = FixedText(p + kKeyExprOff, kExprSize);
  h->info.for_expr = (sig & kSigForClause) ? FixedText(p + kForExprOff, kExprSize) : std::string();
  h->info.tag = FixedText(p + kTagOff, kTagSize);
  h->info.key_len = h->key_len;
  h->info.key_dec = h->key_dec;
  h->info.unique = p[kUniqueOff] != 0;
  h->info.descending = p[kDescendOff] != 0;
  return Status::Ok();
}

}  // namespace ntx

using ntx::kPageSize;

// ---------------------------------------------------------------------------
// Page access, header and locks.

Status NtxFile::Impl::CorruptPage(uint32_t page, const std::string& what) const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "page 0x%" PRIX32 ": ", page);
  return Corrupt(buf + what);
}

const uint8_t* NtxFile::Impl::LoadPage(uint32_t off, Status* st) {
  if (off < kPageSize || off % kPageSize != 0) {
    *st = CorruptPage(off, "not a page address");
    return nullptr;
  }
  const uint8_t* p = file->View(off, kPageSize);
  if (p == nullptr) {
    size_t got = 0;
    *st = file->ReadAt(off, scratch, kPageSize, &got);
    if (!st->ok()) return nullptr;
    if (got < kPageSize) {
      *st = CorruptPage(off, "lies beyond the end of the file");
      return nullptr;
    }
    p = scratch;
  }
  if (Count(p) > max_items) {
    *st = CorruptPage(off, "holds " + std::to_string(Count(p)) + " keys, more than " +
                               std::to_string(max_items));
    return nullptr;
  }
  return p;
}

Status NtxFile::Impl::RefreshHeader() {
  if (!shared) return Status::Ok();
  uint8_t buf[ntx::kShortHeaderSize];
  const uint8_t* h = file->View(0, sizeof buf);
  if (h == nullptr) {
    size_t got = 0;
    XB_RETURN_IF_ERROR(file->ReadAt(0, buf, sizeof buf, &got));
    if (got < sizeof buf) return Corrupt("header cut short");
    h = buf;
  }
  const uint16_t v = ntx::Get16(h + ntx::kVersionOff);
  const uint32_t r = ntx::Get32(h + ntx::kRootOff);
  const uint32_t f = ntx::Get32(h + ntx::kFreeOff);
  if (v != version || r != root || f != free_head) {
    version = v;
    root = r;
    free_head = f;
    if (cur.at == At::kKey) stale = true;
  }
  return Status::Ok();
}

Status NtxFile::Impl::LockIndex(bool write) {
  if (!shared) return Status::Ok();
  return file->LockWait(ntx::kLockOffset, ntx::kLockLength, write);
}

void NtxFile::Impl::UnlockIndex() {
  if (shared) file->Unlock(ntx::kLockOffset, ntx::kLockLength);
}

// The index read lock for one navigation, with the header re-checked.  In
// shared mode the lock is a lease that the next navigation reuses while it
// is young (OsFile::BeginLeasedRead), so a pass does not pay a lock and an
// unlock per step; the header is still compared every time, since this
// process may have changed the file through another handle.
class NtxFile::Impl::ReadSession {
 public:
  explicit ReadSession(Impl* impl) : impl_(impl) {
    if (impl->shared) {
      status_ = impl->file->BeginLeasedRead(ntx::kLockOffset, ntx::kLockLength);
      leased_ = status_.ok();
    }
    if (status_.ok()) status_ = impl->RefreshHeader();
  }
  ~ReadSession() {
    if (leased_) impl_->file->EndLeasedRead();
  }
  ReadSession(const ReadSession&) = delete;
  ReadSession& operator=(const ReadSession&) = delete;
  const Status& status() const { return status_; }
  // The navigation's result.  Pages another program cut off the file read
  // as zeros, so whatever the navigation made of them does not count.
  void Finish(Status* st) const {
    if (!impl_->file->ViewIntact()) [[unlikely]]
      CutShort(st);
  }

 private:
  [[gnu::cold, gnu::noinline]] void CutShort(Status* st) const {
    *st = Status::Error(GenCode::kRead, sub::kRead, "Index cut shorter by another program", impl_->path, "read");
  }

  Impl* impl_;
  Status status_;
  bool leased_ = false;
};

// ---------------------------------------------------------------------------
// Cursor moves.

Status NtxFile::Impl::Push(Cursor* c, uint32_t page, uint32_t idx) {
  if (c->depth == ntx::kMaxDepth)
    return CorruptPage(page, "tree deeper than " + std::to_string(ntx::kMaxDepth) +
                                 " levels (pages form a loop)");
  c->stack[c->depth++] = Level{page, idx};
  return Status::Ok();
}

Status NtxFile::Impl::DescendLeft(Cursor* c, uint32_t page) {
  Status st;
  for (;;) {
    const uint8_t* p = LoadPage(page, &st);
    if (p == nullptr) return st;
    const uint8_t* item = Item(p, 0);
    if (item == nullptr) return CorruptPage(page, "slot offset outside the page");
    XB_RETURN_IF_ERROR(Push(c, page, 0));
    const uint32_t child = Child(item);
    if (child == 0) return Status::Ok();
    page = child;
  }
}

Status NtxFile::Impl::DescendRight(Cursor* c, uint32_t page) {
  Status st;
  for (;;) {
    const uint8_t* p = LoadPage(page, &st);
    if (p == nullptr) return st;
    const uint32_t n = Count(p);
    const uint8_t* item = Item(p, n);
    if (item == nullptr) return CorruptPage(page, "slot offset outside the page");
    XB_RETURN_IF_ERROR(Push(c, page, n));
    const uint32_t child = Child(item);
    if (child == 0) return Status::Ok();
    page = child;
  }
}

Status NtxFile::Impl::LoadCurrent(Cursor* c) {
  Status st;
  const Level& top = c->stack[c->depth - 1];
  const uint8_t* p = LoadPage(top.page, &st);
  if (p == nullptr) return st;
  const uint8_t* item = top.idx < Count(p) ? Item(p, top.idx) : nullptr;
  if (item == nullptr) return CorruptPage(top.page, "slot offset outside the page");
  c->key.assign(reinterpret_cast<const char*>(Key(item)), key_len);
  c->rec = Rec(item);
  c->at = At::kKey;
  return Status::Ok();
}

Status NtxFile::Impl::SettleForward(Cursor* c) {
  Status st;
  while (c->depth > 0) {
    const Level& top = c->stack[c->depth - 1];
    const uint8_t* p = LoadPage(top.page, &st);
    if (p == nullptr) return st;
    if (top.idx < Count(p)) return LoadCurrent(c);
    --c->depth;  // past the page's last key: the parent's key after this child is next
  }
  c->at = At::kEof;
  c->key.clear();
  c->rec = 0;
  return Status::Ok();
}

Status NtxFile::Impl::SettleBackward(Cursor* c) {
  while (c->depth > 0) {
    Level& top = c->stack[c->depth - 1];
    if (top.idx > 0) {
      --top.idx;
      return LoadCurrent(c);
    }
    --c->depth;  // before the page's first key: the parent's key before this child
  }
  c->at = At::kBof;
  c->key.clear();
  c->rec = 0;
  return Status::Ok();
}

Status NtxFile::Impl::First(Cursor* c) {
  c->depth = 0;
  XB_RETURN_IF_ERROR(DescendLeft(c, root));
  return SettleForward(c);
}

Status NtxFile::Impl::Last(Cursor* c) {
  c->depth = 0;
  XB_RETURN_IF_ERROR(DescendRight(c, root));
  return SettleBackward(c);
}

Status NtxFile::Impl::StepNext(Cursor* c) {
  if (c->at == At::kEof) return Status::Ok();
  if (c->at != At::kKey) return First(c);
  Status st;
  Level& top = c->stack[c->depth - 1];
  const uint8_t* p = LoadPage(top.page, &st);
  if (p == nullptr) return st;
  const uint8_t* item = top.idx < Count(p) ? Item(p, top.idx + 1) : nullptr;
  if (item == nullptr) return CorruptPage(top.page, "slot offset outside the page");
  const uint32_t child = Child(item);
  ++top.idx;
  if (child != 0) XB_RETURN_IF_ERROR(DescendLeft(c, child));
  return SettleForward(c);
}

Status NtxFile::Impl::StepPrev(Cursor* c) {
  if (c->at == At::kBof) return Status::Ok();
  if (c->at != At::kKey) return Last(c);
  Status st;
  const Level& top = c->stack[c->depth - 1];
  const uint8_t* p = LoadPage(top.page, &st);
  if (p == nullptr) return st;
  const uint8_t* item = top.idx < Count(p) ? Item(p, top.idx) : nullptr;
  if (item == nullptr) return CorruptPage(top.page, "slot offset outside the page");
  const uint32_t child = Child(item);
  if (child != 0) XB_RETURN_IF_ERROR(DescendRight(c, child));
  return SettleBackward(c);
}

namespace {
// A binary search in a page touches about log2(max) items, each in another
// cache line and each depending on the last; asking for the whole page at
// once overlaps those misses.
inline void PrefetchPage(const uint8_t* p) {
  for (uint32_t off = 64; off < kPageSize; off += 64) __builtin_prefetch(p + off);
}
}  // namespace

Status NtxFile::Impl::SeekPrefix(Cursor* c, std::string_view key, bool after) {
  const auto* k = reinterpret_cast<const uint8_t*>(key.data());
  const size_t len = key.size();
  Status st;
  c->depth = 0;
  uint32_t page = root;
  for (;;) {
    const uint8_t* p = LoadPage(page, &st);
    if (p == nullptr) return st;
    PrefetchPage(p);
    uint32_t lo = 0, hi = Count(p);
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const uint8_t* item = Item(p, mid);
      if (item == nullptr) return CorruptPage(page, "slot offset outside the page");
      const int cmp = order.Compare(Key(item), k, len);
      if (cmp < 0 || (after && cmp == 0)) lo = mid + 1;
      else hi = mid;
    }
    const uint8_t* item = Item(p, lo);
    if (item == nullptr) return CorruptPage(page, "slot offset outside the page");
    XB_RETURN_IF_ERROR(Push(c, page, lo));
    page = Child(item);
    if (page == 0) break;
  }
  return SettleForward(c);
}

Status NtxFile::Impl::Find(Cursor* c, std::string_view key, uint32_t rec, bool* exact) {
  const auto* k = reinterpret_cast<const uint8_t*>(key.data());
  const size_t len = key.size();
  *exact = false;
  // Equal keys are normally in record order (a build puts them so), so
  // descend by (key, record) first; keys inserted later went after all
  // equal ones regardless of their record number, so fall back to scanning
  // the run of equal keys when the pair is not where that order puts it.
  Status st;
  c->depth = 0;
  uint32_t page = root;
  for (;;) {
    const uint8_t* p = LoadPage(page, &st);
    if (p == nullptr) return st;
    PrefetchPage(p);
    uint32_t lo = 0, hi = Count(p);
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const uint8_t* item = Item(p, mid);
      if (item == nullptr) return CorruptPage(page, "slot offset outside the page");
      const int cmp = order.Compare(Key(item), k, len);
      if (cmp < 0 || (cmp == 0 && Rec(item) < rec)) lo = mid + 1;
      else hi = mid;
    }
    const uint8_t* item = Item(p, lo);
    if (item == nullptr) return CorruptPage(page, "slot offset outside the page");
    XB_RETURN_IF_ERROR(Push(c, page, lo));
    page = Child(item);
    if (page == 0) break;
  }
  XB_RETURN_IF_ERROR(SettleForward(c));
  auto same_key = [&](const Cursor& x) {
    return x.at == At::kKey &&
           order.Compare(reinterpret_cast<const uint8_t*>(x.key.data()), k, len) == 0;
  };
  if (same_key(*c) && c->rec == rec) {
    *exact = true;
    return Status::Ok();
  }
  if (sort_recno) return Status::Ok();
  // No sound file visits more pages than it has; a stale one (a change cut
  // short, ntx_tree.cc) may meet a page from two parents.
  auto size = file->Size();
  if (!size.ok()) return size.status();
  uint64_t budget = 4 * (size.value() / kPageSize) + ntx::kMaxDepth;
  Cursor scan;
  bool found = false;
  XB_RETURN_IF_ERROR(FindAmongEqual(&scan, root, key, rec, &budget, &found));
  if (found) {
    *c = scan;
    *exact = true;
  }
  return Status::Ok();
}

// Rather than stepping through the run of equal keys, looks into every
// child whose range may hold the key: in a stale tree the run is broken by
// pairs met twice, and a step-by-step scan would stop at the break.
Status NtxFile::Impl::FindAmongEqual(Cursor* c, uint32_t page, std::string_view key, uint32_t rec,
                                     uint64_t* budget, bool* found) {
  if (*budget == 0) return Corrupt("more equal keys than the file can hold (pages form a loop)");
  --*budget;
  const auto* k = reinterpret_cast<const uint8_t*>(key.data());
  Status st;
  const uint8_t* p = LoadPage(page, &st);
  if (p == nullptr) return st;
  // [lo, hi): the keys equal to `key` on this page.
  auto bound = [&](bool after, uint32_t* out) -> Status {
    uint32_t lo = 0, hi = Count(p);
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const uint8_t* item = Item(p, mid);
      if (item == nullptr) return CorruptPage(page, "slot offset outside the page");
      const int cmp = order.Compare(Key(item), k, key.size());
      if (cmp < 0 || (after && cmp == 0)) lo = mid + 1;
      else hi = mid;
    }
    *out = lo;
    return Status::Ok();
  };
  uint32_t lo = 0, hi = 0;
  XB_RETURN_IF_ERROR(bound(false, &lo));
  XB_RETURN_IF_ERROR(bound(true, &hi));
  // The page pointer lasts only until the next page access: copy first.
  std::vector<std::pair<uint32_t, uint32_t>> steps;  // (child, record) of slots lo..hi
  for (uint32_t i = lo; i <= hi; ++i) {
    const uint8_t* item = Item(p, i);
    if (item == nullptr) return CorruptPage(page, "slot offset outside the page");
    steps.emplace_back(Child(item), Rec(item));
  }
  XB_RETURN_IF_ERROR(Push(c, page, lo));
  for (uint32_t i = lo; i <= hi; ++i) {
    c->stack[c->depth - 1].idx = i;
    const auto [child, r] = steps[i - lo];
    if (child != 0) {
      XB_RETURN_IF_ERROR(FindAmongEqual(c, child, key, rec, budget, found));
      if (*found) return Status::Ok();
    }
    if (i < hi && r == rec) {
      *found = true;
      return LoadCurrent(c);
    }
  }
  --c->depth;
  return Status::Ok();
}

Status NtxFile::Impl::Refind(bool* exact) {
  *exact = true;
  if (!stale) return Status::Ok();
  stale = false;
  if (cur.at != At::kKey) return Status::Ok();
  const std::string key = cur.key;
  return Find(&cur, key, cur.rec, exact);
}

// ---------------------------------------------------------------------------
// Public interface.

NtxFile::NtxFile() = default;

NtxFile::~NtxFile() { (void)Close(); }

Result<std::unique_ptr<NtxFile>> NtxFile::Open(const std::string& path, ShareMode mode,
                                               bool read_only, bool collated) {
  auto opened = OsFile::Open(path, mode, read_only, sub::kOpenIndex);
  if (!opened.ok()) return opened.status();
  std::shared_ptr<OsFile> file = std::move(opened.value());
  const bool shared = mode == ShareMode::kShared;
  ntx::Header h;
  uint64_t size = 0;
  {
    if (shared) XB_RETURN_IF_ERROR(file->LockWait(ntx::kLockOffset, ntx::kLockLength, false));
    uint8_t page[kPageSize];
    size_t got = 0;
    Status st;
    auto sz = file->Size();
    if (!sz.ok()) st = sz.status();
    if (st.ok()) size = sz.value();
    if (st.ok()) st = file->ReadAt(0, page, kPageSize, &got);
    if (st.ok() && got < kPageSize) st = ntx::CorruptionError(file->path(), "file shorter than its header");
    if (st.ok()) st = ntx::ParseHeader(page, size, file->path(), &h);
    if (shared) file->Unlock(ntx::kLockOffset, ntx::kLockLength);
    if (!st.ok()) {
      file->Close();
      return st;
    }
  }
  std::unique_ptr<NtxFile> f(new NtxFile());
  f->impl_ = std::make_unique<Impl>(collated, h.info.descending);
  Impl& m = *f->impl_;
  m.file = std::move(file);
  m.path = m.file->path();
  m.shared = shared;
  m.read_only = read_only;
  m.key_len = h.key_len;
  m.item_size = ntx::ItemSize(h.key_len);
  m.max_items = h.max_items;
  m.half_items = h.half_items;
  m.first_slot = ntx::FirstSlotOff(h.max_items);
  m.sort_recno = (h.signature & ntx::kSigSortRecno) != 0;
  m.signature = h.signature;
  m.version = h.version;
  m.root = h.root;
  m.free_head = h.free_head;
  m.file_end = (size + kPageSize - 1) / kPageSize * kPageSize;
  f->info_ = std::move(h.info);
  return f;
}

Status NtxFile::Close() {
  if (impl_ && impl_->file) {
    impl_->file->Close();
    impl_->file.reset();
  }
  return Status::Ok();
}

const std::string& NtxFile::path() const { return impl_->path; }

namespace {
Status ClosedError() {
  return Status::Error(GenCode::kNoOrder, sub::kInvalidOrder, "Index file is closed");
}
}  // namespace

Status NtxFile::GoEnd(bool last, uint32_t* rec) {
  *rec = 0;
  if (!impl_->file) return ClosedError();
  Impl::ReadSession s(impl_.get());
  XB_RETURN_IF_ERROR(s.status());
  impl_->stale = false;
  Status st = last ? impl_->Last(&impl_->cur) : impl_->First(&impl_->cur);
  s.Finish(&st);
  if (!st.ok()) impl_->cur.at = Impl::At::kNowhere;
  *rec = impl_->cur.at == Impl::At::kKey ? impl_->cur.rec : 0;
  return st;
}

Status NtxFile::GoTop(uint32_t* rec) { return GoEnd(false, rec); }
Status NtxFile::GoBottom(uint32_t* rec) { return GoEnd(true, rec); }

// Next from the position before the first key gives the first key, Prev
// from the position after the last one the last key; moving further out
// past either end stays there.  When another process removed the pair the
// cursor stood on, Next lands on the pair that followed it.
Status NtxFile::Next(uint32_t* rec) {
  *rec = 0;
  if (!impl_->file) return ClosedError();
  Impl::ReadSession s(impl_.get());
  XB_RETURN_IF_ERROR(s.status());
  bool exact = true;
  Status st = impl_->Refind(&exact);
  if (st.ok() && exact) st = impl_->StepNext(&impl_->cur);
  s.Finish(&st);
  if (!st.ok()) impl_->cur.at = Impl::At::kNowhere;
  *rec = impl_->cur.at == Impl::At::kKey ? impl_->cur.rec : 0;
  return st;
}

Status NtxFile::Prev(uint32_t* rec) {
  *rec = 0;
  if (!impl_->file) return ClosedError();
  Impl::ReadSession s(impl_.get());
  XB_RETURN_IF_ERROR(s.status());
  bool exact = true;
  Status st = impl_->Refind(&exact);
  if (st.ok()) st = impl_->StepPrev(&impl_->cur);
  s.Finish(&st);
  if (!st.ok()) impl_->cur.at = Impl::At::kNowhere;
  *rec = impl_->cur.at == Impl::At::kKey ? impl_->cur.rec : 0;
  return st;
}

Status NtxFile::Seek(std::string_view key, bool last, uint32_t* rec, bool* found) {
  *rec = 0;
  *found = false;
  if (!impl_->file) return ClosedError();
  Impl::ReadSession s(impl_.get());
  XB_RETURN_IF_ERROR(s.status());
  Impl& m = *impl_;
  m.stale = false;
  if (key.size() > m.key_len) key = key.substr(0, m.key_len);
  const auto* k = reinterpret_cast<const uint8_t*>(key.data());
  auto matches = [&](const Impl::Cursor& c) {
    return c.at == Impl::At::kKey &&
           m.order.Compare(reinterpret_cast<const uint8_t*>(c.key.data()), k, key.size()) == 0;
  };
  Status st = m.SeekPrefix(&m.cur, key, last);
  if (st.ok() && last) {
    // On the first key past the matching ones; the match, if any, is the
    // key before it.
    Impl::Cursor after = m.cur;
    st = m.StepPrev(&m.cur);
    if (st.ok() && !matches(m.cur)) m.cur = std::move(after);
  }
  s.Finish(&st);
  if (!st.ok()) {
    m.cur.at = Impl::At::kNowhere;
    return st;
  }
  *found = matches(m.cur);
  *rec = m.cur.at == Impl::At::kKey ? m.cur.rec : 0;
  return Status::Ok();
}

Status NtxFile::Locate(std::string_view key, uint32_t rec, bool* found) {
  *found = false;
  if (!impl_->file) return ClosedError();
  Impl::ReadSession s(impl_.get());
  XB_RETURN_IF_ERROR(s.status());
  Impl& m = *impl_;
  m.stale = false;
  if (key.size() > m.key_len) key = key.substr(0, m.key_len);
  Status st = m.Find(&m.cur, key, rec, found);
  s.Finish(&st);
  if (!st.ok()) {
    m.cur.at = Impl::At::kNowhere;
    *found = false;
  }
  return st;
}

std::string NtxFile::CurrentKey() const {
  if (!impl_ || impl_->cur.at != Impl::At::kKey) return {};
  return impl_->cur.key;
}

}  // namespace xb
