// The full rebuild of the cards from its menu procedure on small tables:
// how far the chain goes on each answer, and what the report records of it.
#include "stock/full_rebuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stock/card_repair_testing.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace stock {
namespace full_rebuild_test {
namespace {

using data::testing::C;
using data::testing::N;
using testing::Card;
using testing::CardRepairFixture;
using testing::Line;

const char* const kStart = " Pocz\xc4\x85tek pe\xc5\x82nego naliczania kartotek na podstawie zbioru obrot\xc3\xb3w";
const std::vector<std::string> kCardsLines = {
    "Naliczono na podstawie zbioru obrot\xc3\xb3w odpowiednio obroty roczne i miesi\xc4\x99" "czne",
    "i wstawiono w odpowiednie pola zbioru km.dbf- Kartoteki Magazynowe",
    "tzn.do p\xc3\xb3l km->przyr_il(war), rozr->il(war,km->przym_il(war) i rozm->il(war)"};
const char* const kPrintQuestion = "Czy wydrukow\xc4\x87 raport?";

// The tables of one run.
class Tables {
 public:
  Tables() {
    t_.session().vars().Public("MKCKMCENA", C("R"));
    // One item in two warehouses: the lines give 12 pieces worth 141.00
    // in all, the cards and the product card hold nothing yet.
    t_.Cards({{"001", "A1"}, {"002", "A1"}});
    t_.Lines(testing::kObp, {{"001", "A1", "2501", "+", 5, 10}, {"002", "A1", "2502", "+", 7, 13}});
    data::testing::Fields kc = {{"SWW", 'C', 10, 0}};
    for (const char* q : {"STANAKT", "STANM_IL", "PRZYM_IL", "ROZM_IL", "STANR_IL", "PRZYR_IL", "ROZR_IL"}) {
      kc.push_back({q, 'N', 15, 3});
    }
    data::testing::MakeCurrent(t_.f(), data::ids::kKc, kc, {{{"SWW", C("A1")}, {"TOWAR", C("T")}}});
    data::testing::MakeCurrent(t_.f(), data::ids::kKmp,
                               {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"NRKOL", 'C', 6, 0},
                                {"STANAKT", 'N', 15, 3}});
    data::testing::Fields headers = testing::CardRepairFixture::Document();
    headers.push_back({"OPIS", 'C', 30, 0});
    data::testing::MakeCurrent(t_.f(), data::ids::kOb, headers);
    t_.Index();
    for (int id : {data::ids::kKc, data::ids::kKmp, data::ids::kOb}) {
      EXPECT_TRUE(data::VELTOPEN(t_.session(), id)) << id;
      data::VELTCLOSE(t_.session(), id);
    }
  }

  double ProductCardStock() {
    auto kc = data::testing::Inspect(t_.f().File("05_BA1", "KC.DBF"));
    EXPECT_TRUE(kc && kc->GoTo(1).ok());
    return kc ? kc->Get("STANAKT").num() : -1;
  }

  CardRepairFixture t_;
};

// Each answer that ends the chain early, and the chain run whole.
TEST(FullRebuildTest, TheReportRecordsHowFarTheChainWent) {
  const std::string today = xb::Dtoc(xb::Today(), xb::GetSettings());
  struct Case {
    const char* name;
    const char* keys;
    std::vector<std::string> report_after_cards;  // the lines after those of the stock cards
    bool print_question;
    double cards_stock, product_stock;
  };
  const Case cases[] = {
      {"the warehouse choice left: only the three lines, then the print question",
       "{Right}{Enter}{Enter}{Esc}{Wait}{Right}{Enter}", {}, true, 0, 0},
      {"the product cards declined: the interruption line and no print question",
       "{Right}{Enter}{Enter}{Enter}{Wait}{Enter}{Right}{Enter}", {"Przerwano \"Pe\xc5\x82ne naliczanie...\""}, false,
       12, 0},
      {"the whole chain",
       "{Right}{Enter}{Enter}{Enter}{Wait}{Enter}{Enter}{Enter}{Wait}{Enter}{Enter}{Enter}{Enter}{Wait}{Enter}"
       "{Right}{Enter}",
       {"Naliczono KC na podstawie zbioru KM", "Skorygowano KMP wg KM; tzn.je\xc5\x9bli by\xc5\x82y niezgodno\xc5\x9b" "ci",
        "to utworzono jedn\xc4\x85 specyfikacj\xc4\x99 dostaw wg KM z cen\xc4\x85 \xc5\x9bredni\xc4\x85"},
       true, 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tables tables;
    CardRepairFixture& t = tables.t_;
    t.Run("NALICZALL", -1, c.keys);
    std::vector<std::string> want = {"Data:" + today + kStart};
    want.insert(want.end(), kCardsLines.begin(), kCardsLines.end());
    want.insert(want.end(), c.report_after_cards.begin(), c.report_after_cards.end());
    // The steps write lines of their own in between.
    const std::vector<std::string> report = t.Report();
    auto at = report.begin();
    for (const std::string& line : want) {
      at = std::find(at, report.end(), line);
      EXPECT_NE(at, report.end()) << line << "\n" << ::testing::PrintToString(report);
    }
    if (!c.report_after_cards.empty()) {
      EXPECT_EQ(report.back(), c.report_after_cards.back());
    }
    EXPECT_EQ(t.f().shell().EverShown(kPrintQuestion), c.print_question);
    double stock = 0;
    for (const Card& card : t.Stored()) stock += card.stanakt;
    EXPECT_DOUBLE_EQ(stock, c.cards_stock);
    EXPECT_DOUBLE_EQ(tables.ProductCardStock(), c.product_stock);
  }
}

// The refusal of the 1990s and the declined confirmation change nothing;
// indexing first says so in the report.
TEST(FullRebuildTest, RefusedOrDeclinedItChangesNothing) {
  Tables tables;
  CardRepairFixture& t_ = tables.t_;
  t_.ExpectNoChange("NALICZALL", {{"a month of the 1990s", "9912", -1, "{Enter}"},
                                  {"the confirmation declined", "2503", -1, "{Right}{Enter}{Right}{Enter}"}});
  t_.Run("NALICZALL", -1, "{Enter}{Right}{Enter}");
  const std::vector<std::string> report = t_.Report();
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back(), "Poindeksowano zbiory MZ:KC,KM,KMP,OBRN,OBRP");
}

}  // namespace
}  // namespace full_rebuild_test
}  // namespace stock
