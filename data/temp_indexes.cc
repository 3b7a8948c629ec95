/*
 * ADDINDEX builds the extra index with the table's own CreateIndex and a progress box fed by the
 * build's callback, then commits. Every failure path first restores the Snapshot taken on entry:
 * the selected area, its record, its order and its open index list. INFOIND reads the open list,
 * and RESTIND replaces it whole by closing every index and reopening the given files in order;
 * DELINDEX is INFOIND less one entry, then RESTIND. All of them act on the session's current work
 * area, so the area must be selected before the call.
 */
#include "data/temp_indexes.h"

#include "console/text.h"
#include "data/file_ops.h"
#include "data/work_areas.h"
#include "session/session.h"
#include "xbase/cp852.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace data {

namespace temp_indexes {
namespace {

// Button line passed as the second argument of every Tell in this window.
constexpr const char* kButton = "   Naciśnij ENTER lub ESC   ";

// The system's part of a failure as the messages of this window show it:
// its text and " (DOS code)".
std::string SystemLine(const xb::ErrorInfo& e) { return e.os_description + " (DOS " + std::to_string(e.os_code) + ")"; }

// Accepts both separators, so "C:\DANE\KMX.NTX" and "/tmp/KMX.NTX" both give "KMX.NTX"; a name
// without a separator is returned whole.
std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the table stood before a build: restored when the build fails.
struct Snapshot {
  // Work area number, selected again first by Restore because everything after acts on the current
  // area.
  int area = 0;
  // RecNo at entry; 0 or a number past RecCount leaves the table at end of file on restore.
  uint32_t record = 0;
  // Controlling order number; a number above the open index count is restored as 0.
  int order = 0;
  // Open index list as INFOIND gave it at entry.
  std::vector<std::string> list;
};

// Errors of the restoring calls are ignored: it runs only after a failure has already been told.
void Restore(shell::Session& s, const Snapshot& snap) {
  WorkAreas& areas = Areas(s);
  areas.Select(snap.area);
  xb::Table* t = areas.current();
  if (!t) return;
  // The list is reopened only when it differs, since RESTIND closes and reopens every file.
  if (INFOIND(s) != snap.list) (void)RESTIND(s, snap.list);
  (void)t->SetOrder(snap.order <= t->OrderCount() ? snap.order : 0);
  // With 4 records, a saved record of 0 or 7 goes to GoBottom then Skip(1), the end-of-file
  // position.
  if (snap.record >= 1 && snap.record <= t->RecCount()) {
    (void)t->GoTo(snap.record);
  } else {
    (void)t->GoBottom();
    (void)t->Skip(1);
  }
}

// The index file that is there already goes first; kept by another
// station it stays, and the build does not start.
bool EraseOld(shell::Session& s, const std::string& file) {
  // ';' splits the message into lines; the build stops here with nothing changed beyond the list
  // handled by the caller.
  const xb::Status st = EraseWhenFree(file, true, xb::sub::kCreateIndex);
  if (st.ok()) return true;
  s.io().Tell(console::Text("Skasowanie starego zbioru indeksowego;") + file +
                  console::Text(" nie jest możliwe;Prawdopodobnie zbiór w użyciu;z innego stanowiska.;") +
                  SystemLine(st.info()),
              console::Text(kButton));
  return false;
}

void TellBuildFailure(shell::Session& s, const TempIndex& index, const xb::Status& st) {
  // First message shows the FOR and WHILE expressions, e.g. "STANAKT>0;" when there is no WHILE.
  s.io().Tell(index.for_expr + ";" + index.while_expr, {}, false);
  const xb::ErrorInfo& e = st.info();
  std::string first = e.description;
  // Filename and operation are appended only when present, e.g. "Unknown name NOSUCH" followed by
  // "(DOS 0)".
  if (!e.filename.empty()) first += " " + e.filename;
  if (!e.operation.empty()) first += " " + e.operation;
  s.io().Tell(first + ";" + SystemLine(e), console::Text(kButton));
}

}  // namespace
}  // namespace temp_indexes

