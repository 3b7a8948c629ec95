/*
 * Keeps a per-user store of named text and byte values in one line-oriented file: a header line,
 * then one line per value holding a kind letter, the escaped name, a tab and the escaped data.
 * Reads load and parse the whole file without a lock. Every change goes through Change, which
 * tidies the name with RelativeName, makes the directory, takes WriterLock on the companion
 * ".lock" file, loads the store afresh, edits the list in memory and hands it to Replace. Replace
 * writes a temporary file, syncs it and renames it over the store. Each open of the store or the
 * lock file first passes the owner, type and mode checks.
 */
#include "platform/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/fd_io.h"
#include "xbase/cp852.h"

namespace platform {

namespace {

// First line of every store; Parse refuses a non-empty file whose first line differs, so a file of
// another format is never rewritten.
constexpr std::string_view kHeader = "MZKTL registry 1";
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;
// A writer holds the lock for one read and one small write; a copy that
// waits longer than this has met a stuck process, not a busy one.
constexpr auto kLockPatience = std::chrono::seconds(10);

// All name matching goes through this CP852 upper-casing, so "windows\mzktl" and "WINDOWS\MZKTL"
// name the same value.
std::string Upper(std::string_view s) { return xb::cp852::Upper(s); }

std::string SysError(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Percent-encoding of the bytes that would break a line: control bytes,
// DEL and the percent sign itself.  CP852 letters stay as they are.
std::string Escape(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // Each such byte becomes three characters, e.g. a tab (0x09) becomes "%09" and '%' becomes
    // "%25"; because tabs and newlines are always escaped, Parse can split a line at its first tab
    // and the file at each newline.
    if (c < 0x20 || c == 0x7F || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      *out += s[i];
      continue;
    }
    // A '%' needs two more characters: for "%4" at the end, i + 2 equals the size and the text is
    // refused rather than read past its end.
    if (i + 2 >= s.size()) return false;
    const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
    // Skips the two hex digits; the loop's own increment then passes the '%'.
    i += 2;
  }
  return true;
}

std::string Serialize(const std::vector<Registry::Entry>& entries) {
  std::string out(kHeader);
  out += '\n';
  for (const Registry::Entry& e : entries) {
    // Entries are written in vector order, which Change keeps as the order of first writing.
    out += e.kind == Registry::Kind::kText ? "T " : "O ";
    out += Escape(e.name);
    out += '\t';
    out += Escape(e.data);
    out += '\n';
  }
  return out;
}

// A line that cannot be read is skipped: the rest of the store stays
// usable, and the next write drops the damaged line.
bool Parse(std::string_view text, std::vector<Registry::Entry>* entries) {
  entries->clear();
  // An empty file counts as an empty store, as a missing one does in Load.
  if (text.empty()) return true;
  const size_t first = text.find('\n');
  // With no newline, first is npos and the whole text is compared with the header, so a file
  // holding only the header is accepted.
  if (text.substr(0, first) != kHeader) return false;
  size_t at = first == std::string_view::npos ? text.size() : first + 1;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // After the final newline, at equals text.size() and the loop ends; an empty line fails the
    // size test below and is skipped.
    at = end + 1;
    const size_t tab = line.find('\t');
    // With a kind letter at index 0 and a space at index 1, a tab, if found, sits at index 2 or
    // later, so tab - 2 below cannot wrap.
    if (line.size() < 3 || line[1] != ' ' || (line[0] != 'T' && line[0] != 'O') || tab == std::string_view::npos) {
      continue;
    }
    Registry::Entry e;
    e.kind = line[0] == 'T' ? Registry::Kind::kText : Registry::Kind::kOther;
    if (!Unescape(line.substr(2, tab - 2), &e.name) || !Unescape(line.substr(tab + 1), &e.data)) continue;
    if (e.name.empty()) continue;
    entries->push_back(std::move(e));
  }
  return true;
}

// The checks every descriptor of the store passes: a plain file of this
// user, readable by nobody else (a wider mode is narrowed here).
bool Trusted(int fd, const std::string& path, std::string* error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *error = SysError("cannot examine", path);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + " is not a regular file";
    return false;
  }
  // A file of another user is refused outright, while a file of this user that group or others may
  // use (the 077 bits) is narrowed to 0600 on the spot; a failed fchmod fails the open.
  if (st.st_uid != ::geteuid()) {
    *error = path + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, kFileMode) != 0) {
    *error = SysError("cannot restrict the mode of", path);
    return false;
  }
  return true;
}

