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
//  * Reads go through a MAP_SHARED view when one can be made; writes always
//    go through pwrite(), which the view sees at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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
  // Creates (or truncates) a file and holds it exclusively.
  static Result<std::shared_ptr<OsFile>> Create(const std::string& path, int sub_code);

  // Releases this handle's share of the file (the object may live on for
  // other handles of the same process).  Called by the destructor too.
  void Close();

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  bool read_only() const { return read_only_; }
  ShareMode mode() const { return mode_; }

  // Reads exactly n bytes at off.  A read that ends beyond the end of the
  // file returns the bytes available in *got (may be less than n) and OK.
  Status ReadAt(uint64_t off, void* buf, size_t n, size_t* got);
  Status WriteAt(uint64_t off, const void* buf, size_t n);
  Result<uint64_t> Size();
  Status Truncate(uint64_t size);
  Status Sync();

  // A pointer to [off, off+n) of the file, valid until the next call on this
  // object that may change the mapping (ReadAt, View, WriteAt beyond the
  // mapped size, Truncate).  nullptr when the range lies beyond the end of
  // the file or the file cannot be mapped; fall back to ReadAt then.
  const uint8_t* View(uint64_t off, size_t n);

  // Byte-range locks.  TryLock never waits; LockWait waits for the lock
  // (used only for the short-lived header, append, index and memo locks).
  bool TryLock(uint64_t start, uint64_t len, bool write);
  Status LockWait(uint64_t start, uint64_t len, bool write);
  void Unlock(uint64_t start, uint64_t len);

  // A read lock kept across a run of short reads (index navigation), so that
  // a pass over a shared index does not pay two system calls per step.  The
  // lease is taken on the first call and reused while it is young (kLease*
  // below); it ends at Unlock of the same range, at Close, before this
  // process waits for any write lock (of any file), and when the process is
  // about to block (ReleaseReadLeases).  Other processes' writers therefore
  // wait at most about kLeaseNanos beyond a step of ours.
  Status LeaseRead(uint64_t start, uint64_t len);
  static constexpr uint32_t kLeaseSteps = 1024;
  static constexpr int64_t kLeaseNanos = 2'000'000;

 private:
  OsFile() = default;
  friend struct FileRegistry;
  bool RefreshMapping(uint64_t needed_end);

  std::string path_;
  int fd_ = -1;
  bool read_only_ = false;
  ShareMode mode_ = ShareMode::kShared;
  uint64_t dev_ = 0, ino_ = 0;
  int handles_ = 0;  // handles of this process sharing the descriptor

  uint8_t* map_ = nullptr;
  size_t map_len_ = 0;       // reserved length of the mapping
  uint64_t known_size_ = 0;  // bytes of the file known to exist
  bool map_failed_ = false;

  bool lease_held_ = false;
  uint64_t lease_start_ = 0, lease_len_ = 0;
  uint32_t lease_steps_ = 0;
  int64_t lease_since_ = 0;
  void DropLease();
  friend void ReleaseReadLeases();
};

// Ends every read lease this process holds.  Called before the process
// blocks (waiting for a key, sleeping in a retry loop) and before it waits
// for any write lock, since a writer elsewhere may be waiting for our lease
// while holding what we wait for.
void ReleaseReadLeases();

}  // namespace xb
