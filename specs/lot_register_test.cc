// The register of delivery lots: the date an order key codes, and the
// register run headless on a small data set (adding, changing, deleting,
// searching and printing lots, a lot another station holds, an operator
// without write rights, and the hand edits in the repair journal).
#include "specs/lot_register.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/repair_journal.h"
#include "data/table_ids.h"
#include "specs/lot_keys.h"
#include "checks/module.h"
#include "console/text.h"
#include "data/data_testing.h"
#include "xbase/dates.h"
#include "xbase/expr.h"

namespace specs {
namespace lot_register_test {
namespace {

using data::testing::C;
using data::testing::MakeCurrent;
using data::testing::N;
using data::testing::Record;
using shell::testing::Utf8;

TEST(RKOD_D, ReadsTheDateBackFromTheOrderKey) {
  struct Case {
    const char* code;
    int epoch;
    int year, month, day;  // 0: the empty date
  };
  const Case cases[] = {
      {"I3f", 1930, 2015, 3, 21},  // "I" is 2015, "f" the 21st
      {"7CA", 1930, 1997, 12, 1},  // December as "C", "A" the 1st
      {"IBa", 1930, 2015, 11, 16}, // "a" begins the second half of the month
      {"I3p", 1930, 2015, 3, 31},
      {"I2n", 1930, 0, 0, 0},      // 29 February 2015 does not exist
      {"I3q", 1930, 0, 0, 0},      // a third character outside both ranges
      {"I3 ", 1930, 0, 0, 0},
      {"I31", 1930, 0, 0, 0},
      {"ID1", 1930, 0, 0, 0},      // "D" is no month
      {"I0A", 1930, 0, 0, 0},
      {"   ", 1930, 0, 0, 0},
      {"W1A", 1930, 2029, 1, 1},   // the last year of the hundred
      {"X1A", 1930, 1930, 1, 1},   // 2030 is read back as 1930
      {"X1A", 1950, 2030, 1, 1},   // ... unless the epoch moves
      {"7CA", 1950, 1997, 12, 1},
  };
  xb::Settings& settings = xb::GetSettings();
  const int epoch = settings.epoch;
  for (const Case& c : cases) {
    settings.epoch = c.epoch;
    const int32_t expected = c.year == 0 ? 0 : xb::JulianFromYmd(c.year, c.month, c.day);
    EXPECT_EQ(RKOD_D(c.code), expected) << c.code << " epoch " << c.epoch;
  }
  settings.epoch = epoch;
}

TEST(RKOD_D, ReadsBackEveryDateKodRmdCodesWithinTheHundredYears) {
  const int32_t last = xb::JulianFromYmd(2029, 12, 31);
  for (int32_t d = xb::JulianFromYmd(1942, 1, 1); d <= last; ++d) {
    ASSERT_EQ(RKOD_D(KOD_RMD(d)), d) << xb::Dtos(d);
  }
}

struct Lot {
  std::string warehouse, item, nrkol;
  double quantity, price;
  std::string unit;
};

// A station with a data set of its own, running the register.
class LotStation {
 public:
  LotStation() : cwd_(dir_.path()) {
    auto directories = f_.session().hooks().drive_path;
    checks::ConnectModule(f_.session());
    f_.session().hooks().drive_path = directories;
    // An operator with write rights unless a test takes them away.
    f_.session().hooks().user_right = [](int) { return true; };
  }

