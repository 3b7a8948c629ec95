// Stock cards against their delivery lots on small tables, run from the
// procedure on the headless console: the sums with the values rounded lot
// by lot, the price from the value over the quantity (the check's divisor
// and the correction's), a card without lots, the report's lines, the
// RAPKMKMP records, and the correction that leaves the check nothing to
// find; the lots without a card deleted only after the question.
#include "specs/cards_against_lots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checks/module.h"
#include "console/text.h"
#include "data/data_testing.h"
#include "data/work_areas.h"
#include "specs/orphan_lots.h"
#include "xbase/dates.h"
#include "xbase/table_testing.h"

namespace specs {
// A namespace of its own: the test files are compiled together in batches.
namespace cards_against_lots_test {
namespace {

using data::testing::C;
using data::testing::Inspect;
using data::testing::MakeCurrent;
using data::testing::N;
using shell::testing::Utf8;

constexpr int kKm = 72, kKmp = 73, kReportArea = 255;

struct Card {
  std::string wh, item;
  double stock = 0, value = 0, price = 0;
};

struct Lot {
  std::string wh, item;
  double quantity = 0, price = 0;
  std::string wyr = "M";
};

class CardsAgainstLotsTest : public ::testing::Test {
 protected:
  CardsAgainstLotsTest() : cwd_(dir_.path()) {
    auto directories = f_.session().hooks().drive_path;
    checks::ConnectModule(f_.session());
    f_.session().hooks().drive_path = directories;
    f_.session().vars().Public("MKCKMCENA", C("R"));
    f_.session().vars().Public("NSSS", C(""));
  }

  void Cards(const std::vector<Card>& cards) {
    std::vector<data::testing::Record> records;
    for (const Card& c : cards)
      records.push_back({{"WYR", C("M")}, {"MAGAZYN", C(c.wh)}, {"SWW", C(c.item)}, {"STANAKT", N(c.stock)},
                         {"WARTAKT", N(c.value)}, {"CENAAKT", N(c.price)}});
    MakeCurrent(f_, kKm,
                {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 4},
                 {"WARTAKT", 'N', 17, 2}, {"CENAAKT", 'N', 17, 2}},
                records);
  }

  void Lots(const std::vector<Lot>& lots) {
    std::vector<data::testing::Record> records;
    int n = 0;
    for (const Lot& l : lots) {
      char nrkol[16];
      std::snprintf(nrkol, sizeof nrkol, "S3A%03d", ++n);
      records.push_back({{"WYR", C(l.wyr)}, {"MAGAZYN", C(l.wh)}, {"SWW", C(l.item)}, {"NRKOL", C(nrkol)},
                         {"STANAKT", N(l.quantity)}, {"CENAZA", N(l.price)}});
    }
    MakeCurrent(f_, kKmp,
                {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"NRKOL", 'C', 6, 0},
                 {"STANAKT", 'N', 15, 4}, {"CENAZA", 'N', 17, 2}},
                records);
  }

  void Run(const char* mode, std::string_view script) {
    f_.shell().Keys(script);
    KM_Z_KMP(f_.session(), mode);
  }

  std::vector<Card> Stored() {
    std::vector<Card> out;
    auto t = Inspect(f_.File("05_BA2", "KM.DBF"));
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      std::string item = t->Get("SWW").str();
      out.push_back({t->Get("MAGAZYN").str(), item.erase(item.find_last_not_of(' ') + 1), t->Get("STANAKT").num(),
                     t->Get("WARTAKT").num(), t->Get("CENAAKT").num()});
    }
    return out;
  }

  // The disagreements as RAPKMKMP holds them: record number, then the
  // card's three figures and the lots' three.
  std::vector<std::vector<double>> Disagreements() {
    std::vector<std::vector<double>> out;
    data::WorkAreas& areas = data::Areas(f_.session());
    if (const int area = areas.Find("RAPKMKMP")) (void)areas.Close(area);
    auto t = Inspect(f_.File("05_BA2", "RAPKMKMP.DBF"));
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      std::vector<double> row;
      for (const char* f : {"NREKKM", "STANKM", "CENAKM", "WARTKM", "STANKMP", "CENAKMP", "WARTKMP"})
        row.push_back(t->Get(f).num());
      out.push_back(row);
    }
    return out;
  }

  std::vector<std::string> Report() {
    (void)f_.areas().Close(kReportArea);
    if (!std::filesystem::exists(f_.File("05_BA2", "RAPMZKTL.DBF"))) return {};
    auto t = Inspect(f_.File("05_BA2", "RAPMZKTL.DBF"));
    std::vector<std::string> lines;
    for (std::string l : data::testing::Column(*t, "POLE")) lines.push_back(Utf8(l.erase(l.find_last_not_of(' ') + 1)));
    t.reset();
    std::filesystem::remove(f_.File("05_BA2", "RAPMZKTL.DBF"));
    return lines;
  }

  static std::string Today() { return Utf8(xb::Dtoc(xb::Today(), xb::GetSettings())); }

  xb::testing::TempDir dir_;
  shell::testing::InDirectory cwd_;
  data::testing::DataFixture f_;
};

