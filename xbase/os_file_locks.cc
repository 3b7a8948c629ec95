// Byte-range locks of an OsFile, counted per holder.  All handles of the
// process share one open file description, and the kernel keeps one lock
// state per byte for it: the first Unlock of a range shared by two work
// areas would free it for other processes while the second still counts on
// it.  So every lock call enters a hold, and the kernel is told, byte by
// byte, the strongest lock the remaining holds ask for.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "xbase/os_file.h"

namespace xb {

namespace {

constexpr uint64_t kToEnd = static_cast<uint64_t>(INT64_MAX);

enum Level { kUnlocked = 0, kRead = 1, kWrite = 2 };

// One stretch of bytes whose lock changes.
struct Change {
  uint64_t start, end;
  Level to;
};

template <typename Hold>
Level LevelAt(const std::vector<Hold>& holds, uint64_t at) {
  Level l = kUnlocked;
  for (const Hold& h : holds) {
    if (h.start <= at && at < h.end) l = std::max(l, h.write ? kWrite : kRead);
  }
  return l;
}

// The stretches of [start, end) whose level differs between two sets of
// holds, raises and lowerings alike.
template <typename Hold>
std::vector<Change> Changes(const std::vector<Hold>& before, const std::vector<Hold>& after, uint64_t start,
                            uint64_t end) {
  std::vector<uint64_t> cuts = {start, end};
  for (const auto* set : {&before, &after}) {
    for (const Hold& h : *set) {
      if (h.start > start && h.start < end) cuts.push_back(h.start);
      if (h.end > start && h.end < end) cuts.push_back(h.end);
    }
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<Change> out;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const Level from = LevelAt(before, cuts[i]), to = LevelAt(after, cuts[i]);
    if (from == to) continue;
    if (!out.empty() && out.back().end == cuts[i] && out.back().to == to) {
      out.back().end = cuts[i + 1];
    } else {
      out.push_back({cuts[i], cuts[i + 1], to});
    }
  }
  return out;
}

template <typename Hold>
bool Overlaps(const std::vector<Hold>& holds, uint64_t start, uint64_t end) {
  for (const Hold& h : holds) {
    if (h.start < end && start < h.end) return true;
  }
  return false;
}

template <typename Hold>
void RemoveHold(std::vector<Hold>* holds, const Hold& which) {
  for (size_t i = holds->size(); i-- > 0;) {
    const Hold& h = (*holds)[i];
    if (h.start == which.start && h.end == which.end && h.write == which.write) {
      holds->erase(holds->begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// Sets the description's lock on one stretch; false with errno on failure.
bool SetLock(int fd, const Change& c, bool wait) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = c.to == kWrite ? F_WRLCK : c.to == kRead ? F_RDLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(c.start);
  fl.l_len = c.end == kToEnd ? 0 : static_cast<off_t>(c.end - c.start);
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

uint64_t EndOf(uint64_t start, uint64_t len) {
  return len == 0 || len >= kToEnd - start ? kToEnd : start + len;
}

}  // namespace

bool OsFile::Acquire(uint64_t start, uint64_t len, bool write, bool wait) {
  if (abandoned_.load(std::memory_order_relaxed) || fd_ < 0) {
    errno = ENOLCK;
    return false;
  }
  const Hold mine{start, EndOf(start, len), write && !read_only_};
  std::unique_lock<std::mutex> lock(lock_mu_);
  if (!Overlaps(holds_, mine.start, mine.end)) {
    // The common case, bytes no other holder has: one call, no bookkeeping.
    const Change c{mine.start, mine.end, mine.write ? kWrite : kRead};
    bool ok = SetLock(fd_, c, false);
    if (!ok && wait && (errno == EAGAIN || errno == EACCES)) {
      holds_.push_back(mine);  // entered first, as below
      lock.unlock();
      ok = SetLock(fd_, c, true);
      lock.lock();
      if (!ok) RemoveHold(&holds_, mine);  // nothing was taken
      return ok;
    }
    if (ok) holds_.push_back(mine);
    return ok;
  }
  std::vector<Hold> before = holds_;
  holds_.push_back(mine);
  // A raise over a stretch of several holds' bytes may take several calls;
  // each call is all or nothing in the kernel.
  const std::vector<Change> raises = Changes(before, holds_, mine.start, mine.end);
  bool ok = true;
  for (const Change& c : raises) {
    if (!(ok = SetLock(fd_, c, false))) break;
  }
  if (!ok && wait && (errno == EAGAIN || errno == EACCES)) {
    // Wait without the mutex: the lease keeper may need it meanwhile.  The
    // hold is entered already, so the keeper leaves these bytes locked.
    lock.unlock();
    ok = true;
    for (const Change& c : raises) {
      if (!(ok = SetLock(fd_, c, true))) break;
    }
    lock.lock();
  }
  if (ok) return true;
  const int err = errno;
  // Back to what the other holds ask for (the keeper may have ended a lease
  // meanwhile, so recompute rather than replay).
  before = holds_;
  RemoveHold(&holds_, mine);
  for (const Change& c : Changes(before, holds_, mine.start, mine.end)) (void)SetLock(fd_, c, false);
  errno = err;
  return false;
}

void OsFile::ReleaseHold(uint64_t start, uint64_t len) {
  const uint64_t end = EndOf(start, len);
  std::lock_guard<std::mutex> lock(lock_mu_);
  for (size_t i = holds_.size(); i-- > 0;) {
    if (holds_[i].start != start || holds_[i].end != end) continue;
    const Hold gone = holds_[i];
    holds_.erase(holds_.begin() + static_cast<std::ptrdiff_t>(i));
    if (fd_ < 0 || abandoned_.load(std::memory_order_relaxed)) return;
    if (!Overlaps(holds_, start, end)) {
      (void)SetLock(fd_, {start, end, kUnlocked}, false);
      return;
    }
    // Only lowerings: unlocks, and a write lock going back to the read lock
    // another holder keeps.  Neither can fail.
    std::vector<Hold> before = holds_;
    before.push_back(gone);
    for (const Change& c : Changes(before, holds_, start, end)) (void)SetLock(fd_, c, false);
    return;
  }
}

bool OsFile::TryLock(uint64_t start, uint64_t len, bool write) {
  if (mode_ == ShareMode::kExclusive) return true;  // nobody else can have it open
  return Acquire(start, len, write, false);
}

Status OsFile::LockWait(uint64_t start, uint64_t len, bool write) {
  if (mode_ == ShareMode::kExclusive) return Status::Ok();
  // Waiting for a write lock while holding read leases could deadlock with a
  // writer that waits for one of them (open-file-description locks get no
  // deadlock detection from the kernel).
  if (write) ReleaseReadLeases();
  if (!Acquire(start, len, write, true))
    return Status::Error(GenCode::kLock, sub::kLockError, "Lock error", path_, "lock", errno);
  return Status::Ok();
}

void OsFile::Unlock(uint64_t start, uint64_t len) {
  if (mode_ == ShareMode::kExclusive) return;
  ReleaseHold(start, len);
}

}  // namespace xb
