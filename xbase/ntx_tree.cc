// NtxFile key changes (Insert, Remove, Replace) and the structural check
// (Walk, CountRepeats).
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
//
// Crash safety.  A change writes its pages one at a time, so a process
// killed during a change leaves some prefix of those writes on disk.  The
// order of the writes keeps this invariant after every prefix:
//
//   every pair the change does not remove can still be found by a seek from
//   the root the header names, and the free list holds only free pages.
//
// A pair may then be held twice, or one record under its old and its new
// key, and a walk may meet a page from two parents: the index is stale
// (Walk and CountRepeats count such repeats; a rebuild cures it), but no
// key is ever missing.  It follows from three rules:
//  * a page that gives up an entry or a child (to its parent, a sibling or
//    a new page) is written after the page that receives it;
//  * a page leaves the tree (is written as a free page) only after nothing
//    on disk points to it any more, and joins the free list in a header
//    written after it; a page taken from the free list leaves it in a header
//    written before the page is overwritten;
//  * the header moves the root only once the new root is complete, and
//    before the old root gives up anything or is freed.
// So TreeEdit::Commit writes, in this order:
//  1. images taken with WriteFirst;
//  2. the header, when pages were taken from the free list;
//  3. new pages (nothing on disk reaches them yet);
//  4. the other pages, every receiver before the page it takes from
//     (TreeEdit::Before), with the header that moves the root as early as
//     the third rule lets it;
//  5. the header, when pages joined the free list, or when none was
//     written yet (it only bumps the version then, which is safe anywhere).
// What each change records:
//  * insert with splits: the lower half of a page goes to a new page (3)
//    and its middle key to the parent, which is written before the split
//    page (the parent gains, the page loses): new pages, pages that gain,
//    pages that lose.  A root split writes the new root (3) and the header
//    before the old root gives up its lower half.
//  * removal of a key of an inner page: its in-order predecessor is copied
//    into its place and dropped from its leaf.  The inner page is written
//    first (1), in just that state, so the predecessor is on disk twice
//    before the leaf loses it; without this the inner page and the leaf
//    could each wait for the other when the refill below also moves a key
//    between them.
//  * refill of an underfull page by rotation: the page (takes the
//    separator), then the parent (takes the neighbour's key), then the
//    neighbour (gives it, and maybe a child).  By merge: the page that
//    absorbs, then the parent (drops the separator and the pointer), then
//    the page that leaves the tree, then the header (free list).  A root
//    left without keys: its only child becomes the root in a header
//    written before the old root is freed.
// Commit checks that these orders leave no cycle.  Other processes never
// see a change half done: the write lock covers it all.
//
// A key change (Replace) is an insert of the new pair and then a removal of
// the old one, each committed this way, under one hold of the write lock:
// another process sees the record under one key, before or after, and a
// crash in between leaves it under both.
#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_set>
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
  bool fresh = false;     // allocated by this change: nothing on disk reaches it
  bool released = false;  // left the tree: written as a free page
  std::vector<uint8_t> written;  // the image WriteFirst put on disk, if any
  // Commit's bookkeeping.
  bool pending = false;
  uint32_t waits = 0;  // pages still to be written before this one
};

}  // namespace

class NtxFile::Impl::TreeEdit {
 public:
  explicit TreeEdit(Impl* m)
      : m_(m), isz_(m->item_size), root_(m->root), free_head_(m->free_head), end_(m->file_end) {
    nodes_.reserve(8);
  }

  uint32_t root() const { return root_; }
  void set_root(uint32_t r) { root_ = r; }

  Node* Get(uint32_t off, Status* st) {
    if (Node* x = Touched(off)) return x;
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
    nodes_.push_back(std::move(x));
    return nodes_.back().get();
  }

