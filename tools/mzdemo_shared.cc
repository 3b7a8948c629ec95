// Items shared between data sets (mzdemo --shared-items N): the other data
// sets of the installation get the records of some of the warehouse data
// set's items, copied whole from each of its tables that names items, so
// that a change of an index in every data set finds the item in tables of
// both branches: the first data set holds the first N items, the data set
// of the other branch every second one of them.  Nothing is planted: each
// shared item's records agree among themselves as they do in the warehouse
// data set.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "tools/mzdemo.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace mzdemo {

namespace shared_items {
namespace {

std::string TrimmedItem(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(0, e == std::string_view::npos ? 0 : e + 1));
}

// The item field of a table: SWW, or INDEKS in the other modules' tables;
// -1 when it names no item.
int ItemField(const xb::Table& t) {
  const int sww = t.FieldIndex("SWW");
  return sww >= 0 ? sww : t.FieldIndex("INDEKS");
}

// The first `count` items of the product cards, in record order.
bool FirstItems(const std::string& dir, int count, std::vector<std::string>* items, std::string* error) {
  auto kc = xb::Table::Open(dir + FindRow("KC")->file, {.mode = xb::ShareMode::kExclusive, .read_only = true});
  if (!kc.ok()) return *error = "cannot open the product cards: " + kc.status().ToString(), false;
  const int field = ItemField(**kc);
  for (uint32_t r = 1; field >= 0 && r <= (*kc)->RecCount() && static_cast<int>(items->size()) < count; ++r) {
    if (!(*kc)->GoTo(r).ok()) return *error = "cannot read the product cards", false;
    if (!(*kc)->Deleted()) items->push_back(TrimmedItem((*kc)->FieldBytes(field)));
  }
  return true;
}

// Whether the table of `row` in `dir` has an item field.
bool NamesItems(const std::string& dir, const data::TableRow& row) {
  if (!xb::FileExistsCi(dir + row.file)) return false;
  auto t = xb::Table::Open(xb::ResolvePathCi(dir + row.file), {.mode = xb::ShareMode::kExclusive, .read_only = true});
  return t.ok() && ItemField(**t) >= 0;
}

// The identity of the document a record belongs to; empty for a table
// that is not one of documents.
std::string DocumentOf(const xb::Table& t) {
  std::string id;
  for (const char* name : {"WYR", "MAGAZYN", "RODZDOK", "PRZYROZ", "NRDOK"}) {
    const int f = t.FieldIndex(name);
    if (f < 0) return {};
    id += t.FieldBytes(f);
  }
  return id;
}

// Table `row` of `from` copied into `to` with the records of `items` only
// (a table of document headers: of the documents in `documents`), its
// fields as they are there, and indexed.  The lines copied add their
// documents to `documents`.  A table with memo fields is left out: its
// records point into a memo file of their own.
bool CopyTable(const std::string& from, const std::string& to, const data::TableRow& row,
               const std::set<std::string>& items, std::set<std::string>* documents, std::string* error) {
  if (!xb::FileExistsCi(from + row.file)) return true;
  auto source = xb::Table::Open(xb::ResolvePathCi(from + row.file), {.mode = xb::ShareMode::kExclusive, .read_only = true});
  if (!source.ok()) return *error = "cannot open " + from + row.file + ": " + source.status().ToString(), false;
  xb::Table& src = **source;
  const int field = ItemField(src);
  const bool headers = field < 0 && !DocumentOf(src).empty();
  if ((field < 0 && !headers) || src.RecCount() == 0) return true;
  for (const xb::FieldDef& f : src.fields()) {
    if (f.type == 'M') return true;
  }
  std::string images;
  for (uint32_t r = 1; r <= src.RecCount(); ++r) {
    if (!src.GoTo(r).ok()) return *error = "cannot read " + from + row.file, false;
    if (headers ? documents->count(DocumentOf(src)) > 0 : items.count(TrimmedItem(src.FieldBytes(field))) > 0) {
      images += src.RawRecord();
      if (!headers) documents->insert(DocumentOf(src));
    }
  }
  if (images.empty()) return true;
  const std::string path = to + row.file;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  for (const data::IndexRow& ix : row.indexes) std::filesystem::remove(to + ix.file, ec);
  if (xb::Status s = xb::Table::Create(path, src.fields()); !s.ok()) {
    return *error = "cannot create " + path + ": " + s.ToString(), false;
  }
  auto made = xb::Table::Open(path, {.mode = xb::ShareMode::kExclusive});
  if (!made.ok()) return *error = "cannot open " + path + ": " + made.status().ToString(), false;
  if (auto appended = (*made)->AppendRecords(images); !appended.ok()) {
    return *error = "cannot write " + path + ": " + appended.status().ToString(), false;
  }
  return BuildIndexes(**made, to, row, error);
}

}  // namespace
}  // namespace shared_items

bool ShareItems(const Options& opts, const SharedDirs& warehouse, const std::vector<SharedDirs>& others,
                std::string* error) {
  std::vector<std::string> first;
  if (!shared_items::FirstItems(warehouse.data, opts.shared_items, &first, error)) return false;
  for (size_t o = 0; o < others.size(); ++o) {
    std::set<std::string> items;
    for (size_t i = 0; i < first.size(); ++i) {
      if (o == 0 || i % 2 == 0) items.insert(first[i]);
    }
    // Lines before headers: the headers copied are those of the lines'
    // documents.
    std::set<std::string> documents;
    for (const bool lines : {true, false}) {
      for (auto group : {data::WarehouseTables(), data::DocumentTables(), data::ClientTables()}) {
        for (const data::TableRow& row : group) {
          if (!row.dir_key) continue;
          const bool archive = std::string_view(row.dir_key) == kArchiveKey;
          const std::string from = archive ? warehouse.archive : warehouse.data;
          if (lines != shared_items::NamesItems(from, row)) continue;
          if (!shared_items::CopyTable(from, archive ? others[o].archive : others[o].data, row, items, &documents,
                                       error)) {
            return false;
          }
        }
      }
    }
  }
  return true;
}

}  // namespace mzdemo
