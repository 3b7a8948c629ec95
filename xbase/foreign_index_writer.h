// What another xBase program does when it changes an index: it waits for the
// index write lock with a plain fcntl() wait, holds it for a key insert's
// while and lets go.  Shared by the tests and the benchmark that measure how
// long such a program waits while this process reads the index.
#pragma once

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "xbase/ntx_format.h"

namespace xb::testing {

inline int64_t MonotonicNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// One index write through `fd`, open on the index: the nanoseconds spent
// waiting for the lock, or -1 when the wait failed.
inline int64_t ForeignIndexWrite(int fd) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(ntx::kLockOffset);
  fl.l_len = 1;
  const int64_t t0 = MonotonicNs();
  if (::fcntl(fd, F_SETLKW, &fl) != 0) return -1;
  const int64_t waited = MonotonicNs() - t0;
  ::usleep(50);
  fl.l_type = F_UNLCK;
  ::fcntl(fd, F_SETLK, &fl);
  return waited;
}

}  // namespace xb::testing
