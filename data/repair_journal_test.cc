// The repair journal: what a repair changes is listed exactly, a dry run
// changes nothing and lists the same, an undo gives the tables back byte for
// byte but leaves records other stations changed since, and a repair killed
// at any step is taken back whole.
#include "data/repair_journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "data/data_testing.h"
#include "data/locking.h"
#include "data/repair_journal_format.h"
#include "data/table_ids.h"
#include "xbase/dates.h"
#include "xbase/env.h"

namespace data {
namespace {

using testing::C;
using testing::DataFixture;
using testing::N;
using xb::testing::Channel;
using xb::testing::ChildProcess;
using xb::testing::ReadAll;

using data::ids::kKm;
// The index files of KM. Files compares them byte for byte, and KmIndexes hands them to Verified
// together with the table.
const char* const kKmIndexes[] = {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"};

// Only the warehouse, item, price and stock vary between cards. LOKALIZ always starts as "A0",
// which the repair overwrites, and the group test looks for "A0" in records past the first group.
testing::Record Card(const char* warehouse, const char* item, double price, double stock) {
  return {{"WYR", C("M")}, {"MAGAZYN", C(warehouse)}, {"SWW", C(item)}, {"CENAAKT", N(price)}, {"STANAKT", N(stock)},
          {"LOKALIZ", C("A0")}};
}

// Stock cards of three warehouses, with their indexes built.
void MakeCards(DataFixture& f) {
  // The operator identifier the journal records. The first test expects "ADAM" in the operator of
  // every row.
  f.session().hooks().user_ident = [] { return std::string("ADAM"); };
  // Six cards, of which records 1, 2, 4 and 6 are of warehouse "001". The repair therefore changes
  // four records, two fields each, which gives the eight rows and four records the tests expect.
  // Record 2 ("001SER") and record 4 are the ones other stations touch.
  testing::MakeCurrent(f, kKm, {{"SWW", 'C', 10, 0}, {"STANAKT", 'N', 12, 3}},
                       {Card("001", "MLEKO", 2.5, 10), Card("001", "SER", 19.99, 0), Card("002", "MLEKO", 2.6, 4),
                        Card("001", "MASLO", 6.4, -2), Card("003", "CHLEB", 3.1, 7), Card("001", "JAJA", 0.7, 30)});
  // ASSERT_TRUE here only returns from MakeCards. A failed open still records the failure, and the
  // test then goes on with whatever files exist.
  ASSERT_TRUE(VELTOPEN(f.session(), kKm));
  // Every area is closed, so each test starts with nothing open. Without this, the check that the
  // undo closes what it opened could be misled.
  DBCLOSEANY(f.session());
}

// The same directory key as journal::kDirKey, so the journal and KM.DBF sit side by side.
std::string KmPath(DataFixture& f) { return f.File("05_BA2", "KM.DBF"); }

// Every record's bytes, deletion mark included.
std::vector<std::string> Records(const std::string& path) {
  std::vector<std::string> out;
  auto t = testing::Inspect(path);
  // A table that cannot be read yields no records, so a comparison against it fails instead of
  // dereferencing nothing.
  if (!t) return out;
  for (uint32_t r = 1; r <= t->RecCount(); ++r) {
    // EXPECT rather than ASSERT: a failed seek is recorded, but the walk goes on, so the vector
    // keeps one entry per record number.
    EXPECT_TRUE(t->GoTo(r).ok());
    // The raw bytes start with the deletion mark. The append test relies on this when it checks
    // for "*" at byte 0 of a blanked record.
    out.emplace_back(t->RawRecord());
  }
  return out;
}

// The files of the stock cards and the journal, for a comparison of bytes.
std::vector<std::string> Files(DataFixture& f) {
  // The journal's bytes are part of the comparison, so a dry run that merely created or touched
  // the journal would show up as a difference.
  std::vector<std::string> out = {ReadAll(KmPath(f)), ReadAll(f.File("05_BA2", journal::kFile))};
  for (const char* ntx : kKmIndexes) out.push_back(ReadAll(f.File("05_BA2", ntx)));
  return out;
}

// How the repair of these tests writes: a change at a time under the
// card's lock, or planned from what it read and committed in a group.
enum class Way { kChange, kPlan };

// The repair of these tests: every card of `warehouse` gets the location
// `place` and a new price a tenth above its price.
xb::Status SetPlaces(shell::Session& s, RepairJournal& journal, std::string_view warehouse, std::string_view place,
                     Way way = Way::kChange) {
  // A table that cannot be opened fails the repair before the journal sees any change.
  if (!VELTOPEN(s, kKm)) return xb::Status::Error(xb::GenCode::kOpen, 0, "KM");
  xb::Table* km = Areas(s).table(kKm);
  for (uint32_t r = 1; r <= km->RecCount(); ++r) {
    XB_RETURN_IF_ERROR(km->GoTo(r));
    // Cards of other warehouses are skipped, so records 3 and 5 are never journalled.
    if (km->Get("MAGAZYN").str() != warehouse) continue;
    const double price = km->Get("CENAAKT").num();
    // The new price is the old one times 1.1; for example, 2.5 for the first MLEKO card becomes
    // 2.75. Both values go in one call, so they are journalled as two rows of the same record.
    const std::vector<FieldValue> values = {{"LOKALIZ", C(std::string(place))}, {"CENA_NOWA", N(price * 1.1)}};
    // A plan takes no lock and does not move the table. The group test checks both: the position
    // stays at 5 and record 1 stays unlocked.
    if (way == Way::kPlan) {
      XB_RETURN_IF_ERROR(journal.Plan(*km, r, values));
      continue;
    }
    // Only a run that writes takes the record's lock, since a dry run changes nothing. Change
    // refuses an unlocked record; the test of refused values checks this with its "no lock" case.
    if (journal.mode() == JournalMode::kApply && !LOCKREC(s)) return xb::Status::Error(xb::GenCode::kLock, 0, "lock");
    XB_RETURN_IF_ERROR(journal.Change(*km, r, values));
    // The card's lock is released after each change, so each record is held only while its own
    // change is written.
    XB_RETURN_IF_ERROR(km->UnlockAll());
  }
  // Commit is called for both ways. After changes made one at a time, there is simply no pending
  // group left for it to write.
  return journal.Commit();
}

// Runs the repair as a run of its own; its id.
std::string Repair(DataFixture& f, JournalMode mode = JournalMode::kApply, JournalSink sink = {},
                   Way way = Way::kChange) {
  // "LOKALIZ" is the repair's short name, stored in NAPRAWA and checked by the listing.
  auto j = RepairJournal::Open(f.session(), "LOKALIZ", mode, std::move(sink));
  EXPECT_TRUE(j.ok()) << j.status().ToString();
  // On failure the id is empty; a listing of an empty id finds no rows.
  if (!j.ok()) return {};
  const xb::Status st = SetPlaces(f.session(), **j, "001", "R1", way);
  EXPECT_TRUE(st.ok()) << st.ToString();
  // All areas are closed before the run id is returned, so the caller reads the files with no area
  // of this run still open.
  DBCLOSEANY(f.session());
  return (*j)->run_id();
}

using Change = std::tuple<std::string, uint32_t, std::string, std::string, char, std::string, std::string>;

// ChangeKind is cast to char and compared below with 'Z', 'N', 'D', 'K' and 'P'. The expectations
// therefore rely on its values being the letters stored in RODZAJ.
Change Of(const JournalRow& r) {
  return {r.table, r.recno, r.key, r.field, static_cast<char>(r.kind), r.old_value, r.new_value};
}

std::vector<Change> Changes(const std::vector<JournalRow>& rows) {
  std::vector<Change> out;
  for (const JournalRow& r : rows) out.push_back(Of(r));
  return out;
}

// The changes a plain pass finds between two states of the stock cards.
std::vector<Change> Differences(const std::string& path, const std::vector<std::string>& before,
                                const std::vector<std::string>& after) {
  std::vector<Change> out;
  auto t = testing::Inspect(path);
  // The key is built as the raw MAGAZYN bytes followed by SWW, then trimmed on the right. For
  // example, "001" + "MLEKO     " gives "001MLEKO", the form of KLUCZ the journal rows carry.
  const xb::FieldDef* warehouse = testing::FieldOf(*t, "MAGAZYN");
  const xb::FieldDef* item = testing::FieldOf(*t, "SWW");
  // Record numbers start at 1 to match NREK. The loop assumes that after holds at least as many
  // records as before.
  for (uint32_t r = 1; r <= before.size(); ++r) {
    const std::string& b = before[r - 1];
    const std::string& a = after[r - 1];
    const std::string key = b.substr(warehouse->offset, warehouse->len) + b.substr(item->offset, item->len);
    // Fields are compared by offset and length, so byte 0, the deletion mark, is never compared.
    // Every difference found is therefore a field change of kind 'Z'.
    for (const xb::FieldDef& fd : t->fields()) {
      if (b.compare(fd.offset, fd.len, a, fd.offset, fd.len) == 0) continue;
      std::string k = key;
      // When the key is all blanks, find_last_not_of gives npos and npos + 1 wraps to 0, which
      // erases the whole key.
      k.erase(k.find_last_not_of(' ') + 1);
      out.emplace_back("KM", r, k, fd.name, 'Z', b.substr(fd.offset, fd.len), a.substr(fd.offset, fd.len));
    }
  }
  return out;
}

bool Verified(const std::string& dbf, const std::vector<std::string>& indexes = {}) {
  // An external tool under the build directory checks the table, with its indexes if any are
  // given. Exit status 0 is taken as a pass, and all its output is discarded.
  std::string command = MZ_BUILD_DIR "/xbtool verify " + dbf;
  for (const std::string& i : indexes) command += " " + i;
  command += " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::vector<std::string> KmIndexes(DataFixture& f) {
  std::vector<std::string> out;
  for (const char* ntx : kKmIndexes) out.push_back(f.File("05_BA2", ntx));
  return out;
}

TEST(RepairJournalTest, TheJournalListsEveryChangeAndTheUndoGivesTheTableBack) {
  DataFixture f;
  MakeCards(f);
  // Both the records and the whole file are kept, so the undo is also checked against the header
  // bytes, not just against the records.
  const std::vector<std::string> before = Records(KmPath(f));
  const std::string before_file = ReadAll(KmPath(f));
  const std::string run = Repair(f);
  const std::vector<std::string> after = Records(KmPath(f));

  auto rows = ListRepairRun(f.session(), run);
  ASSERT_TRUE(rows.ok()) << rows.status().ToString();
  const std::vector<Change> expected = Differences(KmPath(f), before, after);
  // The count guards the comparison below: eight means the plain pass found exactly the two fields
  // of each of the four cards.
  ASSERT_EQ(expected.size(), 8u) << "two fields of four cards";
  // The journal keeps the repair's order of the fields, the pass the table's.
  std::vector<Change> listed = Changes(*rows);
  std::vector<Change> found = expected;
  // Both lists are sorted because the journal lists fields in the repair's order (LOKALIZ first),
  // while the pass lists them in the table's order.
  std::sort(listed.begin(), listed.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(listed, found);
  for (const JournalRow& r : *rows) {
    EXPECT_EQ(r.operator_id, "ADAM");
    EXPECT_EQ(r.repair, "LOKALIZ");
    EXPECT_EQ(r.date, xb::Today());
  }
  EXPECT_EQ((*rows)[0].key, "001MLEKO");
  // The new location is padded to the field's width; the journal keeps as many bytes as DLUGOSC
  // gives.
  EXPECT_EQ((*rows)[0].new_value, "R1    ");

  auto runs = ListRepairRuns(f.session());
  ASSERT_TRUE(runs.ok());
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0].run, run);
  EXPECT_EQ((*runs)[0].rows, 8u);
  // Eight rows fall on four distinct records. The listing counts records per table and record
  // number, not per row.
  EXPECT_EQ((*runs)[0].records, 4u);

  // A dry undo lists what the undo then writes, and writes nothing.
  std::vector<JournalRow> planned;
  const std::vector<std::string> files = Files(f);
  // The sink gets every row the undo would write. These rows are compared later with what the real
  // undo journals.
  auto dry = UndoRepairRun(f.session(), run, JournalMode::kDryRun, [&](const JournalRow& r) { planned.push_back(r); });
  ASSERT_TRUE(dry.ok()) << dry.status().ToString();
  // The dry undo leaves all the files as they were, the journal's bytes included.
  EXPECT_TRUE(Files(f) == files);

  auto undone = UndoRepairRun(f.session(), run);
  ASSERT_TRUE(undone.ok()) << undone.status().ToString();
  EXPECT_EQ(undone->records_restored, 4u);
  EXPECT_EQ(undone->fields_restored, 8u);
  EXPECT_EQ(undone->fields_never_written, 0u);
  EXPECT_TRUE(undone->refused.empty());
  EXPECT_TRUE(Records(KmPath(f)) == before);
  // The undo's writes leave the whole file as it was before, header included.
  EXPECT_TRUE(ReadAll(KmPath(f)) == before_file);

  // The undo is a run of its own, and can be taken back in its turn.
  auto back = ListRepairRun(f.session(), undone->run);
  ASSERT_TRUE(back.ok());
  // The undo's own rows match the dry undo's rows one for one, in the same order.
  EXPECT_EQ(Changes(*back), Changes(planned));
  EXPECT_EQ(back->size(), 8u);
  // The undo is journalled under its own repair name, so listing its run gives back its rows.
  EXPECT_EQ((*back)[0].repair, "COFNIJ");
  ASSERT_TRUE(UndoRepairRun(f.session(), undone->run).ok());
  // Undoing the undo brings back the state the repair left.
  EXPECT_TRUE(Records(KmPath(f)) == after);
  EXPECT_EQ(f.areas().table(kKm), nullptr) << "the undo closes what it opened";

  EXPECT_TRUE(Verified(f.File("05_BA2", journal::kFile)));
  // The journal must pass as a plain table on its own, and KM together with its four indexes.
  EXPECT_TRUE(Verified(KmPath(f), KmIndexes(f)));
}

TEST(RepairJournalTest, ADryRunChangesNoFileAndListsWhatTheRunThenChanges) {
  DataFixture f;
  MakeCards(f);
  const std::vector<std::string> files = Files(f);
  std::vector<JournalRow> planned;
  Repair(f, JournalMode::kDryRun, [&](const JournalRow& r) { planned.push_back(r); });
  EXPECT_TRUE(Files(f) == files);
  // A dry run leaves no journal file at all, not even an empty one.
  EXPECT_FALSE(xb::FileExistsCi(f.File("05_BA2", journal::kFile))) << "not even made";
  ASSERT_EQ(planned.size(), 8u);
  // A dry row never reaches the journal, so its row number stays 0. Written rows are numbered from
  // 1 by their record number in the journal.
  EXPECT_EQ(planned[0].row, 0u);

  const std::string run = Repair(f);
  auto rows = ListRepairRun(f.session(), run);
  ASSERT_TRUE(rows.ok());
  // Here the comparison is exact, in order, and not sorted: a dry run lists the same rows in the
  // same order as the real run.
  EXPECT_EQ(Changes(*rows), Changes(planned));
}

TEST(RepairJournalTest, UndoLeavesRecordsOtherStationsChangedOrHoldAndListsThem) {
  DataFixture f;
  MakeCards(f);
  const std::vector<std::string> before = Records(KmPath(f));
  const std::string run = Repair(f);
  const std::vector<std::string> after = Records(KmPath(f));
  const std::string path = KmPath(f);

  // Another station changes the location of card 2 since.
  ChildProcess writer([&](Channel&) {
    auto t = xb::Table::Open(path, {});
    if (!t.ok()) return 1;
    xb::Table& km = **t;
    auto locked = km.LockRecord(2);
    if (!locked.ok() || !*locked || !km.GoTo(2).ok()) return 2;
    if (!km.Put("LOKALIZ", C("OBCY")).ok() || !km.UnlockAll().ok()) return 3;
    return km.Close().ok() ? 0 : 4;
  });
  ASSERT_EQ(writer.Join(), 0);
  const std::vector<std::string> changed = Records(path);
  // And another holds card 4 while the undo runs.
  ChildProcess holder([&](Channel& ch) {
    auto t = xb::Table::Open(path, {});
    if (!t.ok()) return 1;
    auto locked = (*t)->LockRecord(4);
    if (!locked.ok() || !*locked) return 2;
    ch.Send('o');
    ch.Wait();
    return 0;
  });
  // The undo starts only after the lock is surely held, so card 4 is busy for the whole undo.
  ASSERT_EQ(holder.channel().Wait(), 'o');

  auto undone = UndoRepairRun(f.session(), run);
  // The holder is released only after the undo returns, so the undo cannot wait the lock out.
  holder.channel().Send('x');
  EXPECT_EQ(holder.Join(), 0);
  ASSERT_TRUE(undone.ok()) << undone.status().ToString();
  // Of the four journalled records, only records 1 and 6 are restored. Card 2 was changed
  // elsewhere and card 4 was held.
  EXPECT_EQ(undone->records_restored, 2u);
  ASSERT_EQ(undone->refused.size(), 2u);
  std::map<uint32_t, UndoRefusal> refused;
  for (const UndoRefusal& r : undone->refused) refused[r.recno] = r;
  const UndoRefusal& other = refused[2];
  EXPECT_EQ(other.reason, UndoRefusal::Reason::kChangedElsewhere);
  EXPECT_EQ(other.table, "KM");
  EXPECT_EQ(other.key, "001SER");
  EXPECT_EQ(other.field, "LOKALIZ");
  EXPECT_EQ(other.journal_value, "R1    ");
  // The current value is padded to the field's width, just as the journal's value is.
  EXPECT_EQ(other.current_value, "OBCY  ");
  EXPECT_EQ(refused[4].reason, UndoRefusal::Reason::kBusy);

  const std::vector<std::string> now = Records(path);
  EXPECT_TRUE(now[0] == before[0] && now[5] == before[5]);
  // A record changed elsewhere is left whole: its price keeps the repair's value, even though only
  // its location differs.
  EXPECT_TRUE(now[1] == changed[1]) << "the whole record is left, its price too";
  EXPECT_TRUE(now[3] == after[3]);
  // Records 3 and 5 are of other warehouses and never appear in the run.
  EXPECT_TRUE(now[2] == before[2] && now[4] == before[4]) << "never touched";
}

// Planned changes: nothing is written until the group is committed; then
// the group's rows in one append and one flush, before the records.
TEST(RepairJournalTest, PlannedChangesAreJournalledAsOneGroupBeforeTheirRecords) {
  DataFixture f;
  MakeCards(f);
  shell::Session& s = f.session();
  const std::vector<std::string> before = Records(KmPath(f));
  std::vector<JournalRow> dry;
  // Planning the same repair as a dry run lists the same eight rows as changing it one record at a
  // time.
  Repair(f, JournalMode::kDryRun, [&](const JournalRow& r) { dry.push_back(r); }, Way::kPlan);
  EXPECT_EQ(dry.size(), 8u);

  std::vector<JournalRow> seen;
  auto j = RepairJournal::Open(s, "LOKALIZ", JournalMode::kApply, [&](const JournalRow& r) { seen.push_back(r); });
  ASSERT_TRUE(j.ok());
  ASSERT_TRUE(VELTOPEN(s, kKm));
  xb::Table* km = f.areas().table(kKm);
  // The table is put on record 5, which is not one of the planned cards, so any move made by Plan
  // would show.
  ASSERT_TRUE(km->GoTo(5).ok());
  for (uint32_t r : {1u, 2u, 4u, 6u}) {
    // Every plan gives CENA_NOWA the same value 1, whatever the card's price.
    ASSERT_TRUE((*j)->Plan(*km, r, {{"LOKALIZ", C("R1")}, {"CENA_NOWA", N(1)}}).ok());
  }
  EXPECT_EQ(km->RecNo(), 5u) << "the table stays where the repair is";
  EXPECT_FALSE(km->IsRecordLocked(1));
  EXPECT_TRUE(Records(KmPath(f)) == before);
  EXPECT_TRUE(seen.empty());
  // The number of rows already in the journal file. Together with the sink's row numbers below, it
  // shows the group is appended at the end.
  const uint64_t rows_before = Records(f.File("05_BA2", journal::kFile)).size();

  // Counts are reset here, so the one sync counted below belongs to the commit alone.
  xb::env::ResetCounts();
  ASSERT_TRUE((*j)->Commit().ok());
  EXPECT_EQ(xb::env::CallCount(xb::env::Call::kSync), 1u);
  EXPECT_EQ(km->RecNo(), 5u);
  for (uint32_t r : {1u, 2u, 4u, 6u}) EXPECT_FALSE(km->IsRecordLocked(r));
  EXPECT_EQ((*j)->records(), 4u);
  EXPECT_EQ((*j)->rows(), 8u);
  ASSERT_EQ(seen.size(), 8u);
  // The eight rows take consecutive row numbers right after the journal's earlier rows; that is,
  // they were written as one append.
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].row, rows_before + i + 1);

