// NtxFile key changes (Insert, Remove) and the structural check (Walk).
//
// A change works on decoded copies of the pages it touches (a TreeEdit),
// then writes just those pages and the first 12 bytes of the header with
// the version bumped.  Decoded pages keep their items in logical order; a
// page is written back with a fresh offset table, which is as valid as the
// permuted tables other writers leave behind.
//
// Invariants kept by changes (not demanded of files from other writers):
//  * every non-root page holds half..max keys;
//  * a page that leaves the tree goes to the head of the free list;
//  * new pages come from the free list first, then from the end of the file.
#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <vector>

#include "xbase/ntx.h"
#include "xbase/ntx_impl.h"

namespace xb {

using ntx::kPageSize;

namespace {

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%" PRIX32, v);
  return buf;
}

// A decoded page: n keys in n + 1 item slots, slot n carrying only the
// right-most child pointer.
struct Node {
  uint32_t off = 0;
  uint32_t n = 0;
  std::vector<uint8_t> items;
  bool dirty = false;
};

}  // namespace

class NtxFile::Impl::TreeEdit {
 public:
  explicit TreeEdit(Impl* m)
      : m_(m), isz_(m->item_size), root_(m->root), free_head_(m->free_head), end_(m->file_end) {}

  uint32_t root() const { return root_; }
  void set_root(uint32_t r) { root_ = r; }

  Node* Get(uint32_t off, Status* st) {
    auto it = nodes_.find(off);
    if (it != nodes_.end()) return it->second.get();
    const uint8_t* p = m_->LoadPage(off, st);
    if (p == nullptr) return nullptr;
    auto x = std::make_unique<Node>();
    x->off = off;
    x->n = Impl::Count(p);
    x->items.resize(size_t{x->n + 1} * isz_);
    for (uint32_t i = 0; i <= x->n; ++i) {
      const uint8_t* item = m_->Item(p, i);
      if (item == nullptr) {
        *st = m_->CorruptPage(off, "slot offset outside the page");
        return nullptr;
      }
      std::memcpy(At(x.get(), i), item, isz_);
    }
    Node* raw = x.get();
    nodes_[off] = std::move(x);
    return raw;
  }

  Node* Allocate(Status* st) {
    Node* x;
    if (free_head_ != 0) {
      x = Get(free_head_, st);
      if (x == nullptr) return nullptr;
      const uint32_t next = ChildOf(x, 0);
      if (x->n != 0 || next % kPageSize != 0 || next == x->off) {
        *st = m_->CorruptPage(x->off, "bad page in the free list");
        return nullptr;
      }
      free_head_ = next;
    } else {
      if (end_ + uint64_t{kPageSize} > 0xFFFFFFFFull) {
        *st = Status::Error(GenCode::kLimit, sub::kLimit, "Index file would exceed 4 GB", m_->path,
                            "write");
        return nullptr;
      }
      auto fresh = std::make_unique<Node>();
      fresh->off = static_cast<uint32_t>(end_);
      end_ += kPageSize;
      x = fresh.get();
      nodes_[x->off] = std::move(fresh);
    }
    x->n = 0;
    x->items.assign(isz_, 0);
    x->dirty = true;
    return x;
  }

  // The page leaves the tree for the head of the free list.
  void Release(Node* x) {
    x->n = 0;
    x->items.assign(isz_, 0);
    SetChild(x, 0, free_head_);
    free_head_ = x->off;
  }

  uint8_t* At(Node* x, uint32_t i) const { return x->items.data() + size_t{i} * isz_; }
  uint32_t ChildOf(Node* x, uint32_t i) const { return ntx::Get32(At(x, i)); }
  void SetChild(Node* x, uint32_t i, uint32_t child) {
    ntx::Put32(At(x, i), child);
    x->dirty = true;
  }
  // Copies record number and key (not the child pointer) between items.
  void CopyEntry(Node* dst, uint32_t i, const uint8_t* src_item) {
    std::memcpy(At(dst, i) + 4, src_item + 4, isz_ - 4);
    dst->dirty = true;
  }
  void InsertItem(Node* x, uint32_t i, const uint8_t* item) {
    x->items.insert(x->items.begin() + size_t{i} * isz_, item, item + isz_);
    ++x->n;
    x->dirty = true;
  }
  void EraseItem(Node* x, uint32_t i) {
    auto b = x->items.begin() + size_t{i} * isz_;
    x->items.erase(b, b + isz_);
    --x->n;
    x->dirty = true;
  }

