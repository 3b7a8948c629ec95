/*
 * Tests for the cell grid: clipping of writes and boxes at every edge, CP852 bytes kept as given,
 * saving and restoring rectangles, scrolling a rectangle, and damage tracking that marks per row
 * only the cells whose character or colour changed.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include "console/text.h"

namespace console {
namespace {

constexpr Attr kA = MakeAttr(kBrightWhite, kBlue);
constexpr Attr kB = MakeAttr(kBlack, kBrightCyan);

// Drops trailing blanks; for an all-blank row find_last_not_of gives npos, and npos + 1 wraps to
// 0, so the result is empty.
std::string Trimmed(const Screen& s, int row) {
  std::string t = s.RowText(row);
  return t.substr(0, t.find_last_not_of(' ') + 1);
}

TEST(ScreenTest, StartsBlankWithLastRowAndColumn) {
  Screen s;
  EXPECT_EQ(s.last_row(), 24);
  EXPECT_EQ(s.last_col(), 79);
  EXPECT_EQ(s.At(0, 0), Cell{});
  EXPECT_EQ(s.At(-1, 0), Cell{});
  EXPECT_EQ(s.At(0, 80), Cell{});
}

TEST(ScreenTest, WriteClipsAtEveryEdge) {
  Screen s(5, 10);
  // 7 + 6 = 13 comes back although only "abc" fits in columns 7..9.
  EXPECT_EQ(s.Write(0, 7, "abcdef", kA), 13);  // the column after, unclipped
  EXPECT_EQ(s.RowText(0), "       abc");
  // x and y fall on columns -2 and -1 and are dropped; z and w land on columns 0 and 1.
  s.Write(1, -2, "xyzw", kA);
  EXPECT_EQ(Trimmed(s, 1), "zw");
  // These four writes lie wholly above, below, right of and left of the 5×10 screen, so rows 2..4
  // stay blank.
  s.Write(-1, 0, "gone", kA);
  s.Write(5, 0, "gone", kA);
  s.Write(2, 10, "gone", kA);
  s.Write(2, -4, "gone", kA);
  for (int r = 2; r < 5; ++r) EXPECT_EQ(Trimmed(s, r), "") << r;
  EXPECT_EQ(s.At(0, 9), (Cell{'c', kA}));
}

TEST(ScreenTest, WritesCp852BytesAsGiven) {
  Screen s;
  const std::string text = Text("Zażółć gęślą jaźń");
  s.Write(3, 0, text, kA);
  EXPECT_EQ(s.RowText(3).substr(0, text.size()), text);
  EXPECT_EQ(s.At(3, 2).ch, 0xBE);  // ż
}

TEST(ScreenTest, SingleAndDoubleBoxes) {
  Screen s(6, 12);
  s.Write(2, 0, "xxxxxxxxxxxx", kB);
  // Corners and sides take kA; the row-2 cells inside keep kB from the earlier write.
  s.Box(1, 1, 4, 6, kFrameSingle, kA);
  EXPECT_EQ(s.RowText(1).substr(1, 6), "\xDA\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(s.RowText(2).substr(0, 8), "x\xB3xxxx\xB3x");  // not filled: inside stays
  EXPECT_EQ(s.RowText(4).substr(1, 6), "\xC0\xC4\xC4\xC4\xC4\xD9");
  EXPECT_EQ(s.At(2, 1).attr, kA);
  EXPECT_EQ(s.At(2, 2).attr, kB);

  s.Box(1, 1, 4, 6, kFrameDouble, kA, /*fill=*/true);
  EXPECT_EQ(s.RowText(1).substr(1, 6), "\xC9\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(s.RowText(2).substr(0, 8), "x\xBA    \xBAx");
  EXPECT_EQ(s.RowText(4).substr(1, 6), "\xC8\xCD\xCD\xCD\xCD\xBC");
  EXPECT_EQ(s.At(3, 3), (Cell{' ', kA}));

  // A ninth frame character fills.
  s.Box(1, 1, 4, 6, std::string(kFrameSingle) + "\xB1", kB);
  EXPECT_EQ(s.RowText(3).substr(1, 6), "\xB3\xB1\xB1\xB1\xB1\xB3");
}

TEST(ScreenTest, BoxesClipAndDegenerate) {
  Screen s(4, 6);
  // Row -1, row 5 and column 8 are off the 4×6 screen, so of the frame only the column-3 side
  // shows, on every row.
  s.Box(-1, 3, 5, 8, kFrameSingle, kA, true);  // off three edges: left side only
  for (int r = 0; r < 4; ++r) EXPECT_EQ(s.RowText(r), "   \xB3  ") << r;
  Screen one(3, 6);
  one.Box(1, 0, 1, 3, kFrameDouble, kA);  // one row: the corners win
  EXPECT_EQ(one.RowText(1), "\xC9\xCD\xCD\xBB  ");
  // The top row 2 is below the bottom row 1.
  one.Box(2, 3, 1, 5, kFrameDouble, kA);  // upside down: nothing
  EXPECT_EQ(one.RowText(2), "      ");
}

