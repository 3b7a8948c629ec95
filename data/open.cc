/*
 * Opens dictionary-described tables into numbered work areas according to a mode string of
 * letters. DBFOPEN parses the letters into a Mode and hands the Entry to an Opener, whose Run goes
 * through these steps in order: check the directory lock, map the name to a host path, recover a
 * half-done rebuild, create a missing file, open shared or exclusive while waiting out other
 * stations, compare and rebuild the structure, then build or open the indexes under a BuildLock.
 * Every exit goes through Fail or Finish, which give back the bottom row saved at the start.
 * VELTOPEN and VELTOPENALL prepare entries by id first, and the closing helpers and the PATHLOCK
 * file round out the work-area lifecycle.
 */
#include "data/open.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/keys.h"
#include "console/text.h"
#include "data/common_fields.h"
#include "data/file_ops.h"
#include "data/indexes.h"
#include "data/locking.h"
#include "data/questions.h"
#include "data/restructure.h"
#include "data/work_areas.h"
#include "platform/paths.h"
#include "session/session.h"
#include "xbase/cp852.h"

namespace data {

namespace {

using console::Text;

struct Mode {
  bool O = false, E = false, A = false, P = false, X = false, H = false, R = false, I = false, T = false,
       S = false, N = false, L = false, C = false;
};

// Letters are matched after cp852 upper-casing, so "rn" and "RN" are the same. Unknown letters are
// ignored, and a repeated letter changes nothing.
Mode ParseMode(std::string_view text) {
  Mode m;
  for (char c : xb::cp852::Upper(text)) {
    switch (c) {
      case 'O': m.O = true; break;
      case 'E': m.E = true; break;
      case 'A': m.A = true; break;
      case 'P': m.P = true; break;
      case 'X': m.X = true; break;
      case 'H': m.H = true; break;
      case 'R': m.R = true; break;
      case 'I': m.I = true; break;
      case 'T': m.T = true; break;
      case 'S': m.S = true; break;
      case 'N': m.N = true; break;
      case 'L': m.L = true; break;
      case 'C': m.C = true; break;
      default: break;
    }
  }
  // A rebuild (R) or an index build (I) always opens exclusive. For example, "rn" gives R, N and
  // X.
  if (m.R || m.I) m.X = true;
  return m;
}

// Strips only spaces, not tabs; an all-space string gives "".
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The alias a table gets: the entry's, or the file's base name.
std::string AliasOf(const Entry& e) {
  // An explicit alias is trimmed and upper-cased. Otherwise the directory and extension are cut
  // off: "\\DANE\\klrodzaj.dbf" gives "KLRODZAJ", and a name with no dot keeps all of it.
  if (!e.alias.empty()) return xb::cp852::Upper(Trim(e.alias));
  std::string base = e.file;
  const size_t cut = base.find_last_of("\\/:");
  if (cut != std::string::npos) base.erase(0, cut + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  return xb::cp852::Upper(base);
}

// An empty directory stands for the current one, ".\\".
std::string DirectoryOf(const Entry& e) { return e.directory.empty() ? std::string(".\\") : e.directory; }

// The file's full name as the installation writes it; the name of the
// checked-files memory and of every message.
std::string FullName(const Entry& e) { return xb::cp852::Upper(DirectoryOf(e) + e.file); }

// The bottom row, where waits and messages write, is given back as it was
// after every open.
console::SavedRegion BottomRow(shell::Session& s) {
  // Saves the whole last screen row, from column 0 to the last column.
  const console::Screen& scr = s.screen();
  return scr.Save(scr.last_row(), 0, scr.last_row(), scr.last_col());
}

void RestoreRow(shell::Session& s, const console::SavedRegion& row) {
  // A region with no rows or no columns is never restored.
  if (row.height() > 0 && row.width() > 0) s.screen().Restore(row);
}

void Acknowledge(shell::Session& s, const std::string& text, std::string_view button) {
  s.io().Tell(text, button, true);
}

// A table another station holds is waited for (OpenWaiting).
xb::Result<std::unique_ptr<xb::Table>> OpenShared(shell::Session& s, const std::string& host, const std::string& full,
                                                  const std::string& alias, bool exclusive) {
  xb::OpenOptions opts;
  opts.mode = exclusive ? xb::ShareMode::kExclusive : xb::ShareMode::kShared;
  opts.alias = alias;
  return OpenWaiting(s, host, full, opts);
}

// One call of DBFOPEN.
class Opener {
 public:
  // The area number is the entry's id. The full name and the alias are worked out once here; host_
  // stays empty until Run maps the path.
  Opener(shell::Session& s, const Entry& e, Mode m, xb::Status* failure)
      : s_(s), e_(e), m_(m), failure_(failure), areas_(Areas(s)), area_(e.id), full_(FullName(e)),
        alias_(AliasOf(e)) {}

  bool Run();

 private:
  // The error exit: the area closed, the failure shown once unless silent.
  bool Fail(const std::string& text, const xb::Status& error = {});
  bool OpenFile(bool exclusive, std::unique_ptr<xb::Table>* out);
  bool CreateMissing();
  bool Upgrade(bool* is_new);
  bool Indexes(bool is_new);
  bool Finish();

  shell::Session& s_;
  const Entry& e_;
  Mode m_;
  xb::Status* failure_;
  WorkAreas& areas_;
  int area_;
  std::string full_, alias_, host_;
  bool exclusive_ = false;
  bool checked_ = false;
  console::SavedRegion bottom_;
};

// Always returns false, so callers write `return Fail(...)`. The caller's status is overwritten
// even with an OK one, which is how Fail({}) (the operator declining) leaves no error behind. A
// message appears only for a real error outside silent mode, and BLAD is set to 1 only when that
// variable already exists.
bool Opener::Fail(const std::string& text, const xb::Status& error) {
  (void)areas_.Close(area_);
  if (failure_) *failure_ = error;
  if (!error.ok() && !m_.E) Acknowledge(s_, text + ReasonText(error), Text("   Naciśnij ENTER lub ESC   "));
  if (s_.vars().Exists("BLAD")) s_.vars().Set("BLAD", xb::Value::Num(1));
  RestoreRow(s_, bottom_);
  return false;
}

// The wait countdown writes on the bottom row, so the row is put back whether the open succeeded
// or failed.
bool Opener::OpenFile(bool exclusive, std::unique_ptr<xb::Table>* out) {
  auto t = OpenShared(s_, host_, full_, alias_, exclusive);
  RestoreRow(s_, bottom_);
  if (!t.ok()) return Fail(Text("Błąd otwarcia zbioru ") + full_ + ";", t.status());
  *out = std::move(*t);
  return true;
}

// Outside P and E the operator is asked first. Any answer but the first returns true without
// creating anything, and Run then goes on with is_new still false.
bool Opener::CreateMissing() {
  if (!m_.P && !m_.E) {
    if (s_.io().Ask(CreateMissingTableQuestion(full_)) != 1) return true;
  }
  // The directory of the host path must accept writes before anything is created in it.
  xb::Status st = ProveWritable(DirName(host_));
  if (!st.ok()) return Fail(Text("Błąd tworzenia zbioru roboczego ") + full_ + ";", st);
  // The fields the dictionary leaves out go in front, so that the new file
  // takes the keys its indexes are built on.
  std::vector<FieldSpec> specs;
  // Only dictionary entries (ids up to kLastDictionaryId) whose alias has common fields get them.
  // These are sized by the data set's widths and put in front of the entry's own fields.
  if (e_.id <= kLastDictionaryId && !CommonFields(alias_, {}).empty()) {
    for (const xb::FieldDef& f : CommonFields(alias_, DataSetWidths(s_))) {
      specs.push_back(FieldSpec{f.name, f.type, f.len, {}, f.dec, {}, nullptr});
    }
  }
  // An entry field whose name is already listed is dropped, so the common definition wins. If both
  // list NAZWA, only the common NAZWA is kept.
  for (const FieldSpec& f : e_.fields) {
    bool listed = false;
    for (const FieldSpec& c : specs) listed = listed || c.name == f.name;
    if (!listed) specs.push_back(f);
  }
  auto fields = CreationStructure(specs);
  st = fields.ok() ? xb::Table::Create(host_, *fields) : fields.status();
  if (!st.ok()) return Fail(Text("Błąd tworzenia zbioru ") + full_ + ";", st);
  return true;
}

// checked_ is set as soon as the comparison succeeds, even when nothing needs changing. R forces a
// rebuild of an unchanged structure. Unless E, R or P is given, the operator must agree; declining
// closes the area and returns false without a message.
bool Opener::Upgrade(bool* is_new) {
  xb::Table* t = areas_.table(area_);
  auto change = CompareStructure(t->fields(), e_.fields, m_.T);
  if (!change.ok()) return Fail(Text("Błąd kontroli struktury zbioru ") + full_ + ";", change.status());
  checked_ = true;
  if (!change->needed && !m_.R) return true;
  if (!m_.E && !m_.R && !m_.P) {
    if (s_.io().Ask(UpgradeStructureQuestion(full_)) != 1) {
      (void)areas_.Close(area_);
      RestoreRow(s_, bottom_);
      return false;
    }
  }
  // This text reads "aktualizacj" and is shown exactly as written.
  const std::string failed = Text("Błąd aktualizacj zbioru ") + full_ + ";";
  // Nobody else may have the table open while its files are replaced.
  if (t->mode() != xb::ShareMode::kExclusive) {
    (void)areas_.Close(area_);
    auto held = OpenShared(s_, host_, full_, alias_, true);
    RestoreRow(s_, bottom_);
    if (!held.ok()) return Fail(failed, held.status());
    areas_.Put(area_, std::move(*held));
    t = areas_.table(area_);
  }
  std::vector<std::string> index_files;
  for (const IndexSpec& i : e_.indexes) index_files.push_back(IndexPath(t->path(), i));
  // The index paths are derived from the table's path before the rebuild, so index files sitting
  // next to the table are rebuilt with it.
  const xb::Status st = RebuildTable(s_, *t, *change, index_files, full_);
  (void)areas_.Close(area_);
  if (!st.ok()) return Fail(failed, st);
  std::unique_ptr<xb::Table> reopened;
  // The table is reopened in the mode the caller asked for, not the exclusive mode the rebuild
  // needed. is_new then makes Indexes build every index afresh.
  if (!OpenFile(exclusive_, &reopened)) return false;
  areas_.Put(area_, std::move(reopened));
  *is_new = true;
  return true;
}

// The table's file lock, taken for the time indexes are built on a table
// open shared.  Stations that open the table at the same moment all find
// the same files missing; the lock lets one of them build and the others
// wait for it, and find the files there when they get it.  It also keeps
// other stations from changing records while their keys are being
// gathered.  An exclusive table needs none.
class BuildLock {
 public:
  BuildLock(shell::Session& s, WorkAreas& areas, int area, const std::string& full, bool ask)
      : s_(s), areas_(areas), area_(area), full_(full), ask_(ask) {}
  ~BuildLock() {
    // A failed open has closed the table, and its locks with it.
    if (xb::Table* t = areas_.table(area_); held_ && t) (void)t->UnlockAll();
  }
  BuildLock(const BuildLock&) = delete;
  BuildLock& operator=(const BuildLock&) = delete;

  bool held() const { return held_; }
  // Waits PRNTF seconds for the lock (then asks whether to go on waiting,
  // unless silent).
  xb::Status Take() {
    xb::Table* t = areas_.table(area_);
    // Taking the lock a second time, or on an exclusive table, is a no-op that succeeds.
    if (held_ || t->mode() == xb::ShareMode::kExclusive) return xb::Status::Ok();
    xb::Status failed;
    held_ = TimedRetry(
        s_,
        [&] {
          // A refused lock (OK status, false value) keeps the loop retrying. A real error is
          // remembered so that it can be returned in place of a timeout.
          auto locked = t->LockFile();
          if (!locked.ok()) failed = locked.status();
          return locked.ok() && *locked;
        },
        Text("Proszę czekać na dostęp do zbioru ") + full_, WaitSeconds(s_, "PRNTF"), ask_,
        Text("Zbiór chwilowo niedostępny"));
    if (held_) return xb::Status::Ok();
    if (!failed.ok()) return failed;
    // A timeout with no other error comes back as a lock error marked can_retry and named after
    // the table, so messages show the usual sharing-violation reason.
    xb::ErrorInfo e;
    e.sub_code = xb::sub::kLockTimeout;
    e.gen_code = xb::GenCode::kLock;
    e.filename = full_;
    e.operation = "lock";
    e.description = "Lock timeout";
    e.os_code = xb::kOsSharingViolation;
    e.os_description = "Sharing violation";
    e.can_retry = true;
    return xb::Status::Error(std::move(e));
  }

 private:
  shell::Session& s_;
  WorkAreas& areas_;
  int area_;
  // Held by reference: the Opener's full_ must outlive the lock.
  const std::string& full_;
  bool ask_;
  bool held_ = false;
};

bool Opener::Indexes(bool is_new) {
  xb::Table* t = areas_.table(area_);
  const std::string dir = xb::cp852::Upper(DirectoryOf(e_));
  const std::string build_failed = Text("Błąd tworzenia indeksów zbioru ") + full_ + ";";
  const std::string open_failed = Text("Błąd otwarcia indeksów zbioru ") + full_ + ";";
  // Silent opens never ask whether to go on waiting for the lock.
  BuildLock lock(s_, areas_, area_, full_, !m_.E);
  bool built = false;
  // Indexes are built when forced (I), when the table is new or rebuilt, or when any index file is
  // missing. The presence check is repeated once the lock is held.
  if (m_.I || is_new || !IndexFilesPresent(*t, e_)) {
    if (const xb::Status st = lock.Take(); !st.ok()) return Fail(build_failed, st);
    // Another station may have built them while this one waited.
    if (m_.I || is_new || !IndexFilesPresent(*t, e_)) {
      const xb::Status st = BuildIndexes(s_, *t, e_, dir);
      if (!st.ok()) return Fail(build_failed, st);
      built = true;
    }
  }
  xb::Status st = OpenIndexes(*t, e_);
  // A file another station is still putting in place is opened once it
  // has done so.
  if (!st.ok() && st.info().can_retry && !lock.held()) {
    if (!lock.Take().ok()) return Fail(open_failed, st);
    st = OpenIndexes(*t, e_);
  }
  // A file that cannot be read as an index (one another program left half
  // written when it died building it) is built anew, like one of another
  // key or FOR, or one a crash left stale (a record held twice, which
  // another station's change cut short leaves).  The look for staleness
  // reads every page without the index lock (some 30 ms a million keys), so
  // other stations never wait for it.
  const bool damaged = !st.ok() && st.gen_code() == xb::GenCode::kCorruption;
  if (!st.ok() && !damaged) return Fail(open_failed, st);
  // The staleness scan is skipped for indexes just built. An index that opened fine but has
  // another key or FOR, or is stale, falls through to a rebuild under the lock.
  if (!damaged && IndexesMatch(*t, e_) && (built || !IndexesStale(*t))) return true;
  // Errors from the forced rebuild carry "(KLUCZ)" so they can be told apart from the first build.
  const std::string key = Text("Błąd tworzenia indeksów zbioru ") + full_ + " (KLUCZ);";
  if (st = lock.Take(); !st.ok()) return Fail(key, st);
  st = BuildIndexes(s_, *t, e_, dir);
  if (!st.ok()) return Fail(key, st);
  st = OpenIndexes(*t, e_);
  if (!st.ok()) return Fail(Text("Błąd otwarcia indeksów zbioru ") + full_ + " (KLUCZ);", st);
  return true;
}

bool Opener::Finish() {
  // The name is recorded only when the structure was actually compared, so an S open is checked
  // again next time.
  if (checked_) areas_.set_checked(area_, full_);
  // With C the table is opened (and created or upgraded) and then closed straight away.
  if (m_.C) (void)areas_.Close(area_);
  RestoreRow(s_, bottom_);
  return true;
}

bool Opener::Run() {
  // An invalid area returns before the bottom row is saved or anything is closed.
  if (!WorkAreas::Valid(area_)) {
    if (!m_.E) Acknowledge(s_, Text("Próba otwarcia nieznanego zbioru !"), Text("Naciśnij ENTER lub ESC"));
    return false;
  }
  areas_.Select(area_);
  // Already open and checked here: nothing is touched.
  if (m_.O && areas_.table(area_) && xb::cp852::Upper(areas_.alias(area_)) == alias_ &&
      areas_.checked(area_) == full_) {
    if (m_.C) (void)areas_.Close(area_);
    return true;
  }
  bottom_ = BottomRow(s_);
  (void)areas_.Close(area_);
  if (const int other = areas_.Find(alias_)) (void)areas_.Close(other);
  // X beats H, and with neither the session-wide exclusive setting decides.
  exclusive_ = m_.X ? true : m_.H ? false : areas_.exclusive;

  if (!m_.L) {
    const std::string dir = xb::cp852::Upper(DirectoryOf(e_));
    // Loops while another station holds the directory. A silent open fails at once; otherwise only
    // the first button ("Powtórz") checks again, and any other answer fails without a message.
    while (!ISPATHFREE(s_, dir)) {
      if (m_.E) {
        return Fail({}, xb::Status::Error(xb::GenCode::kOpen, xb::sub::kOpenTable,
                                          Text("Katalog zablokowany przez inne stanowisko"), dir, "open"));
      }
      const shell::Question again{.id = "ponowic",
                                  .text = Text("Brak dostępu do katalogu zbioru: ") + full_,
                                  .buttons = {Text("Powtórz"), "Przerwij"},
                                  .values = {"tak", "nie"},
                                  .unattended = 2};
      const int c = s_.io().Ask(again);
      if (c != 1) return Fail({});
    }
  }

  const auto host = HostPath(s_, full_);
  // A name that maps outside the installation fails before any file is looked at.
  if (!host) {
    return Fail(Text("Błąd otwarcia zbioru ") + full_ + ";",
                xb::Status::Error(xb::GenCode::kOpen, xb::sub::kOpenTable, "Path outside the installation", full_));
  }
  host_ = *host;
  // What a rebuild that died half way left of this table is put right first.
  if (const xb::Status st = RecoverRebuild(host_); !st.ok()) return Fail(Text("Błąd otwarcia zbioru ") + full_ + ";", st);

  bool is_new = false;
  // A file is created only when it is missing, the entry has fields, and A is given. is_new is
  // true only if the file exists afterwards.
  if (!xb::FileExistsCi(host_) && !e_.fields.empty() && m_.A) {
    if (!CreateMissing()) return false;
    is_new = xb::FileExistsCi(host_);
  }
  std::unique_ptr<xb::Table> table;
  if (!OpenFile(exclusive_, &table)) return false;
  areas_.Put(area_, std::move(table));

  // The structure is compared unless S, and only when this area has not been checked under this
  // name, or when R or T forces it.
  if (!m_.S && (areas_.checked(area_) != full_ || m_.R || m_.T)) {
    if (!Upgrade(&is_new)) return false;
  }
  if (!m_.N) {
    if (!Indexes(is_new)) return false;
  } else {
    (void)areas_.table(area_)->GoTop();
  }
  return Finish();
}

// Checks whether `needed` more descriptors can be opened. If the soft limit alone is below
// `needed` (say 12 needed, limit 10), the answer is false at once. Otherwise that many "/dev/null"
// descriptors are opened and all of them closed again; the answer is false if any open fails.
bool HandlesAvailable(int needed) {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(needed) > lim.rlim_cur)
    return false;
  std::vector<int> fds;
  bool ok = true;
  for (int i = 0; i < needed; ++i) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ok = false;
      break;
    }
    fds.push_back(fd);
  }
  for (int fd : fds) ::close(fd);
  return ok;
}

}  // namespace

