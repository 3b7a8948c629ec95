// The fields every file of a table carries besides the dictionary's list.
// The dictionary names only what a file must have at least, and leaves out
// the fields every such file has had from the start: the item index, the
// current stock, a document's identity, the keys its indexes are built on.
// A table created where it is missing gets them in front of the list, as
// the files of a working installation have them; without them its indexes
// could not be built.
#pragma once

#include <string_view>
#include <vector>

#include "xbase/table.h"

namespace shell {
class Session;
}

namespace data {

// The installation's widths these fields take.
struct CommonWidths {
  int item = 0;          // SWW
  int quantity = 0;      // STANAKT, ILOSC
  int quantity_dec = 0;
};

// The common fields of the table the dictionary names `alias`, none for a
// table that has no such fields.
std::vector<xb::FieldDef> CommonFields(std::string_view alias, const CommonWidths& widths);

// The widths of the data set the session works in: the item index by DLIND,
// the quantities as the product cards hold STANAKT (15.3 without them).
CommonWidths DataSetWidths(shell::Session& session);

}  // namespace data