  // A record planned again starts from what the first plan made of it.
  ASSERT_TRUE((*j)->Plan(*km, 1, {{"LOKALIZ", C("R2")}}).ok());
  // Record 1 is planned twice with no commit between. Close then commits both plans, which gives
  // rows 9 and 10 of the run.
  ASSERT_TRUE((*j)->Plan(*km, 1, {{"LOKALIZ", C("R3")}}).ok());
  ASSERT_TRUE((*j)->Close().ok());
  DBCLOSEANY(s);
  auto rows = ListRepairRun(s, (*j)->run_id());
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 10u);
  EXPECT_EQ(Of((*rows)[8]), Change("KM", 1, "001MLEKO", "LOKALIZ", 'Z', "R1    ", "R2    "));
  // The second plan's old value is the first plan's new value "R2", not the record's bytes on
  // disk.
  EXPECT_EQ(Of((*rows)[9]), Change("KM", 1, "001MLEKO", "LOKALIZ", 'Z', "R2    ", "R3    "));

  auto undone = UndoRepairRun(s, (*j)->run_id());
  ASSERT_TRUE(undone.ok()) << undone.status().ToString();
  EXPECT_TRUE(undone->refused.empty());
  // The undo goes back through R3, R2 and R1 to the cards as they were before the run.
  EXPECT_TRUE(Records(KmPath(f)) == before);
  EXPECT_TRUE(Verified(f.File("05_BA2", journal::kFile)));
  EXPECT_TRUE(Verified(KmPath(f), KmIndexes(f)));
}