  Node* Allocate(Status* st) {
    assert(!released_any_);  // a freed page must not come back in the same change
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
      popped_ = true;
    } else {
      if (end_ + uint64_t{kPageSize} > 0xFFFFFFFFull) {
        *st = Status::Error(GenCode::kLimit, sub::kLimit, "Index file would exceed 4 GB", m_->path,
                            "write");
        return nullptr;
      }
      auto fresh = std::make_unique<Node>();
      fresh->off = static_cast<uint32_t>(end_);
      end_ += kPageSize;
      nodes_.push_back(std::move(fresh));
      x = nodes_.back().get();
    }
    x->n = 0;
    x->items.assign(isz_, 0);
    x->dirty = true;
    x->fresh = true;
    return x;
  }

  // The page leaves the tree for the head of the free list.  The caller
  // orders it after the page that pointed to it (Before), or moves the
  // root away from it.
  void Release(Node* x) {
    assert(!popped_ && !x->fresh);
    x->n = 0;
    x->items.assign(isz_, 0);
    SetChild(x, 0, free_head_);
    free_head_ = x->off;
    x->released = true;
    released_any_ = true;
  }

  // `first` must reach the disk before `then`: then gives up something
  // first receives.
  void Before(Node* first, Node* then) {
    if (first != then) edges_.emplace_back(first, then);
  }

  // Writes x as it is now ahead of everything else at Commit (see the file
  // comment).  Its final image is written again in its turn if it differs.
  void WriteFirst(Node* x) {
    assert(!x->fresh);
    x->written.resize(kPageSize);
    Image(x, x->written.data());
    early_.push_back(x);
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

  // Writes the change in the order the file comment gives.  On failure the
  // object remembers what the disk now holds (the header last written, the
  // end of the file) so that the next change starts from there.
  Status Commit() {
    version_ = static_cast<uint16_t>(m_->version + 1);
    const Status st = WriteInOrder();
    if (header_written_) {
      m_->version = version_;
      m_->root = disk_root_;
      m_->free_head = disk_free_;
    }
    m_->file_end = end_;  // pages past the old end may be on disk either way
    return st;
  }

 private:
  void Image(const Node* x, uint8_t* page) const {
    const uint32_t max = m_->max_items;
    assert(x->n <= max);
    std::memset(page, 0, kPageSize);
    ntx::Put16(page + ntx::kCountOff, x->n);
    for (uint32_t i = 0; i <= max; ++i)
      ntx::Put16(page + ntx::kSlotTableOff + 2 * i, m_->first_slot + i * isz_);
    std::memcpy(page + m_->first_slot, x->items.data(), x->items.size());
  }

  Status WriteNode(Node* x) {
    uint8_t page[kPageSize];
    Image(x, page);
    if (!x->written.empty() && std::memcmp(page, x->written.data(), kPageSize) == 0) return Status::Ok();
    return m_->file->WriteAt(x->off, page, kPageSize);
  }

  Status WriteHeader(uint32_t root, uint32_t free_head) {
    uint8_t head[ntx::kShortHeaderSize];
    ntx::Put16(head + ntx::kSignatureOff, m_->signature);
    ntx::Put16(head + ntx::kVersionOff, version_);
    ntx::Put32(head + ntx::kRootOff, root);
    ntx::Put32(head + ntx::kFreeOff, free_head);
    XB_RETURN_IF_ERROR(m_->file->WriteAt(0, head, sizeof head));
    header_written_ = true;
    disk_root_ = root;
    disk_free_ = free_head;
    return Status::Ok();
  }

  Status WriteInOrder() {
    // Most changes touch one page: nothing to order.
    if (nodes_.size() == 1 && early_.empty() && !popped_ && !released_any_ && root_ == m_->root) {
      if (nodes_[0]->dirty) XB_RETURN_IF_ERROR(WriteNode(nodes_[0].get()));
      return WriteHeader(root_, free_head_);
    }
    for (Node* x : early_) XB_RETURN_IF_ERROR(m_->file->WriteAt(x->off, x->written.data(), kPageSize));
    if (popped_) XB_RETURN_IF_ERROR(WriteHeader(m_->root, free_head_));
    size_t left = 0;  // pages of step 4, in the order the change touched them
    for (auto& x : nodes_) {
      if (!x->dirty) continue;
      if (x->fresh) {
        XB_RETURN_IF_ERROR(WriteNode(x.get()));
      } else {
        x->pending = true;
        ++left;
      }
    }
    for (auto [first, then] : edges_) {
      assert(!then->fresh);  // nothing is taken back from a new page
      if (first->pending && then->pending) ++then->waits;
    }
    // The root move: after the new root is complete, before the old one
    // gives anything up.
    bool root_move = root_ != m_->root;
    Node* new_root = nullptr;
    Node* old_root = nullptr;
    if (root_move) {
      new_root = Touched(root_);
      old_root = Touched(m_->root);
      if (new_root != nullptr && !new_root->pending) new_root = nullptr;
      if (old_root != nullptr && !old_root->pending) old_root = nullptr;
      if (old_root != nullptr) ++old_root->waits;
    }
    // Freed pages are not on disk as free pages yet when the root moves.
    const uint32_t free_at_move = released_any_ ? m_->free_head : free_head_;
    while (left > 0 || root_move) {
      if (root_move && (new_root == nullptr || !new_root->pending)) {
        XB_RETURN_IF_ERROR(WriteHeader(root_, free_at_move));
        root_move = false;
        if (old_root != nullptr) --old_root->waits;
        continue;
      }
      Node* next = nullptr;
      for (auto& x : nodes_) {
        if (x->pending && x->waits == 0) {
          next = x.get();
          break;
        }
      }
      if (next == nullptr) {
        assert(false && "write order has a cycle");
        return m_->Corrupt("internal error: no safe order for the page writes of a change");
      }
      XB_RETURN_IF_ERROR(WriteNode(next));
      next->pending = false;
      --left;
      for (auto [first, then] : edges_)
        if (first == next && then->pending) --then->waits;
    }
    if (!header_written_ || released_any_) XB_RETURN_IF_ERROR(WriteHeader(root_, free_head_));
    return Status::Ok();
  }

  // The page if this change has read or made it.
  Node* Touched(uint32_t off) const {
    for (const auto& x : nodes_)
      if (x->off == off) return x.get();
    return nullptr;
  }

  Impl* m_;
  uint32_t isz_;
  uint32_t root_, free_head_;
  uint64_t end_;
  std::vector<std::unique_ptr<Node>> nodes_;  // in the order the change touched them
  std::vector<std::pair<Node*, Node*>> edges_;  // Before(first, then)
  std::vector<Node*> early_;
  bool popped_ = false;        // pages taken from the free list
  bool released_any_ = false;  // pages given to the free list
  uint16_t version_ = 0;
  bool header_written_ = false;
  uint32_t disk_root_ = 0, disk_free_ = 0;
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

Status NtxFile::Impl::InsertPair(std::string_view key, uint32_t rec, bool unique) {
  if (key.size() != key_len) return KeyLengthError(path, key_len, key.size());
  const auto* k = reinterpret_cast<const uint8_t*>(key.data());

  // Find the leaf slot after every equal key (after every smaller pair when
  // the file asks for record order among equal keys).
  Level trail[ntx::kMaxDepth];
  int depth = 0;
  Status st;
  for (uint32_t page = root;;) {
    if (depth == ntx::kMaxDepth) return CorruptPage(page, "tree too deep (pages form a loop)");
    const uint8_t* p = LoadPage(page, &st);
    if (p == nullptr) return st;
    uint32_t lo = 0, hi = Count(p);
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const uint8_t* item = Item(p, mid);
      if (item == nullptr) return CorruptPage(page, "slot offset outside the page");
      const int cmp = order.Compare(Key(item), k, key_len);
      if (cmp < 0 || (cmp == 0 && (!sort_recno || Rec(item) <= rec))) lo = mid + 1;
      else hi = mid;
    }
    if (unique && lo > 0) {
      // Equal keys sit right before the insertion point on some level.
      const uint8_t* prev = Item(p, lo - 1);
      if (prev != nullptr && order.Compare(Key(prev), k, key_len) == 0) return Status::Ok();
    }
    const uint8_t* item = Item(p, lo);
    if (item == nullptr) return CorruptPage(page, "slot offset outside the page");
    trail[depth++] = Level{page, lo};
    page = Child(item);
    if (page == 0) break;
  }

  TreeEdit edit(this);
  std::vector<uint8_t> entry(item_size, 0);
  ntx::Put32(entry.data() + 4, rec);
  std::memcpy(entry.data() + ntx::kItemHeader, k, key_len);
  int level = depth - 1;
  Node* x = edit.Get(trail[level].page, &st);
  if (x == nullptr) return st;
  edit.InsertItem(x, trail[level].idx, entry.data());
  while (x->n > max_items) {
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
    Node* parent = edit.Get(trail[level].page, &st);
    if (parent == nullptr) return st;
    edit.InsertItem(parent, trail[level].idx, mid.data());
    edit.Before(parent, x);  // the middle key moves up
    x = parent;
  }
  if (cur.at == At::kKey) stale = true;
  return edit.Commit();
}

