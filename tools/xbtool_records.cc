// dump and load: records out as CSV and CSV rows in as new records.  Text is
// UTF-8 outside and CP852 in the table.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "platform/progress_bar.h"
#include "tools/xbtool.h"
#include "tools/xbtool_csv.h"
#include "xbase/cp852.h"
#include "xbase/dates.h"
#include "xbase/numfmt.h"

namespace xbtool {

namespace {

// A field as people read it in a dump: numbers and dates as stored, text
// without its padding, logicals T or F (empty when never set).
std::string DumpField(std::string_view raw, char type) {
  switch (type) {
    case 'C':
      return xb::cp852::ToUtf8(TrimRight(raw));
    case 'L': {
      if (raw.empty() || raw[0] == ' ' || raw[0] == '?') return {};
      char c = raw[0];
      return (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? "T" : "F";
    }
    default:
      return xb::cp852::ToUtf8(Trim(raw));
  }
}

// Checks and converts one CSV cell for field f.  nullopt leaves the field
// blank.  An error message in *why means the row cannot be loaded.
std::optional<xb::Value> LoadValue(const std::string& cell, const xb::FieldDef& f,
                                   std::string* why) {
  switch (f.type) {
    case 'C':
    case 'M': {
      std::string bytes = xb::cp852::FromUtf8(cell);
      if (xb::cp852::ToUtf8(bytes) != cell) {
        *why = "has characters that code page 852 cannot hold";
        return std::nullopt;
      }
      if (f.type == 'C' && bytes.find('\0') != std::string::npos) {
        // Readers of a character field take a NUL for its end.
        *why = "holds a NUL byte";
        return std::nullopt;
      }
      if (f.type == 'M') {
        if (bytes.find('\x1A') != std::string::npos) {
          *why = "a memo cannot hold byte 0x1A";
          return std::nullopt;
        }
        if (bytes.empty()) return std::nullopt;
        return xb::Value::Memo(std::move(bytes));
      }
      if (bytes.size() > f.len) {
        *why = "is " + std::to_string(bytes.size()) + " characters, the field holds " +
               std::to_string(f.len);
        return std::nullopt;
      }
      return xb::Value::Char(std::move(bytes));
    }
    case 'N':
    case 'F': {
      std::string text = Trim(cell);
      if (text.empty()) return std::nullopt;
      size_t i = text[0] == '-' ? 1 : 0;
      size_t digits = 0, points = 0;
      for (size_t k = i; k < text.size(); ++k) {
        if (text[k] >= '0' && text[k] <= '9') {
          ++digits;
        } else if (text[k] == '.') {
          ++points;
        } else {
          digits = 0;
          break;
        }
      }
      if (digits == 0 || points > 1) {
        *why = "'" + cell + "' is not a number";
        return std::nullopt;
      }
      double v = std::strtod(text.c_str(), nullptr);
      char buf[xb::kMaxNumWidth];
      if (f.len > xb::kMaxNumWidth || !xb::FormatNumber(v, f.len, f.dec, buf)) {
        *why = "'" + cell + "' does not fit N(" + std::to_string(f.len) + "," +
               std::to_string(f.dec) + ")";
        return std::nullopt;
      }
      return xb::Value::Num(v, f.len, f.dec);
    }
    case 'D': {
      std::string text = Trim(cell);
      if (text.empty()) return std::nullopt;
      int32_t julian = text.size() == 8 ? xb::ParseDtos(text) : 0;
      if (julian == 0) {
        *why = "'" + cell + "' is not a date YYYYMMDD";
        return std::nullopt;
      }
      return xb::Value::Date(julian);
    }
    case 'L': {
      std::string text = Trim(cell);
      if (text.empty()) return std::nullopt;
      if (text.size() == 1) {
        switch (text[0]) {
          case 'T': case 't': case 'Y': case 'y': return xb::Value::Logical(true);
          case 'F': case 'f': case 'N': case 'n': return xb::Value::Logical(false);
        }
      }
      *why = "'" + cell + "' is not T or F";
      return std::nullopt;
    }
  }
  *why = std::string("field type ") + f.type + " cannot be loaded";
  return std::nullopt;
}

}  // namespace

int CmdDump(const Args& args) {
  if (args.size() != 1) return Usage("dump");
  auto opened = OpenTable(args[0], xb::ShareMode::kShared, /*read_only=*/true);
  if (!opened.ok()) return Fail(opened.status());
  xb::Table& t = **opened;
  const auto& fields = t.fields();

  std::vector<std::string> row{""};
  for (const auto& f : fields) row.push_back(f.name);
  std::string out = CsvLine(row);

  int rc = kExitOk;
  const uint32_t count = t.RecCount();
  for (uint32_t r = 1; r <= count; ++r) {
    xb::Status st = t.GoTo(r);
    if (!st.ok()) return Fail(st);
    std::string_view record = t.RawRecord();
    row.assign(1, t.Deleted() ? "*" : "");
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].type == 'M') {
        auto memo = t.GetMemo(static_cast<int>(i));
        if (!memo.ok()) {
          std::cerr << "xbtool: record " << r << ", field " << fields[i].name << ": "
                    << memo.status().ToString() << "\n";
          rc = kExitError;
          row.emplace_back();
          continue;
        }
        row.push_back(xb::cp852::ToUtf8(*memo));
        continue;
      }
      row.push_back(DumpField(FieldBytes(record, fields, i), fields[i].type));
    }
    out += CsvLine(row);
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  xb::Status st = t.Close();
  if (!st.ok()) return Fail(st);
  return rc;
}

