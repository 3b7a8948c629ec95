// The book price of product cards against their stock cards, from the
// menu's procedure on small tables: the report's lines of each kind of item
// in both modes, the product card's price corrected, a product card another
// station holds, and the batch runs.
#include "stock/book_price.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "checks/batch_check_io.h"
#include "stock/card_repair_testing.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace stock {
namespace book_price_test {
namespace {

using data::testing::C;
using data::testing::N;
using testing::Card;
using testing::CardRepairFixture;

struct Product {
  std::string item;
  double price, stock;
};

const char* const kLegend = "n:- nowa cena, s:- stara cena";

class BookPriceTest : public ::testing::Test {
 protected:
  // The worked example (001 at 5.00, 002 at 5.20, the product card at 5.10
  // holding 4), a product card without stock, one without stock cards, one
  // that agrees, and an item whose first warehouse is not 001.
  void SetUp() override {
    t_.Cards({
        {.wh = "002", .item = "A", .cenaakt = 5.20},
        {.wh = "001", .item = "A", .cenaakt = 5.00},
        {.wh = "001", .item = "ZERO", .cenaakt = 1.00},
        {.wh = "001", .item = "SAME", .cenaakt = 2.00},
        {.wh = "002", .item = "SAME", .cenaakt = 2.00},
        {.wh = "003", .item = "LATER", .cenaakt = 7.00},
        {.wh = "002", .item = "LATER", .cenaakt = 6.00},
    });
    Products({{"A", 5.10, 4}, {"ZERO", 9, 0}, {"NOKM", 3, 5}, {"SAME", 2, 1}, {"LATER", 6, -2}});
  }

  void Products(const std::vector<Product>& products) {
    std::vector<data::testing::Record> records;
    for (const Product& p : products) {
      records.push_back({{"SWW", C(p.item)}, {"CENAAKT", N(p.price)}, {"STANAKT", N(p.stock)}});
    }
    data::testing::MakeCurrent(t_.f(), data::ids::kKc, {{"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}}, records);
  }

  // The product cards' prices, in record order.
  std::vector<double> Prices() {
    std::vector<double> out;
    auto t = data::testing::Inspect(t_.f().File("05_BA1", "KC.DBF"));
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      out.push_back(t->Get("CENAAKT").num());
    }
    return out;
  }

  void Cenae(const char* mode, std::string_view keys) {
    t_.f().shell().Keys(keys);
    std::vector<xb::Value> args = {xb::Value::Char(mode)};
    (*t_.session().callbacks().Find("CENAE"))(t_.session(), args);
  }

  CardRepairFixture t_;
};

// The report's lines and the prices after each mode: in "K" the product
// card's line follows each stock card of the item, in "N" it comes once and
// the product card takes the book price; a product card without stock, or
// without stock cards, gives no line and keeps its price.
TEST_F(BookPriceTest, ReportsAndCorrectsTheProductCardsOfItemsHoldingStock) {
  const std::string a_kc = "KC A          n:         5.00  s:         5.10 stan KC:         4.00";
  const std::string a_km = "KM A                   5.00 n:         5.20";
  struct Case {
    const char* mode;
    std::vector<std::string> report;
    std::vector<double> prices;
  };
  const std::vector<Case> cases = {
      {"K",
       {kLegend, a_kc, a_km, a_kc, "KM LATER               6.00 n:         7.00"},
       {5.10, 9, 3, 2, 6}},
      {"N", {kLegend, a_kc, a_km, "KM LATER               6.00 n:         7.00"}, {5.00, 9, 3, 2, 6}},
      {"K", {kLegend, "KM A                   5.00 n:         5.20", "KM LATER               6.00 n:         7.00"},
       {5.00, 9, 3, 2, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Cenae(c.mode, "{Enter}");
    EXPECT_EQ(t_.Report(), c.report);
    EXPECT_EQ(Prices(), c.prices);
    EXPECT_TRUE(t_.f().shell().EverShown("Koniec"));
    for (int id : {data::ids::kKc, data::ids::kKm}) EXPECT_EQ(t_.f().areas().table(id), nullptr) << id;
  }
  EXPECT_TRUE(t_.f().shell().EverShown("indeks: ZERO"));
  EXPECT_TRUE(t_.f().shell().EverShown("magazyn:"));
}

// A product card that another station holds past the wait keeps its price,
// and its line is written after each stock card as in the check.
TEST_F(BookPriceTest, AProductCardHeldElsewhereKeepsItsPrice) {
  t_.session().vars().Public("PRNTR", N(0.5));
  ASSERT_TRUE(data::VELTOPEN(t_.session(), data::ids::kKc));
  data::VELTCLOSE(t_.session(), data::ids::kKc);
  const std::string kc_file = t_.f().File("05_BA1", "KC.DBF");
  testing::RecordHeld held(kc_file, 1);
  ASSERT_TRUE(held.held());
  Cenae("N", "{Wait}{Wait}{Wait}{Wait}{Enter}");
  held.Release();
  const std::string a_kc = "KC A          n:         5.00  s:         5.10 stan KC:         4.00";
  EXPECT_EQ(t_.Report(), (std::vector<std::string>{kLegend, a_kc, "KM A                   5.00 n:         5.20", a_kc,
                                                   "KM LATER               6.00 n:         7.00"}));
  EXPECT_EQ(Prices(), (std::vector<double>{5.10, 9, 3, 2, 6}));
}

// Batch runs: the report's lines are the findings, and the correction
// changes the product card only with --apply.
TEST_F(BookPriceTest, BatchCorrectsOnlyWhenApplied) {
  struct Case {
    const char* name;
    checks::CheckSpec spec;
    bool apply;
    size_t lines;
    std::vector<double> prices;
  };
  const std::vector<Case> cases = {
      {"check", BookPriceCheck(), false, 5, {5.10, 9, 3, 2, 6}},
      {"dry run", BookPriceRepair(), false, 4, {5.10, 9, 3, 2, 6}},
      {"applied", BookPriceRepair(), true, 4, {5.00, 9, 3, 2, 6}},
      {"after", BookPriceCheck(), false, 3, {5.00, 9, 3, 2, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* err = std::tmpfile();
    checks::BatchCheckIo io(t_.session(), c.spec, {.apply = c.apply}, err, nullptr);
    EXPECT_EQ(c.spec.run(t_.session(), io), checks::Outcome::kFound);
    std::fclose(err);
    EXPECT_EQ(io.result().report, t_.Report());
    EXPECT_EQ(io.result().report.size(), c.lines);
    EXPECT_EQ(Prices(), c.prices);
  }
}

}  // namespace
}  // namespace book_price_test
}  // namespace stock
