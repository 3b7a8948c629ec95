/*
 * Keeps the cell grid, the cursor and one span of changed columns per row. Each drawing primitive
 * clips its rectangle and then writes through Put(), the only place that widens damage. A flush
 * reads Damage() per row and cursor_changed(), then calls ClearDamage().
 */
#include "console/screen.h"

#include <algorithm>

namespace console {

// Sizes are clamped to at least 1×1, and every row starts fully damaged, so the first flush sends
// the whole grid.
Screen::Screen(int rows, int cols)
    : rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      cells_(static_cast<size_t>(rows_) * cols_),
      damage_(rows_, Span{0, cols_}) {}

void Screen::Resize(int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  // Copies the overlap of the old and new grids row by row. For example, going from 30×100 to
  // 25×80 keeps rows 0..24 and columns 0..79.
  std::vector<Cell> cells(static_cast<size_t>(rows) * cols);
  for (int r = 0; r < std::min(rows, rows_); ++r) {
    const Cell* from = RowCells(r);
    std::copy(from, from + std::min(cols, cols_), &cells[static_cast<size_t>(r) * cols]);
  }
  rows_ = rows;
  cols_ = cols;
  cells_ = std::move(cells);
  damage_.assign(rows_, Span{0, cols_});
  cursor_row_ = std::min(cursor_row_, last_row());
  cursor_col_ = std::min(cursor_col_, last_col());
  cursor_changed_ = true;
}

// Has no bounds check, so every caller clips first. The span is a bounding range: with {3, 5}, a
// change at column 9 gives {3, 10}, so a flush also resends the unchanged columns 5..8.
void Screen::Put(int row, int col, Cell cell) {
  Cell* c = CellAt(row, col);
  if (*c == cell) return;
  *c = cell;
  Span& d = damage_[row];
  if (d.empty()) {
    d = {col, col + 1};
  } else {
    d.lo = std::min(d.lo, col);
    d.hi = std::max(d.hi, col + 1);
  }
}

int Screen::Write(int row, int col, std::string_view text, Attr attr) {
  // For example, col -2 with "abcd" on 80 columns writes 'c' and 'd' at columns 0 and 1 and
  // returns 2.
  const int end = col + static_cast<int>(text.size());
  if (row < 0 || row >= rows_) return end;
  const int from = std::max(col, 0), to = std::min(end, cols_);
  for (int c = from; c < to; ++c) Put(row, c, Cell{static_cast<uint8_t>(text[c - col]), attr});
  return end;
}

// Corners are inclusive; after clipping, an inverted rectangle draws nothing.
void Screen::Fill(int top, int left, int bottom, int right, uint8_t ch, Attr attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, last_row());
  right = std::min(right, last_col());
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) Put(r, c, Cell{ch, attr});
}

void Screen::Box(int top, int left, int bottom, int right, std::string_view frame, Attr attr, bool fill) {
  if (bottom < top || right < left) return;
  uint8_t f[8];
  // The index is clamped to the last character, so frame "ab" gives a, b, b, b, b, b, b, b.
  for (int i = 0; i < 8; ++i) {
    const size_t k = std::min<size_t>(i, frame.empty() ? 0 : frame.size() - 1);
    f[i] = frame.empty() ? ' ' : static_cast<uint8_t>(frame[k]);
  }
  enum { kTL, kT, kTR, kR, kBR, kB, kBL, kL };
  // When the box has no inside (bottom - 1 < top + 1), these fills are empty.
  if (frame.size() > 8) {
    Fill(top + 1, left + 1, bottom - 1, right - 1, static_cast<uint8_t>(frame[8]), attr);
  } else if (fill) {
    Fill(top + 1, left + 1, bottom - 1, right - 1, ' ', attr);
  }
  // Plain fills do the clipping; a one-row or one-column box draws what fits,
  // the corners last so they win over the edges.
  Fill(top, left + 1, top, right - 1, f[kT], attr);
  Fill(bottom, left + 1, bottom, right - 1, f[kB], attr);
  Fill(top + 1, left, bottom - 1, left, f[kL], attr);
  Fill(top + 1, right, bottom - 1, right, f[kR], attr);
  Fill(bottom, left, bottom, left, f[kBL], attr);
  Fill(bottom, right, bottom, right, f[kBR], attr);
  Fill(top, left, top, left, f[kTL], attr);
  Fill(top, right, top, right, f[kTR], attr);
}

