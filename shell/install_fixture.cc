/*
 * Writes a test installation from a FixtureInstallation. BuildInstallation turns branches, data
 * sets and users into record lists, makes each set's data directory with its parameter files, and
 * settles the password salt, then hands each list to WriteTable. WriteTable looks up a table's
 * file name, field layout and index files by dictionary id, recreates the table and appends the
 * records. The salt is settled before the users' records are built, since their HASLO check values
 * are computed with it.
 */
#include "shell/install_fixture.h"

#include <filesystem>
#include <span>

#include "console/text.h"
#include "data/dictionary.h"
#include "platform/paths.h"
#include "shell/memfile.h"
#include "shell/password.h"
#include "xbase/table.h"

namespace shell {

namespace {

namespace fs = std::filesystem;

// Linear search of the dictionary's installation tables; nullptr when no row has that id, which
// WriteTable reports as an error.
const data::TableRow* Row(int id) {
  for (const data::TableRow& r : data::InstallationTables()) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// The table of dictionary id `id` with its dictionary's fields, filled by
// `fill` one record at a time.
using Record = std::vector<std::pair<std::string, xb::Value>>;

// Removes the old table file and its index files, creates the table with the dictionary's fields,
// and appends one record per entry of `records`; fields a record does not name keep what Append
// gives them. Any failure puts the status text in `error` and returns false.
bool WriteTable(const std::string& dir, int id, const std::vector<Record>& records, std::string* error) {
  const data::TableRow* row = Row(id);
  if (!row) {
    *error = "no dictionary entry " + std::to_string(id);
    return false;
  }
  std::vector<xb::FieldDef> fields;
  for (const data::FieldRow& f : row->fields) {
    xb::FieldDef d{};
    d.name = f.name;
    d.type = f.type;
    // The dictionary's width and decimals are narrowed to the field's 16-bit length and 8-bit
    // decimal count.
    d.len = static_cast<uint16_t>(f.width.n);
    d.dec = static_cast<uint8_t>(f.dec.n);
    fields.push_back(d);
  }
  const std::string path = dir + "/" + row->file;
  std::error_code ec;
  // Removal errors land in `ec` and are ignored, so a file that is not there yet is no failure.
  fs::remove(path, ec);
  // Indexes are built by the first open from the dictionary.
  for (const data::IndexRow& ix : row->indexes) fs::remove(dir + "/" + ix.file, ec);
  if (xb::Status st = xb::Table::Create(path, fields); !st.ok()) {
    *error = st.ToString();
    return false;
  }
  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kExclusive;
  auto t = xb::Table::Open(path, opts);
  if (!t.ok()) {
    *error = t.status().ToString();
    return false;
  }
  for (const Record& r : records) {
    xb::Status st = t.value()->Append();
    for (const auto& [name, value] : r) {
      // Once st fails the remaining Puts of the record are skipped, so the first error is the one
      // reported.
      if (st.ok()) st = t.value()->Put(name, value);
    }
    if (!st.ok()) {
      *error = st.ToString();
      return false;
    }
  }
  if (xb::Status st = t.value()->Close(); !st.ok()) {
    *error = st.ToString();
    return false;
  }
  return true;
}

// C wraps UTF-8 text as a character value through console::Text; N wraps a number.
xb::Value C(std::string_view utf8) { return xb::Value::Char(console::Text(utf8)); }
xb::Value N(double n) { return xb::Value::Num(n); }

std::string SetDir(const FixtureDataSet& s) {
  // An empty dir gives the default, e.g. set 3 gives "\QX\DANE\Z3\"; the path ends in a backslash,
  // so file names are appended to its mapped form directly below.
  return s.dir.empty() ? "\\QX\\DANE\\Z" + std::to_string(s.number) + "\\" : s.dir;
}

}  // namespace

FixtureInstallation FixtureInstallation::Default() {
  FixtureInstallation f;
  f.branches = {{1, "CENTRALA", "Centrala"}, {2, "FILIA", "Filia Kraków"}};
  f.sets = {{1, "Firma 2024", "CENTRALA", "5", "", {}, true, "2412"},
            {2, "Firma 2025", "CENTRALA", "5", "", {}, true, "2501"},
            {3, "Filia 2025", "FILIA", "5 7", "", {}, true, "2502"}};
  // Every set gets the same four keys, so BuildInstallation numbers classes 1 to 12 in set order.
  for (FixtureDataSet& s : f.sets) s.keys = {"00_MAG", "05_BA1", "05_BA2", "04_BA0"};
  f.users = {{" 0", "ADMIN", "Administrator", "", "55555", kAllValues, kAllValues, true},
             {" 1", "JAN", "Jan Kowalski", "demo", "55555", "1 2 3", "1 2", true}};
  return f;
}

bool BuildInstallation(const std::string& root, const FixtureInstallation& inst, std::string* error) {
  std::string ignored;
  // A null `error` is pointed at a local string so every failure path can write to it.
  if (!error) error = &ignored;
  const std::string dir = root + "/QX/INSTAL";
  std::error_code ec;
  // A failure here is ignored; it shows up later when a table or file cannot be written.
  fs::create_directories(dir, ec);

  // depts is never filled, so table 24 is written with no records.
  std::vector<Record> groups, heads, items, classes, depts, users;
  for (const FixtureBranch& b : inst.branches) {
    groups.push_back({{"SETGROUP", C(b.code)}, {"NAME", C(b.name)}, {"GROUP", N(b.number)},
                      {"NAZWA1", C(b.company)}, {"WALUTA", C("PLN")}});
  }
  // Class numbers run across all sets, not per set: set 1 takes 1 to 4, set 2 takes 5 to 8, and
  // each key becomes an item of its set and a class carrying the set's directory.
  int next_class = 1;
  for (const FixtureDataSet& s : inst.sets) {
    heads.push_back({{"SET", N(s.number)}, {"NAME", C(s.name)}, {"SYSTEMS", C(s.systems)},
                     {"SYMBOL", C(s.symbol)}, {"SETGROUP", C(s.branch_code)}});
    const std::string path = SetDir(s);
    for (const std::string& key : s.keys) {
      const int cls = next_class++;
      items.push_back({{"SET", N(s.number)}, {"CLASS", N(cls)}, {"TYPE", C(key)}});
      classes.push_back({{"CLASS", N(cls)}, {"NAME", C(s.name + " " + key)}, {"TYPE", C(key)}, {"PATH", C(path)}});
    }
    const std::optional<std::string> host = platform::MapPath(root, path);
    if (!host) continue;  // a set whose directory leads out of the root has no files
    fs::create_directories(*host, ec);
    // MZMEM.MEM holds MZPARAM "Z" plus the set number, e.g. "Z2"; without module_parameters an
    // existing one is removed, so a rebuilt root keeps none.
    if (s.module_parameters) {
      if (!WriteMemFile(*host + "MZMEM.MEM", {{"MZPARAM", xb::Value::Char("Z" + std::to_string(s.number))}}).ok()) {
        *error = "cannot write " + *host + "MZMEM.MEM";
        return false;
      }
    } else {
      fs::remove(*host + "MZMEM.MEM", ec);
    }
    // kcmem.mem is written for every set that has a directory, holding its month as MKCMC.
    if (!WriteMemFile(*host + "kcmem.mem", {{"MKCMC", xb::Value::Char(s.month)}}).ok()) {
      *error = "cannot write " + *host + "kcmem.mem";
      return false;
    }
  }
  // With fixed_salt the salt stays empty, so PasswordCheckValue gets nullptr and gives fixed-salt
  // values, and the salt file is removed so no later load finds one.
  std::optional<InstallationSalt> salt;
  if (inst.fixed_salt) {
    fs::remove(dir + "/" + kSaltFile, ec);
  } else if (inst.salt) {
    if (!ReplaceInstallationSalt(dir, *inst.salt)) {
      *error = "cannot write the password salt in " + dir;
      return false;
    }
    salt = inst.salt;
  } else {
    // With true the salt already there is kept, else a new one is made.
    salt = LoadInstallationSalt(dir, true);
    if (!salt) {
      *error = "cannot make the password salt in " + dir;
      return false;
    }
  }
  for (const FixtureUser& u : inst.users) {
    const int64_t check = PasswordCheckValue(salt ? &*salt : nullptr, u.ident, u.password);
    // Number, identifier, rights and the number lists go in as given, without console::Text; only
    // the name is converted.
    users.push_back({{"NR_UZYTK", xb::Value::Char(u.number)},
                     {"IDENT", xb::Value::Char(u.ident)},
                     {"NAZWISKO", C(u.name)},
                     {"HASLO", N(static_cast<double>(check))},
                     {"UPR", xb::Value::Char(u.rights)},
                     {"SETS", xb::Value::Char(u.sets)},
                     {"GROUPS", xb::Value::Char(u.groups)},
                     {"WYDRUK", xb::Value::Char(std::string(26, '1'))},
                     {"AKTYWNY", xb::Value::Logical(u.active)}});
  }
  // && stops at the first table that fails, leaving its reason in `error`; the tables after it are
  // not rewritten.
  return WriteTable(dir, 23, groups, error) && WriteTable(dir, 20, heads, error) &&
         WriteTable(dir, 21, items, error) && WriteTable(dir, 22, classes, error) &&
         WriteTable(dir, 24, depts, error) && WriteTable(dir, 3, users, error);
}

}  // namespace shell