TEST(ScreenTest, SaveRestoreRoundTrip) {
  Screen s(6, 10);
  for (int r = 0; r < 6; ++r) s.Write(r, 0, std::string(10, static_cast<char>('a' + r)), MakeAttr(r, 0));
  const Screen before = s;
  // Rows 1..3 by columns 2..6, both inclusive: 3 × 5 = 15 cells.
  const SavedRegion saved = s.Save(1, 2, 3, 6);
  EXPECT_EQ(saved.cells.size(), 15u);
  s.Box(0, 0, 5, 9, kFrameDouble, kA, true);
  s.Restore(saved);
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(s.RowText(r).substr(2, 5), before.RowText(r).substr(2, 5));
  EXPECT_EQ(s.At(2, 4), before.At(2, 4));
  EXPECT_EQ(s.At(0, 0).ch, 0xC9);  // outside the region untouched

  // Elsewhere, and partly off the screen.
  s.RestoreAt(saved, 4, 7);
  // The saved rows of b, c and d go to rows 4, 5 and 6 from column 7; only columns 7..9 fit, and
  // row 6 is off the screen.
  EXPECT_EQ(s.RowText(4).substr(7), "bbb");
  EXPECT_EQ(s.RowText(5).substr(7), "ccc");
  // A region reaching off the screen saves blanks there and restores the rest.
  const SavedRegion edge = before.Save(4, 8, 7, 11);
  s.Restore(edge);
  EXPECT_EQ(s.RowText(5).substr(8), "ff");
}

TEST(ScreenTest, ScrollUpDownAndClear) {
  auto numbered = [] {
    Screen s(5, 4);
    for (int r = 0; r < 5; ++r) s.Write(r, 0, std::string(4, static_cast<char>('0' + r)), kA);
    return s;
  };
  auto column = [](const Screen& s, int col) {
    std::string out;
    for (int r = 0; r < s.rows(); ++r) out += static_cast<char>(s.At(r, col).ch);
    return out;
  };
  Screen s = numbered();
  // Rows 1..3, columns 1..2 move up one: row 1 takes '2', row 2 takes '3', and row 3 is blanked in
  // kB.
  s.Scroll(1, 1, 3, 2, 1, kB);
  EXPECT_EQ(column(s, 1), "023 4");
  EXPECT_EQ(column(s, 0), "01234");  // outside the rectangle
  EXPECT_EQ(s.At(3, 1).attr, kB);

  s = numbered();
  // A negative count scrolls down: two blank rows at the top, and rows 0..2 move to rows 2..4.
  s.Scroll(0, 0, 4, 3, -2, kB);
  EXPECT_EQ(column(s, 3), "  012");

  s = numbered();
  // A count of zero blanks the whole rectangle, as a count reaching its height does.
  s.Scroll(1, 0, 3, 3, 0, kB);
  EXPECT_EQ(column(s, 2), "0   4");
  s = numbered();
  s.Scroll(1, 0, 3, 3, -3, kB);  // as far as the height: cleared
  EXPECT_EQ(column(s, 2), "0   4");
}

TEST(ScreenTest, DamageCoversOnlyChangedCells) {
  Screen s(4, 20);
  s.ClearDamage();
  EXPECT_FALSE(s.HasDamage());
  s.Write(1, 0, "Rekord      1", kA);
  s.ClearDamage();
  s.Write(1, 0, "Rekord      2", kA);  // one character differs
  // Only index 12 differs, giving the half-open span from 12 to 13.
  EXPECT_TRUE(s.Damage(1).lo == 12 && s.Damage(1).hi == 13);
  EXPECT_TRUE(s.Damage(0).empty());
  EXPECT_TRUE(s.Damage(2).empty());
  s.ClearDamage();
  s.Write(1, 0, "Rekord      2", kA);  // the same again: nothing to send
  // Rewriting identical cells, or filling already-blank cells with the default attribute, leaves
  // no damage.
  s.Fill(2, 0, 2, 19, ' ', Cell{}.attr);
  EXPECT_FALSE(s.HasDamage());
  s.Write(1, 0, "R", kB);  // colour alone counts
  s.Write(1, 5, "x", kA);
  // Column 0 changed only colour and column 5 changed character, so the span runs from 0 to 6
  // exclusive.
  EXPECT_TRUE(s.Damage(1).lo == 0 && s.Damage(1).hi == 6);
  s.ClearDamage();
  s.SetCursor(3, 3);
  EXPECT_TRUE(s.cursor_changed());
  s.Resize(5, 20);
  // A resize damages every cell of every row, including the new row 4.
  for (int r = 0; r < 5; ++r) EXPECT_TRUE(s.Damage(r).lo == 0 && s.Damage(r).hi == 20) << r;
  EXPECT_EQ(s.RowText(1).substr(0, 7), "Rekorx ");  // kept across the resize
}

}  // namespace
}  // namespace console
