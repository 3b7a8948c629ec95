/*
 * Builds what a batch run of a check writes. CollectFindings turns a work table's records into
 * typed cells, CollectListed and MergeListed combine several tables under a first column "list",
 * and FormatResult renders a BatchResult as text, CSV or JSON. TableText, TableCsv and TableJson
 * write one table in each form and are shared with the journal output; JsonString escapes text for
 * the JSON writers here and there. A cell's kind matters only to JSON, which writes numbers
 * unquoted, logicals as booleans and null for missing values; text and CSV use the text alone.
 */
#include "checks/batch_output.h"

#include <algorithm>
#include <cstdio>

#include "xbase/cp852.h"
#include "xbase/numfmt.h"
#include "xbase/table.h"

namespace checks {

namespace {

// Drops trailing spaces only; an all-space or empty input gives an empty string.
std::string TrimRight(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

// True for the empty string as well.
bool Blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Reads the current record's field by its type; any value that cannot be shown as that type
// becomes a null cell.
BatchCell Cell(xb::Table& t, int field) {
  const xb::FieldDef& def = t.fields()[static_cast<size_t>(field)];
  const std::string_view bytes = t.FieldBytes(field);
  switch (def.type) {
    case 'N':
    case 'F': {
      double value = 0;
      // A number that cannot be read is shown as none, never as another.
      if (Blank(bytes) || t.ReadNumber(field, &value) != xb::NumberText::kNumber) return {};
      char buf[64];
      // The field's decimal count fixes the digits, e.g. dec 2 and value 3.5 give "3.50".
      std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(def.dec), value);
      return {BatchCell::kNumber, buf};
    }
    case 'D': {
      // Only eight stored characters are turned into a date; blank fields, other lengths and all
      // zeros give null.
      if (Blank(bytes) || bytes.size() != 8 || bytes == "00000000") return {};
      const std::string d(bytes);
      return {BatchCell::kText, d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2)};
    }
    case 'L': {
      // An empty field reads as a space, which neither test below accepts, so it is null.
      const char c = bytes.empty() ? ' ' : bytes[0];
      if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return {BatchCell::kLogical, "T"};
      if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return {BatchCell::kLogical, "F"};
      return {};
    }
    case 'M': {
      auto memo = t.GetMemo(field);
      // A memo that cannot be read is null rather than empty text.
      return memo.ok() ? BatchCell{BatchCell::kText, xb::cp852::ToUtf8(*memo)} : BatchCell{};
    }
    default:
      // Character and any other type keep their leading spaces and lose only their trailing
      // padding.
      return {BatchCell::kText, xb::cp852::ToUtf8(TrimRight(bytes))};
  }
}

// Characters, not bytes, for lining up columns of UTF-8 text.
size_t Width(std::string_view utf8) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a letter written in two
  // bytes counts once.
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Numbers are padded on the left to align right; text already at least `width` wide is returned
// unchanged.
std::string Padded(const std::string& text, size_t width, bool right) {
  const std::string fill(width > Width(text) ? width - Width(text) : 0, ' ');
  return right ? fill + text : text + fill;
}

std::string FormatText(const BatchResult& r) {
  std::string out;
  // The empty line after the table is written only when findings were listed; the report's lines
  // follow either way.
  if (r.listed) out += TableText(r.columns, r.rows) + "\n";
  for (const std::string& l : r.report) out += l + "\n";
  return out;
}

// Quotes, as RFC 4180 asks, only text holding a comma, quote, CR or LF; inner quotes are doubled,
// so a"b becomes "a""b".
std::string CsvQuoted(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string q = "\"";
  for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// The findings' columns after a first one naming the check.
void WithCheck(const BatchResult& r, std::vector<BatchColumn>* columns, std::vector<std::vector<BatchCell>>* rows) {
  *columns = r.columns;
  // Both the columns and every row get the check's name first, so cell c of a finding stays under
  // column c.
  columns->insert(columns->begin(), {"check", 'C'});
  *rows = r.rows;
  for (auto& row : *rows) row.insert(row.begin(), {BatchCell::kText, r.check});
}

std::string FormatCsv(const BatchResult& r) {
  // With no findings listed the CSV is empty, without even a header.
  if (!r.listed) return {};
  std::vector<BatchColumn> columns;
  std::vector<std::vector<BatchCell>> rows;
  WithCheck(r, &columns, &rows);
  return TableCsv(columns, rows);
}

// Numbers go out unquoted as their digits, a logical is true only for "T", and everything else
// becomes a JSON string.
std::string JsonValue(const BatchCell& cell) {
  switch (cell.kind) {
    case BatchCell::kNull:
      return "null";
    case BatchCell::kNumber:
      return cell.text;
    case BatchCell::kLogical:
      return cell.text == "T" ? "true" : "false";
    case BatchCell::kText:
      break;
  }
  return JsonString(cell.text);
}

std::string FormatJson(const BatchResult& r) {
  std::string out = "{\n  \"check\": " + JsonString(r.check) + ",\n  \"outcome\": " + JsonString(r.outcome) +
                    ",\n  \"answers\": {";
  for (size_t i = 0; i < r.answers.size(); ++i) {
    const auto& [id, value] = r.answers[i];
    // An answer with an empty value word, none given, is written as null.
    out += (i ? ", " : "") + JsonString(id) + ": " + (value.empty() ? std::string("null") : JsonString(value));
  }
  out += "},\n  \"findings\": ";
  if (!r.listed) {
    // findings is null, not an empty array, when the check never came to list.
    out += "null";
  } else {
    std::vector<BatchColumn> columns;
    std::vector<std::vector<BatchCell>> rows;
    WithCheck(r, &columns, &rows);
    out += TableJson(columns, rows, "  ");
  }
  out += ",\n  \"report\": [";
  for (size_t i = 0; i < r.report.size(); ++i) out += std::string(i ? "," : "") + "\n    " + JsonString(r.report[i]);
  // An empty array closes on the same line as "[]"; otherwise the bracket gets a line of its own.
  out += r.report.empty() ? "]" : "\n  ]";
  out += ",\n  \"messages\": [";
  for (size_t i = 0; i < r.messages.size(); ++i) {
    out += std::string(i ? "," : "") + "\n    {\"text\": " + JsonString(r.messages[i].text) +
           ", \"error\": " + (r.messages[i].error ? "true" : "false") + "}";
  }
  out += r.messages.empty() ? "]" : "\n  ]";
  return out + "\n}\n";
}

}  // namespace

// Each column's width is the widest of its name and its cells, counted in characters; every row
// must have at least as many cells as there are columns.
std::string TableText(const std::vector<BatchColumn>& columns, const std::vector<std::vector<BatchCell>>& rows) {
  std::vector<size_t> widths;
  for (size_t c = 0; c < columns.size(); ++c) {
    size_t w = Width(columns[c].name);
    for (const auto& row : rows) w = std::max(w, Width(row[c].text));
    widths.push_back(w);
  }
  auto line = [&](auto cell_text) {
    std::string l;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) l += "  ";
      // Columns of type N or F are right-aligned.
      l += Padded(cell_text(c), widths[c], columns[c].type == 'N' || columns[c].type == 'F');
    }
    // Trailing spaces of the last column are cut; for a line of only spaces, npos + 1 wraps to 0
    // and the whole line is erased.
    l.erase(l.find_last_not_of(' ') + 1);
    return l + "\n";
  };
  std::string out = line([&](size_t c) { return columns[c].name; });
  for (const auto& row : rows) out += line([&](size_t c) { return row[c].text; });
  return out;
}

