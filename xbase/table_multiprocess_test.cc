// Several processes appending to and changing one shared table with two open
// orders at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "xbase/ntx.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace xb {
namespace {

using testing::Channel;
using testing::ChildProcess;
using testing::TempDir;

// Four worker processes share the table, and four logs are read back afterwards.
constexpr int kProcesses = 4;
constexpr int kAppendsEach = 1500;

// Builds IDs such as "P2-00017" for process 2, append 17: eight characters that fit the
// ten-character ID field. Character 1 is the process digit, which the checks below use to tell
// whose record it is.
std::string IdOf(int proc, int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "P%d-%05d", proc, i);
  return buf;
}

// One worker: appends its records and changes random records of anyone,
// retrying elsewhere when a record is locked.  Writes how many changes it
// made to each record into `log`.  Returns 0 on success.
int Worker(const std::string& table, const std::string& log, int proc, Channel& ch) {
  auto t = Table::Open(table, {.mode = ShareMode::kShared});
  if (!t.ok()) return 10;
  Table& tb = **t;
  if (!tb.OpenIndex(table + ".id.ntx").ok() || !tb.OpenIndex(table + ".grp.ntx").ok()) return 11;
  // 'r' tells the parent that the table and both orders are open; the worker then waits for 'g',
  // so no process starts writing while another is still opening.
  ch.Send('r');
  if (ch.Wait() != 'g') return 21;  // everyone starts at once
  // A different seed per process keeps the workers from choosing the same records in step, while
  // still repeating from run to run.
  std::mt19937 rng(static_cast<uint32_t>(proc) * 7919u + 1);
  std::map<std::string, int> changes;  // by ID, since record numbers are anyone's
  const char* groups[] = {"AA", "BB", "CC", "DD"};
  int busy = 0;
  for (int i = 0; i < kAppendsEach; ++i) {
    if (!tb.Append().ok()) return 12;
    if (!tb.Put("ID", Value::Char(IdOf(proc, i))).ok()) return 13;
    if (!tb.Put("GRP", Value::Char(groups[rng() % 4])).ok()) return 14;
    if (!tb.UnlockAll().ok()) return 19;  // written here, with its keys
    for (int u = 0; u < 2; ++u) {
      // RecCount includes records appended by other processes, so r can fall on a record another
      // worker has just added.
      const uint32_t n = tb.RecCount();
      const uint32_t r = 1 + rng() % n;
      auto locked = tb.LockRecord(r);
      if (!locked.ok()) return 20;
      // The lock is refused without waiting. --u repeats this change on another random record.
      // busy caps all refusals at 100000, so a lock that is never granted ends the worker with 15
      // instead of looping forever.
      if (!*locked) {
        ++busy;
        --u;
        if (busy > 100000) return 15;
        continue;
      }
      if (!tb.GoTo(r).ok()) return 16;
      std::string id = tb.Get("ID").str();
      // When the ID is all blanks, find_last_not_of returns npos, npos + 1 wraps to 0, and the
      // whole string is erased.
      id.erase(id.find_last_not_of(' ') + 1);
      // Such a record is let go and not counted. The change slot u is used up, because there is no
      // --u here.
      if (id.empty()) {  // appended by another process, not yet filled
        if (!tb.UnlockAll().ok()) return 21;
        continue;
      }
      // The record was read by GoTo after the lock was taken, so CNT + 1 builds on the latest
      // value. Under the lock, no other process can change it between this read and the write.
      const double cnt = tb.Get("CNT").num();
      if (!tb.Put("CNT", Value::Num(cnt + 1)).ok()) return 17;
      // Both GRP and CNT feed the "GRP+STR(CNT,6)" key, so each change moves the record within the
      // second order.
      if (!tb.Put("GRP", Value::Char(groups[rng() % 4])).ok()) return 18;
      // The change is counted only after the release has written the record and its keys.
      if (!tb.UnlockRecord(r).ok()) return 22;
      ++changes[id];
    }
  }
  if (!tb.Close().ok()) return 19;
  std::ofstream out(log);
  for (const auto& [id, n] : changes) out << id << ' ' << n << '\n';
  return out.good() ? 0 : 20;
}

