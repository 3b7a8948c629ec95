// The virtual screen the module draws on: a grid of cells, each a CP852
// character byte and a colour attribute.  Drawing never touches the terminal;
// it only records which cells changed, so that a flush sends those alone.
//
// Rows and columns count from 0.  The screen is 25×80 or larger; the module
// lays out relative to last_row() and last_col().  Every primitive clips at
// the edges, so a caller may pass coordinates partly off the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/color.h"

namespace console {

constexpr int kMinRows = 25;
constexpr int kMinCols = 80;

struct Cell {
  uint8_t ch = ' ';
  Attr attr = MakeAttr(kWhite, kBlack);
  bool operator==(const Cell&) const = default;
};

// Frame strings: top-left, top, top-right, right, bottom-right, bottom,
// bottom-left, left.  CP852 bytes of ┌─┐│┘─└│ and ╔═╗║╝═╚║.
inline constexpr std::string_view kFrameSingle = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
inline constexpr std::string_view kFrameDouble = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";

// Classic cursor shapes, numbered as SETCURSOR numbers them.
enum class CursorShape : uint8_t { kNone = 0, kNormal = 1, kLowerHalf = 2, kFull = 3, kUpperHalf = 4 };

// A rectangle of cells taken off the screen, to be put back after a window
// or a message closes.  Carries its own corners, so restoring needs nothing
// else; parts that lay off the screen hold blanks.
struct SavedRegion {
  int top = 0, left = 0, bottom = -1, right = -1;
  std::vector<Cell> cells;  // row by row

  int height() const { return bottom - top + 1; }
  int width() const { return right - left + 1; }
};

class Screen {
 public:
  // Columns [lo, hi) of a row that changed since the last ClearDamage().
  struct Span {
    int lo, hi;
    bool empty() const { return lo >= hi; }
  };

  explicit Screen(int rows = kMinRows, int cols = kMinCols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int last_row() const { return rows_ - 1; }
  int last_col() const { return cols_ - 1; }

  // Keeps the cells that still fit, blanks new ones and marks everything
  // changed: the terminal needs a full repaint after a size change.
  void Resize(int rows, int cols);

  // Writes CP852 text in one row without wrapping.  Returns the column just
  // after the text as if nothing had been clipped, where the cursor of an
  // @...SAY ends up.
  int Write(int row, int col, std::string_view text, Attr attr);
  // Fills the rectangle (inclusive corners) with one character.
  void Fill(int top, int left, int bottom, int right, uint8_t ch, Attr attr);
  void Clear(int top, int left, int bottom, int right, Attr attr) { Fill(top, left, bottom, right, ' ', attr); }
  void ClearAll(Attr attr) { Fill(0, 0, last_row(), last_col(), ' ', attr); }
  // Draws a frame of eight characters (see kFrameSingle).  A ninth character
  // in `frame` fills the inside; otherwise `fill` blanks it.  A frame shorter
  // than eight characters repeats its last one, an empty frame draws spaces.
  void Box(int top, int left, int bottom, int right, std::string_view frame, Attr attr, bool fill = false);
  // Moves the rectangle's contents up by n rows (down for n < 0), blanking
  // the rows that open up.  n == 0 or |n| >= height clears the rectangle.
  void Scroll(int top, int left, int bottom, int right, int n, Attr attr);

  SavedRegion Save(int top, int left, int bottom, int right) const;
  void Restore(const SavedRegion& region) { RestoreAt(region, region.top, region.left); }
  void RestoreAt(const SavedRegion& region, int top, int left);

  void SetCursor(int row, int col);
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  void SetCursorShape(CursorShape shape);
  CursorShape cursor_shape() const { return cursor_shape_; }

  // Off-screen positions read as a default blank cell.
  Cell At(int row, int col) const;
  const Cell* RowCells(int row) const { return &cells_[static_cast<size_t>(row) * cols_]; }
  // The characters of a row (CP852), for tests and diagnostics.
  std::string RowText(int row) const;

  Span Damage(int row) const { return damage_[row]; }
  bool cursor_changed() const { return cursor_changed_; }
  bool HasDamage() const;
  void ClearDamage();
  void MarkAllDamaged();

 private:
  Cell* CellAt(int row, int col) { return &cells_[static_cast<size_t>(row) * cols_ + col]; }
  // Stores `cell` and widens the row's span only if the cell really changes:
  // rewriting the same text, as a progress line does, costs no output.
  void Put(int row, int col, Cell cell);

  int rows_, cols_;
  std::vector<Cell> cells_;
  std::vector<Span> damage_;
  int cursor_row_ = 0, cursor_col_ = 0;
  CursorShape cursor_shape_ = CursorShape::kNormal;
  bool cursor_changed_ = true;
};

}  // namespace console
