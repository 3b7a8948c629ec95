// The results browser of the stock checks, reached the operator's way: the
// real checks run on small card, product, turnover and specification
// tables with a key script, then the browser's screens, windows and
// printout are read.
#include "stock/results_browser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checks/module.h"
#include "console/text.h"
#include "data/data_testing.h"
#include "data/dictionary.h"
#include "data/table_ids.h"
#include "stock/stock_turnovers.h"
#include "xbase/dates.h"

namespace stock {
namespace {

using data::testing::C;
using data::testing::DataFixture;
using data::testing::Fields;
using data::testing::MakeCurrent;
using data::testing::N;
using data::testing::Record;
using shell::testing::InDirectory;
using shell::testing::Utf8;
using xb::testing::ReadAll;
using xb::testing::TempDir;

using data::ids::kArp, data::ids::kKc, data::ids::kKm, data::ids::kKmp, data::ids::kOb, data::ids::kObp;

// Runs the check's options menu ("1 Wykonaj"); the pass then looks at no
// key the script holds for the browser.
constexpr const char* kRun = "{Enter}{Wait}";

xb::Value D(int y, int m, int d) { return xb::Value::Date(xb::JulianFromYmd(y, m, d)); }

class ResultsBrowserTest : public ::testing::Test {
 protected:
  ResultsBrowserTest() : cwd_(dir_.path()) {
    auto directories = f_.session().hooks().drive_path;
    checks::ConnectModule(f_.session());
    f_.session().hooks().drive_path = directories;
    f_.session().vars().Public("MKCMC", C("2503"));
    f_.session().vars().Public("NSSS", C(""));
    Products({});
    Specs({});
    Make(kOb, LineFields(), {});
    Turnovers(kObp, {});
    Turnovers(kArp, {});
  }

  // A table of the dictionary's structure with `extra` fields first, its
  // stale indexes gone (the open rebuilds them).
  void Make(int id, const Fields& extra, const std::vector<Record>& records) {
    std::optional<data::Entry> e = data::VELTFILE(f_.session(), id);
    ASSERT_TRUE(e);
    data::VELTPREPARE(f_.session(), *e);
    for (const data::IndexSpec& index : e->indexes) std::filesystem::remove(f_.Host(e->directory + index.file));
    MakeCurrent(f_, id, extra, records);
  }

  static Fields LineFields() {
    return {{"WYR", 'C', 1, 0},  {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0}, {"PRZYROZ", 'C', 1, 0},
            {"NRDOK", 'C', 10, 0}, {"WYR1", 'C', 1, 0},  {"MAG1", 'C', 3, 0},    {"OPIS", 'C', 30, 0},
            {"SWW", 'C', 10, 0},
            {"DATAD", 'D', 8, 0},  {"DATAKS", 'C', 4, 0}, {"ILOSC", 'N', 15, 3},  {"DODAT", 'C', 10, 0}};
  }

  // Stock cards of warehouse "001" (unless the record says otherwise).
  void Cards(std::vector<Record> cards) {
    for (Record& r : cards) r.insert(r.begin(), {{"WYR", C("M")}, {"MAGAZYN", C("001")}});
    Make(kKm, {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}}, cards);
  }
  // Cards whose current stock is off by one from the start of the month:
  // a finding "STAN IL." each, in the order of the names.
  void FindingCards(int n) {
    std::vector<Record> cards;
    for (int i = 1; i <= n; ++i) cards.push_back({{"SWW", C(Item(i))}, {"STANAKT", N(1)}});
    Cards(cards);
  }
  static std::string Item(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "I%03d", i);
    return b;
  }

  void Products(const std::vector<Record>& products) {
    Fields fields = {{"SWW", 'C', 10, 0}};
    for (const char* f : {"STANAKT", "STANR_IL", "PRZYR_IL", "ROZR_IL", "STANM_IL", "PRZYM_IL", "ROZM_IL"})
      fields.push_back({f, 'N', 15, 3});
    Make(kKc, fields, products);
  }