TEST(Multiprocess, AppendsAndChangesFromFourProcesses) {
  TempDir dir;
  const std::string table = dir.File("shared.dbf");
  ASSERT_TRUE(Table::Create(table, {{"ID", 'C', 10}, {"GRP", 'C', 2}, {"CNT", 'N', 6}}).ok());
  {
    auto t = Table::Open(table, {.mode = ShareMode::kExclusive});
    ASSERT_TRUE(t.ok());
    IndexOptions id, grp;
    id.key_expr = "ID";
    // additive keeps the ID order open while the GRP order is built; without it, CreateIndex
    // closes every other order.
    grp.key_expr = "GRP+STR(CNT,6)";
    grp.additive = true;
    ASSERT_TRUE((*t)->CreateIndex(table + ".id.ntx", id).ok());
    ASSERT_TRUE((*t)->CreateIndex(table + ".grp.ntx", grp).ok());
    ASSERT_TRUE((*t)->Close().ok());
  }
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p) {
    const std::string log = dir.File("log" + std::to_string(p));
    // p and log are captured by value because each changes with the loop iteration; table is
    // captured by reference and outlives every child.
    children.push_back(
        std::make_unique<ChildProcess>([&, p, log](Channel& ch) { return Worker(table, log, p, ch); }));
  }
  // All workers must report ready before any gets 'g', so their writes overlap.
  for (auto& c : children) ASSERT_EQ(c->channel().Wait(), 'r');
  for (auto& c : children) c->channel().Send('g');
  for (auto& c : children) EXPECT_EQ(c->Join(), 0);

  // Any process may change any record, so a record's expected CNT is the sum of the counts for its
  // ID across all four logs.
  std::map<std::string, int> want_changes;
  for (int p = 0; p < kProcesses; ++p) {
    std::ifstream in(dir.File("log" + std::to_string(p)));
    std::string id;
    int n = 0;
    while (in >> id >> n) want_changes[id] += n;
  }

  auto t = Table::Open(table, {.mode = ShareMode::kShared});
  ASSERT_TRUE(t.ok());
  Table& tb = **t;
  ASSERT_TRUE(tb.OpenIndex(table + ".id.ntx").ok());
  ASSERT_TRUE(tb.OpenIndex(table + ".grp.ntx").ok());
  ASSERT_EQ(tb.RecCount(), static_cast<uint32_t>(kProcesses * kAppendsEach));
  std::set<std::string> ids;
  std::vector<std::vector<std::pair<std::string, uint32_t>>> want(2);
  int switches = 0;  // neighbouring records appended by different processes
  char last_proc = 0;
  for (uint32_t r = 1; r <= tb.RecCount(); ++r) {
    ASSERT_TRUE(tb.GoTo(r).ok());
    std::string id = tb.Get("ID").str();
    id.erase(id.find_last_not_of(' ') + 1);
    EXPECT_TRUE(ids.insert(id).second) << id;
    // switches counts neighbouring records appended by different processes, using the process
    // digit at id[1].
    if (!id.empty() && last_proc != 0 && id[1] != last_proc) ++switches;
    if (!id.empty()) last_proc = id[1];
    // count() is checked first so that a record that was never changed expects 0 without adding an
    // entry to the map.
    EXPECT_EQ(tb.Get("CNT").num(), want_changes.count(id) ? want_changes[id] : 0) << id;
    // The expected key of each order is worked out from the record's own fields, not read from the
    // index.
    for (int o = 1; o <= 2; ++o) want[static_cast<size_t>(o - 1)].emplace_back(tb.CurrentKey(o).value(), r);
  }
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kAppendsEach; ++i) EXPECT_TRUE(ids.count(IdOf(p, i))) << IdOf(p, i);
  EXPECT_GT(switches, 2 * kProcesses) << "the processes hardly ran at the same time";
  for (int o = 1; o <= 2; ++o) {
    std::vector<std::pair<std::string, uint32_t>> walked;
    std::string problems;
    // Walk returns every (key, recno) pair the index holds, and a text of anything it found wrong.
    ASSERT_TRUE(tb.OrderFile(o)->Walk(&walked, &problems).ok());
    EXPECT_EQ(problems, "");
    // Sorting both lists turns the comparison into a set check: each record appears exactly once,
    // under its current key, in each order.
    std::sort(walked.begin(), walked.end());
    auto& w = want[static_cast<size_t>(o - 1)];
    std::sort(w.begin(), w.end());
    EXPECT_EQ(walked, w) << tb.OrderKey(o);
  }
}

