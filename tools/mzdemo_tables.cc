// Tables of the demo data set made from the dictionary: the dictionary
// lists only what a file must have at least, so the fields every such file
// carries anyway (item index, current stock, document identity, keys the
// indexes name) are put in front, as the data layer puts them in front of a
// table it creates.
#include <filesystem>
#include <map>

#include "data/common_fields.h"
#include "tools/mzdemo.h"

namespace mzdemo {

namespace {

using Fields = std::vector<xb::FieldDef>;

int FindField(const Fields& f, std::string_view name) {
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

const data::TableRow* FindRow(std::string_view alias) {
  for (auto group : {data::WarehouseTables(), data::DocumentTables(), data::ClientTables()}) {
    for (const data::TableRow& r : group) {
      if (alias == r.alias) return &r;
    }
  }
  return nullptr;
}

bool CreateTable(const std::string& dir, const data::TableRow& row, std::unique_ptr<xb::Table>* out,
                 std::string* error) {
  Fields fields = data::CommonFields(row.alias ? row.alias : "", {kSwwWidth, kQtyWidth, kQtyDec});
  for (const data::FieldRow& f : row.fields) {
    if (FindField(fields, f.name) >= 0) continue;  // a leading field the dictionary also lists
    xb::FieldDef d{f.name, f.type, 0, 0, 0};
    // A width "as another field" follows that field; one computed at lookup
    // is the item index's (the only such requirement).
    if (f.width.as) {
      const int other = FindField(fields, f.width.as);
      d.len = other >= 0 ? fields[other].len : 10;
      d.dec = other >= 0 ? fields[other].dec : 0;
    } else {
      d.len = static_cast<uint16_t>(f.width.at_lookup ? kSwwWidth : f.width.n);
      d.dec = static_cast<uint8_t>(f.dec.n);
    }
    fields.push_back(d);
  }
  const std::string path = dir + row.file;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  for (const data::IndexRow& ix : row.indexes) std::filesystem::remove(dir + ix.file, ec);
  if (xb::Status s = xb::Table::Create(path, fields); !s.ok()) {
    *error = "cannot create " + path + ": " + s.ToString();
    return false;
  }
  xb::OpenOptions o;
  o.mode = xb::ShareMode::kExclusive;
  auto t = xb::Table::Open(path, o);
  if (!t.ok()) {
    *error = "cannot open " + path + ": " + t.status().ToString();
    return false;
  }
  *out = std::move(t.value());
  return true;
}

bool BuildIndexes(xb::Table& table, const std::string& dir, const data::TableRow& row, std::string* error) {
  data::RegisterKeyFunctions();
  bool first = true;
  for (const data::IndexRow& ix : row.indexes) {
    xb::IndexOptions o;
    o.key_expr = ix.key;
    if (ix.for_cond) o.for_expr = ix.for_cond;
    o.additive = !first;
    first = false;
    if (xb::Status s = table.CreateIndex(dir + ix.file, o); !s.ok()) {
      *error = "cannot index " + dir + ix.file + " on " + ix.key + ": " + s.ToString();
      return false;
    }
  }
  if (xb::Status s = table.Close(); !s.ok()) {
    *error = "cannot close " + table.path() + ": " + s.ToString();
    return false;
  }
  return true;
}

bool CreateEmpty(const std::string& dir, const data::TableRow& row, std::string* error) {
  std::unique_ptr<xb::Table> t;
  return CreateTable(dir, row, &t, error) && BuildIndexes(*t, dir, row, error);
}

bool CreateMissingTables(const std::string& dir, const std::string& archive_dir, std::string* error) {
  for (auto group : {data::WarehouseTables(), data::DocumentTables(), data::ClientTables(), data::InstallationTables()}) {
    for (const data::TableRow& row : group) {
      if (!row.dir_key) continue;  // the installation's own tables
      const std::string& where = std::string_view(row.dir_key) == kArchiveKey ? archive_dir : dir;
      if (xb::FileExistsCi(where + row.file)) continue;
      if (!CreateEmpty(where, row, error)) return false;
    }
  }
  return true;
}

}  // namespace mzdemo
