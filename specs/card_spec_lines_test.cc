// The delivery specification lines of one stock card in their window:
// which lines it lists, how a line reads (its delivery date decoded from
// the lot order key), and the table as the window leaves it.
#include "specs/card_spec_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/record_list.h"
#include "data/data_testing.h"

namespace specs {
// A namespace of its own: the test files are compiled together in batches.
namespace card_spec_lines_test {
namespace {

using data::testing::C;
using data::testing::DataFixture;
using data::testing::MakeCurrent;
using data::testing::N;
using shell::testing::Utf8;

constexpr int kKmp = 73;

TEST(DeliveryDate, DecodesTheDateCodeOfTheLot) {
  struct Case {
    const char* nrkol;
    const char* shown;
  };
  const Case cases[] = {
      {"I3f001", "150321"},  // "I" is 2015, "f" the 21st
      {"I3E001", "1503 5"},  // "E" the 5th
      {"S1A001", "2501 1"},  // the 1st, right-aligned
      {"SCp999", "251231"},  // December as "C", the 31st as "p"
      {"7AO001", "971015"},  // "7" is 1997, October as "A", "O" the 15th
      {"SBa001", "251116"},  // "a" begins the second half of the month
      {"S91001", "2509 0"},  // a day outside the code is 0
      {"S5q001", "2505 0"},
      {"", "740  0"},        // blanks: the blank's code, "0" and the blank, day 0
  };
  for (const Case& c : cases) EXPECT_EQ(DeliveryDate(c.nrkol), c.shown) << c.nrkol;
}

class CardSpecLinesTest : public ::testing::Test {
 protected:
  CardSpecLinesTest() {
    auto directories = f_.session().hooks().drive_path;
    util::ConnectRecordList(f_.session());
    ConnectCardSpecLines(f_.session());
    f_.session().hooks().drive_path = directories;
  }

  struct Line {
    std::string wyr, wh, item, nrkol, supplier, kind, number;
    double quantity, purchase, selling;
  };
  void Lines(const std::vector<Line>& lines) {
    std::vector<data::testing::Record> records;
    for (const Line& l : lines) {
      records.push_back({{"WYR", C(l.wyr)}, {"MAGAZYN", C(l.wh)}, {"SWW", C(l.item)}, {"NRKOL", C(l.nrkol)},
                         {"DOSTAWCA", C(l.supplier)}, {"RODZDOK", C(l.kind)}, {"NRDOK", C(l.number)},
                         {"STANAKT", N(l.quantity)}, {"CENAZA", N(l.purchase)}, {"CENAD", N(l.selling)}});
    }
    MakeCurrent(f_, kKmp,
                {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"NRKOL", 'C', 6, 0},
                 {"STANAKT", 'N', 15, 4}, {"DOSTAWCA", 'C', 15, 0}, {"RODZDOK", 'C', 2, 0}},
                records);
  }

  // A line of the window from column 2: the date, the supplier, the
  // document, the purchase price, the quantity and the selling price.
  static std::string Row(std::string date, std::string supplier, std::string document, std::string purchase,
                         std::string quantity, std::string selling) {
    supplier.resize(13, ' ');
    document.resize(13, ' ');
    const auto right = [](const std::string& v, size_t width) { return std::string(width - v.size(), ' ') + v; };
    return date + " " + supplier + " " + document + " " + right(purchase, 14) + " " + right(quantity, 15) + " " +
           right(selling, 11);
  }

  std::string Cells(int wait, int row, int col, int length) {
    return Utf8(f_.shell().WaitScreen(wait).RowText(row).substr(static_cast<size_t>(col), static_cast<size_t>(length)));
  }

  DataFixture f_;
};

// The lines of one warehouse's item only, in the order of their lots,
// under the heading and in a frame shrunk to them; the selling price keeps
// to the window.  The window opens the table for itself and closes it.
TEST_F(CardSpecLinesTest, ListsTheLinesOfTheCardInLotOrder) {
  Lines({
      {"M", "001", "A", "S3f002", "Hurtownia Stalex", "PZ", "25/0000012", 12.5, 1234.5, 999999.99},
      {"M", "001", "A", "S1A001", "Metalex", "BO", "", 3, 10, 12.25},
      {"M", "001", "AB", "S1A001", "Metalex", "PZ", "1", 1, 1, 1},
      {"M", "002", "A", "S1A001", "Metalex", "PZ", "2", 1, 1, 1},
      {"X", "001", "A", "S1A003", "Metalex", "PZ", "3", 1, 1, 1},
      {"M", "001", "A", "S3f003", "Metalex", "PZ", "25/0000013", -2, 0.5, 1000000},
  });
  f_.shell().Keys("{Esc}");
  OKNOKMP(f_.session(), "001", "A         ");

  EXPECT_EQ(Cells(-1, 11, 1, 78), "   DATA DOSTAWCA      DOKUMENT             CENA           ILOść         CENA S");
  EXPECT_EQ(Cells(-1, 12, 2, 77), Row("2501 1", "Metalex", "BO", "10.00", "3.0000", "12.25"));
  EXPECT_EQ(Cells(-1, 13, 2, 77), Row("250321", "Hurtownia Sta", "PZ 25/0000012", "1,234.50", "12.5000", "999,999.99"));
  EXPECT_EQ(Cells(-1, 14, 2, 77), Row("250321", "Metalex", "PZ 25/0000013", "0.50", "-2.0000", "***********"));
  std::string bottom = "└";
  for (int i = 0; i < 78; ++i) bottom += "─";
  EXPECT_EQ(Cells(-1, 15, 0, 80), bottom + "┘");
  EXPECT_NE(Cells(-1, 24, 0, 80).find("Strzałki, Home, End, PgUp ,PgDn - przeglądanie"), std::string::npos);
  EXPECT_EQ(f_.areas().table(kKmp), nullptr);
}

// A card without lines: "Brak pozycji." and no window; the table the
// caller had open stays open in its order, and the caller's area selected.
TEST_F(CardSpecLinesTest, ACardWithoutLinesHasNone) {
  Lines({{"M", "001", "A", "S1A001", "Metalex", "PZ", "1", 1, 1, 1}});
  ASSERT_TRUE(data::VELTOPEN(f_.session(), kKmp));
  ASSERT_TRUE(f_.areas().table(kKmp)->SetOrder(0).ok());
  f_.areas().Select(1);
  f_.shell().Keys("{Wait}");
  OKNOKMP(f_.session(), "001", "B         ");
  EXPECT_TRUE(f_.shell().EverShown("Brak pozycji."));
  EXPECT_FALSE(f_.shell().EverShown("DOSTAWCA"));
  ASSERT_NE(f_.areas().table(kKmp), nullptr);
  EXPECT_EQ(f_.areas().table(kKmp)->Order(), 0);
  EXPECT_EQ(f_.areas().selected(), 1);
}

}  // namespace
}  // namespace card_spec_lines_test
}  // namespace specs
