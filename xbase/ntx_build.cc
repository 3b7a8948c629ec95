// NtxFile::Build: sorts all keys and writes the tree bottom-up, the way
// other xBase programs lay out a freshly created index.
//
// Sorting: keys are first mapped through the index order (collation ranks,
// then complemented under DESCENDING) so that plain byte comparison is the
// index order; the original bytes come back through the inverse map when
// pages are written.  The sort works on 8-byte big-endian chunks of the
// mapped keys: a stable LSD radix sort on one chunk, then the same on the
// next chunk within every run of equal chunks.  Stability keeps equal keys
// in input (record) order.
//
// Layout: keys stream into the leaf level; when a page of a level is full
// the next key moves up to the level above as a separator and the page is
// written.  Pages are therefore written in post-order and the root is the
// last page.  Every page holds `max` keys except that the last two pages of
// a level share their keys evenly when the last would fall below `half`.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

#include "xbase/cp852.h"
#include "xbase/ntx.h"
#include "xbase/ntx_impl.h"
#include "xbase/staged_file.h"

namespace xb {
namespace ntx {

void FormatHeader(const NtxInfo& info, uint32_t root, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  Put16(page + kSignatureOff, info.for_expr.empty() ? kSigPlain : kSigWithFor);
  Put16(page + kVersionOff, 1);
  Put32(page + kRootOff, root);
  Put32(page + kFreeOff, 0);
  Put16(page + kItemSizeOff, ItemSize(info.key_len));
  Put16(page + kKeyLenOff, info.key_len);
  Put16(page + kKeyDecOff, info.key_dec);
  Put16(page + kMaxItemsOff, MaxItems(info.key_len));
  Put16(page + kHalfItemsOff, HalfItems(info.key_len));
  std::memcpy(page + kKeyExprOff, info.key_expr.data(), std::min<size_t>(info.key_expr.size(), kExprSize));
  page[kUniqueOff] = info.unique ? 1 : 0;
  page[kDescendOff] = info.descending ? 1 : 0;
  std::memcpy(page + kForExprOff, info.for_expr.data(), std::min<size_t>(info.for_expr.size(), kExprSize));
  std::memcpy(page + kTagOff, info.tag.data(), std::min<size_t>(info.tag.size(), kTagMaxLen));
}

namespace {

// ---------------------------------------------------------------------------
// Sorting.

struct SortItem {
  uint32_t hi, lo;  // the current 8-byte chunk of the mapped key
  uint32_t idx;     // input position
};
static_assert(sizeof(SortItem) == 12);

class KeySorter {
 public:
  KeySorter(const uint8_t* keys, uint32_t key_len, uint32_t n)
      : keys_(keys), key_len_(key_len), items_(n), tmp_(n) {
    for (uint32_t i = 0; i < n; ++i) items_[i].idx = i;
  }

  // Sorts; then idx(i) is the input position of the i-th key in order.
  void Sort() { SortRange(0, static_cast<uint32_t>(items_.size()), 0); }
  uint32_t idx(size_t i) const { return items_[i].idx; }
  size_t size() const { return items_.size(); }
  // Keeps the first of every run of equal keys.
  void KeepFirstOfEqual() {
    if (items_.empty()) return;
    size_t w = 1;
    for (size_t i = 1; i < items_.size(); ++i) {
      if (std::memcmp(Key(items_[i].idx), Key(items_[w - 1].idx), key_len_) != 0) items_[w++] = items_[i];
    }
    items_.resize(w);
  }
  const uint8_t* Key(uint32_t idx) const { return keys_ + size_t{idx} * key_len_; }

 private:
  static constexpr uint32_t kSmallRun = 48;

  void LoadChunks(uint32_t b, uint32_t e, uint32_t depth) {
    const uint32_t take = std::min<uint32_t>(8, key_len_ - depth);
    for (uint32_t i = b; i < e; ++i) {
      uint8_t c[8] = {};
      std::memcpy(c, keys_ + size_t{items_[i].idx} * key_len_ + depth, take);
      items_[i].hi = (uint32_t{c[0]} << 24) | (uint32_t{c[1]} << 16) | (uint32_t{c[2]} << 8) | c[3];
      items_[i].lo = (uint32_t{c[4]} << 24) | (uint32_t{c[5]} << 16) | (uint32_t{c[6]} << 8) | c[7];
    }
  }

