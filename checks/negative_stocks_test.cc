// The negative stocks list driven through the headless console on small
// stock card and delivery specification tables: what the scan shows, what
// the list window shows and prints, the work table and the report.
#include "checks/negative_stocks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "checks/module.h"
#include "console/text.h"
#include "data/data_testing.h"
#include "xbase/dates.h"
#include "xbase/expr.h"

namespace checks {
namespace {

using data::testing::C;
using data::testing::DataFixture;
using data::testing::Inspect;
using data::testing::MakeCurrent;
using data::testing::N;
using shell::testing::InDirectory;
using shell::testing::Utf8;
using xb::testing::ReadAll;
using xb::testing::TempDir;

constexpr int kKm = 72, kKmp = 73, kWorkArea = 251, kReportArea = 255;

struct Card {
  std::string warehouse;
  std::string item;
  double quantity;
};

std::string Today() { return xb::Dtoc(xb::Today(), xb::GetSettings()); }

class NegativeStocksTest : public ::testing::Test {
 protected:
  NegativeStocksTest() : cwd_(dir_.path()) {
    // The module's data sets would resolve the directory keys through a
    // chosen data set; the fixture's stand in for it.
    auto directories = f_.session().hooks().drive_path;
    ConnectModule(f_.session());
    f_.session().hooks().drive_path = directories;
  }

  // The cards in this natural order, with the installation's item-index
  // width and decimals of the current stock.
  void MakeCards(int id, const std::vector<Card>& cards, int width = 10, int decimals = 4) {
    data::testing::Fields keys = {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0},
                                  {"SWW", 'C', static_cast<uint16_t>(width), 0}};
    if (id == kKmp) keys.push_back({"NRKOL", 'C', 6, 0});
    keys.push_back({"STANAKT", 'N', 15, static_cast<uint8_t>(decimals)});
    std::vector<data::testing::Record> records;
    for (const Card& c : cards)
      records.push_back({{"WYR", C("M")}, {"MAGAZYN", C(c.warehouse)}, {"SWW", C(c.item)}, {"STANAKT", N(c.quantity)}});
    MakeCurrent(f_, id, keys, records);
  }

  void Run(std::string_view script) {
    f_.shell().Keys(script);
    KONTR_UJ2(f_.session());
  }

  // The report stays open (exclusively) after a check: closed first, as
  // the next station would find it.
  std::vector<std::string> Report() {
    (void)f_.areas().Close(kReportArea);
    auto t = Inspect(f_.File("05_BA2", "RAPMZKTL.DBF"));
    if (!t) return {};
    std::vector<std::string> lines;
    for (std::string l : data::testing::Column(*t, "POLE")) lines.push_back(Utf8(l.erase(l.find_last_not_of(' ') + 1)));
    return lines;
  }

  std::unique_ptr<xb::Table> Findings() { return Inspect(f_.File("05_BA2", "ROBKK.DBF")); }

  // The screen at the wait where the pass was paused (row 24 names the card
  // under examination), the n-th of them.
  const console::Screen* Paused(int n = 0) {
    for (const console::Screen& s : f_.shell().waits()) {
      if (Utf8(s.RowText(24)).rfind(" Kontrolowana pozycja: ", 0) == 0 && n-- == 0) return &s;
    }
    return nullptr;
  }

  static std::string Text(const console::Screen& s, int row, int from, int length) {
    return Utf8(s.RowText(row).substr(static_cast<size_t>(from), static_cast<size_t>(length)));
  }

