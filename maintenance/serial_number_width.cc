/*
 * DLNRSER sets the width of the NRSER field in the four tables of this system. It asks for a width
 * from 1 to 254: a form when run interactively, the answer dlugosc in a batch run. It then reads
 * every existing table of this system for the longest stored serial number and refuses the width
 * when that number would not fit. Otherwise each table of this system goes through Resize in list
 * order, which opens it through the dictionary entry with the new width, rebuilds it and reopens
 * it. Tables of the sales modules are only reported as skipped. The spec is built once and shared
 * by the batch entry, the menu entry and the registered callback.
 */
#include "maintenance/serial_number_width.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/text.h"
#include "data/dictionary.h"
#include "data/indexes.h"
#include "data/open.h"
#include "data/restructure.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace maintenance {

namespace serial_number_width {
namespace {

using console::Text;

// The width shown first in the form. In FindLongest it only shapes the entry used to find the
// file; the scan reads the field at whatever width the file has.
constexpr const char* kField = "NRSER";
constexpr int kInitialWidth = 15;
// Also the range of the batch answer, which is limited to three digits.
constexpr int kMaxWidth = 254;

// The tables of the list, in its order: the sales modules' first (left to
// their modules), then this system's.
struct Listed {
  int id;
  const char* key;
  const char* name;
  bool ours;
};
// The order here is the order of the report lines and of the closing message. Only entries with
// ours set are scanned and resized; the name is what is reported, while the file comes from the
// dictionary entry.
constexpr Listed kTables[] = {
    {37, "03_BA1", "FAKTURYP", false},         {95, "03_BA4", "PROFORP", false},
    {39, "03_BA4", "UMOWYP", false},           {92, "03_BA6", "OFERTYP", false},
    {43, "03_BA3", "ZAMOWP", false},           {41, "03_BA2", "DOSTAWYP", false},
    {data::ids::kObp, "05_DO1", "OBRP", true}, {data::ids::kDop, "05_DO1", "DOKP", true},
    {data::ids::kArp, "09_MAG", "ARCHP", true}, {data::ids::kKmp, "05_BA2", "KMP", true},
};

shell::Question WidthQuestion() {
  shell::Question q;
  q.id = "dlugosc";
  q.text = "Podaj dl. nr seryjnego";
  q.open_values = "1-254";
  return q;
}

// The entry of a listed table in the directory of its key, NRSER as wide
// as `width`.
std::optional<data::Entry> ListedEntry(shell::Session& s, const Listed& t, int width) {
  // No entry for an id means the table is skipped by the scan, and Resize returns false for it.
  std::optional<data::Entry> e = data::VELTFILE(s, t.id);
  if (!e) return std::nullopt;
  for (data::FieldSpec& f : e->fields) {
    if (f.name == kField) {
      f.width = width;
      f.width_as.clear();
    }
  }
  // The entry is placed in the drive path of the listed key, so the archive lines are found under
  // 09_MAG.
  data::VELTPREPARE(s, *e, {}, std::nullopt, data::DrivePath(s, t.key));
  return e;
}

// The longest serial number stored in the listed tables that exist.
struct Longest {
  size_t length = 0;
  std::string table, serial;
  uint32_t recno = 0;
};

// A table of this system is skipped when it has no entry, no host path, no file or no NRSER field.
// A table that exists but will not open stops the whole scan with its error. Because of the strict
// >, the first record of the greatest length is kept. Example: "SN-0000042" in a wider field gives
// length 10, so width 9 is refused and 10 is accepted.
xb::Status FindLongest(shell::Session& s, Longest* longest) {
  for (const Listed& t : kTables) {
    if (!t.ours) continue;
    const std::optional<data::Entry> e = ListedEntry(s, t, kInitialWidth);
    if (!e) continue;
    const std::optional<std::string> host = data::HostPath(s, e->directory + e->file);
    if (!host || !xb::FileExistsCi(*host)) continue;
    auto table = xb::Table::Open(xb::ResolvePathCi(*host), {.mode = xb::ShareMode::kShared, .read_only = true});
    if (!table.ok()) return table.status();
    const int field = (*table)->FieldIndex(kField);
    if (field < 0) continue;
    for (xb::Status st = (*table)->GoTop(); !(*table)->Eof(); st = (*table)->Skip(1)) {
      XB_RETURN_IF_ERROR(st);
      if ((*table)->Deleted()) continue;  // a rebuild leaves it out
      const std::string_view serial = (*table)->FieldBytes(field);
      const size_t end = serial.find_last_not_of(' ');
      // An all-blank serial number has no last non-blank and counts as length 0.
      const size_t length = end == std::string_view::npos ? 0 : end + 1;
      if (length > longest->length) *longest = {length, t.name, std::string(serial.substr(0, length)), (*table)->RecNo()};
    }
  }
  return xb::Status::Ok();
}

// Opens the listed table exclusively with NRSER `width` wide: a missing
// file is created, a narrower field widened by the open's rebuild, a wider
// one narrowed by the same rebuild here.  False when the table could not
// be had (another station uses it): it stays as it was.
bool Resize(shell::Session& s, const Listed& t, int width) {
  std::optional<data::Entry> e = ListedEntry(s, t, width);
  if (!e) return false;
  const std::optional<std::string> host = data::HostPath(s, e->directory + e->file);
  // Taken before the open, so a file the failed open created can be told apart from one that was
  // already there.
  const bool existed = host && xb::FileExistsCi(*host);
  if (!data::DBFOPEN(s, e, "APEX")) {
    // A file the open made but could not finish (its indexes) is no table
    // of the warehouse: it goes again rather than stay for others to find.
    if (host && !existed && xb::FileExistsCi(*host)) {
      (void)std::remove(xb::ResolvePathCi(*host).c_str());
      for (const data::IndexSpec& i : e->indexes) (void)std::remove(data::IndexPath(xb::ResolvePathCi(*host), i).c_str());
    }
    return false;
  }
  xb::Table& table = *data::Areas(s).table(t.id);
  const int field = table.FieldIndex(kField);
  bool done = true;
  // Only narrowing needs this rebuild. A wider or equal field was already set to the width by the
  // open, and a table without NRSER is left as it is.
  if (field >= 0 && table.fields()[static_cast<size_t>(field)].len > width) {
    data::StructureChange change;
    // Every field definition is copied, and only NRSER's length is changed. The index paths are
    // handed over so the rebuild deals with those files too.
    change.fields = table.fields();
    change.fields[static_cast<size_t>(field)].len = static_cast<uint16_t>(width);
    change.needed = true;
    std::vector<std::string> indexes;
    for (const data::IndexSpec& i : e->indexes) indexes.push_back(data::IndexPath(table.path(), i));
    // A failed rebuild leaves done false. The table is still closed below and is not reopened.
    done = data::RebuildTable(s, table, change, indexes, t.name).ok();
  }
  // Closed before the second open, which rebuilds the indexes.
  data::VELTCLOSE(s, t.id);
  // The indexes the rebuild erased are built again now, not by the next
  // station that opens the table.
  if (done) done = data::DBFOPEN(s, e, "EXC");
  return done;
}

// Interactive runs get a form with the picture "999"; leaving it with Esc stops the check. Batch
// runs must answer with one to three digits. Any other text becomes -1, so the range check reports
// it, and no answer at all fails with a hint.
checks::Outcome RunDlnrser(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "DLNRSER", __LINE__);
  const shell::Question question = WidthQuestion();
  std::optional<int> width;
  if (io.interactive()) {
    double entered = kInitialWidth;
    std::vector<shell::Field> form = {shell::ALERTGET(shell::Bind(entered, 3), "DLUGOSC", "999", {}, {},
                                                      {.prompt = question.text})};
    if (shell::MYALERT(s, question.text, form) == 0) return checks::Outcome::kStopped;
    // The cast drops any fraction. The picture allows up to 999, so 300, for example, reaches the
    // range check and is refused.
    width = static_cast<int>(entered);
  } else if (const std::optional<std::string> typed = io.AskText(question, {})) {
    if (!typed->empty() && typed->size() <= 3 && typed->find_first_not_of("0123456789") == std::string::npos) {
      width = std::stoi(*typed);
    } else {
      width = -1;
    }
  }
  if (!width) {
    io.Tell("dlugosc: the new width of NRSER is to be given (--answer dlugosc=N)");
    return checks::Outcome::kFailed;
  }
  io.Tell(std::to_string(*width), {}, false);
  if (*width < 1 || *width > kMaxWidth) {
    io.Tell(Text("Długość numeru seryjnego od 1 do ") + std::to_string(kMaxWidth));
    return checks::Outcome::kFailed;
  }
  Longest longest;
  if (const xb::Status st = FindLongest(s, &longest); !st.ok()) {
    io.Tell(Text("Nie można odczytać numerów seryjnych;") + data::ReasonText(st));
    return checks::Outcome::kFailed;
  }
  // The refusal comes before any table is opened for writing. Example: a stored length of 10
  // against width 9 is refused and no file changes.
  if (longest.length > static_cast<size_t>(*width)) {
    io.Tell(Text("Długość ") + std::to_string(*width) + Text(" obcięłaby numery seryjne;najdłuższy (") +
            std::to_string(longest.length) + Text(" znaków) w zbiorze ") + longest.table + " rekord " +
            std::to_string(longest.recno) + ": " + longest.serial + Text(";Długość pola nie zmieniona."));
    io.Report(Text("Zmiana dług.pola nrser na ") + std::to_string(*width) + Text(" odrzucona: ") + longest.table +
              " rekord " + std::to_string(longest.recno) + " " + longest.serial);
    return checks::Outcome::kFailed;
  }
  std::string message = "Zmieniono w plikach;";
  bool any = false;
  // Sales-module tables are only reported. A dry run reports the planned width and touches
  // nothing. A table that cannot be had is reported as busy, and the loop goes on with the rest.
  for (const Listed& t : kTables) {
    if (!t.ours) {
      io.Report(Text("Zmiana dług.pola nrser: ") + t.name + Text(" pominięty (zbiór innego modułu)"));
      continue;
    }
    if (io.dry_run()) {
      io.Report(Text("Zmiana dług.pola nrser: ") + t.name + " -> " + std::to_string(*width) + Text(" (próba)"));
      continue;
    }
    if (!Resize(s, t, *width)) {
      io.Report(Text("Zmiana dług.pola nrser: ") + t.name + Text(" nie zmieniony (zajęty)"));
      continue;
    }
    io.Report(Text("Zmiana dług.pola nrser: ") + t.name + " " + std::to_string(*width));
    any = true;
    // With every table resized the message reads "Zmieniono w plikach;OBRP,DOKP,ARCHP,KMP", and
    // KMP, last, gets no comma.
    message += t.name;
    if (std::string_view(t.name) == "DOSTAWYP") message += ",;";
    else if (std::string_view(t.name) != "KMP") message += ",";
  }
  if (!io.dry_run()) io.Tell(message, {}, false);
  // kFound when at least one table was resized or in a dry run. kNothingFound when every resize
  // failed.
  return any || io.dry_run() ? checks::Outcome::kFound : checks::Outcome::kNothingFound;
}

checks::CheckSpec MakeSpec() {
  checks::CheckSpec c;
  c.name = "dl-nrser";
  c.menu_path = {"3 Funkcje inne", Text("10 Zmiana dług.pola nrser")};
  c.procedure = "DLNRSER";
  c.repair = true;
  // Listing the question lets a batch run supply the width as the answer dlugosc.
  c.questions = {WidthQuestion()};
  c.summary = "the serial-number field NRSER of OBRP, DOKP, ARCHP and KMP made dlugosc characters wide (each file "
              "rebuilt, a missing one created); refused when a stored serial number is longer";
  c.run = RunDlnrser;
  return c;
}

const checks::CheckSpec& Spec() {
  // Built on first use. The batch spec is copied from it and the menu entry runs it directly.
  static const checks::CheckSpec spec = MakeSpec();
  return spec;
}

}  // namespace
}  // namespace serial_number_width

checks::CheckSpec SerialNumberWidthChange() { return serial_number_width::Spec(); }

// The outcome is dropped; the menu call returns nothing.
void DLNRSER(shell::Session& session) { (void)checks::RunFromMenu(session, serial_number_width::Spec()); }

void ConnectSerialNumberWidth(shell::Session& session) {
  // The arguments are ignored and an empty value is returned.
  session.callbacks().Register("DLNRSER", [](shell::Session& s, std::vector<xb::Value>&) {
    DLNRSER(s);
    return xb::Value();
  });
}

}  // namespace maintenance