  void Specs(const std::vector<Record>& lines) {
    Make(kKmp,
         {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"NRKOL", 'C', 6, 0},
          {"STANAKT", 'N', 15, 3}, {"DOSTAWCA", 'C', 15, 0}, {"RODZDOK", 'C', 2, 0}},
         lines);
  }

  struct Turnover {
    std::string wyr, wh, item, kind, sign, number;
    xb::Value date;
    std::string month;
    double quantity, price;
  };
  void Turnovers(int id, const std::vector<Turnover>& lines) {
    std::vector<Record> records;
    for (const Turnover& l : lines) {
      records.push_back({{"WYR", C(l.wyr)}, {"MAGAZYN", C(l.wh)}, {"SWW", C(l.item)}, {"RODZDOK", C(l.kind)},
                         {"PRZYROZ", C(l.sign)}, {"NRDOK", C(l.number)}, {"DATAD", l.date},
                         {"DATAKS", C(l.month)}, {"ILOSC", N(l.quantity)}, {"CENA", N(l.price)}});
    }
    Make(id, LineFields(), records);
  }

  // Each run starts its waits afresh, so that -1 is the last of this run.
  void Monthly(std::string_view script) {
    Run(script);
    KONTR_ILM(f_.session());
  }
  // "Tak" takes the archive in.
  void Yearly(bool archive, std::string_view script) {
    Run(std::string(archive ? "{Enter}" : "{Right}{Enter}") + std::string(script));
    KONTR_ILR(f_.session());
  }
  void Run(std::string_view script) {
    first_ = f_.shell().waits().size();
    f_.shell().Keys(script);
  }

  // Wait `w` of the last run (negative counts from its end).
  const console::Screen& Screen(int w) { return f_.shell().WaitScreen(w < 0 ? w : static_cast<int>(first_) + w); }
  // Row `row` of that wait without trailing blanks, and some of its cells.
  std::string Line(int w, int row) {
    std::string s = Utf8(Screen(w).RowText(row));
    return s.erase(s.find_last_not_of(' ') + 1);
  }
  std::string Cells(int w, int row, int col, int length) {
    return Utf8(Screen(w).RowText(row).substr(static_cast<size_t>(col), static_cast<size_t>(length)));
  }
  bool Shown(std::string_view text) {
    const auto& waits = f_.shell().waits();
    for (size_t w = first_; w < waits.size(); ++w) {
      if (f_.shell().ScreenText(waits[w]).find(text) != std::string::npos) return true;
    }
    return false;
  }

  TempDir dir_;
  InDirectory cwd_;
  DataFixture f_;
  size_t first_ = 0;
};

// A finding's row from column 2, the item index 10 wide.
std::string FindingRow(const std::string& item, const char* stored, const char* computed, const char* label, int rec) {
  char b[96];
  std::snprintf(b, sizeof b, "001 %-10s %15s  %15s  %-10s %6d", item.c_str(), stored, computed, label, rec);
  return b;
}

// A row of the work area's box: the texts (UTF-8) at their columns.
std::string BoxRow(const std::vector<std::pair<int, std::string>>& texts) {
  std::string row(78, ' ');
  for (const auto& [col, text] : texts) {
    const std::string cp852 = console::Text(text);
    row.replace(static_cast<size_t>(col - 1), cp852.size(), cp852);
  }
  return Utf8("\xB3" + row + "\xB3");
}

// A figure right-aligned in the 15 places of its picture.
std::string Fig(const std::string& shown) { return std::string(15 - shown.size(), ' ') + shown; }

