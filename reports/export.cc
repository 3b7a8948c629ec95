/*
 * Gathers the text a print writes into rows of trimmed cells and renders those rows as CSV or XML.
 * CellDevice takes each Out call as one cell of the open row; EndRow closes that row. Both
 * renderers convert every cell from code page 852 to UTF-8 before quoting or escaping it.
 */
#include "reports/export.h"

#include "xbase/cp852.h"

namespace reports {

namespace {
// An empty or all-blank text gives an empty string; "  ab " gives "ab".
std::string Trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}
}  // namespace

void CellDevice::Out(std::string_view text) { open_.push_back(Trimmed(text)); }

void CellDevice::EndRow() {
  // An empty open row is not added, so calling EndRow twice adds no blank row.
  if (open_.empty()) return;
  rows_.push_back(std::move(open_));
  open_.clear();
}

const Rows& CellDevice::rows() {
  // Closes a row still open, so the last cells show up without a final EndRow.
  EndRow();
  return rows_;
}

std::string CsvCell(std::string_view utf8) {
  // A cell with a separator, quote or line break is quoted with each quote doubled: a"b becomes
  // "a""b".
  if (utf8.find_first_of(";,\"\r\n") == std::string_view::npos) return std::string(utf8);
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvText(const Rows& rows, bool bom) {
  std::string out = bom ? "\xEF\xBB\xBF" : "";
  for (const std::vector<std::string>& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += kCsvSeparator;
      out += CsvCell(xb::cp852::ToUtf8(row[i]));
    }
    out += "\r\n";
  }
  return out;
}

std::string XmlEscape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // Kept as references, so that attribute normalisation cannot turn
      // them into blanks.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        // Other control characters are dropped, since XML 1.0 allows none of them.
        if (c < 0x20) break;
        out += ch;
    }
  }
  return out;
}

std::string XmlText(const Rows& rows, std::string_view list_name) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<wydruk nazwa=\"" + XmlEscape(xb::cp852::ToUtf8(list_name)) + "\">\n";
  for (const std::vector<std::string>& row : rows) {
    out += "  <wiersz>";
    for (const std::string& cell : row) out += "<pole>" + XmlEscape(xb::cp852::ToUtf8(cell)) + "</pole>";
    out += "</wiersz>\n";
  }
  out += "</wydruk>\n";
  return out;
}

}  // namespace reports