namespace {

// One CSV row checked and converted: the values of its fields and its
// deletion mark.
struct LoadRow {
  int line = 0;
  std::vector<std::pair<int, xb::Value>> values;
  bool deleted = false;
};

// The CSV header: column i goes to field columns[i]; -1 is the deletion
// mark of a dump.  An error text when a name is unknown or given twice.
std::string ReadColumns(const std::vector<std::string>& header, const xb::Table& t, std::vector<int>* columns) {
  std::vector<size_t> named_in(t.fields().size(), 0);  // 1-based column, 0: not named
  for (size_t i = 0; i < header.size(); ++i) {
    std::string name = Trim(header[i]);
    if (name.empty() || name == "*") {
      if (i != 0) return "CSV column " + std::to_string(i + 1) + " has no field name";
      columns->push_back(-1);
      continue;
    }
    const int f = t.FieldIndex(name);
    if (f < 0) return "the table has no field " + name;
    // Two cells for one field would leave it to the order of the columns
    // which value a record gets.
    if (named_in[f] != 0) {
      return "the CSV header names field " + t.fields()[f].name + " twice (columns " + std::to_string(named_in[f]) +
             " and " + std::to_string(i + 1) + ")";
    }
    named_in[f] = i + 1;
    columns->push_back(f);
  }
  return {};
}

}  // namespace

int CmdLoad(const Args& args) {
  if (args.empty()) return Usage("load");
  auto opened = OpenTable(args[0], xb::ShareMode::kShared, /*read_only=*/false);
  if (!opened.ok()) return Fail(opened.status());
  xb::Table& t = **opened;
  for (size_t i = 1; i < args.size(); ++i) {
    xb::Status st = t.OpenIndex(xb::ResolvePathCi(args[i]));
    if (!st.ok()) return Fail(st);
  }

  // Every row is read and checked before the first is appended: a file
  // with a bad row anywhere loads nothing, so that once corrected it can
  // be loaded again whole without doubling the rows before the bad one.
  const std::string refused = "; no records loaded";
  CsvReader csv(std::cin);
  std::vector<std::string> header, cells;
  xb::Status st;
  if (!csv.Next(&header, &st)) return Fail(st.ok() ? xb::Status::Error(xb::GenCode::kRead, 0, "no CSV header line") : st);
  std::vector<int> columns;
  if (std::string why = ReadColumns(header, t, &columns); !why.empty()) return Fail(why + refused);

  std::vector<LoadRow> rows;
  const auto& fields = t.fields();
  platform::ProgressBar reading("load: reading");
  while (csv.Next(&cells, &st)) {
    reading.Update(rows.size());
    if (cells.size() == 1 && cells[0].empty()) continue;  // blank line
    const std::string where = "CSV line " + std::to_string(csv.record_line());
    if (cells.size() != columns.size()) {
      return Fail(where + ": " + std::to_string(cells.size()) + " fields, the header has " +
                  std::to_string(columns.size()) + refused);
    }
    LoadRow row;
    row.line = csv.record_line();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (columns[i] < 0) {
        row.deleted = Trim(cells[i]) == "*";
        continue;
      }
      const xb::FieldDef& f = fields[columns[i]];
      std::string why;
      std::optional<xb::Value> v = LoadValue(cells[i], f, &why);
      if (!why.empty()) return Fail(where + ", field " + f.name + ": " + why + refused);
      if (v) row.values.emplace_back(columns[i], std::move(*v));
    }
    rows.push_back(std::move(row));
  }
  if (!st.ok()) return Fail(st.ToString() + refused);
  reading.Clear();

  // What fails from here on is the table or the disk; the operator learns
  // how far the load got.
  uint64_t loaded = 0;
  auto failed = [&loaded](const std::string& what) {
    return Fail(what + "; " + std::to_string(loaded) + " records loaded before it");
  };
  platform::ProgressBar appending("load", rows.size());
  for (LoadRow& row : rows) {
    appending.Update(loaded);
    const std::string where = "CSV line " + std::to_string(row.line) + ": ";
    if (xb::Status s = t.Append(); !s.ok()) return failed(where + s.ToString());
    for (auto& [f, v] : row.values) {
      if (xb::Status s = t.Put(f, v); !s.ok()) return failed(where + s.ToString());
    }
    if (row.deleted) {
      if (xb::Status s = t.Delete(); !s.ok()) return failed(where + s.ToString());
    }
    if (xb::Status s = t.Flush(); !s.ok()) return failed(where + s.ToString());
    if (xb::Status s = t.UnlockAll(); !s.ok()) return failed(where + s.ToString());
    ++loaded;
  }
  appending.Update(loaded);
  appending.Clear();
  if (xb::Status s = t.Commit(); !s.ok()) return failed(s.ToString());
  if (xb::Status s = t.Close(); !s.ok()) return failed(s.ToString());
  std::cerr << "xbtool: " << loaded << " records loaded\n";
  return kExitOk;
}

}  // namespace xbtool