// The window opens on the last page of findings, the first of its rows
// highlighted; with none there is only "Brak danych do przeglądania".
// The hint names the archive after the yearly check alone.
TEST_F(ResultsBrowserTest, OpensOnTheLastPageOfTheFindings) {
  struct Case {
    int findings;
    bool yearly;
    int first_shown;  // 0: no window
  };
  const Case cases[] = {{0, false, 0}, {5, false, 1}, {18, false, 1}, {30, false, 13}, {30, true, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.findings << (c.yearly ? " yearly" : " monthly"));
    FindingCards(c.findings);
    if (c.findings == 0) Cards({{{"SWW", C("A")}}});
    if (c.yearly) Yearly(false, kRun);
    else Monthly(kRun);
    if (c.first_shown == 0) {
      EXPECT_FALSE(Shown("Dodatkowe funkcje"));
      EXPECT_TRUE(Shown("Brak danych do przeglądania"));
      continue;
    }
    const int last = std::min(c.findings, c.first_shown + 17);
    for (int row = 5; row <= 22; ++row) {
      const int i = c.first_shown + row - 5;
      EXPECT_EQ(Cells(-1, row, 2, 66), i <= last ? FindingRow(Item(i), "1.0000", "0.0000", "STAN IL.", i)
                                                 : std::string(66, ' '))
          << row;
    }
    EXPECT_EQ(Cells(-1, 5, 1, 1), ">");
    EXPECT_EQ(Cells(-1, 6, 1, 1), " ");
    const std::string hint = c.yearly ? "Dodatkowe funkcje:  d -wydruk, o -obroty, a-obroty z archiwum, c -KC, m -KM"
                                      : "Dodatkowe funkcje:  d -wydruk, o -obroty, c -KC, m -KM";
    EXPECT_EQ(Cells(-1, 23, 1, static_cast<int>(hint.size())), hint);
  }
}

// Every key of the browser, in either case: the window it opens, and
// after it the browser as it was, on the finding that was current (the
// card window opened next shows that finding again).
TEST_F(ResultsBrowserTest, KeysOpenTheirWindowsAndLeaveTheBrowserAsItWas) {
  Cards({{{"SWW", C("A")}, {"STANAKT", N(1)}},
         {{"SWW", C("B")}, {"STANAKT", N(2)}},
         {{"SWW", C("C")}, {"STANAKT", N(3)}}});
  Turnovers(kObp, {{"M", "001", "B", "PZ", "+", "1", D(2025, 3, 3), "2501", 2, 1}});
  Specs({{{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C("B")}, {"NRKOL", C("S33001")}, {"STANAKT", N(2)}}});
  struct Case {
    const char* key;
    const char* leave;  // "": the key opens nothing
    const char* shown;
  };
  const Case cases[] = {
      {"o", "{Esc}", " DOKUMENT      DATA   MIES"},
      {"O", "{Esc}", " DOKUMENT      DATA   MIES"},
      {"{F4}", "{Esc}", " DOKUMENT      DATA   MIES"},
      {"a", "{Enter}", "Zbiór archiwum obrotów zamknięty"},
      {"A", "{Enter}", "Zbiór archiwum obrotów zamknięty"},
      {"{Shift+F4}", "{Enter}", "Zbiór archiwum obrotów zamknięty"},
      {"c", " ", "CENA AKTUALNA - KC"},
      {"C", " ", "CENA AKTUALNA - KC"},
      {"m", " ", "CENA AKTUALNA - KC"},
      {"M", " ", "CENA AKTUALNA - KC"},
      {"{F3}", " ", "CENA AKTUALNA - KC"},
      {"{F2}", "{Esc}", "   DATA DOSTAWCA      DOKUMENT"},
      {"d", "{Esc}", "Drukarka"},
      {"D", "{Esc}", "Drukarka"},
      {"x", "", ""},
      {"{F9}", "", ""},
  };
  const std::string second = FindingRow("B", "2.0000", "0.0000", "STAN IL.", 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Monthly(std::string(kRun) + "{Down}" + c.key + c.leave + "m {Esc}");
    const bool window = *c.leave != '\0';
    // The waits from the end: the browser left by Esc, the card window
    // after the key, the browser after the key's window, that window, the
    // browser when the key came.
    const int after = -3, opened = -4, before = window ? -5 : -4;
    if (window) {
      EXPECT_NE(f_.shell().ScreenText(Screen(opened)).find(c.shown), std::string::npos);
    }
    EXPECT_EQ(f_.shell().ScreenText(Screen(after)), f_.shell().ScreenText(Screen(before)));
    EXPECT_EQ(Cells(before, 6, 1, 67), ">" + second);
    EXPECT_EQ(Cells(-2, 5, 2, 66), second);
    EXPECT_TRUE(f_.shell().ScreenText(Screen(-1)).find("CENA AKTUALNA") == std::string::npos);
  }
}

