// The weighted average prices of the stock cards against their turnover
// lines, driven through the headless console on small card and line tables:
// the replay of each card, the findings, the report and the screen, the
// correction with and without the values, and the batch runs.
#include "stock/average_prices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "checks/batch_check_io.h"
#include "checks/module.h"
#include "data/data_testing.h"
#include "data/table_ids.h"
#include "stock/card_repair_testing.h"
#include "xbase/dates.h"
#include "xbase/table_testing.h"

namespace stock {
namespace average_prices_test {
namespace {

using data::testing::C;
using data::testing::Inspect;
using data::testing::MakeCurrent;
using shell::testing::Utf8;

using data::ids::kKc, data::ids::kKm, data::ids::kKmp, data::ids::kOb, data::ids::kObp;

// A card of the cases: its start of the year, its price and its value.
struct Card {
  std::string wh, item;
  double start_qty = 0, start_value = 0, price = 0, value = 0;
};

// A line: the day of March 2025 it was entered (0: no date), sign,
// quantity and price; the kind of its document, its posting month.
struct Line {
  std::string wh, item;
  int day;
  std::string sign;
  double quantity, price = 0;
  std::string kind = "PZ", month = "2503";
};

std::string Finding(std::string_view card, double stored, double computed, int record) {
  char b[160];
  std::snprintf(b, sizeof b, "%s %.2f %.2f #%d", std::string(card).c_str(), stored, computed, record);
  return b;
}

class AveragePricesTest : public ::testing::Test {
 protected:
  AveragePricesTest() {
    // The rest of the working set, empty.
    data::testing::Fields document = testing::CardRepairFixture::Document();
    document.push_back({"OPIS", 'C', 30, 0});
    MakeCurrent(t_.f(), kOb, document);
    const data::testing::Fields keys = {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0},
                                        {"STANAKT", 'N', 15, 3}, {"NRKOL", 'C', 6, 0}};
    MakeCurrent(t_.f(), kKc, keys);
    MakeCurrent(t_.f(), kKmp, keys);
  }

  data::testing::DataFixture& f() { return t_.f(); }

  void Cards(const std::vector<Card>& cards) {
    std::vector<testing::Card> out;
    for (const Card& c : cards) {
      out.push_back({.wh = c.wh, .item = c.item, .wartakt = c.value, .stanr_il = c.start_qty,
                     .stanr_war = c.start_value, .cenaakt = c.price});
    }
    t_.Cards(out);
  }

  void Lines(const std::vector<Line>& lines) {
    std::vector<testing::Line> out;
    for (const Line& l : lines) {
      char entered[16] = "";
      if (l.day) std::snprintf(entered, sizeof entered, "202503%02d", l.day);
      out.push_back({.wh = l.wh, .item = l.item, .month = l.month, .sign = l.sign, .quantity = l.quantity,
                     .price = l.price, .kind = l.kind, .entered = entered});
    }
    t_.Lines(kObp, out);
  }

  // As the menu items call it: the check without an argument, the
  // correction with .T.
  void Run(bool correct, std::string_view script) {
    f().shell().Keys(script);
    const shell::Callback* procedure = f().session().callbacks().Find("KONTR_CE");
    ASSERT_NE(procedure, nullptr);
    std::vector<xb::Value> args;
    if (correct) args.push_back(xb::Value::Logical(true));
    (*procedure)(f().session(), args);
  }

  std::set<std::string> Findings() {
    std::set<std::string> out;
    auto t = Inspect(f().File("05_BA2", "ROBSPR.DBF"));
    if (!t) return {{"no ROBSPR.DBF"}};
    for (uint32_t r = 1; r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      std::string item = t->Get("SWW").str();
      item.erase(item.find_last_not_of(' ') + 1);
      EXPECT_EQ(t->Get("OPIS").str(), std::string(10, ' '));
      out.insert(Finding(t->Get("MAGAZYN").str() + "/" + item, t->Get("CENA").num(), t->Get("CENA1").num(),
                         static_cast<int>(t->Get("NREK").num())));
    }
    return out;
  }