// A repair planning more records than a group holds has each full group
// committed as it goes: one flush of the journal per group.
TEST(RepairJournalTest, AFullGroupIsCommittedWhileTheRepairGoesOn) {
  DataFixture f;
  // Twenty records more than a group holds, so exactly one group fills up during the loop and
  // twenty records are left pending.
  constexpr uint32_t kCards = RepairJournal::kGroupRecords + 20;
  std::vector<testing::Record> cards;
  // Item names are distinct ("T0", "T1", and so on), so each card has its own key.
  for (uint32_t i = 0; i < kCards; ++i) cards.push_back(Card("001", ("T" + std::to_string(i)).c_str(), 1, 1));
  testing::MakeCurrent(f, kKm, {{"SWW", 'C', 10, 0}, {"STANAKT", 'N', 12, 3}}, cards);
  shell::Session& s = f.session();
  auto j = RepairJournal::Open(s, "LOKALIZ", JournalMode::kApply);
  ASSERT_TRUE(j.ok());
  ASSERT_TRUE(VELTOPEN(s, kKm));
  xb::Table* km = f.areas().table(kKm);
  xb::env::ResetCounts();
  for (uint32_t r = 1; r <= kCards; ++r) {
    ASSERT_TRUE(km->GoTo(r).ok());
    ASSERT_TRUE((*j)->Plan(*km, r, {{"LOKALIZ", C("R1")}}).ok());
    ASSERT_EQ(km->RecNo(), r);
  }
  // Once the first group fills, it is committed by Plan itself; the remaining twenty are still
  // pending at this point.
  EXPECT_EQ((*j)->records(), RepairJournal::kGroupRecords);
  EXPECT_EQ(xb::env::CallCount(xb::env::Call::kSync), 1u);
  const std::vector<std::string> half = Records(KmPath(f));
  const size_t place = testing::FieldOf(*testing::Inspect(KmPath(f)), "LOKALIZ")->offset;
  EXPECT_EQ(half[RepairJournal::kGroupRecords - 1].substr(place, 2), "R1");
  // The last record of the first group is already written, while the first record after it still
  // shows the "A0" that Card gives.
  EXPECT_EQ(half[RepairJournal::kGroupRecords].substr(place, 2), "A0");
  ASSERT_TRUE((*j)->Close().ok());
  EXPECT_EQ((*j)->records(), kCards);
  // Close commits the rest of the planned records with a second sync.
  EXPECT_EQ(xb::env::CallCount(xb::env::Call::kSync), 2u);
  DBCLOSEANY(s);
  for (const std::string& card : Records(KmPath(f))) EXPECT_EQ(card.substr(place, 2), "R1");
}

