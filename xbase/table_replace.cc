#include "xbase/table_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "xbase/cp852.h"
#include "xbase/env.h"
#include "xbase/os_file.h"

namespace xb {

namespace {

constexpr int kSecondsPerDay = 86400;

int SecondsSinceMidnight() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

Status FileError(const std::string& path, const char* op, int err) {
  return Status::Error(GenCode::kWrite, sub::kWrite, "Cannot replace the table's files", path, op, err);
}

std::string StemOf(std::string_view name) {
  const size_t dot = name.find('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// The journal's text: one "KEY=value" line each for the table and the memo.
void ParseJournal(const std::string& text, std::string* table, std::string* memo) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind("TABLE=", 0) == 0) *table = line.substr(6);
    if (line.rfind("MEMO=", 0) == 0) *memo = line.substr(5);
    at = end + 1;
  }
}

std::string ReadText(int fd) {
  std::string text;
  char buf[512];
  ssize_t n;
  off_t off = 0;
  while ((n = ::pread(fd, buf, sizeof buf, off)) > 0) {
    text.append(buf, static_cast<size_t>(n));
    off += n;
  }
  return text;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

Status SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FileError(dir, "sync", errno);
  const int rc = env::Fsync(fd);
  const int err = errno;
  ::close(fd);
  // Some file systems cannot flush a directory; the data itself was flushed.
  if (rc != 0 && err != EINVAL && err != ENOTSUP) return FileError(dir, "sync", err);
  return Status::Ok();
}

namespace {

// EraseStem without the flush: for leftovers, whose erasure nothing
// depends on, before a flush that comes anyway.
Status EraseStemFiles(const std::string& dir, std::string_view stem, const std::string& keep, bool* erased) {
  const std::string want = cp852::Upper(stem);
  *erased = false;
  for (const std::string& name : ListDirectory(dir)) {
    if (cp852::Upper(StemOf(name)) != want) continue;
    const std::string path = dir + "/" + name;
    if (path == keep) continue;
    if (env::Unlink(path) != 0 && errno != ENOENT) return FileError(path, "erase", errno);
    *erased = true;
  }
  return Status::Ok();
}

}  // namespace

Status EraseStem(const std::string& dir, std::string_view stem, const std::string& keep) {
  bool erased = false;
  XB_RETURN_IF_ERROR(EraseStemFiles(dir, stem, keep, &erased));
  return erased ? SyncDirectory(dir) : Status::Ok();
}

Status KeepCopy(const std::string& path, const std::string& copy) {
  if (env::Link(path, copy) == 0) return Status::Ok();
  if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK && errno != ENOSYS)
    return FileError(copy, "link", errno);
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FileError(path, "open", errno);
  const std::string temp = copy + ".$$C";
  const int out = env::OpenFile(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return FileError(temp, "create", err);
  }
  Status s;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      s = FileError(path, "read", errno);
      break;
    }
    if (n == 0) break;
    if (!env::WriteAll(out, buf, static_cast<size_t>(n))) {
      s = FileError(temp, "write", errno);
      break;
    }
  }
  if (s.ok() && env::Fdatasync(out) != 0) s = FileError(temp, "sync", errno);
  ::close(in);
  env::CloseFile(out);
  if (s.ok() && env::Rename(temp, copy) != 0) s = FileError(copy, "rename", errno);
  if (!s.ok()) {
    (void)env::Unlink(temp);
    return s;
  }
  return SyncDirectory(DirectoryOf(copy));
}

std::string SecondsName() { return "$" + std::to_string(SecondsSinceMidnight()); }

// --- the journal -----------------------------------------------------------

ReplaceJournal::ReplaceJournal(ReplaceJournal&& other) noexcept { *this = std::move(other); }

ReplaceJournal& ReplaceJournal::operator=(ReplaceJournal&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) env::CloseFile(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
    path_ = std::move(other.path_);
    table_ = std::move(other.table_);
    memo_ = std::move(other.memo_);
  }
  return *this;
}

ReplaceJournal::~ReplaceJournal() {
  if (fd_ >= 0) env::CloseFile(fd_);
}

