// The turnover lines of one stock card, as the recalculations of the cards
// read them: the lines of a warehouse and item in their item-and-date order
// (the lines table's index 2), each with its posting month, its sign and its
// value, and the months of the books they count in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "xbase/status.h"

namespace xb {
class Table;
}

namespace stock {

// Posting months from here on are never a month of the books.
constexpr std::string_view kNoMonth = "3000";

// The fields of a lines table (current or archived) a recalculation reads.
struct LineFields {
  explicit LineFields(xb::Table& t);
  bool ok() const {
    return wyr >= 0 && warehouse >= 0 && item >= 0 && month >= 0 && sign >= 0 && quantity >= 0 && price >= 0;
  }
  xb::Table& table;
  int wyr, warehouse, item, month, sign, quantity, price;
};

// The value of a line: its quantity times its price, rounded to grosze
// line by line.
double LineValue(double quantity, double price);

// Receipts and issues, quantity and value.  A line whose sign is "+" is a
// receipt, any other an issue.
struct Flow {
  double in_qty = 0, in_value = 0, out_qty = 0, out_value = 0;
  void Add(char sign, double quantity, double value) {
    if (sign == '+') {
      in_qty += quantity;
      in_value += value;
    } else {
      out_qty += quantity;
      out_value += value;
    }
  }
};

// What the lines of one card give, by the months they are posted in:
// the year from `first` to the warehouse month `month` (both inclusive),
// the warehouse month itself, and the months after it.  A line of the
// warehouse month counts for the year and for the month.
struct CardFlows {
  Flow year, month, later;
  // Lines whose quantity or price is no number: the card cannot be
  // recalculated from them.
  uint64_t unreadable = 0;
};

struct Months {
  std::string first;  // January of the warehouse year: YY01
  std::string month;  // the warehouse month, MKCMC
};

// Which of the flows the lines of a table go to: the current lines give
// all three, the archived ones the year only.
enum class LinesGive { kAll, kYearOnly };

// Adds the lines of "M" + `warehouse` + `item` of the table (in its index
// 2, positioned there) to `flows`.  Months of "3000" and above count
// nowhere.  The status of the table's moves.
xb::Status AddCardLines(const LineFields& f, std::string_view warehouse, std::string_view item, const Months& months,
                        LinesGive give, CardFlows* flows);

// The flows of a card from the current lines (all three) and, when given,
// the archived ones (the year), read once for the cards of one warehouse
// and item that follow one another.
class CardLines {
 public:
  CardLines(const LineFields& current, const LineFields* archive, Months months)
      : current_(current), archive_(archive), months_(std::move(months)) {}

  // The flows of the lines of `warehouse` and `item` (valid until the next
  // call); the status of the tables' moves.
  xb::Status Read(std::string_view warehouse, std::string_view item, const CardFlows** flows);

 private:
  const LineFields& current_;
  const LineFields* archive_;
  Months months_;
  std::string key_;
  bool have_ = false;
  CardFlows flows_;
};

}  // namespace stock
