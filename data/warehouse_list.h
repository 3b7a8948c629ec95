// The warehouses of the register of organisational units (JORG), whose
// codes are "M" + the warehouse: what the warehouse fields' pick lists
// offer.
#pragma once

#include <string>
#include <vector>

namespace xb {
class Table;
}

namespace data {

struct Warehouse {
  std::string code;  // the unit's code without its leading "M", as stored
  std::string name;  // empty when the table has no NAZWA
};

// The warehouses in the table's current order; the table stays on the
// record it was on.  None when the table has no KOD.
std::vector<Warehouse> WarehousesOf(xb::Table& jorg);

}  // namespace data
