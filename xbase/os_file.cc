#include "xbase/os_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "xbase/env.h"
#include "xbase/map_faults.h"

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

namespace {

// True while `path` names the file open at `fd`.
bool NamesFile(const std::string& path, int fd) {
  struct stat by_fd, by_name;
  return ::fstat(fd, &by_fd) == 0 && ::stat(path.c_str(), &by_name) == 0 && by_fd.st_dev == by_name.st_dev &&
         by_fd.st_ino == by_name.st_ino;
}

}  // namespace

// The process-wide table of open files, keyed by device and inode.  Never
// destroyed: the lease keeper may outlive main().
struct FileRegistry {
  std::mutex mu;
  std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<OsFile>> files;

  static FileRegistry& Get() {
    static FileRegistry* r = new FileRegistry;
    return *r;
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

  enum class Make { kNone, kOrTruncate, kNew };

  Result<std::shared_ptr<OsFile>> Open(const std::string& path_in, ShareMode mode, bool read_only,
                                       int sub_code, Make make) {
    const bool create = make != Make::kNone;
    std::string path = ResolvePathCi(path_in);
    std::lock_guard<std::mutex> lock(mu);
    int flags = O_CLOEXEC | (read_only ? O_RDONLY : O_RDWR);
    // A link planted at the name of a file we make would have us truncate
    // whatever it points to.
    if (create) flags |= O_CREAT | O_NOFOLLOW;
    if (make == Make::kNew) flags |= O_EXCL;
    int fd = -1;
    for (int attempt = 1;; ++attempt) {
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
      fd = env::OpenFile(path, flags, 0666);
      if (fd < 0) return OpenError(sub_code, path, errno, create ? "create" : "open");
      const int how = (mode == ShareMode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
      if (::flock(fd, how) != 0) {
        int err = errno;
        env::CloseFile(fd);
        return OpenError(sub_code, path, err, create ? "create" : "open");
      }
      // A writer that replaces a file whole moves the new one over the old
      // name while it holds the old one locked.  Opened just before that
      // and locked just after, the descriptor holds a file that has no name
      // any more: the name is opened again.  A new file taken away from
      // its name meanwhile counts as one in use elsewhere.
      if (make == Make::kOrTruncate || NamesFile(path, fd)) break;
      env::CloseFile(fd);
      if (make == Make::kNew || attempt == 3) return OpenError(sub_code, path, EWOULDBLOCK, create ? "create" : "open");
    }
    if (make == Make::kOrTruncate && env::Ftruncate(fd, 0) != 0) {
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
  return FileRegistry::Get().Open(path, mode, read_only, sub_code, FileRegistry::Make::kNone);
}

Result<std::shared_ptr<OsFile>> OsFile::Create(const std::string& path, int sub_code) {
  ReleaseReadLeases();
  return FileRegistry::Get().Open(path, ShareMode::kExclusive, false, sub_code, FileRegistry::Make::kOrTruncate);
}

Result<std::shared_ptr<OsFile>> OsFile::CreateNew(const std::string& path, int sub_code) {
  ReleaseReadLeases();
  return FileRegistry::Get().Open(path, ShareMode::kExclusive, false, sub_code, FileRegistry::Make::kNew);
}

OsFile::~OsFile() {
  DropLease();
  Unmap();
  if (fd_ >= 0) env::CloseFile(fd_);
}

void OsFile::Close() {
  FileRegistry& reg = FileRegistry::Get();
  std::lock_guard<std::mutex> lock(reg.mu);
  if (fd_ < 0 || --handles_ > 0) return;
  DropLease();
  // An abandoned file is no longer in the table; a file opened since under
  // the same name may be.
  auto it = reg.files.find({dev_, ino_});
  if (it != reg.files.end() && it->second.lock().get() == this) reg.files.erase(it);
  // The view keeps the open file description alive, and with it the locks:
  // it goes first.
  Unmap();
  env::CloseFile(fd_);  // drops the flock and every byte-range lock of this description
  fd_ = -1;
  std::lock_guard<std::mutex> held(lock_mu_);
  holds_.clear();
}

void OsFile::Unmap() {
  if (map_ == nullptr) return;
  map_faults::Forget(map_slot_);
  map_slot_ = -1;
  map_cut_ = nullptr;
  ::munmap(map_, map_len_);
  map_ = nullptr;
  map_len_ = 0;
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
  Unmap();
  InstallMapFaultHandler();
  void* m = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd_, 0);
  if (m == MAP_FAILED) {
    map_failed_ = true;
    return false;
  }
  map_slot_ = map_faults::Register(m, len);
  if (map_slot_ < 0) {  // no room in the fault handler's table: no view
    ::munmap(m, len);
    map_failed_ = true;
    return false;
  }
  map_cut_ = map_faults::CutFlag(map_slot_);
  map_ = static_cast<uint8_t*>(m);
  map_len_ = len;
  return true;
}

bool OsFile::NoticeCut() {
  if (!cut_ && MapCut()) {
    // Keep the view mapped: a record read in place may still point into it.
    cut_ = true;
    map_failed_ = true;
  }
  return cut_;
}

const uint8_t* OsFile::View(uint64_t off, size_t n) {
  const uint64_t end = off + n;
  if (map_ != nullptr && end <= known_size_ && end <= map_len_ && !MapCut())
    return map_ + off;
  if (NoticeCut() || !RefreshMapping(end)) return nullptr;
  return map_ + off;
}

Status OsFile::ReadAt(uint64_t off, void* buf, size_t n, size_t* got) {
  if (const uint8_t* p = View(off, n)) {
    std::memcpy(buf, p, n);
    *got = n;
    if (!NoticeCut()) return Status::Ok();
    // The copy met the cut: read again what the file really holds.
  }
  return PreadAll(off, buf, n, got);
}

Status OsFile::ReadBulk(uint64_t off, void* buf, size_t n, size_t* got) {
  ReleaseReadLeases();
  return PreadAll(off, buf, n, got);
}

Status OsFile::PreadAll(uint64_t off, void* buf, size_t n, size_t* got) {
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

Status OsFile::Unusable(const char* op) const {
  if (abandoned_.load(std::memory_order_relaxed))
    return Status::Error(GenCode::kWrite, sub::kWrite, "File given up after a fatal error", path_, op);
  return Status::Error(GenCode::kWrite, sub::kWrite, "File cut shorter by another program", path_, op);
}

Status OsFile::WriteAt(uint64_t off, const void* buf, size_t n) {
  if (abandoned_.load(std::memory_order_relaxed) || NoticeCut()) return Unusable("write");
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
  if (abandoned_.load(std::memory_order_relaxed) || NoticeCut()) return Unusable("truncate");
  if (env::Ftruncate(fd_, static_cast<off_t>(size)) != 0)
    return Status::Error(GenCode::kWrite, sub::kWrite, "Cannot truncate", path_, "truncate", errno);
  known_size_ = size;
  return Status::Ok();
}

Status OsFile::Sync() {
  if (abandoned_.load(std::memory_order_relaxed)) return Unusable("sync");
  if (env::Fdatasync(fd_) != 0)
    return Status::Error(GenCode::kWrite, sub::kWrite, "Cannot flush to disk", path_, "sync", errno);
  return Status::Ok();
}

// --- giving up after a fatal signal -------------------------------------

namespace {

// The whole of a file, for unlocking.
struct flock Everything() {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  return fl;
}

// Every lock of every descriptor the process has on a file or directory,
// including those taken outside OsFile (INI files, the error log's
// directory) whose owners the fault skipped.  The standard descriptors may
// belong to whoever started us: they keep theirs.
void UnlockEveryDescriptor() {
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return;
  const int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    struct stat st;
    if (::fstat(static_cast<int>(fd), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) continue;
    struct flock fl = Everything();
    ::fcntl(static_cast<int>(fd), F_OFD_SETLK, &fl);
    fl = Everything();
    ::fcntl(static_cast<int>(fd), F_SETLK, &fl);
    ::flock(static_cast<int>(fd), LOCK_UN);
  }
  ::closedir(d);
}

}  // namespace

void OsFile::Abandon() {
  abandoned_.store(true);
  DropLease();
  // The fault may have come while this thread held the mutex (it cannot
  // wait for itself), or while the lease keeper held it for a moment.
  bool locked = false;
  for (int i = 0; i < 200 && !(locked = lock_mu_.try_lock()); ++i) ::usleep(100);
  if (fd_ >= 0) {
    struct flock fl = Everything();
    ::fcntl(fd_, F_OFD_SETLK, &fl);
    ::flock(fd_, LOCK_UN);
  }
  holds_.clear();
  if (locked) lock_mu_.unlock();
}

void AbandonOpenFiles() {
  FileRegistry& reg = FileRegistry::Get();
  bool locked = false;
  for (int i = 0; i < 200 && !(locked = reg.mu.try_lock()); ++i) ::usleep(100);
  for (auto& [key, weak] : reg.files) {
    if (std::shared_ptr<OsFile> f = weak.lock()) f->Abandon();
  }
  reg.files.clear();
  if (locked) reg.mu.unlock();
  UnlockEveryDescriptor();
}

}  // namespace xb
