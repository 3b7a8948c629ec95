#include "data/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/fd_io.h"
#include "console/text.h"
#include "xbase/cp852.h"
#include "xbase/env.h"
#include "xbase/os_file.h"

namespace data {

namespace {

constexpr int kSecondsPerDay = 86400;

int SecondsSinceMidnight() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

std::string Stem(std::string_view name) {
  const size_t dot = name.find('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

xb::Status WriteFully(int fd, const std::string& bytes) {
  if (xb::env::WriteAll(fd, bytes.data(), bytes.size())) return xb::Status::Ok();
  return xb::Status::Error(xb::GenCode::kWrite, xb::sub::kWrite, "Write error", {}, "write", errno);
}

}  // namespace

std::string DirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string WithExtension(const std::string& path, std::string_view ext) {
  const std::string base = BaseName(path);
  const size_t dot = base.rfind('.');
  const std::string old_ext = dot == std::string::npos ? std::string() : base.substr(dot + 1);
  bool lower = !old_ext.empty();
  for (char c : old_ext) lower = lower && !(c >= 'A' && c <= 'Z');
  std::string e(ext);
  e = lower ? xb::cp852::Lower(e) : xb::cp852::Upper(e);
  const std::string stem = dot == std::string::npos ? path : path.substr(0, path.size() - (base.size() - dot));
  return stem + "." + e;
}

std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

xb::Status SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FileOpError(dir, errno);
  const int rc = xb::env::Fsync(fd);
  const int err = errno;
  ::close(fd);
  // Some file systems cannot flush a directory; the data itself was flushed.
  if (rc != 0 && err != EINVAL && err != ENOTSUP) return FileOpError(dir, err);
  return xb::Status::Ok();
}

xb::Status EraseStem(const std::string& dir, std::string_view stem, const std::string& keep) {
  const std::string want = xb::cp852::Upper(stem);
  bool erased = false;
  for (const std::string& name : ListDirectory(dir)) {
    if (xb::cp852::Upper(Stem(name)) != want) continue;
    const std::string path = dir + "/" + name;
    if (path == keep) continue;
    if (xb::env::Unlink(path) != 0 && errno != ENOENT) return FileOpError(path, errno);
    erased = true;
  }
  return erased ? SyncDirectory(dir) : xb::Status::Ok();
}

xb::Status KeepCopy(const std::string& path, const std::string& copy) {
  if (xb::env::Link(path, copy) == 0) return xb::Status::Ok();
  if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK && errno != ENOSYS)
    return FileOpError(copy, errno);
  // No links here: the copy is written under a name nobody trusts and only
  // takes `copy` once it is whole and on disk, since recovery takes `copy`
  // for the real file.
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FileOpError(path, errno);
  const std::string temp = copy + ".$$C";
  const int out = xb::env::OpenFile(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return FileOpError(temp, err);
  }
  xb::Status s;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      s = FileOpError(path, errno);
      break;
    }
    if (n == 0) break;
    if (!xb::env::WriteAll(out, buf, static_cast<size_t>(n))) {
      s = FileOpError(temp, errno);
      break;
    }
  }
  if (s.ok() && xb::env::Fdatasync(out) != 0) s = FileOpError(temp, errno);
  ::close(in);
  xb::env::CloseFile(out);
  if (s.ok() && xb::env::Rename(temp, copy) != 0) s = FileOpError(copy, errno);
  if (!s.ok()) {
    (void)xb::env::Unlink(temp);
    return s;
  }
  return SyncDirectory(DirName(copy));
}

xb::Status FileOpError(const std::string& path, int err) {
  return xb::Status::Error(xb::GenCode::kWrite, 0, console::Text("Błąd zarządzania zbiorami roboczymi"), path,
                           "rename", err);
}

std::string SecondsName() { return "$" + std::to_string(SecondsSinceMidnight()); }

xb::Status ProveWritable(const std::string& dir) {
  const std::string path = dir + "/" + SecondsName();
  const int fd = xb::env::OpenFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return xb::Status::Error(xb::GenCode::kCreate, xb::sub::kCreateTable, "Create error", path, "create", errno);
  xb::env::CloseFile(fd);
  if (xb::env::Unlink(path) != 0)
    return xb::Status::Error(xb::GenCode::kCreate, xb::sub::kCreateTable, "Create error", path, "erase", errno);
  return xb::Status::Ok();
}

// --- the rebuild journal ---------------------------------------------------

RebuildJournal::RebuildJournal(RebuildJournal&& other) noexcept { *this = std::move(other); }

RebuildJournal& RebuildJournal::operator=(RebuildJournal&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) xb::env::CloseFile(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
    path_ = std::move(other.path_);
    table_ = std::move(other.table_);
    memo_ = std::move(other.memo_);
  }
  return *this;
}

RebuildJournal::~RebuildJournal() {
  if (fd_ >= 0) xb::env::CloseFile(fd_);
}

std::string RebuildJournal::stem() const {
  const size_t dot = path_.rfind('.');
  return dot == std::string::npos ? path_ : path_.substr(0, dot);
}

xb::Result<RebuildJournal> RebuildJournal::Claim(const std::string& dir, const std::string& table,
                                                 const std::string& memo) {
  const int start = SecondsSinceMidnight();
  for (int k = 0; k < kSecondsPerDay; ++k) {
    const std::string stem = dir + "/$" + std::to_string((start + k) % kSecondsPerDay);
    // A name some file already carries, in any letter case, is not free.
    bool taken = false;
    for (const char* ext : {".DBF", ".DBT", ".$$T", ".$$F", ".$$J"}) taken = taken || xb::FileExistsCi(stem + ext);
    if (taken) continue;
    const std::string path = stem + ".$$J";
    const int fd = xb::env::OpenFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return FileOpError(path, errno);
    }
    RebuildJournal j;
    j.fd_ = fd;
    j.path_ = path;
    j.table_ = table;
    j.memo_ = memo;
    xb::Status s;
    // A station looking for abandoned journals may hold it for a moment.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (s.ok()) s = WriteFully(fd, "TABLE=" + table + "\nMEMO=" + memo + "\n");
    if (s.ok() && xb::env::Fdatasync(fd) != 0) s = FileOpError(path, errno);
    if (s.ok()) s = SyncDirectory(dir);
    if (!s.ok()) {
      (void)j.Remove();
      return s;
    }
    return j;
  }
  return FileOpError(dir + "/$", EEXIST);
}

xb::Result<RebuildJournal> RebuildJournal::Adopt(const std::string& path) {
  RebuildJournal j;
  j.path_ = path;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return j;
    return FileOpError(path, errno);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return j;  // its rebuild is still running
  }
  // Taken over after the rebuild removed it: nothing to do.
  struct stat by_fd, by_name;
  if (::fstat(fd, &by_fd) != 0 || ::stat(path.c_str(), &by_name) != 0 || by_fd.st_ino != by_name.st_ino) {
    ::close(fd);
    return j;
  }
  j.fd_ = fd;
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind("TABLE=", 0) == 0) j.table_ = line.substr(6);
    if (line.rfind("MEMO=", 0) == 0) j.memo_ = line.substr(5);
    at = end + 1;
  }
  return j;
}

xb::Status RebuildJournal::Remove() {
  if (fd_ < 0) return xb::Status::Ok();
  xb::Status s;
  if (xb::env::Unlink(path_) != 0 && errno != ENOENT) s = FileOpError(path_, errno);
  xb::env::CloseFile(fd_);
  fd_ = -1;
  if (s.ok()) s = SyncDirectory(DirName(path_));
  return s;
}

}  // namespace data
