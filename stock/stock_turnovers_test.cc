// The stock cards against the monthly and the yearly turnovers, driven
// through the headless console on small card and turnover tables: which
// cards and figures the checks find, what the screen shows, and how the
// operator steers them.
#include "stock/stock_turnovers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "checks/module.h"
#include "console/text.h"
#include "data/data_testing.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "shell/alert.h"
#include "xbase/dates.h"

namespace stock {
namespace {

using data::testing::C;
using data::testing::DataFixture;
using data::testing::Inspect;
using data::testing::MakeCurrent;
using data::testing::N;
using shell::testing::InDirectory;
using shell::testing::Utf8;
using xb::testing::TempDir;

using data::ids::kArp, data::ids::kKc, data::ids::kKm, data::ids::kKmp, data::ids::kOb, data::ids::kObp;
constexpr int kCheckReportArea = 255;

// A stock card: the start of the month and of the year, the current
// figures and the receipts and issues of the month and of the year.
struct StockCard {
  std::string wh, item;
  double stanm_il = 0, stanm_war = 0, stanakt = 0, wartakt = 0;
  double przym_il = 0, przym_war = 0, rozm_il = 0, rozm_war = 0;
  double stanr_il = 0, stanr_war = 0, przyr_il = 0, przyr_war = 0, rozr_il = 0, rozr_war = 0;
};

struct TurnoverLine {
  std::string wh, item, month, sign;
  double quantity, price = 0;
};

// A finding as ROB holds it.
std::string Finding(std::string_view wh, std::string_view item, std::string_view label, double stored,
                    double computed, int record) {
  char b[160];
  std::snprintf(b, sizeof b, "%s/%s %s %.4f %.4f #%d", std::string(wh).c_str(), std::string(item).c_str(),
                std::string(label).c_str(), stored, computed, record);
  return b;
}

std::string TodayUtf8() { return Utf8(xb::Dtoc(xb::Today(), xb::GetSettings())); }

// Keys of the options menu: the value comparisons switched on as well,
// back to "1 Wykonaj" and on.
constexpr const char* kAllSwitches = "{Down}{Down}{Enter}{Down}{Down}{Enter}{Down}{Down}{Enter}{Home}{Enter}";

class StockTurnoversTest : public ::testing::Test {
 protected:
  StockTurnoversTest() : cwd_(dir_.path()) {
    auto directories = f_.session().hooks().drive_path;
    checks::ConnectModule(f_.session());
    f_.session().hooks().drive_path = directories;
    f_.session().vars().Public("MKCMC", C("2503"));
    f_.session().vars().Public("NSSS", C(""));
    const data::testing::Fields keys = {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0},
                                        {"STANAKT", 'N', 15, 3}, {"NRKOL", 'C', 6, 0}};
    MakeCurrent(f_, kKc, keys);
    MakeCurrent(f_, kKmp, keys);
    MakeCurrent(f_, kOb, Document());
    Lines(kObp, {});
    Lines(kArp, {});
  }

  static data::testing::Fields Document() {
    return {{"WYR", 'C', 1, 0},  {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0}, {"PRZYROZ", 'C', 1, 0},
            {"NRDOK", 'C', 10, 0}, {"WYR1", 'C', 1, 0},  {"MAG1", 'C', 3, 0},    {"OPIS", 'C', 30, 0},
            {"SWW", 'C', 10, 0}, {"DATAD", 'D', 8, 0},   {"DATAKS", 'C', 4, 0},  {"ILOSC", 'N', 15, 3},
            {"DODAT", 'C', 10, 0}};
  }

  void Cards(const std::vector<StockCard>& cards) {
    std::vector<data::testing::Record> records;
    for (const StockCard& c : cards) {
      records.push_back({{"WYR", C("M")},           {"MAGAZYN", C(c.wh)},          {"SWW", C(c.item)},
                         {"STANM_IL", N(c.stanm_il)}, {"STANM_WAR", N(c.stanm_war)}, {"STANAKT", N(c.stanakt)},
                         {"WARTAKT", N(c.wartakt)},   {"PRZYM_IL", N(c.przym_il)},   {"PRZYM_WAR", N(c.przym_war)},
                         {"ROZM_IL", N(c.rozm_il)},   {"ROZM_WAR", N(c.rozm_war)},   {"STANR_IL", N(c.stanr_il)},
                         {"STANR_WAR", N(c.stanr_war)}, {"PRZYR_IL", N(c.przyr_il)}, {"PRZYR_WAR", N(c.przyr_war)},
                         {"ROZR_IL", N(c.rozr_il)},   {"ROZR_WAR", N(c.rozr_war)}});
    }
    for (const char* ntx : {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}) std::filesystem::remove(f_.File("05_BA2", ntx));
    MakeCurrent(f_, kKm,
                {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}}, records);
  }