std::string ReplaceJournal::stem() const {
  const size_t dot = path_.rfind('.');
  return dot == std::string::npos ? path_ : path_.substr(0, dot);
}

Result<ReplaceJournal> ReplaceJournal::Claim(const std::string& dir, const std::string& table,
                                             const std::string& memo) {
  const int start = SecondsSinceMidnight();
  for (int k = 0; k < kSecondsPerDay; ++k) {
    const std::string stem = dir + "/$" + std::to_string((start + k) % kSecondsPerDay);
    // A name some file already carries, in any letter case, is not free.
    bool taken = false;
    for (const char* ext : {".DBF", ".DBT", ".$$T", ".$$F", ".$$J"}) taken = taken || FileExistsCi(stem + ext);
    if (taken) continue;
    const std::string path = stem + ".$$J";
    const int fd = env::OpenFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return FileError(path, "create", errno);
    }
    ReplaceJournal j;
    j.fd_ = fd;
    j.path_ = path;
    j.table_ = table;
    j.memo_ = memo;
    // A station looking for abandoned journals may hold it for a moment.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const std::string text = "TABLE=" + table + "\nMEMO=" + memo + "\n";
    Status s;
    if (!env::WriteAll(fd, text.data(), text.size())) s = FileError(path, "write", errno);
    // Its name needs no flush of its own: the directory is flushed before
    // anything is replaced.
    if (s.ok() && env::Fdatasync(fd) != 0) s = FileError(path, "sync", errno);
    if (!s.ok()) {
      (void)j.Remove();
      return s;
    }
    // A station that found it empty and unlocked before we held it took it
    // for abandoned and erased it: the name is gone, take another.
    struct stat by_fd, by_name;
    if (::fstat(fd, &by_fd) != 0 || ::stat(path.c_str(), &by_name) != 0 || by_fd.st_ino != by_name.st_ino) {
      env::CloseFile(j.fd_);
      j.fd_ = -1;
      continue;
    }
    return j;
  }
  return FileError(dir + "/$", "create", EEXIST);
}

Result<ReplaceJournal> ReplaceJournal::Adopt(const std::string& path) {
  ReplaceJournal j;
  j.path_ = path;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return j;
    return FileError(path, "open", errno);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Its replacement is still running: only say which table it replaces.
    ParseJournal(ReadText(fd), &j.table_, &j.memo_);
    ::close(fd);
    return j;
  }
  // Taken over after the replacement removed it: nothing to do.
  struct stat by_fd, by_name;
  if (::fstat(fd, &by_fd) != 0 || ::stat(path.c_str(), &by_name) != 0 || by_fd.st_ino != by_name.st_ino) {
    ::close(fd);
    return j;
  }
  j.fd_ = fd;
  ParseJournal(ReadText(fd), &j.table_, &j.memo_);
  return j;
}

Status ReplaceJournal::Remove() {
  if (fd_ < 0) return Status::Ok();
  Status s;
  if (env::Unlink(path_) != 0 && errno != ENOENT) s = FileError(path_, "erase", errno);
  env::CloseFile(fd_);
  fd_ = -1;
  if (s.ok()) s = SyncDirectory(DirectoryOf(path_));
  return s;
}

Status ReplaceJournal::Discard() {
  bool erased = false;
  Status s = EraseStemFiles(DirectoryOf(path_), FileNameOf(stem()), path_, &erased);
  Status r = Remove();
  return s.ok() ? r : s;
}

// --- replacing and recovering ---------------------------------------------

