/*
 * Sums the stock cards (KM) per item in one sequential pass and derives a product card's price
 * from those sums. SumStockCards fills a StockSums with the quantities and value totalled per
 * item, the last priced card and the source card per item, and the smallest warehouse-plus-index
 * card overall. ItemKey normalizes the index that keys the map, and ComputedPrice turns an item's
 * sums into a price.
 */
#include "stock/product_card_sums.h"

#include <optional>
#include <utility>

#include "console/text.h"

#include "util/numeric.h"
#include "xbase/table.h"

namespace stock {

// Only trailing blanks are removed; leading blanks stay. An all-blank index becomes the empty key,
// so all such cards share one entry.
std::string ItemKey(std::string_view sww) {
  while (!sww.empty() && sww.back() == ' ') sww.remove_suffix(1);
  return std::string(sww);
}

// Missing MAGAZYN or SWW, or a record order that cannot be set, is told and fails before any
// record is read. Otherwise sums->items[key] creates an entry on an item's first card, and later
// cards add to it.
checks::PassEnd SumStockCards(checks::CheckIo& io, xb::Table& km, checks::TablePass& pass, StockSums* sums) {
  const int warehouse_field = km.FieldIndex("MAGAZYN"), item_field = km.FieldIndex("SWW");
  const int kind_field = km.FieldIndex("WYR"), value_field = km.FieldIndex("WARTAKT");
  const int price_field = km.FieldIndex("CENAAKT"), date_field = km.FieldIndex("DATAPOCZ");
  std::array<int, 7> quantity_field{};
  for (size_t i = 0; i < kProductQuantities.size(); ++i) quantity_field[i] = km.FieldIndex(kProductQuantities[i]);
  // Record order: one sequential read of the file, however large.
  if (warehouse_field < 0 || item_field < 0 || !km.SetOrder(0).ok()) {
    io.Tell(console::Text("Brak pól MAGAZYN, SWW zbioru KM."));
    return checks::PassEnd::kFailed;
  }
  const uint64_t total = km.RecCount();
  uint64_t done = 0;
  for (bool more = pass.First(); more; more = pass.Next()) {
    const std::string_view warehouse = km.FieldBytes(warehouse_field);
    const std::string_view sww = km.FieldBytes(item_field);
    ItemSums& item = sums->items[ItemKey(sww)];
    // A field the table lacks counts as 0 without marking the item. A present field the pass
    // cannot read also counts as 0, but marks the item unreadable.
    const auto number = [&](int field) -> double {
      if (field < 0) return 0;
      const std::optional<double> n = pass.Number(field);
      if (!n) item.unreadable = true;
      return n.value_or(0);
    };
    for (size_t i = 0; i < quantity_field.size(); ++i) item.quantity[i] += number(quantity_field[i]);
    item.value += number(value_field);
    const double price = number(price_field);
    // Cards of one item come in any order here: their warehouse codes put
    // them in the order of the index of item and warehouse (a card twice in
    // one warehouse: the later record after the earlier).
    const bool first_card = item.cards++ == 0;
    // ">=" lets a later card in the same warehouse replace an earlier one. For example, a card in
    // "02" at 5 followed by one in "01" at 7 leaves last_price at 5.
    if (price != 0 && (item.last_priced_warehouse.empty() || warehouse >= item.last_priced_warehouse)) {
      item.last_price = price;
      item.last_priced_warehouse = warehouse;
    }
    const bool earlier = first_card || warehouse < item.source_warehouse;
    // A priced card beats an unpriced one, and the lowest warehouse wins among priced cards. For
    // example, an unpriced "03" is replaced by a priced "02", and a later unpriced "01" is
    // ignored.
    if (price != 0 ? !item.source_priced || warehouse < item.source_warehouse : !item.source_priced && earlier) {
      item.source_warehouse = warehouse;
      item.source_price = price;
      item.source_date = date_field < 0 ? 0 : km.Get(date_field).date();
      item.source_priced = price != 0;
    }
    // any_card guards the empty starting strings. The pair compares warehouse first, then index,
    // byte by byte.
    if (!sums->any_card || std::make_pair(warehouse, sww) < std::make_pair(std::string_view(sums->first_warehouse),
                                                                           std::string_view(sums->first_item))) {
      sums->first_warehouse = warehouse;
      sums->first_item = sww;
      sums->first_kind = kind_field < 0 ? std::string("M") : std::string(km.FieldBytes(kind_field));
      sums->any_card = true;
    }
    if (io.Step(++done, total, [](console::Screen&) {})) break;
  }
  return pass.Finish();
}

// For example, a value of 100 over a stock of 3 gives 33.33. With zero stock the price is
// last_price, which stays 0 if no card of the item had a price.
double ComputedPrice(const ItemSums& item, double stock) {
  if (stock != 0) return util::XROUND(item.value / stock, 2);
  return item.last_price;
}

}  // namespace stock
