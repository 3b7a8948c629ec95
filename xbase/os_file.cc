#include "xbase/os_file.h"

#include "xbase/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace xb {

namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Finds `name` in directory `dir` ignoring ASCII case; empty when absent.
std::string MatchInDir(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::string ResolvePathCi(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  std::vector<std::string> parts;
  size_t i = 0;
  const bool absolute = path[0] == '/';
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  std::string cur = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string& part = parts[k];
    std::string next = cur.empty() || cur == "/" ? cur + part : cur + "/" + part;
    if (part != "." && part != ".." && !Exists(next)) {
      std::string m = MatchInDir(cur.empty() ? "." : cur, part);
      if (!m.empty()) next = (cur.empty() || cur == "/") ? cur + m : cur + "/" + m;
    }
    cur = next;
  }
  return cur;
}

bool FileExistsCi(const std::string& path) { return Exists(ResolvePathCi(path)); }

// The process-wide table of open files, keyed by device and inode.
struct FileRegistry {
  std::mutex mu;
  std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<OsFile>> files;
  // Files whose read lease is held; touched only when a lease starts or ends.
  std::mutex lease_mu;
  std::vector<OsFile*> leased;

  static FileRegistry& Get() {
    static FileRegistry r;
    return r;
  }

  static Status OpenError(int sub_code, const std::string& path, int err, const char* what) {
    ErrorInfo e;
    e.sub_code = sub_code;
    e.gen_code = (sub_code >= 1004 && sub_code <= 1006) ? GenCode::kCreate : GenCode::kOpen;
    e.filename = path;
    e.operation = what;
    e.description = e.gen_code == GenCode::kCreate ? "Create error" : "Open error";
    if (err == EWOULDBLOCK || err == EAGAIN || err == EBUSY) {
      e.os_code = kOsSharingViolation;
      e.os_description = "Sharing violation";
      e.can_retry = true;
    } else {
      e.os_code = err;
      e.os_description = std::strerror(err);
    }
    return Status::Error(std::move(e));
  }

  Result<std::shared_ptr<OsFile>> Open(const std::string& path_in, ShareMode mode, bool read_only,
                                       int sub_code, bool create) {
    std::string path = ResolvePathCi(path_in);
    std::lock_guard<std::mutex> lock(mu);
    if (!create) {
      struct stat st;
      if (::stat(path.c_str(), &st) != 0) return OpenError(sub_code, path, errno, "open");
      auto it = files.find({st.st_dev, st.st_ino});
      if (it != files.end()) {
        if (auto f = it->second.lock(); f && f->fd_ >= 0) {
          if (mode == ShareMode::kExclusive || f->mode_ == ShareMode::kExclusive)
            return OpenError(sub_code, path, EWOULDBLOCK, "open");
          ++f->handles_;
          return f;
        }
      }
    }
    int flags = O_CLOEXEC | (read_only ? O_RDONLY : O_RDWR);
    if (create) flags |= O_CREAT;
    int fd = env::OpenFile(path, flags, 0666);
    if (fd < 0) return OpenError(sub_code, path, errno, create ? "create" : "open");
    const int how = (mode == ShareMode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(fd, how) != 0) {
      int err = errno;
      env::CloseFile(fd);
      return OpenError(sub_code, path, err, create ? "create" : "open");
    }
    if (create && env::Ftruncate(fd, 0) != 0) {
      int err = errno;
      env::CloseFile(fd);
      return OpenError(sub_code, path, err, "create");
    }
    struct stat st;
    ::fstat(fd, &st);
    auto f = std::shared_ptr<OsFile>(new OsFile());
    f->path_ = path;
    f->fd_ = fd;
    f->read_only_ = read_only;
    f->mode_ = mode;
    f->dev_ = st.st_dev;
    f->ino_ = st.st_ino;
    f->handles_ = 1;
    f->known_size_ = static_cast<uint64_t>(st.st_size);
    files[{f->dev_, f->ino_}] = f;
    return f;
  }
};

