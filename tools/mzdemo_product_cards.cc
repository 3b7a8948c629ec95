// Product card faults planted into a generated warehouse data set: a
// product card holding quantities of an item that has no stock card in any
// warehouse.  (A product card whose quantities differ from its stock cards'
// is the stock generator's own fault.)
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/mzdemo.h"
#include "xbase/table.h"

namespace mzdemo {

namespace planted_product_cards {
namespace {

// An item index no generated item has, nor the planted duplicates.
constexpr const char* kItemWithoutCards = "T999998";

// The bytes of field `name` in a record image; false when the table has no
// such field.
bool PutProductField(xb::Table& t, std::string* image, const char* name, std::string bytes, bool number) {
  const int i = t.FieldIndex(name);
  if (i < 0) return false;
  const xb::FieldDef& f = t.fields()[static_cast<size_t>(i)];
  if (number) {
    char b[64];
    std::snprintf(b, sizeof b, "%*.*f", static_cast<int>(f.len % 40), static_cast<int>(f.dec % 20), std::stod(bytes));
    bytes = b;
  }
  bytes.resize(f.len, ' ');
  image->replace(f.offset, f.len, bytes);
  return true;
}

}  // namespace
}  // namespace planted_product_cards

bool PlantProductCards(const Options&, const std::string& dir, std::vector<std::string>* faults, std::string* error) {
  using planted_product_cards::PutProductField;
  auto opened = xb::Table::Open(dir + FindRow("KC")->file, {.mode = xb::ShareMode::kExclusive});
  if (!opened.ok()) return *error = opened.status().ToString(), false;
  xb::Table& kc = **opened;
  if (kc.RecCount() == 0) return true;
  if (!kc.GoTo(1).ok()) return *error = "cannot read the product cards", false;
  // A copy of the first card with every number 0 but a balanced stock of 5:
  // 2 at the start of the year and 3 received.  Its price is 0, so that the
  // book price of an item without stock cards (0) agrees with it.
  std::string image(kc.RawRecord());
  for (const xb::FieldDef& f : kc.fields()) {
    if (f.type == 'N') (void)PutProductField(kc, &image, f.name.c_str(), "0", true);
  }
  const std::string item = planted_product_cards::kItemWithoutCards;
  (void)PutProductField(kc, &image, "SWW", item, false);
  for (const auto& [field, n] : {std::pair<const char*, const char*>{"STANAKT", "5"}, {"STANM_IL", "5"},
                                 {"STANR_IL", "2"}, {"PRZYR_IL", "3"}}) {
    if (!PutProductField(kc, &image, field, n, true)) return *error = std::string("KC has no ") + field, false;
  }
  if (auto appended = kc.AppendRecords(image); !appended.ok()) return *error = appended.status().ToString(), false;
  if (!BuildIndexes(kc, dir, *FindRow("KC"), error)) return false;
  faults->push_back("KP_BEZ_KM\tkc=" + item + "\tkcbezkm=" + item + "\t# product card " + item +
                    " with a stock of 5 and no stock card in any warehouse");
  return true;
}

}  // namespace mzdemo