  // Moves the lower half of an overfull page to a new page; *mid receives
  // the middle item, pointing at the new page, for the parent.
  Node* Split(Node* x, std::vector<uint8_t>* mid, Status* st) {
    Node* lower = Allocate(st);
    if (lower == nullptr) return nullptr;
    const uint32_t h = m_->max_items / 2;
    lower->items.assign(x->items.begin(), x->items.begin() + size_t{h + 1} * isz_);
    std::memset(At(lower, h) + 4, 0, isz_ - 4);  // slot h keeps only the child pointer
    lower->n = h;
    mid->assign(At(x, h), At(x, h) + isz_);
    ntx::Put32(mid->data(), lower->off);
    x->items.erase(x->items.begin(), x->items.begin() + size_t{h + 1} * isz_);
    x->n -= h + 1;
    x->dirty = true;
    return lower;
  }

  Status Commit() {
    uint8_t page[kPageSize];
    const uint32_t max = m_->max_items;
    for (auto& [off, x] : nodes_) {
      if (!x->dirty) continue;
      assert(x->n <= max);
      std::memset(page, 0, kPageSize);
      ntx::Put16(page + ntx::kCountOff, x->n);
      for (uint32_t i = 0; i <= max; ++i)
        ntx::Put16(page + ntx::kSlotTableOff + 2 * i, m_->first_slot + i * isz_);
      std::memcpy(page + m_->first_slot, x->items.data(), x->items.size());
      XB_RETURN_IF_ERROR(m_->file->WriteAt(off, page, kPageSize));
    }
    uint8_t head[ntx::kShortHeaderSize];
    const uint16_t next_version = static_cast<uint16_t>(m_->version + 1);
    ntx::Put16(head + ntx::kSignatureOff, m_->signature);
    ntx::Put16(head + ntx::kVersionOff, next_version);
    ntx::Put32(head + ntx::kRootOff, root_);
    ntx::Put32(head + ntx::kFreeOff, free_head_);
    XB_RETURN_IF_ERROR(m_->file->WriteAt(0, head, sizeof head));
    m_->version = next_version;
    m_->root = root_;
    m_->free_head = free_head_;
    m_->file_end = end_;
    return Status::Ok();
  }

 private:
  Impl* m_;
  uint32_t isz_;
  uint32_t root_, free_head_;
  uint64_t end_;
  std::map<uint32_t, std::unique_ptr<Node>> nodes_;
};

// The index write lock for one change, with the header re-read.
class NtxFile::Impl::WriteSession {
 public:
  explicit WriteSession(Impl* m) : m_(m) {
    if (!m_->file) {
      status_ = Status::Error(GenCode::kNoOrder, sub::kInvalidOrder, "Index file is closed");
      return;
    }
    if (m_->read_only) {
      status_ = Status::Error(GenCode::kReadOnly, sub::kReadOnly, "Index opened read-only", m_->path,
                              "write");
      return;
    }
    status_ = m_->LockIndex(true);
    if (!status_.ok()) return;
    locked_ = true;
    status_ = m_->RefreshHeader();
    if (status_.ok() && m_->shared) {
      auto size = m_->file->Size();  // other processes may have added pages
      if (!size.ok()) status_ = size.status();
      else m_->file_end = (size.value() + kPageSize - 1) / kPageSize * kPageSize;
    }
  }
  ~WriteSession() {
    if (locked_) m_->UnlockIndex();
  }
  const Status& status() const { return status_; }

 private:
  Impl* m_;
  Status status_;
  bool locked_ = false;
};

namespace {

Status KeyLengthError(const std::string& path, uint32_t key_len, size_t got) {
  return Status::Error(GenCode::kDataWidth, sub::kKeyLength,
                       "Key of " + std::to_string(got) + " bytes for an index of " +
                           std::to_string(key_len) + "-byte keys",
                       path, "write");
}

}  // namespace

