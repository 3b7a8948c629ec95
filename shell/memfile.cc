/*
 * Converts between session variables and the byte image of a memory-variable file, and reads,
 * writes, saves and restores such files for a session. EncodeMem and DecodeMem handle only bytes.
 * ReadMemFile and WriteMemFile add the file access: writing goes to a temporary file that is then
 * renamed over the target. RestoreMem and SaveMem connect the files to the session's visible
 * variables, and SaveMem also applies the name mask. DataSetFile turns a directory key and a file
 * name into a host path under the installation root, and the warehouse and client helpers pass it
 * their fixed keys and names.
 */
#include "shell/memfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/fd_io.h"
#include "platform/paths.h"
#include "shell/errors.h"
#include "xbase/cp852.h"
#include "xbase/env.h"

namespace shell {

namespace {

constexpr size_t kHeaderSize = 32;
// A reader takes up to all eleven name bytes, but a writer stores only ten characters, so byte 10
// of a header we write is always zero.
constexpr size_t kNameBytes = 11;
constexpr size_t kNameChars = 10;
// DecodeMem stops at this byte wherever it appears between variables; EncodeMem writes it once,
// after the last variable.
constexpr char kEnd = 0x1A;
// The length field counts the closing zero byte in 16 bits.
constexpr size_t kMaxText = 0xFFFF - 1;
// Another station may hold the file for a moment while it writes its own.
constexpr int kWriteTries = 20;
// With 20 tries, SaveMem pauses at most 19 times, about 1.9 seconds in all, before it gives up.
constexpr auto kWritePause = std::chrono::milliseconds(100);

// Shifting the bit pattern out one byte at a time gives little-endian bytes whatever the host's
// byte order; GetDouble reverses this.
void PutDouble(double d, std::string* out) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

double GetDouble(const unsigned char* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// The display width the suite's programs record for a number: its own
// width when it came from a field or a picture, else ten digits (twenty
// for very large values) and the decimals with their point.
void NumberWidth(const xb::Value& v, unsigned char* width, unsigned char* dec) {
  // Worked example: Num(-7) has no width and 0 decimals, so w is 10. A value of 123.45 with width
  // -1 and 2 decimals gives 10 + 2 + 1 = 13.
  const int d = std::clamp(v.dec(), 0, 255);
  int w = v.width();
  if (w <= 0) w = (v.num() >= 1e10 || v.num() <= -1e9 ? 20 : 10) + (d > 0 ? d + 1 : 0);
  *width = static_cast<unsigned char>(std::min(w, 255));
  *dec = static_cast<unsigned char>(d);
}

// The status carries no file name; ReadMemFile adds the path afterwards.
xb::Status Damaged(std::string_view what) {
  return xb::Status::Error(xb::GenCode::kCorruption, 0, "Corrupted memory file: " + std::string(what), {},
                           "RESTORE");
}

xb::Status ReadWhole(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return xb::Status::Error(xb::GenCode::kOpen, 0, "Open error", path, "RESTORE", errno);
  // errno is saved before close(), because close() could overwrite it.
  if (!platform::ReadToEnd(fd, out)) {
    const int e = errno;
    ::close(fd);
    return xb::Status::Error(xb::GenCode::kRead, 0, "Read error", path, "RESTORE", e);
  }
  ::close(fd);
  return xb::Status::Ok();
}

xb::Status WriteError(const std::string& path, int e) {
  xb::Status s = xb::Status::Error(xb::GenCode::kCreate, 0, "Create error", path, "SAVE", e);
  return s;
}

// Writes in place: the way when the directory lets us replace no file.
xb::Status WriteInPlace(const std::string& path, std::string_view image) {
  if (!platform::WriteWholeFile(path, image)) return WriteError(path, errno);
  return xb::Status::Ok();
}

}  // namespace

std::string EncodeMem(const std::vector<MemVariable>& vars) {
  std::string out;
  for (const MemVariable& var : vars) {
    const xb::Value& v = var.value;
    char type;
    switch (v.type()) {
      case xb::Value::Type::kChar:
      case xb::Value::Type::kMemo: type = 'C'; break;
      case xb::Value::Type::kNum: type = 'N'; break;
      case xb::Value::Type::kDate: type = 'D'; break;
      case xb::Value::Type::kLogical: type = 'L'; break;
      // Any other type, such as a variable with no value, gets neither a header nor a value byte
      // in the image.
      default: continue;
    }
    unsigned char header[kHeaderSize] = {};
    // The zero-initialized header supplies the padding; a name with at most 10 characters leaves
    // byte 10 zero.
    const std::string name = xb::cp852::Upper(var.name).substr(0, kNameChars);
    std::memcpy(header, name.data(), name.size());
    header[11] = static_cast<unsigned char>(type | 0x80);
    std::string value;
    switch (type) {
      case 'C': {
        // A 70,000-byte text is cut to 65,534 bytes, so len is 65,535 and bytes 16 and 17 both
        // become 0xFF. A 300-byte text gives 301, stored low byte first.
        value = v.str().substr(0, kMaxText);
        const size_t len = value.size() + 1;
        header[16] = static_cast<unsigned char>(len & 0xFF);
        header[17] = static_cast<unsigned char>(len >> 8);
        value.push_back('\0');
        break;
      }
      case 'N':
        NumberWidth(v, &header[16], &header[17]);
        PutDouble(v.num(), &value);
        break;
      case 'D':
        header[16] = 1;
        PutDouble(static_cast<double>(v.date()), &value);
        break;
      case 'L':
        header[16] = 1;
        value.push_back(v.logical() ? 1 : 0);
        break;
    }
    out.append(reinterpret_cast<const char*>(header), kHeaderSize);
    out += value;
  }
  out.push_back(kEnd);
  return out;
}

xb::Status DecodeMem(std::string_view bytes, std::vector<MemVariable>* vars) {
  vars->clear();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t at = 0;
  // A missing 0x1A ends the loop at the end of the bytes. An empty input therefore returns Ok with
  // no variables.
  while (at < bytes.size() && p[at] != kEnd) {
    if (bytes.size() - at < kHeaderSize) return Damaged("header cut short");
    const unsigned char* h = p + at;
    at += kHeaderSize;
    MemVariable var;
    for (size_t i = 0; i < kNameBytes && h[i] != 0; ++i) var.name.push_back(static_cast<char>(h[i]));
    var.name = xb::cp852::Upper(var.name);
    size_t size = 0;
    // Masking off the high bit accepts type letters written both with and without it.
    const char type = static_cast<char>(h[11] & 0x7F);
    switch (type) {
      case 'C': size = static_cast<size_t>(h[16]) | static_cast<size_t>(h[17]) << 8; break;
      case 'N':
      case 'D':
      case 'T': size = 8; break;
      case 'L': size = 1; break;
      default: return Damaged("unknown type of " + var.name);
    }
    // Checking before reading means a cut value is reported as damage and never read past the end.
    if (bytes.size() - at < size) return Damaged("value of " + var.name + " cut short");
    const unsigned char* v = p + at;
    at += size;
    switch (type) {
      case 'C': {
        // The closing zero is part of the length; a writer that left it
        // out loses nothing of the text.
        size_t len = size;
        if (len > 0 && v[len - 1] == 0) --len;
        var.value = xb::Value::Char(std::string(reinterpret_cast<const char*>(v), len));
        break;
      }
      case 'N': var.value = xb::Value::Num(GetDouble(v), h[16], h[17]); break;
      case 'D': {
        const double d = GetDouble(v);
        // A NaN, a zero or negative value, or a value of 1e8 or more is turned into day 0, the
        // empty date.
        var.value = xb::Value::Date(std::isfinite(d) && d > 0 && d < 1e8 ? static_cast<int32_t>(d) : 0);
        break;
      }
      case 'T': {
        // A timestamp: the day number in the first four bytes.
        const int32_t day = static_cast<int32_t>(v[0] | v[1] << 8 | v[2] << 16 | static_cast<uint32_t>(v[3]) << 24);
        var.value = xb::Value::Date(day > 0 ? day : 0);
        break;
      }
      case 'L': var.value = xb::Value::Logical(v[0] != 0); break;
    }
    // A header whose name starts with a zero byte is skipped, but its value bytes have already
    // been consumed.
    if (!var.name.empty()) vars->push_back(std::move(var));
  }
  return xb::Status::Ok();
}

bool NameMatches(std::string_view name, std::string_view mask) {
  const std::string n = xb::cp852::Upper(name), m = xb::cp852::Upper(mask);
  // Worked example: for "MKCMC" and "*C*C", each star records where to resume. When a later letter
  // fails to match, the text position behind the last star moves on by one and matching starts
  // again.
  if (m.empty()) return true;
  // Greedy matching with one point to come back to after the last "*".
  size_t i = 0, j = 0, star = std::string::npos, mark = 0;
  while (i < n.size()) {
    if (j < m.size() && (m[j] == '?' || m[j] == n[i])) {
      ++i;
      ++j;
    } else if (j < m.size() && m[j] == '*') {
      star = j++;
      mark = i;
    } else if (star != std::string::npos) {
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < m.size() && m[j] == '*') ++j;
  return j == m.size();
}

xb::Status ReadMemFile(const std::string& path, std::vector<MemVariable>* vars) {
  std::string bytes;
  xb::Status s = ReadWhole(path, &bytes);
  if (!s.ok()) return s;
  s = DecodeMem(bytes, vars);
  // Decode errors carry no path, so the path is added here for the caller's message.
  if (!s.ok()) {
    xb::ErrorInfo e = s.info();
    e.filename = path;
    return xb::Status::Error(std::move(e));
  }
  return s;
}

xb::Status WriteMemFile(const std::string& path, const std::vector<MemVariable>& vars) {
  const std::string image = EncodeMem(vars);
  struct stat old {};
  // lstat, unlike stat, reports the link itself and not its target, so a planted link is seen.
  const bool exists = ::lstat(path.c_str(), &old) == 0;
  // The data directories are shared: a link planted at the name is refused
  // rather than written through or silently replaced.
  if (exists && S_ISLNK(old.st_mode)) return WriteError(path, ELOOP);
  // The process id in the name keeps two stations writing the same file from sharing one temporary
  // file; any file left under this name is removed first, so that O_EXCL can succeed.
  const std::string temp = path + ".$" + std::to_string(::getpid());
  (void)xb::env::Unlink(temp);
  const int fd = xb::env::OpenFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    // These errors mean we may not create a file in the directory, although the target itself may
    // still be writable.
    if (errno == EACCES || errno == EPERM || errno == EROFS) return WriteInPlace(path, image);
    return WriteError(path, errno);
  }
  // The replacement keeps the mode of the file it replaces, so a file the
  // suite shares with a group stays shared.
  if (exists) ::fchmod(fd, old.st_mode & 07777);
  // fsync runs before the rename so that the name never points to a file whose data has not been
  // written yet.
  bool ok = xb::env::WriteAll(fd, image.data(), image.size()) && xb::env::Fsync(fd) == 0;
  int e = errno;
  // When the write or fsync already failed, its errno is kept and not replaced by the close
  // failure.
  if (xb::env::CloseFile(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && xb::env::Rename(temp, path) == 0) return xb::Status::Ok();
  if (ok) e = errno;
  (void)xb::env::Unlink(temp);
  return WriteError(path, e);
}

bool RestoreMem(Session& session, const std::string& path) {
  struct stat st {};
  // Only a missing file returns false. Other stat failures go on to ReadMemFile, which reports
  // them.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return false;
  std::vector<MemVariable> vars;
  // The whole file is decoded before any variable is set, so a damaged file leaves the session
  // unchanged.
  const xb::Status s = ReadMemFile(path, &vars);
  if (!s.ok()) throw RuntimeError(s.info(), {xb::Value::Char(path)});
  for (MemVariable& v : vars) session.vars().Set(v.name, std::move(v.value));
  return true;
}

void SaveMem(Session& session, const std::string& path, std::string_view mask) {
  std::vector<MemVariable> vars;
  for (auto& [name, value] : session.vars().Visible()) {
    if (NameMatches(name, mask)) vars.push_back(MemVariable{name, value});
  }
  xb::Status s = WriteMemFile(path, vars);
  for (int i = 1; !s.ok() && i < kWriteTries; ++i) {
    std::this_thread::sleep_for(kWritePause);
    s = WriteMemFile(path, vars);
  }
  if (!s.ok()) throw RuntimeError(s.info(), {xb::Value::Char(path), xb::Value::Char(std::string(mask))});
}

std::optional<std::string> DataSetFile(Session& session, std::string_view key, std::string_view name) {
  // Without a directory_path hook, dir is empty and the name alone is mapped.
  const std::string dir = session.hooks().directory_path ? session.hooks().directory_path(key) : std::string();
  return platform::MapPath(session.root(), dir + std::string(name));
}

bool RestoreWarehouseParameters(Session& session) {
  const std::optional<std::string> path = DataSetFile(session, "05_BA1", "kcmem.mem");
  return path && RestoreMem(session, *path);
}

void SaveWarehouseParameters(Session& session) {
  const std::optional<std::string> path = DataSetFile(session, "05_BA1", "kcmem.mem");
  if (!path) {
    // Reached when MapPath finds that the key's directory lies outside the installation root.
    throw RuntimeError(xb::Status::Error(xb::GenCode::kCreate, 0, "Create error", "kcmem.mem", "SAVE").info());
  }
  SaveMem(session, *path, "MKC*");
}

bool RestoreClientParameters(Session& session) {
  const std::optional<std::string> path = DataSetFile(session, "04_BA0", "klmem.mem");
  return path && RestoreMem(session, *path);
}

}  // namespace shell
