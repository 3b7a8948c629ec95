// The current stock and the stock at the start of the month worked out
// from the counters on the card and the later turnover lines, in the three
// modes of KM_ST_A, from the menu's procedure on small tables.
#include "stock/current_stock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stock/card_repair_testing.h"
#include "xbase/table_testing.h"

namespace stock {
namespace {

using testing::Card;
using testing::CardRepairFixture;
using testing::Described;
using testing::kObp;
using testing::Line;

constexpr int kFromMonth = 1, kFromYear = 2, kMonthStart = 3;

// Confirmation, all warehouses.
constexpr const char* kAll = "{Enter}{Enter}";

class CurrentStockTest : public ::testing::Test {
 protected:
  CardRepairFixture t_;
};

// The counters of a card: month and year; a later issue of 3 (value 30),
// lines of the month and past 3000 that are no later turnover, and a
// later line of no known sign, an issue.
const Card kCounted = {.wh = "001", .item = "LATER", .stanm_il = 10, .stanm_war = 100, .stanakt = 13, .wartakt = 130,
                       .przym_il = 5, .przym_war = 50, .rozm_il = 2, .rozm_war = 20, .stanr_il = 4, .stanr_war = 40,
                       .przyr_il = 20, .przyr_war = 200, .rozr_il = 9, .rozr_war = 90};
const Card kMarked = {.wh = "001", .item = "MARKED", .stanm_il = 1, .stanakt = 7, .przym_il = 2, .wsk_obr = "T"};

std::vector<Line> Lines() {
  return {{"001", "LATER", "2503", "+", 50, 1},   {"001", "LATER", "2504", "-", 2, 10},
          {"001", "LATER", "2505", "*", 1, 10},   {"001", "LATER", "3001", "+", 7, 1},
          {"001", "MARKED", "2503", "+", 9, 1}};
}

// Each mode's formula on the same cards; a card with no later turnover
// keeps its mark.
TEST_F(CurrentStockTest, EachModeWorksOutItsBalance) {
  Card from_month = kCounted, from_year = kCounted, month_start = kCounted;
  from_month.stanakt = 10, from_month.wartakt = 100, from_month.wsk_obr = "T";
  from_year.stanakt = 12, from_year.wartakt = 120, from_year.wsk_obr = "T";
  month_start.stanm_il = 13, month_start.stanm_war = 130;
  Card marked_month = kMarked, marked_year = kMarked, marked_start = kMarked;
  marked_month.stanakt = 3;
  marked_year.stanakt = 0;
  marked_start.stanm_il = 5;
  struct Case {
    int mode;
    std::vector<Card> after;
    std::vector<std::string> report;
  };
  const Case cases[] = {
      {kFromMonth,
       {from_month, marked_month},
       {"Obliczono stan i wartość aktualną w KM wg wzoru:",
        "stan początkowy m-ca+przychody-rozch+obroty następnych m-cy"}},
      {kFromYear,
       {from_year, marked_year},
       {"Obliczono stan i wartość aktualną w KM wg wzoru:",
        "stan początkowy roku+przychody-rozch+obroty następnych m-cy"}},
      {kMonthStart, {month_start, marked_start}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    t_.Cards({kCounted, kMarked});
    t_.Lines(kObp, Lines());
    t_.Run("KM_ST_A", c.mode, c.mode == kMonthStart ? "{Enter}{Enter}{Wait}{Enter}" : kAll);
    EXPECT_EQ(Described(t_.Stored()), Described(c.after));
    EXPECT_EQ(t_.Report(), c.report);
  }
  EXPECT_TRUE(t_.f().shell().EverShown("Wykonano naliczenie stanu początkowego m-ca w KM"));
  EXPECT_TRUE(t_.f().shell().EverShown("Funkcja obliczy stan początkowy m-ca w KM wg wzoru:"));
  EXPECT_TRUE(t_.f().shell().EverShown("stan aktualny-przychody+rozchody+obroty następnych m-cy"));
}

// The start of the month worked out and then the current stock from it
// give the current stock back: the two formulas are inverse.
TEST_F(CurrentStockTest, MonthStartThenCurrentStockChangesNothing) {
  Card odd = kCounted;
  odd.stanakt = 17.125, odd.wartakt = 171.37, odd.stanm_il = 999, odd.stanm_war = -5;
  t_.Cards({odd, kMarked});
  t_.Lines(kObp, Lines());
  t_.Run("KM_ST_A", kMonthStart, "{Enter}{Enter}{Enter}");
  t_.Run("KM_ST_A", kFromMonth, kAll);
  const std::vector<Card> after = t_.Stored();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_DOUBLE_EQ(after[0].stanakt, 17.125);
  EXPECT_DOUBLE_EQ(after[0].wartakt, 171.37);
  EXPECT_DOUBLE_EQ(after[1].stanakt, kMarked.stanakt);
}

// A chosen warehouse: the cards of the others stay as they are, the first
// card of the file among them; the report and the message name it.
TEST_F(CurrentStockTest, AChosenWarehouseLimitsThePass) {
  const Card first = {.wh = "001", .item = "A", .stanm_il = 1, .stanakt = 9, .przym_il = 1};
  const Card second = {.wh = "002", .item = "B", .stanm_il = 2, .stanakt = 9, .przym_il = 2, .stanr_il = 5};
  struct Case {
    int mode;
    const char* keys;
    Card after;
    std::vector<std::string> report;
  };
  Card from_month = second, month_start = second;
  from_month.stanakt = 4;
  month_start.stanm_il = 7;
  const Case cases[] = {
      {kFromMonth, "{Enter}{Down}{Down}{Enter}", from_month,
       {"Obliczono stan i wartość aktualną w KM wg wzoru:", "stan początkowy m-ca+przychody-rozch+obroty następnych m-cy",
        "wg magazyny:002"}},
      {kMonthStart, "{Enter}{Down}{Down}{Enter}{Wait}{Enter}", month_start, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    t_.Cards({first, second});
    t_.Run("KM_ST_A", c.mode, c.keys);
    EXPECT_EQ(Described(t_.Stored()), Described({first, c.after}));
    EXPECT_EQ(t_.Report(), c.report);
  }
  EXPECT_TRUE(t_.f().shell().EverShown("dla magazynu:002"));
}

// Nothing changes when the operator declines or leaves the warehouse list,
// nor in a warehouse month of the 1990s.
TEST_F(CurrentStockTest, NothingChangesWithoutAPass) {
  t_.Cards({kCounted});
  t_.Lines(kObp, Lines());
  t_.ExpectNoChange("KM_ST_A", {
      {"Rezygnacja", "2503", kFromYear, "{Right}{Enter}"},
      {"Esc at the warehouses", "2503", kMonthStart, "{Enter}{Esc}"},
      {"the 1990s", "9901", kFromMonth, "{Wait}{Enter}"},
  });
}

}  // namespace
}  // namespace stock
