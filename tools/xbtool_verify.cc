// verify: reads a table the way a suspicious administrator would and checks
// each index against it.
//
// The table file is read here byte by byte, independently of the engine's
// reader, which is tolerant by design (it reads what other xBase programs
// read, e.g. "12a4" as 12).  The indexes are checked with the engine: its
// walk checks the tree, and the keys it computes from the records with the
// index's own key expression and FOR condition must be exactly the keys the
// index holds.
//
// An index that holds a record more than once is reported as stale, to be
// rebuilt (see ReportStale).
//
// Errors make the exit code 1.  Warnings are states other programs create in
// normal work and read without harm; they are reported and the exit code
// stays 0:
//  * a header record count that differs from the count the file size gives.
//    Programs appending in shared mode write the record before the header,
//    and every reader takes the count from the size, so a count that lags
//    (or a crash between the two writes) is normal.  A count larger than the
//    file holds is reported too: it may mean the file was cut short.
//  * trailing bytes after the last whole record (an append that never
//    finished; readers ignore them, the next append overwrites them);
//  * a numeric field filled with '*' (a value that did not fit, stored as
//    other programs store it; reads as 0);
//  * a date of eight zeros (reads as empty);
//  * index pages under half full (other writers leave them) and index pages
//    neither in the tree nor free (a crash during a change leaves them);
//  * the mark of a change a killed process left unfinished (see
//    xbase/index_marks.h), which the module's next open mends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "platform/progress_bar.h"
#include "tools/xbtool.h"
#include "xbase/dates.h"
#include "xbase/index_marks.h"
#include "xbase/ntx.h"
#include "xbase/numfmt.h"
#include "xbase/os_file.h"

namespace xbtool {

namespace {

constexpr int kShownPerKind = 10;
constexpr uint64_t kMemoBlock = 512;

// Collects problems; the first few of each kind are printed as they come,
// the rest only counted.
class Report {
 public:
  void Error(const std::string& kind, const std::string& text) { Add(kind, "error: " + text); ++errors_; }
  void Warning(const std::string& kind, const std::string& text) {
    Add(kind, "warning: " + text);
    ++warnings_;
  }
  int errors() const { return errors_; }
  int warnings() const { return warnings_; }
  void PrintHidden() const {
    for (const auto& [kind, n] : counts_) {
      if (n > kShownPerKind) std::printf("  ... and %d more: %s\n", n - kShownPerKind, kind.c_str());
    }
  }