Status NtxFile::Impl::RemovePair(std::string_view key, uint32_t rec, bool unique) {
  if (key.size() != key_len) return KeyLengthError(path, key_len, key.size());
  Cursor at;
  bool exact = false;
  XB_RETURN_IF_ERROR(Find(&at, key, rec, &exact));
  if (!exact) {
    // Under UNIQUE a record whose key duplicated another's never got an
    // entry, so its absence is expected.
    if (unique) return Status::Ok();
    return Corrupt("key of record " + std::to_string(rec) + " not found in the index");
  }

  TreeEdit edit(this);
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
      if (nodes.size() >= ntx::kMaxDepth) return CorruptPage(below, "tree too deep");
      Node* y = edit.Get(below, &st);
      if (y == nullptr) return st;
      nodes.push_back(y);
      child.push_back(y->n);
      below = edit.ChildOf(y, y->n);
      if (below == 0) break;
    }
    Node* leaf = nodes.back();
    if (leaf->n == 0) return CorruptPage(leaf->off, "empty leaf inside the tree");
    edit.CopyEntry(x, i, edit.At(leaf, leaf->n - 1));
    edit.WriteFirst(x);  // the predecessor is on disk twice before the leaf drops it
    edit.EraseItem(leaf, leaf->n - 1);
  } else {
    edit.EraseItem(x, i);
  }

  // Refill under-full pages from a neighbour, or merge with it and carry the
  // shortage one level up.
  const uint32_t half = half_items;
  for (size_t d = nodes.size() - 1; d > 0; --d) {
    Node* y = nodes[d];
    if (y->n >= half) break;
    Node* parent = nodes[d - 1];
    const uint32_t j = child[d - 1];
    Node* left = nullptr;
    Node* right = nullptr;
    if (j > 0 && (left = edit.Get(edit.ChildOf(parent, j - 1), &st)) == nullptr) return st;
    if (j < parent->n && (right = edit.Get(edit.ChildOf(parent, j + 1), &st)) == nullptr) return st;
    std::vector<uint8_t> sep(item_size);
    if (left != nullptr && left->n > half) {
      // Rotate right: the separator comes down to y, left's last key goes up.
      std::memcpy(sep.data(), edit.At(parent, j - 1), item_size);
      ntx::Put32(sep.data(), edit.ChildOf(left, left->n));
      edit.InsertItem(y, 0, sep.data());
      edit.CopyEntry(parent, j - 1, edit.At(left, left->n - 1));
      edit.SetChild(left, left->n, edit.ChildOf(left, left->n - 1));
      edit.EraseItem(left, left->n - 1);
      edit.Before(y, parent);     // y takes the separator
      edit.Before(parent, left);  // the parent takes left's last key
      edit.Before(y, left);       // y takes left's last child
      break;
    }
    if (right != nullptr && right->n > half) {
      // Rotate left: the separator comes down to y, right's first key goes up.
      std::memcpy(sep.data(), edit.At(parent, j), item_size);
      ntx::Put32(sep.data(), edit.ChildOf(y, y->n));
      edit.InsertItem(y, y->n, sep.data());
      edit.SetChild(y, y->n, edit.ChildOf(right, 0));
      edit.CopyEntry(parent, j, edit.At(right, 0));
      edit.EraseItem(right, 0);
      edit.Before(y, parent);
      edit.Before(parent, right);
      edit.Before(y, right);
      break;
    }
    Node* a = left != nullptr ? left : y;   // the page that absorbs
    Node* b = left != nullptr ? y : right;  // the page that leaves the tree
    if (b == nullptr) break;                // an only child: nothing to merge with
    const uint32_t k = left != nullptr ? j - 1 : j;
    if (a->n + 1 + b->n > max_items) break;  // cannot happen with half-full neighbours
    edit.CopyEntry(a, a->n, edit.At(parent, k));
    a->items.insert(a->items.end(), b->items.begin(), b->items.end());
    a->n += 1 + b->n;
    edit.SetChild(parent, k + 1, a->off);
    edit.EraseItem(parent, k);
    edit.Before(a, parent);  // a takes the separator
    edit.Before(a, b);       // and all b held
    edit.Before(parent, b);  // b is freed once the parent no longer points to it
    edit.Release(b);
  }
  Node* top = nodes.front();
  if (top->n == 0 && edit.ChildOf(top, 0) != 0) {
    edit.set_root(edit.ChildOf(top, 0));  // Commit moves the root before freeing the old one
    edit.Release(top);
  }
  if (cur.at == At::kKey) stale = true;
  return edit.Commit();
}