  // The lots, two product cards (item "B" has none) and two warehouses.
  void Make(const std::vector<Lot>& lots) {
    std::vector<Record> records;
    for (const Lot& l : lots) {
      records.push_back({{"WYR", C("M")}, {"MAGAZYN", C(l.warehouse)}, {"SWW", C(l.item)}, {"NRKOL", C(l.nrkol)},
                         {"STANAKT", N(l.quantity)}, {"CENAZA", N(l.price)}, {"JEDNW", C(l.unit)},
                         {"PRZEL_JM", N(0)}, {"RODZDOK", C("PZ")}});
    }
    MakeCurrent(f_, data::ids::kKmp,
                {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"NRKOL", 'C', 6, 0},
                 {"STANAKT", 'N', 15, 4}, {"RODZDOK", 'C', 2, 0}},
                records);
    MakeCurrent(f_, data::ids::kKc, {{"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 4}},
                {{{"SWW", C("A")}, {"NAZWA", C(console::Text("Śruba"))}, {"JEDNMIARY", C("szt")}},
                 {{"SWW", C("C")}, {"NAZWA", C(console::Text("Wkręt"))}, {"JEDNMIARY", C("kg")}}});
    MakeCurrent(f_, data::ids::kJorg, {{"KOD", 'C', 4, 0}, {"NAZWA", 'C', 40, 0}},
                {{{"KOD", C("M001")}, {"NAZWA", C(console::Text("Magazyn główny"))}},
                 {{"KOD", C("M002")}, {"NAZWA", C("Magazyn drugi")}},
                 {{"KOD", C("S001")}, {"NAZWA", C("Sklep")}}});
  }

  // The information first, then the register with the keys of `script`.
  void Edit(const std::string& script) {
    f_.shell().Keys("{Enter}" + script);
    AKTUKMP(f_.session());
    EXPECT_FALSE(f_.shell().term().ran_dry()) << "the script ended before the register";
  }

  // Each lot as stored: "*" before a deleted one, then WYR + MAGAZYN +
  // SWW + NRKOL, the quantity, the price, the unit and its conversion.
  std::vector<std::string> Stored() {
    auto t = data::testing::Inspect(f_.File("05_BA2", "KMP.DBF"));
    std::vector<std::string> rows;
    if (!t) return rows;
    const auto trimmed = [&t](const char* field) {
      std::string s(t->FieldBytes(t->FieldIndex(field)));
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    xb::GetSettings().deleted_hidden = false;
    for (uint32_t r = 1; r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      rows.push_back(std::string(t->Deleted() ? "*" : "") + std::string(t->FieldBytes(t->FieldIndex("WYR"))) +
                     std::string(t->FieldBytes(t->FieldIndex("MAGAZYN"))) +
                     std::string(t->FieldBytes(t->FieldIndex("SWW"))) +
                     std::string(t->FieldBytes(t->FieldIndex("NRKOL"))) + "|" + trimmed("STANAKT") + "|" +
                     trimmed("CENAZA") + "|" + trimmed("JEDNW") + "|" + trimmed("PRZEL_JM"));
    }
    xb::GetSettings().deleted_hidden = true;
    return rows;
  }

  // The runs of the journal: the one of the register's hand edits.
  std::vector<data::RunSummary> Runs() {
    auto runs = data::ListRepairRuns(f_.session());
    EXPECT_TRUE(runs.ok());
    return runs.ok() ? *runs : std::vector<data::RunSummary>{};
  }

  xb::testing::TempDir dir_;
  shell::testing::InDirectory cwd_;
  data::testing::DataFixture f_;
};

class LotRegisterTest : public ::testing::Test, public LotStation {};

const std::vector<Lot> kTwoLots = {{"001", "A", "I3f  1", 5, 2.5, ""}, {"001", "C", "S1A  1", 3, 10, "kg"}};

// The keys of a whole new lot: warehouse, item, date (yymmdd), position,
// quantity, price.
std::string NewLot(const std::string& warehouse, const std::string& item, const std::string& date,
                   const std::string& position, const std::string& quantity, const std::string& price) {
  return warehouse + "{Enter}" + item + "{Enter}" + date + "{Enter}" + position + "{Enter}" + quantity + "{Enter}" +
         price + "{Enter}";
}

// A row of the register's box: the text between the box's sides.
std::string Boxed(const std::string& text) {
  size_t shown = 0;
  for (unsigned char ch : text) shown += (ch & 0xC0) != 0x80;
  return "│" + text + std::string(78 - shown, ' ') + "│";
}

TEST_F(LotRegisterTest, TheListShowsTheLotsUnderTheHeading) {
  Make(kTwoLots);
  Edit("{Wait}Z");
  EXPECT_TRUE(f_.shell().EverShown("Funkcja umożliwia aktualizację, tworzenie oraz kasowanie pozycji KMP"));
  EXPECT_TRUE(f_.shell().EverShown("f-cję:  5 Naliczanie stanu i ceny KM z KMP"));
  const auto& w = f_.shell();
  EXPECT_EQ(w.WaitLine(-1, 4), Boxed(std::string(24, ' ') + " S p e c y f i k a c j a  d o s t a w "));
  EXPECT_EQ(w.WaitLine(-1, 5), Boxed("Mg. Indeks     Data     Poz           Ilość           Cena"));
  EXPECT_EQ(w.WaitLine(-1, 6), Boxed(">01 A          15.03.21   1          5.0000           2.50")) << "the highlighted lot";
  EXPECT_EQ(w.WaitLine(-1, 7), Boxed("001 C          25.01.01   1          3.0000          10.00"));
  EXPECT_EQ(w.WaitLine(-1, 8), Boxed(""));
  EXPECT_EQ(w.WaitLine(-1, 23), "Szukaj Następny Poprzedni Dopisz Aktualizuj Kasuj Wydrukuj Zakończ");
}

TEST_F(LotRegisterTest, HandEditsChangeTheLots) {
  struct Case {
    const char* name;
    std::vector<Lot> lots;
    std::string script;
    std::vector<std::string> stored;
  };
  const std::vector<Case> cases = {
      {"a lot of 21 March 2015, position 2, with the unit of its product card",
       kTwoLots,
       "D" + NewLot("001", "A", "150321", "2", "12.5", "3.25") + "{Esc}Z",
       {"M001A         I3f  1|5.0000|2.50||0.0000", "M001C         S1A  1|3.0000|10.00|kg|0.0000",
        "M001A         I3f  2|12.5000|3.25|szt|1.0000"}},
      {"a lot of an item without a product card, and in a series a second lot of the same key",
       kTwoLots,
       "D" + NewLot("002", "B", "971201", "7", "1", "1") + NewLot("002", "B", "971201", "7", "2", "2") + "{Esc}Z",
       {"M001A         I3f  1|5.0000|2.50||0.0000", "M001C         S1A  1|3.0000|10.00|kg|0.0000",
        "M002B         7CA  7|1.0000|1.00||1.0000", "M002B         7CA  7|2.0000|2.00||1.0000"}},
      {"a lot equal to one there is",
       kTwoLots,
       "D" + NewLot("001", "A", "150321", "1", "5", "2.5") + "{Esc}Z",
       {"M001A         I3f  1|5.0000|2.50||0.0000", "M001C         S1A  1|3.0000|10.00|kg|0.0000",
        "M001A         I3f  1|5.0000|2.50|szt|1.0000"}},
      {"an update that changes nothing rewrites the key and takes the unit",
       kTwoLots,
       "A{Enter}{Enter}Z",
       {"M001A         I3f  1|5.0000|2.50|szt|1.0000", "M001C         S1A  1|3.0000|10.00|kg|0.0000"}},
      {"a new quantity and price",
       kTwoLots,
       "{Down}A7.125{Enter}11.4{Enter}Z",
       {"M001A         I3f  1|5.0000|2.50||0.0000", "M001C         S1A  1|7.1250|11.40|kg|1.0000"}},
      {"a lot whose key reads back in another hundred years keeps its key",
       {{"001", "A", "Y5A002", 5, 2.5, ""}},
       "A9{Enter}{Enter}Z",
       {"M001A         Y5A002|9.0000|2.50|szt|1.0000"}},
      {"deleting the first",
       kTwoLots,
       "K{Up}{Enter}Z",
       {"*                    |0.0000|0.00||0.0000", "M001C         S1A  1|3.0000|10.00|kg|0.0000"}},
      {"deletion declined", kTwoLots, "K{Enter}Z",
       {"M001A         I3f  1|5.0000|2.50||0.0000", "M001C         S1A  1|3.0000|10.00|kg|0.0000"}},
      {"a new lot left with Esc", kTwoLots, "D001{Enter}A{Enter}{Esc}Z",
       {"M001A         I3f  1|5.0000|2.50||0.0000", "M001C         S1A  1|3.0000|10.00|kg|0.0000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LotStation station;
    station.Make(c.lots);
    station.Edit(c.script);
    EXPECT_EQ(station.Stored(), c.stored);
  }
}

TEST_F(LotRegisterTest, ADateTheKeyCannotCodeIsRefused) {
  Make(kTwoLots);
  // 1935 lies before the first year of the key's code; the form comes
  // back with what was typed and a good year saves it.
  Edit("D" + NewLot("001", "A", "350321", "2", "1", "1") + "{Enter}{Enter}{Enter}150321{Enter}{Enter}{Enter}{Enter}{Esc}Z");
  EXPECT_TRUE(f_.shell().EverShown("Niepoprawna data dostawy."));
  const std::vector<std::string> stored = Stored();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[2], "M001A         I3f  2|1.0000|1.00|szt|1.0000");
}

TEST_F(LotRegisterTest, TheFieldsOfANewLotOfferTheWarehousesAndTheProductCards) {
  Make(kTwoLots);
  // Tab on the warehouse: the second warehouse; Tab on the item: the
  // second card.
  Edit("D{Tab}{Wait}{Down}{Enter}{Enter}{Tab}{Wait}{Down}{Enter}{Enter}150321{Enter}3{Enter}1{Enter}1{Enter}{Esc}Z");
  EXPECT_TRUE(f_.shell().EverShown("Podpowiedź dla pola Nazwa"));
  EXPECT_TRUE(f_.shell().EverShown("Magazyn drugi"));
  EXPECT_FALSE(f_.shell().EverShown("Sklep")) << "only warehouses are offered";
  EXPECT_TRUE(f_.shell().EverShown("Podpowiedź dla pola indeks"));
  EXPECT_TRUE(f_.shell().EverShown("C          Wkręt"));
  const std::vector<std::string> stored = Stored();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[2], "M002C         I3f  3|1.0000|1.00|kg|1.0000");
  for (int id : {data::ids::kKc, data::ids::kKmp, data::ids::kJorg})
    EXPECT_EQ(data::Areas(f_.session()).table(id), nullptr) << id << " is closed with the register";
}

TEST_F(LotRegisterTest, SzukajGoesToTheFirstLotOfTheKeyTyped) {
  Make({{"001", "A", "I3f  1", 1, 1, ""}, {"001", "C", "I3f  1", 2, 2, ""}, {"002", "A", "I3f  1", 3, 3, ""}});
  Edit("S{Wait}M001C{Enter}{Wait}Z");
  EXPECT_TRUE(f_.shell().EverShown("MMagIndeks           :"));
  std::string found = Boxed(">01 C          15.03.21   1          2.0000           2.00");
  found.replace(found.size() - 3, 3, "«");
  EXPECT_EQ(f_.shell().WaitLine(-1, 6), found) << "the found lot at the top, a lot before it";
}

TEST_F(LotRegisterTest, ALotHeldByAnotherStationIsNotChanged) {
  Make(kTwoLots);
  // The indexes are built by a first open, which the held record would stop.
  ASSERT_TRUE(data::VELTOPENALL(f_.session(), {data::ids::kKc, data::ids::kJorg, data::ids::kKmp}));
  for (int id : {data::ids::kKc, data::ids::kJorg, data::ids::kKmp}) data::VELTCLOSE(f_.session(), id);
  xb::testing::HeldRecord holder(f_.File("05_BA2", "KMP.DBF"), 1);
  ASSERT_TRUE(holder.held());
  // "Aktualizuj" waits, asks whether to try again, and the answer is no;
  // then "Kasuj" the same.
  Edit("A{Wait}{Wait}{Wait}{Esc}K{Wait}{Wait}{Wait}{Esc}Z");
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_TRUE(f_.shell().EverShown("Rekord chwilowo niedostępny"));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"M001A         I3f  1|5.0000|2.50||0.0000",
                                                "M001C         S1A  1|3.0000|10.00|kg|0.0000"}));
  EXPECT_TRUE(Runs().empty());
}

TEST_F(LotRegisterTest, WithoutWriteRightsTheRegisterOnlySearchesBrowsesAndPrints) {
  Make(kTwoLots);
  f_.session().hooks().user_right = [](int n) { return n != 4; };
  Edit("{Wait}DAKZ");
  EXPECT_EQ(f_.shell().WaitLine(-1, 23), "Szukaj Następny Poprzedni Wydrukuj Zakończ");
  EXPECT_EQ(Stored().size(), 2u);
  EXPECT_TRUE(Runs().empty());
}

TEST_F(LotRegisterTest, PrintingListsTheLotsInTheColumnsOfTheList) {
  Make(kTwoLots);
  // The output menu: Ekran, Drukarka, Zbiór...; into the file LOTY.
  Edit("W{Down}{Down}{Enter}LOTY{Enter}{Wait}{Esc}Z");
  const std::string printed = Utf8(xb::testing::ReadAll(dir_.path() + "/LOTY.PRN"));
  EXPECT_NE(printed.find("Specyfikacja dostaw"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\r\nMg. Indeks     Data     Poz           Ilość           Cena\r\n" + std::string(58, '-') +
                         "\r\n001 A          15.03.21   1          5.0000           2.50\r\n" +
                         "001 C          25.01.01   1          3.0000          10.00\r\n"),
            std::string::npos)
      << printed;
}

TEST_F(LotRegisterTest, ThePreviewShowsTheHeadingAndTheLots) {
  Make(kTwoLots);
  Edit("W{Enter}{Wait}{Esc}{Esc}Z");
  bool seen = false;
  for (const console::Screen& screen : f_.shell().waits()) {
    const std::string text = f_.shell().ScreenText(screen);
    if (text.find("Mg. Indeks     Data     Poz           Ilość           Cena") != std::string::npos &&
        text.find("001 C          25.01.01   1          3.0000          10.00") != std::string::npos &&
        text.find("Zakończ_przeglądanie") != std::string::npos) {
      seen = true;
    }
  }
  EXPECT_TRUE(seen) << "the preview's page: the register's heading and lines";
}

TEST_F(LotRegisterTest, TheHandEditsAreOneRunOfTheJournalThatUndoTakesBack) {
  Make(kTwoLots);
  const std::vector<std::string> before = Stored();
  // The new lot goes into record 3 and is listed second; the first lot
  // gets a new quantity and the lot of C (record 2, listed last) goes.
  Edit("D" + NewLot("001", "A", "150321", "2", "1", "1") + "{Esc}" + "{Home}A8{Enter}{Enter}" +
       "{Down}{Down}K{Up}{Enter}Z");
  const std::vector<std::string> edited = Stored();
  ASSERT_EQ(edited.size(), 3u);
  EXPECT_EQ(edited[0], "M001A         I3f  1|8.0000|2.50|szt|1.0000");
  EXPECT_EQ(edited[1][0], '*') << "the lot of C deleted";
  EXPECT_EQ(edited[2], "M001A         I3f  2|1.0000|1.00|szt|1.0000") << "the new lot";

  const std::vector<data::RunSummary> runs = Runs();
  ASSERT_EQ(runs.size(), 1u) << "one run for the opening of the register";
  EXPECT_EQ(runs[0].repair, "KMPX");
  auto undone = data::UndoRepairRun(f_.session(), runs[0].run);
  ASSERT_TRUE(undone.ok()) << undone.status().ToString();
  EXPECT_TRUE(undone->refused.empty());
  std::vector<std::string> after = Stored();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[2][0], '*') << "the added lot is gone again";
  after.pop_back();
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace lot_register_test
}  // namespace specs