// The figures a check and a correction work out from a card's lots.
TEST(LotSumsTest, PricesAndAgreement) {
  struct Case {
    const char* name;
    LotSums sums;
    double checked, corrected;
  };
  const Case cases[] = {
      {"ordinary", {.quantity = 10, .value = 100.06}, 10.01, 10.01},
      {"a quantity that rounds to zero", {.quantity = 0.004, .value = 5}, 5, 1250},
      {"no lots", {}, 0, 0},
      {"a value without quantity", {.quantity = 0, .value = 7.5}, 7.5, 7.5},
      {"a third", {.quantity = 3, .value = 1}, 0.33, 0.33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(CheckedPrice(c.sums), c.checked);
    EXPECT_DOUBLE_EQ(CorrectedPrice(c.sums), c.corrected);
  }
  EXPECT_TRUE(CardAgrees(10.0004, 100, {.quantity = 10, .value = 100})) << "quantities at 3 decimals";
  EXPECT_FALSE(CardAgrees(10.001, 100, {.quantity = 10, .value = 100}));
  EXPECT_FALSE(CardAgrees(10, 100, {.quantity = 10, .value = 100.01}));
}

// The check over cards of every kind of case, in the order of warehouse
// and item; the correction then writes exactly the disagreeing cards, and
// a second check finds nothing.
TEST_F(CardsAgainstLotsTest, CheckListsTheDisagreementsAndTheCorrectionMendsThem) {
  const std::vector<Card> cards = {
      /*1*/ {"001", "VALUE", 10, 100, 10},       // 4 at 10.00 and 6 at 10.01: 100.06
      /*2*/ {"001", "AGREES", 2, 3.5, 1.75},     // 1 at 1.50 and 1 at 2.00
      /*3*/ {"001", "FOURTH", 10.0004, 20, 2},   // lots 10 at 2.00: agrees at 3 decimals
      /*4*/ {"001", "ROUNDED", 1.5, 0.02, 0.01}, // 3 lots of 0.5 at 0.01: 0.01 each, 0.03
      /*5*/ {"001", "TINY", 0, 0, 0},            // 0.004 at 1250.00: 5.00
      /*6*/ {"002", "NOLOTS", 3, 30, 10},        // no lots at all
      /*7*/ {"002", "QTY", 5, 50, 10},           // 4 at 10.00: 40.00
      /*8*/ {"002", "NONE", 0, 0, 0},            // no lots, nothing on the card: agrees
  };
  Cards(cards);
  Lots({{"001", "VALUE", 4, 10},    {"001", "VALUE", 6, 10.01},  {"001", "AGREES", 1, 1.5},
        {"001", "AGREES", 1, 2},    {"001", "FOURTH", 10, 2},    {"001", "ROUNDED", 0.5, 0.01},
        {"001", "ROUNDED", 0.5, 0.01}, {"001", "ROUNDED", 0.5, 0.01}, {"001", "TINY", 0.004, 1250},
        {"002", "QTY", 4, 10},      {"002", "NOLOTS", 9, 9, "X"}});  // another record kind is no lot of the card
  Run("K", "{Enter}{Wait}{Enter}");

  EXPECT_TRUE(f_.shell().EverShown("Wykryto    5 niezgodności KM z KMP"));
  // In the order of warehouse and item.
  EXPECT_EQ(Disagreements(), (std::vector<std::vector<double>>{{4, 1.5, 0.01, 0.02, 1.5, 0.02, 0.03},
                                                               {5, 0, 0, 0, 0.004, 5, 5},
                                                               {1, 10, 10, 100, 10, 10.01, 100.06},
                                                               {6, 3, 10, 30, 0, 0, 0},
                                                               {7, 5, 10, 50, 4, 10, 40}}));
  const std::vector<std::string> report = Report();
  ASSERT_EQ(report.size(), 13u);
  EXPECT_EQ(report[0], "Data:" + Today() + " Funkcja porównuje stan aktualny KM ze specyfikacjami dostaw");
  EXPECT_EQ(report[1], "Nr rek. Mag.  Indeks                 Il. w KM/KMP   Cena w KM/KMP   Wart.w KM/KM");
  EXPECT_EQ(report[6], "      1 001   VALUE                        10.000           10.00         100.00");
  EXPECT_EQ(report[7], "                                           10.000           10.01         100.06");
  EXPECT_EQ(report[12], "Wykryto    5 niezgodności KM z KMP");

  Run("N", "{Enter}{Wait}{Enter}");
  EXPECT_TRUE(f_.shell().EverShown("Skorygowano    5 kartotek w KM"));
  std::vector<Card> expected = cards;
  expected[0] = {"001", "VALUE", 10, 100.06, 10.01};
  expected[3] = {"001", "ROUNDED", 1.5, 0.03, 0.02};
  expected[4] = {"001", "TINY", 0.004, 5, 1250};  // the correction divides by the quantity itself
  expected[5] = {"002", "NOLOTS", 0, 0, 0};
  expected[6] = {"002", "QTY", 4, 40, 10};
  const std::vector<Card> stored = Stored();
  ASSERT_EQ(stored.size(), expected.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(expected[i].item);
    EXPECT_EQ(stored[i].item, expected[i].item);
    EXPECT_DOUBLE_EQ(stored[i].stock, expected[i].stock);
    EXPECT_DOUBLE_EQ(stored[i].value, expected[i].value);
    EXPECT_DOUBLE_EQ(stored[i].price, expected[i].price);
  }
  EXPECT_TRUE(Disagreements().empty()) << "the correction fills no list";
  (void)Report();

  Run("K", "{Enter}{Wait}{Enter}");
  EXPECT_TRUE(f_.shell().EverShown("Wykryto    0 niezgodności KM z KMP"));
  EXPECT_TRUE(Disagreements().empty());
}

// Declining changes nothing, not even the report tables.
TEST_F(CardsAgainstLotsTest, DecliningTouchesNothing) {
  Cards({{"001", "A", 1, 1, 1}});
  Lots({});
  const std::string km = xb::testing::ReadAll(f_.File("05_BA2", "KM.DBF"));
  for (const char* mode : {"K", "N"}) {
    Run(mode, "{Right}{Enter}");
    EXPECT_EQ(xb::testing::ReadAll(f_.File("05_BA2", "KM.DBF")), km);
    EXPECT_FALSE(std::filesystem::exists(f_.File("05_BA2", "RAPKMKMP.DBF")));
    EXPECT_FALSE(std::filesystem::exists(f_.File("05_BA2", "RAPMZKTL.DBF")));
  }
}

// A card another station holds through the whole correction is left as it
// was, not counted, and named in the report.
TEST_F(CardsAgainstLotsTest, ACardHeldElsewhereIsLeftAndNamed) {
  const std::vector<Card> cards = {{"001", "A", 1, 1, 1}, {"001", "HELD", 1, 1, 1}, {"001", "C", 1, 1, 1}};
  Cards(cards);
  Lots({{"001", "A", 2, 1}, {"001", "HELD", 2, 1}, {"001", "C", 2, 1}});
  for (int id : {kKm, kKmp}) {
    ASSERT_TRUE(data::VELTOPEN(f_.session(), id));
    data::VELTCLOSE(f_.session(), id);
  }
  xb::testing::HeldRecord holder(f_.File("05_BA2", "KM.DBF"), 2);
  ASSERT_TRUE(holder.held());
  f_.session().vars().Public("PRNTR", N(1));
  Run("N", "{Enter}{Wait}{Wait}{Enter}");
  EXPECT_EQ(holder.Release(), 0);

  const std::vector<Card> stored = Stored();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_DOUBLE_EQ(stored[0].stock, 2);
  EXPECT_DOUBLE_EQ(stored[1].stock, 1) << "the held card stays";
  EXPECT_DOUBLE_EQ(stored[1].value, 1);
  EXPECT_DOUBLE_EQ(stored[2].stock, 2);
  EXPECT_TRUE(f_.shell().EverShown("Skorygowano    2 kartotek w KM"));
  const std::vector<std::string> report = Report();
  EXPECT_NE(std::find(report.begin(), report.end(), "  KM rek.2 001HELD: zajęty na innym stanowisku"), report.end())
      << ::testing::PrintToString(report);
}

class OrphanLotsTest : public CardsAgainstLotsTest {
 protected:
  void Run(std::string_view script) {
    f_.shell().Keys(script);
    KOKMP(f_.session());
  }
  // The lots' items as KMP holds them, deleted ones with a "*".
  std::vector<std::string> StoredLots() {
    std::vector<std::string> out;
    auto t = Inspect(f_.File("05_BA2", "KMP.DBF"));
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      std::string item = t->Get("SWW").str();
      out.push_back((t->Deleted() ? "*" : "") + t->Get("MAGAZYN").str() + "/" + item.erase(item.find_last_not_of(' ') + 1));
    }
    return out;
  }
};

