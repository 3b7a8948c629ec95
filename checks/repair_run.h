// One run of a repair over records of the data set.  Every change goes
// through the repair journal (nothing is written in a dry run), a record's
// changed fields in one plan, so that each record is written whole in one
// write under its own lock.  The records the journal had to leave as they
// were -- another station held them past the wait, or changed them after
// the repair read them -- are named in the check report and, with the
// changes, handed to the batch output.
//
//   auto run = checks::RepairRun::Open(session, io, "NALICZO");
//   if (!run) return Outcome::kFailed;          // the operator was told
//   for (...each record...) {
//     if (xb::Status st = run->Plan(*km, recno, {...}); !st.ok()) { run->Failed(st); break; }
//   }
//   run->Finish("Naliczanie obrotów rocznych w KM");
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/check.h"
#include "data/repair_journal.h"

namespace checks {

class RepairRun {
 public:
  // What a repair sums over the records it writes (the new stocks, say): a
  // record the journal leaves takes its amounts out of the sums again.
  using Amounts = std::array<double, 2>;

  // Opens the journal for the repair `repair` (at most 10 characters), as
  // a dry run when the run is one.  Nullptr when the journal cannot be had:
  // the operator has been told, and nothing has changed.
  static std::unique_ptr<RepairRun> Open(shell::Session& session, CheckIo& io, std::string_view repair);
  ~RepairRun();
  RepairRun(const RepairRun&) = delete;
  RepairRun& operator=(const RepairRun&) = delete;

  bool dry_run() const { return journal_->mode() == data::JournalMode::kDryRun; }

  // Plans the new values of record `recno` of `table`, from the record as
  // the repair read it (the table's current record).  A record that needs
  // no change (no values, or none that change a byte) is counted as
  // written all the same.  An error is the
  // journal's: the run cannot go on.
  xb::Status Plan(xb::Table& table, uint32_t recno, const std::vector<data::FieldValue>& values,
                  const Amounts& amounts = {});
  // Appends a record with these values, current and locked afterwards (the
  // journal's Append).
  xb::Result<uint32_t> Append(xb::Table& table, const std::vector<data::FieldValue>& values);
  // Changes or deletes record `recno` at once, for a repair that must know
  // before it goes on whether a record was written (the card's other lines
  // depend on it): the caller holds the record's lock.
  xb::Status Change(xb::Table& table, uint32_t recno, const std::vector<data::FieldValue>& values);
  xb::Status DeleteHeld(xb::Table& table, uint32_t recno);
  // The run's journal, for what a record at a time does not cover: a table
  // replaced whole (RepairJournal::Replacing).
  data::RepairJournal& journal() { return *journal_; }

  // Marks record `recno` of `table` deleted at once, under the record's
  // lock taken with the timed retry (PRNTR) on the table, which must be
  // selected.  False when the lock could not be had: the record stays as
  // it was.  An error is the journal's: the run cannot go on.
  xb::Result<bool> Delete(xb::Table& table, uint32_t recno);

  // Writes what is planned so far: before a table planned into is closed
  // (a run going through many tables, one at a time).
  xb::Status Commit();

  // Tells the operator that the run could not go on, and why, with a line
  // of the report.
  void Failed(const xb::Status& why);

  // Commits what is planned and closes the journal.  Each record left is
  // named in the check report under `title` (the report opened when need
  // be), and the changes and the records left go to CheckIo::Changes.
  xb::Status Finish(std::string_view title);

  // Records planned, and of them those written (or, in a dry run, that
  // would be): so far, final after Finish.
  uint64_t planned() const { return planned_; }
  uint64_t written() const { return planned_ - left_count_; }
  // Records whose bytes changed (or, in a dry run, would change).
  uint64_t changed() const { return journal_->records(); }
  // The amounts summed over the records written.
  const Amounts& amounts() const { return amounts_; }
  const std::vector<data::NotApplied>& left() const { return journal_->not_applied(); }

 private:
  RepairRun(shell::Session& session, CheckIo& io) : session_(session), io_(io) {}
  // Takes the records the journal left since the last look out of the
  // counts and the sums.
  void Settle();

  shell::Session& session_;
  CheckIo& io_;
  // The journal's rows, collected only for a run that lists them.
  std::shared_ptr<std::vector<data::JournalRow>> rows_;
  std::unique_ptr<data::RepairJournal> journal_;
  uint64_t planned_ = 0, left_count_ = 0;
  uint64_t since_commit_ = 0;
  size_t settled_ = 0;
  Amounts amounts_{};
  // The records planned since the last commit this run made, with their
  // amounts: the journal may yet leave them.
  struct Pending {
    const xb::Table* table;
    uint32_t recno;
    Amounts amounts;
  };
  std::vector<Pending> pending_;
};

}  // namespace checks