Status NtxFile::Insert(std::string_view key, uint32_t rec) {
  Impl::WriteSession session(impl_.get());
  XB_RETURN_IF_ERROR(session.status());
  return impl_->InsertPair(key, rec, info_.unique);
}

Status NtxFile::Remove(std::string_view key, uint32_t rec) {
  Impl::WriteSession session(impl_.get());
  XB_RETURN_IF_ERROR(session.status());
  return impl_->RemovePair(key, rec, info_.unique);
}

Status NtxFile::Replace(std::string_view old_key, std::string_view new_key, uint32_t rec) {
  Impl& m = *impl_;
  Impl::WriteSession session(&m);
  XB_RETURN_IF_ERROR(session.status());
  // Both lengths first: a bad old key must not leave the record under two.
  if (old_key.size() != m.key_len) return KeyLengthError(m.path, m.key_len, old_key.size());
  if (new_key.size() != m.key_len) return KeyLengthError(m.path, m.key_len, new_key.size());
  XB_RETURN_IF_ERROR(m.InsertPair(new_key, rec, info_.unique));
  return m.RemovePair(old_key, rec, info_.unique);
}

// ---------------------------------------------------------------------------
// Structural check.

class NtxFile::Impl::TreeChecker {
 public:
  TreeChecker(Impl* m, uint32_t root, uint32_t free_head, bool unique, uint64_t file_size,
              std::vector<std::pair<std::string, uint32_t>>* out)
      : m_(m), root_(root), free_head_(free_head), unique_(unique), file_size_(file_size), out_(out),
        state_(file_size / kPageSize, kUnseen) {}