// Every line ends in CRLF; a data row writes as many cells as it holds, without checking them
// against the header.
std::string TableCsv(const std::vector<BatchColumn>& columns, const std::vector<std::vector<BatchCell>>& rows) {
  std::string out;
  for (size_t c = 0; c < columns.size(); ++c) out += (c ? "," : "") + CsvQuoted(columns[c].name);
  out += "\r\n";
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) out += (c ? "," : "") + CsvQuoted(row[c].text);
    out += "\r\n";
  }
  return out;
}

// One object per row, keyed by column name, each on its own line after `indent`; an empty table is
// "[]" on one line.
std::string TableJson(const std::vector<BatchColumn>& columns, const std::vector<std::vector<BatchCell>>& rows,
                      std::string_view indent) {
  std::string out = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    out += std::string(i ? "," : "") + "\n" + std::string(indent) + "  {";
    for (size_t c = 0; c < columns.size(); ++c) {
      out += (c ? ", " : "") + JsonString(columns[c].name) + ": " + JsonValue(rows[i][c]);
    }
    out += "}";
  }
  return out + (rows.empty() ? "]" : "\n" + std::string(indent) + "]");
}

// Replaces the result's columns and rows. Records are read from the top until a move fails or the
// end is reached, with deleted ones skipped, and the table is put back at its top afterwards, the
// status of that move ignored.
void CollectFindings(xb::Table& table, BatchResult* result) {
  result->listed = true;
  result->columns.clear();
  result->rows.clear();
  for (const xb::FieldDef& f : table.fields()) result->columns.push_back({f.name, f.type});
  const int n = static_cast<int>(table.fields().size());
  for (xb::Status st = table.GoTop(); st.ok() && !table.Eof(); st = table.Skip(1)) {
    if (table.Deleted()) continue;
    std::vector<BatchCell> row;
    for (int f = 0; f < n; ++f) row.push_back(Cell(table, f));
    result->rows.push_back(std::move(row));
  }
  (void)table.GoTop();
}

