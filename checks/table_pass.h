// One pass of a check over the table it checks, record by record in the
// table's controlling order.  A checking program must never show part of
// a table as the whole of it, so the pass keeps what would otherwise be
// lost on the way:
//  * the first engine error, which ends the pass;
//  * the records an index without FOR condition led to, against the
//    records the table holds: an index that leaves some out, or leads to
//    one twice (or round in a loop), is damaged, and what the pass reached
//    is not the table;
//  * the numbers that could not be read (text that is no number), which a
//    check must not take for some other number.
// Finish tells the operator and writes the check report's lines.
//
//   checks::TablePass pass(io, *table, "KM");
//   for (bool more = pass.First(); more; more = pass.Next()) {
//     const std::optional<double> stock = pass.Number(field);
//     ...
//     if (keys.Stop()) break;
//   }
//   switch (pass.Finish()) { ... }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "checks/check.h"
#include "xbase/status.h"

namespace xb {
class Table;
}

namespace checks {

enum class PassEnd {
  kComplete,  // every record of the table was visited
  kStopped,   // the check left the loop before the end (the operator stopped it)
  kFailed,    // an engine error or a damaged index cut the pass short
};

class TablePass {
 public:
  // `name` is the table as the check names it to the operator ("KM").
  TablePass(CheckIo& io, xb::Table& table, std::string name);

  // To the first record of the table, to the next one.  False at the end
  // of the table and once the pass has failed.  Deleted records are
  // passed over when the installation hides them.
  bool First();
  bool Next();

  // The number in an N field of the current record, read strictly;
  // nothing when the field's text is no number, and the record is noted
  // for the report as one the check could not judge.
  std::optional<double> Number(int field);

  // After the loop.  A failed pass is shown to the operator with its
  // reason and ends in the report's "not finished" lines; unreadable
  // numbers are shown and listed in the report, whatever the end.
  PassEnd Finish();

 private:
  struct Unreadable {
    uint32_t record;
    std::string field;
    std::string text;
  };

  bool Move(bool first);
  std::string IndexName() const;
  void ReportFailure();
  void ReportUnreadable();

  CheckIo& io_;
  xb::Table& table_;
  std::string name_;
  bool counts_ = false;  // an index of every record: its count must be the table's
  bool at_end_ = false;
  xb::Status error_;
  uint64_t visited_ = 0;
  uint32_t count_at_start_ = 0;
  std::vector<bool> seen_;  // by record number, while counts_
  uint32_t repeated_ = 0;   // the record an index led to twice
  uint64_t unreadable_count_ = 0;
  std::vector<Unreadable> unreadable_;
};

}  // namespace checks
