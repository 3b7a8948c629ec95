// Files shared with other processes: one descriptor per file per process,
// whole-file share locks, byte-range locks and a read-only memory view.
//
// Invariants:
//  * A process holds at most one open file description per (device, inode).
//    POSIX drops every fcntl lock a process holds on a file when any of its
//    descriptors for that file closes, so a second descriptor would silently
//    release the locks of the first.  OsFile::Open hands out the existing
//    object instead, and checks shared/exclusive conflicts inside the process
//    the way other processes are excluded by flock().
//  * Byte-range locks are open-file-description locks (F_OFD_*), which
//    conflict with classic fcntl() locks taken by other xBase programs.
//    Since every handle of the process shares the one description, the
//    kernel cannot tell two work areas' locks apart: OsFile counts the
//    holders of every range and the kernel holds, byte by byte, the strongest
//    lock anyone of the process still holds there.
//  * Reads go through a MAP_SHARED view when one can be made; writes always
//    go through pwrite(), which the view sees at once.  A program that cuts
//    the file shorter under the view (one that ignores the share locks, or
//    runs on another station where they do not reach) would make a read of
//    the lost pages raise SIGBUS; the file layer catches that fault, puts
//    zero pages in their place and marks the file cut (ViewIntact), so the
//    read ends in an error instead of the process.
//  * OsFile objects are used by one thread.  The only other thread is the
//    lease keeper (read_lease.cc), which touches nothing but read leases.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <signal.h>

#include "xbase/status.h"

namespace xb {

enum class ShareMode { kShared, kExclusive };

// Case-insensitive path lookup.  Every component of `path` that does not
// exist as spelled is matched against the directory's entries without regard
// to ASCII letter case.  Returns the existing path, or, when the last
// component does not exist, the resolved directory joined with the name as
// given (so a new file is created under the caller's spelling).
std::string ResolvePathCi(const std::string& path);
bool FileExistsCi(const std::string& path);

class OsFile {
 public:
  ~OsFile();
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // Opens an existing file.  `sub_code` is the driver sub-code reported on
  // failure (1001 table, 1002 memo, 1003 index).  A conflicting share lock
  // held by another process, or by this process through another handle,
  // fails at once with os_code kOsSharingViolation and can_retry set.
  static Result<std::shared_ptr<OsFile>> Open(const std::string& path, ShareMode mode,
                                              bool read_only, int sub_code);
  // Creates (or truncates) a file and holds it exclusively.  Creating a file
  // starts long work (an index build, a pack, a work table): read leases end
  // first.
  static Result<std::shared_ptr<OsFile>> Create(const std::string& path, int sub_code);
  // Creates a file that must not exist yet (os_code EEXIST when it does),
  // never through a symbolic link at its name, and holds it exclusively.
  static Result<std::shared_ptr<OsFile>> CreateNew(const std::string& path, int sub_code);

  // Releases this handle's share of the file (the object may live on for
  // other handles of the same process).  Called by the destructor too.
  void Close();

  const std::string& path() const { return path_; }
  bool read_only() const { return read_only_; }
  ShareMode mode() const { return mode_; }

  // Reads exactly n bytes at off.  A read that ends beyond the end of the
  // file returns the bytes available in *got (may be less than n) and OK.
  Status ReadAt(uint64_t off, void* buf, size_t n, size_t* got);
  // The same, never through the view: for passes over a whole file (index
  // builds, pack), where touching every page of a fresh view costs more than
  // copying it.  A pass is long work: read leases end first.
  Status ReadBulk(uint64_t off, void* buf, size_t n, size_t* got);
  // Fails once the file was cut by another program (ViewIntact) or given up
  // after a fatal error (AbandonOpenFiles).
  Status WriteAt(uint64_t off, const void* buf, size_t n);
  Result<uint64_t> Size();
  Status Truncate(uint64_t size);
  Status Sync();

  // A pointer to [off, off+n) of the file, valid until the next call on this
  // object that may change the mapping (ReadAt, View, WriteAt beyond the
  // mapped size, Truncate).  nullptr when the range lies beyond the end of
  // the file or the file cannot be mapped; fall back to ReadAt then.
  const uint8_t* View(uint64_t off, size_t n);
  // False once a read through the view met pages that another program had
  // cut off the file: those bytes read as zeros.  A caller that read through
  // View checks this afterwards and reports the read as failed; from then on
  // View gives nothing, ReadAt reads with pread (and sees the short file),
  // and writes fail, since what this process knows of the file is stale.
  bool ViewIntact() const { return !cut_ && !MapCut(); }

  // Byte-range locks.  TryLock never waits; LockWait waits for the lock
  // (used only for the short-lived header, append, index and memo locks).
  // Each call is one holder of [start, start+len); Unlock releases the
  // latest holder of exactly that range, and the bytes stay locked while
  // any other holder in this process covers them.
  bool TryLock(uint64_t start, uint64_t len, bool write);
  Status LockWait(uint64_t start, uint64_t len, bool write);
  void Unlock(uint64_t start, uint64_t len);