// O_NOFOLLOW: a link planted in place of the store would send the
// operator records elsewhere.
int OpenTrusted(const std::string& path, int flags, std::string* error) {
  // kFileMode takes effect only when flags carry O_CREAT.
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    // ENOENT leaves error empty: callers read -1 with an empty error as "no such file", which Load
    // turns into an empty store.
    if (errno != ENOENT) *error = SysError("cannot open", path);
    return -1;
  }
  if (!Trusted(fd, path, error)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // Examples: "a/b/c" gives "a/b", "/reg" gives "/", and a bare "reg" gives ".".
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeDirs(const std::string& dir, std::string* error) {
  struct stat st {};
  // Any existing path ends the walk, whatever its type; parents are made first by recursion, which
  // stops where DirOf returns its own argument ("/" or ".").
  if (::stat(dir.c_str(), &st) == 0) return true;
  const std::string parent = DirOf(dir);
  if (parent != dir && !MakeDirs(parent, error)) return false;
  // EEXIST is accepted for a directory that another process made between the stat and the mkdir;
  // new directories get 0700.
  if (::mkdir(dir.c_str(), kDirMode) != 0 && errno != EEXIST) {
    *error = SysError("cannot create", dir);
    return false;
  }
  return true;
}

// Reads the whole store; a missing file is an empty store.
bool Load(const std::string& path, std::vector<Registry::Entry>* entries, std::string* error) {
  entries->clear();
  const int fd = OpenTrusted(path, O_RDONLY, error);
  // True only for a missing file (empty error), with entries left empty.
  if (fd < 0) return error->empty();
  std::string text;
  const bool read = ReadToEnd(fd, &text);
  ::close(fd);
  if (!read) {
    *error = SysError("cannot read", path);
    return false;
  }
  if (!Parse(text, entries)) {
    *error = path + " is not a registry store";
    return false;
  }
  return true;
}

// The exclusive lock of writers, on a companion file that is never
// replaced (the store itself is, by the rename).
class WriterLock {
 public:
  WriterLock(const std::string& path, std::string* error) {
    // O_CREAT makes the lock file on first use. It is only ever opened, never renamed, so every
    // writer locks the same inode; that would not hold for the store, which Replace renames over.
    fd_ = OpenTrusted(path, O_RDWR | O_CREAT, error);
    if (fd_ < 0) {
      if (error->empty()) *error = SysError("cannot open", path);
      return;
    }
    const auto give_up = std::chrono::steady_clock::now() + kLockPatience;
    // Polls a non-blocking flock every 2 ms so the wait can end: EWOULDBLOCK and EINTR retry until
    // kLockPatience has passed, any other error fails at once, and a failure leaves fd_ at -1 so
    // held() is false.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > give_up) {
        *error = SysError("cannot lock", path);
        ::close(fd_);
        fd_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool Replace(const std::string& path, const std::vector<Registry::Entry>& entries, std::string* error) {
  // The process id keeps the temporary names of concurrent copies apart.
  const std::string temp = path + ".new." + std::to_string(::getpid());
  // A file of that name can only be left by a killed copy with the same
  // process id; it is ours to remove.
  ::unlink(temp.c_str());
  // O_EXCL with O_NOFOLLOW makes the open fail rather than write through a file or link that
  // appeared after the unlink.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    *error = SysError("cannot create", temp);
    return false;
  }
  // fchmod sets 0600 whatever the umask did to the creation mode; the fsync before the rename
  // means the store's name never points at bytes not yet on disk; a failed close also counts as a
  // failure.
  bool ok = ::fchmod(fd, kFileMode) == 0 && WriteFully(fd, Serialize(entries)) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  // rename replaces the store in one step, so a reader without the lock sees either the whole old
  // store or the whole new one; on any failure the temporary file is removed and the store is left
  // untouched.
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    *error = SysError("cannot write", path);
    ::unlink(temp.c_str());
    return false;
  }
  // Syncing the directory makes the rename itself durable; failing to open or sync it does not
  // fail the write, since the new store is already in place.
  const int dir = ::open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool EqualNames(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

}  // namespace

std::string Registry::DefaultPath() {
  // $MZ_REGISTRY is used as it is, and $XDG_CONFIG_HOME only when it is absolute, so "relative"
  // falls through to HOME; with none of them set, the empty path makes every read find nothing and
  // every change fail.
  if (const char* p = std::getenv("MZ_REGISTRY"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::string(x) + "/mzktl/registry";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/mzktl/registry";
  return "";
}

Registry::Registry(std::string path) : path_(std::move(path)) {}

std::optional<std::string> Registry::RelativeName(std::string_view name) {
  std::string n(name);
  for (std::string_view prefix : {"HKCU\\SOFTWARE\\WINVELT\\", "HKEY_CURRENT_USER\\SOFTWARE\\WINVELT\\"}) {
    // The prefix test runs on the upper-cased copy, while the erase cuts the same byte count from
    // the name as given, e.g. "hkcu\software\winvelt\Windows\X" leaves "Windows\X".
    if (Upper(n).starts_with(prefix)) {
      n.erase(0, prefix.size());
      break;
    }
  }
  // Other hives and keys are not kept here.
  const std::string upper = Upper(n);
  // Only the first component decides; a name starting with a separator gives an empty first
  // component, which is no hive, and so it passes.
  const std::string first = upper.substr(0, upper.find('\\'));
  if (first.starts_with("HKEY_") || first == "HKCU" || first == "HKLM" || first == "HKCR" || first == "HKU" ||
      first == "HKCC") {
    return std::nullopt;
  }
  std::string out;
  for (char c : n) {
    // Drops leading separators and collapses runs, so two leading separators before WINDOWS and
    // two between WINDOWS and MZKTL come out as "WINDOWS\MZKTL".
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  // An empty result or one ending in a separator is a key with no value name, e.g. "WINDOWS\" or a
  // lone "\".
  if (out.empty() || out.back() == '\\') return std::nullopt;
  return out;
}

std::optional<Registry::Entry> Registry::Read(std::string_view name, std::string* error) const {
  std::string local;
  // A null error is pointed at a local string, so the code below can always write the reason
  // somewhere.
  std::string* err = error ? error : &local;
  err->clear();
  const std::optional<std::string> rel = RelativeName(name);
  // A name outside the suite's key reads as a plain absence, with error left empty.
  if (!rel) return std::nullopt;
  std::vector<Entry> entries;
  if (path_.empty() || !Load(path_, &entries, err)) return std::nullopt;
  for (Entry& e : entries) {
    // Returns the first case-insensitive match in file order; Change adds a name only when no
    // entry matches it.
    if (EqualNames(e.name, *rel)) return std::move(e);
  }
  return std::nullopt;
}

std::optional<std::string> Registry::ReadText(std::string_view name, std::string* error) const {
  std::optional<Entry> e = Read(name, error);
  // A value of the other kind reads as absent, with no error added.
  if (!e || e->kind != Kind::kText) return std::nullopt;
  return std::move(e->data);
}

std::vector<Registry::Entry> Registry::List(std::string* error) const {
  std::string local;
  std::string* err = error ? error : &local;
  err->clear();
  std::vector<Entry> entries;
  // A missing file gives an empty list with an empty error; a refused or unreadable one gives an
  // empty list with the reason.
  if (path_.empty() || !Load(path_, &entries, err)) return {};
  return entries;
}

bool Registry::WriteText(std::string_view name, std::string_view value, std::string* error) {
  const Entry e{std::string(name), Kind::kText, std::string(value)};
  return Change(name, &e, false, error);
}

bool Registry::WriteOther(std::string_view name, std::string_view data, std::string* error) {
  const Entry e{std::string(name), Kind::kOther, std::string(data)};
  return Change(name, &e, false, error);
}

// Passing no replacement makes Change erase the matching entries.
bool Registry::Delete(std::string_view name, std::string* error) { return Change(name, nullptr, false, error); }

bool Registry::DeleteKey(std::string_view key, std::string* error) {
  std::string k(key);
  while (!k.empty() && k.back() == '\\') k.pop_back();
  return Change(k, nullptr, true, error);
}

bool Registry::Change(std::string_view name, const Entry* replacement, bool whole_key, std::string* error) {
  std::string local;
  std::string* err = error ? error : &local;
  err->clear();
  const std::optional<std::string> rel = RelativeName(name);
  if (!rel) {
    *err = "not a value under the suite's key: " + std::string(name);
    return false;
  }
  if (path_.empty()) {
    *err = "no place for the registry store (HOME is not set)";
    return false;
  }
  // The directory and the lock file are made before anything is compared, so even a change that
  // alters nothing leaves them behind.
  if (!MakeDirs(DirOf(path_), err)) return false;
  WriterLock lock(path_ + ".lock", err);
  if (!lock.held()) return false;
  std::vector<Entry> entries;
  // Loaded under the lock, so each edit builds on the last writer's store and no value written
  // meanwhile is lost; a file that is not a store stops the change here and is left as it is.
  if (!Load(path_, &entries, err)) return false;

  const std::string upper = Upper(*rel);
  const std::string key_prefix = upper + "\\";
  bool found = false;
  bool changed = false;
  for (auto it = entries.begin(); it != entries.end();) {
    const std::string n = Upper(it->name);
    // For a whole key, "A\B" gives the prefix "A\B\", which matches "A\B\C" but not "A\BC" or
    // "A\B" itself.
    if (whole_key ? n.starts_with(key_prefix) : n == upper) {
      if (replacement) {
        // The spelling of the first writing stays, as the system registry
        // keeps it.
        it->kind = replacement->kind;
        it->data = replacement->data;
        found = true;
        changed = true;
        ++it;
        continue;
      }
      // erase returns the next element, so the iterator is not advanced here.
      it = entries.erase(it);
      changed = true;
      continue;
    }
    ++it;
  }
  if (replacement && !found) {
    // A new entry keeps the tidied name in the caller's letters and goes to the end, which is how
    // List keeps the order of first writing.
    entries.push_back(Entry{*rel, replacement->kind, replacement->data});
    changed = true;
  }
  // When a deletion matched nothing, no rewrite happens and the result is true, as for a
  // successful deletion.
  if (!changed) return true;
  return Replace(path_, entries, err);
}

}  // namespace platform
