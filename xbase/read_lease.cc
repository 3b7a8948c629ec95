// Index read leases and their keeper.
//
// A pass over a shared index would pay a lock and an unlock per step; the
// lease keeps the index read lock across steps instead.  Other programs
// wait for that lock without a time limit (their screens freeze while they
// wait), so the lease must end on time whatever this process does between
// its steps: a thread of its own, the keeper, ends every lease that no read
// is using once it is kLeaseNanos old; a lease in use when it falls due is
// ended by that read as it finishes; and a busy reader looks at the clock
// itself every few reads, since on a loaded machine the keeper may wake
// late.  Ending a lease while another program waits to write hands the
// lock over: the writer is let in before this process may lock again, for
// a writer woken by an unlock often loses the race to our next step, at
// worst for hundreds of milliseconds in a row.
//
// Lease states (OsFile::lease_), and who moves them:
//   kNoLease  -> kInUse          the reading thread takes the lock
//   kInUse   <-> kIdle           the reading thread begins and ends a read
//   kIdle     -> kEnding         the keeper, or the reading thread
//                                (ReleaseReadLeases, Close)
//   kInUse    -> kInUseExpired   the keeper, when the lease falls due
//   kInUse    -> kEnding         the reading thread, finding it due as a
//                                read begins
//   kInUseExpired -> kEnding     the reading thread, at the end of the read
//   kEnding   -> kNoLease        whoever moved it to kEnding, once unlocked
// Only the mover of kEnding touches the lease's hold, and the file lives on
// until kNoLease (Close waits for it).
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <new>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xbase/os_file.h"

namespace xb {

namespace {

// How long a writer that was waiting for our lease gets to take the lock
// before this process may lock again; normally it takes microseconds, on a
// loaded machine a woken process may wait some milliseconds for a processor.
constexpr int64_t kHandoverNanos = 20'000'000;
// After a writer did not come in time, how long leases end without waiting
// for one.
constexpr int64_t kNoHandoverNanos = 100'000'000;
// Reads between two looks at the clock by the reading thread (a clock read
// costs more than an index step here).
constexpr uint32_t kUsesPerClockLook = 64;

int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// True when some process of this machine waits for a write lock
// overlapping [start, end) of the file (device `dev`, inode `ino`), as
// /proc/locks shows blocked requests ("->").  Without /proc, or where the
// file system names its device there otherwise than in stat() (btrfs
// subvolumes), this sees no writer, and the lease then ends on time without
// a handover.
bool WriterWaiting(uint64_t dev, uint64_t ino, uint64_t start, uint64_t end) {
  const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buf[16384];
  ssize_t r;
  while ((r = ::read(fd, buf, sizeof buf)) > 0 || (r < 0 && errno == EINTR)) {
    if (r > 0) text.append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(static_cast<dev_t>(dev)), minor(static_cast<dev_t>(dev)),
                static_cast<unsigned long long>(ino));
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t arrow = line.find("->");
    if (arrow == std::string::npos) continue;
    // -> POSIX ADVISORY WRITE <pid> <major:minor:inode> <first> <last|EOF>
    std::istringstream fields(line.substr(arrow + 2));
    std::string kind, advisory, type, pid, file, first, last;
    if (!(fields >> kind >> advisory >> type >> pid >> file >> first >> last)) continue;
    if (type != "WRITE" || file != id) continue;
    const uint64_t lo = std::strtoull(first.c_str(), nullptr, 10);
    const uint64_t hi = last == "EOF" ? UINT64_MAX : std::strtoull(last.c_str(), nullptr, 10);
    if (lo < end && hi >= start) return true;
  }
  return false;
}

}  // namespace

// The leases of the process and the thread that ends them on time.  Never
// destroyed: the thread runs until the process ends.
class LeaseKeeper {
 public:
  static LeaseKeeper& Get() {
    static LeaseKeeper* k = new LeaseKeeper;
    return *k;
  }