// Between the plan and the commit another station changes one card and
// holds another: neither is written, the journal says so, the listing
// counts neither, and the undo leaves both as they are.
TEST(RepairJournalTest, ARecordChangedOrHeldAfterItsPlanIsNotWritten) {
  DataFixture f;
  MakeCards(f);
  shell::Session& s = f.session();
  s.vars().Public("PRNTR", N(0.5));
  const std::string path = KmPath(f);
  const std::vector<std::string> before = Records(path);
  ChildProcess station([&](Channel& ch) {
    // The station waits for 'g', so its changes fall between the plan and the commit.
    if (ch.Wait() != 'g') return 1;
    auto t = xb::Table::Open(path, {});
    if (!t.ok()) return 2;
    xb::Table& km = **t;
    // A booking into card 2: its stock, not a field the repair plans.
    auto locked = km.LockRecord(2);
    if (!locked.ok() || !*locked || !km.GoTo(2).ok()) return 3;
    // Only the stock changes, a field the repair does not plan. Record 2 is still left unwritten,
    // because the check covers the whole record, not just the planned fields.
    if (!km.Put("STANAKT", N(-5)).ok() || !km.UnlockAll().ok()) return 4;
    // After the booking, the station holds card 4 and reports 'o'.
    locked = km.LockRecord(4);
    if (!locked.ok() || !*locked) return 5;
    ch.Send('o');
    ch.Wait();
    return km.Close().ok() ? 0 : 6;
  });

  auto j = RepairJournal::Open(s, "LOKALIZ", JournalMode::kApply);
  ASSERT_TRUE(j.ok());
  ASSERT_TRUE(VELTOPEN(s, kKm));
  xb::Table* km = f.areas().table(kKm);
  for (uint32_t r : {1u, 2u, 4u, 6u}) {
    ASSERT_TRUE(km->GoTo(r).ok());
    // The new price is twice each card's price as read at plan time.
    ASSERT_TRUE((*j)->Plan(*km, r, {{"LOKALIZ", C("R1")}, {"CENA_NOWA", N(km->Get("CENAAKT").num() * 2)}}).ok());
  }
  station.channel().Send('g');
  ASSERT_EQ(station.channel().Wait(), 'o');
  // The booked snapshot holds the station's write to card 2, which the commit must leave as it is.
  const std::vector<std::string> booked = Records(path);
  // The commit succeeds even though two of its four records are not written.
  ASSERT_TRUE((*j)->Commit().ok());
  station.channel().Send('x');
  EXPECT_EQ(station.Join(), 0);
  ASSERT_TRUE((*j)->Close().ok());
  DBCLOSEANY(s);

  const std::vector<std::string> after = Records(path);
  EXPECT_TRUE(after[1] == booked[1]) << "the booking kept, nothing of the plan";
  EXPECT_TRUE(after[3] == before[3]);
  // Cards 1 and 6 are written.
  EXPECT_TRUE(after[0] != before[0] && after[5] != before[5]);
  ASSERT_EQ((*j)->not_applied().size(), 2u);
  EXPECT_EQ((*j)->not_applied()[0].recno, 2u);
  EXPECT_EQ((*j)->not_applied()[0].reason, NotApplied::Reason::kChangedElsewhere);
  EXPECT_EQ((*j)->not_applied()[0].key, "001SER");
  EXPECT_EQ((*j)->not_applied()[1].recno, 4u);
  EXPECT_EQ((*j)->not_applied()[1].reason, NotApplied::Reason::kBusy);
  EXPECT_EQ((*j)->records(), 2u);

  auto rows = ListRepairRun(s, (*j)->run_id());
  ASSERT_TRUE(rows.ok());
  // Twelve rows: eight planned rows, and one 'N' row for each planned row of cards 2 and 4.
  ASSERT_EQ(rows->size(), 12u);
  for (size_t i = 0; i < 4; ++i) {
    // The cards are planned in the order 1, 2, 4, 6, two rows each. Rows 2 to 5 are therefore
    // those of cards 2 and 4, and the 'N' rows 8 to 11 repeat them in the same order.
    const JournalRow& plan = (*rows)[2 + i];  // the rows of cards 2 and 4
    const JournalRow& cancel = (*rows)[8 + i];
    EXPECT_EQ(cancel.kind, ChangeKind::kNotApplied);
    EXPECT_EQ(Of(cancel), Change(plan.table, plan.recno, plan.key, plan.field, 'N', plan.old_value, plan.new_value));
  }
  // Each 'N' row removes itself and the planned row it matches by record, field and values, so 12
  // - 4 - 4 = 4 rows are left.
  EXPECT_EQ(AppliedRows(*rows).size(), 4u);
  auto runs = ListRepairRuns(s);
  ASSERT_TRUE(runs.ok());
  ASSERT_EQ(runs->size(), 1u);
  // Each 'N' row takes back one of its record's eight live rows, giving 4. Records with live rows
  // left are 1 and 6, and both 2 and 4 count as not applied.
  EXPECT_EQ((*runs)[0].rows, 4u);
  EXPECT_EQ((*runs)[0].records, 2u);
  EXPECT_EQ((*runs)[0].not_applied, 2u);

  auto undone = UndoRepairRun(s, (*j)->run_id());
  ASSERT_TRUE(undone.ok()) << undone.status().ToString();
  EXPECT_TRUE(undone->refused.empty());
  // Only cards 1 and 6 are written back. Card 2 keeps its booking, and card 4 was never changed.
  EXPECT_EQ(undone->records_restored, 2u);
  const std::vector<std::string> now = Records(path);
  EXPECT_TRUE(now[0] == before[0] && now[5] == before[5]);
  EXPECT_TRUE(now[1] == booked[1]);
  EXPECT_TRUE(now[3] == before[3]);
}

