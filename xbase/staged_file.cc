/*
 * Begin holds the existing target exclusively and then creates the temporary file new, erasing a
 * leftover that no process holds and trying again; Commit syncs the new file, renames it over the
 * target and syncs the directory. The destructor erases the temporary file unless Commit renamed
 * it, then releases the held target.
 */
#include "xbase/staged_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "xbase/env.h"
#include "xbase/table_replace.h"

namespace xb {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when `path` is still the file open at `fd`.
bool NameIsFile(const std::string& path, int fd) {
  struct stat by_fd, by_name;
  return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 && SameFile(by_fd, by_name);
}

Status InUse(const std::string& path, int sub_code) {
  ErrorInfo e;
  e.sub_code = sub_code;
  e.gen_code = GenCode::kCreate;
  e.filename = path;
  e.operation = "create";
  e.description = "Create error";
  e.os_code = kOsSharingViolation;
  e.os_description = "Sharing violation";
  e.can_retry = true;
  return Status::Error(std::move(e));
}

// Erases a temporary file that a killed writer left: one nobody holds.
// False when a live writer holds it.
Result<bool> TakeOverLeftover(const std::string& temp, int sub_code) {
  const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;  // gone in the meantime
    return Status::Error(GenCode::kCreate, sub_code, "Create error", temp, "open", errno);
  }
  Status s;
  // A non-blocking exclusive flock succeeds only when no other open file description holds one, so
  // a live holder makes this fail at once instead of waiting.
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  // The name is checked against the locked descriptor, so a file that replaced the name after the
  // open is not erased; an unlink that finds the name already gone counts as success.
  if (free && NameIsFile(temp, fd) && env::Unlink(temp) != 0 && errno != ENOENT)
    s = Status::Error(GenCode::kCreate, sub_code, "Create error", temp, "erase", errno);
  ::close(fd);
  if (!s.ok()) return s;
  return free;
}

}  // namespace

std::string StagedFile::TemporaryName(const std::string& target) { return target + ".$$B"; }

Result<std::unique_ptr<StagedFile>> StagedFile::Begin(const std::string& target_in, int sub_code) {
  std::unique_ptr<StagedFile> f(new StagedFile());
  f->target_ = ResolvePathCi(target_in);
  f->temp_ = TemporaryName(f->target_);
  f->sub_code_ = sub_code;
  if (FileExistsCi(f->target_)) {
    auto held = OsFile::Open(f->target_, ShareMode::kExclusive, false, sub_code);
    if (!held.ok()) return held.status();
    f->old_ = std::move(*held);
  }
  for (int attempt = 0;; ++attempt) {
    auto created = OsFile::CreateNew(f->temp_, sub_code);
    if (created.ok()) {
      f->file_ = std::move(*created);
      break;
    }
    // Three creations at most: each EEXIST clears a leftover and retries, and the third failure is
    // returned as it is, so a name that keeps coming back cannot loop forever.
    if (created.status().os_code() != EEXIST || attempt == 2) return created.status();
    auto free = TakeOverLeftover(f->temp_, sub_code);
    if (!free.ok()) return free.status();
    if (!*free) return InUse(f->temp_, sub_code);
  }
  return f;
}

StagedFile::~StagedFile() {
  if (!committed_) Abandon();
  if (old_) old_->Close();
}

void StagedFile::Abandon() {
  if (!file_) return;
  file_->Close();
  file_.reset();
  (void)env::Unlink(temp_);
}

Status StagedFile::Commit() {
  XB_RETURN_IF_ERROR(file_->Sync());
  // A file another process put under the name meanwhile is replaced only
  // as the one that was there at the start: held.
  if (!old_ && FileExistsCi(target_)) {
    auto held = OsFile::Open(target_, ShareMode::kExclusive, false, sub_code_);
    if (!held.ok()) return held.status();
    old_ = std::move(*held);
  }
  // On failure the temporary file stays and the destructor erases it, so the target is left as it
  // was.
  if (env::Rename(temp_, target_) != 0)
    return Status::Error(GenCode::kCreate, sub_code_, "Create error", target_, "rename", errno);
  // Set before the directory sync: the new file now lives under the target name, so the destructor
  // must not erase temp_ even if the sync fails.
  committed_ = true;
  const Status s = SyncDirectory(DirectoryOf(target_));
  file_->Close();
  file_.reset();
  return s;
}

}  // namespace xb