  TempDir dir_;
  InDirectory cwd_;
  DataFixture f_;
};

// A finding as the scan, the list window and the printed list show it from
// column 2, with an item index of 10 characters.
std::string Row(std::string_view warehouse, std::string_view item, std::string_view quantity, int record) {
  char number[16];
  std::snprintf(number, sizeof number, "%10d", record);
  std::string s = std::string(warehouse) + "   " + std::string(item);
  s.resize(3 + 3 + 10 + 1, ' ');
  return s + std::string(15 - quantity.size(), ' ') + std::string(quantity) + " " + number;
}

TEST_F(NegativeStocksTest, StocksBelowZeroAreListedInCardOrderAndCounted) {
  MakeCards(kKm, {{"002", "A", -3}, {"001", "B", 0}, {"001", "C", -0.0001}, {"001", "A", 7}});
  Run("{Enter}{Esc}");

  // The list window waits for its key with the two findings under the
  // column line.
  const console::Screen& list = f_.shell().WaitScreen(-1);
  EXPECT_EQ(Text(list, 5, 1, 44), " Mag.  Indeks               Ilość    Nr rek.");
  EXPECT_EQ(Text(list, 6, 2, 43), Row("001", "C", "-0.0001", 3));
  EXPECT_EQ(Text(list, 7, 2, 43), Row("002", "A", "-3.0000", 1));
  EXPECT_EQ(Text(list, 8, 1, 78), std::string(78, ' '));
  EXPECT_EQ(Text(list, 23, 1, 13), " Wydruk - F9 ");

  auto t = Findings();
  ASSERT_TRUE(t);
  ASSERT_EQ(t->RecCount(), 2u);
  ASSERT_TRUE(t->GoTo(1).ok());
  EXPECT_EQ(t->Get("SWW").str(), "C" + std::string(9, ' '));
  EXPECT_DOUBLE_EQ(t->Get("STANAKT").num(), -0.0001) << "the finding keeps the installation's decimals";
  EXPECT_EQ(t->Get("NREK").num(), 3);

  EXPECT_EQ(Report(), (std::vector<std::string>{"Data:" + Utf8(Today()) + " Kontrola stanów ujemnych w KM",
                                                "Znaleziono stany ujemne w KM w ilości:    2"}));
  EXPECT_EQ(f_.areas().table(kKm), nullptr);
  EXPECT_EQ(f_.areas().table(kWorkArea), nullptr);
}

// Stock cards or delivery specifications, each with the installation's
// item-index width and decimals, which the work table follows.
TEST_F(NegativeStocksTest, EitherTableWithItsOwnWidths) {
  struct Case {
    const char* keys;
    int id;
    int width, decimals;
    const char* name;
  };
  for (const Case& c : {Case{"{Enter}{Esc}", kKm, 6, 3, "KM"}, Case{"{Right}{Enter}{Esc}", kKmp, 8, 4, "KMP"}}) {
    SCOPED_TRACE(c.name);
    (void)f_.areas().Close(kReportArea);
    std::filesystem::remove(f_.File("05_BA2", "RAPMZKTL.DBF"));
    MakeCards(c.id, {{"001", "X", 1}, {"001", "Y", -2}}, c.width, c.decimals);
    Run(c.keys);
    auto t = Findings();
    ASSERT_TRUE(t);
    EXPECT_EQ(data::testing::FieldOf(*t, "SWW")->len, c.width);
    EXPECT_EQ(data::testing::FieldOf(*t, "MAGAZYN")->len, 3);
    EXPECT_EQ(data::testing::FieldOf(*t, "STANAKT")->len, 17);
    EXPECT_EQ(data::testing::FieldOf(*t, "STANAKT")->dec, c.decimals);
    EXPECT_EQ(data::testing::FieldOf(*t, "NREK")->len, 10);
    EXPECT_EQ(t->RecCount(), 1u);
    const std::string name = c.name;
    EXPECT_EQ(Report(), (std::vector<std::string>{"Data:" + Utf8(Today()) + " Kontrola stanów ujemnych w " + name,
                                                  "Znaleziono stany ujemne w " + name + " w ilości:    1"}));
    EXPECT_EQ(f_.areas().table(c.id), nullptr);
  }
}

TEST_F(NegativeStocksTest, NoFindingsShowsAnEmptyListAndReportsTheDateOnly) {
  MakeCards(kKm, {{"001", "A", 0}, {"001", "B", 5}});
  Run("{Enter}{Wait}");
  EXPECT_TRUE(f_.shell().EverShown("Brak pozycji."));
  EXPECT_EQ(Report(), (std::vector<std::string>{"Data:" + Utf8(Today()) + " Kontrola stanów ujemnych w KM"}));
  ASSERT_TRUE(Findings());
  EXPECT_EQ(Findings()->RecCount(), 0u);
}

TEST_F(NegativeStocksTest, EscAtTheQuestionChecksNothing) {
  MakeCards(kKm, {{"001", "A", -1}});
  Run("{Esc}");
  EXPECT_FALSE(std::filesystem::exists(f_.File("05_BA2", "ROBKK.DBF")));
  EXPECT_TRUE(Report().empty());
  EXPECT_EQ(f_.areas().table(kKm), nullptr);
}

// Twenty negative cards among 128: the pass is paused after the 64th card
// (fifteen findings so far) and after the last one.
TEST_F(NegativeStocksTest, FindingsFillRowsEightToTwentyTwoThenScroll) {
  std::vector<Card> cards;
  std::vector<std::string> negative;
  for (int i = 0; i < 128; ++i) {
    char item[8];
    std::snprintf(item, sizeof item, "I%03d", i);
    const bool below = (i < 60 && i % 4 == 1) || (i >= 64 && i % 12 == 0 && negative.size() < 20);
    cards.push_back({"001", item, below ? -1.0 - i : 1});
    if (below) negative.push_back(item);
  }
  ASSERT_EQ(negative.size(), 20u);
  MakeCards(kKm, cards);
  Run("{Enter} x x{Esc}");

  const console::Screen* at64 = Paused(0);
  ASSERT_TRUE(at64);
  EXPECT_EQ(Text(*at64, 24, 1, 30), "Kontrolowana pozycja: 001   I0");
  EXPECT_EQ(Text(*at64, 24, 29, 4), "I063");
  for (int row : {6, 7}) EXPECT_EQ(Text(*at64, row, 1, 77), std::string(77, ' ')) << row;
  for (int k = 0; k < 15; ++k) EXPECT_EQ(Text(*at64, 8 + k, 8, 4), negative[static_cast<size_t>(k)]) << k;

  const console::Screen* at128 = Paused(1);
  ASSERT_TRUE(at128);
  EXPECT_EQ(Text(*at128, 24, 29, 4), "I127");
  EXPECT_EQ(Text(*at128, 5, 1, 14), " Mag.  Indeks ") << "the column line stays";
  for (int k = 3; k < 20; ++k) EXPECT_EQ(Text(*at128, 3 + k, 8, 4), negative[static_cast<size_t>(k)]) << k;
  EXPECT_EQ(Findings()->RecCount(), 20u);
}

// A space pauses the pass until the next key; Esc, waiting or ending the
// pause, stops it.  What was found so far is kept, listed and reported,
// and the report says the check was stopped.
TEST_F(NegativeStocksTest, SpacePausesAndEscStopsThePass) {
  std::vector<Card> cards;
  for (int i = 0; i < 100; ++i) cards.push_back({"001", "I" + std::to_string(100 + i), -1});
  for (const char* keys : {"{Enter} {Esc}{Esc}", "{Enter}{Esc}{Esc}"}) {
    SCOPED_TRACE(keys);
    (void)f_.areas().Close(kReportArea);
    std::filesystem::remove(f_.File("05_BA2", "RAPMZKTL.DBF"));
    MakeCards(kKm, cards);
    Run(keys);
    if (std::string_view(keys).find(' ') != std::string_view::npos) {
      const console::Screen* paused = Paused(0);
      ASSERT_TRUE(paused);
      EXPECT_EQ(Text(*paused, 24, 29, 4), "I163");
    }
    EXPECT_EQ(Findings()->RecCount(), 64u);
    const std::vector<std::string> report = Report();
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[1], "Znaleziono stany ujemne w KM w ilości:   64");
    EXPECT_EQ(report[2], "Kontrola przerwana klawiszem ESC");
  }
}

