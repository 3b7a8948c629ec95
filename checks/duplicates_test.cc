// The duplicate check driven through the headless console on small tables
// of each of its four kinds: what the list window shows, what is printed,
// and what is left behind.
#include "checks/duplicates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "checks/module.h"
#include "data/data_testing.h"
#include "data/table_ids.h"
#include "xbase/dates.h"
#include "xbase/table_testing.h"

namespace checks {
namespace duplicates_test {
namespace {

using data::testing::C;
using data::testing::DataFixture;
using data::testing::MakeCurrent;
using data::testing::N;
using data::testing::Record;
using shell::testing::InDirectory;
using shell::testing::Utf8;
using xb::testing::ReadAll;
using xb::testing::TempDir;

using data::ids::kKc, data::ids::kKm, data::ids::kOb, data::ids::kObp;

// A document line or header: unit, warehouse, kind, direction, number.
struct Doc {
  std::string wyr, warehouse, kind, sign, number;
};

Record DocRecord(const Doc& d) {
  return {{"WYR", C(d.wyr)},      {"MAGAZYN", C(d.warehouse)}, {"RODZDOK", C(d.kind)},
          {"PRZYROZ", C(d.sign)}, {"NRDOK", C(d.number)},      {"WYR1", C("M")},
          {"MAG1", C("")}};
}

Record Line(const Doc& d, const std::string& item, const std::string& position, double quantity, int day = 3) {
  Record r = DocRecord(d);
  r.push_back({"SWW", C(item)});
  r.push_back({"POZYCJA", C(position)});
  r.push_back({"ILOSC", N(quantity)});
  r.push_back({"DATAD", xb::Value::Date(xb::JulianFromYmd(2025, 3, day))});
  return r;
}

const data::testing::Fields kCardFields = {{"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}};
const data::testing::Fields kStockFields = {
    {"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}};
const data::testing::Fields kDocFields = {{"WYR", 'C', 1, 0},     {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0},
                                          {"PRZYROZ", 'C', 1, 0}, {"NRDOK", 'C', 10, 0},  {"WYR1", 'C', 1, 0},
                                          {"MAG1", 'C', 3, 0},    {"OPIS", 'C', 40, 0}};

data::testing::Fields LineFields() {
  data::testing::Fields f = kDocFields;
  for (xb::FieldDef d : std::vector<xb::FieldDef>{{"SWW", 'C', 10, 0},
                                                  {"DATAD", 'D', 8, 0},
                                                  {"ILOSC", 'N', 13, 3},
                                                  {"POZYCJA", 'C', 4, 0},
                                                  {"NRKOL", 'C', 6, 0}})
    f.push_back(d);
  return f;
}

// A row of the list from column 2: warehouse, key, the later record and the
// first one.
std::string Listed(const std::string& warehouse, const std::string& key, int later, int first) {
  char b[96];
  std::snprintf(b, sizeof b, "%-5s  %-20s %10d %10d", warehouse.c_str(), key.c_str(), later, first);
  return b;
}

// A line's key column: kind, direction and number (10 wide), a blank and
// the line number.
std::string LineKey(std::string document, const std::string& position) {
  document.resize(13, ' ');
  return document + " " + position;
}

class DuplicatesTest : public ::testing::Test {
 protected:
  DuplicatesTest() : cwd_(dir_.path()) {
    auto directories = f_.session().hooks().drive_path;
    ConnectModule(f_.session());
    f_.session().hooks().drive_path = directories;
  }

  // Runs the check on choice `choice` with `then` after the answer.
  void Run(int choice, std::string_view then) {
    std::string keys;
    for (int i = 1; i < choice; ++i) keys += "{Down}";
    f_.shell().Keys(keys + "{Enter}" + std::string(then));
    SZUK_DUP(f_.session());
  }

  // The rows of the list window at the last wait, from column 2.
  std::vector<std::string> ListRows() {
    std::vector<std::string> rows;
    const console::Screen& s = f_.shell().WaitScreen(-1);
    for (int r = 5; r <= 22; ++r) {
      const std::string row = Utf8(s.RowText(r).substr(2, 49));
      if (row.find_first_not_of(' ') == std::string::npos || row.rfind("─", 0) == 0) continue;
      rows.push_back(row);
    }
    return rows;
  }

  // Nothing of the run is left: no table open, no file of its own.
  void ExpectNothingLeft() {
    for (int area = 2; area <= 255; ++area) {
      if (area != 3) {
        EXPECT_EQ(f_.areas().table(area), nullptr) << area;
      }
    }
    for (const auto& e : std::filesystem::directory_iterator(f_.File("05_BA2", "")))
      EXPECT_EQ(e.path().filename().string().rfind("DUP", 0), std::string::npos) << e.path();
  }

  TempDir dir_;
  InDirectory cwd_;
  DataFixture f_;
};

// Each table with its key; each group of equal keys gives one finding, the
// second record in index order paired with the first.
TEST_F(DuplicatesTest, EachGroupOfEqualKeysGivesOneFinding) {
  const Doc wz1{"M", "001", "WZ", "-", "0001"}, pz2{"M", "002", "PZ", "+", "0002"}, pz3{"M", "002", "PZ", "+", "0003"};
  const Doc pc4{"M", "001", "PC", "+", "0004"}, pc5{"M", "001", "PC", "+", "0005"}, pc6{"M", "003", "PC", "+", "0006"};
  struct Case {
    const char* name;
    int choice;
    std::function<void()> make;
    const char* heading;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"three equal product cards",
       1,
       [&] {
         MakeCurrent(f_, kKc, kCardFields,
                     {{{"SWW", C("A")}}, {{"SWW", C("B")}}, {{"SWW", C("A")}}, {{"SWW", C("C")}}, {{"SWW", C("A")}}});
       },
       "Indeks",
       {Listed("", "A", 3, 1)}},
      {"stock cards: the warehouse is part of the key",
       2,
       [&] {
         MakeCurrent(f_, kKm, kStockFields,
                     {{{"WYR", C("M")}, {"MAGAZYN", C("002")}, {"SWW", C("A")}},
                      {{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C("A")}},
                      {{"WYR", C("M")}, {"MAGAZYN", C("002")}, {"SWW", C("A")}},
                      {{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C("B")}}});
       },
       "Indeks",
       {Listed("002", "A", 3, 1)}},
      // A header of another unit is paired with the warehouse's header of
      // the same document; without one it is no duplicate, nor are two of
      // them.
      {"headers, one of another unit",
       3,
       [&] {
         MakeCurrent(
             f_, kOb, kDocFields,
             {DocRecord(wz1), DocRecord({"F", "001", "WZ", "-", "0001"}), DocRecord({"F", "002", "PZ", "+", "0008"}),
              DocRecord({"F", "002", "PZ", "+", "0008"}), DocRecord(pz3), DocRecord(pz3), DocRecord(pz2)});
       },
       "Dokument",
       {Listed("001", "WZ-0001", 2, 1), Listed("002", "PZ+0003", 6, 5)}},
      // Lines of a "PC" document that cancel out are a correction; equal
      // ones are written twice.  A group is decided by its second line.
      {"document lines and the PC pairs",
       4,
       [&] {
         MakeCurrent(f_, kObp, LineFields(),
                     {Line(pc4, "X", "   1", 5), Line(pc4, "X", "   1", -5), Line(pc5, "X", "   1", 5),
                      Line(pc5, "X", "   1", 5), Line(wz1, "Y", "   1", 2), Line(wz1, "Y", "   2", 2),
                      Line(wz1, "Y", "   1", 2), Line(wz1, "Y", "   1", 2, 4), Line(pc6, "Z", "   1", 5),
                      Line(pc6, "Z", "   1", -5), Line(pc6, "Z", "   1", 5)});
       },
       "Dokument",
       {Listed("001", LineKey("PC+0005", "   1"), 4, 3), Listed("001", LineKey("WZ-0001", "   1"), 7, 5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    Run(c.choice, "{Wait}{Esc}");
    const console::Screen& list = f_.shell().WaitScreen(-1);
    char heading[64];
    std::snprintf(heading, sizeof heading, "Magazyn %-20s%11s%11s", c.heading, "Nr rek.1", "Nr rek.2");
    EXPECT_NE(Utf8(list.RowText(4)).find(heading), std::string::npos) << Utf8(list.RowText(4));
    EXPECT_EQ(Utf8(list.RowText(23)).substr(60, 10), "W - wydruk");
    EXPECT_EQ(ListRows(), c.rows);
    ExpectNothingLeft();
  }
}

TEST_F(DuplicatesTest, NoDuplicatesShowsNoListAndLeavesNothing) {
  MakeCurrent(f_, kKc, kCardFields, {{{"SWW", C("A")}}, {{"SWW", C("B")}}});
  Run(1, "{Wait}");
  EXPECT_TRUE(f_.shell().EverShown("Brak pozycji."));
  EXPECT_FALSE(f_.shell().EverShown("W - wydruk"));
  ExpectNothingLeft();
}

TEST_F(DuplicatesTest, EscAtTheQuestionChecksNothing) {
  MakeCurrent(f_, kKc, kCardFields, {{{"SWW", C("A")}}, {{"SWW", C("A")}}});
  f_.shell().Keys("{Esc}");
  SZUK_DUP(f_.session());
  EXPECT_FALSE(f_.shell().EverShown("Nr rek.1"));
  ExpectNothingLeft();
}

// The product cards' indexes are built anew before the check, which needs
// the table to itself: while another station has it open the check waits,
// then gives up and leaves nothing behind.
TEST_F(DuplicatesTest, ATableAnotherStationHasOpenIsNotChecked) {
  MakeCurrent(f_, kKc, kCardFields, {{{"SWW", C("A")}}, {{"SWW", C("A")}}});
  auto held = xb::Table::Open(f_.File("05_BA1", "KC.DBF"), {.mode = xb::ShareMode::kShared});
  ASSERT_TRUE(held.ok());
  Run(1, "{Wait}{Wait}{Wait}{Wait}{Wait}{Enter}");
  EXPECT_TRUE(f_.shell().EverShown("Proszę czekać na dostęp do zbioru"));
  EXPECT_FALSE(f_.shell().EverShown("Nr rek.1"));
  ExpectNothingLeft();
}

// "W" prints the list into a file, without the screen destination, and the
// list stays until Esc.
TEST_F(DuplicatesTest, PrintedFromTheList) {
  const Doc wz{"M", "001", "WZ", "-", "0001"};
  MakeCurrent(f_, kObp, LineFields(), {Line(wz, "Y", "   1", 2), Line(wz, "Y", "   1", 2)});
  Run(4, "W{Down}{Enter}DUPY{Enter}{Wait}{Esc}{Wait}{Esc}");
  EXPECT_FALSE(f_.shell().EverShown("Ekran"));
  const std::string printed = Utf8(ReadAll(dir_.path() + "/DUPY.PRN"));
  EXPECT_NE(printed.find("Duplikaty"), std::string::npos) << printed;
  EXPECT_NE(printed.find("w zbiorze pozycji dokumentów"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\r\n Magazyn Dokument     Pozycja   Nr rek.1   Nr rek.2\r\n  " +
                         Listed("001", LineKey("WZ-0001", "   1"), 2, 1) + "\r\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("KONIEC ZESTAWIENIA"), std::string::npos);
  ExpectNothingLeft();
}

}  // namespace
}  // namespace duplicates_test
}  // namespace checks