  static uint32_t Digit(const SortItem& it, int d) {
    return d < 4 ? (it.lo >> (8 * d)) & 0xFF : (it.hi >> (8 * (d - 4))) & 0xFF;
  }

  // Stable LSD radix sort of [b, e) on the loaded chunk.
  void RadixRange(uint32_t b, uint32_t e) {
    std::array<std::array<uint32_t, 256>, 8> count{};
    for (uint32_t i = b; i < e; ++i) {
      const SortItem& it = items_[i];
      for (int d = 0; d < 8; ++d) ++count[d][Digit(it, d)];
    }
    SortItem* src = items_.data() + b;
    SortItem* dst = tmp_.data() + b;
    const uint32_t n = e - b;
    for (int d = 0; d < 8; ++d) {
      auto& c = count[d];
      if (c[Digit(*src, d)] == n) continue;  // every item has the same digit
      uint32_t sum = 0;
      for (uint32_t& x : c) {
        const uint32_t t = x;
        x = sum;
        sum += t;
      }
      for (uint32_t i = 0; i < n; ++i) dst[c[Digit(src[i], d)]++] = src[i];
      std::swap(src, dst);
    }
    if (src != items_.data() + b) std::memcpy(items_.data() + b, src, n * sizeof(SortItem));
  }

  void SmallSort(uint32_t b, uint32_t e, uint32_t depth) {
    const uint8_t* keys = keys_;
    const uint32_t kl = key_len_;
    std::sort(items_.begin() + b, items_.begin() + e, [&](const SortItem& x, const SortItem& y) {
      const int c = std::memcmp(keys + size_t{x.idx} * kl + depth, keys + size_t{y.idx} * kl + depth,
                                kl - depth);
      return c != 0 ? c < 0 : x.idx < y.idx;
    });
  }

  void SortRange(uint32_t b, uint32_t e, uint32_t depth) {
    if (e - b < 2 || depth >= key_len_) return;
    if (e - b <= kSmallRun) {
      SmallSort(b, e, depth);
      return;
    }
    LoadChunks(b, e, depth);
    RadixRange(b, e);
    if (depth + 8 >= key_len_) return;
    uint32_t run = b;
    for (uint32_t i = b + 1; i <= e; ++i) {
      if (i == e || items_[i].hi != items_[run].hi || items_[i].lo != items_[run].lo) {
        if (i - run > 1) SortRange(run, i, depth + 8);
        run = i;
      }
    }
  }

  const uint8_t* keys_;
  uint32_t key_len_;
  std::vector<SortItem> items_, tmp_;
};

// ---------------------------------------------------------------------------
// Layout.

struct LevelPlan {
  uint32_t pages = 0;
  uint32_t size_penultimate = 0;
  uint32_t size_last = 0;
};

// Keys per page at every level, leaves first.  A level with more than `max`
// items takes `max` keys per page and one separator between neighbouring
// pages; the separators are the items of the level above.
std::vector<LevelPlan> PlanLevels(uint64_t n, uint32_t max, uint32_t half) {
  std::vector<LevelPlan> plan;
  for (;;) {
    LevelPlan lp;
    if (n <= max) {
      lp.pages = 1;
      lp.size_penultimate = lp.size_last = static_cast<uint32_t>(n);
      plan.push_back(lp);
      return plan;
    }
    const uint64_t pages = (n + 1 + max) / (max + 1);
    const uint32_t rest = static_cast<uint32_t>(n - (pages - 1) * (max + 1));
    lp.pages = static_cast<uint32_t>(pages);
    lp.size_penultimate = max;
    lp.size_last = rest;
    if (rest < half) {
      const uint32_t both = max + rest;
      lp.size_penultimate = both - both / 2;
      lp.size_last = both / 2;
    }
    plan.push_back(lp);
    n = pages - 1;
  }
}

uint32_t TargetSize(const LevelPlan& lp, uint32_t page_index, uint32_t max) {
  if (page_index + 1 == lp.pages) return lp.size_last;
  if (page_index + 2 == lp.pages) return lp.size_penultimate;
  return max;
}

// Buffers whole pages and writes them sequentially after the header.
class PageWriter {
 public:
  PageWriter(OsFile* file, uint64_t first_off) : file_(file), next_off_(first_off) {
    buf_.reserve(kBufferBytes);
  }
  uint32_t NextOffset() const { return static_cast<uint32_t>(next_off_ + buf_.size()); }
  Status Add(const uint8_t* page) {
    buf_.insert(buf_.end(), page, page + kPageSize);
    return buf_.size() >= kBufferBytes ? Flush() : Status::Ok();
  }
  Status Flush() {
    if (buf_.empty()) return Status::Ok();
    XB_RETURN_IF_ERROR(file_->WriteAt(next_off_, buf_.data(), buf_.size()));
    next_off_ += buf_.size();
    buf_.clear();
    return Status::Ok();
  }

