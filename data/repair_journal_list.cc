// Reading the repair journal: the runs it holds, the rows of one run, and
// which of them reached the records.
#include <algorithm>
#include <map>
#include <tuple>

#include "data/open.h"
#include "data/repair_journal.h"
#include "data/repair_journal_file.h"
#include "data/repair_journal_format.h"
#include "xbase/dates.h"
#include "xbase/os_file.h"

namespace data {

namespace {

using journal::TrimRight;

ChangeKind KindOf(char c) {
  switch (c) {
    case journal::kAppended: return ChangeKind::kAppended;
    case journal::kDeleted: return ChangeKind::kDeleted;
    case journal::kRecalled: return ChangeKind::kRecalled;
    case journal::kNotApplied: return ChangeKind::kNotApplied;
    case journal::kReplaced: return ChangeKind::kReplaced;
    default: return ChangeKind::kField;
  }
}

// The current row of the journal; false for a blank one (a row a kill cut
// short) and a deleted one.
bool ReadRow(xb::Table& j, JournalRow* r) {
  if (j.Deleted()) return false;
  const auto text = [&j](const char* name) { return TrimRight(j.FieldBytes(j.FieldIndex(name))); };
  r->run = text(journal::kRun);
  if (r->run.empty()) return false;
  r->date = xb::ParseDtos(j.FieldBytes(j.FieldIndex(journal::kDate)));
  r->time = text(journal::kTime);
  r->operator_id = text(journal::kOperator);
  r->repair = text(journal::kRepair);
  r->table = text(journal::kTable);
  r->recno = static_cast<uint32_t>(j.GetNumber(j.FieldIndex(journal::kRecNo)));
  r->key = text(journal::kKey);
  r->field = text(journal::kField);
  const std::string kind = text(journal::kKind);
  r->kind = KindOf(kind.empty() ? ' ' : kind[0]);
  const double width = j.GetNumber(j.FieldIndex(journal::kWidth));
  const size_t w = width < 0 ? 0 : width > journal::kValueWidth ? journal::kValueWidth : static_cast<size_t>(width);
  r->old_value = std::string(j.FieldBytes(j.FieldIndex(journal::kOld)).substr(0, w));
  r->new_value = std::string(j.FieldBytes(j.FieldIndex(journal::kNew)).substr(0, w));
  const int dir = j.FieldIndex(journal::kDirectory);
  r->directory = dir < 0 ? std::string() : TrimRight(j.FieldBytes(dir));
  r->row = j.RecNo();
  return true;
}

// Walks the rows of the journal, when there is one.
xb::Status EachRow(shell::Session& session, const std::function<void(const JournalRow&)>& fn) {
  std::string full, host;
  XB_RETURN_IF_ERROR(journal::Path(session, &full, &host));
  if (!xb::FileExistsCi(host)) return xb::Status::Ok();
  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kShared;
  opts.read_only = true;
  auto j = OpenWaiting(session, xb::ResolvePathCi(host), full, opts);
  if (!j.ok()) return j.status();
  XB_RETURN_IF_ERROR(journal::CheckLayout(**j));
  const uint32_t count = (*j)->RecCount();
  JournalRow row;
  for (uint32_t n = 1; n <= count; ++n) {
    XB_RETURN_IF_ERROR((*j)->GoTo(n));
    if (ReadRow(**j, &row)) fn(row);
  }
  return (*j)->Close();
}

}  // namespace

xb::Result<std::vector<RunSummary>> ListRepairRuns(shell::Session& session) {
  std::vector<RunSummary> runs;
  std::map<std::string, size_t> index;
  // Per run and record: its rows not cancelled, and whether a plan of it
  // was not written.
  struct Rows {
    uint64_t live = 0;
    bool cancelled = false;
  };
  std::map<std::tuple<size_t, std::string, uint32_t>, Rows> records;
  const xb::Status st = EachRow(session, [&](const JournalRow& r) {
    auto [it, added] = index.emplace(r.run, runs.size());
    if (added) runs.push_back({r.run, r.date, r.time, r.operator_id, r.repair});
    RunSummary& s = runs[it->second];
    Rows& rec = records[{it->second, r.directory + "|" + r.table, r.recno}];
    if (r.kind != ChangeKind::kNotApplied) {
      ++s.rows;
      ++rec.live;
    } else {
      rec.cancelled = true;
      if (rec.live > 0) {
        --rec.live;
        --s.rows;
      }
    }
  });
  if (!st.ok()) return st;
  for (const auto& [key, rec] : records) {
    RunSummary& s = runs[std::get<0>(key)];
    if (rec.live > 0) ++s.records;
    if (rec.cancelled) ++s.not_applied;
  }
  return runs;
}

xb::Result<std::vector<JournalRow>> ListRepairRun(shell::Session& session, std::string_view run) {
  std::vector<JournalRow> rows;
  const std::string want = TrimRight(run);
  const xb::Status st = EachRow(session, [&](const JournalRow& r) {
    if (r.run == want) rows.push_back(r);
  });
  if (!st.ok()) return st;
  return rows;
}

std::vector<JournalRow> AppliedRows(const std::vector<JournalRow>& rows) {
  // A run that wrote every record it planned (nearly every run) cancelled
  // nothing: the rows stand as they are, without a map of a large run's
  // hundreds of thousands of rows.
  if (std::none_of(rows.begin(), rows.end(), [](const JournalRow& r) { return r.kind == ChangeKind::kNotApplied; })) {
    return rows;
  }
  std::vector<bool> keep(rows.size(), true);
  // The rows of each record and field not cancelled so far.
  std::map<std::tuple<std::string, uint32_t, std::string>, std::vector<size_t>> open;
  for (size_t i = 0; i < rows.size(); ++i) {
    const JournalRow& r = rows[i];
    std::vector<size_t>& planned = open[{r.directory + "|" + r.table, r.recno, r.field}];
    if (r.kind != ChangeKind::kNotApplied) {
      planned.push_back(i);
      continue;
    }
    keep[i] = false;
    for (auto it = planned.rbegin(); it != planned.rend(); ++it) {
      const JournalRow& p = rows[*it];
      if (p.old_value == r.old_value && p.new_value == r.new_value) {
        keep[*it] = false;
        planned.erase(std::next(it).base());
        break;
      }
    }
  }
  std::vector<JournalRow> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (keep[i]) out.push_back(rows[i]);
  }
  return out;
}

}  // namespace data
