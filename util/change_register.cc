/*
 * Records hand changes to tables of the data set in a register table opened into work area 249.
 * The constructor opens that table only when its file exists, restoring the caller's selected area
 * afterwards, and then reads the list of table names whose updates are watched. Added, Deleted and
 * Updated turn a change into entries, and Write appends one register record per entry, stamping
 * each with the table's file name, today's date, the time, the user, the field, the before and
 * after texts and the record number. The destructor closes the area again.
 */
#include "util/change_register.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "data/dictionary.h"
#include "data/open.h"
#include "data/work_areas.h"
#include "session/session.h"
#include "xbase/dates.h"
#include "xbase/expr.h"

namespace util {

namespace {

// The list of watched tables is read only this far, as the suite's other
// programs read it.
constexpr size_t kChangeListLimit = 1000;
// Width of the PRZED and PO fields; Write cuts longer before and after texts to it.
constexpr size_t kChangeTextWidth = 40;
// The work area the register is opened in for the length of a register
// window: below the work tables' areas, above the tables of the data set.
constexpr int kChangeRegisterArea = 249;

// The register's structure; a file that lacks a field is brought to it
// when it is opened.
data::Entry ChangeRegisterEntry() {
  data::Entry e;
  // The constructor takes the opened table from this same area, so the id and kChangeRegisterArea
  // must agree.
  e.id = kChangeRegisterArea;
  e.alias = "REJZMIA";
  e.default_dir = "\\QX\\INSTAL\\";
  e.directory = e.default_dir;
  e.file = "REJZMIA.dbf";
  e.fields = {{"NAZWAZB", 'C', 8},  {"SYMBOL", 'C', 20}, {"MAG", 'C', 3},   {"POZYCJA", 'C', 5},
              {"DATA_ZM", 'D', 8},  {"GODZ_ZM", 'C', 8}, {"UZYTKC", 'C', 2}, {"POLE", 'C', 20},
              {"INFO", 'C', 40},    {"PRZED", 'C', 40},  {"PO", 'C', 40},    {"NRREK", 'N', 8}};
  return e;
}

// Lowers byte by byte through unsigned char, so bytes above 127 are never passed to tolower as
// negative values; used so that listed names and table names match in any case.
std::string ChangeRegisterLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Local time as "HH:MM:SS", eight characters, the width of GODZ_ZM; for example 9:05:03 gives
// "09:05:03".
std::string ChangeRegisterTime() {
  const time_t now = ::time(nullptr);
  struct tm tm {};
  ::localtime_r(&now, &tm);
  char t[16];
  std::snprintf(t, sizeof t, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return t;
}

}  // namespace

// For example 2.5 gives "2.5000" right-aligned in 15 characters. Any other kind of value gives
// empty text, so Updated treats two such values as unchanged.
std::string ChangeText(const xb::Value& v) {
  if (v.is_num()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%15.4f", v.num());
    return buf;
  }
  if (v.is_date()) return xb::Dtoc(v.date(), xb::GetSettings());
  if (v.is_logical()) return v.logical() ? "T" : "N";
  if (v.is_char()) return v.str();
  return {};
}

// For example a table at "/data/KARTY.DBF" gives "KARTY".
std::string TableFileName(const xb::Table& table) {
  return std::filesystem::path(table.path()).stem().string();
}

// When the file is missing or DBFOPEN fails, file_ stays null, active() is false and every later
// call writes nothing. The watch list is read only once the register is open.
ChangeRegister::ChangeRegister(shell::Session& session) : session_(session) {
  const std::optional<std::string> path = session.InstallFile("REJZMIA.dbf");
  if (!path || !std::filesystem::exists(*path)) return;
  data::WorkAreas& areas = data::Areas(session);
  const int selected = areas.selected();
  if (data::DBFOPEN(session, ChangeRegisterEntry(), "EPH")) file_ = areas.table(kChangeRegisterArea);
  areas.Select(selected);
  if (!file_) return;
  if (const std::optional<std::string> list = session.InstallFile("listaZbA.txt")) {
    std::ifstream in(*list, std::ios::binary);
    // At most kChangeListLimit bytes are read; resizing to gcount covers a shorter file, and a
    // file that cannot be read leaves the list empty, which watches every table.
    std::string text(kChangeListLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    std::string name;
    // A name is a run of letters, digits, '_' and '$', and any other byte ends it. The appended
    // space flushes the last name, so "Karty, towary" gives "karty" and "towary".
    for (char c : text + " ") {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
        name += c;
      } else if (!name.empty()) {
        updates_watched_.push_back(ChangeRegisterLower(name));
        name.clear();
      }
    }
  }
}

ChangeRegister::~ChangeRegister() {
  if (file_) (void)data::Areas(session_).Close(kChangeRegisterArea);
}

// The table's file stem is compared in lower case, so "KARTY.DBF" matches a listed "karty".
bool ChangeRegister::Watched(const xb::Table& table) const {
  if (updates_watched_.empty()) return true;
  const std::string name = ChangeRegisterLower(TableFileName(table));
  for (const std::string& w : updates_watched_) {
    if (w == name) return true;
  }
  return false;
}

// Unlike Updated, Added and Deleted do not consult Watched, so they are recorded for every table.
void ChangeRegister::Added(xb::Table& table, uint32_t recno) { Write(table, recno, {{"DOPISANO", "", ""}}); }

void ChangeRegister::Deleted(xb::Table& table, uint32_t recno) { Write(table, recno, {{"SKASOWANO", "", ""}}); }

void ChangeRegister::Updated(xb::Table& table, uint32_t recno, const std::vector<xb::Value>& before,
                             const std::vector<xb::Value>& after) {
  // Values are paired by position up to the shortest of fields, before and after, and compared by
  // their register text. So 1.00001 and 1.00002, both "1.0000", record nothing, and Write then
  // returns because no entry changed.
  if (!active() || !Watched(table)) return;
  std::vector<Entry> entries;
  const auto& fields = table.fields();
  for (size_t i = 0; i < fields.size() && i < before.size() && i < after.size(); ++i) {
    const std::string b = ChangeText(before[i]), a = ChangeText(after[i]);
    if (b != a) entries.push_back({fields[i].name, b, a});
  }
  Write(table, recno, entries);
}

// A register that cannot take an entry does not stop the change it
// describes: the change is already in the repair journal.
void ChangeRegister::Write(xb::Table& table, uint32_t recno, const std::vector<Entry>& entries) {
  if (!active() || entries.empty()) return;
  // The stamp values are taken once, so every entry of one call carries the same user, date and
  // time.
  const std::string user = session_.hooks().user_str();
  const std::string name = TableFileName(table);
  const int32_t today = xb::Today();
  const std::string time = ChangeRegisterTime();
  for (const Entry& e : entries) {
    // A failed append ends the call at once, before the Commit and UnlockAll below.
    if (!file_->Append().ok()) return;
    const auto put = [this](std::string_view field, const xb::Value& v) {
      // Fields the opened file lacks are skipped, and the status of Put is ignored.
      if (file_->FieldIndex(field) >= 0) (void)file_->Put(field, v);
    };
    put("NAZWAZB", xb::Value::Char(name));
    put("DATA_ZM", xb::Value::Date(today));
    put("GODZ_ZM", xb::Value::Char(time));
    put("UZYTKC", xb::Value::Char(user));
    put("POLE", xb::Value::Char(e.field));
    put("PRZED", xb::Value::Char(e.before.substr(0, kChangeTextWidth)));
    put("PO", xb::Value::Char(e.after.substr(0, kChangeTextWidth)));
    put("NRREK", xb::Value::Num(recno));
  }
  (void)file_->Commit();
  (void)file_->UnlockAll();
}

}  // namespace util