 private:
  static constexpr size_t kBufferBytes = 4u << 20;
  OsFile* file_;
  uint64_t next_off_;
  std::vector<uint8_t> buf_;
};

class TreeWriter {
 public:
  TreeWriter(PageWriter* out, std::vector<LevelPlan> plan, uint32_t key_len, const uint8_t* unmap)
      : out_(out), plan_(std::move(plan)), key_len_(key_len), unmap_(unmap),
        max_(MaxItems(key_len)), item_size_(ItemSize(key_len)), levels_(plan_.size()) {
    for (Level& lv : levels_) {
      std::memset(lv.page, 0, kPageSize);
      for (uint32_t i = 0; i <= max_; ++i)
        Put16(lv.page + kSlotTableOff + 2 * i, FirstSlotOff(max_) + i * item_size_);
    }
  }

  Status Add(const uint8_t* mapped_key, uint32_t rec) {
    size_t l = 0;
    while (levels_[l].count == TargetSize(plan_[l], levels_[l].index, max_)) {
      XB_RETURN_IF_ERROR(Close(l));
      ++l;
      assert(l < levels_.size());
    }
    Level& lv = levels_[l];
    uint8_t* item = lv.page + FirstSlotOff(max_) + lv.count * item_size_;
    Put32(item, l == 0 ? 0 : levels_[l - 1].last_written);
    Put32(item + 4, rec);
    uint8_t* key = item + kItemHeader;
    if (unmap_ == nullptr) {
      std::memcpy(key, mapped_key, key_len_);
    } else {
      for (uint32_t i = 0; i < key_len_; ++i) key[i] = unmap_[mapped_key[i]];
    }
    ++lv.count;
    return Status::Ok();
  }

  Status Finish() {
    for (size_t l = 0; l < levels_.size(); ++l) {
      assert(levels_[l].count == TargetSize(plan_[l], levels_[l].index, max_));
      XB_RETURN_IF_ERROR(Close(l));
      assert(levels_[l].index == plan_[l].pages);
    }
    return Status::Ok();
  }

 private:
  struct Level {
    uint8_t page[kPageSize];
    uint32_t count = 0;
    uint32_t index = 0;         // pages of this level written so far
    uint32_t last_written = 0;  // offset of the last of them
  };

  Status Close(size_t l) {
    Level& lv = levels_[l];
    Put16(lv.page + kCountOff, lv.count);
    uint8_t* right = lv.page + FirstSlotOff(max_) + lv.count * item_size_;
    Put32(right, l == 0 ? 0 : levels_[l - 1].last_written);
    lv.last_written = out_->NextOffset();
    XB_RETURN_IF_ERROR(out_->Add(lv.page));
    std::memset(lv.page + FirstSlotOff(max_), 0, (lv.count + 1) * item_size_);
    lv.count = 0;
    ++lv.index;
    return Status::Ok();
  }

