// CSV as RFC 4180 has it, for the dump and load commands: fields separated
// by commas, quoted when they hold a comma, a quote or a line break, quotes
// doubled inside quotes.  Lines end in LF when written; CRLF and LF are both
// read.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"

namespace xbtool {

// One field, quoted when it needs to be.
std::string CsvField(std::string_view text);
// A whole line, fields joined by commas, with the line end.
std::string CsvLine(const std::vector<std::string>& fields);

class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {}

  // Reads the next record into *fields.  False at the end of the input; a
  // malformed record (a quote inside an unquoted field, text after a closing
  // quote, a quote left open at the end) sets *status and returns false.
  bool Next(std::vector<std::string>* fields, xb::Status* status);

  // Line number where the last record read started (1-based).
  int record_line() const { return record_line_; }

 private:
  int Get();
  int Peek();

  std::istream& in_;
  int line_ = 1;
  int record_line_ = 0;
  bool started_ = false;
  std::string pending_;  // bytes read ahead at the start
};

}  // namespace xbtool
