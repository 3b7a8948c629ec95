#include "xbase/index_marks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "xbase/env.h"
#include "xbase/os_file.h"
#include "xbase/table_impl.h"

namespace xb {

namespace {

// The tables of this process share one slot per marks file.
struct MarkRegistry {
  std::mutex mu;
  std::map<std::string, std::weak_ptr<IndexMark>> marks;

  static MarkRegistry& Get() {
    static MarkRegistry* r = new MarkRegistry;  // outlives static destructors
    return *r;
  }
};

bool LockByte(int fd, uint32_t at, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether another open file description (of any process, this one
// included) holds a lock on the byte.
bool ByteHeld(int fd, uint32_t at) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  // A failing query counts as held: a mark is never taken for a dead one's.
  return ::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
}

Status MarksError(const std::string& path, const char* op, int err) {
  return Status::Error(GenCode::kWrite, sub::kWrite, "Index marks file", path, op, err);
}

// The bytes of the marks file (a file shorter than kIndexMarkSlots reads as
// zeros beyond its end).
Status ReadMarks(int fd, const std::string& path, std::vector<uint8_t>* bytes) {
  bytes->assign(kIndexMarkSlots, 0);
  size_t got = 0;
  while (got < bytes->size()) {
    const ssize_t n = ::pread(fd, bytes->data() + got, bytes->size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return MarksError(path, "read", errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return Status::Ok();
}

// Opens an existing marks file; -1 with errno ENOENT when there is none.
int OpenExisting(const std::string& path) {
  return env::OpenFile(ResolvePathCi(path), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::string IndexMarksPath(const std::string& table_path) { return ReplaceExtension(table_path, "ixm"); }

Result<std::shared_ptr<IndexMark>> IndexMark::Take(const std::string& table_path, bool remove_when_clean) {
  const std::string path = ResolvePathCi(IndexMarksPath(table_path));
  MarkRegistry& r = MarkRegistry::Get();
  std::lock_guard<std::mutex> lock(r.mu);
  if (auto it = r.marks.find(path); it != r.marks.end()) {
    if (std::shared_ptr<IndexMark> m = it->second.lock()) {
      m->remove_when_clean_ = m->remove_when_clean_ && remove_when_clean;
      return m;
    }
  }
  const int fd = env::OpenFile(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return MarksError(path, "open", errno);
  std::vector<uint8_t> bytes;
  if (Status st = ReadMarks(fd, path, &bytes); !st.ok()) {
    env::CloseFile(fd);
    return st;
  }
  // A slot whose byte is set is evidence of a dead process's change (or a
  // live one's, whose lock refuses ours): never taken over.
  for (uint32_t slot = 0; slot < kIndexMarkSlots; ++slot) {
    if (bytes[slot] != 0 || !LockByte(fd, slot, F_WRLCK)) continue;
    uint8_t now = 0;
    if (::pread(fd, &now, 1, slot) == 1 && now != 0) {  // set meanwhile by its last owner
      LockByte(fd, slot, F_UNLCK);
      continue;
    }
    std::shared_ptr<IndexMark> m(new IndexMark(path, fd, slot, remove_when_clean));
    r.marks[path] = m;
    return m;
  }
  env::CloseFile(fd);
  return Status::Error(GenCode::kLimit, sub::kLimit, "No free slot in the index marks file", path, "lock");
}

IndexMark::~IndexMark() {
  MarkRegistry& r = MarkRegistry::Get();
  std::lock_guard<std::mutex> lock(r.mu);
  if (auto it = r.marks.find(path_); it != r.marks.end() && it->second.expired()) r.marks.erase(it);
  if (remove_when_clean_ && depth_ == 0) {
    // Exclusive use: nobody else has the file open, and only set bytes are
    // worth keeping.
    std::vector<uint8_t> bytes;
    bool clean = ReadMarks(fd_, path_, &bytes).ok();
    for (uint8_t b : bytes) clean = clean && b == 0;
    if (clean) (void)env::Unlink(path_);
  }
  LockByte(fd_, slot_, F_UNLCK);
  env::CloseFile(fd_);
}

Status IndexMark::Write(uint8_t value) {
  if (!env::PwriteAll(fd_, &value, 1, slot_)) return MarksError(path_, "write", errno);
  return Status::Ok();
}

Status IndexMark::Set() {
  if (depth_ == 0) XB_RETURN_IF_ERROR(Write(1));
  ++depth_;
  return Status::Ok();
}

Status IndexMark::Clear() {
  if (depth_ == 0) return Status::Ok();
  if (depth_ == 1) XB_RETURN_IF_ERROR(Write(0));
  --depth_;
  return Status::Ok();
}

Result<bool> IndexChangeInterrupted(const std::string& table_path) {
  const std::string path = IndexMarksPath(table_path);
  const int fd = OpenExisting(path);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    return MarksError(path, "open", errno);
  }
  std::vector<uint8_t> bytes;
  Status st = ReadMarks(fd, path, &bytes);
  bool interrupted = false;
  for (uint32_t slot = 0; st.ok() && slot < kIndexMarkSlots && !interrupted; ++slot)
    interrupted = bytes[slot] != 0 && !ByteHeld(fd, slot);
  env::CloseFile(fd);
  if (!st.ok()) return st;
  return interrupted;
}

Status ForgetInterruptedIndexChanges(const std::string& table_path) {
  const std::string path = IndexMarksPath(table_path);
  const int fd = OpenExisting(path);
  if (fd < 0) return errno == ENOENT ? Status::Ok() : MarksError(path, "open", errno);
  std::vector<uint8_t> bytes;
  Status st = ReadMarks(fd, path, &bytes);
  for (uint32_t slot = 0; st.ok() && slot < kIndexMarkSlots; ++slot) {
    if (bytes[slot] == 0 || !LockByte(fd, slot, F_WRLCK)) continue;
    const uint8_t zero = 0;
    if (!env::PwriteAll(fd, &zero, 1, slot)) st = MarksError(path, "write", errno);
    LockByte(fd, slot, F_UNLCK);
  }
  env::CloseFile(fd);
  return st;
}

}  // namespace xb