// --- helpers ----------------------------------------------------------------

std::string DrivePath(shell::Session& session, std::string_view key) {
  // With no drive_path hook every key maps to an empty string.
  const auto& hook = session.hooks().drive_path;
  return hook ? hook(key) : std::string();
}

std::optional<std::string> HostPath(shell::Session& session, std::string_view name) {
  return platform::MapPath(session.root(), name);
}

std::string OsPart(const xb::ErrorInfo& e) {
  // With no OS code the reason has no OS part. os_code 13 with description "X" gives " 13 DOS(X)".
  if (e.os_code == 0) return {};
  return " " + std::to_string(e.os_code) + " DOS(" + e.os_description + ")";
}

std::string ReasonText(const xb::Status& failure) {
  if (failure.ok()) return {};
  return failure.info().description + OsPart(failure.info());
}

double WaitSeconds(shell::Session& session, std::string_view variable) {
  const xb::Value v = session.vars().Get(variable);
  // A missing or non-numeric variable gives 5 seconds.
  return v.is_num() ? v.num() : 5.0;
}

// Retries only while HeldElsewhere says the status is a lock by another station; any other result
// ends the loop at once. Each step waits 500 ms and takes 0.5 from the budget. With 1.0 s that
// makes three attempts: the budget goes 1.0, 0.5, 0.0, then -0.5 and the loop stops. A false
// WaitStep also stops it. The last status is returned.
xb::Status WaitWhileHeld(shell::Session& session, std::string_view full, const std::function<xb::Status()>& attempt) {
  const std::string waiting = Text("Proszę czekać na dostęp do zbioru ") + std::string(full) + " ...";
  double budget = WaitSeconds(session, "PRNTF");
  shell::OperatorIo& io = session.io();
  io.BeginWait();
  xb::Status st;
  for (;;) {
    st = attempt();
    if (!HeldElsewhere(st)) break;
    if (!io.WaitStep(waiting, false, 500)) break;
    budget -= 0.5;
    if (budget < 0) break;
  }
  io.EndWait();
  return st;
}