// Processes appending whole records in batches, and one a record at a time
// the usual way, into one table at once: every record lands whole, once,
// and each batch in one piece.
TEST(Multiprocess, WholeRecordsAppendedInBatchesBesideSingleAppends) {
  TempDir dir;
  const std::string table = dir.File("rows.dbf");
  // Each record is 511 bytes: the deletion flag, ten ID bytes and 500 PAD bytes.
  ASSERT_TRUE(Table::Create(table, {{"ID", 'C', 10}, {"PAD", 'C', 500}}).ok());
  constexpr int kBatches = 150, kBatch = 7;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<ChildProcess>([&, p](Channel& ch) {
      auto t = Table::Open(table, {.mode = ShareMode::kShared});
      if (!t.ok()) return 10;
      Table& tb = **t;
      ch.Send('r');
      if (ch.Wait() != 'g') return 11;
      for (int b = 0; b < kBatches; ++b) {
        // Process 0 appends through Append, Put and UnlockAll, one record at a time.
        if (p == 0) {  // the usual way, a record at a time
          for (int i = 0; i < kBatch; ++i) {
            if (!tb.Append().ok() || !tb.Put("ID", Value::Char(IdOf(p, b * kBatch + i))).ok()) return 12;
            if (!tb.Put("PAD", Value::Char(std::string(500, 'p'))).ok() || !tb.UnlockAll().ok()) return 13;
          }
          continue;
        }
        std::string images;
        for (int i = 0; i < kBatch; ++i) {
          std::string id = IdOf(p, b * kBatch + i);
          id.resize(10, ' ');
          // A record image starts with a blank deletion byte, followed by the ID padded to ten
          // characters and 500 copies of the process letter.
          images += " " + id + std::string(500, static_cast<char>('a' + p));
        }
        // AppendRecords receives the batch of seven images in one call; the first record number it
        // returns is not used.
        auto first = tb.AppendRecords(images);
        if (!first.ok()) return 14;
      }
      return tb.Close().ok() ? 0 : 15;
    }));
  }
  for (auto& c : children) ASSERT_EQ(c->channel().Wait(), 'r');
  for (auto& c : children) c->channel().Send('g');
  for (auto& c : children) EXPECT_EQ(c->Join(), 0);

  auto t = Table::Open(table, {.mode = ShareMode::kShared});
  ASSERT_TRUE(t.ok());
  Table& tb = **t;
  ASSERT_EQ(tb.RecCount(), static_cast<uint32_t>(kProcesses * kBatches * kBatch));
  std::set<std::string> ids;
  std::string last;
  int run = 0;
  for (uint32_t r = 1; r <= tb.RecCount(); ++r) {
    ASSERT_TRUE(tb.GoTo(r).ok());
    std::string id = tb.Get("ID").str();
    id.erase(id.find_last_not_of(' ') + 1);
    ASSERT_TRUE(ids.insert(id).second) << id;
    // Process 0 pads with 'p'; process p pads with 'a' + p, so process 2 uses 'c'.
    const char pad = id[1] == '0' ? 'p' : static_cast<char>('a' + (id[1] - '0'));
    EXPECT_EQ(tb.Get("PAD").str(), std::string(500, pad)) << id;
    // A batch is never cut by another process's records.
    run = !last.empty() && last[1] == id[1] ? run + 1 : 1;
    // The record ending a batch has index b * 7 + 6, for example "P1-00013" (13 % 7 == 6). Its run
    // must be at least 7 long, so the whole batch sits together. Process 0 is left out because it
    // appends singly.
    if (id[1] != '0' && std::stoi(id.substr(3)) % kBatch == kBatch - 1) {
      EXPECT_GE(run, kBatch) << id;
    }
    last = id;
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kProcesses * kBatches * kBatch));
}

}  // namespace
}  // namespace xb