  PageWriter* out_;
  std::vector<LevelPlan> plan_;
  uint32_t key_len_;
  const uint8_t* unmap_;
  uint32_t max_;
  uint32_t item_size_;
  std::vector<Level> levels_;
};

Status BuildError(int sub_code, GenCode gen, const std::string& what, const std::string& path) {
  return Status::Error(gen, sub_code, what, path, "create");
}

}  // namespace
}  // namespace ntx

Status NtxFile::Build(const std::string& path, const BuildParams& params, std::string keys,
                      std::vector<uint32_t> recnos,
                      const std::function<bool(uint64_t, uint64_t)>& progress) {
  using namespace ntx;
  const NtxInfo& info = params.info;
  const uint32_t kl = info.key_len;
  if (kl < 1 || kl > kMaxKeyLen)
    return BuildError(sub::kKeyLength, GenCode::kDataWidth,
                      "Key length " + std::to_string(kl) + " out of range 1..256", path);
  if (info.key_expr.empty() || static_cast<uint8_t>(info.key_expr[0]) < 0x20 ||
      info.key_expr.size() >= kExprSize)
    return BuildError(sub::kInvalidKey, GenCode::kArg, "Invalid key expression", path);
  if (info.for_expr.size() >= kExprSize)
    return BuildError(sub::kInvalidFor, GenCode::kArg, "FOR condition too long", path);
  if (keys.size() != size_t{kl} * recnos.size() || recnos.size() >= (1ull << 31))
    return BuildError(sub::kCreateIndex, GenCode::kArg, "Key buffer does not match record count",
                      path);
  const uint32_t n = static_cast<uint32_t>(recnos.size());

  // Map keys so that byte order is index order.
  std::array<uint8_t, 256> map{}, unmap{};
  const bool mapped = params.collated || info.descending;
  for (int b = 0; b < 256; ++b) {
    uint8_t r = params.collated ? cp852::CollationRank()[b] : static_cast<uint8_t>(b);
    if (info.descending) r = static_cast<uint8_t>(255 - r);
    map[b] = r;
    unmap[r] = static_cast<uint8_t>(b);
  }
  auto* kp = reinterpret_cast<uint8_t*>(keys.data());
  if (mapped) {
    for (size_t i = 0; i < keys.size(); ++i) kp[i] = map[kp[i]];
  }
  KeySorter sorted(kp, kl, n);
  sorted.Sort();
  if (info.unique) sorted.KeepFirstOfEqual();
  const size_t count = sorted.size();

  std::vector<LevelPlan> plan = PlanLevels(count, MaxItems(kl), HalfItems(kl));
  uint64_t total_pages = 0;
  for (const LevelPlan& lp : plan) total_pages += lp.pages;
  if ((total_pages + 1) * kPageSize > 0xFFFFFFFFull)
    return BuildError(sub::kLimit, GenCode::kLimit, "Index would exceed 4 GB", path);
  const uint32_t root = static_cast<uint32_t>(total_pages * kPageSize);

  // The file is written under a temporary name and takes the index's name
  // only once it is whole: a build cut short leaves the old file (or none),
  // never a half-built one under the name.  A failed build's temporary
  // file goes with `staged`.
  auto staged = StagedFile::Begin(path, sub::kCreateIndex);
  if (!staged.ok()) return staged.status();
  OsFile* file = (*staged)->file();

  uint8_t header[kPageSize];
  FormatHeader(info, root, header);
  Status st = file->WriteAt(0, header, kPageSize);
  if (!st.ok()) return st;
  PageWriter out(file, kPageSize);
  TreeWriter tree(&out, std::move(plan), kl, mapped ? unmap.data() : nullptr);
  constexpr uint64_t kProgressStep = 1u << 16;
  // Keys and record numbers are gathered in sorted order, i.e. from random
  // places: fetch ahead so the misses overlap.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < count; ++i) {
    if (progress && i % kProgressStep == 0 && !progress(i, count))
      return BuildError(sub::kCreateIndex, GenCode::kCreate, "Index creation cancelled", path);
    if (i + kAhead < count) {
      const uint32_t ahead = sorted.idx(i + kAhead);
      __builtin_prefetch(sorted.Key(ahead));
      __builtin_prefetch(sorted.Key(ahead) + kl - 1);
      __builtin_prefetch(&recnos[ahead]);
    }
    const uint32_t idx = sorted.idx(i);
    st = tree.Add(sorted.Key(idx), recnos[idx]);
    if (!st.ok()) return st;
  }
  st = tree.Finish();
  if (st.ok()) st = out.Flush();
  if (st.ok()) st = (*staged)->Commit();
  if (!st.ok()) return st;
  if (progress) progress(count, count);
  return Status::Ok();
}

}  // namespace xb