Status NtxFile::Insert(std::string_view key, uint32_t rec) {
  Impl& m = *impl_;
  Impl::WriteSession session(&m);
  XB_RETURN_IF_ERROR(session.status());
  if (key.size() != m.key_len) return KeyLengthError(m.path, m.key_len, key.size());
  const auto* k = reinterpret_cast<const uint8_t*>(key.data());

  // Find the leaf slot after every equal key (after every smaller pair when
  // the file asks for record order among equal keys).
  Impl::Level path[ntx::kMaxDepth];
  int depth = 0;
  Status st;
  for (uint32_t page = m.root;;) {
    if (depth == ntx::kMaxDepth) return m.CorruptPage(page, "tree too deep (pages form a loop)");
    const uint8_t* p = m.LoadPage(page, &st);
    if (p == nullptr) return st;
    uint32_t lo = 0, hi = Impl::Count(p);
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const uint8_t* item = m.Item(p, mid);
      if (item == nullptr) return m.CorruptPage(page, "slot offset outside the page");
      const int cmp = m.order.Compare(Impl::Key(item), k, m.key_len);
      if (cmp < 0 || (cmp == 0 && (!m.sort_recno || Impl::Rec(item) <= rec))) lo = mid + 1;
      else hi = mid;
    }
    if (info_.unique && lo > 0) {
      // Equal keys sit right before the insertion point on some level.
      const uint8_t* prev = m.Item(p, lo - 1);
      if (prev != nullptr && m.order.Compare(Impl::Key(prev), k, m.key_len) == 0) return Status::Ok();
    }
    const uint8_t* item = m.Item(p, lo);
    if (item == nullptr) return m.CorruptPage(page, "slot offset outside the page");
    path[depth++] = Impl::Level{page, lo};
    page = Impl::Child(item);
    if (page == 0) break;
  }

  Impl::TreeEdit edit(&m);
  std::vector<uint8_t> entry(m.item_size, 0);
  ntx::Put32(entry.data() + 4, rec);
  std::memcpy(entry.data() + ntx::kItemHeader, k, m.key_len);
  int level = depth - 1;
  Node* x = edit.Get(path[level].page, &st);
  if (x == nullptr) return st;
  edit.InsertItem(x, path[level].idx, entry.data());
  while (x->n > m.max_items) {
    std::vector<uint8_t> mid;
    Node* lower = edit.Split(x, &mid, &st);
    if (lower == nullptr) return st;
    if (level == 0) {
      Node* top = edit.Allocate(&st);
      if (top == nullptr) return st;
      edit.InsertItem(top, 0, mid.data());
      edit.SetChild(top, 1, x->off);
      edit.set_root(top->off);
      break;
    }
    --level;
    Node* parent = edit.Get(path[level].page, &st);
    if (parent == nullptr) return st;
    edit.InsertItem(parent, path[level].idx, mid.data());
    x = parent;
  }
  XB_RETURN_IF_ERROR(edit.Commit());
  if (m.cur.at == Impl::At::kKey) m.stale = true;
  return Status::Ok();
}