// Appended, deleted and recalled records are taken back too; an appended
// record goes only while it is as the repair left it.
TEST(RepairJournalTest, AppendsAndDeletionsAreTakenBack) {
  DataFixture f;
  MakeCards(f);
  const std::vector<std::string> before = Records(KmPath(f));
  shell::Session& s = f.session();
  std::string run;
  {
    auto j = RepairJournal::Open(s, "KARTY", JournalMode::kApply);
    ASSERT_TRUE(j.ok());
    run = (*j)->run_id();
    ASSERT_TRUE(VELTOPEN(s, kKm));
    xb::Table* km = f.areas().table(kKm);
    // The new card becomes record 7, after the six existing ones.
    auto added = (*j)->Append(*km, {{"WYR", C("M")}, {"MAGAZYN", C("004")}, {"SWW", C("MAKA")}, {"STANAKT", N(5)}});
    ASSERT_TRUE(added.ok()) << added.status().ToString();
    EXPECT_EQ(*added, 7u);
    ASSERT_TRUE(km->UnlockAll().ok());
    auto second = (*j)->Append(*km, {{"MAGAZYN", C("004")}, {"SWW", C("CUKIER")}});
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(km->UnlockAll().ok());
    // Record 5 is deleted before record 2, each under its own lock, and then record 2 is recalled.
    for (uint32_t r : {5u, 2u}) {
      ASSERT_TRUE(km->GoTo(r).ok());
      ASSERT_TRUE(LOCKREC(s));
      ASSERT_TRUE((*j)->Delete(*km, r).ok());
    }
    ASSERT_TRUE((*j)->Recall(*km, 2).ok());
    ASSERT_TRUE(km->UnlockAll().ok());
    DBCLOSEANY(s);
  }
  auto rows = ListRepairRun(s, run);
  ASSERT_TRUE(rows.ok());
  // The first append gives an append row plus four field rows. The second gives an append row plus
  // two field rows. Then come two deletions and one recall.
  ASSERT_EQ(rows->size(), 5u + 3u + 2u + 1u);
  // An appended record's row carries the deletion mark going from "*" to " ", the way the undo's
  // blank deleted record looks.
  EXPECT_EQ(Of((*rows)[0]), Change("KM", 7, "004MAKA", "", 'D', "*", " "));
  EXPECT_EQ(Of((*rows)[9]), Change("KM", 2, "001SER", "", 'K', " ", "*"));
  EXPECT_EQ(Of((*rows)[10]), Change("KM", 2, "001SER", "", 'P', "*", " "));
  {
    // Another station gives the second new card a note since.
    auto t = xb::Table::Open(KmPath(f), {});
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE((*t)->LockRecord(8).ok());
    ASSERT_TRUE((*t)->GoTo(8).ok());
    ASSERT_TRUE((*t)->Put("UWAGI", C("nie ruszac")).ok());
    ASSERT_TRUE((*t)->Close().ok());
  }
  auto undone = UndoRepairRun(s, run);
  ASSERT_TRUE(undone.ok()) << undone.status().ToString();
  ASSERT_EQ(undone->refused.size(), 1u);
  EXPECT_EQ(undone->refused[0].recno, 8u);
  // The refusal names the field found changed since the run.
  EXPECT_EQ(undone->refused[0].field, "UWAGI");
  const std::vector<std::string> now = Records(KmPath(f));
  // The undo does not shrink the file: the appended records stay as records 7 and 8.
  ASSERT_EQ(now.size(), 8u);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(now[i] == before[i]) << "record " << i + 1;
  // Record 7, still as the repair left it, is blanked and marked deleted.
  EXPECT_EQ(now[6], "*" + std::string(now[6].size() - 1, ' ')) << "the new card blank and deleted";
  // Record 8 was changed elsewhere, so it is left live.
  EXPECT_EQ(now[7][0], ' ');
  EXPECT_TRUE(Verified(KmPath(f), KmIndexes(f)));
}

