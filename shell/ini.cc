/*
 * Keeps INI files as a list of raw lines, each tagged with its section and key, so lookups and
 * edits work on names while Text writes every untouched line back as read. Parse builds the list,
 * the accessors walk it, and ReadIniFile and UpdateIniFile move it to and from disk. UpdateIniFile
 * holds an open-file-description write lock across read, change, write and truncate, so each
 * change applies to the latest text; ReadIniFile reads without taking the lock.
 */
#include "shell/ini.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "xbase/cp852.h"
#include "xbase/env.h"

namespace shell {

namespace {

// Other stations hold the lock only while they rewrite a small file.
constexpr auto kLockPatience = std::chrono::seconds(5);

// Only blanks and tabs are trimmed; an all-blank string gives an empty one.
std::string Trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  const size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

bool Same(std::string_view a, std::string_view b) { return xb::cp852::Upper(a) == xb::cp852::Upper(b); }

// errno is read here, so this must be called right after the failing call, before anything else
// can change it.
std::string SysError(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  std::string section;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(at, end - at);
    // Text ending in LF adds no empty last line, a last line without LF is still kept, and empty
    // text gives no lines.
    at = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // Lines before the first header belong to the section with the empty name.
    Line line{std::string(raw), section, "", false};
    const std::string t = Trimmed(raw);
    // A header is a trimmed line starting with '[' and holding ']', with anything after the ']'
    // ignored; a key line does not start with ';' and holds '=', its key being the trimmed text
    // before the first '='.
    if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string::npos) {
      section = Trimmed(std::string_view(t).substr(1, t.find(']') - 1));
      line.section = section;
      line.header = true;
    } else if (!t.empty() && t.front() != ';' && t.find('=') != std::string::npos) {
      line.key = Trimmed(std::string_view(t).substr(0, t.find('=')));
    }
    ini.lines_.push_back(std::move(line));
  }
  return ini;
}

std::string IniFile::Text() const {
  std::string out;
  // The last line gets CR LF too, so a file read without a final line end gains one when written.
  for (const Line& l : lines_) out += l.raw + "\r\n";
  return out;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  for (const Line& l : lines_) {
    if (!l.header && !l.key.empty() && Same(l.section, section) && Same(l.key, key)) {
      // With a key given twice, the first occurrence wins; the value is everything after the first
      // '=', trimmed.
      return Trimmed(std::string_view(l.raw).substr(l.raw.find('=') + 1));
    }
  }
  return std::nullopt;
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string raw = std::string(key) + "=" + std::string(value);
  size_t insert_at = lines_.size();
  bool section_found = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& l = lines_[i];
    if (!Same(l.section, section)) continue;
    if (l.header) {
      section_found = true;
      // New keys go right below the header until a non-blank line of the section moves the point,
      // so blank lines ending a section stay after an added key.
      insert_at = i + 1;
      continue;
    }
    if (!section_found) continue;
    if (!l.key.empty() && Same(l.key, key)) {
      // The key keeps its spelling from the file; anything after the old value on the line is
      // replaced.
      l.raw = l.key + "=" + std::string(value);
      return;
    }
    // New keys go after the section's last non-blank line.
    if (!Trimmed(l.raw).empty()) insert_at = i + 1;
  }
  if (!section_found) {
    // A blank line sets the new section apart from a non-blank last line; each path leaves
    // insert_at at least 1, so lines_[insert_at - 1] exists.
    if (!lines_.empty() && !Trimmed(lines_.back().raw).empty()) lines_.push_back(Line{"", lines_.back().section, "", false});
    lines_.push_back(Line{"[" + std::string(section) + "]", std::string(section), "", true});
    insert_at = lines_.size();
  }
  const std::string sect = lines_[insert_at - 1].section;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), Line{raw, sect, std::string(key), false});
}