  void Lines(int id, const std::vector<TurnoverLine>& lines) {
    std::vector<data::testing::Record> records;
    int n = 0;
    for (const TurnoverLine& l : lines) {
      records.push_back({{"WYR", C("M")}, {"MAGAZYN", C(l.wh)}, {"SWW", C(l.item)}, {"RODZDOK", C("PZ")},
                         {"PRZYROZ", C(l.sign)}, {"NRDOK", C(std::to_string(++n))}, {"DATAKS", C(l.month)},
                         {"ILOSC", N(l.quantity)}, {"CENA", N(l.price)}});
    }
    const std::string dir = id == kArp ? "09_MAG" : "05_DO1";
    for (const char* ntx : {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}) std::filesystem::remove(f_.File(dir, ntx));
    MakeCurrent(f_, id, Document(), records);
  }

  void Monthly(std::string_view script) {
    f_.shell().Keys(script);
    KONTR_ILM(f_.session());
  }
  void Yearly(std::string_view script) {
    f_.shell().Keys(script);
    KONTR_ILR(f_.session());
  }

  std::set<std::string> Findings() {
    std::set<std::string> out;
    auto t = Inspect(f_.File("05_BA2", "ROBSPR.DBF"));
    if (!t) return {{"no ROBSPR.DBF"}};
    for (uint32_t r = 1; r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
      out.insert(Finding(t->Get("MAGAZYN").str(), trim(t->Get("SWW").str()), trim(t->Get("OPIS").str()),
                         t->Get("CENA").num(), t->Get("CENA1").num(), static_cast<int>(t->Get("NREK").num())));
    }
    return out;
  }

  std::vector<std::string> Report() {
    (void)f_.areas().Close(kCheckReportArea);
    auto t = Inspect(f_.File("05_BA2", "RAPMZKTL.DBF"));
    if (!t) return {};
    std::vector<std::string> lines;
    for (std::string l : data::testing::Column(*t, "POLE")) lines.push_back(Utf8(l.erase(l.find_last_not_of(' ') + 1)));
    std::filesystem::remove(f_.File("05_BA2", "RAPMZKTL.DBF"));
    return lines;
  }

  // Another program's text in a field of record `record` of a table file.
  static void PutText(const std::string& dbf, uint32_t record, const char* field, const char* text) {
    auto t = xb::Table::Open(dbf, {.mode = xb::ShareMode::kExclusive});
    ASSERT_TRUE(t.ok()) << dbf;
    ASSERT_TRUE((*t)->GoTo(record).ok());
    ASSERT_TRUE((*t)->PutRaw((*t)->FieldIndex(field), text).ok());
    ASSERT_TRUE((*t)->Close().ok());
  }

  // Cells of a row as wait `w` showed them.
  std::string Cells(int w, int row, int from, int length) {
    return Utf8(f_.shell().WaitScreen(w).RowText(row).substr(static_cast<size_t>(from), static_cast<size_t>(length)));
  }

  TempDir dir_;
  InDirectory cwd_;
  DataFixture f_;
};