xb::Result<std::unique_ptr<xb::Table>> OpenWaiting(shell::Session& session, const std::string& host,
                                                   std::string_view full, const xb::OpenOptions& opts) {
  std::unique_ptr<xb::Table> table;
  // The table is kept only from the attempt that succeeded.
  const xb::Status st = WaitWhileHeld(session, full, [&] {
    auto t = xb::Table::Open(host, opts);
    if (!t.ok()) return t.status();
    table = std::move(*t);
    return xb::Status::Ok();
  });
  if (!st.ok()) return st;
  return table;
}

// Returns the previous setting, so a caller can put it back.
bool SetExclusive(shell::Session& session, bool on) {
  WorkAreas& areas = Areas(session);
  const bool was = areas.exclusive;
  areas.exclusive = on;
  return was;
}

// --- preparing and opening --------------------------------------------------

Entry& VELTPREPARE(shell::Session& session, Entry& entry, std::string_view alias, const std::optional<FileNames>& names,
                   std::string_view directory) {
  // The directory is chosen by rising precedence: the default, then the variable (only a text
  // value), then the directory key (only when it maps to something non-blank), then the explicit
  // argument. A blank result becomes ".\\".
  std::string dir = entry.default_dir;
  if (!entry.dir_var.empty()) {
    const xb::Value v = session.vars().Get(entry.dir_var);
    if (v.is_char()) dir = v.str();
  }
  // The directory key decides; the variable and the default only stand in
  // when the data set has no directory of that key.
  if (!entry.dir_key.empty()) {
    const std::string by_key = Trim(DrivePath(session, entry.dir_key));
    if (!by_key.empty()) dir = by_key;
  }
  if (!directory.empty()) dir = std::string(directory);
  if (Trim(dir).empty()) dir = ".\\";
  entry.directory = xb::cp852::Upper(Trim(dir));
  // A blank alias leaves the entry's own alias as it is.
  if (!Trim(alias).empty()) entry.alias = xb::cp852::Upper(Trim(alias));
  if (names) {
    if (!names->table.empty()) entry.file = names->table;
    // Index names replace the entry's by position, up to the shorter of the two lists; extra names
    // are ignored.
    for (size_t i = 0; i < names->indexes.size() && i < entry.indexes.size(); ++i) {
      entry.indexes[i].file = names->indexes[i];
    }
  }
  return entry;
}