  void Run() {
    Visit(root_, 0);
    // Beside pairs met twice, a change cut short leaves the pair it was
    // removing behind a copy of what followed it: in a stale tree order
    // breaks are part of the staleness.
    for (const std::string& e : order_errors_) {
      if (repeats_ != 0) Warn(e + " (stale index)");
      else if (errors_.size() < kMaxMessages) errors_.push_back(e);
      else ++dropped_;
    }
    if (repeats_ == 0) dropped_ += order_dropped_;
    CheckFreeList();
    uint64_t stray = 0;
    for (size_t p = 1; p < state_.size(); ++p) stray += state_[p] == kUnseen;
    if (stray != 0)
      Warn(std::to_string(stray) + " page(s) neither in the tree nor in the free list");
  }

  const std::vector<std::string>& errors() const { return errors_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  size_t dropped() const { return dropped_; }
  uint64_t repeats() const { return repeats_; }

 private:
  enum : uint8_t { kUnseen, kInTree, kFree };
  static constexpr size_t kMaxMessages = 100;
  // Record numbers below this are remembered in a bitmap, the rare others
  // in a set.
  static constexpr uint32_t kBitmapRecords = 1u << 27;
  static constexpr size_t kRunLength = 64 * kPageSize;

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
  // Through pread, not the memory view: the lockless look of CountRepeats
  // must not fault on a file another program has just cut, and a walk of a
  // whole file through a fresh view costs more than copying it.  The pages
  // of a tree lie mostly in the order the walk meets them, so they are read
  // a run at a time.
  bool Read(uint32_t off, uint8_t* page) {
    if (off < run_off_ || off + uint64_t{kPageSize} > run_off_ + run_len_) {
      run_.resize(kRunLength);
      size_t got = 0;
      if (!m_->file->ReadBulk(off, run_.data(), kRunLength, &got).ok()) got = 0;
      run_off_ = off;
      run_len_ = got;
    }
    if (off + uint64_t{kPageSize} > run_off_ + run_len_) {
      Error(off, "cannot be read");
      return false;
    }
    std::memcpy(page, run_.data() + (off - run_off_), kPageSize);
    return true;
  }
  // True the second time a record number comes.
  bool SeenBefore(uint32_t rec) {
    if (rec >= kBitmapRecords) return !high_.insert(rec).second;
    const size_t w = rec >> 6;
    if (w >= seen_.size()) seen_.resize(std::max(w + 1, 2 * seen_.size()), 0);
    const uint64_t bit = uint64_t{1} << (rec & 63);
    const bool seen = (seen_[w] & bit) != 0;
    seen_[w] |= bit;
    return seen;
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
      // A page under two parents is what a change cut short leaves (see
      // the file comment): its pairs were met the first time.  A page
      // under itself is a loop.
      if (std::find(trail_, trail_ + depth, off) == trail_ + depth) ++repeats_;
      else Error(off, "reached twice (pages form a loop)");
      return;
    }
    state_[off / kPageSize] = kInTree;
    trail_[depth] = off;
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
    if (off != root_ && n < m_->half_items)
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
    if (out_ != nullptr) out_->emplace_back(std::string(reinterpret_cast<const char*>(key), m_->key_len), rec);
    // A record met again (the same pair twice, or one record under two
    // keys) is a leftover of a change cut short, out of place by nature:
    // counted, and kept out of the order checks.
    if (SeenBefore(rec)) {
      ++repeats_;
      return;
    }
    if (have_prev_) {
      const int c = m_->order.Compare(reinterpret_cast<const uint8_t*>(prev_.data()), key, m_->key_len);
      std::string what;
      if (c > 0) what = "key of record " + std::to_string(rec) + " out of order";
      else if (c == 0 && unique_) what = "duplicate key (record " + std::to_string(rec) + ") in a UNIQUE index";
      if (what.empty()) {
      } else if (order_errors_.size() < kMaxMessages) {
        order_errors_.push_back("page " + Hex(off) + ": " + what);
      } else {
        ++order_dropped_;
      }
    }
    // Every key has the index's length: copied over, never reallocated.
    prev_.resize(m_->key_len);
    std::memcpy(prev_.data(), key, m_->key_len);
    have_prev_ = true;
  }