// One card per case, all six comparisons on; then the same cards with the
// quantities alone, as the menu starts.
TEST_F(StockTurnoversTest, MonthlyFindsTheCardsWhoseFiguresDisagree) {
  Cards({
      // The month's lines alone, agreeing: stock 10 + 5 - 2.
      {.wh = "001", .item = "AGREES", .stanm_il = 10, .stanm_war = 100, .stanakt = 13, .wartakt = 130,
       .przym_il = 5, .przym_war = 50, .rozm_il = 2, .rozm_war = 20},
      // A receipt of a later month counts for the stock only.
      {.wh = "001", .item = "LATER", .stanm_il = 10, .stanm_war = 10, .stanakt = 10, .wartakt = 10},
      // Months of the 1990s and from 3000 on count for nothing.
      {.wh = "001", .item = "OLDNEW", .stanm_il = 4, .stanm_war = 4, .stanakt = 4, .wartakt = 4},
      // 10.001 and 10.004 are equal, 10.004 and 10.006 are not.
      {.wh = "001", .item = "ROUND1", .stanm_il = 10.001, .stanakt = 10.004},
      {.wh = "001", .item = "ROUND2", .stanm_il = 10.006, .stanakt = 10.004},
      // Two cards of one warehouse and item: summed, found once with the
      // first card's record number.
      {.wh = "002", .item = "TWICE", .stanm_il = 1, .stanakt = 3, .przym_il = 1},
      {.wh = "002", .item = "TWICE", .stanm_il = 1, .stanakt = 2, .przym_il = 1},
      // Each stored monthly figure off by itself.
      {.wh = "003", .item = "VALUE", .stanm_war = 5, .wartakt = 5.01},
      {.wh = "003", .item = "RECEIPTS", .stanakt = 2, .wartakt = 6, .przym_il = 3, .przym_war = 7},
      {.wh = "003", .item = "ISSUES", .stanm_il = 5, .stanm_war = 5, .stanakt = 4, .wartakt = 4, .rozm_il = 2,
       .rozm_war = 1.5},
      // No lines at all: the start of the month is the stock.
      {.wh = "003", .item = "NOLINES", .stanm_il = 7, .stanakt = 6},
  });
  Lines(kObp, {
                  {"001", "AGREES", "2503", "+", 5, 10},
                  {"001", "AGREES", "2503", "-", 2, 10},
                  {"001", "AGREES", "2502", "+", 100, 10},
                  {"001", "LATER", "2504", "+", 5, 1},
                  {"001", "OLDNEW", "9912", "+", 5, 1},
                  {"001", "OLDNEW", "3001", "-", 5, 1},
                  {"001", "OLDNEW", "2503", "?", 5, 1},
                  {"002", "TWICE", "2503", "+", 2, 0},
                  {"003", "RECEIPTS", "2503", "+", 2, 3},
                  {"003", "ISSUES", "2503", "-", 1, 1},
              });
  Monthly(std::string(kAllSwitches) + "{Wait}");
  EXPECT_EQ(Findings(), (std::set<std::string>{
                            Finding("001", "LATER", "STAN IL.", 10, 15, 2),
                            Finding("001", "LATER", "STAN WAR.", 10, 15, 2),
                            Finding("001", "ROUND2", "STAN IL.", 10.004, 10.006, 5),
                            Finding("002", "TWICE", "STAN IL.", 5, 4, 6),
                            Finding("003", "VALUE", "STAN WAR.", 5.01, 5, 8),
                            Finding("003", "RECEIPTS", "PRZY.IL.", 3, 2, 9),
                            Finding("003", "RECEIPTS", "PRZY.WAR.", 7, 6, 9),
                            Finding("003", "ISSUES", "ROZ.IL.", 2, 1, 10),
                            Finding("003", "ISSUES", "ROZ.WAR.", 1.5, 1, 10),
                            Finding("003", "NOLINES", "STAN IL.", 6, 7, 11),
                        }));
  EXPECT_EQ(Report(), (std::vector<std::string>{"Data:" + TodayUtf8() + " Kontrola stanu z obrotami miesięcznymi"}));
  for (int id : {kKc, kKm, kKmp, kOb, kObp, 251}) EXPECT_EQ(f_.areas().table(id), nullptr) << id;

  Monthly("{Enter}{Wait}");
  EXPECT_EQ(Findings(), (std::set<std::string>{
                            Finding("001", "LATER", "STAN IL.", 10, 15, 2),
                            Finding("001", "ROUND2", "STAN IL.", 10.004, 10.006, 5),
                            Finding("002", "TWICE", "STAN IL.", 5, 4, 6),
                            Finding("003", "RECEIPTS", "PRZY.IL.", 3, 2, 9),
                            Finding("003", "ISSUES", "ROZ.IL.", 2, 1, 10),
                            Finding("003", "NOLINES", "STAN IL.", 6, 7, 11),
                        }));
}

// The options menu as the operator sees it, the column line, a finding's
// line and the card in hand, the frame's title.
TEST_F(StockTurnoversTest, MonthlyScreen) {
  Cards({{.wh = "001", .item = "A", .stanm_il = 1, .stanakt = 2}, {.wh = "001", .item = "B", .stanakt = 0}});
  // The check's own lines, as the findings browser would find them.
  f_.session().callbacks().Register("PRZEGLROB", [](shell::Session& s, std::vector<xb::Value>&) {
    shell::CZEKAJ(s);
    return xb::Value();
  });
  Monthly("{Wait}{Down}{Enter}{Wait}{Enter}{Up}{Enter}{Wait}{Esc}");
  const int menu = 0, toggled = 1, end = 2;
  EXPECT_EQ(Cells(menu, 8, 22, 9), "1 Wykonaj");
  EXPECT_EQ(Cells(menu, 9, 22, 39), "2 Kontrola stanów    -ilość   WŁĄCZONA ");
  EXPECT_EQ(Cells(menu, 10, 22, 39), "3 Kontrola stanów    -wartość WYŁĄCZONA");
  EXPECT_EQ(Cells(menu, 14, 22, 39), "7 Kontrola rozchodów -wartość WYŁĄCZONA");
  EXPECT_EQ(Cells(toggled, 9, 22, 39), "2 Kontrola stanów    -ilość   WYŁĄCZONA");
  EXPECT_NE(f_.shell().WaitRow(menu, 0).find("Kontrola stanów z obrotami miesięcznymi(2503)"), std::string::npos);
  EXPECT_EQ(Cells(end, 4, 2, 66),
            "MAG.Symbol    " + std::string(10, ' ') + "W/g KM          W/g obr" + std::string(13, ' ') + "Rek.KM");
  const std::string figure = std::string(11, ' ');
  EXPECT_EQ(Cells(end, 5, 2, 66), "001 A          " + figure + "2.000 " + figure + "1.000 STAN IL.        1");
  EXPECT_EQ(Findings().size(), 1u);
}