TEST(RepairJournalTest, WhatTheJournalCannotHoldIsRefusedWithNothingWritten) {
  DataFixture f;
  MakeCards(f);
  shell::Session& s = f.session();
  auto j = RepairJournal::Open(s, "ZLE", JournalMode::kApply);
  ASSERT_TRUE(j.ok());
  ASSERT_TRUE(VELTOPEN(s, kKm));
  xb::Table* km = f.areas().table(kKm);
  ASSERT_TRUE(km->GoTo(1).ok());
  ASSERT_TRUE(LOCKREC(s));
  const std::vector<std::string> files = Files(f);
  const struct {
    const char* what;
    std::vector<FieldValue> values;
  } cases[] = {
      {"a number too wide", {{"LOKALIZ", C("X")}, {"CENA_NOWA", N(1e20)}}},
      {"a field of another type", {{"LOKALIZ", C("X")}, {"CENA_NOWA", C("1")}}},
      {"no such field", {{"LOKALIZ", C("X")}, {"NIEMA", C("1")}}},
  };
  for (const auto& c : cases) EXPECT_FALSE((*j)->Change(*km, 1, c.values).ok()) << c.what;
  ASSERT_TRUE(km->UnlockAll().ok());
  // This change is valid apart from the missing lock, and it is still refused.
  EXPECT_FALSE((*j)->Change(*km, 1, {{"LOKALIZ", C("X")}}).ok()) << "no lock";
  EXPECT_TRUE(Files(f) == files);
  // None of the refused calls left a row counted in the journal.
  EXPECT_EQ((*j)->rows(), 0u);
}

