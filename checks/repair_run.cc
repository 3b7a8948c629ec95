#include "checks/repair_run.h"

#include "console/text.h"
#include "data/locking.h"
#include "data/open.h"
#include "reports/check_report.h"

namespace checks {

namespace {

using console::Text;

// A pass over every card commits in larger groups than the journal's own:
// a flush to disk for every 8192 cards (or 8 MB of rows), and the
// journal's age limit still bounds how long a card waits for its write.
// The run commits as often as the journal would, so that it learns soon
// which records were left.
constexpr size_t kGroupRecords = 8192;
constexpr size_t kGroupBytes = 8u << 20;

std::string LeftLine(const data::NotApplied& n) {
  const bool busy = n.reason == data::NotApplied::Reason::kBusy;
  return "  " + n.table + " rek." + std::to_string(n.recno) + " " + n.key + ": " +
         Text(busy ? "zajęty na innym stanowisku" : "zmieniony na innym stanowisku");
}

}  // namespace

std::unique_ptr<RepairRun> RepairRun::Open(shell::Session& session, CheckIo& io, std::string_view repair) {
  std::unique_ptr<RepairRun> run(new RepairRun(session, io));
  data::JournalSink sink;
  if (io.lists_changes()) {
    run->rows_ = std::make_shared<std::vector<data::JournalRow>>();
    sink = [rows = run->rows_](const data::JournalRow& r) { rows->push_back(r); };
  }
  const CheckIo::RunChain* chain = io.chain();
  auto journal = data::RepairJournal::Open(session, chain ? std::string_view(chain->repair) : repair,
                                           io.dry_run() ? data::JournalMode::kDryRun : data::JournalMode::kApply,
                                           std::move(sink), chain ? std::string_view(chain->run) : "");
  if (!journal.ok()) {
    io.Tell(Text("Naprawa nie może się rozpocząć:;dziennik napraw DZNAPRAW.DBF jest niedostępny.;") +
            data::ReasonText(journal.status()));
    return nullptr;
  }
  run->journal_ = std::move(*journal);
  run->journal_->SetGroupLimits(kGroupRecords, kGroupBytes);
  return run;
}

RepairRun::~RepairRun() = default;

xb::Status RepairRun::Plan(xb::Table& table, uint32_t recno, const std::vector<data::FieldValue>& values,
                           const Amounts& amounts) {
  if (!values.empty()) XB_RETURN_IF_ERROR(journal_->Plan(table, recno, values));
  ++planned_;
  for (size_t i = 0; i < amounts.size(); ++i) amounts_[i] += amounts[i];
  // A record that stays as it is cannot be left.
  if (dry_run() || values.empty()) return xb::Status::Ok();
  pending_.push_back({&table, recno, amounts});
  if (++since_commit_ < kGroupRecords) return xb::Status::Ok();
  const xb::Status st = journal_->Commit();
  Settle();
  return st;
}

xb::Result<uint32_t> RepairRun::Append(xb::Table& table, const std::vector<data::FieldValue>& values) {
  auto recno = journal_->Append(table, values);
  if (recno.ok()) ++planned_;
  return recno;
}

xb::Result<bool> RepairRun::Delete(xb::Table& table, uint32_t recno) {
  if (!dry_run()) {
    XB_RETURN_IF_ERROR(table.GoTo(recno));
    if (!data::LOCKREC(session_)) return false;
  }
  const xb::Status st = journal_->Delete(table, recno);
  if (!dry_run()) (void)table.UnlockRecord(recno);
  XB_RETURN_IF_ERROR(st);
  ++planned_;
  return true;
}

xb::Status RepairRun::Change(xb::Table& table, uint32_t recno, const std::vector<data::FieldValue>& values) {
  XB_RETURN_IF_ERROR(journal_->Change(table, recno, values));
  ++planned_;
  return xb::Status::Ok();
}

xb::Status RepairRun::DeleteHeld(xb::Table& table, uint32_t recno) {
  XB_RETURN_IF_ERROR(journal_->Delete(table, recno));
  ++planned_;
  return xb::Status::Ok();
}

void RepairRun::Settle() {
  const std::vector<data::NotApplied>& left = journal_->not_applied();
  for (; settled_ < left.size(); ++settled_) {
    ++left_count_;
    const data::NotApplied& n = left[settled_];
    for (const Pending& p : pending_) {
      if (p.recno != n.recno || p.table->alias() != n.table) continue;
      for (size_t i = 0; i < p.amounts.size(); ++i) amounts_[i] -= p.amounts[i];
      break;
    }
  }
  pending_.clear();
  since_commit_ = 0;
}

xb::Status RepairRun::Commit() {
  const xb::Status st = journal_->Commit();
  Settle();
  return st;
}

void RepairRun::Failed(const xb::Status& why) {
  const std::string not_finished = Text("Naprawa nie została zakończona");
  io_.Report(not_finished + ": " + data::ReasonText(why));
  io_.Tell(not_finished + ".;;" + data::ReasonText(why) + Text(";;Kartoteki zapisane dotąd są w dzienniku napraw."));
}

xb::Status RepairRun::Finish(std::string_view title) {
  const xb::Status st = journal_->Close();
  Settle();
  const std::vector<data::NotApplied>& left = journal_->not_applied();
  if (!left.empty()) {
    reports::OTW_RAPORT(session_);
    io_.Report(std::string(title) + Text(": pozostawione bez zmian (") + std::to_string(left.size()) + "):");
    for (const data::NotApplied& n : left) io_.Report(LeftLine(n));
  }
  if (rows_) io_.Changes(data::AppliedRows(*rows_), left);
  else io_.Changes({}, left);
  return st;
}

}  // namespace checks
