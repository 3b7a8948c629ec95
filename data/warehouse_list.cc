/*
 * Walks JORG from its top and keeps each unit whose KOD begins with "M" as a warehouse. It then
 * returns the table to the record it was on and ignores the status of that move.
 */
#include "data/warehouse_list.h"

#include "xbase/table.h"

namespace data {

std::vector<Warehouse> WarehousesOf(xb::Table& jorg) {
  std::vector<Warehouse> out;
  const int code = jorg.FieldIndex("KOD"), name = jorg.FieldIndex("NAZWA");
  if (code < 0) return out;
  const uint32_t at = jorg.RecNo();
  for (xb::Status st = jorg.GoTop(); st.ok() && !jorg.Eof(); st = jorg.Skip(1)) {
    const std::string_view kod = jorg.FieldBytes(code);
    // Blank codes and codes not starting with "M" are skipped. A kept code loses its first letter,
    // so "M12" gives "12".
    if (kod.empty() || kod[0] != 'M') continue;
    out.push_back({std::string(kod.substr(1)), name < 0 ? std::string() : std::string(jorg.FieldBytes(name))});
  }
  (void)jorg.GoTo(at);
  return out;
}

}  // namespace data