bool IniFile::Remove(std::string_view section, std::string_view key) {
  bool removed = false;
  for (auto it = lines_.begin(); it != lines_.end();) {
    // Every line with that key in the section goes, duplicates included.
    if (!it->header && !it->key.empty() && Same(it->section, section) && Same(it->key, key)) {
      it = lines_.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

bool IniFile::RemoveSection(std::string_view section) {
  const size_t before = lines_.size();
  // Lines before the first header have an empty section name and never match, so that part cannot
  // be removed.
  std::erase_if(lines_, [&](const Line& l) { return Same(l.section, section) && !l.section.empty(); });
  if (lines_.size() == before) return false;
  // The blank line that set the section apart goes with it.
  while (!lines_.empty() && Trimmed(lines_.back().raw).empty()) lines_.pop_back();
  return true;
}

bool IniFile::HasSection(std::string_view section) const {
  for (const Line& l : lines_) {
    if (l.header && Same(l.section, section)) return true;
  }
  return false;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> out;
  for (const Line& l : lines_) {
    if (l.header) out.push_back(l.section);
  }
  return out;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> out;
  for (const Line& l : lines_) {
    if (!l.header && !l.key.empty() && Same(l.section, section)) out.push_back(l.key);
  }
  return out;
}

namespace {

bool ReadFd(int fd, std::string* out) {
  out->clear();
  char buf[8192];
  off_t at = 0;
  while (true) {
    // pread starts at offset 0 whatever the descriptor's position; an interrupted call is retried.
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
    at += n;
  }
}

bool WriteFd(int fd, std::string_view data) { return xb::env::PwriteAll(fd, data.data(), data.size(), 0); }

// A lock of the whole file on the open file description, so it holds
// against other processes whatever other descriptors this one has.
bool LockWhole(int fd) {
  // Zeroed start and length from SEEK_SET cover the whole file, including any part it grows by.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const auto give_up = std::chrono::steady_clock::now() + kLockPatience;
  // The lock is tried without blocking and polled every 2 ms until kLockPatience runs out; busy
  // (EAGAIN, EACCES) and EINTR are retried, any other error fails at once.
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || std::chrono::steady_clock::now() > give_up) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

std::optional<IniFile> ReadIniFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing file counts as empty; any other open failure, or a failed read, gives nothing.
  if (fd < 0) return errno == ENOENT ? std::optional<IniFile>(IniFile()) : std::nullopt;
  std::string text;
  const bool ok = ReadFd(fd, &text);
  ::close(fd);
  if (!ok) return std::nullopt;
  return IniFile::Parse(text);
}

bool UpdateIniFile(const std::string& path, const std::function<bool(IniFile&)>& change, std::string* error) {
  std::string local;
  std::string* err = error ? error : &local;
  err->clear();
  // The register of running modules and the parameter files lie in the
  // installation directory every station shares: a link planted at the name
  // must not carry the write elsewhere.
  const int fd = xb::env::OpenFile(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *err = SysError("cannot open", path);
    return false;
  }
  // The lock is taken before the read, so no other locking process writes between this read and
  // this write; a file just created reads as empty.
  bool ok = LockWhole(fd);
  if (!ok) *err = SysError("cannot lock", path);
  std::string text;
  if (ok && !ReadFd(fd, &text)) {
    ok = false;
    *err = SysError("cannot read", path);
  }
  if (ok) {
    IniFile ini = IniFile::Parse(text);
    // When change reports no change, nothing is written and the result stays true.
    if (change(ini)) {
      const std::string out = ini.Text();
      // Writing starts at offset 0; truncating afterwards cuts off the old text's tail when the
      // new text is shorter.
      if (!WriteFd(fd, out) || xb::env::Ftruncate(fd, static_cast<off_t>(out.size())) != 0) {
        ok = false;
        *err = SysError("cannot write", path);
      }
    }
  }
  xb::env::CloseFile(fd);  // drops the lock
  return ok;
}

}  // namespace shell