// Esc at the options menu checks no card; a run that finds nothing and one
// that was never started both end in "Brak danych do przeglądania".
TEST_F(StockTurnoversTest, NothingToShow) {
  Cards({{.wh = "001", .item = "A", .stanm_il = 1, .stanakt = 2}});
  for (const char* keys : {"{Esc}{Wait}", "{Enter}{Wait}"}) {
    SCOPED_TRACE(keys);
    if (std::string_view(keys) == "{Enter}{Wait}") Cards({{.wh = "001", .item = "A", .stanm_il = 1, .stanakt = 1}});
    const size_t waits = f_.shell().waits().size();
    Monthly(keys);
    EXPECT_EQ(Findings(), std::set<std::string>{});
    ASSERT_GT(f_.shell().waits().size(), waits);
    EXPECT_NE(f_.shell().ScreenText(f_.shell().WaitScreen(-1)).find("Brak danych do przeglądania"), std::string::npos);
    EXPECT_EQ(Report().size(), 1u);
  }
}

// Esc stops the pass after the card in hand (the keyboard is looked at
// every 64 cards), typed ahead or ending a pause of the space bar; what
// was found is kept and the report says so.
TEST_F(StockTurnoversTest, EscStopsAfterTheCardInHand) {
  std::vector<StockCard> cards;
  for (int i = 0; i < 150; ++i) cards.push_back({.wh = "001", .item = "I" + std::to_string(100 + i), .stanakt = 1});
  Cards(cards);
  for (const char* keys : {"{Enter}{Esc}{Wait}", "{Enter} {Wait}{Esc}{Wait}"}) {
    SCOPED_TRACE(keys);
    const size_t waits = f_.shell().waits().size();
    Monthly(keys);
    EXPECT_EQ(Findings().size(), 64u);
    const std::vector<std::string> report = Report();
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[1], "Kontrola przerwana klawiszem ESC");
    if (std::string_view(keys).find(' ') == std::string_view::npos) continue;
    ASSERT_GT(f_.shell().waits().size(), waits);
    EXPECT_EQ(f_.shell().WaitLine(static_cast<int>(waits), 24), " Kontrolowana pozycja: 001 -  I163");
  }
}

