// The printed page as a device of the output primitives.  Rows are the
// line numbers of the page, starting at 1; columns are character positions
// from 0.  A move to a row above the current one first ends the page; a move
// on the current row to a column left of the print position first starts a
// new line (the next row), as a printer cannot go back on a line.  Lines end
// with CR LF and every page, the last one too, with a form feed.  The bytes
// are the CP852 texts as written.
#pragma once

#include <ostream>
#include <string_view>

#include "reports/output.h"

namespace reports {

class PageDevice : public Device {
 public:
  explicit PageDevice(std::ostream& out) : out_(out) {}

  void Pos(int row, int col) override;
  void Out(std::string_view text) override;
  void Control(std::string_view bytes) override;
  int row() const override { return row_; }
  int col() const override { return col_; }

  // Ends the page: the form feed, and line 1 of the next page.
  void NewPage();
  // Ends the last page.  Nothing when the page has had nothing written yet
  // (a list that was stopped before its head).
  void Finish();
  int pages() const { return pages_; }

 private:
  void EndLine();

  std::ostream& out_;
  int row_ = 1;
  int col_ = 0;
  int pages_ = 1;
  // Something was written on the page, or on the current line.
  bool page_used_ = false;
  bool line_used_ = false;
};

}  // namespace reports
