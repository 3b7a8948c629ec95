/*
 * Shared helpers for the item-index functions. ChangeTables picks the tables, key fields and
 * lookup orders for a change or a merge from the suite version and the systems of the data set.
 * OpenedTables opens the tables, remembers which ones it opened, and closes them on CloseAll or on
 * destruction. RecordsOf finds an item's live records by seek or by full scan; Rekey and
 * AddAndRemove use it to plan changes on a RepairRun. The rest formats counts and lines, and lets
 * the user enter an item or pick one from KC.
 */
#include "maintenance/item_index_tables.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "checks/repair_run.h"
#include "console/text.h"
#include "data/dictionary.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/datasets.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "shell/ini.h"
#include "stock/card_repair.h"
#include "xbase/cp852.h"
#include "xbase/table.h"

namespace maintenance {

namespace item_index_tables {
namespace {

using data::ids::kArp, data::ids::kDop, data::ids::kKc, data::ids::kKm, data::ids::kKmp, data::ids::kObp;

std::string Upper(std::string_view s) { return xb::cp852::Upper(std::string(s)); }

// An all-blank or empty string gives an empty result.
std::string TrimmedBoth(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// Whether the order's key begins with the field, so that a seek of the item
// finds its records.
bool KeyLeadsWith(xb::Table& t, int order, std::string_view field) {
  // Order numbers are 1-based. Zero or an order beyond the table's count gives false, so RecordsOf
  // falls back to scanning.
  if (order <= 0 || order > t.OrderCount()) return false;
  const std::string key = Upper(t.OrderKey(order));
  const std::string f = Upper(field);
  // The key is compared in upper case and may name the field as "FIELD->SWW…" or "SWW…". Example:
  // an order key "sww+magazyn" leads with SWW.
  return key.rfind("FIELD->" + f, 0) == 0 || key.rfind(f, 0) == 0;
}

// Another module's table names no index files in the dictionary: the ones
// lying beside it under its own name are kept up to date with its records,
// so that the other module's next seek still finds them.
void AttachOwnIndexes(xb::Table& t) {
  namespace fs = std::filesystem;
  // Takes every .NTX file in the table's directory whose upper-case name starts with the table's
  // stem. Example: for KMP.DBF these are KMP.NTX and KMP2.NTX. The files are opened in sorted
  // order, and open errors are ignored. A directory that cannot be read yields no files.
  const fs::path file(t.path());
  const std::string base = Upper(file.stem().string());
  std::error_code ec;
  std::vector<std::string> found;
  for (const fs::directory_entry& e : fs::directory_iterator(file.parent_path(), ec)) {
    const std::string name = Upper(e.path().filename().string());
    if (name.size() < 4 || name.substr(name.size() - 4) != ".NTX") continue;
    if (name.rfind(base, 0) != 0) continue;
    found.push_back(e.path().string());
  }
  std::sort(found.begin(), found.end());
  for (const std::string& ntx : found) (void)t.OpenIndex(ntx);
}

// by_cards and production default to false for the ordinary tables.
void Add(std::vector<ItemTable>& out, int id, const char* label, const char* field, int order, bool required,
         bool by_cards = false, bool production = false) {
  out.push_back({id, label, field, order, required, by_cards, production});
}

}  // namespace
}  // namespace item_index_tables

namespace iit = item_index_tables;

// Gives nullopt when the install has no WPARVAL.INI, the file cannot be read, or WERSJA is missing
// or blank.
std::optional<std::string> SuiteVersion(shell::Session& session) {
  const std::optional<std::string> path = session.InstallFile("WPARVAL.INI");
  if (!path) return std::nullopt;
  const std::optional<shell::IniFile> ini = shell::ReadIniFile(*path);
  if (!ini) return std::nullopt;
  std::optional<std::string> v = ini->Get("SYSTEM", "WERSJA");
  if (v) *v = iit::TrimmedBoth(*v);
  if (v && v->empty()) return std::nullopt;
  return v;
}

// An unknown version counts as new enough. Otherwise the version's prefix, as long as least, is
// compared with least as a string. Example: "4.20" gives "4.20" >= "4.15", which is true.
bool VersionAtLeast(const std::optional<std::string>& version, std::string_view least) {
  if (!version) return true;
  return version->substr(0, least.size()) >= least;
}

bool DataSetHasSystem(shell::Session& session, int system) {
  // False unless the parameter is a character value whose number list contains system.
  const xb::Value systems = shell::SETDRVRPAR(session, 22);
  return systems.is_char() && shell::InNumberList(systems.str(), system);
}

// With merge set, KC, KCNAZWY, INWENT, IWKMP, the dictionary tables listed in the loop below and
// the system 13 tables are left out, and KMP is not marked by_cards.
std::vector<ItemTable> ChangeTables(shell::Session& s, bool merge) {
  std::vector<ItemTable> t;
  const std::optional<std::string> version = SuiteVersion(s);
  // Without a version given, the tables of a later suite count as optional.
  const bool has_zamowp = VersionAtLeast(version, "3.9"), has_kl_cen = VersionAtLeast(version, "4.15");
  const bool known = version.has_value();
  // The warehouse system is this module's own: always in the run.
  if (!merge) iit::Add(t, data::ids::kKc, "KC", "SWW", 1, true);
  iit::Add(t, data::ids::kKm, "KM", "SWW", 2, true);
  iit::Add(t, data::ids::kKmp, "KMP", "SWW", 1, true, !merge);
  iit::Add(t, data::ids::kKmr, "KMR", "SWW", 1, true);
  iit::Add(t, data::ids::kObp, "OBRP", "SWW", 3, true);
  iit::Add(t, data::ids::kDop, "DOKP", "SWW", 3, true);
  iit::Add(t, data::ids::kArp, "ARCHP", "SWW", 3, true);
  if (!merge) {
    iit::Add(t, data::ids::kKcnazwy, "KCNAZWY", "SWW", 1, false);
    iit::Add(t, data::ids::kIm, "INWENT", "SWW", 0, false);
    iit::Add(t, data::ids::kIwkmp, "IWKMP", "SWW", 0, false);
  }
  if (DataSetHasSystem(s, 2)) {
    iit::Add(t, data::ids::kDostawyp, "DOSTAWYP", "SWW", 0, true);
    iit::Add(t, data::ids::kDokorp, "DOKORP", "SWW", 0, true);
    iit::Add(t, data::ids::kUmowyp, "UMOWYP", "INDEKS", 0, true);
    iit::Add(t, data::ids::kKcKli, "KC_KLI", "SWW", 0, true);
    if (has_kl_cen) iit::Add(t, data::ids::kKlCen, "KL_CEN", "INDEKS", 0, known);
  }
  if (DataSetHasSystem(s, 1)) {
    iit::Add(t, data::ids::kFakturyp, "FAKTURYP", "INDEKS", 0, true);
    iit::Add(t, data::ids::kFakorp, "FAKORP", "INDEKS", 0, true);
    if (has_zamowp) iit::Add(t, data::ids::kZamowp, "ZAMOWP", "INDEKS", 0, known);
  }
  if (DataSetHasSystem(s, 8)) iit::Add(t, data::ids::kCennik, "CENNIK", "SWW", 0, true);
  if (merge) return t;
  for (int id : {data::ids::kOpakws, data::ids::kOpakwz, data::ids::kOpakzs, data::ids::kOpakzz,
                 data::ids::kOpakzle}) {
    // Added only when the dictionary has an entry for the id, under its dictionary alias and as
    // optional.
    const std::optional<data::Entry> e = data::VELTFILE(s, id);
    if (e) iit::Add(t, id, e->alias.c_str(), "INDEKS", 0, false);
  }
  if (DataSetHasSystem(s, 13)) {
    for (const data::TableRow& row : data::ProductionTables()) {
      // Ids up to kLastProductionBySymbol hold the item in SYMBOL; the rest hold it in SWW.
      const bool by_symbol = row.id <= data::ids::kLastProductionBySymbol;
      iit::Add(t, row.id, row.alias, by_symbol ? "SYMBOL" : "SWW", 0, true, false, true);
    }
  }
  return t;
}

// Uses the length of KC's SWW field, or 20 when KC has no SWW field.
int ItemWidth(xb::Table& kc) {
  const int i = kc.FieldIndex("SWW");
  return i < 0 ? 20 : static_cast<int>(kc.fields()[static_cast<size_t>(i)].len);
}

OpenedTables::~OpenedTables() { CloseAll(); }

void OpenedTables::CloseAll() {
  // Closes only tables recorded in open_, so a table closed for a missing field is not closed
  // twice.
  for (const ItemTable& t : open_) data::VELTCLOSE(s_, t.id);
  open_.clear();
}

// Tables this object already holds are skipped, so a later call with a longer list opens only the
// new ones. A missing optional table, or one without its field, is skipped. For a required table
// the label and reason are returned with false; tables opened before it stay open until CloseAll.
// When the table has no dictionary entry, why gets a default Status.
bool OpenedTables::Open(const std::vector<ItemTable>& tables, std::string* failed, xb::Status* why) {
  for (const ItemTable& t : tables) {
    if (table(t.id)) continue;
    std::optional<data::Entry> entry = data::VELTFILE(s_, t.id);
    bool opened = false;
    xb::Status failure;
    if (entry) {
      data::VELTPREPARE(s_, *entry);
      // A missing optional table is simply not there; no file is made.
      opened = data::DBFOPEN(s_, entry, "XE", &failure);
    }
    if (!opened) {
      if (!t.required) continue;
      *failed = t.label;
      *why = failure;
      return false;
    }
    xb::Table* opened_table = data::Areas(s_).table(t.id);
    // When the dictionary names no index files for the table, the table's own .NTX files are
    // attached.
    if (entry->indexes.empty()) iit::AttachOwnIndexes(*opened_table);
    if (opened_table->FieldIndex(t.field) < 0) {
      data::VELTCLOSE(s_, t.id);
      if (!t.required) continue;
      *failed = t.label;
      *why = xb::Status::Error(xb::GenCode::kArg, 0, "No field " + t.field, opened_table->path());
      return false;
    }
    open_.push_back(t);
  }
  return true;
}

// Returns only tables this object opened. A table that is open in the work areas but not through
// this object gives nullptr.
xb::Table* OpenedTables::table(int id) const {
  for (const ItemTable& t : open_) {
    if (t.id == id) return data::Areas(s_).table(id);
  }
  return nullptr;
}

// Empty when the id has no dictionary entry.
std::string OpenedTables::Directory(int id) const {
  std::optional<data::Entry> e = data::VELTFILE(s_, id);
  if (!e) return {};
  data::VELTPREPARE(s_, *e);
  return e->directory;
}

// Returns the record numbers, in ascending order, of the live records holding the item, padded to
// the field's length. A missing field gives an empty list. With a warehouse, the seek key is "M" +
// warehouse + item on spec.order. Example: warehouse "01", item "AB" and width 4 seek "M01AB  ". A
// warehouse given to a table without MAGAZYN gives a scan that matches nothing.
xb::Result<std::vector<uint32_t>> RecordsOf(xb::Table& t, const ItemTable& spec, std::string_view item,
                                            std::string_view warehouse) {
  std::vector<uint32_t> out;
  const int f = t.FieldIndex(spec.field);
  if (f < 0) return out;
  const std::string padded = shell::PadRight(item, static_cast<int>(t.fields()[static_cast<size_t>(f)].len));
  const int wh = t.FieldIndex("MAGAZYN");
  // The specification lines of one warehouse: "M" + warehouse + item.
  const bool by_warehouse = !warehouse.empty() && wh >= 0;
  const bool seek = by_warehouse ? spec.order > 0 && spec.order <= t.OrderCount()
                                 : warehouse.empty() && iit::KeyLeadsWith(t, spec.order, spec.field);
  if (seek) {
    XB_RETURN_IF_ERROR(t.SetOrder(spec.order));
    XB_RETURN_IF_ERROR(t.SeekRaw(by_warehouse ? "M" + std::string(warehouse) + padded : padded, true));
    // The walk stops at the first record whose field, or warehouse, differs, so it relies on the
    // order keeping an item's records together. Deleted ones are passed over.
    while (!t.Eof() && t.FieldBytes(f) == padded && (!by_warehouse || t.FieldBytes(wh) == warehouse)) {
      if (!t.Deleted()) out.push_back(t.RecNo());
      XB_RETURN_IF_ERROR(t.Skip(1));
    }
    // Sorted so that the seek path returns the same ascending order as the scan.
    std::sort(out.begin(), out.end());
    return out;
  }
  // The scan visits every record from 1 to RecCount and moves the table.
  const uint32_t count = t.RecCount();
  for (uint32_t r = 1; r <= count; ++r) {
    XB_RETURN_IF_ERROR(t.GoTo(r));
    if (t.Deleted() || t.FieldBytes(f) != padded) continue;
    if (!warehouse.empty() && (wh < 0 || t.FieldBytes(wh) != warehouse)) continue;
    out.push_back(r);
  }
  return out;
}

// Plans one field change per matching record and returns how many it planned; zero means the item
// had no records there.
xb::Result<uint64_t> Rekey(checks::RepairRun& run, xb::Table& table, const ItemTable& spec, std::string_view item,
                           std::string_view to, std::string_view warehouse) {
  auto records = RecordsOf(table, spec, item, warehouse);
  if (!records.ok()) return records.status();
  for (uint32_t r : *records) {
    XB_RETURN_IF_ERROR(run.Plan(table, r, {{spec.field, xb::Value::Char(std::string(to))}}));
  }
  return static_cast<uint64_t>(records->size());
}

const std::vector<std::string>& ProductCardSums() {
  static const std::vector<std::string> f = {"STANAKT", "PRZYR_IL", "PRZYM_IL", "ROZR_IL",
                                             "ROZM_IL", "STANR_IL", "STANM_IL"};
  return f;
}

// The quantity fields of the product cards, followed by their value counterparts.
const std::vector<std::string>& StockCardSums() {
  static const std::vector<std::string> f = {
      "STANAKT",  "PRZYR_IL",  "PRZYM_IL",  "ROZR_IL",  "ROZM_IL",  "STANR_IL",  "STANM_IL",
      "WARTAKT", "PRZYR_WAR", "PRZYM_WAR", "ROZR_WAR", "ROZM_WAR", "STANR_WAR", "STANM_WAR"};
  return f;
}

xb::Status AddAndRemove(checks::RepairRun& run, checks::CheckIo& io, xb::Table& table, uint32_t into,
                        uint32_t from, const std::vector<std::string>& sums, bool sums_in) {
  std::map<std::string, double> added;
  // The from record's sums are read before into is visited; fields missing from the table are
  // skipped.
  XB_RETURN_IF_ERROR(table.GoTo(from));
  for (const std::string& f : sums) {
    const int i = table.FieldIndex(f);
    if (i >= 0) added[f] = table.GetNumber(i);
  }
  // The first entry sets the deletion mark to "*", then every non-memo field is filled with blanks
  // of its length.
  std::vector<data::RawValue> blank = {{"", "*"}};
  for (const xb::FieldDef& f : table.fields()) {
    if (f.type != 'M') blank.push_back({f.name, std::string(f.len, ' ')});
  }
  // With the sums already in into, only the blanking of from is planned, so the quantities are not
  // added twice.
  if (sums_in) return run.journal().PlanRaw(table, from, blank);
  XB_RETURN_IF_ERROR(table.GoTo(into));
  stock::CardValues values{io, table, {}};
  for (const std::string& f : sums) {
    const int i = table.FieldIndex(f);
    if (i >= 0) values.Set(f.c_str(), table.GetNumber(i) + added[f]);
  }
  // into is planned before from, so its journal rows come first; HalfMerges::Read relies on this
  // order to pair a deleted card with the card before it. Example: into STANAKT 5 and from 3 plan
  // into = 8.
  XB_RETURN_IF_ERROR(run.Plan(table, into, values.values));
  return run.journal().PlanRaw(table, from, blank);
}

// Right-aligned in width columns, and never cut. Example: Counted(42, 5) gives "   42".
std::string Counted(uint64_t n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*llu", width, static_cast<unsigned long long>(n));
  return buf;
}

// Example: label KM, directory D and count 3 give "KM(D)   3".
std::string SummaryEntry(std::string_view label, std::string_view directory, uint64_t count) {
  return std::string(label) + "(" + std::string(directory) + ")" + Counted(count, 4);
}

// Cuts text into at most `lines` pieces of width characters and drops the rest; empty text gives
// none.
std::vector<std::string> CutLines(std::string_view text, size_t width, size_t lines) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size() && out.size() < lines; at += width) out.emplace_back(text.substr(at, width));
  return out;
}

