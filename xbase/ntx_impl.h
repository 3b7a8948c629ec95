// Internals of NtxFile shared by ntx.cc (open, navigation), ntx_build.cc
// (bulk creation) and ntx_tree.cc (key changes, structural check).  Not part
// of the engine's interface.
//
// Page access: a page is read through the file's memory view when possible
// (no system call), else into a scratch buffer.  Either way the pointer is
// valid only until the next page access, so code touches one page at a
// time and copies what it must keep.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "xbase/ntx.h"
#include "xbase/ntx_format.h"
#include "xbase/os_file.h"
#include "xbase/status.h"

namespace xb {
namespace ntx {

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The key order of one index: byte-wise, or through the PL852 collation
// ranks, and inverted under the DESCENDING flag.  Record numbers are not
// part of it (equal keys stay in ascending record order in both directions).
class KeyOrder {
 public:
  KeyOrder(bool collated, bool descending);
  // <0, 0, >0 over exactly n bytes.
  int Compare(const uint8_t* a, const uint8_t* b, size_t n) const {
    int c;
    if (rank_ == nullptr) {
      c = std::memcmp(a, b, n);
    } else {
      size_t i = 0;
      // Ranks are a bijection, so only the first differing byte matters.
      while (i + 8 <= n) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
        i += 8;
      }
      while (i < n && a[i] == b[i]) ++i;
      c = i == n ? 0 : static_cast<int>(rank_[a[i]]) - static_cast<int>(rank_[b[i]]);
    }
    return descending_ ? -c : c;
  }
  bool collated() const { return rank_ != nullptr; }
  bool descending() const { return descending_; }

 private:
  const uint8_t* rank_;  // nullptr when byte-wise
  bool descending_;
};

// Parsed and checked header fields.
struct Header {
  uint16_t signature = 0;
  uint16_t version = 0;
  uint32_t root = 0;
  uint32_t free_head = 0;
  uint16_t key_len = 0;
  uint16_t key_dec = 0;
  uint16_t max_items = 0;
  uint16_t half_items = 0;
  NtxInfo info;
};

// Checks a 1024-byte header page; the status names `path` on failure.
Status ParseHeader(const uint8_t* page, uint64_t file_size, const std::string& path, Header* h);
// The header page a fresh build writes.
void FormatHeader(const NtxInfo& info, uint32_t root, uint8_t* page);

Status CorruptionError(const std::string& path, const std::string& what);

}  // namespace ntx

struct NtxFile::Impl {
  enum class At { kNowhere, kKey, kEof, kBof };
  struct Level {
    uint32_t page;
    uint32_t idx;  // key index on the last level, child index above it
  };
  // A position in the tree: the path from the root and the pair it is on.
  struct Cursor {
    Level stack[ntx::kMaxDepth];
    int depth = 0;
    At at = At::kNowhere;
    std::string key;
    uint32_t rec = 0;
  };

  // Helpers of the .cc files, nested so that they may name this class.
  class ReadSession;
  class WriteSession;
  class TreeEdit;
  class TreeChecker;

  Impl(bool collated, bool descending) : order(collated, descending) {}

  std::shared_ptr<OsFile> file;
  std::string path;
  bool shared = false;
  bool read_only = false;
  ntx::KeyOrder order;
  uint32_t key_len = 0;
  uint32_t item_size = 0;
  uint32_t max_items = 0;
  uint32_t half_items = 0;
  uint32_t first_slot = 0;
  bool sort_recno = false;  // equal keys kept in record order on insert
  uint16_t signature = 0;

  // The header as last read or written.
  uint16_t version = 0;
  uint32_t root = 0;
  uint32_t free_head = 0;
  uint64_t file_end = 0;  // exclusive mode: where a new page goes

  Cursor cur;
  // Set when the tree may have changed under `cur` (another process, or a
  // change made through this object): re-find it by key and record first.
  bool stale = false;
  uint8_t scratch[ntx::kPageSize];

  Status Corrupt(const std::string& what) const { return ntx::CorruptionError(path, what); }
  Status CorruptPage(uint32_t page, const std::string& what) const;

  // Page at byte offset `off`, or nullptr with *st set.
  const uint8_t* LoadPage(uint32_t off, Status* st);
  // Item slot i (0..n) of a page through its offset table; nullptr when the
  // slot offset points outside the page.
  const uint8_t* Item(const uint8_t* page, uint32_t i) const {
    const uint32_t o = ntx::Get16(page + ntx::kSlotTableOff + 2 * i);
    if (o < first_slot || o + item_size > ntx::kPageSize) return nullptr;
    return page + o;
  }
  static uint32_t Count(const uint8_t* page) { return ntx::Get16(page + ntx::kCountOff); }
  static uint32_t Child(const uint8_t* item) { return ntx::Get32(item); }
  static uint32_t Rec(const uint8_t* item) { return ntx::Get32(item + 4); }
  static const uint8_t* Key(const uint8_t* item) { return item + ntx::kItemHeader; }

  // Shared mode: reads the header's version/root/free and marks the cursor
  // stale when another process has changed them.
  Status RefreshHeader();
  // Lock helpers; no-ops in exclusive mode.
  Status LockIndex(bool write);
  void UnlockIndex();

  // Cursor moves, without locking.
  Status Push(Cursor* c, uint32_t page, uint32_t idx);
  Status DescendLeft(Cursor* c, uint32_t page);
  Status DescendRight(Cursor* c, uint32_t page);
  Status SettleForward(Cursor* c);
  Status SettleBackward(Cursor* c);
  Status StepNext(Cursor* c);
  Status StepPrev(Cursor* c);
  Status First(Cursor* c);
  Status Last(Cursor* c);
  // Positions on the first key whose first key.size() bytes are >= key (or >
  // key with `after`), in index order.
  Status SeekPrefix(Cursor* c, std::string_view key, bool after);
  // Positions exactly on (key, rec) and sets *exact; when absent, on the
  // first pair after it in (key, record) order.
  Status Find(Cursor* c, std::string_view key, uint32_t rec, bool* exact);
  // Find's search for (key, rec) through every child of `page` whose range
  // may hold the key; *budget bounds the pages visited.
  Status FindAmongEqual(Cursor* c, uint32_t page, std::string_view key, uint32_t rec, uint64_t* budget,
                        bool* found);
  // Copies the key and record at the cursor's position into it.
  Status LoadCurrent(Cursor* c);
  // Key changes (ntx_tree.cc), the write lock held by the caller.
  Status InsertPair(std::string_view key, uint32_t rec, bool unique);
  Status RemovePair(std::string_view key, uint32_t rec, bool unique);
  // Brings a stale cursor back onto its pair; *exact false when the pair is
  // gone and the cursor now stands on the next one.
  Status Refind(bool* exact);
};

}  // namespace xb