Result<std::shared_ptr<OsFile>> OsFile::Open(const std::string& path, ShareMode mode,
                                             bool read_only, int sub_code) {
  return FileRegistry::Get().Open(path, mode, read_only, sub_code, false);
}

Result<std::shared_ptr<OsFile>> OsFile::Create(const std::string& path, int sub_code) {
  return FileRegistry::Get().Open(path, ShareMode::kExclusive, false, sub_code, true);
}

OsFile::~OsFile() {
  DropLease();
  if (map_ != nullptr) ::munmap(map_, map_len_);
  if (fd_ >= 0) env::CloseFile(fd_);
}

void OsFile::Close() {
  FileRegistry& reg = FileRegistry::Get();
  std::lock_guard<std::mutex> lock(reg.mu);
  if (fd_ < 0 || --handles_ > 0) return;
  DropLease();
  reg.files.erase({dev_, ino_});
  if (map_ != nullptr) ::munmap(map_, map_len_);
  map_ = nullptr;
  map_len_ = 0;
  env::CloseFile(fd_);  // drops the flock and every byte-range lock of this description
  fd_ = -1;
}

bool OsFile::RefreshMapping(uint64_t needed_end) {
  if (needed_end > known_size_) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    known_size_ = static_cast<uint64_t>(st.st_size);
    if (needed_end > known_size_) return false;
  }
  if (map_failed_) return false;
  if (map_ != nullptr && needed_end <= map_len_) return true;
  // Reserve room beyond the end so that a growing file is not remapped on
  // every append; pages past the end are never touched (known_size_ guards).
  const uint64_t want = known_size_ + known_size_ / 2 + (64u << 20);
  const long page = ::sysconf(_SC_PAGESIZE);
  const size_t len = static_cast<size_t>((want + page - 1) / page * page);
  if (map_ != nullptr) ::munmap(map_, map_len_);
  void* m = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd_, 0);
  if (m == MAP_FAILED) {
    map_ = nullptr;
    map_len_ = 0;
    map_failed_ = true;
    return false;
  }
  map_ = static_cast<uint8_t*>(m);
  map_len_ = len;
  return true;
}

const uint8_t* OsFile::View(uint64_t off, size_t n) {
  const uint64_t end = off + n;
  if (map_ != nullptr && end <= known_size_ && end <= map_len_) return map_ + off;
  if (!RefreshMapping(end)) return nullptr;
  return map_ + off;
}