bool DBFOPEN(shell::Session& session, const std::optional<Entry>& entry, std::string_view mode) {
  return DBFOPEN(session, entry, mode, nullptr);
}

bool DBFOPEN(shell::Session& session, const std::optional<Entry>& entry, std::string_view mode, xb::Status* failure) {
  const Mode m = ParseMode(mode);
  if (!entry) {
    // An unknown entry still fills `failure`, so callers can tell it from an open that failed.
    if (failure) *failure = xb::Status::Error(xb::GenCode::kOpen, xb::sub::kOpenTable, "Unknown table");
    if (!m.E) Acknowledge(session, Text("Próba otwarcia nieznanego zbioru !"), Text("Naciśnij ENTER lub ESC"));
    return false;
  }
  Opener opener(session, *entry, m, failure);
  return opener.Run();
}

bool DBFOPENALL(shell::Session& session, const std::vector<Entry>& entries, std::string_view mode) {
  for (const Entry& e : entries) {
    if (!DBFOPEN(session, e, mode)) return false;
  }
  return true;
}

bool VELTOPEN(shell::Session& session, int id, std::string_view alias, std::string_view mode,
              const std::optional<FileNames>& names, std::string_view directory) {
  std::optional<Entry> entry = VELTFILE(session, id);
  if (entry) VELTPREPARE(session, *entry, alias, names, directory);
  // The bottom row is saved around the whole open, including the preparation steps.
  const console::SavedRegion bottom = BottomRow(session);
  const bool ok = DBFOPEN(session, entry, mode);
  RestoreRow(session, bottom);
  return ok;
}