// F9 in the list prints it into a file (no screen preview is offered);
// leaving the list keeps the findings in ROBKK.DBF until the next run.
TEST_F(NegativeStocksTest, PrintedFromTheListAndKeptUntilTheNextRun) {
  MakeCards(kKm, {{"001", "A", -1.5}, {"002", "B", 2}, {"003", "C", -20000}});
  Run("{Enter}{F9}{Down}{Enter}UJEMNE{Enter}{Wait}{Esc}{Wait}{Esc}");
  EXPECT_FALSE(f_.shell().EverShown("Ekran"));
  const std::string printed = Utf8(ReadAll(dir_.path() + "/UJEMNE.PRN"));
  EXPECT_NE(printed.find("Kontrola - stany ujemne w KM"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\r\nMagazyn Indeks               Ilość Nr rekordu\r\n" + [] {
    std::string d;
    for (int i = 0; i < 30; ++i) d += " -";
    return d + " ";
  }() + "\r\n  " + Row("001", "A", "-1.5000", 1) + "\r\n  " + Row("003", "C", "-20,000.0000", 3) + "\r\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("KONIEC ZESTAWIENIA"), std::string::npos);

  ASSERT_TRUE(Findings());
  EXPECT_EQ(Findings()->RecCount(), 2u);

  // The next run starts the work table afresh.
  MakeCards(kKm, {{"001", "A", 4}, {"002", "B", -2}});
  Run("{Enter}{Esc}");
  auto t = Findings();
  ASSERT_EQ(t->RecCount(), 1u);
  ASSERT_TRUE(t->GoTo(1).ok());
  EXPECT_EQ(t->Get("MAGAZYN").str(), "002");
}


// On a generated installation, run by name as the checks menu runs it: the
// findings are exactly the stock cards the generator drove below zero.
TEST(NegativeStocksOnDemoTest, FindsTheCardsTheGeneratorDroveBelowZero) {
  const std::string mzdemo = MZ_BUILD_DIR "/mzdemo";
  if (::access(mzdemo.c_str(), X_OK) != 0) GTEST_SKIP() << "mzdemo is not built";
  TempDir root;
  ASSERT_EQ(std::system((mzdemo + " --root " + root.path() + " --seed 7 --cards 30 --lines 300 >/dev/null").c_str()),
            0);
  std::set<std::string> expected;
  std::ifstream faults(root.path() + "/FAULTS.txt");
  for (std::string line; std::getline(faults, line);) {
    const size_t at = line.find("negative=");
    if (at != std::string::npos) expected.insert(line.substr(at + 9, line.find('\t', at) - at - 9));
  }
  ASSERT_FALSE(expected.empty());

  InDirectory cwd(root.path());
  shell::testing::ShellFixture station("{Enter}{Wait}{Esc}", root.path());
  ConnectModule(station.session());
  station.session().hooks().drive_path = [](std::string_view) { return std::string("\\QX\\DANE\\ZES2\\"); };
  const shell::Callback* check = station.session().callbacks().Find("KONTR_UJ2");
  ASSERT_NE(check, nullptr);
  std::vector<xb::Value> args;
  (*check)(station.session(), args);

  auto t = Inspect(root.path() + "/QX/DANE/ZES2/ROBKK.DBF");
  ASSERT_TRUE(t);
  std::set<std::string> found;
  for (uint32_t r = 1; r <= t->RecCount(); ++r) {
    ASSERT_TRUE(t->GoTo(r).ok());
    std::string item = t->Get("SWW").str();
    item.erase(item.find_last_not_of(' ') + 1);
    found.insert(t->Get("MAGAZYN").str() + "/" + item);
    EXPECT_LT(t->Get("STANAKT").num(), 0);
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace checks
