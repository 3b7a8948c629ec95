#include "data/indexes.h"

#include "console/text.h"
#include "data/file_ops.h"
#include "data/restructure.h"
#include "session/session.h"
#include "xbase/cp852.h"
#include "xbase/index_marks.h"
#include "xbase/ntx.h"

namespace data {

namespace {

// An index file that cannot be erased stays, and the build fails.  Only a
// file whose share lock another holder has is put down to another station;
// any other failure (a read-only file or directory) carries the system's
// own reason, or the operator would look for a station that is not there.
xb::Status EraseIndexFile(const std::string& path, const std::string& shown) {
  const xb::Status st = EraseWhenFree(path, true, xb::sub::kOpenIndex);
  if (st.ok()) return st;
  const std::string head = console::Text("Skasowanie starego zbioru indeksowego;") + shown + console::Text(" nie jest możliwe;");
  const xb::ErrorInfo& e = st.info();
  if (HeldElsewhere(st)) {
    return xb::Status::Error(xb::GenCode::kCreate, xb::sub::kCreateIndex,
                             head + console::Text("Prawdopodobnie zbiór w użyciu;z innego stanowiska."), e.filename,
                             "erase");
  }
  return xb::Status::Error(xb::GenCode::kCreate, xb::sub::kCreateIndex, head + console::Text("Błąd systemu"), e.filename,
                           e.operation, e.os_code);
}

}  // namespace

std::string IndexPath(const std::string& table_path, const IndexSpec& index) {
  return DirName(table_path) + "/" + index.file;
}

bool IndexFilesPresent(const xb::Table& table, const Entry& entry) {
  for (const IndexSpec& i : entry.indexes) {
    if (!xb::FileExistsCi(IndexPath(table.path(), i))) return false;
  }
  return true;
}

xb::Status BuildIndexes(shell::Session& session, xb::Table& table, const Entry& entry, std::string_view shown_dir) {
  XB_RETURN_IF_ERROR(table.CloseIndexes());
  if (entry.indexes.empty()) return xb::Status::Ok();
  const uint64_t count = table.RecCount();
  const uint64_t total = count * entry.indexes.size();
  const std::string title = console::Text("Indeksowanie zbioru: ") + std::string(shown_dir) + entry.file;
  shell::OperatorIo& io = session.io();
  xb::Status s;
  for (size_t k = 0; k < entry.indexes.size() && s.ok(); ++k) {
    const IndexSpec& index = entry.indexes[k];
    const std::string path = IndexPath(table.path(), index);
    const std::string shown = std::string(shown_dir) + index.file;
    s = EraseIndexFile(path, shown);
    if (!s.ok()) break;
    const std::string text = "Indeks: " + shown;
    const uint64_t before = k * count;
    io.Progress(title, text, total, before);
    xb::IndexOptions opts;
    opts.key_expr = index.key;
    opts.for_expr = index.for_cond;
    opts.unique = index.unique;
    opts.progress = [&](uint64_t done, uint64_t) {
      io.Progress(title, text, total, before + done);
      return true;
    };
    s = table.CreateIndex(path, opts);
    if (s.ok()) s = table.Commit();
    xb::Status closed = table.CloseIndexes();
    if (s.ok()) s = closed;
  }
  io.EndProgress();
  // The indexes now hold every record as it is: a change a dead process
  // left unfinished no longer matters.  The caller holds the table's file
  // lock (or the table), so nobody is midway through one.
  if (s.ok()) s = xb::ForgetInterruptedIndexChanges(table.path());
  return s;
}

xb::Status OpenIndexes(xb::Table& table, const Entry& entry) {
  XB_RETURN_IF_ERROR(table.CloseIndexes());
  for (const IndexSpec& index : entry.indexes) XB_RETURN_IF_ERROR(table.OpenIndex(IndexPath(table.path(), index)));
  XB_RETURN_IF_ERROR(table.SetOrder(entry.indexes.empty() ? 0 : 1));
  return table.GoTop();
}

bool IndexesMatch(const xb::Table& table, const Entry& entry) {
  if (table.OrderCount() != static_cast<int>(entry.indexes.size())) return false;
  for (int n = 1; n <= table.OrderCount(); ++n) {
    const IndexSpec& want = entry.indexes[static_cast<size_t>(n - 1)];
    if (xb::cp852::Upper(table.OrderKey(n)) != xb::cp852::Upper(want.key)) return false;
    if (!want.for_cond.empty() && xb::cp852::Upper(table.OrderFor(n)) != xb::cp852::Upper(want.for_cond)) return false;
  }
  return true;
}

bool IndexesStale(xb::Table& table) {
  xb::Result<bool> interrupted = xb::IndexChangeInterrupted(table.path());
  if (!interrupted.ok() || *interrupted) return true;
  for (int n = 1; n <= table.OrderCount(); ++n) {
    uint64_t repeats = 0;
    const xb::Status st = table.OrderFile(n)->CountRepeats(&repeats);
    if (!st.ok() || repeats != 0) return true;
  }
  return false;
}

}  // namespace data
