/*
 * Wraps the system calls that change files, so a test can count them and make the n-th matching
 * call fail with an errno or kill the process just before it. All state lives in one process-wide
 * Seam guarded by a mutex: the armed faults with their own match counters, per-kind call counts,
 * and the paths of descriptors opened through OpenFile. The paths let faults match calls that take
 * only a descriptor. Check runs before every wrapped call; the first check reads MZ_FAULT unless
 * ArmFault, AddFault or DisarmFault ran earlier. An atomic flag lets calls skip the mutex until a
 * fault is armed or ResetCounts runs.
 */
#include "xbase/env.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace xb::env {

namespace {

// Indexed by Call, so the order must match the enum; ParseFault looks call names up here too.
constexpr std::array<const char*, static_cast<size_t>(Call::kCount)> kNames = {
    "write", "sync", "truncate", "rename", "link", "unlink", "create"};

// One armed fault with the number of matching calls it has seen.
struct Armed {
  Fault fault;
  uint64_t seen = 0;  // matching calls so far
};

struct Seam {
  std::mutex mu;
  std::vector<Armed> faults;
  std::array<uint64_t, static_cast<size_t>(Call::kCount)> counts{};
  // Lets descriptor-only calls such as writes and syncs be matched against a path part.
  std::unordered_map<int, std::string> paths;  // descriptors opened through OpenFile
  // Any arm or disarm sets this too, so faults set in-process are never joined by MZ_FAULT later.
  bool env_read = false;

  static Seam& Get() {
    static Seam s;
    return s;
  }
};

// Set once anything is armed: a process that never arms a fault pays one
// relaxed load per call.
std::atomic<bool> g_active{false};

bool ContainsCi(const std::string& hay, const std::string& needle) {
  // Case-insensitive substring test; an empty needle matches any path.
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (::strncasecmp(hay.c_str() + i, needle.c_str(), needle.size()) == 0) return true;
  return false;
}

void ReadEnvironmentOnce(Seam& s) {
  if (s.env_read) return;
  s.env_read = true;
  const char* text = std::getenv("MZ_FAULT");
  Fault f;
  // With MZ_FAULT unset nothing is armed; malformed pieces are skipped without notice.
  if (text == nullptr) return;
  // Several faults, separated by commas.
  const std::string all = text;
  size_t at = 0;
  // Splits at commas, so "write:3:kill,rename:1:28" arms two faults; the loop ends once at passes
  // the end.
  while (at <= all.size()) {
    size_t comma = all.find(',', at);
    if (comma == std::string::npos) comma = all.size();
    if (ParseFault(all.substr(at, comma - at), &f)) s.faults.push_back({f, 0});
    at = comma + 1;
  }
}

// Decides the fate of one call: 0 to go on, an errno to fail with.  Kills
// the process when the armed fault says so.
int Check(Call c, const std::string* path, int fd = -1) {
  static std::once_flag env_once;
  // MZ_FAULT is read under the mutex at the first checked call in the process, on whichever thread
  // makes it.
  std::call_once(env_once, [] {
    Seam& s = Seam::Get();
    std::lock_guard<std::mutex> lock(s.mu);
    ReadEnvironmentOnce(s);
    if (!s.faults.empty()) g_active.store(true, std::memory_order_relaxed);
  });
  // Fast path: with nothing armed and no counting asked for, calls pass without taking the mutex.
  if (!g_active.load(std::memory_order_relaxed)) return 0;
  Seam& s = Seam::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  std::string from_fd;
  // A descriptor unknown to the seam maps to an empty path, which only faults with no path part
  // match.
  if (path == nullptr && fd >= 0) {
    auto it = s.paths.find(fd);
    if (it != s.paths.end()) from_fd = it->second;
    path = &from_fd;
  }
  const auto matches = [&](const std::string& part) {
    return part.empty() || (path != nullptr && ContainsCi(*path, part));
  };
  // Counts follow the first armed fault's path part; with none armed, every call counts.
  if (matches(s.faults.empty() ? std::string() : s.faults.front().fault.path_part))
    ++s.counts[static_cast<size_t>(c)];
  for (Armed& a : s.faults) {
    // seen rises only on matching calls and is tested for equality, so nth 3 fires on the third
    // match once and never again.
    if (a.fault.call != c || !matches(a.fault.path_part) || ++a.seen != a.fault.nth) continue;
    if (a.fault.err == 0) {
      ::kill(::getpid(), SIGKILL);
      for (;;) ::pause();
    }
    // The first fault to fire returns at once, so faults after it in the list do not see this
    // call.
    return a.fault.err;
  }
  return 0;
}

// Gives the wrappers the system-call failure form: -1 with errno set.
int Fail(int err) {
  errno = err;
  return -1;
}

}  // namespace

const char* CallName(Call c) { return kNames[static_cast<size_t>(c)]; }

void ArmFault(const Fault& f) {
  Seam& s = Seam::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  s.env_read = true;
  // Replaces every armed fault with this one and restarts the counters.
  s.faults.assign(1, Armed{f, 0});
  s.counts.fill(0);
  g_active.store(true, std::memory_order_relaxed);
}

