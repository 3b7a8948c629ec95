// The turnover counters of the stock cards rebuilt from their lines, from
// the menu's procedure on small card and line tables: the figures of each
// kind of card, the chosen warehouse, the message, and a card another
// station holds during the pass.
#include "stock/turnover_accumulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stock/card_repair_testing.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace stock {
namespace {

using testing::Card;
using testing::CardRepairFixture;
using testing::Describe;
using testing::Described;
using testing::kArp;
using testing::kObp;
using testing::Line;

constexpr int kYearly = 1, kMonthly = 2;

// The message's first line: the cards counted, six places wide.
std::string Count(const std::string& kind, int cards) {
  char n[8];
  std::snprintf(n, sizeof n, "%6d", cards);
  return "Naliczono obroty " + kind + " dla " + n + " kartotek";
}

// A line of the message's totals: the caption and the figure right-aligned
// in the width of its picture.
std::string Figure(const std::string& caption, const std::string& figure, size_t width) {
  return caption + std::string(width - figure.size(), ' ') + figure;
}

class TurnoverAccumulationTest : public ::testing::Test {
 protected:
  CardRepairFixture t_;
};

// One card per rule of the yearly rebuild: the worked example, lines that
// count nowhere, a card without lines, the archive, two cards of one key,
// values rounded line by line.  Every figure the pass writes starts wrong.
// The price rule divides the stock of the card as cleared, 0: the price
// stays (the example's stored 1 / 1 would have made it 1.00).
TEST_F(TurnoverAccumulationTest, YearlyRebuildsEveryCountedFigure) {
  t_.Cards({
      {.wh = "001", .item = "EXAMPLE", .stanm_il = 1, .stanm_war = 1, .stanakt = 1, .wartakt = 1, .przym_il = 9,
       .stanr_il = 50, .stanr_war = 100, .przyr_il = 99, .rozr_war = 3, .cenaakt = 7.5},
      {.wh = "001", .item = "NOWHERE", .stanakt = 5, .stanr_il = 10, .stanr_war = 10, .wsk_obr = "T"},
      {.wh = "001", .item = "NOLINES", .stanakt = 99, .przym_il = 5, .stanr_il = 20, .stanr_war = 40, .przyr_il = 3,
       .wsk_obr = "T"},
      {.wh = "001", .item = "ARCHIVE"},
      {.wh = "001", .item = "ROUNDED"},
      {.wh = "002", .item = "TWICE", .stanr_il = 1},
      {.wh = "002", .item = "TWICE", .stanr_il = 2},
  });
  t_.Lines(kObp, {
                     {"001", "EXAMPLE", "2501", "+", 10, 2},
                     {"001", "EXAMPLE", "2503", "+", 5, 2},
                     {"001", "EXAMPLE", "2503", "-", 8, 2},
                     {"001", "EXAMPLE", "2504", "-", 2, 2},
                     // Last year, the 1990s, past 3000; a sign of no kind
                     // is an issue.
                     {"001", "NOWHERE", "2412", "+", 7, 1},
                     {"001", "NOWHERE", "9912", "+", 9, 1},
                     {"001", "NOWHERE", "3001", "+", 4, 1},
                     {"001", "NOWHERE", "2502", "*", 3, 1},
                     {"001", "ROUNDED", "2503", "+", 1.005, 1},
                     {"001", "ROUNDED", "2503", "+", 1.005, 1},
                     {"002", "TWICE", "2503", "+", 4, 1},
                 });
  // The archive counts for the year only, never for a later month.
  t_.Lines(kArp, {{"001", "ARCHIVE", "2501", "+", 6, 1},
                  {"001", "ARCHIVE", "2503", "+", 1, 1},
                  {"001", "ARCHIVE", "2504", "+", 5, 1}});
  t_.Run("NALICZO", kYearly, "{Enter}{Enter}{Wait}{Enter}");

  EXPECT_EQ(Described(t_.Stored()),
            Described({
                {.wh = "001", .item = "EXAMPLE", .stanm_il = 60, .stanm_war = 120, .stanakt = 55, .wartakt = 110,
                 .przym_il = 5, .przym_war = 10, .rozm_il = 8, .rozm_war = 16, .stanr_il = 50, .stanr_war = 100,
                 .przyr_il = 15, .przyr_war = 30, .rozr_il = 8, .rozr_war = 16, .wsk_obr = "T", .cenaakt = 7.5},
                {.wh = "001", .item = "NOWHERE", .stanm_il = 7, .stanm_war = 7, .stanakt = 7, .wartakt = 7,
                 .stanr_il = 10, .stanr_war = 10, .rozr_il = 3, .rozr_war = 3},
                {.wh = "001", .item = "NOLINES", .stanm_il = 20, .stanm_war = 40, .stanakt = 20, .wartakt = 40,
                 .stanr_il = 20, .stanr_war = 40},
                {.wh = "001", .item = "ARCHIVE", .stanm_il = 7, .stanm_war = 7, .stanakt = 7, .wartakt = 7,
                 .przyr_il = 7, .przyr_war = 7},
                {.wh = "001", .item = "ROUNDED", .stanakt = 2.01, .wartakt = 2.02, .przym_il = 2.01, .przym_war = 2.02,
                 .przyr_il = 2.01, .przyr_war = 2.02},
                {.wh = "002", .item = "TWICE", .stanm_il = 1, .stanakt = 5, .wartakt = 4, .przym_il = 4, .przym_war = 4,
                 .stanr_il = 1, .przyr_il = 4, .przyr_war = 4},
                {.wh = "002", .item = "TWICE", .stanm_il = 2, .stanakt = 6, .wartakt = 4, .przym_il = 4, .przym_war = 4,
                 .stanr_il = 2, .przyr_il = 4, .przyr_war = 4},
            }));
  // Receipts 15 + 7 + 2.01 + 4 + 4, issues 8 + 3, of every card.
  shell::testing::ShellFixture& shell = t_.f().shell();
  EXPECT_TRUE(shell.EverShown(Count("roczne", 7)));
  EXPECT_TRUE(shell.EverShown(Figure("suma przychodów: ilość:", "32.010", 20)));
  EXPECT_TRUE(shell.EverShown(Figure("*              wartość:", "47.02", 19)));
  EXPECT_TRUE(shell.EverShown(Figure("suma rozchodów : ilość:", "11.000", 20)));
  EXPECT_TRUE(shell.EverShown(Figure("*              wartość:", "19.00", 19)));
  EXPECT_FALSE(t_.f().shell().EverShown("Razem stan aktualny"));
  EXPECT_EQ(t_.Report(), std::vector<std::string>{}) << "the yearly rebuild writes no report";
  for (int id : {testing::kKm, kObp, kArp}) EXPECT_EQ(t_.f().areas().table(id), nullptr) << id;

  // Run again on its own result: nothing changes.
  const std::string km = xb::testing::ReadAll(t_.f().File("05_BA2", "KM.DBF"));
  t_.Run("NALICZO", kYearly, "{Enter}{Enter}{Enter}");
  EXPECT_EQ(xb::testing::ReadAll(t_.f().File("05_BA2", "KM.DBF")), km);
}

// The monthly rebuild: the month's receipts and issues and the mark of
// later turnovers, and the current stock only when asked; the counters of
// the year and the start of the month stay.
TEST_F(TurnoverAccumulationTest, MonthlyRebuildsTheMonthAndTheStockOnlyWhenAsked) {
  const Card before = {.wh = "001", .item = "A", .stanm_il = 10, .stanm_war = 20, .stanakt = 99, .wartakt = 99,
                       .przym_il = 1, .przym_war = 1, .rozm_il = 1, .rozm_war = 1, .przyr_il = 33};
  const std::vector<Line> lines = {{"001", "A", "2502", "+", 100, 1},
                                   {"001", "A", "2503", "+", 5, 2},
                                   {"001", "A", "2503", "-", 3, 2},
                                   {"001", "A", "2504", "+", 1, 2}};
  struct Case {
    const char* name;
    const char* keys;
    Card after;
    bool totals;
  };
  Card month_only = before, with_stock = before;
  for (Card* c : {&month_only, &with_stock}) {
    c->przym_il = 5, c->przym_war = 10, c->rozm_il = 3, c->rozm_war = 6, c->wsk_obr = "T";
  }
  with_stock.stanakt = 13;
  with_stock.wartakt = 26;
  const Case cases[] = {
      {"Nie", "{Enter}{Right}{Enter}{Enter}{Wait}{Enter}", month_only, false},
      {"Tak", "{Enter}{Enter}{Enter}{Wait}{Enter}", with_stock, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t_.Cards({before});
    t_.Lines(kObp, lines);
    t_.Run("NALICZO", kMonthly, c.keys);
    EXPECT_EQ(Described(t_.Stored()), Described({c.after}));
    const std::string message = t_.f().shell().ScreenText(t_.f().shell().WaitScreen(-1));
    EXPECT_NE(message.find(Count("miesięczne", 1)), std::string::npos) << message;
    EXPECT_NE(message.find(Figure("suma przychodów: ilość:", "5.000", 20)), std::string::npos) << message;
    EXPECT_EQ(message.find("Razem stan aktualny:") != std::string::npos, c.totals) << message;
    if (c.totals) {
      EXPECT_NE(message.find(Figure("Ilość  :", "13.000", 20)), std::string::npos) << message;
      EXPECT_NE(message.find(Figure("Wartość:", "26.00", 20)), std::string::npos) << message;
    }
  }
}

// A chosen warehouse limits the pass, the count and the totals to its
// cards, the first card of the file among those left alone; the message
// names it.  The list shows every warehouse after "Wszystkie".
TEST_F(TurnoverAccumulationTest, AChosenWarehouseLimitsEverything) {
  const std::vector<Card> cards = {{.wh = "001", .item = "A", .stanakt = 3, .przyr_il = 3},
                                   {.wh = "002", .item = "B", .stanakt = 3, .przyr_il = 3}};
  t_.Cards(cards);
  t_.Lines(kObp, {{"001", "A", "2503", "+", 2, 1}, {"002", "B", "2503", "+", 5, 1}});
  t_.Run("NALICZO", kYearly, "{Enter}{Down}{Down}{Wait}{Enter}{Wait}{Enter}");
  const std::vector<Card> stored = t_.Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(Describe(stored[0]), Describe(cards[0]));
  EXPECT_EQ(Describe(stored[1]), Describe({.wh = "002", .item = "B", .stanakt = 5, .wartakt = 5, .przym_il = 5,
                                           .przym_war = 5, .przyr_il = 5, .przyr_war = 5}));
  shell::testing::ShellFixture& shell = t_.f().shell();
  const std::string list = shell.ScreenText(shell.WaitScreen(-2));
  for (const char* entry : {"Wybierz magazyn", "    Wszystkie", "001 Magazyn główny", "002 Hurtownia"}) {
    EXPECT_NE(list.find(entry), std::string::npos) << entry << "\n" << list;
  }
  const std::string message = shell.ScreenText(shell.WaitScreen(-1));
  EXPECT_NE(message.find(Count("roczne", 1)), std::string::npos) << message;
  EXPECT_NE(message.find("Magazyn:002"), std::string::npos) << message;
  EXPECT_NE(message.find(Figure("suma przychodów: ilość:", "5.000", 20)), std::string::npos) << message;
}

// A card that another station holds through the whole pass: the yearly
// rebuild leaves it exactly as it was (clearing and filling are one
// write), rebuilds the others, counts only them and names it.
TEST_F(TurnoverAccumulationTest, ACardHeldElsewhereIsLeftWholeAndNamed) {
  const std::vector<Card> cards = {{.wh = "001", .item = "A", .stanakt = 9, .przyr_il = 9},
                                   {.wh = "001", .item = "HELD", .stanakt = 9, .przym_il = 4, .przyr_il = 9},
                                   {.wh = "001", .item = "C", .stanakt = 9, .przyr_il = 9}};
  t_.Cards(cards);
  t_.Lines(kObp, {{"001", "A", "2503", "+", 1, 1}, {"001", "HELD", "2503", "+", 1, 1}, {"001", "C", "2503", "+", 1, 1}});
  t_.Index();
  xb::testing::HeldRecord holder(t_.f().File("05_BA2", "KM.DBF"), 2);
  ASSERT_TRUE(holder.held());
  // The wait for the card may take a {Wait} of the script for its own.
  t_.Run("NALICZO", kYearly, "{Enter}{Enter}{Wait}{Wait}{Enter}");
  EXPECT_EQ(holder.Release(), 0);

  const Card rebuilt = {.stanm_il = 0, .stanakt = 1, .wartakt = 1, .przym_il = 1, .przym_war = 1, .przyr_il = 1,
                        .przyr_war = 1};
  Card a = rebuilt, c = rebuilt;
  a.wh = c.wh = "001";
  a.item = "A";
  c.item = "C";
  EXPECT_EQ(Described(t_.Stored()), Described({a, cards[1], c}));
  // While the pass waits for the card: its screen, and the countdown.
  for (const char* shown : {"NALICZANIE OBROTÓW ROCZNYCH", "Naliczana kartoteka:", "Magazyn:  001",
                            "Proszę czekać na dostęp do rekordu z KM"}) {
    EXPECT_TRUE(t_.f().shell().EverShown(shown)) << shown;
  }
  EXPECT_TRUE(t_.f().shell().EverShown(Count("roczne", 2)));
  EXPECT_TRUE(t_.f().shell().EverShown("Nie zapisano 1 kartotek (inne stanowisko) - patrz raport kontroli"));
  EXPECT_EQ(t_.Report(), (std::vector<std::string>{"Naliczanie obrotów rocznych w KM: pozostawione bez zmian (1):",
                                                   "  KM rek.2 001HELD: zajęty na innym stanowisku"}));
}

// Nothing changes when the operator declines, leaves the warehouse list,
// or the warehouse month lies in the 1990s (told so).
TEST_F(TurnoverAccumulationTest, NothingChangesWithoutAPass) {
  t_.Cards({{.wh = "001", .item = "A", .stanakt = 9, .przyr_il = 9}});
  t_.Lines(kObp, {{"001", "A", "2503", "+", 1, 1}});
  t_.ExpectNoChange("NALICZO", {
      {"Rezygnacja", "2503", kYearly, "{Right}{Enter}"},
      {"Esc at the warehouses", "2503", kMonthly, "{Enter}{Enter}{Esc}"},
      {"the 1990s", "9912", kYearly, "{Wait}{Enter}"},
  });
}

}  // namespace
}  // namespace stock
