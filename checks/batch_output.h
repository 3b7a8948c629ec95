// What a batch run of a check writes to standard output, in one of three
// forms.  Every text here is UTF-8 already; the module's CP852 is converted
// where it is collected.
//
//  * text: the findings as columns under their field names, an empty line,
//    then the check report's lines of the run;
//  * CSV (RFC 4180, CRLF): a header row "check" + the work table's field
//    names, one row per finding.  Nothing else goes into it, so it reads as
//    one table; the runner writes the report's lines to standard error;
//  * JSON: one object,
//      {"check": NAME, "outcome": "found" | "nothing-found" | "stopped" |
//       "failed", "answers": {ID: VALUE | null, ...},
//       "findings": [{"check": NAME, FIELD: VALUE, ...}, ...],
//       "report": [LINE, ...], "messages": [{"text": T, "error": B}, ...]}
//    numbers as JSON numbers with the field's decimals, logicals as
//    booleans, dates as "YYYY-MM-DD", blank numbers and dates as null.
//    "findings" is null when the check ended before it listed any.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xb {
class Table;
}

namespace checks {

struct BatchCell {
  enum Kind { kNull, kText, kNumber, kLogical };
  Kind kind = kNull;
  // kText: the text; kNumber: its digits as written; kLogical: "T" or "F".
  std::string text;
};

struct BatchColumn {
  std::string name;
  char type = 'C';
};

struct BatchMessage {
  std::string text;
  bool error = false;
};

struct BatchResult {
  std::string check;
  std::string outcome;
  // The questions asked, in order, with the value word of the answer
  // (empty: none, as after Esc).
  std::vector<std::pair<std::string, std::string>> answers;
  // Whether the check came to list its findings.
  bool listed = false;
  std::vector<BatchColumn> columns;
  std::vector<std::vector<BatchCell>> rows;
  std::vector<std::string> report;
  std::vector<BatchMessage> messages;
};

// Every record of `table` that is not deleted, from its first, as the
// result's columns and rows.
void CollectFindings(xb::Table& table, BatchResult* result);
// Adds every record of `table` that is not deleted to the findings under
// the name `list`: the first column "list", then the fields of all the
// lists (a field a list lacks is none).  Findings collected before in the
// plain way become the list "zmiany" (a repair's changes) or "wyniki".
void CollectListed(std::string_view list, xb::Table& table, BatchResult* result);
// The rows of `columns` added under `list` in the same way.
void MergeListed(std::string_view list, const std::vector<BatchColumn>& columns,
                 const std::vector<std::vector<BatchCell>>& rows, BatchResult* result);

enum class BatchFormat { kText, kCsv, kJson };

std::string FormatResult(const BatchResult& result, BatchFormat format);

// One table of the output, in each form: the columns under their names
// (numbers to the right); a header row and a row each, CRLF; an array of
// objects, one a line, its lines after `indent`.
std::string TableText(const std::vector<BatchColumn>& columns, const std::vector<std::vector<BatchCell>>& rows);
std::string TableCsv(const std::vector<BatchColumn>& columns, const std::vector<std::vector<BatchCell>>& rows);
std::string TableJson(const std::vector<BatchColumn>& columns, const std::vector<std::vector<BatchCell>>& rows,
                      std::string_view indent);

// A JSON string of UTF-8 `text`, quotes included; the list of checks
// writes them too.
std::string JsonString(std::string_view text);

}  // namespace checks