bool ADDINDEX(shell::Session& s, const TempIndex& index) {
  using namespace temp_indexes;
  WorkAreas& areas = Areas(s);
  xb::Table* t = areas.current();
  if (!t) return false;
  // Taken before anything changes, so every failure below can return to it.
  Snapshot snap{areas.selected(), t->RecNo(), t->Order(), INFOIND(s)};
  // A file of the list built again is first taken off it.
  std::vector<std::string> others;
  for (const std::string& open : snap.list) {
    // Both sides are upper-cased, the new file being resolved to its spelling on disk, so a list
    // entry naming the file being rebuilt is dropped.
    if (xb::cp852::Upper(open) != xb::cp852::Upper(xb::ResolvePathCi(index.file))) others.push_back(open);
  }
  // RESTIND runs only when an entry was actually dropped.
  if (others.size() != snap.list.size() && !RESTIND(s, others)) {
    Restore(s, snap);
    return false;
  }
  // Total for the progress box, taken before the build starts.
  const uint64_t count = t->RecCount();
  shell::OperatorIo& io = s.io();
  io.Status({});
  if (!EraseOld(s, index.file)) {
    Restore(s, snap);
    return false;
  }
  const std::string title = console::Text("Indeksowanie bieżącego zbioru");
  const std::string text = "Indeks: " + BaseOf(index.file);
  io.Progress(title, text, count, 0);
  xb::IndexOptions opts;
  opts.key_expr = index.key;
  opts.for_expr = index.for_expr;
  opts.while_expr = index.while_expr;
  opts.next = index.next;
  opts.rest = index.rest;
  opts.descending = index.descending;
  opts.unique = index.unique;
  opts.additive = true;
  // Reports progress against the count taken above, ignoring the callback's own total, and returns
  // true every time.
  opts.progress = [&](uint64_t done, uint64_t) {
    io.Progress(title, text, count, done);
    return true;
  };
  xb::Status st = t->CreateIndex(index.file, opts);
  // Commit runs only after a successful build.
  if (st.ok()) st = t->Commit();
  // Box is closed before any failure message appears.
  io.EndProgress();
  if (!st.ok()) {
    TellBuildFailure(s, index, st);
    Restore(s, snap);
    return false;
  }
  return true;
}

bool DELINDEX(shell::Session& s, std::string_view name) {
  std::vector<std::string> list = INFOIND(s);
  const std::string want = xb::cp852::Upper(name);
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string path = xb::cp852::Upper(list[i]);
    // Prefix match on the whole upper-cased path or on its bare name, so "kmx" matches
    // ".../KMX.NTX"; only the first match is removed.
    if (path.rfind(want, 0) == 0 || temp_indexes::BaseOf(path).rfind(want, 0) == 0) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  // Runs even when nothing matched, which reopens the same list with its first file controlling.
  return RESTIND(s, list);
}

std::vector<std::string> INFOIND(shell::Session& s) {
  std::vector<std::string> list;
  xb::Table* t = Areas(s).current();
  // Empty when no table is selected.
  for (int n = 1; t && n <= t->OrderCount(); ++n) list.push_back(t->OrderPath(n));
  return list;
}

bool RESTIND(shell::Session& s, const std::vector<std::string>& list) {
  xb::Table* t = Areas(s).current();
  // Returns false at the first failing file, leaving the earlier ones of the list open and the
  // later ones not.
  if (!t || !t->CloseIndexes().ok()) return false;
  for (const std::string& file : list) {
    if (!t->OpenIndex(file).ok()) return false;
  }
  return true;
}

int LASTINDEX(shell::Session& s) {
  xb::Table* t = Areas(s).current();
  // Also 1 when no table is selected.
  return t && t->OrderCount() > 0 ? t->OrderCount() : 1;
}

}  // namespace data
