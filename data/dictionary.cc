/*
 * Turns the static group rows into fresh Entry values and answers every lookup by dictionary id.
 * VELTFILE returns either a caller-built entry for work-table ids above kLastDictionaryId or the
 * first group row with the id, through FindInGroup, EntryFromRow and FieldFromRow, which settles
 * each width and decimals requirement. VELTDBF, VELTDBT, VELTNTX and VELTCLASS each take one
 * element of a full VELTFILE lookup. Each VELTFILE call first registers the SSS and CYFRY key
 * functions and defines the memory variables the entries read. DLIND, which rows call during a
 * lookup, opens KC silently to read its item-index width and restores the selected work area.
 */
#include "data/dictionary.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "data/open.h"
#include "data/work_areas.h"
#include "session/session.h"
#include "xbase/expr.h"

namespace data {

namespace {

// Copies name, type and rule, then resolves width and decimals separately, so a row may give one
// as a number and the other as a field name.
FieldSpec FieldFromRow(shell::Session& session, const FieldRow& row) {
  FieldSpec f;
  f.name = row.name;
  f.type = row.type;
  f.rule = row.rule;
  // Each Dim constructor sets only one member, so checking the field name first, then the lookup
  // function, then the plain number picks the one that was given; a lookup function such as DLIND
  // runs now, once per lookup.
  auto take = [&session](const Dim& d, int* n, std::string* as) {
    if (d.as) *as = d.as;
    else if (d.at_lookup) *n = d.at_lookup(session);
    else *n = d.n;
  };
  take(row.width, &f.width, &f.width_as);
  take(row.dec, &f.dec, &f.dec_as);
  return f;
}

// A nullptr from a row becomes an empty string, which the Entry fields treat as nil or none.
std::string Or(const char* s) { return s ? std::string(s) : std::string(); }

// The memory variables some entries of the suite read, with their defaults.
void EnsureLookupVariables(shell::Session& session) {
  // Each variable is created only when missing, so a value the caller already set is kept and the
  // defaults are assigned at most once per session.
  shell::Variables& v = session.vars();
  if (!v.Exists("FIFO")) v.Private("FIFO", xb::Value::Logical(false));
  if (!v.Exists("MEMKMCENA")) v.Private("MEMKMCENA", xb::Value::Char("R"));
  if (!v.Exists("MEMKSCENA")) v.Private("MEMKSCENA", xb::Value::Char("R"));
  if (!v.Exists("NAZWADBF")) v.Private("NAZWADBF", xb::Value::Char("FILE"));
  if (!v.Exists("AZB")) v.Private("AZB", xb::Value::Char("FILE"));
}

}  // namespace

// The directory is left empty here; per Entry, VELTPREPARE resolves it. Every index is built
// non-unique, and a row's nullptr filter becomes an empty condition, meaning every record.
Entry EntryFromRow(shell::Session& session, const TableRow& row) {
  Entry e;
  e.id = row.id;
  e.alias = Or(row.alias);
  e.dir_var = Or(row.dir_var);
  e.default_dir = Or(row.default_dir);
  e.file = Or(row.file);
  e.memo = Or(row.memo);
  e.dir_key = Or(row.dir_key);
  for (const IndexRow& i : row.indexes) e.indexes.push_back(IndexSpec{i.file, i.key, false, Or(i.for_cond)});
  for (const FieldRow& f : row.fields) e.fields.push_back(FieldFromRow(session, f));
  return e;
}

// A plain linear scan; nothing is cached, so each hit builds a new Entry and reruns any
// lookup-time width.
std::optional<Entry> FindInGroup(shell::Session& session, std::span<const TableRow> group, int id) {
  // The first row of an id wins, as the first declaration always did.
  for (const TableRow& row : group) {
    if (row.id == id) return EntryFromRow(session, row);
  }
  return std::nullopt;
}

std::optional<Entry> BO_MAGAZYN(shell::Session& session, int id) { return FindInGroup(session, WarehouseTables(), id); }
std::optional<Entry> BO_OBROTY(shell::Session& session, int id) { return FindInGroup(session, DocumentTables(), id); }
std::optional<Entry> BO_KLIENCI(shell::Session& session, int id) { return FindInGroup(session, ClientTables(), id); }

// An empty BuiltEntry has no file name, so this overload always takes the dictionary path.
std::optional<Entry> VELTFILE(shell::Session& session, int id) { return VELTFILE(session, id, BuiltEntry{}); }

std::optional<Entry> VELTFILE(shell::Session& session, int id, const BuiltEntry& built) {
  // Registered before anything else so that keys using SSS or CYFRY can be evaluated by whoever
  // opens the entry.
  RegisterKeyFunctions();
  shell::Procedure proc(session, "VELTFILE", __LINE__);
  EnsureLookupVariables(session);
  // Both conditions are needed: an id above 250 with no file name falls through to the group
  // search, and an id of 250 or below never takes the caller's entry.
  if (id > kLastDictionaryId && !built.file.empty()) {
    Entry e;
    e.id = id;
    e.alias = built.alias;
    // Unlike dictionary entries, a built entry gets its directory here, the current directory when
    // the caller gives none; its directory variable and default stay empty.
    e.directory = built.directory.empty() ? ".\\" : built.directory;
    e.file = built.file;
    e.memo = built.memo;
    e.dir_key = built.dir_key;
    e.indexes = built.indexes;
    e.fields = built.fields;
    return e;
  }
  // The suite's own entries first, then the groups in their fixed order;
  // the first that knows the id wins.  Of the groups this module carries,
  // clients come before the warehouse and the documents.
  if (auto e = FindInGroup(session, InstallationTables(), id)) return e;
  if (auto e = BO_KLIENCI(session, id)) return e;
  if (auto e = BO_MAGAZYN(session, id)) return e;
  if (auto e = BO_OBROTY(session, id)) return e;
  if (auto e = FindInGroup(session, SalesTables(), id)) return e;
  if (auto e = FindInGroup(session, ProductionTables(), id)) return e;
  return std::nullopt;
}

// Each of these helpers performs a complete lookup, including widths computed at lookup time, so
// asking for the file name of KCNAZWY still opens KC through DLIND.
std::string VELTDBF(shell::Session& session, int id) {
  auto e = VELTFILE(session, id);
  return e ? e->file : std::string();
}

std::string VELTDBT(shell::Session& session, int id) {
  auto e = VELTFILE(session, id);
  return e ? e->memo : std::string();
}

std::vector<std::string> VELTNTX(shell::Session& session, int id) {
  std::vector<std::string> out;
  if (auto e = VELTFILE(session, id)) {
    for (const IndexSpec& i : e->indexes) out.push_back(i.file);
  }
  return out;
}

std::string VELTCLASS(shell::Session& session, int id) {
  auto e = VELTFILE(session, id);
  return e ? e->dir_key : std::string();
}

// Only flips the flag in the session's work areas; VELTFILE never reads it, so the lookup order
// stays the same either way.
bool OPUM(shell::Session& session, bool on) {
  WorkAreas& areas = Areas(session);
  const bool was = areas.sales_groups;
  areas.sales_groups = on;
  return was;
}

int DLIND(shell::Session& session) {
  // Must match the id of KC in the warehouse group.
  constexpr int kKc = 71;
  constexpr int kFallback = 5;
  WorkAreas& areas = Areas(session);
  // Saved because opening and closing KC can change the selected work area; it is restored before
  // every return.
  const int selected = areas.selected();
  // A KC the caller already had open is read as it is and left open.
  const bool was_open = areas.table(kKc) != nullptr;
  int width = kFallback;
  // Only the width is wanted: silent, shared, no structure check and no
  // indexes, so that a lookup never upgrades or reindexes the product cards.
  if (was_open || VELTOPEN(session, kKc, {}, "EHNSL")) {
    if (xb::Table* kc = areas.table(kKc)) {
      const int i = kc->FieldIndex("SWW");
      // A KC without SWW, or one that cannot be opened, leaves the width at 5.
      if (i >= 0) width = kc->fields()[static_cast<size_t>(i)].len;
    }
    // Closes only what this call opened; a failed close is ignored, since the width is already
    // known.
    if (!was_open) (void)areas.Close(kKc);
  }
  areas.Select(selected);
  return width;
}

void RegisterKeyFunctions() {
  static std::once_flag once;
  // call_once registers the functions once per process, not per session, and stays safe when
  // sessions look up entries on several threads.
  std::call_once(once, [] {
    xb::RegisterFunction("SSS", 1, 1, [](std::span<const xb::Value> args, xb::Value* out) {
      if (!args[0].is_num())
        return xb::Status::Error(xb::GenCode::kArg, xb::sub::kExprArgType, "SSS needs a number");
      // Rounded first, so 2.5 becomes 3 and the six places hold a whole number.
      const double n = std::round(args[0].num());
      char buf[32];
      // Right-aligned in six characters: 42 gives "    42" and -12345 gives "-12345".
      const int len = std::snprintf(buf, sizeof buf, "%6.0f", n);
      // Too wide for six places: asterisks, as STR() shows it.
      *out = xb::Value::Char(len > 6 ? std::string(6, '*') : std::string(buf, static_cast<size_t>(len)));
      return xb::Status::Ok();
    });
    xb::RegisterFunction("CYFRY", 1, 1, [](std::span<const xb::Value> args, xb::Value* out) {
      if (!args[0].is_char())
        return xb::Status::Error(xb::GenCode::kArg, xb::sub::kExprArgType, "CYFRY needs text");
      const std::string& s = args[0].str();
      std::string d;
      // Non-digits are dropped and the result is padded with spaces to the input's length: "12-34
      // 5" gives "12345  ".
      for (char c : s) {
        if (c >= '0' && c <= '9') d += c;
      }
      // An index key keeps one width for every record: the text's own.
      d.resize(s.size(), ' ');
      *out = xb::Value::Char(std::move(d));
      return xb::Status::Ok();
    });
  });
}

}  // namespace data