// Lots without a card, two of them one after the other: listed one by one,
// kept when the answer is "Nie", all deleted after "Tak"; a lot of another
// record kind has a card when its warehouse and item have one.
TEST_F(OrphanLotsTest, LotsWithoutACardAreDeletedOnlyAfterTheQuestion) {
  Cards({{"001", "A"}, {"002", "B"}});
  Lots({{"001", "A", 1, 1}, {"001", "GONE1", 1, 1}, {"001", "GONE2", 1, 1}, {"002", "B", 1, 1},
        {"003", "A", 1, 1}, {"002", "B", 1, 1, "X"}});
  const std::vector<std::string> all = {"001/A", "001/GONE1", "001/GONE2", "002/B", "003/A", "002/B"};

  // The information, three lots acknowledged, "Nie".
  Run("{Enter}{Wait}{Enter}{Wait}{Enter}{Wait}{Enter}{Wait}{Right}{Enter}");
  EXPECT_EQ(StoredLots(), all);
  EXPECT_TRUE(f_.shell().EverShown("mag:001 sww:GONE1"));
  const std::vector<std::string> report = Report();
  EXPECT_EQ(report, (std::vector<std::string>{
                        "Data:" + Today() + " Kontroluje, czy każda specyfikacja dostaw ma swoją kartotekę",
                        "Specyfikacje w KMP bez Kartoteki magazynowej:",
                        "mag:001 sww:GONE1      rek.KMP:     2", "mag:001 sww:GONE2      rek.KMP:     3",
                        "mag:003 sww:A          rek.KMP:     5",
                        "Ilość pozycji nie posiadających Kartoteki magazynowej:  3"}));

  Run("{Enter}{Wait}{Enter}{Wait}{Enter}{Wait}{Enter}{Wait}{Enter}");
  EXPECT_EQ(StoredLots(),
            (std::vector<std::string>{"001/A", "*001/GONE1", "*001/GONE2", "002/B", "*003/A", "002/B"}));
  const std::vector<std::string> deleting = Report();
  EXPECT_NE(std::find(deleting.begin(), deleting.end(), "Kasowanie specyfikacji bez KM"), deleting.end());

  Run("{Enter}{Wait}{Enter}");
  EXPECT_TRUE(f_.shell().EverShown("Wszystkie specyfikacje dostaw mają swoje kartoteki"));
}

// Under the book price or the average price the function only refuses.
TEST_F(OrphanLotsTest, OtherPriceMethodsAreRefused) {
  Cards({});
  Lots({{"001", "GONE", 1, 1}});
  const std::string kmp = xb::testing::ReadAll(f_.File("05_BA2", "KMP.DBF"));
  for (const auto& [method, text] : std::vector<std::pair<const char*, const char*>>{
           {"E", "Dla ceny ewidencyjnej zbiór KMP.dbf nie jest obsługiwany"},
           {"S", "Dla ceny średnioważonej zbiór KMP.dbf nie jest obsługiwany"}}) {
    f_.session().vars().Public("MKCKMCENA", C(method));
    Run("{Enter}");
    EXPECT_TRUE(f_.shell().EverShown(text)) << method;
  }
  EXPECT_EQ(xb::testing::ReadAll(f_.File("05_BA2", "KMP.DBF")), kmp);
  EXPECT_TRUE(Report().empty());
}

}  // namespace
}  // namespace cards_against_lots_test
}  // namespace specs