Status OsFile::ReadAt(uint64_t off, void* buf, size_t n, size_t* got) {
  if (const uint8_t* p = View(off, n)) {
    std::memcpy(buf, p, n);
    *got = n;
    return Status::Ok();
  }
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(off + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return Status::Error(GenCode::kRead, sub::kRead, "Read error", path_, "read", errno);
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  *got = done;
  return Status::Ok();
}

Status OsFile::WriteAt(uint64_t off, const void* buf, size_t n) {
  if (read_only_)
    return Status::Error(GenCode::kReadOnly, sub::kReadOnly, "Read-only", path_, "write");
  size_t done = 0;
  while (done < n) {
    ssize_t r = env::Pwrite(fd_, static_cast<const char*>(buf) + done, n - done,
                         static_cast<off_t>(off + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Status::Error(GenCode::kWrite, sub::kWrite, "Write error", path_, "write", errno);
    }
    done += static_cast<size_t>(r);
  }
  if (off + n > known_size_) known_size_ = off + n;
  return Status::Ok();
}

Result<uint64_t> OsFile::Size() {
  struct stat st;
  if (::fstat(fd_, &st) != 0)
    return Status::Error(GenCode::kRead, sub::kRead, "Cannot read file size", path_, "fstat", errno);
  known_size_ = static_cast<uint64_t>(st.st_size);
  return known_size_;
}

Status OsFile::Truncate(uint64_t size) {
  if (env::Ftruncate(fd_, static_cast<off_t>(size)) != 0)
    return Status::Error(GenCode::kWrite, sub::kWrite, "Cannot truncate", path_, "truncate", errno);
  known_size_ = size;
  return Status::Ok();
}

Status OsFile::Sync() {
  if (env::Fdatasync(fd_) != 0)
    return Status::Error(GenCode::kWrite, sub::kWrite, "Cannot flush to disk", path_, "sync", errno);
  return Status::Ok();
}

namespace {
struct flock MakeLock(short type, uint64_t start, uint64_t len) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  return fl;
}
}  // namespace

bool OsFile::TryLock(uint64_t start, uint64_t len, bool write) {
  if (mode_ == ShareMode::kExclusive) return true;  // nobody else can have it open
  struct flock fl = MakeLock(write && !read_only_ ? F_WRLCK : F_RDLCK, start, len);
  return ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
}

Status OsFile::LockWait(uint64_t start, uint64_t len, bool write) {
  if (mode_ == ShareMode::kExclusive) return Status::Ok();
  // Waiting for a write lock while holding read leases could deadlock with a
  // writer that waits for one of them (open-file-description locks get no
  // deadlock detection from the kernel).
  if (write) ReleaseReadLeases();
  struct flock fl = MakeLock(write && !read_only_ ? F_WRLCK : F_RDLCK, start, len);
  while (::fcntl(fd_, F_OFD_SETLKW, &fl) != 0) {
    if (errno == EINTR) continue;
    return Status::Error(GenCode::kLock, sub::kLockError, "Lock error", path_, "lock", errno);
  }
  return Status::Ok();
}

void OsFile::Unlock(uint64_t start, uint64_t len) {
  if (mode_ == ShareMode::kExclusive) return;
  if (lease_held_ && start <= lease_start_ && lease_start_ + lease_len_ <= start + len) {
    FileRegistry& reg = FileRegistry::Get();
    std::lock_guard<std::mutex> lock(reg.lease_mu);
    std::erase(reg.leased, this);
    lease_held_ = false;
  }
  struct flock fl = MakeLock(F_UNLCK, start, len);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

namespace {
int64_t CoarseNow() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

Status OsFile::LeaseRead(uint64_t start, uint64_t len) {
  if (mode_ == ShareMode::kExclusive) return Status::Ok();
  if (lease_held_) {
    if (lease_start_ == start && lease_len_ == len && ++lease_steps_ < kLeaseSteps &&
        CoarseNow() - lease_since_ < kLeaseNanos)
      return Status::Ok();
    // Let a waiting writer in before taking the lock again.
    Unlock(lease_start_, lease_len_);
  }
  XB_RETURN_IF_ERROR(LockWait(start, len, false));
  lease_held_ = true;
  lease_start_ = start;
  lease_len_ = len;
  lease_steps_ = 0;
  lease_since_ = CoarseNow();
  FileRegistry& reg = FileRegistry::Get();
  std::lock_guard<std::mutex> lock(reg.lease_mu);
  reg.leased.push_back(this);
  return Status::Ok();
}

void OsFile::DropLease() {
  if (!lease_held_) return;
  if (fd_ >= 0) {
    struct flock fl = MakeLock(F_UNLCK, lease_start_, lease_len_);
    ::fcntl(fd_, F_OFD_SETLK, &fl);
  }
  lease_held_ = false;
  FileRegistry& reg = FileRegistry::Get();
  std::lock_guard<std::mutex> lock(reg.lease_mu);
  std::erase(reg.leased, this);
}

void ReleaseReadLeases() {
  FileRegistry& reg = FileRegistry::Get();
  std::vector<OsFile*> held;
  {
    std::lock_guard<std::mutex> lock(reg.lease_mu);
    held.swap(reg.leased);
  }
  for (OsFile* f : held) {
    if (f->lease_held_ && f->fd_ >= 0) {
      struct flock fl = MakeLock(F_UNLCK, f->lease_start_, f->lease_len_);
      ::fcntl(f->fd_, F_OFD_SETLK, &fl);
    }
    f->lease_held_ = false;
  }
}

}  // namespace xb
