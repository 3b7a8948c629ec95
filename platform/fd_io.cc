/*
 * Wraps read and write in loops that retry after EINTR until all the data has moved, and writes a
 * whole file through xb::env's calls.
 */
#include "platform/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "xbase/env.h"

namespace platform {

bool WriteFully(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write that takes nothing from non-empty data would loop forever, so it becomes a failure
    // with EIO.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReadToEnd(int fd, std::string* out) {
  out->clear();
  char buf[16384];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
  }
}

bool WriteWholeFile(const std::string& path, std::string_view data) {
  const int fd = xb::env::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = xb::env::WriteAll(fd, data.data(), data.size());
  // errno is kept from the write, so a close error replaces it only when the write itself
  // succeeded and the first failure is the one reported.
  int err = errno;
  if (xb::env::CloseFile(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  errno = err;
  return ok;
}

}  // namespace platform