 private:
  void Add(const std::string& kind, const std::string& line) {
    if (++counts_[kind] > kShownPerKind) return;
    platform::ProgressBar::ClearActive();  // the problem goes on a line of its own
    std::printf("  %s\n", line.c_str());
  }
  std::map<std::string, int> counts_;
  int errors_ = 0, warnings_ = 0;
};

class Fd {
 public:
  explicit Fd(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  bool ok() const { return fd_ >= 0; }
  uint64_t Size() const {
    struct stat st {};
    return fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  // Bytes read (short at the end of the file).
  size_t Read(uint64_t off, void* buf, size_t n) const {
    size_t done = 0;
    while (done < n) {
      ssize_t got = pread(fd_, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(off + done));
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  int fd_;
};

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string Quoted(std::string_view bytes) { return "\"" + Printable(bytes) + "\""; }

struct Field {
  std::string name;
  char type;
  uint32_t len;
  uint8_t dec;
  uint32_t offset;  // in the record, the deletion flag being byte 0
};

// The memo file beside a table, for checking memo pointers.
class MemoFile {
 public:
  explicit MemoFile(const std::string& path) : fd_(path) {
    if (!fd_.ok()) return;
    size_ = fd_.Size();
    unsigned char head[4];
    if (fd_.Read(0, head, 4) == 4) next_free_ = U32(head);
  }
  bool ok() const { return fd_.ok(); }
  uint64_t size() const { return size_; }
  uint32_t next_free() const { return next_free_; }

  // Empty when the memo at `block` is sound, else what is wrong with it.
  std::string Check(uint64_t block) const {
    const uint64_t start = block * kMemoBlock;
    if (start >= size_) {
      return "block " + std::to_string(block) + " lies past the end of the memo file (" +
             std::to_string(size_) + " bytes)";
    }
    if (block >= next_free_) {
      return "block " + std::to_string(block) + " is at or past the memo file's next free block " +
             std::to_string(next_free_) + " (the next memo written would overwrite it)";
    }
    char buf[4096];
    for (uint64_t off = start; off < size_; off += sizeof buf) {
      size_t n = fd_.Read(off, buf, sizeof buf);
      if (n == 0) break;
      if (std::find(buf, buf + n, '\x1A') != buf + n) return {};
    }
    return "memo at block " + std::to_string(block) + " has no end mark (0x1A) before the end of the file";
  }

 private:
  Fd fd_;
  uint64_t size_ = 0;
  uint32_t next_free_ = 0;
};

// Empty when the numeric field text is well formed.  Sets *overflow for a
// field of asterisks.
std::string CheckNumber(std::string_view s, bool* overflow) {
  const xb::NumberText text = xb::CheckNumberText(s);
  *overflow = text == xb::NumberText::kOverflow;
  switch (text) {
    case xb::NumberText::kNotANumber: return "not a number";
    case xb::NumberText::kSpaceInside: return "space inside the number";
    default: return {};
  }
}

bool CheckMemoPointer(std::string_view s, uint64_t* block, std::string* why) {
  *block = 0;
  if (!s.empty() && s[0] == '\0') return true;  // read as empty by other programs
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') {
      *why = "not a memo block number";
      return false;
    }
    *block = *block * 10 + static_cast<uint64_t>(s[i] - '0');
  }
  return true;
}

std::string FieldLabel(uint32_t recno, const Field& f) {
  std::string label = "record " + std::to_string(recno) + ", " + f.name + " (" + f.type;
  label += std::to_string(f.len);
  if (f.dec > 0) label += "," + std::to_string(f.dec);
  return label + ")";
}

void CheckRecord(uint32_t recno, const unsigned char* rec, const std::vector<Field>& fields,
                 const MemoFile* memo, Report* r) {
  if (rec[0] != ' ' && rec[0] != '*') {
    r->Error("deletion flags", "record " + std::to_string(recno) + ": deletion flag " +
                                   Quoted(std::string_view(reinterpret_cast<const char*>(rec), 1)) +
                                   " is neither ' ' nor '*' (reads as not deleted)");
  }
  for (const Field& f : fields) {
    std::string_view v(reinterpret_cast<const char*>(rec) + f.offset, f.len);
    switch (f.type) {
      case 'N':
      case 'F': {
        bool overflow = false;
        std::string why = CheckNumber(v, &overflow);
        if (!why.empty()) {
          r->Error("numeric fields", FieldLabel(recno, f) + ": " + Quoted(v) + " " + why);
        } else if (overflow) {
          r->Warning("overflowed numbers", FieldLabel(recno, f) +
                                               ": filled with '*' (a value that did not fit; reads as 0)");
        }
        break;
      }
      case 'D':
        if (v == "        ") break;
        if (v == "00000000") {
          r->Warning("zero dates", FieldLabel(recno, f) + ": 00000000 (reads as empty)");
        } else if (xb::ParseDtos(v) == 0) {
          r->Error("date fields", FieldLabel(recno, f) + ": " + Quoted(v) + " is not a date");
        }
        break;
      case 'L':
        if (std::string_view("TtFfYyNn? ").find(v[0]) == std::string_view::npos) {
          r->Error("logical fields", FieldLabel(recno, f) + ": " + Quoted(v) + " is not a logical");
        }
        break;
      case 'M': {
        uint64_t block = 0;
        std::string why;
        if (!CheckMemoPointer(v, &block, &why)) {
          r->Error("memo fields", FieldLabel(recno, f) + ": " + Quoted(v) + " " + why);
        } else if (block != 0) {
          if (memo == nullptr || !memo->ok()) {
            r->Error("memo fields", FieldLabel(recno, f) + ": points at block " + std::to_string(block) +
                                        " but there is no memo file");
          } else if (std::string problem = memo->Check(block); !problem.empty()) {
            r->Error("memo fields", FieldLabel(recno, f) + ": " + problem);
          }
        }
        break;
      }
      default:
        break;
    }
  }
}

std::string MemoPathFor(const std::string& dbf) {
  std::string base = dbf;
  size_t dot = base.find_last_of('.');
  size_t slash = base.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  return xb::ResolvePathCi(base + ".dbt");
}

// The header, the field descriptors and every record.  False when the
// header is too damaged to read records.
bool CheckTableFile(const std::string& path, Report* r) {
  Fd fd(path);
  if (!fd.ok()) {
    r->Error("table", "cannot open " + path);
    return false;
  }
  const uint64_t size = fd.Size();
  unsigned char h[32];
  if (fd.Read(0, h, 32) != 32) {
    r->Error("table header", "file is shorter than a table header (" + std::to_string(size) + " bytes)");
    return false;
  }
  const unsigned version = h[0];
  if (version != 0x03 && version != 0x83 && version != 0x07 && version != 0x87) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", version);
    r->Error("table header", std::string("version byte ") + buf + " is not a dBASE III table");
    return false;
  }
  if (h[2] < 1 || h[2] > 12 || h[3] < 1 || h[3] > 31) {
    r->Warning("table header", "last-update date bytes " + std::to_string(h[1]) + "/" +
                                   std::to_string(h[2]) + "/" + std::to_string(h[3]) + " are not a date");
  }
  const uint32_t header_count = U32(h + 4);
  const uint16_t header_len = U16(h + 8);
  const uint16_t record_len = U16(h + 10);

  std::vector<unsigned char> desc(header_len > 32 ? header_len - 32 : 0);
  if (header_len < 32 + 32 + 1 || fd.Read(32, desc.data(), desc.size()) != desc.size()) {
    r->Error("table header", "header length " + std::to_string(header_len) +
                                 " is impossible for a file of " + std::to_string(size) + " bytes");
    return false;
  }
  std::vector<Field> fields;
  std::set<std::string> names;
  bool terminated = false;
  uint32_t offset = 1;
  bool has_memo = false;
  for (size_t d = 0; d < desc.size(); d += 32) {
    if (desc[d] == 0x0D) {
      terminated = true;
      break;
    }
    if (d + 32 > desc.size()) break;
    const unsigned char* p = desc.data() + d;
    Field f;
    f.name.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 10));
    f.type = static_cast<char>(p[11]);
    f.len = p[16];
    f.dec = p[17];
    if (f.type == 'C') {
      f.len += 256u * f.dec;
      f.dec = 0;
    }
    f.offset = offset;
    offset += f.len;
    const std::string label = "field " + std::to_string(fields.size() + 1) + " " + Quoted(f.name);
    bool name_ok = !f.name.empty();
    for (char c : f.name) name_ok = name_ok && c > ' ' && c < 0x7F;
    if (!name_ok) r->Error("field descriptors", label + ": bad name");
    if (!names.insert(f.name).second) r->Error("field descriptors", label + ": name used twice");
    bool width_ok = true;
    switch (f.type) {
      case 'C': width_ok = f.len >= 1; break;
      case 'N':
      case 'F': width_ok = f.len >= 1 && f.len <= 20 && (f.dec == 0 || f.dec + 2u <= f.len); break;
      case 'D': width_ok = f.len == 8; break;
      case 'L': width_ok = f.len == 1; break;
      case 'M': width_ok = f.len == 10; has_memo = true; break;
      default:
        r->Error("field descriptors", label + ": type " + Quoted(std::string(1, f.type)) + " is not C N D L M");
        return false;
    }
    if (!width_ok) {
      r->Error("field descriptors", label + ": width " + std::to_string(f.len) + "," +
                                        std::to_string(f.dec) + " impossible for type " + f.type);
    }
    fields.push_back(std::move(f));
  }
  if (!terminated) r->Error("table header", "no 0x0D after the field descriptors");
  if (fields.empty()) {
    r->Error("table header", "no fields");
    return false;
  }
  if (header_len < 32 + 32 * fields.size() + 1) {
    r->Error("table header", "header length " + std::to_string(header_len) + " too short for " +
                                 std::to_string(fields.size()) + " fields");
    return false;
  }
  if (offset != record_len) {
    r->Error("table header", "record length " + std::to_string(record_len) + " but the fields add up to " +
                                 std::to_string(offset));
    return false;
  }
  if (has_memo && (version & 0x80) == 0) {
    r->Warning("table header", "memo fields in a table whose version byte says it has no memo file");
  }