// A warehouse month of the 1990s: the message and nothing else.
TEST_F(StockTurnoversTest, NinetiesAreRefused) {
  Cards({{.wh = "001", .item = "A", .stanakt = 1}});
  f_.session().vars().Public("MKCMC", C("9912"));
  for (bool yearly : {false, true}) {
    SCOPED_TRACE(yearly);
    std::filesystem::remove(f_.File("05_BA2", "ROBSPR.DBF"));
    if (yearly) Yearly("{Wait}{Enter}");
    else Monthly("{Wait}{Enter}");
    const std::string told = f_.shell().ScreenText(f_.shell().WaitScreen(-1));
    EXPECT_NE(told.find(yearly ? "Program mzktl4 nalicza poprawnie obroty roczne" 
                               : "Program mzktl4 nalicza poprawnie obroty miesięczne"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("od stycznia 2000 roku!!!"), std::string::npos);
    // The yearly check opens its working set before it looks at the month.
    EXPECT_EQ(std::filesystem::exists(f_.File("05_BA2", "ROBSPR.DBF")), yearly);
    for (int id : {kKc, kKm, kKmp, kOb, kObp, 251}) EXPECT_EQ(f_.areas().table(id), nullptr) << id;
  }
}

// The yearly check on the card of a start of 100, 30 received in
// January, 20 issued in the warehouse month and 5 received the month
// after; with the archive, without it, and from a starting month after
// the warehouse month.
TEST_F(StockTurnoversTest, YearlyComparisons) {
  const StockCard base = {.wh = "001", .item = "A", .stanakt = 115, .stanr_il = 100, .przyr_il = 30, .rozr_il = 20};
  StockCard stock110 = base, odd = base, archived = base;
  stock110.item = "B";
  stock110.stanakt = 110;
  // A later line of no known sign is taken off.
  odd.item = "C";
  odd.stanakt = 105;
  // The archive holds January again (counted twice) and a later month
  // (never counted from the archive).
  archived.item = "D";
  archived.przyr_il = 60;
  archived.stanakt = 145;
  Cards({base, stock110, odd, archived});
  std::vector<TurnoverLine> lines;
  for (const char* item : {"A", "B", "C", "D"}) {
    lines.push_back({"001", item, "2501", "+", 30, 0});
    lines.push_back({"001", item, "2503", "-", 20, 0});
    lines.push_back({"001", item, "2504", std::string(item) == "C" ? "*" : "+", 5, 0});
  }
  Lines(kObp, lines);
  Lines(kArp, {{"001", "D", "2501", "+", 30, 0}, {"001", "D", "2504", "+", 7, 0}});

  struct Case {
    const char* name;
    const char* keys;
    std::set<std::string> found;
  };
  const Case cases[] = {
      {"without the archive", "{Right}{Enter}{Enter}{Wait}",
       {Finding("001", "B", "STAN IL.", 110, 110, 2), Finding("001", "D", "STAN IL.", 145, 110, 4),
        Finding("001", "D", "PRZY.IL.", 60, 30, 4)}},
      {"with the archive", "{Enter}{Enter}{Wait}", {Finding("001", "B", "STAN IL.", 110, 110, 2)}},
      {"Esc at the archive question leaves it out", "{Esc}{Enter}{Wait}",
       {Finding("001", "B", "STAN IL.", 110, 110, 2), Finding("001", "D", "STAN IL.", 145, 110, 4),
        Finding("001", "D", "PRZY.IL.", 60, 30, 4)}},
      // From May on no line of the year counts: only the later line stays,
      // taken off the card's stock.
      {"from a month after the warehouse month",
       "{Right}{Enter}{Up}{Enter}2505{Enter}{Wait}{Home}{Enter}{Wait}",
       {Finding("001", "A", "STAN IL.", 115, 100, 1), Finding("001", "A", "PRZY.IL.", 30, 0, 1),
        Finding("001", "A", "ROZ.IL.", 20, 0, 1), Finding("001", "B", "STAN IL.", 110, 100, 2),
        Finding("001", "B", "PRZY.IL.", 30, 0, 2), Finding("001", "B", "ROZ.IL.", 20, 0, 2),
        Finding("001", "C", "PRZY.IL.", 30, 0, 3), Finding("001", "C", "ROZ.IL.", 20, 0, 3),
        Finding("001", "C", "STAN IL.", 105, 100, 3), Finding("001", "D", "STAN IL.", 145, 100, 4),
        Finding("001", "D", "PRZY.IL.", 60, 0, 4), Finding("001", "D", "ROZ.IL.", 20, 0, 4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Yearly(c.keys);
    EXPECT_EQ(Findings(), c.found);
    EXPECT_EQ(Report(), (std::vector<std::string>{"Data:" + TodayUtf8() + " Kontrola stanu z obrotami - roczne"}));
    for (int id : {kKc, kKm, kKmp, kOb, kObp, kArp, 251}) EXPECT_EQ(f_.areas().table(id), nullptr) << id;
  }
  // The typed month is shown in the menu's eighth line.
  bool shown = false;
  for (const console::Screen& s : f_.shell().waits())
    shown = shown || Utf8(s.RowText(15)).find("8 Miesiąc rozpoczęcia przetwarzania 2505") != std::string::npos;
  EXPECT_TRUE(shown);
}

// A number another program left as no number is taken for none: a card
// whose counted lines hold one is not judged, and the report says how many
// were left so; a line the check does not count cannot stop it judging the
// card.  A card's own unreadable figure is listed by record and field, and
// is no turnover's.  Each case is a card whose stock of 99 disagrees with
// its lines, so a judged card is a finding; beside it a card of the same
// kind with readable lines is judged whatever the case.
TEST_F(StockTurnoversTest, UnreadableNumbersLeaveTheirCardsUnjudged) {
  const std::string unjudged = "Karty z nieczytelnymi liczbami obrotów (1), kontrola ich nie oceniła";
  struct Case {
    const char* name;
    bool yearly;
    std::string month, field, text;  // of the card's line, or the card's own field when month is empty
    std::vector<std::string> report;  // after the date line
  };
  const std::vector<Case> cases = {
      {"a quantity of the month", false, "2503", "ILOSC", "      1.5e3", {unjudged}},
      {"a price of a later month", false, "2504", "CENA", "*****", {unjudged}},
      {"a quantity of the year", true, "2501", "ILOSC", "     -7,000", {unjudged}},
      {"a later month in the yearly check", true, "2505", "ILOSC", "    12 34", {unjudged}},
      {"a month before the period", false, "2502", "ILOSC", "    12 34", {}},
      {"a month of the 1990s", true, "9912", "CENA", "abc", {}},
      {"a month from 3000 on", false, "3001", "ILOSC", "      - 7.0", {}},
      {"the card's own stock", false, "", "STANAKT", "        - 7.000",
       {"Nieczytelne liczby w KM (1), kontrola ich nie oceniła:", "  rekord 1, pole STANAKT: \"- 7.000\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cards({{.wh = "001", .item = "A", .stanakt = 99},
           {.wh = "001", .item = "B", .stanakt = 99, .przym_il = 2, .przyr_il = 2}});
    const std::string month = c.month.empty() ? "2503" : c.month;
    Lines(kObp, {{"001", "A", month, "+", 2, 3}, {"001", "B", "2503", "+", 2, 3}});
    if (c.month.empty()) PutText(f_.File("05_BA2", "KM.DBF"), 1, c.field.c_str(), c.text.c_str());
    else PutText(f_.File("05_DO1", "OBRP.DBF"), 1, c.field.c_str(), c.text.c_str());
    if (c.yearly) Yearly("{Right}{Enter}{Enter}{Wait}");
    else Monthly("{Enter}{Wait}");

    const bool judged = c.report.empty();
    std::set<std::string> found = {Finding("001", "B", "STAN IL.", 99, 2, 2)};
    if (judged) found.insert(Finding("001", "A", "STAN IL.", 99, c.month < "2503" || c.month >= "3000" ? 0 : 2, 1));
    EXPECT_EQ(Findings(), found);
    std::vector<std::string> report = {"Data:" + TodayUtf8() + (c.yearly ? " Kontrola stanu z obrotami - roczne"
                                                                     : " Kontrola stanu z obrotami miesięcznymi")};
    report.insert(report.end(), c.report.begin(), c.report.end());
    EXPECT_EQ(Report(), report);
  }
}

// A lines table another program cut short under its index, the current
// one or the archive the yearly check counts: the check says it could not
// finish and why, to the operator and in the report, and shows none of
// the findings made before, which would read as those of every card.
TEST_F(StockTurnoversTest, LinesThatCannotBeReadEndTheCheckUnfinished) {
  struct Case {
    const char* name;
    int lines;  // the table cut short
    bool yearly;
    const char* keys;
  };
  const Case cases[] = {
      {"the current lines", kObp, false, "{Enter}{Wait}"},
      {"the archive", kArp, true, "{Enter}{Enter}{Wait}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cards({{.wh = "001", .item = "A", .stanakt = 99}, {.wh = "001", .item = "B", .stanakt = 99},
           {.wh = "001", .item = "C", .stanakt = 99}});
    const std::vector<TurnoverLine> lines = {{"001", "A", "2502", "+", 1, 0}, {"001", "B", "2502", "+", 1, 0},
                                     {"001", "C", "2502", "+", 1, 0}};
    Lines(kObp, lines);
    Lines(kArp, lines);
    ASSERT_TRUE(data::VELTOPEN(f_.session(), c.lines));
    const std::string dbf = f_.areas().table(c.lines)->path();
    const off_t one_line = f_.areas().table(c.lines)->header_length() + f_.areas().table(c.lines)->record_length();
    data::VELTCLOSE(f_.session(), c.lines);
    ASSERT_EQ(::truncate(dbf.c_str(), one_line), 0);
    const size_t waits = f_.shell().waits().size();
    if (c.yearly) Yearly(c.keys);
    else Monthly(c.keys);

    const std::vector<std::string> report = Report();
    ASSERT_EQ(report.size(), 3u) << ::testing::PrintToString(report);
    EXPECT_EQ(report[1], "Kontrola nie została zakończona: błąd odczytu zbioru obrotów");
    const std::string told = f_.shell().ScreenText(f_.shell().WaitScreen(-1));
    EXPECT_NE(told.find("Kontrola nie została zakończona."), std::string::npos) << told;
    EXPECT_NE(told.find("Błąd odczytu zbioru obrotów:"), std::string::npos) << told;
    for (size_t w = waits; w < f_.shell().waits().size(); ++w) {
      const std::string screen = f_.shell().ScreenText(f_.shell().WaitScreen(static_cast<int>(w)));
      EXPECT_EQ(screen.find("Naciśnij dowolny klawisz"), std::string::npos) << screen;
      EXPECT_EQ(screen.find("Brak danych do przeglądania"), std::string::npos) << screen;
    }
    for (int id : {kKc, kKm, kKmp, kOb, kObp, kArp, 251}) EXPECT_EQ(f_.areas().table(id), nullptr) << id;
  }
}

// The archive asked for and not to be opened: held by another station (the
// operator gives up waiting) or not there.  The open says why, the check
// ends before its options and checks no card, and the report does not read
// as that of a check that ran.
TEST_F(StockTurnoversTest, AnArchiveThatCannotBeOpenedEndsTheYearlyCheck) {
  struct Case {
    const char* name;
    bool held;  // else missing
    const char* keys;
  };
  const Case cases[] = {
      {"held by another station", true, "{Enter}{Esc}{Enter}{Wait}"},
      {"not there", false, "{Enter}{Enter}{Wait}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cards({{.wh = "001", .item = "A", .stanakt = 99}});
    Lines(kArp, {{"001", "A", "2501", "+", 1, 0}});
    const std::string archive = f_.File("09_MAG", "OBRP.DBF");
    std::unique_ptr<xb::Table> other;
    if (c.held) {
      auto t = xb::Table::Open(archive, {.mode = xb::ShareMode::kExclusive});
      ASSERT_TRUE(t.ok());
      other = std::move(*t);
    } else {
      std::filesystem::remove(archive);
    }
    const size_t waits = f_.shell().waits().size();
    Yearly(c.keys);
    other.reset();

    EXPECT_TRUE(f_.shell().EverShown("Błąd otwarcia zbioru"));
    for (size_t w = waits; w < f_.shell().waits().size(); ++w)
      EXPECT_EQ(f_.shell().ScreenText(f_.shell().WaitScreen(static_cast<int>(w))).find("1 Wykonaj"), std::string::npos);
    EXPECT_EQ(Findings(), std::set<std::string>{});
    EXPECT_EQ(Report(), (std::vector<std::string>{"Data:" + TodayUtf8() + " Kontrola stanu z obrotami - roczne",
                                                  "Kontrola nie została zakończona: błąd otwarcia archiwum obrotów"}));
    for (int id : {kKc, kKm, kKmp, kOb, kObp, kArp, 251}) EXPECT_EQ(f_.areas().table(id), nullptr) << id;
  }
}

// The demo installation, and every card's figures worked out from its
// files by a plain pass over them: the checks find exactly the cards and
// figures where the card and its lines disagree, and on the demo those
// are the cards of the planted faults.
class StockTurnoversOnDemoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDir;
    const std::string mzdemo = MZ_BUILD_DIR "/mzdemo";
    if (::access(mzdemo.c_str(), X_OK) != 0) return;
    built_ = std::system((mzdemo + " --root " + root_->path() + " --seed 7 --cards 40 --lines 600 >/dev/null").c_str()) == 0;
  }
  static void TearDownTestSuite() { delete root_; }

  void SetUp() override {
    if (!built_) GTEST_SKIP() << "mzdemo is not built";
  }
  static std::string Data() { return root_->path() + "/QX/DANE/ZES2/"; }

  // The findings of one run of `procedure` with `script`, as ROB holds them.
  static std::set<std::string> Run(const char* procedure, const std::string& script) {
    InDirectory cwd(root_->path());
    shell::testing::ShellFixture station(script, root_->path());
    checks::ConnectModule(station.session());
    station.session().hooks().drive_path = [](std::string_view key) {
      return std::string(key == "09_MAG" ? "\\QX\\DANE\\ZES2\\ARCH\\" : "\\QX\\DANE\\ZES2\\");
    };
    station.session().vars().Public("MKCMC", C("2503"));
    station.session().vars().Public("NSSS", C(""));
    const shell::Callback* check = station.session().callbacks().Find(procedure);
    EXPECT_NE(check, nullptr);
    std::vector<xb::Value> args;
    (*check)(station.session(), args);
    std::set<std::string> out;
    auto t = Inspect(Data() + "ROBSPR.DBF");
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
      out.insert(Finding(t->Get("MAGAZYN").str(), trim(t->Get("SWW").str()), trim(t->Get("OPIS").str()),
                         t->Get("CENA").num(), t->Get("CENA1").num(), static_cast<int>(t->Get("NREK").num())));
    }
    return out;
  }

  // What the checks should find, worked out from the files in natural order.
  static std::set<std::string> Expected(bool yearly) {
    struct Sums {
      double stock_qty = 0, stock_value = 0, in_qty = 0, in_value = 0, out_qty = 0, out_value = 0;
      double later_qty = 0, later_value = 0;
    };
    const std::string month = "2503", first = yearly ? "2501" : "2503";
    std::map<std::string, Sums> lines;
    const auto add = [&](const std::string& file, bool later_too) {
      auto t = Inspect(file);
      for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
        EXPECT_TRUE(t->GoTo(r).ok());
        if (t->Deleted() || t->Get("WYR").str() != "M") continue;
        const std::string m = t->Get("DATAKS").str(), sign = t->Get("PRZYROZ").str();
        const double q = t->Get("ILOSC").num(), v = std::round(q * t->Get("CENA").num() * 100) / 100;
        Sums& s = lines[t->Get("MAGAZYN").str() + "/" + t->Get("SWW").str()];
        if (m >= first && m <= month && m < "3000") {
          if (sign == "+") s.in_qty += q, s.in_value += v;
          if (sign == "-") s.out_qty += q, s.out_value += v;
        } else if (later_too && m > month && m < "3000") {
          if (sign == "+") s.later_qty += q, s.later_value += v;
          else if (sign == "-" || yearly) s.later_qty -= q, s.later_value -= v;
        }
      }
    };
    add(Data() + "OBRP.DBF", true);
    if (yearly) add(Data() + "ARCH/OBRP.DBF", false);

    struct Group {
      uint32_t first = 0;
      double start_qty = 0, start_value = 0;
      double stored[6] = {};
    };
    std::map<std::string, Group> cards;
    const char* const stored[6] = {"STANAKT", "WARTAKT", yearly ? "PRZYR_IL" : "PRZYM_IL",
                                   yearly ? "PRZYR_WAR" : "PRZYM_WAR", yearly ? "ROZR_IL" : "ROZM_IL",
                                   yearly ? "ROZR_WAR" : "ROZM_WAR"};
    auto km = Inspect(Data() + "KM.DBF");
    for (uint32_t r = 1; km && r <= km->RecCount(); ++r) {
      EXPECT_TRUE(km->GoTo(r).ok());
      if (km->Deleted()) continue;
      Group& c = cards[km->Get("MAGAZYN").str() + "/" + km->Get("SWW").str()];
      if (c.first == 0) c.first = r;
      c.start_qty += km->Get(yearly ? "STANR_IL" : "STANM_IL").num();
      c.start_value += km->Get(yearly ? "STANR_WAR" : "STANM_WAR").num();
      for (int i = 0; i < 6; ++i) c.stored[i] += km->Get(stored[i]).num();
    }
    const char* const labels[6] = {"STAN IL.", "STAN WAR.", "PRZY.IL.", "PRZY.WAR.", "ROZ.IL.", "ROZ.WAR."};
    std::set<std::string> out;
    for (const auto& [key, c] : cards) {
      const Sums& s = lines[key];
      double computed[6] = {c.start_qty + s.in_qty - s.out_qty, c.start_value + s.in_value - s.out_value,
                            s.in_qty, s.in_value, s.out_qty, s.out_value};
      double compared[6];
      for (int i = 0; i < 6; ++i) compared[i] = c.stored[i];
      if (yearly) compared[0] -= s.later_qty, compared[1] -= s.later_value;
      else computed[0] += s.later_qty, computed[1] += s.later_value;
      for (int i = 0; i < 6; ++i) {
        const auto cents = [&](double x) {
          return std::llround((i % 2 == 0 ? std::round(x * 1000) / 1000 : x) * 100);
        };
        if (cents(compared[i]) == cents(computed[i])) continue;
        const size_t slash = key.find('/');
        std::string item = key.substr(slash + 1);
        item.erase(item.find_last_not_of(' ') + 1);
        out.insert(Finding(key.substr(0, slash), item, labels[i], c.stored[i], computed[i], static_cast<int>(c.first)));
      }
    }
    return out;
  }

  // The cards FAULTS.txt names under `rule`.
  static std::set<std::string> Planted(const std::string& rule) {
    std::set<std::string> out;
    std::ifstream faults(root_->path() + "/FAULTS.txt");
    for (std::string line; std::getline(faults, line);) {
      for (size_t at = line.find("\t" + rule + "="); at != std::string::npos; at = line.find("\t" + rule + "=", at + 1)) {
        const size_t from = at + rule.size() + 2;
        out.insert(line.substr(from, line.find('\t', from) - from));
      }
    }
    return out;
  }

  static std::set<std::string> Cards(const std::set<std::string>& findings) {
    std::set<std::string> out;
    for (const std::string& f : findings) out.insert(f.substr(0, f.find(' ')));
    return out;
  }

  // The demo plants a card of each kind the comparisons catch.
  static void ExpectEveryKind(const std::set<std::string>& found) {
    for (const char* kind : {"STAN IL.", "STAN WAR.", "PRZY.IL.", "PRZY.WAR.", "ROZ.IL.", "ROZ.WAR."}) {
      bool seen = false;
      for (const std::string& f : found) seen = seen || f.find(std::string(" ") + kind + " ") != std::string::npos;
      EXPECT_TRUE(seen) << kind;
    }
  }

  static TempDir* root_;
  static bool built_;
};
TempDir* StockTurnoversOnDemoTest::root_ = nullptr;
bool StockTurnoversOnDemoTest::built_ = false;

TEST_F(StockTurnoversOnDemoTest, MonthlyFindsWhatAPlainPassFindsAndThePlantedFaults) {
  const std::set<std::string> found = Run("KONTR_ILM", std::string(kAllSwitches) + "{Wait}");
  EXPECT_EQ(found, Expected(false));
  EXPECT_EQ(Cards(found), Planted("ilm"));
  ExpectEveryKind(found);
}

TEST_F(StockTurnoversOnDemoTest, YearlyWithTheArchiveFindsWhatAPlainPassFindsAndThePlantedFaults) {
  const std::set<std::string> found = Run("KONTR_ILR", std::string("{Enter}") + kAllSwitches + "{Wait}");
  EXPECT_EQ(found, Expected(true));
  EXPECT_EQ(Cards(found), Planted("ilr"));
  ExpectEveryKind(found);
}

}  // namespace
}  // namespace stock