// A journal row names a table file, not a path: a row naming anything but a
// table of the data set stops the undo before any change.
TEST(RepairJournalTest, UndoRefusesARunNamingNoTableOfTheDataSet) {
  // Each name gets a fresh data set, run and journal.
  for (const char* name : {"..\\KM", "UZ", "ROBKK"}) {
    DataFixture f;
    MakeCards(f);
    const std::string run = Repair(f);
    const std::vector<std::string> after = Records(KmPath(f));
    {
      // The table of row 3 is rewritten, a row after two valid ones. The undo must check every row
      // of the run before it changes any record; rows 1 and 2 still name KM, yet the records below
      // stay as the run left them.
      auto t = xb::Table::Open(f.File("05_BA2", journal::kFile), {});
      ASSERT_TRUE(t.ok());
      ASSERT_TRUE((*t)->LockRecord(3).ok());
      ASSERT_TRUE((*t)->GoTo(3).ok());
      ASSERT_TRUE((*t)->Put(journal::kTable, C(name)).ok());
      ASSERT_TRUE((*t)->Close().ok());
    }
    auto undone = UndoRepairRun(f.session(), run);
    EXPECT_FALSE(undone.ok()) << name;
    EXPECT_TRUE(Records(KmPath(f)) == after) << name;
  }
}