  // A read lock kept across a run of short reads (index navigation), so
  // that a pass over a shared index does not pay two system calls per step.
  // BeginLeasedRead takes the lease, or reuses the one this file holds;
  // EndLeasedRead ends the read that uses it.  Between the two the lease is
  // held whatever happens.  Otherwise it lives at most kLeaseNanos: the
  // lease keeper ends it then, and when another program waits to write it
  // lets that writer in before this process may take the lock again.  It
  // ends at once before this process waits for a write lock, blocks, or
  // starts long work (ReleaseReadLeases), and at Close.
  Status BeginLeasedRead(uint64_t start, uint64_t len);
  void EndLeasedRead();
  static constexpr int64_t kLeaseNanos = 2'000'000;

 private:
  OsFile() = default;
  friend struct FileRegistry;
  friend class LeaseKeeper;
  friend void ReleaseReadLeases();
  friend void AbandonOpenFiles();

  // One holder's lock of [start, end).
  struct Hold {
    uint64_t start, end;
    bool write;
  };
  // Brings the kernel's locks on [start, end) from what `before` asks for to
  // what holds_ asks for.  Only raises when `wait` may block; false (errno
  // set) when a raise failed, after undoing the raises already made.
  bool ApplyHolds(const std::vector<Hold>& before, uint64_t start, uint64_t end, bool wait);
  bool Acquire(uint64_t start, uint64_t len, bool write, bool wait);
  void ReleaseHold(uint64_t start, uint64_t len);

  enum LeaseState : uint8_t { kNoLease, kIdle, kInUse, kInUseExpired, kEnding };
  // Ends the lease; the caller has moved it to kEnding.  With `let_writer_in`
  // a writer of another program waiting for the range gets the lock before
  // this returns (or a short while passes).
  void EndLease(bool let_writer_in);
  void DropLease();  // Close: ends the lease however it stands

  bool RefreshMapping(uint64_t needed_end);
  // Reads [off, off+n) with pread up to the end of the file.
  Status PreadAll(uint64_t off, void* buf, size_t n, size_t* got);
  bool MapCut() const { return map_cut_ != nullptr && map_cut_->load(std::memory_order_relaxed); }
  bool NoticeCut();  // true when the view has been cut; stops using it
  void Unmap();
  void Abandon();
  Status Unusable(const char* op) const;  // the error of a cut or abandoned file

  std::string path_;
  int fd_ = -1;
  bool read_only_ = false;
  ShareMode mode_ = ShareMode::kShared;
  uint64_t dev_ = 0, ino_ = 0;
  int handles_ = 0;  // handles of this process sharing the descriptor

  uint8_t* map_ = nullptr;
  size_t map_len_ = 0;       // reserved length of the mapping
  int map_slot_ = -1;        // its entry in the fault handler's table
  const std::atomic<bool>* map_cut_ = nullptr;  // that entry's mark of a cut
  uint64_t known_size_ = 0;  // bytes of the file known to exist
  bool map_failed_ = false;
  bool cut_ = false;
  std::atomic<bool> abandoned_{false};

  std::mutex lock_mu_;  // holds_ and the lock calls made for them
  std::vector<Hold> holds_;

  std::atomic<uint8_t> lease_{kNoLease};
  uint64_t lease_start_ = 0, lease_len_ = 0;  // written only under kNoLease
  int64_t lease_since_ = 0;                   // CLOCK_MONOTONIC nanoseconds
  uint32_t lease_uses_ = 0;                   // reads, for the reader's own look at the clock
  int64_t no_handover_until_ = 0;             // a writer let in did not come: not before then
};

// Ends every read lease this process holds that no read is using.  Called
// before the process blocks (waiting for a key, sleeping in a retry loop),
// before long work, and before it waits for any write lock, since a writer
// elsewhere may be waiting for our lease while holding what we wait for.
void ReleaseReadLeases();

// After a fatal signal: the process gives up every file it has open.  Every
// byte-range lock and share lock of every descriptor of the process is
// released, so that other stations go on at once, and the files open
// through OsFile refuse writes from now on (a record half changed when the
// fault came must not reach the disk).  Reads still work.  A file opened
// afterwards is a file of its own.  Not async-signal-safe: call it after
// leaving the signal handler.
void AbandonOpenFiles();

// The SIGBUS of a read through a view whose file another program cut:
// replaces the lost pages with zeros and returns true; false for any other
// fault.  Async-signal-safe.  A program with a SIGBUS handler of its own
// calls this first; InstallMapFaultHandler puts in one that does and hands
// every other fault to the handler that was there before.  The file layer
// installs it before it maps a file.
bool RecoverMapFault(int sig, const siginfo_t* info);
void InstallMapFaultHandler();

}  // namespace xb
