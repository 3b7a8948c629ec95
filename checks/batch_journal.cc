/*
 * Turns the repair journal's data into the batch commands' output: the list of runs, the rows of
 * one run, and an undo's changes and refusals, each as text, CSV or JSON through the table writers
 * of batch_output. Every row starts with the four record cells of RecordCells, in the order of
 * kRecordColumns, and each row builder appends its own value cells after them, so a column list
 * and its rows must grow together. In these tables, values keep their exact bytes in CSV and JSON
 * and lose their padding in text. Object wraps each JSON table into one top-level object, while
 * CollectChanges fills a BatchResult that FormatResult renders later.
 */
#include "checks/batch_journal.h"

#include "xbase/cp852.h"
#include "xbase/dates.h"

namespace checks {

namespace {

using data::ChangeKind;
using data::JournalRow;
using data::UndoRefusal;

using Rows = std::vector<std::vector<BatchCell>>;

// Text cells carry UTF-8 converted from the module's CP852; number cells carry decimal digits,
// which JSON writes unquoted.
BatchCell TextCell(std::string_view cp852) { return {BatchCell::kText, xb::cp852::ToUtf8(cp852)}; }
BatchCell NumberCell(uint64_t n) { return {BatchCell::kNumber, std::to_string(n)}; }

// A field's bytes: exact, or without the padding for the eye.
BatchCell BytesCell(std::string_view cp852, bool exact) {
  // Exact keeps every byte, padding included; otherwise both ends lose their spaces, e.g. "  AB  "
  // gives from 2 and last non-space 3, so a substring of length 3 + 1 - 2 = 2, "AB".
  if (exact) return TextCell(cp852);
  const size_t from = cp852.find_first_not_of(' ');
  // An all-space field becomes an empty text cell, not null, so JSON writes "" for it.
  if (from == std::string_view::npos) return {BatchCell::kText, ""};
  return TextCell(cp852.substr(from, cp852.find_last_not_of(' ') + 1 - from));
}

// The trailing "?" is returned only for a value none of the cases names, and it then shows in the
// kind column.
std::string KindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kField: return "field";
    case ChangeKind::kAppended: return "appended";
    case ChangeKind::kDeleted: return "deleted";
    case ChangeKind::kRecalled: return "recalled";
    case ChangeKind::kNotApplied: return "not-applied";
    case ChangeKind::kReplaced: return "table-replaced";
  }
  return "?";
}

// Same pattern as KindName, for the reason column of refused records.
std::string ReasonName(UndoRefusal::Reason reason) {
  switch (reason) {
    case UndoRefusal::Reason::kChangedElsewhere: return "changed-elsewhere";
    case UndoRefusal::Reason::kBusy: return "busy";
    case UndoRefusal::Reason::kMissing: return "missing";
    case UndoRefusal::Reason::kLayout: return "layout";
  }
  return "?";
}

