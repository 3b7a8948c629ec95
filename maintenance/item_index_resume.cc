/*
 * Finds card merges that an earlier run of a repair left half done, and tells whether a given pair
 * still is. Read walks the applied journal rows of each run of the named repair and groups
 * consecutive rows of the same record. A group whose record was deleted is paired with the group
 * just before it when both are in the same table and directory: the new field values of the
 * earlier record and the old field values of the deleted one are kept. Begun compares a table's
 * current records against these saved values.
 */
#include "maintenance/item_index_resume.h"

#include "data/repair_journal.h"
#include "xbase/table.h"

namespace maintenance {

namespace item_index_resume {
namespace {

// Rows match by table, directory and record number; the field is not compared.
bool SameRecord(const data::JournalRow& a, const data::JournalRow& b) {
  return a.table == b.table && a.directory == b.directory && a.recno == b.recno;
}

// Whether every field of the list holds the bytes given in the table's
// current record.
bool Holds(const xb::Table& t, const std::vector<std::pair<std::string, std::string>>& fields) {
  for (const auto& [name, bytes] : fields) {
    const int i = t.FieldIndex(name);
    if (i < 0 || std::string(t.FieldBytes(i)) != bytes) return false;
  }
  return true;
}

}  // namespace
}  // namespace item_index_resume

HalfMerges HalfMerges::Read(shell::Session& session, std::string_view repair) {
  HalfMerges out;
  auto runs = data::ListRepairRuns(session);
  // With no journal the result is empty, so Begun is false for every pair.
  if (!runs.ok()) return out;
  for (const data::RunSummary& summary : *runs) {
    if (summary.repair != repair) continue;
    auto listed = data::ListRepairRun(session, summary.run);
    if (!listed.ok()) continue;
    // A merge's rows: those of the remaining card, then those of the
    // merged one, whose deletion mark goes from " " to "*".
    const std::vector<data::JournalRow> rows = data::AppliedRows(*listed);
    size_t begin = 0;
    // Starting at rows.size() keeps the first group without a predecessor, because previous <
    // begin is false for it.
    size_t previous = rows.size();  // where the record before this one begins
    while (begin < rows.size()) {
      size_t end = begin;
      while (end < rows.size() && item_index_resume::SameRecord(rows[end], rows[begin])) ++end;
      bool deleted = false;
      Merge m;
      for (size_t r = begin; r < end; ++r) {
        // The record counts as deleted only when a kDeleted row sets the mark to "*". Its kField
        // rows give the values the record had before that run.
        if (rows[r].kind == data::ChangeKind::kDeleted && rows[r].new_value == "*") deleted = true;
        if (rows[r].kind == data::ChangeKind::kField) m.from_before.emplace_back(rows[r].field, rows[r].old_value);
      }
      if (deleted && previous < begin && rows[previous].table == rows[begin].table &&
          rows[previous].directory == rows[begin].directory) {
        m.alias = rows[begin].table;
        m.directory = rows[begin].directory;
        m.from = rows[begin].recno;
        m.into = rows[previous].recno;
        for (size_t r = previous; r < begin; ++r) {
          if (rows[r].kind == data::ChangeKind::kField) m.into_after.emplace_back(rows[r].field, rows[r].new_value);
        }
        // A predecessor without field rows wrote no sums, so the pair is not kept as a merge.
        if (!m.into_after.empty()) out.merges_.push_back(std::move(m));
      }
      previous = begin;
      begin = end;
    }
  }
  return out;
}

bool HalfMerges::Begun(xb::Table& table, std::string_view alias, std::string_view directory, uint32_t into,
                       uint32_t from) const {
  for (const Merge& m : merges_) {
    if (m.alias != alias || m.directory != directory || m.into != into || m.from != from) continue;
    // The pair counts only when from is still undeleted and holds what it held before, and into
    // holds exactly what that run wrote. Both GoTo calls move the table.
    if (!table.GoTo(from).ok() || table.Deleted() || !item_index_resume::Holds(table, m.from_before)) continue;
    if (table.GoTo(into).ok() && item_index_resume::Holds(table, m.into_after)) return true;
  }
  return false;
}

}  // namespace maintenance