// The turnover window: the card's figures over its lines in the order of
// their dates, and the receipts of the warehouse's item over the whole
// table (of any kind of unit), their values unrounded, on the bottom row;
// the archive after the yearly check that took it in.  A card without
// lines has "Brak obrotów", one without its product card blanks and zeros.
TEST_F(ResultsBrowserTest, TurnoverWindow) {
  Cards({{{"SWW", C("A")}, {"STANAKT", N(10.5)}, {"STANR_IL", N(3)}, {"STANM_IL", N(4)}, {"STANR_WAR", N(30)},
          {"STANM_WAR", N(1234.5)}, {"PRZYM_IL", N(10.666)}, {"ROZM_IL", N(4)}},
         {{"SWW", C("B")}, {"STANAKT", N(1)}}});
  Products({{{"SWW", C("A")}, {"NAZWA", C(console::Text("Śruba"))}, {"NAZWA1", C("M8")}, {"STANAKT", N(20.25)}}});
  Turnovers(kObp, {
                      {"M", "001", "A", "WZ", "-", "0000002", D(2025, 3, 9), "2503", 4, 2.5},
                      {"M", "001", "A", "PZ", "+", "0000001", D(2025, 3, 5), "2503", 10.333, 1.25},
                      {"M", "001", "A", "PZ", "+", "0000005", D(2025, 3, 7), "2503", 0.333, 1.25},
                      {"M", "002", "A", "PZ", "+", "0000003", D(2025, 3, 5), "2503", 100, 1},
                      {"X", "001", "A", "PZ", "+", "0000004", D(2025, 3, 5), "2503", 1, 1},
                  });
  Turnovers(kArp, {{"M", "001", "A", "PZ", "+", "0000009", D(2024, 12, 1), "2412", 7, 3}});

  Monthly(std::string(kRun) + "o{Esc}{End}o{Enter}");
  const int lines = -5, none = -2;
  EXPECT_EQ(Cells(lines, 5, 2, 72), FindingRow("A", "10.5000", "10.6660", "STAN IL.", 1) + "  STAN");
  EXPECT_EQ(Screen(lines).At(5, 2).attr, f_.session().Enh(shell::C_S));
  EXPECT_EQ(Line(lines, 6), BoxRow({{8, "Śruba"}, {60, "KC"}, {63, "         20.250"}}));
  EXPECT_EQ(Line(lines, 7), BoxRow({{8, "M8"}, {60, "KM"}, {63, Fig("10.5000")}}));
  EXPECT_EQ(Line(lines, 8), BoxRow({{2, "Stan pocz.roku  - ilość"}, {28, Fig("3.0000")}, {50, "Wartość:"},
                                    {60, Fig("30.00")}}));
  EXPECT_EQ(Line(lines, 9), BoxRow({{2, "Stan pocz.mies. - ilość"}, {28, Fig("4.0000")}, {50, "Wartość:"},
                                    {60, Fig("1,234.50")}}));
  EXPECT_EQ(Cells(lines, 11, 1, 74), " DOKUMENT      DATA   MIES           ILOŚĆ            CENA         WARTOŚĆ");
  const auto line = [](const char* doc, const char* date, const char* month, const char* qty, const char* price,
                       const char* value) {
    return BoxRow({{2, doc}, {17, date}, {26, month}, {31, Fig(qty)}, {47, Fig(price)}, {63, Fig(value)}});
  };
  EXPECT_EQ(Cells(lines, 12, 1, 1), ">");
  EXPECT_EQ(Line(lines, 13), line("PZ+ 0000005", "25.03.07", "2503", "0.3330", "1.25", "0.42"));
  EXPECT_EQ(Line(lines, 14), line("WZ- 0000002", "25.03.09", "2503", "4.0000", "2.50", "10.00"));
  EXPECT_EQ(Line(lines, 15).substr(0, 3), "└");
  // 10.333 + 0.333 + 1 received; 12.91625 + 0.41625 + 1.00 in value.
  EXPECT_EQ(Line(lines, 24), " I+:            11.6660 W+:             14.33");
  EXPECT_TRUE(f_.shell().ScreenText(Screen(none)).find("Brak obrotów") != std::string::npos);
  EXPECT_EQ(Line(none, 6), BoxRow({{60, "KC"}, {63, "          0.000"}}));

  Yearly(true, std::string(kRun) + "{Shift+F4}{Esc}");
  // A list of one line has no marker of the highlighted one.
  EXPECT_EQ(Line(-2, 12), line("PZ+ 0000009", "24.12.01", "2412", "7.0000", "3.00", "21.00"));
  EXPECT_EQ(Line(-2, 24), " I+:             7.0000 W+:             21.00");
  Yearly(false, std::string(kRun) + "{Shift+F4}{Enter}");
  EXPECT_TRUE(Shown("Zbiór archiwum obrotów zamknięty"));
}