  // CENAAKT and WARTAKT of every card, in record order.
  std::vector<std::pair<double, double>> Prices() {
    std::vector<std::pair<double, double>> out;
    for (const testing::Card& c : t_.Stored()) out.emplace_back(c.cenaakt, c.wartakt);
    return out;
  }

  std::vector<std::string> Report() { return t_.Report(); }

  // The files the run left in the directory of its work tables.
  std::set<std::string> IndexFilesLeft() {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(f().File("05_BA2", "")))) {
      const std::string name = e.path().filename().string();
      if (name.rfind("OBRPI", 0) == 0) out.insert(name);
    }
    return out;
  }

  testing::CardRepairFixture t_;
};

// The cards of the edge cases, one card (or pair) per case.
const std::vector<Card> kCards = {
    // 10 at 10.00; +10 at 12.00 (11.00); -5; +5 at 13.00: 230 / 20 = 11.50.
    {"001", "WORKED", 10, 100, 10.00, 100},
    {"001", "HOLDS", 10, 100, 11.50, 100},
    // Issued down to nothing: the last average stays.
    {"001", "TOZERO", 10, 100, 10.00, 0},
    // 3 at 10.00 (3.33), all issued (0.01 left of the value), then 1 at
    // 5.00: 5.01.
    {"001", "REAVERAGE", 3, 10, 5.00, 0},
    // No stock at the start and no receipt: 0, never a finding.
    {"001", "NOTHING", 0, 0, 7.00, 0},
    // A line of last year, one of a later month, one of no known sign.
    {"001", "MONTHS", 0, 0, 10.00, 0},
    // Two cards of one warehouse and item: each compared on its own.
    {"002", "TWICE", 0, 0, 1.00, 0},
    {"002", "TWICE", 0, 0, 2.00, 0},
    // An issue entered before a receipt of the same day is replayed after
    // it, and the lines go by their dates, not by their order in the file.
    {"002", "SAMEDAY", 5, 50, 10.00, 0},
    // 0.001 worth 20,000,000: a price no CENAAKT holds.
    {"003", "WIDE", 0.001, 20000000, 1.00, 0},
};

const std::vector<Line> kLines = {
    {"001", "WORKED", 3, "-", 5},
    {"001", "WORKED", 1, "+", 10, 12},
    {"001", "WORKED", 5, "+", 5, 13},
    {"001", "HOLDS", 1, "+", 10, 12},
    {"001", "HOLDS", 3, "-", 5},
    {"001", "HOLDS", 5, "+", 5, 13},
    {"001", "TOZERO", 1, "+", 10, 12},
    {"001", "TOZERO", 2, "-", 20},
    {"001", "REAVERAGE", 1, "-", 3},
    {"001", "REAVERAGE", 2, "+", 1, 5},
    {"001", "NOTHING", 1, "-", 2},
    {"001", "MONTHS", 0, "+", 1, 10, "PZ", "2412"},
    {"001", "MONTHS", 9, "+", 1, 20, "PZ", "2504"},
    {"001", "MONTHS", 4, "?", 50, 1000},
    {"002", "TWICE", 1, "+", 1, 3},
    {"002", "SAMEDAY", 7, "-", 5, 0, "WZ"},
    {"002", "SAMEDAY", 7, "+", 10, 20, "PZ"},
};

