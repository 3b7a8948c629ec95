// The table dictionary: every table of the system is known by its
// dictionary id (also the work area it is opened in) and described by one
// entry: alias, directory, file, indexes and the fields the file must have at
// least.  No part of the module names a table file; it asks here by id.
//
// The entries are static data, one declarative table per group of tables
// (dict_warehouse.cc, dict_documents.cc, dict_clients.cc,
// dict_installation.cc); a lookup copies the row into a fresh Entry that the
// caller may change.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace shell {
class Session;
}

namespace data {

// The new record of a rebuild, as a value rule sees it: the fields carried
// over from the old record by name, and whether the old file had a field.
class RuleRecord {
 public:
  virtual ~RuleRecord() = default;
  virtual xb::Value Get(std::string_view field) const = 0;
  virtual bool Had(std::string_view field) const = 0;
};

// Computes the content of `field` for an existing record when the field is
// added to the file or widened.  Nil leaves the field as the copy made it
// (blank for an added field).
using ValueRule = xb::Value (*)(const RuleRecord& record, std::string_view field);

struct IndexSpec {
  std::string file;      // "KM.NTX"
  std::string key;       // dBASE key expression, CP852
  bool unique = false;
  std::string for_cond;  // empty: every record
};

// A required field.  A width or decimals given as another field's name
// (`width_as`, `dec_as`) is that field's width (decimals) in the existing
// file.
struct FieldSpec {
  std::string name;
  char type = 'C';
  int width = 0;
  std::string width_as;
  int dec = 0;
  std::string dec_as;
  ValueRule rule = nullptr;
};

// One dictionary entry, the nine elements of the dictionary record plus the
// directory that preparing the entry resolves.
struct Entry {
  int id = 0;
  std::string alias;        // empty: nil (the file's base name)
  std::string dir_var;      // memory variable holding the directory; empty: nil
  std::string default_dir;  // used when the variable does not exist
  std::string file;         // "KM.DBF"
  std::string memo;         // empty: nil
  std::string dir_key;      // "05_BA2"; empty: none
  std::vector<IndexSpec> indexes;
  std::vector<FieldSpec> fields;
  // The directory the table lies in, as the installation writes it
  // ("\QX\MZ\"); set by VELTPREPARE, or by the caller of a built entry.
  std::string directory;
};

// --- the declarative rows of the group tables ---------------------------

// A width or decimals requirement: a number, the name of another field of
// the existing file, or a number the lookup computes.
struct Dim {
  int n = 0;
  const char* as = nullptr;
  int (*at_lookup)(shell::Session&) = nullptr;
  constexpr Dim(int v) : n(v) {}                                       // NOLINT: rows read better bare
  constexpr Dim(const char* field) : as(field) {}                      // NOLINT
  constexpr Dim(int (*fn)(shell::Session&)) : at_lookup(fn) {}         // NOLINT
};

struct FieldRow {
  const char* name;
  char type;
  Dim width;
  Dim dec;
  ValueRule rule = nullptr;
};

struct IndexRow {
  const char* file;
  const char* key;
  const char* for_cond = nullptr;
};

struct TableRow {
  int id;
  const char* alias;
  const char* dir_var;      // nullptr: none
  const char* default_dir;  // nullptr: none
  const char* file;
  const char* memo;     // nullptr: none
  const char* dir_key;  // nullptr: none
  std::span<const IndexRow> indexes;
  std::span<const FieldRow> fields;
};

// The groups, each its own table of rows.
std::span<const TableRow> InstallationTables();
std::span<const TableRow> ClientTables();
std::span<const TableRow> WarehouseTables();
std::span<const TableRow> DocumentTables();
// The other modules' tables this module reads (dict_other_modules.h).
std::span<const TableRow> SalesTables();
std::span<const TableRow> ProductionTables();

// A row as a fresh entry; widths computed at lookup are computed now.
Entry EntryFromRow(shell::Session& session, const TableRow& row);
// The entry of `id` in one group, or nothing.
std::optional<Entry> FindInGroup(shell::Session& session, std::span<const TableRow> group, int id);

// The group lookups.
std::optional<Entry> BO_MAGAZYN(shell::Session& session, int id);
std::optional<Entry> BO_OBROTY(shell::Session& session, int id);
std::optional<Entry> BO_KLIENCI(shell::Session& session, int id);

// --- lookup -------------------------------------------------------------

// Ids above this one are work tables whose entries the caller builds.
constexpr int kLastDictionaryId = 250;

// The parts of an entry a caller builds for a work table.
struct BuiltEntry {
  std::string alias;      // empty: nil
  std::string directory;  // empty: ".\"
  std::string file;
  std::string memo;
  std::string dir_key;
  std::vector<IndexSpec> indexes;
  std::vector<FieldSpec> fields;
};

// VELTFILE(id): the entry for `id`, a fresh copy on every call, or nothing
// for an unknown id.
std::optional<Entry> VELTFILE(shell::Session& session, int id);
// VELTFILE(id, alias, directory, file, ...): with an id above 250 and a
// file name, the caller's entry; otherwise the lookup above.
std::optional<Entry> VELTFILE(shell::Session& session, int id, const BuiltEntry& built);

// Elements of the entry of `id`: table file, memo file, index files,
// directory key; empty for an unknown id.
std::string VELTDBF(shell::Session& session, int id);
std::string VELTDBT(shell::Session& session, int id);
std::vector<std::string> VELTNTX(shell::Session& session, int id);
std::string VELTCLASS(shell::Session& session, int id);

// Switches whether the sales-document groups take part in the lookup;
// returns the previous setting.  (No such group is built into this module:
// the switch is kept for the programs that call it.)
bool OPUM(shell::Session& session, bool on);

// The item-index width for the item descriptions: the width of `SWW` in
// `KC`, opened silently when it is not open; 5 when it cannot be opened.
int DLIND(shell::Session& session);

// Registers the functions the stored key expressions use: SSS(n), the
// number as text right-aligned in six characters, and cyfry(text), the
// digits of the text.  Called by every lookup; registering twice is harmless.
void RegisterKeyFunctions();

}  // namespace data