// A journal that cannot be made or written refuses the repair before any
// record changes.
TEST(RepairJournalTest, WithoutAJournalNoRecordChanges) {
  const struct {
    const char* what;
    bool read_only_dir;
    xb::env::Fault fault;
    bool fails_at_open;
  } cases[] = {
      {"read-only directory", true, {}, true},
      {"the new journal not written", false, {xb::env::Call::kWrite, 1, EIO, "$$N"}, true},
      {"a row not written", false, {xb::env::Call::kWrite, 1, EIO, journal::kFile}, false},
      {"the rows not flushed to disk", false, {xb::env::Call::kSync, 1, EIO, journal::kFile}, false},
      {"a full disk at the count after the rows", false, {xb::env::Call::kWrite, 2, ENOSPC, journal::kFile}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataFixture f;
    MakeCards(f);
    const std::string km = ReadAll(KmPath(f));
    {
      std::unique_ptr<testing::ReadOnly> locked;
      std::unique_ptr<testing::WithoutOverride> rights;
      if (c.read_only_dir) {
        // The data directory is made read-only, together with whatever WithoutOverride takes away,
        // so the journal cannot be made.
        locked = std::make_unique<testing::ReadOnly>(f.Host("\\DANE\\BA2"));
        rights = std::make_unique<testing::WithoutOverride>();
        ASSERT_TRUE(locked->ok() && rights->ok());
      } else {
        // Each fault names the call, which occurrence of it fails, the error it returns and a part
        // of the path it applies to.
        xb::env::ArmFault(c.fault);
      }
      auto j = RepairJournal::Open(f.session(), "LOKALIZ", JournalMode::kApply);
      // Only the first two cases fail when the journal is opened. The others fail at the first row
      // written, at the flush, or at the count after the rows.
      EXPECT_EQ(!j.ok(), c.fails_at_open) << (j.ok() ? "" : j.status().ToString());
      if (j.ok()) {
        EXPECT_FALSE(SetPlaces(f.session(), **j, "001", "R1").ok());
        DBCLOSEANY(f.session());
        // Nor does the run go on after the journal failed.
        ASSERT_TRUE(VELTOPEN(f.session(), kKm));
        ASSERT_TRUE(f.areas().table(kKm)->GoTo(1).ok());
        ASSERT_TRUE(LOCKREC(f.session()));
        // Even with the record locked, a journal that has failed refuses every later change.
        EXPECT_FALSE((*j)->Change(*f.areas().table(kKm), 1, {{"LOKALIZ", C("X")}}).ok());
        DBCLOSEANY(f.session());
      }
      xb::env::DisarmFault();
    }
    // In every case the stock cards keep all their bytes.
    EXPECT_TRUE(ReadAll(KmPath(f)) == km);
  }
}

// Kills the repair in a child process at the n-th call of a kind; false
// when the repair ended before it.
bool KilledAt(DataFixture& f, Way way, xb::env::Call call, uint64_t n, const std::string& path_part = {}) {
  // Buffered output is flushed before the fork, so the child cannot print the parent's pending
  // output a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The fault is armed only in the child, so the parent's counts and its own session are
    // untouched.
    xb::env::ArmFault({call, n, 0, path_part});
    auto j = RepairJournal::Open(f.session(), "LOKALIZ", JournalMode::kApply);
    if (j.ok()) (void)SetPlaces(f.session(), **j, "001", "R1", way);
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  // True only for a death by SIGKILL. A child that reaches _exit(0) means the repair ended before
  // the n-th call.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// What a whole repair does: the calls of each kind it makes, and the cards
// it leaves.
struct WholeRepair {
  uint64_t writes = 0, syncs = 0;
  std::vector<std::string> after;
};

// The write and sync counts of an uninterrupted repair bound the kill points tried below, and
// after holds the cards a finished repair leaves.
WholeRepair RunWhole(Way way) {
  DataFixture f;
  MakeCards(f);
  xb::env::ResetCounts();
  Repair(f, JournalMode::kApply, {}, way);
  WholeRepair whole{xb::env::CallCount(xb::env::Call::kWrite), xb::env::CallCount(xb::env::Call::kSync),
                    Records(KmPath(f))};
  xb::env::DisarmFault();
  return whole;
}

TEST(RepairJournalTest, ARepairKilledAtAnyStepIsTakenBackWhole) {
  for (const Way way : {Way::kChange, Way::kPlan}) {
    SCOPED_TRACE(way == Way::kPlan ? "planned" : "changed");
    const WholeRepair whole = RunWhole(way);
    // More than four writes, so the list of steps covers more than the four writes to KM.DBF.
    ASSERT_GT(whole.writes, 4u);
    struct Step {
      xb::env::Call call;
      uint64_t n;
      std::string path_part;
    };
    std::vector<Step> steps;
    // There is one write to KM.DBF per card of warehouse "001", so n runs from 1 to 4.
    for (uint64_t n = 1; n <= 4; ++n) steps.push_back({xb::env::Call::kWrite, n, "KM.DBF"});  // each record write
    // Every write to any file is a kill point, the journal's and the indexes' writes included.
    for (uint64_t n = 1; n <= whole.writes; ++n) steps.push_back({xb::env::Call::kWrite, n, ""});
    for (uint64_t n = 1; n <= whole.syncs; ++n) steps.push_back({xb::env::Call::kSync, n, ""});
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(xb::env::CallName(step.call)) + " " + std::to_string(step.n) + " " + step.path_part);
      DataFixture f;
      MakeCards(f);
      const std::vector<std::string> before = Records(KmPath(f));
      // Each step runs on a fresh data set, so every kill starts from the same files.
      ASSERT_TRUE(KilledAt(f, way, step.call, step.n, step.path_part));
      const std::vector<std::string> killed = Records(KmPath(f));
      auto runs = ListRepairRuns(f.session());
      ASSERT_TRUE(runs.ok()) << runs.status().ToString();
      // There is at most one run: the killed one, or none when the kill came before its first row.
      ASSERT_LE(runs->size(), 1u);
      if (step.path_part == "KM.DBF") {
        ASSERT_EQ(runs->size(), 1u);
        // A group's rows all go before its first record.
        EXPECT_EQ((*runs)[0].records, way == Way::kPlan ? 4u : step.n) << "journalled before the write killed";
      }
      for (const RunSummary& run : *runs) {
        auto undone = UndoRepairRun(f.session(), run.run);
        ASSERT_TRUE(undone.ok()) << undone.status().ToString();
        EXPECT_TRUE(undone->refused.empty());
        // The undo restores as many records as the listing counts, refusing none.
        EXPECT_EQ(undone->records_restored, run.records);
      }
      // Each record was either old or new at the kill, and is old now.
      for (size_t i = 0; i < before.size(); ++i) {
        // At the kill, each record was either wholly as before or wholly as a finished repair
        // leaves it.
        EXPECT_TRUE(killed[i] == before[i] || killed[i] == whole.after[i]) << i + 1;
      }
      EXPECT_TRUE(Records(KmPath(f)) == before);
      // The journal may not exist when the kill came before it was made.
      if (xb::FileExistsCi(f.File("05_BA2", journal::kFile))) {
        EXPECT_TRUE(Verified(f.File("05_BA2", journal::kFile)));
      }
      EXPECT_TRUE(Verified(KmPath(f), KmIndexes(f)));
    }
  }
}

}  // namespace
}  // namespace data