void AddFault(const Fault& f) {
  Seam& s = Seam::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  s.env_read = true;
  // Unlike ArmFault, this keeps the other faults and the counters as they are.
  s.faults.push_back(Armed{f, 0});
  g_active.store(true, std::memory_order_relaxed);
}

void DisarmFault() {
  Seam& s = Seam::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  s.env_read = true;
  // g_active stays set after disarming, so later calls still take the mutex and keep counting.
  s.faults.clear();
  s.counts.fill(0);
}

bool ParseFault(const std::string& text, Fault* out) {
  Fault f;
  size_t at = 0;
  auto next = [&](std::string* piece) {
    if (at > text.size()) return false;
    size_t colon = text.find(':', at);
    if (colon == std::string::npos) colon = text.size();
    *piece = text.substr(at, colon - at);
    at = colon + 1;
    return true;
  };
  std::string call, nth, action;
  if (!next(&call) || !next(&nth)) return false;
  size_t k = 0;
  while (k < kNames.size() && call != kNames[k]) ++k;
  if (k == kNames.size()) return false;
  f.call = static_cast<Call>(k);
  char* end = nullptr;
  f.nth = std::strtoull(nth.c_str(), &end, 10);
  // nth must be a positive decimal with nothing after it; 0 could never fire, because seen reaches
  // 1 on the first match.
  if (nth.empty() || *end != '\0' || f.nth == 0) return false;
  // A missing, empty or "kill" third piece leaves err 0, the kill; otherwise it must be a positive
  // errno. For "link:1:1:.DBT", err is 1 and the path part is ".DBT".
  if (next(&action) && !action.empty() && action != "kill") {
    const long e = std::strtol(action.c_str(), &end, 10);
    if (*end != '\0' || e <= 0) return false;
    f.err = static_cast<int>(e);
  }
  // Everything after the third colon, colons included, becomes the path part.
  if (at <= text.size()) f.path_part = text.substr(at);
  *out = f;
  return true;
}

uint64_t CallCount(Call c) {
  Seam& s = Seam::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.counts[static_cast<size_t>(c)];
}

void ResetCounts() {
  Seam& s = Seam::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  s.counts.fill(0);
  // Counting needs the slow path even with nothing armed.
  g_active.store(true, std::memory_order_relaxed);
}

int OpenFile(const std::string& path, int flags, unsigned mode) {
  // Only opens that may create are checked, as create calls.
  if ((flags & O_CREAT) != 0)
    if (const int err = Check(Call::kCreate, &path)) return Fail(err);
  const int fd = ::open(path.c_str(), flags, mode);
  if (fd >= 0) {
    Seam& s = Seam::Get();
    std::lock_guard<std::mutex> lock(s.mu);
    // The path is registered after any successful open, whether or not it created the file.
    s.paths[fd] = path;
  }
  return fd;
}

int CloseFile(int fd) {
  {
    Seam& s = Seam::Get();
    std::lock_guard<std::mutex> lock(s.mu);
    // The mapping is dropped before the close, so a reused descriptor number cannot inherit the
    // old path.
    s.paths.erase(fd);
  }
  return ::close(fd);
}

ssize_t Pwrite(int fd, const void* buf, size_t n, off_t off) {
  if (const int err = Check(Call::kWrite, nullptr, fd)) return Fail(err);
  return ::pwrite(fd, buf, n, off);
}

ssize_t Write(int fd, const void* buf, size_t n) {
  if (const int err = Check(Call::kWrite, nullptr, fd)) return Fail(err);
  return ::write(fd, buf, n);
}

int Fsync(int fd) {
  if (const int err = Check(Call::kSync, nullptr, fd)) return Fail(err);
  return ::fsync(fd);
}

int Fdatasync(int fd) {
  if (const int err = Check(Call::kSync, nullptr, fd)) return Fail(err);
  return ::fdatasync(fd);
}

int Ftruncate(int fd, off_t size) {
  if (const int err = Check(Call::kTruncate, nullptr, fd)) return Fail(err);
  return ::ftruncate(fd, size);
}

int Rename(const std::string& from, const std::string& to) {
  // Rename and link match faults against the destination path.
  if (const int err = Check(Call::kRename, &to)) return Fail(err);
  return ::rename(from.c_str(), to.c_str());
}

int Link(const std::string& from, const std::string& to) {
  if (const int err = Check(Call::kLink, &to)) return Fail(err);
  return ::link(from.c_str(), to.c_str());
}

int Unlink(const std::string& path) {
  if (const int err = Check(Call::kUnlink, &path)) return Fail(err);
  return ::unlink(path.c_str());
}

bool PwriteAll(int fd, const void* buf, size_t n, off_t off) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = Pwrite(fd, static_cast<const char*>(buf) + done, n - done, off + static_cast<off_t>(done));
    if (r < 0) {
      // An interrupted write is retried at the same offset; a short write only advances past the
      // bytes written.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = Write(fd, static_cast<const char*>(buf) + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace xb::env