  if (size < header_len) {
    r->Error("table size", "file (" + std::to_string(size) + " bytes) ends inside the header");
    return false;
  }
  const uint64_t data = size - header_len;
  const uint32_t count = static_cast<uint32_t>(data / record_len);
  const uint64_t rest = data % record_len;
  if (rest > 0) {
    unsigned char last = 0;
    fd.Read(size - 1, &last, 1);
    if (!(rest == 1 && last == 0x1A)) {
      r->Warning("table size", std::to_string(rest) + " bytes after record " + std::to_string(count) +
                                   " do not make a whole record (an unfinished append; ignored by readers)");
    }
  }
  if (header_count != count) {
    std::string text = "header says " + std::to_string(header_count) + " records, the file holds " +
                       std::to_string(count) + "; readers take the count from the file size";
    text += header_count < count ? " (normal while other programs append in shared mode)"
                                 : " (the file may have been cut short)";
    r->Warning("table size", text);
  }

  std::unique_ptr<MemoFile> memo;
  if (has_memo) {
    memo = std::make_unique<MemoFile>(MemoPathFor(path));
    if (!memo->ok()) {
      r->Error("memo file", "the table has memo fields but " + MemoPathFor(path) + " cannot be opened");
    } else if (memo->next_free() == 0) {
      r->Error("memo file", "next free block is 0");
    }
  }