Status NtxFile::Remove(std::string_view key, uint32_t rec) {
  Impl& m = *impl_;
  Impl::WriteSession session(&m);
  XB_RETURN_IF_ERROR(session.status());
  if (key.size() != m.key_len) return KeyLengthError(m.path, m.key_len, key.size());
  Impl::Cursor at;
  bool exact = false;
  XB_RETURN_IF_ERROR(m.Find(&at, key, rec, &exact));
  if (!exact) {
    // Under UNIQUE a record whose key duplicated another's never got an
    // entry, so its absence is expected.
    if (info_.unique) return Status::Ok();
    return m.Corrupt("key of record " + std::to_string(rec) + " not found in the index");
  }

  Impl::TreeEdit edit(&m);
  Status st;
  std::vector<Node*> nodes;     // root .. the page being fixed
  std::vector<uint32_t> child;  // child index taken below nodes[d]
  for (int d = 0; d < at.depth; ++d) {
    Node* x = edit.Get(at.stack[d].page, &st);
    if (x == nullptr) return st;
    nodes.push_back(x);
    child.push_back(at.stack[d].idx);
  }
  Node* x = nodes.back();
  const uint32_t i = child.back();
  if (uint32_t below = edit.ChildOf(x, i); below != 0) {
    // An internal key: put its in-order predecessor (the right-most key of
    // the subtree before it) in its place and remove that from its leaf.
    for (;;) {
      if (nodes.size() >= ntx::kMaxDepth) return m.CorruptPage(below, "tree too deep");
      Node* y = edit.Get(below, &st);
      if (y == nullptr) return st;
      nodes.push_back(y);
      child.push_back(y->n);
      below = edit.ChildOf(y, y->n);
      if (below == 0) break;
    }
    Node* leaf = nodes.back();
    if (leaf->n == 0) return m.CorruptPage(leaf->off, "empty leaf inside the tree");
    edit.CopyEntry(x, i, edit.At(leaf, leaf->n - 1));
    edit.EraseItem(leaf, leaf->n - 1);
  } else {
    edit.EraseItem(x, i);
  }

  // Refill under-full pages from a neighbour, or merge with it and carry the
  // shortage one level up.
  const uint32_t half = m.half_items;
  for (size_t d = nodes.size() - 1; d > 0; --d) {
    Node* y = nodes[d];
    if (y->n >= half) break;
    Node* parent = nodes[d - 1];
    const uint32_t j = child[d - 1];
    Node* left = nullptr;
    Node* right = nullptr;
    if (j > 0 && (left = edit.Get(edit.ChildOf(parent, j - 1), &st)) == nullptr) return st;
    if (j < parent->n && (right = edit.Get(edit.ChildOf(parent, j + 1), &st)) == nullptr) return st;
    std::vector<uint8_t> sep(m.item_size);
    if (left != nullptr && left->n > half) {
      // Rotate right: the separator comes down to y, left's last key goes up.
      std::memcpy(sep.data(), edit.At(parent, j - 1), m.item_size);
      ntx::Put32(sep.data(), edit.ChildOf(left, left->n));
      edit.InsertItem(y, 0, sep.data());
      edit.CopyEntry(parent, j - 1, edit.At(left, left->n - 1));
      edit.SetChild(left, left->n, edit.ChildOf(left, left->n - 1));
      edit.EraseItem(left, left->n - 1);
      break;
    }
    if (right != nullptr && right->n > half) {
      // Rotate left: the separator comes down to y, right's first key goes up.
      std::memcpy(sep.data(), edit.At(parent, j), m.item_size);
      ntx::Put32(sep.data(), edit.ChildOf(y, y->n));
      edit.InsertItem(y, y->n, sep.data());
      edit.SetChild(y, y->n, edit.ChildOf(right, 0));
      edit.CopyEntry(parent, j, edit.At(right, 0));
      edit.EraseItem(right, 0);
      break;
    }
    Node* a = left != nullptr ? left : y;   // the page that absorbs
    Node* b = left != nullptr ? y : right;  // the page that leaves the tree
    if (b == nullptr) break;                // an only child: nothing to merge with
    const uint32_t k = left != nullptr ? j - 1 : j;
    if (a->n + 1 + b->n > m.max_items) break;  // cannot happen with half-full neighbours
    edit.CopyEntry(a, a->n, edit.At(parent, k));
    a->items.insert(a->items.end(), b->items.begin(), b->items.end());
    a->n += 1 + b->n;
    edit.SetChild(parent, k + 1, a->off);
    edit.EraseItem(parent, k);
    edit.Release(b);
  }
  Node* root = nodes.front();
  if (root->n == 0 && edit.ChildOf(root, 0) != 0) {
    edit.set_root(edit.ChildOf(root, 0));
    edit.Release(root);
  }
  XB_RETURN_IF_ERROR(edit.Commit());
  if (m.cur.at == Impl::At::kKey) m.stale = true;
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Structural check.

class NtxFile::Impl::TreeChecker {
 public:
  TreeChecker(Impl* m, bool unique, uint64_t file_size,
              std::vector<std::pair<std::string, uint32_t>>* out)
      : m_(m), unique_(unique), file_size_(file_size), out_(out),
        state_(file_size / kPageSize, kUnseen) {}

  void Run() {
    Visit(m_->root, 0);
    CheckFreeList();
    uint64_t stray = 0;
    for (size_t p = 1; p < state_.size(); ++p) stray += state_[p] == kUnseen;
    if (stray != 0)
      Warn(std::to_string(stray) + " page(s) neither in the tree nor in the free list");
  }

  const std::vector<std::string>& errors() const { return errors_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  size_t dropped() const { return dropped_; }

 private:
  enum : uint8_t { kUnseen, kInTree, kFree };
  static constexpr size_t kMaxMessages = 100;

  void Error(uint32_t page, const std::string& what) {
    if (errors_.size() < kMaxMessages) errors_.push_back("page " + Hex(page) + ": " + what);
    else ++dropped_;
  }
  void Warn(const std::string& what) {
    if (warnings_.size() < kMaxMessages) warnings_.push_back("warning: " + what);
  }
  bool ValidAddress(uint32_t off) const {
    return off >= kPageSize && off % kPageSize == 0 && off + uint64_t{kPageSize} <= file_size_;
  }
  bool Read(uint32_t off, uint8_t* page) {
    size_t got = 0;
    Status st = m_->file->ReadAt(off, page, kPageSize, &got);
    if (!st.ok() || got < kPageSize) {
      Error(off, "cannot be read");
      return false;
    }
    return true;
  }

  void Visit(uint32_t off, int depth) {
    if (depth >= ntx::kMaxDepth) {
      Error(off, "tree deeper than " + std::to_string(ntx::kMaxDepth) + " levels");
      return;
    }
    if (!ValidAddress(off)) {
      Error(off, "child address outside the file or not on a page boundary");
      return;
    }
    if (state_[off / kPageSize] != kUnseen) {
      Error(off, "reached twice (pages form a loop or share a subtree)");
      return;
    }
    state_[off / kPageSize] = kInTree;
    uint8_t page[kPageSize];
    if (!Read(off, page)) return;
    const uint32_t n = Impl::Count(page);
    if (n > m_->max_items) {
      Error(off, "holds " + std::to_string(n) + " keys, more than " + std::to_string(m_->max_items));
      return;
    }
    bool slot_used[kPageSize] = {};
    const uint8_t* items[ntx::kPageSize / (ntx::kItemHeader + 1) + 1];
    uint32_t children = 0;
    for (uint32_t i = 0; i <= n; ++i) {
      items[i] = m_->Item(page, i);
      if (items[i] == nullptr) {
        Error(off, "slot " + std::to_string(i) + " points outside the page");
        return;
      }
      const size_t o = static_cast<size_t>(items[i] - page);
      if (slot_used[o]) {
        Error(off, "two keys share one slot");
        return;
      }
      slot_used[o] = true;
      children += Impl::Child(items[i]) != 0;
    }
    if (children != 0 && children != n + 1) {
      Error(off, "mixes leaf and branch entries");
      return;
    }
    if (off != m_->root && n < m_->half_items)
      Warn("page " + Hex(off) + " holds " + std::to_string(n) + " keys, fewer than half (" +
           std::to_string(m_->half_items) + ")");
    if (children == 0) {
      if (leaf_depth_ < 0) leaf_depth_ = depth;
      else if (leaf_depth_ != depth) Error(off, "leaf at depth " + std::to_string(depth) +
                                                     ", others at " + std::to_string(leaf_depth_));
    }
    for (uint32_t i = 0; i <= n; ++i) {
      if (children != 0) Visit(Impl::Child(items[i]), depth + 1);
      if (i < n) Emit(off, Impl::Key(items[i]), Impl::Rec(items[i]));
    }
  }

  void Emit(uint32_t off, const uint8_t* key, uint32_t rec) {
    if (have_prev_) {
      const int c = m_->order.Compare(reinterpret_cast<const uint8_t*>(prev_.data()), key, m_->key_len);
      if (c > 0) Error(off, "key of record " + std::to_string(rec) + " out of order");
      else if (c == 0 && unique_) Error(off, "duplicate key (record " + std::to_string(rec) + ") in a UNIQUE index");
    }
    prev_.assign(reinterpret_cast<const char*>(key), m_->key_len);
    have_prev_ = true;
    if (out_ != nullptr) out_->emplace_back(prev_, rec);
  }

  void CheckFreeList() {
    uint8_t page[kPageSize];
    for (uint32_t off = m_->free_head; off != 0;) {
      if (!ValidAddress(off)) {
        Error(off, "free-list entry outside the file");
        return;
      }
      uint8_t& s = state_[off / kPageSize];
      if (s != kUnseen) {
        Error(off, s == kFree ? "free list loops" : "in the free list and in the tree");
        return;
      }
      s = kFree;
      if (!Read(off, page)) return;
      const uint8_t* item = m_->Item(page, 0);
      if (Impl::Count(page) != 0 || item == nullptr) {
        Error(off, "free page holding keys");
        return;
      }
      off = Impl::Child(item);
    }
  }

  Impl* m_;
  bool unique_;
  uint64_t file_size_;
  std::vector<std::pair<std::string, uint32_t>>* out_;
  std::vector<uint8_t> state_;
  std::vector<std::string> errors_, warnings_;
  size_t dropped_ = 0;
  int leaf_depth_ = -1;
  std::string prev_;
  bool have_prev_ = false;
};

Status NtxFile::Walk(std::vector<std::pair<std::string, uint32_t>>* out, std::string* problems) {
  Impl& m = *impl_;
  if (!m.file) return Status::Error(GenCode::kNoOrder, sub::kInvalidOrder, "Index file is closed");
  XB_RETURN_IF_ERROR(m.LockIndex(false));
  Status st = m.RefreshHeader();
  auto size = m.file->Size();
  if (st.ok() && !size.ok()) st = size.status();
  if (!st.ok()) {
    m.UnlockIndex();
    return st;
  }
  Impl::TreeChecker check(&m, info_.unique, size.value(), out);
  check.Run();
  m.UnlockIndex();
  std::string text;
  for (const std::string& e : check.errors()) text += e + "\n";
  if (check.dropped() != 0) text += "... " + std::to_string(check.dropped()) + " more problems\n";
  for (const std::string& w : check.warnings()) text += w + "\n";
  if (problems != nullptr) *problems = text;
  if (!check.errors().empty()) return m.Corrupt(check.errors().front());
  return Status::Ok();
}

}  // namespace xb