bool VELTOPENALL(shell::Session& session, const std::vector<int>& ids, std::string_view mode) {
  // O is always added, so tables already open and checked are left alone on every round, retries
  // included.
  const std::string m = std::string(mode) + "O";
  const bool silent = ParseMode(m).E;
  std::vector<Entry> entries;
  int handles = 0;
  for (int id : ids) {
    std::optional<Entry> e = VELTFILE(session, id);
    if (!e) continue;
    VELTPREPARE(session, *e);
    // Estimates two handles per table plus one per index: three tables with two indexes each need
    // 12.
    handles += 2 + static_cast<int>(e->indexes.size());
    entries.push_back(std::move(*e));
  }
  if (entries.empty()) return false;
  // When the handles are not there, areas 4 to 250 that are not in `ids` are closed to free
  // descriptors.
  if (!HandlesAvailable(handles)) {
    WorkAreas& areas = Areas(session);
    for (int a = 4; a <= 250; ++a) {
      if (std::find(ids.begin(), ids.end(), a) == ids.end()) (void)areas.Close(a);
    }
  }
  // DBFOPENALL stops at the first failure. The whole list is tried again for as long as the
  // operator answers "Tak"; a silent call gives up after one round.
  for (;;) {
    if (DBFOPENALL(session, entries, m)) return true;
    if (silent) return false;
    const shell::Question again{.id = "ponowic",
                                .text = Text("Niepoprawne otwarcie zbiorów danych!;;Ponowić próbę?"),
                                .buttons = {"Tak", "Nie"},
                                .values = {"tak", "nie"},
                                .unattended = 2};
    if (session.io().Ask(again) != 1) return false;
  }
}

