// The negative stocks list driven through the headless console on small
// stock card and delivery specification tables: what the scan shows, what
// the list window shows and prints, the work table and the report.
#include "checks/negative_stocks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "checks/module.h"
#include "console/text.h"
#include "data/data_testing.h"
#include "data/table_ids.h"
#include "reports/check_report.h"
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

using data::ids::kKm, data::ids::kKmp;
constexpr int kWorkArea = 251, kReportArea = 255;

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

  std::vector<std::string> Report() { return data::testing::CheckReportLines(f_); }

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


// Little-endian fields of an index page, for damaging one on purpose.
uint32_t U32(const std::string& b, uint32_t off) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[off])) | static_cast<uint32_t>(static_cast<uint8_t>(b[off + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[off + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[off + 3])) << 24;
}
uint32_t U16(const std::string& b, uint32_t off) { return U32(b + "\0\0", off) & 0xFFFF; }
void SetU32(std::string* b, uint32_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[off + static_cast<uint32_t>(i)] = static_cast<char>(v >> (8 * i));
}
void SetU16(std::string* b, uint32_t off, uint32_t v) {
  for (int i = 0; i < 2; ++i) (*b)[off + static_cast<uint32_t>(i)] = static_cast<char>(v >> (8 * i));
}
// Item i of the page at `page`: its child at +0, its record number at +4.
uint32_t ItemAt(const std::string& b, uint32_t page, uint32_t i) { return page + U16(b, page + 2 + 2 * i); }

// A hundred stock cards in index order, three of them negative (the
// first, the fiftieth and the last).  Whatever damage another program left
// in the table or its index, the check lists every negative card or says
// it could not finish; a short list never reads as complete.
TEST_F(NegativeStocksTest, DamagedStockCardsAreNeverListedShort) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dbf, const std::string& ntx)> damage;
    int found;  // the cards listed when the check can finish, else 0
  };
  const auto change_index = [](const std::string& ntx, const std::function<void(std::string*)>& change) {
    std::string b = ReadAll(ntx);
    change(&b);
    xb::testing::WriteAll(ntx, b);
  };
  const Case cases[] = {
      {"the table cut short before the last card",
       [](const std::string& dbf, const std::string&) {
         auto t = Inspect(dbf);
         const off_t size = t->header_length() + 60 * t->record_length();
         t.reset();
         ASSERT_EQ(::truncate(dbf.c_str(), size), 0);
       },
       0},
      {"an index entry leads to record 999999",
       [&](const std::string&, const std::string& ntx) {
         change_index(ntx, [](std::string* b) { SetU32(b, ItemAt(*b, U32(*b, 4), 0) + 4, 999999); });
       },
       0},
      {"the index lost the last card",
       [&](const std::string&, const std::string& ntx) {
         change_index(ntx, [](std::string* b) {
           const uint32_t root = U32(*b, 4);
           const uint32_t last = U32(*b, ItemAt(*b, root, U16(*b, root)));
           SetU16(b, last, U16(*b, last) - 1);
         });
       },
       0},
      // The open finds the loop and builds the index anew.
      {"index pages form a loop",
       [&](const std::string&, const std::string& ntx) {
         change_index(ntx, [](std::string* b) {
           const uint32_t root = U32(*b, 4);
           SetU32(b, ItemAt(*b, root, 1), root);
         });
       },
       3},
      // Not damage: a deleted card stays in the index, and the count of
      // what the index leads to includes it.
      {"a deleted negative card",
       [](const std::string& dbf, const std::string&) {
         auto t = xb::Table::Open(dbf, {.mode = xb::ShareMode::kExclusive});
         ASSERT_TRUE(t.ok());
         ASSERT_TRUE((*t)->GoTo(50).ok());
         ASSERT_TRUE((*t)->Delete().ok());
         ASSERT_TRUE((*t)->Close().ok());
       },
       2},
  };
  std::vector<Card> cards;
  for (int i = 0; i < 100; ++i) {
    char item[8];
    std::snprintf(item, sizeof item, "I%03d", i);
    cards.push_back({"001", item, i == 0 ? -3.0 : i == 49 ? -7.0 : i == 99 ? -5.0 : 1.0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)f_.areas().Close(kReportArea);
    std::filesystem::remove(f_.File("05_BA2", "RAPMZKTL.DBF"));
    for (const char* file : {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}) std::filesystem::remove(f_.File("05_BA2", file));
    MakeCards(kKm, cards);
    ASSERT_TRUE(data::VELTOPEN(f_.session(), kKm));
    data::VELTCLOSE(f_.session(), kKm);
    c.damage(f_.File("05_BA2", "KM.DBF"), f_.File("05_BA2", "KM.NTX"));
    const size_t waits = f_.shell().waits().size();
    Run("{Enter}");

    const std::vector<std::string> report = Report();
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], "Data:" + Utf8(Today()) + " Kontrola stanów ujemnych w KM");
    if (c.found > 0) {
      EXPECT_EQ(report, (std::vector<std::string>{report[0], "Znaleziono stany ujemne w KM w ilości:    " +
                                                                 std::to_string(c.found)}));
      continue;
    }
    if (report.size() < 3) {
      ADD_FAILURE() << "the report reads as complete: " << ::testing::PrintToString(report);
      continue;
    }
    EXPECT_EQ(report[1].rfind("Kontrola nie została zakończona: ", 0), 0u) << report[1];
    EXPECT_EQ(report.back(), "Wykonaj indeksowanie zbioru: menu 3 Funkcje inne, 5 Indeksowanie zbiorów MZ");
    for (const std::string& line : report) EXPECT_EQ(line.find("w ilości"), std::string::npos) << line;
    // The operator is told, and no list of what the pass reached follows.
    const std::string told = f_.shell().ScreenText(f_.shell().WaitScreen(-1));
    EXPECT_NE(told.find("Kontrola nie została zakończona."), std::string::npos) << told;
    EXPECT_NE(told.find("5 Indeksowanie zbiorów MZ."), std::string::npos) << told;
    for (int w = static_cast<int>(waits); w < static_cast<int>(f_.shell().waits().size()); ++w)
      EXPECT_EQ(f_.shell().WaitRow(w, 23).find("Wydruk - F9"), std::string::npos) << w;
  }
}