void MergeListed(std::string_view list, const std::vector<BatchColumn>& columns,
                 const std::vector<std::vector<BatchCell>>& rows, BatchResult* result) {
  // A result is already in list form when it was listed with "list" as its first column.
  const bool named = result->listed && !result->columns.empty() && result->columns[0].name == "list";
  if (!named) {
    // The earlier findings are moved out before the result is reset to the single "list" column.
    const std::vector<BatchColumn> before = std::move(result->columns);
    const std::vector<std::vector<BatchCell>> before_rows = std::move(result->rows);
    const bool had = result->listed;
    result->columns = {{"list", 'C'}};
    result->rows.clear();
    result->listed = true;
    if (had) {
      const bool changes = !before.empty() && before[0].name == "status";
      // The earlier findings become a list of their own: "zmiany" when their first column is
      // "status", as CollectChanges makes it, else "wyniki"; the result is in list form by now, so
      // this call recurses no further.
      MergeListed(changes ? "zmiany" : "wyniki", before, before_rows, result);
    }
  }
  std::vector<size_t> at;
  // Each incoming column is found by name from index 1 on, or appended with a null cell added to
  // every row so far; e.g. columns list, a, b and incoming b, c give at = 2, 3 and a new column c.
  for (const BatchColumn& c : columns) {
    size_t i = 1;
    while (i < result->columns.size() && result->columns[i].name != c.name) ++i;
    if (i == result->columns.size()) {
      result->columns.push_back(c);
      for (auto& row : result->rows) row.emplace_back();
    }
    at.push_back(i);
  }
  for (const auto& row : rows) {
    // A row starts full of null cells, so a field this list lacks stays null; cells beyond the
    // incoming columns are ignored.
    std::vector<BatchCell> out(result->columns.size());
    out[0] = {BatchCell::kText, std::string(list)};
    for (size_t c = 0; c < row.size() && c < at.size(); ++c) out[at[c]] = row[c];
    result->rows.push_back(std::move(out));
  }
}

void CollectListed(std::string_view list, xb::Table& table, BatchResult* result) {
  // Collected into a fresh result so that MergeListed maps the table's own columns instead of
  // having them replace the findings.
  BatchResult one;
  CollectFindings(table, &one);
  MergeListed(list, one.columns, one.rows, result);
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// Text is the default for any format the cases do not name.
std::string FormatResult(const BatchResult& result, BatchFormat format) {
  switch (format) {
    case BatchFormat::kCsv:
      return FormatCsv(result);
    case BatchFormat::kJson:
      return FormatJson(result);
    case BatchFormat::kText:
      break;
  }
  return FormatText(result);
}

}  // namespace checks
