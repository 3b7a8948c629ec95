// The progress box of rebuilds and index builds.
#include <gtest/gtest.h>

#include "console/text.h"
#include "data/data_testing.h"
#include "data/restructure.h"
#include "shell/console_io.h"

namespace data {
namespace {

using testing::C;
using testing::DataFixture;
using testing::MakeTable;

// ODOMETER1 takes the total third and the count done fourth, so 50 of 200 is a quarter; the box
// sits at row 8, column 9.
TEST(ProgressTest, TheBoxShowsTitleTextAndTheFractionDone) {
  DataFixture f;
  shell::Session& s = f.session();
  shell::ODOMETER1(s, console::Text("Indeksowanie zbioru: KM.DBF"), "Indeks: KMI.NTX", 200, 50);
  const console::Screen& scr = f.shell().screen();
  // The box is 61 cells wide: two blanks, a corner, 55 bars, a corner, two blanks. Its texts and
  // bar start four cells in, at column 13, and take 53 cells.
  constexpr int top = 8, left = 9, col = 13;
  auto cells = [&scr](int row, int from, int n) {
    return shell::testing::Utf8(scr.RowText(row).substr(static_cast<size_t>(from), static_cast<size_t>(n)));
  };
  EXPECT_EQ(cells(top, left, 61), std::string(61, ' '));
  std::string frame = "╔";
  for (int i = 0; i < 55; ++i) frame += "═";
  EXPECT_EQ(cells(top + 1, left, 61), "  " + frame + "╗  ");
  EXPECT_EQ(cells(top + 2, col, 53), shell::PadCenter("Indeksowanie zbioru: KM.DBF", 53));
  EXPECT_EQ(cells(top + 4, col, 53), shell::PadRight("Indeks: KMI.NTX", 53));
  std::string bar;
  // The percentage sits centred in the bar: (53 - 3) / 2 = 25, so "25%" takes cells 25 to 27 and
  // every other cell shows the unlit pattern.
  for (int i = 0; i < 53; ++i) bar += i >= 25 && i < 28 ? std::string(1, "25%"[i - 25]) : "░";
  EXPECT_EQ(cells(top + 5, col, 53), bar);
  // A quarter of the bar lit.
  for (int c = 0; c < 53; ++c) {
    // 53 × 50 / 200 = 13.25, rounded down to 13 lit cells.
    const console::Attr want = c < 13 ? s.Enh(shell::C_S) : s.Std(shell::C_S);
    EXPECT_EQ(scr.At(top + 5, col + c).attr, want) << c;
  }
  // 25 done of a total of 10 is more than the whole; it shows as 100% with the bar's last cell
  // lit.
  shell::ODOMETER1(s, "T", "t", 10, 25);
  EXPECT_NE(f.shell().Row(top + 5).find("100%"), std::string::npos) << "capped";
  EXPECT_EQ(scr.At(top + 5, col + 52).attr, s.Enh(shell::C_S));
  // A total of zero shows as finished rather than dividing by zero.
  shell::ODOMETER1(s, "T", "t", 0, 0);
  EXPECT_NE(f.shell().Row(top + 5).find("100%"), std::string::npos) << "nothing to do is done";
}

// About forty refreshes per pass, not one per record.
TEST(ProgressTest, ARebuildRefreshesAboutFortyTimesAPass) {
  DataFixture f;
  std::vector<testing::Record> records;
  for (int i = 0; i < 800; ++i) records.push_back({{"NRKOL", C(std::to_string(i))}});
  // 800 records in area 73's table, enough for the refresh count to show whether refreshes follow
  // records or passes.
  MakeTable(f.File("05_BA2", "KMP.DBF"),
            {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 8, 0}, {"NRKOL", 'C', 6, 0}}, records);
  const std::string before = f.shell().ScreenText(f.shell().screen());
  const long presents = f.shell().term().presents();
  // Each present counted between the two readings is one refresh of the screen, whether by the
  // rewrite or by the index build that follows it.
  ASSERT_TRUE(VELTOPEN(f.session(), 73, {}, "RP"));
  const long refreshes = f.shell().term().presents() - presents;
  EXPECT_GE(refreshes, 40);
  EXPECT_LE(refreshes, 100) << "the rebuild and the index build";
  EXPECT_EQ(f.shell().ScreenText(f.shell().screen()), before) << "the screen is put back";
  EXPECT_EQ(f.areas().table(73)->RecCount(), 800u);
}

}  // namespace
}  // namespace data