// --- closing ----------------------------------------------------------------

void VELTCLOSE(shell::Session& session, int id) { (void)Areas(session).Close(id); }

void VELTCLOSE(shell::Session& session, std::string_view alias) {
  WorkAreas& areas = Areas(session);
  // The alias is trimmed before the lookup, and a result of 0 means no area, so nothing is closed.
  if (const int a = areas.Find(Trim(alias))) (void)areas.Close(a);
}

void VELTCLOSEALL(shell::Session& session, const std::vector<std::variant<int, std::string>>& tables) {
  for (const auto& t : tables) {
    if (const int* id = std::get_if<int>(&t)) VELTCLOSE(session, *id);
    else VELTCLOSE(session, std::get<std::string>(t));
  }
}

void DBCLOSEANY(shell::Session& session) {
  WorkAreas& areas = Areas(session);
  for (int a = WorkAreas::kFirst; a <= WorkAreas::kLast; ++a) {
    // Help texts and operators belong to the shell.
    if (a == 1 || a == 3) continue;
    (void)areas.Close(a);
  }
}

void ERASECHECKED(shell::Session& session) { Areas(session).EraseChecked(); }

std::string ERRRETFILE(shell::Session& session, int area) { return Areas(session).checked(area); }

// --- directory lock -----------------------------------------------------------

namespace {
constexpr const char* kPathLock = "PATHLOCK.$$$";

std::optional<std::string> LockFileOf(shell::Session& session, std::string_view directory) {
  return HostPath(session, std::string(directory) + kPathLock);
}
}  // namespace

// Returns null when the directory maps outside the installation or the file cannot be created.
// Otherwise the open file is returned, and holding it keeps the directory marked as locked.
PathLock LOCKPATH(shell::Session& session, std::string_view directory) {
  const auto path = LockFileOf(session, directory);
  if (!path) return nullptr;
  auto f = xb::OsFile::Create(*path, xb::sub::kCreateTable);
  return f.ok() ? *f : nullptr;
}

bool ISPATHFREE(shell::Session& session, std::string_view directory) {
  const auto path = LockFileOf(session, directory);
  // The holder keeps the file open; a file nobody holds is a lock left
  // behind, and goes.
  return !path || EraseWhenFree(*path, true, xb::sub::kOpenTable).ok();
}

}  // namespace data