// The card window: the stock card's figures of the year and of the month
// under the product card's, and both current prices; a card without its
// product card shows blanks and zeros on the product's places.
TEST_F(ResultsBrowserTest, CardWindow) {
  Cards({{{"SWW", C("A")}, {"STANR_IL", N(1)}, {"PRZYR_IL", N(2)}, {"ROZR_IL", N(3)}, {"STANAKT", N(4)},
          {"STANR_WAR", N(10)}, {"PRZYR_WAR", N(20)}, {"ROZR_WAR", N(30)}, {"WARTAKT", N(40)},
          {"STANM_IL", N(5)}, {"PRZYM_IL", N(0)}, {"ROZM_IL", N(0)}, {"STANM_WAR", N(50)}, {"PRZYM_WAR", N(60)},
          {"ROZM_WAR", N(70)}, {"CENAAKT", N(10)}},
         {{"SWW", C("B")}, {"STANAKT", N(1)}}});
  Products({{{"SWW", C("A")}, {"NAZWA", C(console::Text("Nakrętka"))}, {"NAZWA1", C("M6")}, {"STANR_IL", N(11)},
             {"PRZYR_IL", N(12)}, {"ROZR_IL", N(13)}, {"STANAKT", N(14)}, {"STANM_IL", N(15)}, {"PRZYM_IL", N(16)},
             {"ROZM_IL", N(17)}, {"CENAAKT", N(1234.56)}}});
  Monthly(std::string(kRun) + "m {End}c ");
  const auto figures = [](const char* label, std::vector<std::string> shown) {
    return BoxRow({{2, label}, {15, Fig(shown[0])}, {31, Fig(shown[1])}, {47, Fig(shown[2])}, {63, Fig(shown[3])}});
  };
  const std::vector<std::string> a = {
      BoxRow({{2, FindingRow("A", "4.0000", "5.0000", "STAN IL.", 1)}}),
      BoxRow({{8, "Nakrętka"}}),
      BoxRow({{8, "M6"}}),
      BoxRow({}),
      BoxRow({}),
      BoxRow({{2, "Kartoteka:    Stan pocz.roku        Przychód         Rozchód        Stan akt"}}),
      figures("Prod. -Ilość", {"11.0000", "12.0000", "13.0000", "14.0000"}),
      figures("Magaz.-ilość", {"1.0000", "2.0000", "3.0000", "4.0000"}),
      figures("     wartość", {"10.00", "20.00", "30.00", "40.00"}),
      BoxRow({}),
      BoxRow({{2, "Kartoteka:    Stan pocz.mies        Przychód         Rozchód        Stan akt"}}),
      figures("Prod. -Ilość", {"15.0000", "16.0000", "17.0000", "14.0000"}),
      figures("Magaz.-Ilość", {"5.0000", "0.0000", "0.0000", "4.0000"}),
      figures("-\"-  Wartość", {"50.00", "60.00", "70.00", "40.00"}),
      BoxRow({}),
      BoxRow({{30, "CENA AKTUALNA - KC"}, {50, Fig("1,234.56")}}),
      BoxRow({{30, "CENA AKTUALNA - KM"}, {50, Fig("10.00")}}),
  };
  for (int row = 5; row <= 21; ++row) EXPECT_EQ(Line(-5, row), a[static_cast<size_t>(row - 5)]) << row;
  EXPECT_EQ(Line(-2, 6), BoxRow({}));
  EXPECT_EQ(Line(-2, 11), figures("Prod. -Ilość", {"0.0000", "0.0000", "0.0000", "0.0000"}));
  EXPECT_EQ(Line(-2, 20), BoxRow({{30, "CENA AKTUALNA - KC"}, {50, Fig("0.00")}}));
}