// The worked example and the edge cases of the replay: the findings, the
// report, the tables closed and the run's index gone.
TEST_F(AveragePricesTest, CheckFindsTheCardsWhosePriceIsNotTheirAverage) {
  Cards(kCards);
  Lines(kLines);
  Run(false, "{Wait}{Esc}");
  EXPECT_EQ(Findings(), (std::set<std::string>{
                            Finding("001/WORKED", 10, 11.50, 1),
                            Finding("001/TOZERO", 10, 11, 3),
                            Finding("001/REAVERAGE", 5, 5.01, 4),
                            Finding("001/MONTHS", 10, 15, 6),
                            Finding("002/TWICE", 1, 3, 7),
                            Finding("002/TWICE", 2, 3, 8),
                            Finding("002/SAMEDAY", 10, 16.67, 9),
                            Finding("003/WIDE", 1, 20000000000, 10),
                        }));
  const std::string today = Utf8(xb::Dtoc(xb::Today(), xb::GetSettings()));
  EXPECT_EQ(Report(), (std::vector<std::string>{
                          "Data:" + today + "  Kontrola cen w KM z obrotami",
                          "Mag.     Indeks     Cena w KM  Cena wg obrotów",
                          "001  MONTHS             10.00            15.00",
                          "001  REAVERAGE           5.00             5.01",
                          "001  TOZERO             10.00            11.00",
                          "001  WORKED             10.00            11.50",
                          "002  SAMEDAY            10.00            16.67",
                          "002  TWICE               1.00             3.00",
                          "002  TWICE               2.00             3.00",
                          "003  WIDE                1.00    *************",
                      }));
  for (int id : {kKc, kKm, kKmp, kOb, kObp, 251}) EXPECT_EQ(f().areas().table(id), nullptr) << id;
  EXPECT_EQ(IndexFilesLeft(), std::set<std::string>{});
  // The check writes nothing.
  EXPECT_EQ(Prices()[0], std::make_pair(10.0, 100.0));
}

// The screen of the check: the column line, a finding's line, the card in
// hand and the frame's title; the results browser at the end.
TEST_F(AveragePricesTest, CheckScreen) {
  Cards({{"001", "A", 2, 5, 1.00, 0}});
  Lines({});
  Run(false, "{Wait}{Esc}");
  ASSERT_FALSE(f().shell().waits().empty());
  const console::Screen& scr = f().shell().WaitScreen(0);
  EXPECT_EQ(Utf8(scr.RowText(4).substr(2, 77)),
            "MAG.Indeks         Cena W/g KM     Cena W/g obr" + std::string(23, ' ') + "Nr rek.");
  EXPECT_EQ(Utf8(scr.RowText(24).substr(0, 32)), "Kontrolowana pozycja: 001 -  A  ");
  EXPECT_NE(f().shell().ScreenText(scr).find("Kontrola cen w KM z obrotami"), std::string::npos);
  EXPECT_NE(f().shell().ScreenText(scr).find("Dodatkowe funkcje:  d -wydruk, o -obroty, c -KC, m -KM"),
            std::string::npos);
  EXPECT_EQ(Findings(), (std::set<std::string>{Finding("001/A", 1, 2.5, 1)}));
}

// The correction writes the replayed price, and with the box ticked the
// replayed value; a price too wide for the field is told and left; a card
// found right, or of no computed price, keeps what it holds.
TEST_F(AveragePricesTest, CorrectionWritesThePriceAndOnRequestTheValue) {
  struct Case {
    const char* keys;
    bool values;
  };
  for (const Case& c : {Case{"{PgDn}", false}, Case{"{Space}{PgDn}", true}}) {
    SCOPED_TRACE(c.values);
    Cards(kCards);
    Lines(kLines);
    Run(true, std::string(c.keys) + "{Wait}{Enter}{Wait}{Esc}");
    const std::string told = f().shell().ScreenText(f().shell().WaitScreen(0));
    EXPECT_NE(told.find("Cena przekracza zakres pola KM->cenaakt:     20000000000.00"), std::string::npos) << told;
    const auto v = [&](double value, double old) { return c.values ? value : old; };
    EXPECT_EQ(Prices(), (std::vector<std::pair<double, double>>{
                            {11.50, v(230, 100)},
                            {11.50, 100},
                            {11.00, v(0, 0)},
                            {5.01, v(5.01, 0)},
                            {7.00, 0},
                            {15.00, v(30, 0)},
                            {3.00, v(3, 0)},
                            {3.00, v(3, 0)},
                            {16.67, v(166.65, 0)},
                            {1.00, 0},
                        }));
    EXPECT_EQ(Findings().size(), 8u);
    const std::vector<std::string> report = Report();
    ASSERT_FALSE(report.empty());
    EXPECT_NE(report[0].find("  Kontrola cen w KM z obrotami z poprawa"), std::string::npos);
    EXPECT_EQ(IndexFilesLeft(), std::set<std::string>{});
    // Run again: only the price no field holds is left to find.
    Run(true, std::string(c.keys) + "{Wait}{Enter}{Wait}{Esc}");
    EXPECT_EQ(Findings(), (std::set<std::string>{Finding("003/WIDE", 1, 20000000000, 10)}));
    (void)Report();
  }
}

