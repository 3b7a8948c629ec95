// What the product card of an item should hold, worked out from its stock
// cards in one pass over the stock card file in record order: the seven
// quantities and the value added up over all warehouses, and the prices
// the warehouse order of the item's cards gives.  Kept by item index so
// that the product cards can be walked in their own order beside it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "checks/check.h"
#include "checks/table_pass.h"

namespace xb {
class Table;
}

namespace stock {

// The quantity fields a product card shares with its stock cards, in the
// order the check compares them.
inline constexpr std::array<const char*, 7> kProductQuantities = {"STANAKT",  "STANM_IL", "PRZYM_IL", "ROZM_IL",
                                                                  "STANR_IL", "PRZYR_IL", "ROZR_IL"};

struct ItemSums {
  std::array<double, 7> quantity{};
  double value = 0;
  // The price of the item's last card in warehouse order whose price is
  // not 0, or 0; and that card's warehouse.
  double last_price = 0;
  std::string last_priced_warehouse;
  // The card a new product card takes its start date and price from: the
  // first in warehouse order with a price, else the first.
  std::string source_warehouse;
  double source_price = 0;
  int32_t source_date = 0;
  bool source_priced = false;
  // The record number of the item's product card, the first in the order
  // of the product cards' index; 0 while none has been met.
  uint32_t product = 0;
  uint64_t cards = 0;
  // A number of one of its cards could not be read: the item is left out.
  bool unreadable = false;
};

// The item index as the sums know it: without trailing blanks, so that a
// product card and a stock card of different index widths meet.
std::string ItemKey(std::string_view sww);

struct StockSums {
  std::map<std::string, ItemSums> items;
  // The first stock card in warehouse+index order: where a stock card the
  // recalculation has to make goes, and its kind of unit.
  std::string first_warehouse, first_item, first_kind;
  bool any_card = false;
};

// Sums the stock cards of `km` (open, its order left at record order
// afterwards); `pass` reads the numbers and notes the unreadable ones.
// How the pass ended (pass.Finish(): a failure has been told).
checks::PassEnd SumStockCards(checks::CheckIo& io, xb::Table& km, checks::TablePass& pass, StockSums* sums);

// The computed price of an item: the summed value divided by `stock` when
// that is not 0, rounded to the grosz; otherwise the last non-zero price.
double ComputedPrice(const ItemSums& item, double stock);

}  // namespace stock