// A day number of zero or below gives empty text; otherwise the eight characters from xb::Dtos are
// split after 4 and 6, so YYYYMMDD becomes YYYY-MM-DD.
std::string IsoDate(int32_t julian) {
  if (julian <= 0) return {};
  const std::string d = xb::Dtos(julian);
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

// The cells every row of a record starts with.
std::vector<BatchCell> RecordCells(const std::string& table, uint32_t recno, const std::string& key,
                                   const std::string& field) {
  // Every row builder appends after these four cells, so their order must stay that of
  // kRecordColumns.
  return {TextCell(table), NumberCell(recno), TextCell(key), TextCell(field)};
}

const std::vector<BatchColumn> kRecordColumns = {{"table", 'C'}, {"record", 'N'}, {"key", 'C'}, {"field", 'C'}};

// Takes the extra columns by value and appends them after the four record columns, giving each
// table its full header.
std::vector<BatchColumn> RecordColumns(std::vector<BatchColumn> more) {
  std::vector<BatchColumn> columns = kRecordColumns;
  columns.insert(columns.end(), more.begin(), more.end());
  return columns;
}

// The JSON array is indented by two spaces because Object puts it one level inside the top-level
// object; text is the fallback for any format the cases do not name.
std::string Table(const std::vector<BatchColumn>& columns, const Rows& rows, BatchFormat format) {
  switch (format) {
    case BatchFormat::kCsv: return TableCsv(columns, rows);
    case BatchFormat::kJson: return TableJson(columns, rows, "  ");
    case BatchFormat::kText: break;
  }
  return TableText(columns, rows);
}

// `head` is empty or a run of lines each shaped `  "key": value,` with its newline, since the
// table's name follows it directly; e.g. an empty head and the name "runs" give {"runs": [...]}.
std::string Object(std::string_view name, const std::string& head, const std::string& table) {
  return "{\n" + head + "  " + JsonString(name) + ": " + table + "\n}\n";
}

// Six columns, matching the six cells ChangeRows builds per row.
const std::vector<BatchColumn> kChangeColumns = RecordColumns({{"journal_value", 'C'}, {"restored_value", 'C'}});
const std::vector<BatchColumn> kRefusedColumns =
    RecordColumns({{"journal_value", 'C'}, {"current_value", 'C'}, {"reason", 'C'}});

// Lists the undo's own journal rows: the value before the undo goes under journal_value and what
// the undo wrote goes under restored_value. Rows of kind kNotApplied are left out.
Rows ChangeRows(const UndoListing& undo, bool exact) {
  Rows rows;
  for (const JournalRow& r : undo.changes) {
    if (r.kind == ChangeKind::kNotApplied) continue;
    std::vector<BatchCell> row = RecordCells(r.table, r.recno, r.key, r.field);
    row.push_back(BytesCell(r.old_value, exact));
    row.push_back(BytesCell(r.new_value, exact));
    rows.push_back(std::move(row));
  }
  return rows;
}

// One row of seven cells per refused record, matching kRefusedColumns: the value the journal
// recorded, the value the record holds now, and the reason.
Rows RefusedRows(const UndoListing& undo, bool exact) {
  Rows rows;
  for (const UndoRefusal& x : undo.result.refused) {
    std::vector<BatchCell> row = RecordCells(x.table, x.recno, x.key, x.field);
    row.push_back(BytesCell(x.journal_value, exact));
    row.push_back(BytesCell(x.current_value, exact));
    row.push_back({BatchCell::kText, ReasonName(x.reason)});
    rows.push_back(std::move(row));
  }
  return rows;
}

// Both tables as one, the status first.
std::string UndoCsv(const UndoListing& undo) {
  // Nine columns in all: status, the four record columns, journal_value, current_value,
  // restored_value and reason; both kinds of row below are padded to exactly these.
  std::vector<BatchColumn> columns = RecordColumns(
      {{"journal_value", 'C'}, {"current_value", 'C'}, {"restored_value", 'C'}, {"reason", 'C'}});
  columns.insert(columns.begin(), {"status", 'C'});
  Rows rows;
  // One status for every change row, telling an applied undo from a dry run.
  const BatchCell status{BatchCell::kText, undo.applied ? "restored" : "would-restore"};
  // Exact bytes, as the CSV always carries them.
  for (std::vector<BatchCell>& change : ChangeRows(undo, true)) {
    // The record held what the repair wrote when the undo found it.
    change.insert(change.begin(), status);
    // With the status first, a row reads status, table, record, key, field, journal_value,
    // restored_value, so index 5 is journal_value. It is copied before the insert, which may move
    // the cells, and put before the last cell as current_value; an empty reason then ends the row
    // at nine cells.
    const BatchCell journal_value = change[5];
    change.insert(change.end() - 1, journal_value);
    change.push_back({BatchCell::kText, ""});
    rows.push_back(std::move(change));
  }
  // A refused row of eight cells (status plus seven) gets an empty restored_value inserted before
  // its reason, giving nine as well.
  for (std::vector<BatchCell>& refused : RefusedRows(undo, true)) {
    refused.insert(refused.begin(), {BatchCell::kText, "refused"});
    refused.insert(refused.end() - 1, {BatchCell::kText, ""});
    rows.push_back(std::move(refused));
  }
  return TableCsv(columns, rows);
}

}  // namespace

// One row per run in the order given; the day number becomes ISO text through IsoDate, and JSON
// wraps the table as {"runs": [...]}.
std::string FormatRuns(const std::vector<data::RunSummary>& runs, BatchFormat format) {
  const std::vector<BatchColumn> columns = {{"run", 'C'},  {"date", 'C'}, {"time", 'C'},    {"operator", 'C'},
                                            {"repair", 'C'}, {"rows", 'N'}, {"records", 'N'}, {"not_applied", 'N'}};
  Rows rows;
  for (const data::RunSummary& r : runs) {
    rows.push_back({TextCell(r.run), {BatchCell::kText, IsoDate(r.date)}, TextCell(r.time), TextCell(r.operator_id),
                    TextCell(r.repair), NumberCell(r.rows), NumberCell(r.records), NumberCell(r.not_applied)});
  }
  const std::string table = Table(columns, rows, format);
  return format == BatchFormat::kJson ? Object("runs", "", table) : table;
}

std::string FormatRunRows(std::string_view run, const std::vector<JournalRow>& rows, BatchFormat format) {
  // Padding is kept in CSV and JSON, for a script comparing exact bytes, and trimmed only in text.
  const bool exact = format != BatchFormat::kText;
  const std::vector<BatchColumn> columns =
      RecordColumns({{"old_value", 'C'}, {"new_value", 'C'}, {"kind", 'C'}});
  Rows cells;
  for (const JournalRow& r : rows) {
    std::vector<BatchCell> row = RecordCells(r.table, r.recno, r.key, r.field);
    row.push_back(BytesCell(r.old_value, exact));
    row.push_back(BytesCell(r.new_value, exact));
    row.push_back({BatchCell::kText, KindName(r.kind)});
    cells.push_back(std::move(row));
  }
  const std::string table = Table(columns, cells, format);
  // The head line ends with a comma and newline, as Object needs before the "rows" key.
  return format == BatchFormat::kJson ? Object("rows", "  \"run\": " + JsonString(run) + ",\n", table) : table;
}