// Stocks whose text is no number (as another program may leave it) are
// taken for no number at all: the report names each of them, the list
// holds the readable negative ones.
TEST_F(NegativeStocksTest, UnreadableStocksAreReportedNotMisread) {
  MakeCards(kKm, {{"001", "A", -2}, {"001", "B", 0}, {"001", "C", 0}, {"001", "D", 0}, {"001", "E", 0}, {"001", "F", 4}});
  {
    auto t = xb::Table::Open(f_.File("05_BA2", "KM.DBF"), {.mode = xb::ShareMode::kExclusive});
    ASSERT_TRUE(t.ok());
    const int field = (*t)->FieldIndex("STANAKT");
    uint32_t r = 2;
    for (const char* text : {"         -1.5e3", "         -7,000", "        - 7.000", "      -   5.000"}) {
      ASSERT_TRUE((*t)->GoTo(r++).ok());
      ASSERT_TRUE((*t)->PutRaw(field, text).ok());
    }
    ASSERT_TRUE((*t)->Close().ok());
  }
  Run("{Enter}");

  EXPECT_TRUE(f_.shell().EverShown("W zbiorze KM są nieczytelne liczby (4)."));
  auto t = Findings();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->RecCount(), 1u);
  EXPECT_EQ(Report(), (std::vector<std::string>{
                          "Data:" + Utf8(Today()) + " Kontrola stanów ujemnych w KM",
                          "Nieczytelne liczby w KM (4), kontrola ich nie oceniła:",
                          "  rekord 2, pole STANAKT: \"-1.5e3\"",
                          "  rekord 3, pole STANAKT: \"-7,000\"",
                          "  rekord 4, pole STANAKT: \"- 7.000\"",
                          "  rekord 5, pole STANAKT: \"-   5.000\"",
                          "Znaleziono stany ujemne w KM w ilości:    1",
                      }));
}

// A work table that cannot be made: the check says why, in the system's
// words, and leaves no date in the report for a check that never ran.
TEST_F(NegativeStocksTest, AWorkTableThatCannotBeMadeIsExplained) {
  const std::string dir = f_.File("05_BA2", "");
  const std::string work = f_.File("05_BA2", "ROBKK.DBF");
  struct Case {
    const char* name;
    int err;
    std::function<void()> make, undo;
  };
  const Case cases[] = {
      {"a directory named ROBKK.DBF", EISDIR, [&] { std::filesystem::create_directory(work); },
       [&] { std::filesystem::remove(work); }},
      {"a read-only data directory", EACCES, [&] { ::chmod(dir.c_str(), 0555); }, [&] { ::chmod(dir.c_str(), 0755); }},
      // The last run's findings cannot be erased: the check must not add
      // to them.
      {"a read-only data directory holding the last findings", EACCES,
       [&] {
         data::testing::MakeTable(work, {{"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"STANAKT", 'N', 17, 4},
                                         {"NREK", 'N', 10, 0}},
                                  {{{"MAGAZYN", C("009")}, {"SWW", C("OLD")}, {"STANAKT", N(-9)}, {"NREK", N(9)}}});
         ::chmod(dir.c_str(), 0555);
       },
       [&] {
         ::chmod(dir.c_str(), 0755);
         std::filesystem::remove(work);
       }},
  };
  MakeCards(kKm, {{"001", "A", -1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Permissions do not hold the superuser back.
    if (c.err == EACCES && ::geteuid() == 0) continue;
    // The tables the check opens are there, with their indexes.
    ASSERT_TRUE(data::VELTOPEN(f_.session(), kKm));
    data::VELTCLOSE(f_.session(), kKm);
    (void)f_.areas().Close(kReportArea);
    std::filesystem::remove(f_.File("05_BA2", "RAPMZKTL.DBF"));
    ASSERT_TRUE(reports::OTW_RAPORT(f_.session()));
    (void)f_.areas().Close(kReportArea);
    c.make();
    const size_t waits = f_.shell().waits().size();
    Run("{Enter}");
    c.undo();

    bool told = false;
    for (size_t w = waits; w < f_.shell().waits().size(); ++w) {
      const std::string screen = f_.shell().ScreenText(f_.shell().waits()[w]);
      told = told || (screen.find("Nie można utworzyć zbioru roboczego") != std::string::npos &&
                      screen.find(std::strerror(c.err)) != std::string::npos);
    }
    EXPECT_TRUE(told) << f_.shell().ScreenText(f_.shell().WaitScreen(-1));
    EXPECT_TRUE(Report().empty());
    EXPECT_EQ(f_.areas().table(kKm), nullptr);
  }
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
