/*
 * Writes CSV fields and lines with quoting, and reads records back one at a time from a stream.
 * The reader puts a small read-ahead buffer in front of the stream: Get and Peek serve bytes left
 * over from a partial byte order mark before touching the stream. Get counts newlines, including
 * those inside quoted fields, so record_line and error messages can name a line.
 */
#include "tools/xbtool_csv.h"

namespace xbtool {

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvField(fields[i]);
  }
  line += '\n';
  return line;
}

// Pending bytes go through unsigned char so that 0xEF comes back as 239, as in_.get() would give
// it, never as a negative that could equal EOF.
int CsvReader::Get() {
  int c;
  if (!pending_.empty()) {
    c = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
  } else {
    c = in_.get();
  }
  if (c == '\n') ++line_;
  return c;
}

int CsvReader::Peek() {
  return pending_.empty() ? in_.peek() : static_cast<unsigned char>(pending_.front());
}

bool CsvReader::Next(std::vector<std::string>* fields, xb::Status* status) {
  fields->clear();
  *status = xb::Status::Ok();
  if (!started_) {
    started_ = true;
    // A byte order mark from spreadsheet exports is not part of the first name.
    if (in_.peek() == 0xEF) {
      // When the three bytes are not a full mark, or the input is shorter, what was read is kept
      // in pending_ and read as data; clear() resets the failbit a short read leaves.
      char bom[3];
      in_.read(bom, 3);
      std::string_view got(bom, static_cast<size_t>(in_.gcount()));
      if (got != "\xEF\xBB\xBF") pending_.assign(got);
      in_.clear();
    }
  }
  if (Peek() == EOF) return false;
  record_line_ = line_;

  auto fail = [&](const std::string& what) {
    *status = xb::Status::Error(xb::GenCode::kRead, 0,
                                "CSV line " + std::to_string(line_) + ": " + what);
    return false;
  };

  std::string field;
  bool quoted = false;      // inside quotes
  bool was_quoted = false;  // this field was quoted (and is now closed)
  for (;;) {
    int c = Get();
    if (quoted) {
      if (c == EOF) return fail("quoted field not closed");
      if (c == '"') {
        if (Peek() == '"') {
          Get();
          field += '"';
        } else {
          quoted = false;
          was_quoted = true;
        }
      } else {
        field += static_cast<char>(c);
      }
      continue;
    }
    if (c == ',') {
      fields->push_back(std::move(field));
      field.clear();
      was_quoted = false;
      continue;
    }
    // CRLF becomes one line end; a lone CR outside quotes is kept as field text.
    if (c == '\r' && Peek() == '\n') c = Get();
    if (c == '\n' || c == EOF) {
      fields->push_back(std::move(field));
      return true;
    }
    if (was_quoted) return fail("text after a closing quote");
    if (c == '"') {
      if (!field.empty()) return fail("quote inside an unquoted field");
      quoted = true;
      continue;
    }
    field += static_cast<char>(c);
  }
}

}  // namespace xbtool