// Overwrites the columns and rows of `result` and marks it listed. Values are trimmed here
// whatever the format, since FormatResult renders the result later without knowing it came from
// the journal.
void CollectChanges(const std::vector<JournalRow>& rows, const std::vector<data::NotApplied>& left, bool applied,
                    BatchResult* result) {
  result->listed = true;
  result->columns = RecordColumns({{"old_value", 'C'}, {"new_value", 'C'}});
  result->columns.insert(result->columns.begin(), {"status", 'C'});
  result->rows.clear();
  for (const JournalRow& r : rows) {
    std::string status;
    switch (r.kind) {
      case ChangeKind::kField: status = "changed"; break;
      case ChangeKind::kAppended: status = "appended"; break;
      case ChangeKind::kDeleted: status = "deleted"; break;
      case ChangeKind::kRecalled: status = "recalled"; break;
      case ChangeKind::kReplaced: status = "table-replaced"; break;
      // This continue belongs to the loop, so not-applied rows build no row here; the records left
      // unchanged are listed from `left` below.
      case ChangeKind::kNotApplied: continue;
    }
    std::vector<BatchCell> row = RecordCells(r.table, r.recno, r.key, r.field);
    // A dry run prefixes the status, e.g. "changed" becomes "would-be-changed".
    row.insert(row.begin(), {BatchCell::kText, applied ? status : "would-be-" + status});
    row.push_back(BytesCell(r.old_value, false));
    row.push_back(BytesCell(r.new_value, false));
    result->rows.push_back(std::move(row));
  }
  // A left record has no field, and its old and new values are null cells, so JSON shows null for
  // them while the row keeps seven cells.
  for (const data::NotApplied& n : left) {
    std::vector<BatchCell> row = RecordCells(n.table, n.recno, n.key, "");
    // Any reason other than kBusy is shown as changed elsewhere.
    const bool busy = n.reason == data::NotApplied::Reason::kBusy;
    row.insert(row.begin(), {BatchCell::kText, busy ? "left-busy" : "left-changed-elsewhere"});
    row.push_back({});
    row.push_back({});
    result->rows.push_back(std::move(row));
  }
}

// E.g. 3 records, 5 fields, 1 never written and 2 refused read "3 records (5 fields; 1 fields
// never written), 2 refused"; an applied undo also names its own run from r.run.
std::string UndoCounts(const UndoListing& undo) {
  const data::UndoResult& r = undo.result;
  const std::string counts = std::to_string(r.records_restored) + " records (" + std::to_string(r.fields_restored) +
                             " fields; " + std::to_string(r.fields_never_written) + " fields never written), " +
                             std::to_string(r.refused.size()) + " refused";
  if (!undo.applied) return "dry run of the undo of run " + undo.run + ", nothing changed: would restore " + counts;
  return "run " + undo.run + " taken back as run " + r.run + ": restored " + counts;
}

// CSV goes to UndoCsv as one table; text puts the counts line, an empty line and the changes table
// first, adding a REFUSED heading and table only when some record was refused.
std::string FormatUndo(const UndoListing& undo, BatchFormat format) {
  if (format == BatchFormat::kCsv) return UndoCsv(undo);
  const bool exact = format != BatchFormat::kText;
  const std::string changes = Table(kChangeColumns, ChangeRows(undo, exact), format);
  const Rows refused = RefusedRows(undo, exact);
  const std::string refused_table = Table(kRefusedColumns, refused, format);
  if (format == BatchFormat::kText) {
    std::string out = UndoCounts(undo) + "\n\n" + changes;
    if (!refused.empty()) out += "\nREFUSED\n" + refused_table;
    return out;
  }
  const data::UndoResult& r = undo.result;
  // In the JSON head, undo_run is null in a dry run, which made no run of its own. The changes
  // table is embedded as the last head value, leaving "refused" to Object.
  const std::string head = "  \"run\": " + JsonString(undo.run) + ",\n  \"undo_run\": " +
                           (undo.applied ? JsonString(r.run) : std::string("null")) + ",\n  \"applied\": " +
                           (undo.applied ? "true" : "false") + ",\n  \"records_restored\": " +
                           std::to_string(r.records_restored) + ",\n  \"fields_restored\": " +
                           std::to_string(r.fields_restored) + ",\n  \"fields_never_written\": " +
                           std::to_string(r.fields_never_written) + ",\n  \"changes\": " + changes + ",\n";
  return Object("refused", head, refused_table);
}

}  // namespace checks