// F2 lists the specification lines of the finding's card; a card without
// them has "Brak pozycji.".
TEST_F(ResultsBrowserTest, SpecificationLines) {
  Cards({{{"SWW", C("A")}, {"STANAKT", N(1)}}, {{"SWW", C("B")}, {"STANAKT", N(1)}}});
  Specs({{{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C("A")}, {"NRKOL", C("S3f001")}, {"STANAKT", N(1)},
          {"DOSTAWCA", C("Metalex")}, {"RODZDOK", C("PZ")}, {"NRDOK", C("25/0000001")}, {"CENAZA", N(2)},
          {"CENAD", N(3)}}});
  Monthly(std::string(kRun) + "{F2}{Esc}{Down}{F2}{Wait}");
  EXPECT_EQ(Line(-5, 12), "│ 250321 Metalex       PZ 25/0000001           2.00          1.0000        3.00│");
  EXPECT_TRUE(Shown("Brak pozycji."));
}

// D prints the findings into a file: the page head of the list with the
// check's title and month, the captions of the figures, each finding with
// the two figures and their difference in the European form.
TEST_F(ResultsBrowserTest, PrintedFindings) {
  Cards({{{"SWW", C("A")}, {"STANAKT", N(1234.5)}, {"STANM_IL", N(0.25)}},
         {{"SWW", C("B")}, {"STANAKT", N(0)}, {"STANM_IL", N(2)}}});
  Monthly(std::string(kRun) + "d{Down}{Enter}BLEDY{Enter}{Wait}{Esc}");
  EXPECT_FALSE(Shown("Ekran"));
  const std::string printed = Utf8(ReadAll(dir_.path() + "/BLEDY.PRN"));
  for (const char* text : {"Wydruk błędów", "Kontrola stanów z obrotami miesięcznymi", "2503"})
    EXPECT_NE(printed.find(text), std::string::npos) << text;
  // Columns of 3, the item index (10), 15, 15, 10, 10 and 15, one blank
  // between them.
  const auto columns = [](const char* a, const char* b, const char* c, const char* d, const char* e, const char* f,
                          const char* g) {
    char out[128];
    std::snprintf(out, sizeof out, "%-3s %-10s %-15s %-15s %-10s %-10s %-15s\r\n", a, b, c, d, e, f, g);
    return Utf8(console::Text(out));
  };
  const std::string head =
      columns("Mg", "Indeks", "         W/g KM", "        W/g obr", "", "Nr Rek", "        Różnica");
  const std::string lines =
      "\r\n" + columns("001", "A", "      1.234,500", "          0,250", "STAN IL.", "         1", "      1.234,250") +
      columns("001", "B", "          0,000", "          2,000", "STAN IL.", "         2", "         -2,000");
  EXPECT_NE(printed.find("-\r\n" + head + lines + "KONIEC ZESTAWIENIA"), std::string::npos) << printed;
  // The head is as wide as the columns: 74 and the item index.
  EXPECT_NE(printed.find("\r\n" + std::string(84, '-') + "\r\n"), std::string::npos) << printed;
}

}  // namespace
}  // namespace stock