void Screen::Scroll(int top, int left, int bottom, int right, int n, Attr attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, last_row());
  right = std::min(right, last_col());
  const int height = bottom - top + 1;
  if (height <= 0 || right < left) return;
  // A shift as large as the height leaves nothing to copy.
  if (n == 0 || n >= height || -n >= height) {
    Fill(top, left, bottom, right, ' ', attr);
    return;
  }
  auto copy_row = [&](int from, int to) {
    for (int c = left; c <= right; ++c) Put(to, c, *CellAt(from, c));
  };
  // Rows are copied in place, so up-scrolls run top to bottom and down-scrolls bottom to top, each
  // reading its source row before it is overwritten. With top 0 and bottom 4, n = 2 copies rows
  // 2..4 into 0..2 and blanks 3..4, while n = -2 copies 2..0 into 4..2 and blanks 0..1.
  if (n > 0) {
    for (int r = top; r + n <= bottom; ++r) copy_row(r + n, r);
    Fill(bottom - n + 1, left, bottom, right, ' ', attr);
  } else {
    for (int r = bottom; r + n >= top; --r) copy_row(r + n, r);
    Fill(top, left, top - n - 1, right, ' ', attr);
  }
}

// Keeps the unclipped corners. Off-screen cells come from At() as blanks, and an inverted
// rectangle saves no cells.
SavedRegion Screen::Save(int top, int left, int bottom, int right) const {
  SavedRegion s{top, left, bottom, right, {}};
  if (bottom < top || right < left) return s;
  s.cells.reserve(static_cast<size_t>(s.height()) * s.width());
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) s.cells.push_back(At(r, c));
  return s;
}

void Screen::RestoreAt(const SavedRegion& region, int top, int left) {
  const int h = region.height(), w = region.width();
  // A region whose cell count does not match its corners is ignored. The loops skip any part that
  // would land off-screen: with top -2, they start at region row 2.
  if (h <= 0 || w <= 0 || region.cells.size() != static_cast<size_t>(h) * w) return;
  for (int r = std::max(0, -top); r < h && top + r < rows_; ++r)
    for (int c = std::max(0, -left); c < w && left + c < cols_; ++c)
      Put(top + r, left + c, region.cells[static_cast<size_t>(r) * w + c]);
}

// The position is clamped onto the screen, and only a real move raises cursor_changed_.
void Screen::SetCursor(int row, int col) {
  row = std::clamp(row, 0, last_row());
  col = std::clamp(col, 0, last_col());
  if (row == cursor_row_ && col == cursor_col_) return;
  cursor_row_ = row;
  cursor_col_ = col;
  cursor_changed_ = true;
}

void Screen::SetCursorShape(CursorShape shape) {
  if (shape == cursor_shape_) return;
  cursor_shape_ = shape;
  cursor_changed_ = true;
}

Cell Screen::At(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return Cell{};
  return RowCells(row)[col];
}

std::string Screen::RowText(int row) const {
  std::string s;
  if (row < 0 || row >= rows_) return s;
  const Cell* cells = RowCells(row);
  s.reserve(cols_);
  // Bytes are copied as they are, not converted from CP852.
  for (int c = 0; c < cols_; ++c) s += static_cast<char>(cells[c].ch);
  return s;
}

// A cursor move or shape change counts as damage even when no cell changed.
bool Screen::HasDamage() const {
  if (cursor_changed_) return true;
  return std::any_of(damage_.begin(), damage_.end(), [](Span s) { return !s.empty(); });
}

// Every span becomes the empty {0, 0} until Put() widens it again.
void Screen::ClearDamage() {
  std::fill(damage_.begin(), damage_.end(), Span{0, 0});
  cursor_changed_ = false;
}

void Screen::MarkAllDamaged() {
  std::fill(damage_.begin(), damage_.end(), Span{0, cols_});
  cursor_changed_ = true;
}

}  // namespace console