std::optional<std::string> EnterItem(shell::Session& s, std::string_view message, std::string_view prompt,
                                     int width) {
  std::string typed(static_cast<size_t>(width), ' ');
  // The input picture is taken from MKCPICIND when that variable holds characters, and is "@!"
  // otherwise.
  const std::string picture = s.vars().Exists("MKCPICIND") && s.vars().Get("MKCPICIND").is_char()
                                  ? s.vars().Get("MKCPICIND").str()
                                  : std::string("@!");
  shell::GetExtras extras;
  extras.prompt = std::string(prompt);
  // The pick list opens KC only if it is not already open, restores the record position, and
  // closes KC again only when it opened it here.
  extras.value_list = [](shell::Session& session, shell::Field&) -> std::optional<xb::Value> {
    // PODPKC: the product cards, "Sww" + " Nazwa".
    const bool was_open = data::Areas(session).table(data::ids::kKc) != nullptr;
    if (!was_open && !data::VELTOPEN(session, data::ids::kKc)) return std::nullopt;
    xb::Table& kc = *data::Areas(session).table(data::ids::kKc);
    const int sww = kc.FieldIndex("SWW"), name = kc.FieldIndex("NAZWA");
    const int w = ItemWidth(kc);
    std::vector<std::string> entries, items;
    const uint32_t at = kc.RecNo();
    for (xb::Status st = kc.GoTop(); st.ok() && !kc.Eof() && sww >= 0; st = kc.Skip(1)) {
      if (kc.Deleted()) continue;
      items.emplace_back(kc.FieldBytes(sww));
      entries.push_back(items.back() + " " + (name < 0 ? std::string() : std::string(kc.FieldBytes(name))));
    }
    (void)kc.GoTo(at);
    if (!was_open) data::VELTCLOSE(session, data::ids::kKc);
    const int chosen = shell::MYALERT(session, shell::PadRight("Sww", w) + " Nazwa", entries, shell::PickList{});
    // The choice is 1-based; zero or a choice beyond the list cancels the pick.
    if (chosen < 1 || static_cast<size_t>(chosen) > items.size()) return std::nullopt;
    return xb::Value::Char(items[static_cast<size_t>(chosen - 1)]);
  };
  std::vector<shell::Field> form = {shell::ALERTGET(shell::Bind(typed), "SWW", picture, {}, {}, extras)};
  // Anything other than 1 from the form counts as cancelled. The typed item is trimmed and padded
  // back to width.
  if (shell::MYALERT(s, message, form) != 1) return std::nullopt;
  return shell::PadRight(iit::TrimmedBoth(typed), width);
}

// Builds a question with open values "INDEKS", used for both of the merge's item questions.
shell::Question ItemQuestion(std::string id, std::string text) {
  shell::Question q;
  q.id = std::move(id);
  q.text = std::move(text);
  q.open_values = "INDEKS";
  return q;
}

}  // namespace maintenance