  const uint32_t batch = std::max<uint32_t>(1, (1u << 20) / record_len);
  std::vector<unsigned char> buf(static_cast<size_t>(batch) * record_len);
  platform::ProgressBar bar("verify: records", count);
  for (uint32_t first = 1; first <= count; first += batch) {
    bar.Update(first - 1);
    const uint32_t n = std::min(batch, count - first + 1);
    const size_t want = static_cast<size_t>(n) * record_len;
    if (fd.Read(header_len + static_cast<uint64_t>(first - 1) * record_len, buf.data(), want) != want) {
      r->Error("table", "read failed at record " + std::to_string(first));
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
      CheckRecord(first + i, buf.data() + static_cast<size_t>(i) * record_len, fields, memo.get(), r);
    }
  }
  return true;
}

struct KeyEntry {
  std::string key;
  uint32_t recno;
  bool operator<(const KeyEntry& o) const { return key != o.key ? key < o.key : recno < o.recno; }
  bool operator==(const KeyEntry& o) const { return key == o.key && recno == o.recno; }
};

// Keys are shown without the blanks that pad them to the key length.
std::string Describe(const KeyEntry& e) {
  return "record " + std::to_string(e.recno) + " key " + Quoted(TrimRight(e.key));
}

// The keys the index should hold: one per record for which the FOR
// condition is true, deleted records included.  Keys of records outside the
// condition stay empty in *by_recno and *in_scope is false for them.
bool ComputeKeys(xb::Table& t, int order, std::vector<std::string>* by_recno, std::vector<bool>* in_scope,
                 Report* r) {
  const std::string label = t.OrderPath(order);
  xb::Expr cond;
  const std::string for_text = t.OrderFor(order);
  if (!for_text.empty()) {
    auto compiled = t.Compile(for_text);
    if (!compiled.ok()) {
      r->Error("index " + label, "FOR condition " + Quoted(for_text) + ": " + compiled.status().ToString());
      return false;
    }
    cond = std::move(*compiled);
  }
  const uint32_t count = t.RecCount();
  by_recno->assign(count + 1, std::string());
  in_scope->assign(count + 1, false);
  platform::ProgressBar bar("verify: keys", count);
  for (uint32_t rec = 1; rec <= count; ++rec) {
    bar.Update(rec - 1);
    if (xb::Status st = t.GoTo(rec); !st.ok()) {
      r->Error("index " + label, "record " + std::to_string(rec) + ": " + st.ToString());
      return false;
    }
    if (cond.valid()) {
      bool keep = false;
      if (xb::Status st = cond.EvalBool(&keep); !st.ok()) {
        r->Error("index " + label, "record " + std::to_string(rec) + ": FOR condition: " + st.ToString());
        continue;
      }
      if (!keep) continue;
    }
    auto key = t.CurrentKey(order);
    if (!key.ok()) {
      r->Error("index " + label, "record " + std::to_string(rec) + ": key: " + key.status().ToString());
      continue;
    }
    (*by_recno)[rec] = std::move(*key);
    (*in_scope)[rec] = true;
  }
  return true;
}

// A record the index holds more than once (the same pair twice, or one
// record under two keys) is what a change to the index cut short by a crash
// leaves: every key is still there, but the file is stale and must be built
// anew.  Reported as one problem with the records it concerns; their extra
// entries are not reported again as pairs the table does not have.
std::set<uint32_t> ReportStale(const std::string& kind, const std::vector<KeyEntry>& sorted, uint64_t repeats,
                               Report* r) {
  std::map<uint32_t, std::vector<std::string>> keys_of;
  for (const KeyEntry& e : sorted) keys_of[e.recno].push_back(e.key);
  std::set<uint32_t> repeated;
  for (const auto& [rec, keys] : keys_of) {
    if (keys.size() > 1) repeated.insert(rec);
  }
  if (repeats == 0 && repeated.empty()) return repeated;
  r->Error(kind, "stale index, rebuild it: " + std::to_string(repeats) +
                     " entries met twice (a change to the index was cut short)");
  for (uint32_t rec : repeated) {
    const std::vector<std::string>& keys = keys_of[rec];
    std::string text = "record " + std::to_string(rec);
    if (std::all_of(keys.begin(), keys.end(), [&](const std::string& k) { return k == keys[0]; })) {
      text += " held " + std::to_string(keys.size()) + " times under key " + Quoted(TrimRight(keys[0]));
    } else {
      text += " held under keys";
      for (size_t i = 0; i < keys.size(); ++i) text += (i == 0 ? " " : ", ") + Quoted(TrimRight(keys[i]));
    }
    r->Error(kind + " (stale)", "stale index: " + text);
  }
  return repeated;
}

void CheckIndex(xb::Table& t, const std::string& path, Report* r) {
  const std::string resolved = xb::ResolvePathCi(path);
  std::printf("index %s\n", resolved.c_str());
  if (xb::Status st = t.OpenIndex(resolved); !st.ok()) {
    r->Error("index " + resolved, st.ToString());
    return;
  }
  const int order = t.OrderCount();
  xb::NtxFile* ntx = t.OrderFile(order);
  const std::string kind = "index " + resolved;
  std::vector<std::pair<std::string, uint32_t>> walked;
  std::string problems;
  uint64_t repeats = 0;
  // A failed walk also lists what it found in `problems`; the status alone
  // is shown only when it is all there is.
  if (xb::Status st = ntx->Walk(&walked, &problems, &repeats); !st.ok() && problems.empty()) {
    r->Error(kind, "walk: " + st.ToString());
  }
  size_t pos = 0;
  while (pos < problems.size()) {
    size_t nl = problems.find('\n', pos);
    std::string line = problems.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // The walk's warnings (pages under half full, as other writers leave
    // them; a page a crash left outside the tree) do no harm to readers.
    if (line.rfind("warning: ", 0) == 0) r->Warning(kind, "structure: " + line.substr(9));
    else if (!line.empty()) r->Error(kind, "structure: " + line);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  if (xb::Status st = t.SetOrder(0); !st.ok()) {
    r->Error(kind, st.ToString());
    return;
  }
  std::vector<std::string> by_recno;
  std::vector<bool> in_scope;
  if (!ComputeKeys(t, order, &by_recno, &in_scope, r)) return;

  std::vector<KeyEntry> expected, actual;
  for (auto& [key, rec] : walked) actual.push_back({key, rec});
  std::sort(actual.begin(), actual.end());
  const std::set<uint32_t> stale = ReportStale(kind, actual, repeats, r);
  actual.erase(std::unique(actual.begin(), actual.end()), actual.end());

  if (ntx->info().unique) {
    // Only the first record of equal keys is indexed: which one depends on
    // the order of inserts, so every indexed pair must match its record and
    // every distinct key must be there once.
    std::set<std::string> want, have;
    for (uint32_t rec = 1; rec < by_recno.size(); ++rec) {
      if (in_scope[rec]) want.insert(by_recno[rec]);
    }
    for (const KeyEntry& e : actual) {
      if (!have.insert(e.key).second) r->Error(kind, "key given twice in a UNIQUE index: " + Describe(e));
      if (stale.count(e.recno)) continue;
      if (e.recno == 0 || e.recno >= by_recno.size() || !in_scope[e.recno] || by_recno[e.recno] != e.key) {
        r->Error(kind, "index holds " + Describe(e) + ", which the record does not have");
      }
    }
    for (const std::string& key : want) {
      if (!have.count(key)) r->Error(kind, "key " + Quoted(TrimRight(key)) + " of the table is missing from the index");
    }
    return;
  }

  for (uint32_t rec = 1; rec < by_recno.size(); ++rec) {
    if (in_scope[rec]) expected.push_back({by_recno[rec], rec});
  }
  std::sort(expected.begin(), expected.end());
  std::vector<KeyEntry> missing, extra;
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  for (const KeyEntry& e : missing) r->Error(kind, "missing from the index: " + Describe(e));
  for (const KeyEntry& e : extra) {
    if (!stale.count(e.recno)) r->Error(kind, "in the index but not in the table: " + Describe(e));
  }
}

}  // namespace

int CmdVerify(const Args& args) {
  if (args.empty()) return Usage("verify");
  const std::string path = xb::ResolvePathCi(args[0]);
  Report report;
  std::printf("table %s\n", path.c_str());
  const bool readable = CheckTableFile(path, &report);

  if (readable) {
    auto opened = OpenTable(path, xb::ShareMode::kShared, /*read_only=*/true);
    if (!opened.ok()) {
      report.Error("table", "the engine cannot open it: " + opened.status().ToString());
    } else {
      xb::Table& t = **opened;
      std::printf("records: %u\n", t.RecCount());
      for (size_t i = 1; i < args.size(); ++i) CheckIndex(t, args[i], &report);
      (void)t.Close();
      // What the module's next open will do about it; the indexes' own
      // state is reported above.
      xb::Result<bool> interrupted = xb::IndexChangeInterrupted(path);
      if (args.size() > 1 && (!interrupted.ok() || *interrupted))
        report.Warning("marks", "a process that is gone left a change of the table unfinished (" +
                                    xb::IndexMarksPath(path) + "): the module builds its indexes anew at the next open");
    }
  } else if (args.size() > 1) {
    report.Error("indexes", "not checked: the table cannot be read");
  }

  report.PrintHidden();
  if (report.errors() > 0) {
    std::printf("FAILED: %d error%s, %d warning%s\n", report.errors(), report.errors() == 1 ? "" : "s",
                report.warnings(), report.warnings() == 1 ? "" : "s");
    return kExitProblems;
  }
  if (report.warnings() > 0) {
    std::printf("OK (%d warning%s)\n", report.warnings(), report.warnings() == 1 ? "" : "s");
  } else {
    std::printf("OK\n");
  }
  return kExitOk;
}

}  // namespace xbtool