  // A lease just taken (kInUse).
  void Add(OsFile* f) {
    std::lock_guard<std::mutex> lock(mu_);
    leased_.push_back(f);
    if (!running_) Start();
    // A keeper asleep until some lease falls due wakes in time anyway.
    if (waiting_for_leases_) cv_.notify_all();
  }

  // The end of a lease whose hold is released: kNoLease, and whoever waits
  // for that goes on.
  void Remove(OsFile* f) {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase(leased_, f);
    f->lease_.store(OsFile::kNoLease, std::memory_order_release);
    cv_.notify_all();
  }

  void WaitEnded(OsFile* f) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [f] { return f->lease_.load(std::memory_order_acquire) != OsFile::kEnding; });
  }

  std::vector<OsFile*> Leased() {
    std::lock_guard<std::mutex> lock(mu_);
    return leased_;
  }

 private:
  LeaseKeeper() {
    // A child of fork() has no keeper and holds no lease: the leases it
    // inherits are its parent's, on descriptions the two share.
    ::pthread_atfork([] { Get().Prepare(); }, [] { Get().Resume(); }, [] { Get().ForgetInChild(); });
  }

  void Start() {
    running_ = true;
    // Signals meant for the program must not land on this thread.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread([this] { Run(); }).detach();
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  void Run() {
    std::unique_lock<std::mutex> round(round_);
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      const int64_t now = NowNanos();
      int64_t next = INT64_MAX;
      OsFile* due = nullptr;
      for (OsFile* f : leased_) {
        const uint8_t s = f->lease_.load(std::memory_order_acquire);
        if (s != OsFile::kIdle && s != OsFile::kInUse) continue;  // someone else ends it
        const int64_t deadline = f->lease_since_ + OsFile::kLeaseNanos;
        if (deadline <= now) {
          due = f;
          break;
        }
        next = std::min(next, deadline);
      }
      if (due == nullptr) {
        round.unlock();
        if (next == INT64_MAX) {
          waiting_for_leases_ = true;
          cv_.wait(lock);
          waiting_for_leases_ = false;
        } else {
          cv_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
        }
        // round_ before mu_, as everywhere.
        lock.unlock();
        round.lock();
        lock.lock();
        continue;
      }
      uint8_t s = OsFile::kIdle;
      if (due->lease_.compare_exchange_strong(s, OsFile::kEnding, std::memory_order_acq_rel)) {
        lock.unlock();
        due->EndLease(true);
        lock.lock();
      } else if (s == OsFile::kInUse) {
        due->lease_.compare_exchange_strong(s, OsFile::kInUseExpired, std::memory_order_acq_rel);
      }
    }
  }

  // fork(): the keeper is between leases and the list is still.
  void Prepare() {
    round_.lock();
    mu_.lock();
  }
  void Resume() {
    mu_.unlock();
    round_.unlock();
  }
  void ForgetInChild() {
    // The keeper may have been waiting on the condition variable: in the
    // child that waiter does not exist, and would block every notify.
    new (&cv_) std::condition_variable;
    for (OsFile* f : leased_) {
      std::lock_guard<std::mutex> held(f->lock_mu_);
      const uint64_t end = f->lease_start_ + f->lease_len_;
      for (size_t i = f->holds_.size(); i-- > 0;) {
        const OsFile::Hold& h = f->holds_[i];
        if (h.start == f->lease_start_ && h.end == end && !h.write) {
          f->holds_.erase(f->holds_.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
      f->lease_.store(OsFile::kNoLease);
    }
    leased_.clear();
    running_ = false;
    waiting_for_leases_ = false;
    Resume();
  }

  std::mutex round_;  // held by the keeper while it works on a lease
  std::mutex mu_;     // leased_, running_, and the ends of leases
  std::condition_variable cv_;
  std::vector<OsFile*> leased_;
  bool running_ = false;
  bool waiting_for_leases_ = false;  // the keeper sleeps until one is taken
};

Status OsFile::BeginLeasedRead(uint64_t start, uint64_t len) {
  if (mode_ == ShareMode::kExclusive) return Status::Ok();
  uint8_t s = kIdle;
  if (lease_.compare_exchange_strong(s, kInUse, std::memory_order_acquire)) {
    // A busy reader looks at the clock itself now and then: the keeper,
    // asleep on a loaded machine, may wake late.
    const bool due = ++lease_uses_ % kUsesPerClockLook == 0 && NowNanos() - lease_since_ >= kLeaseNanos;
    if (!due && lease_start_ == start && lease_len_ == len) return Status::Ok();
    lease_.store(kEnding);
    EndLease(due);
  } else if (s == kEnding) {
    LeaseKeeper::Get().WaitEnded(this);
  } else if (s != kNoLease) {
    return Status::Ok();  // a read inside a read: the outer one keeps it
  }
  if (!Acquire(start, len, false, true)) {
    const int err = errno;
    if (abandoned_.load(std::memory_order_relaxed)) return Unusable("lock");
    return Status::Error(GenCode::kLock, sub::kLockError, "Lock error", path_, "lock", err);
  }
  lease_start_ = start;
  lease_len_ = len;
  lease_since_ = NowNanos();
  lease_.store(kInUse, std::memory_order_release);
  LeaseKeeper::Get().Add(this);
  return Status::Ok();
}

void OsFile::EndLeasedRead() {
  if (mode_ == ShareMode::kExclusive) return;
  uint8_t s = kInUse;
  if (lease_.compare_exchange_strong(s, kIdle, std::memory_order_release)) return;
  if (s == kInUseExpired) {
    lease_.store(kEnding);
    EndLease(true);
  }
}

void OsFile::EndLease(bool let_writer_in) {
  const uint64_t end = lease_start_ + lease_len_;
  // Seen before the unlock: the unlock wakes the writer and the kernel
  // takes it off the list of waiters before it runs.
  const bool writer = let_writer_in && fd_ >= 0 && !abandoned_.load() && NowNanos() >= no_handover_until_ &&
                      WriterWaiting(dev_, ino_, lease_start_, end);
  ReleaseHold(lease_start_, lease_len_);
  if (writer) {
    // Until the writer holds the lock.  Other readers' locks may keep it
    // out a while longer; ours stays off meanwhile, or readers taking turns
    // would starve it.  A writer that never comes (it gave up, or someone
    // holds the lock for long) costs one wait, and the next handovers are
    // skipped for a while.
    const int64_t give_up = NowNanos() + kHandoverNanos;
    for (;;) {
      struct flock fl;
      std::memset(&fl, 0, sizeof fl);
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = static_cast<off_t>(lease_start_);
      fl.l_len = static_cast<off_t>(lease_len_);
      if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_WRLCK) break;
      const int64_t now = NowNanos();
      if (now > give_up) {
        no_handover_until_ = now + kNoHandoverNanos;
        break;
      }
      ::sched_yield();
    }
  }
  LeaseKeeper::Get().Remove(this);
}

void OsFile::DropLease() {
  for (;;) {
    uint8_t s = lease_.load(std::memory_order_acquire);
    if (s == kNoLease) return;
    if (s == kEnding) {
      LeaseKeeper::Get().WaitEnded(this);
      continue;
    }
    // Idle, or in use by a read that will never finish (a fatal signal
    // left it): ends here.
    if (lease_.compare_exchange_strong(s, kEnding)) {
      EndLease(false);
      return;
    }
  }
}

void ReleaseReadLeases() {
  LeaseKeeper& keeper = LeaseKeeper::Get();
  for (OsFile* f : keeper.Leased()) {
    uint8_t s = OsFile::kIdle;
    if (f->lease_.compare_exchange_strong(s, OsFile::kEnding)) {
      f->EndLease(false);
    } else if (s == OsFile::kInUse) {
      f->lease_.compare_exchange_strong(s, OsFile::kInUseExpired);
    } else if (s == OsFile::kEnding) {
      keeper.WaitEnded(f);
    }
  }
}

}  // namespace xb