  void CheckFreeList() {
    uint8_t page[kPageSize];
    for (uint32_t off = free_head_; off != 0;) {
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
  uint32_t root_, free_head_;
  bool unique_;
  uint64_t file_size_;
  std::vector<std::pair<std::string, uint32_t>>* out_;
  std::vector<uint8_t> state_;
  uint32_t trail_[ntx::kMaxDepth] = {};
  std::vector<uint64_t> seen_;
  std::unordered_set<uint32_t> high_;
  uint64_t repeats_ = 0;
  std::vector<std::string> order_errors_;  // errors unless the tree is stale
  size_t order_dropped_ = 0;
  std::vector<std::string> errors_, warnings_;
  size_t dropped_ = 0;
  int leaf_depth_ = -1;
  std::string prev_;
  bool have_prev_ = false;
  std::vector<uint8_t> run_;  // the pages last read, from run_off_ on
  uint64_t run_off_ = 0, run_len_ = 0;
};

Status NtxFile::Walk(std::vector<std::pair<std::string, uint32_t>>* out, std::string* problems,
                     uint64_t* repeats) {
  Impl& m = *impl_;
  if (repeats != nullptr) *repeats = 0;
  if (!m.file) return Status::Error(GenCode::kNoOrder, sub::kInvalidOrder, "Index file is closed");
  XB_RETURN_IF_ERROR(m.LockIndex(false));
  Status st = m.RefreshHeader();
  auto size = m.file->Size();
  if (st.ok() && !size.ok()) st = size.status();
  if (!st.ok()) {
    m.UnlockIndex();
    return st;
  }
  Impl::TreeChecker check(&m, m.root, m.free_head, info_.unique, size.value(), out);
  check.Run();
  m.UnlockIndex();
  std::string text;
  for (const std::string& e : check.errors()) text += e + "\n";
  if (check.dropped() != 0) text += "... " + std::to_string(check.dropped()) + " more problems\n";
  for (const std::string& w : check.warnings()) text += w + "\n";
  if (problems != nullptr) *problems = text;
  if (repeats != nullptr) *repeats = check.repeats();
  if (!check.errors().empty()) return m.Corrupt(check.errors().front());
  return Status::Ok();
}

Status NtxFile::CountRepeats(uint64_t* repeats) {
  Impl& m = *impl_;
  *repeats = 0;
  if (!m.file) return Status::Error(GenCode::kNoOrder, sub::kInvalidOrder, "Index file is closed");
  if (m.shared) {
    // A first look without the lock, from the header as it is now (the
    // cached one is left alone: it decides when the cursor is stale).
    uint8_t head[ntx::kShortHeaderSize];
    size_t got = 0;
    auto size = m.file->Size();
    if (size.ok() && m.file->ReadAt(0, head, sizeof head, &got).ok() && got == sizeof head) {
      Impl::TreeChecker look(&m, ntx::Get32(head + ntx::kRootOff), ntx::Get32(head + ntx::kFreeOff),
                             info_.unique, size.value(), nullptr);
      look.Run();
      if (look.errors().empty() && look.repeats() == 0) return Status::Ok();
    }
  }
  // A change of another process under way can fake repeats or errors in
  // the look above; the verdict is taken under the read lock.
  return Walk(nullptr, nullptr, repeats);
}

}  // namespace xb
