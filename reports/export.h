// Lists exported for spreadsheets and other programs: moves of the output
// position are ignored, every text written is the next cell of the current
// row, and a row ends with each line of the list (a head line, a record).
// Cells are kept without the blanks that pad them to a printed column.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reports/output.h"

namespace reports {

using Rows = std::vector<std::vector<std::string>>;  // CP852 cells

class CellDevice : public Device {
 public:
  void Pos(int row, int col) override {
    row_ = row;
    col_ = col;
  }
  void Out(std::string_view text) override;
  void EndRow() override;
  int row() const override { return row_; }
  int col() const override { return col_; }

  // The rows so far, the open one ended.
  const Rows& rows();

 private:
  Rows rows_;
  std::vector<std::string> open_;
  int row_ = 0;
  int col_ = 0;
};

// The separator of CSV cells: a semicolon, as spreadsheets read CSV where
// the comma is the decimal point.
constexpr char kCsvSeparator = ';';

// CSV as RFC 4180 has it, in UTF-8: a cell holding the separator, a comma, a
// quote, CR or LF is quoted and its quotes doubled; rows end with CR LF.
// With `bom` the text starts with the UTF-8 byte-order mark, without which
// spreadsheet programs take the file for the local code page.
std::string CsvText(const Rows& rows, bool bom);
// One cell as CSV writes it (UTF-8 in, UTF-8 out).
std::string CsvCell(std::string_view utf8);

// Well-formed XML 1.0 in UTF-8: <wydruk nazwa="..."> with a <wiersz> per row
// and a <pole> per cell.  Markup characters are escaped; control characters
// other than tab, LF and CR, which XML 1.0 cannot carry, are dropped.
std::string XmlText(const Rows& rows, std::string_view list_name);
// Escapes a UTF-8 text for XML content or an attribute.
std::string XmlEscape(std::string_view utf8);

}  // namespace reports