// A card another station holds through the whole correction keeps its
// price; its finding and report line are written all the same, and the
// report names it.
TEST_F(AveragePricesTest, ACardHeldElsewhereKeepsItsPrice) {
  Cards({{"001", "A", 10, 100, 10.00, 0}, {"001", "HELD", 10, 100, 10.00, 0}});
  Lines({{"001", "A", 1, "+", 10, 12}, {"001", "HELD", 1, "+", 10, 12}});
  t_.Index();
  xb::testing::HeldRecord holder(f().File("05_BA2", "KM.DBF"), 2);
  ASSERT_TRUE(holder.held());
  Run(true, "{PgDn}{Wait}{Wait}{Wait}{Esc}");
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_EQ(Prices(), (std::vector<std::pair<double, double>>{{11, 0}, {10, 0}}));
  EXPECT_EQ(Findings(), (std::set<std::string>{Finding("001/A", 10, 11, 1), Finding("001/HELD", 10, 11, 2)}));
  const std::vector<std::string> report = Report();
  ASSERT_GE(report.size(), 4u);
  EXPECT_EQ(report[3], "001  HELD               10.00            11.00");
  bool named = false;
  for (const std::string& line : report) named = named || line.rfind("  KM rek.2 001HELD", 0) == 0;
  EXPECT_TRUE(named) << ::testing::PrintToString(report);
}

// Esc at the dialog of the correction ends it before anything is opened.
TEST_F(AveragePricesTest, CorrectionDeclined) {
  Cards(kCards);
  Lines(kLines);
  Run(true, "{Esc}");
  EXPECT_EQ(Prices()[0], std::make_pair(10.0, 100.0));
  EXPECT_FALSE(std::filesystem::exists(f().File("05_BA2", "ROBSPR.DBF")));
  EXPECT_EQ(Report(), std::vector<std::string>{});
}

// The batch runs: the check lists the findings; the correction changes
// nothing without --apply, and the cards with it, the value when asked.
TEST_F(AveragePricesTest, BatchRuns) {
  Cards(kCards);
  Lines(kLines);
  struct Case {
    checks::CheckSpec spec;
    bool apply;
    std::pair<double, double> first_card;
  };
  for (const Case& c : {Case{AveragePricesCheck(), false, {10, 100}},
                        Case{AveragePricesCorrection(), false, {10, 100}},
                        Case{AveragePricesCorrection(), true, {11.5, 230}}}) {
    SCOPED_TRACE(c.spec.name + (c.apply ? " --apply" : ""));
    std::FILE* err = std::tmpfile();
    checks::BatchCheckIo io(f().session(), c.spec, {.answers = {{"wartosci", "tak"}}, .apply = c.apply}, err, nullptr);
    EXPECT_EQ(c.spec.run(f().session(), io), checks::Outcome::kFound);
    std::fclose(err);
    EXPECT_TRUE(io.result().listed);
    EXPECT_FALSE(io.result().rows.empty());
    EXPECT_EQ(Prices()[0], c.first_card);
    EXPECT_EQ(IndexFilesLeft(), std::set<std::string>{});
    (void)Report();
  }
}

}  // namespace
}  // namespace average_prices_test
}  // namespace stock