Status ReplaceTableFiles(ReplaceJournal& journal, const Replacement& r, bool* replaced) {
  *replaced = false;
  const std::string& table_path = r.table_path;
  const std::string dir = DirectoryOf(table_path);
  const std::string stem = journal.stem();
  auto fail = [&journal](Status s) {
    (void)journal.Discard();
    return s;
  };

  for (const std::string& ntx : r.stale) {
    if (FileExistsCi(ntx) && env::Unlink(ResolvePathCi(ntx)) != 0) return fail(FileError(ntx, "erase", errno));
  }

  const bool new_memo = !journal.memo().empty();
  const std::string memo_path = new_memo ? ResolvePathCi(dir + "/" + journal.memo()) : std::string();
  const std::string memo_backup = stem + ".$$T";
  const bool had_memo_file = new_memo && FileExistsCi(memo_path);
  if (had_memo_file) {
    Status s = KeepCopy(memo_path, memo_backup);
    if (!s.ok()) return fail(s);
  }
  // The new files, the journal, the kept memo and the erasures reach the
  // disk before anything is replaced; each rename before what depends on it.
  Status s = SyncDirectory(dir);
  if (!s.ok()) return fail(s);
  bool memo_replaced = false;
  if (new_memo) {
    if (env::Rename(stem + ".DBT", memo_path) != 0) return fail(FileError(memo_path, "rename", errno));
    memo_replaced = true;
    s = SyncDirectory(dir);
    if (s.ok() && r.probe) r.probe("memo");
  }
  if (s.ok() && env::Rename(stem + ".DBF", table_path) != 0) s = FileError(table_path, "rename", errno);
  if (!s.ok()) {
    if (memo_replaced) {
      // The old memo back under its name; a memo the old table never had goes.
      const bool back = had_memo_file ? env::Rename(memo_backup, memo_path) == 0 : env::Unlink(memo_path) == 0;
      // Erasing the temporary files now would erase the only name of the old
      // memo: the journal stays, and the next open puts the memo back.
      if (!back) return s;
      (void)SyncDirectory(dir);
    }
    return fail(s);
  }
  *replaced = true;
  // Until the replacement is on disk the old memo keeps its second name and
  // the journal stays: the next open finishes what a failure here leaves.
  s = SyncDirectory(dir);
  if (!s.ok()) return s;
  Status first;
  for (const auto& [from, to] : r.rebuilt) {
    if (env::Rename(from, to) != 0 && first.ok()) first = FileError(to, "rename", errno);
  }
  if (r.probe) r.probe("renamed");
  // Leftovers that cannot be erased keep the journal, for the next open.
  bool erased = false;
  s = EraseStemFiles(dir, FileNameOf(stem), journal.path(), &erased);
  if (s.ok()) s = journal.Remove();
  return first.ok() ? s : first;
}

Status RecoverTableReplace(const std::string& table_path, bool* busy) {
  if (busy) *busy = false;
  const std::string dir = DirectoryOf(table_path);
  const std::string table = cp852::Upper(FileNameOf(table_path));
  for (const std::string& name : ListDirectory(dir)) {
    if (name.empty() || name[0] != '$' || cp852::Upper(ExtensionOf(name)) != "$$J") continue;
    auto journal = ReplaceJournal::Adopt(dir + "/" + name);
    if (!journal.ok()) return journal.status();
    // A journal its process never got to fill names nothing, and nothing
    // was written under its name: whoever finds it may erase it.
    if (journal->adopted() && journal->table().empty()) {
      XB_RETURN_IF_ERROR(journal->Remove());
      continue;
    }
    if (cp852::Upper(journal->table()) != table) continue;
    if (!journal->adopted()) {
      if (busy) *busy = true;
      continue;
    }
    const std::string stem = journal->stem();
    if (FileExistsCi(stem + ".DBF")) {
      // The table was not replaced: the old one is current, and so is the
      // old memo, kept aside if it had already been replaced.
      const std::string backup = ResolvePathCi(stem + ".$$T");
      if (!journal->memo().empty() && FileExistsCi(backup)) {
        const std::string memo = ResolvePathCi(dir + "/" + journal->memo());
        if (env::Rename(backup, memo) != 0) return FileError(memo, "rename", errno);
        XB_RETURN_IF_ERROR(SyncDirectory(dir));
      }
    }
    XB_RETURN_IF_ERROR(EraseStem(dir, FileNameOf(stem), journal->path()));
    XB_RETURN_IF_ERROR(journal->Remove());
  }
  return Status::Ok();
}

}  // namespace xb
