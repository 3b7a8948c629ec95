// The installation's tables are read record by record: they are small, and
// their indexes belong to the data-set choice, which may be building them.
#include "maintenance/data_set_catalogue.h"

#include <cstdint>

#include "data/open.h"
#include "data/work_areas.h"
#include "xbase/table.h"

namespace maintenance {

namespace data_set_catalogue {
namespace {

// Drops trailing blanks only; an empty or all-blank field gives "" because npos maps to a length
// of 0.
std::string TrimmedEnd(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(0, e == std::string_view::npos ? 0 : e + 1));
}

// Opens installation table `id` for reading; closed by the caller.
xb::Table* Installation(shell::Session& s, int id) {
  if (!data::VELTOPEN(s, id, {}, "HE")) return nullptr;
  return data::Areas(s).table(id);
}

// A field the table lacks reads as "" rather than failing, and values found keep their stored
// padding.
std::string Field(xb::Table& t, const char* name) {
  const int i = t.FieldIndex(name);
  return i < 0 ? std::string() : std::string(t.FieldBytes(i));
}

// A missing numeric field reads as -1, and the callers below compare the doubles exactly as read.
double Number(xb::Table& t, const char* name) {
  const int i = t.FieldIndex(name);
  return i < 0 ? -1 : t.GetNumber(i);
}

}  // namespace
}  // namespace data_set_catalogue

// Scans every pair without stopping, so when key "A" is stored twice, the later pair's path is the
// one returned.
std::string CatalogueDataSet::Directory(std::string_view key) const {
  std::string path;
  for (const auto& [k, p] : directories) {
    if (k == key) path = p;
  }
  return path;
}

// Joins the four tables by nested scans in record order: each live group record, then every head
// with its SETGROUP, then every item with the head's SET, then every class record with the item's
// CLASS and TYPE.
std::vector<CatalogueDataSet> DataSetCatalogue(shell::Session& s) {
  namespace dsc = data_set_catalogue;
  std::vector<CatalogueDataSet> out;
  xb::Table* head = dsc::Installation(s, 20);
  xb::Table* item = dsc::Installation(s, 21);
  xb::Table* cls = dsc::Installation(s, 22);
  xb::Table* group = dsc::Installation(s, 23);
  // All four tables must open; when any fails the result stays empty, yet the close below still
  // runs for all four ids.
  if (head && item && cls && group) {
    // Record numbers run from 1 to RecCount; a record that cannot be reached or is marked deleted
    // is skipped and the scan goes on.
    for (uint32_t g = 1; g <= group->RecCount(); ++g) {
      if (!group->GoTo(g).ok() || group->Deleted()) continue;
      const std::string branch = dsc::Field(*group, "SETGROUP");
      for (uint32_t h = 1; h <= head->RecCount(); ++h) {
        if (!head->GoTo(h).ok() || head->Deleted()) continue;
        if (dsc::Field(*head, "SETGROUP") != branch) continue;
        CatalogueDataSet set;
        set.branch = branch;
        const double number = dsc::Number(*head, "SET");
        // `number` keeps the double for matching items; the stored int is truncated, so 3.0 gives
        // 3.
        set.number = static_cast<int>(number);
        set.name = dsc::Field(*head, "NAME");
        set.systems = dsc::Field(*head, "SYSTEMS");
        for (uint32_t i = 1; i <= item->RecCount(); ++i) {
          if (!item->GoTo(i).ok() || item->Deleted() || dsc::Number(*item, "SET") != number) continue;
          const double directory = dsc::Number(*item, "CLASS");
          const std::string type = dsc::Field(*item, "TYPE");
          for (uint32_t c = 1; c <= cls->RecCount(); ++c) {
            if (!cls->GoTo(c).ok() || cls->Deleted() || dsc::Number(*cls, "CLASS") != directory) continue;
            if (dsc::Field(*cls, "TYPE") != type) continue;
            // Both key and path lose trailing blanks, so Directory("X") finds a TYPE stored as "X
            // ".
            set.directories.emplace_back(dsc::TrimmedEnd(type), dsc::TrimmedEnd(dsc::Field(*cls, "PATH")));
          }
        }
        out.push_back(std::move(set));
      }
    }
  }
  for (int id : {20, 21, 22, 23}) data::VELTCLOSE(s, id);
  return out;
}

}  // namespace maintenance
