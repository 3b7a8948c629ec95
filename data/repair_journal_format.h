// The repair journal's file: "DZNAPRAW.DBF" in the data set's warehouse
// directory, a plain dBASE III table (no memo, no index) that any xBase tool
// can open and list.  One row per changed field of a record, and one per
// field of a planned change that was not written after all.
#pragma once

#include <vector>

#include "xbase/table.h"

namespace data::journal {

constexpr const char* kFile = "DZNAPRAW.DBF";
constexpr const char* kDirKey = "05_BA2";

// Field names.
constexpr const char* kRun = "PRZEBIEG";      // the run's id
constexpr const char* kDate = "DATA";         // date of the change
constexpr const char* kTime = "CZAS";         // "hh:mm:ss"
constexpr const char* kOperator = "OPERATOR";  // the operator's identifier
constexpr const char* kRepair = "NAPRAWA";    // the repair's short name
constexpr const char* kTable = "ZBIOR";       // the table's alias in the dictionary ("KM")
constexpr const char* kRecNo = "NREK";        // record number in that table
constexpr const char* kKey = "KLUCZ";         // the record's key in the table's first order, trimmed
constexpr const char* kField = "POLE";        // field name; empty for the deletion mark
constexpr const char* kKind = "RODZAJ";       // ChangeKind
constexpr const char* kWidth = "DLUGOSC";     // width of the field (of the values below)
constexpr const char* kOld = "STARA";         // the field's bytes before
constexpr const char* kNew = "NOWA";          // and after
// The directory of a table of another data set, as the installation writes
// it ("\DANE2\BA1\"); blank for a table where the current data set keeps
// it.  A journal made before the column was added has none and takes only
// tables of the current data set.
constexpr const char* kDirectory = "KATALOG";
constexpr int kDirectoryWidth = 60;

constexpr int kRunWidth = 40;
constexpr int kOperatorWidth = 15;
constexpr int kRepairWidth = 10;
constexpr int kTableWidth = 10;
constexpr int kKeyWidth = 100;
// The widest field whose bytes a row can hold; wider fields cannot be
// changed through the journal.
constexpr int kValueWidth = 254;

// The kinds of change, as stored in RODZAJ.
constexpr char kFieldChange = 'Z';  // zmiana pola
constexpr char kAppended = 'D';     // dopisany rekord
constexpr char kDeleted = 'K';      // skasowany rekord
constexpr char kRecalled = 'P';     // przywrócony rekord
// A planned change the run did not write after all (another station had
// changed the record, or held it): one row per row of the plan, with the
// same field and values.
constexpr char kNotApplied = 'N';   // niezapisana zmiana
// A table replaced whole (its records are not journalled): one row, record
// 0, no field, STARA the copy of the old table kept beside it, NOWA where
// the new table came from.
constexpr char kReplaced = 'W';     // wymieniony zbiór

// The fields in the order of Layout().
enum Column {
  kColRun, kColDate, kColTime, kColOperator, kColRepair, kColTable, kColRecNo,
  kColKey, kColField, kColKind, kColWidth, kColOld, kColNew, kColDirectory,
};

inline std::vector<xb::FieldDef> Layout() {
  return {
      {kRun, 'C', kRunWidth, 0},         {kDate, 'D', 8, 0},          {kTime, 'C', 8, 0},
      {kOperator, 'C', kOperatorWidth, 0}, {kRepair, 'C', kRepairWidth, 0}, {kTable, 'C', kTableWidth, 0},
      {kRecNo, 'N', 10, 0},              {kKey, 'C', kKeyWidth, 0},   {kField, 'C', 10, 0},
      {kKind, 'C', 1, 0},                {kWidth, 'N', 3, 0},         {kOld, 'C', kValueWidth, 0},
      {kNew, 'C', kValueWidth, 0},
      {kDirectory, 'C', kDirectoryWidth, 0},
  };
}

}  // namespace data::journal
