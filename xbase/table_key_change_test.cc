// A record whose key changes is never without a key in the index: not for
// another process reading the index meanwhile, and not after a crash
// between the index writes of the change (at worst it is under both keys).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "xbase/env.h"
#include "xbase/ntx.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace xb {
namespace {

using testing::Channel;
using testing::ChildProcess;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

constexpr uint32_t kKeyChangeRecords = 300;

std::string Code(uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%09u", n);  // the whole field
  return buf;
}

class KeyChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Table::Create(table_, {{"KOD", 'C', 10}}).ok());
    auto t = Table::Open(table_, {.mode = ShareMode::kExclusive});
    ASSERT_TRUE(t.ok());
    for (uint32_t r = 1; r <= kKeyChangeRecords; ++r) {
      ASSERT_TRUE((*t)->Append().ok());
      ASSERT_TRUE((*t)->Put("KOD", Value::Char(Code(10 * r))).ok());
    }
    IndexOptions o;
    o.key_expr = "KOD";
    ASSERT_TRUE((*t)->CreateIndex(index_, o).ok());  // full pages: changes split them
    ASSERT_TRUE((*t)->Close().ok());
  }

  // Gives record `rec` the key `code` the way a station does: lock, write,
  // unlock (which writes the record and its keys).
  static bool ChangeKey(Table& t, uint32_t rec, const std::string& code) {
    auto locked = t.LockRecord(rec);
    if (!locked.ok() || !*locked || !t.GoTo(rec).ok() || !t.Put("KOD", Value::Char(code)).ok()) return false;
    return t.UnlockRecord(rec).ok();
  }

  static Result<std::unique_ptr<Table>> OpenShared(const std::string& table, const std::string& index) {
    auto t = Table::Open(table, {.mode = ShareMode::kShared});
    if (t.ok()) XB_RETURN_IF_ERROR((*t)->OpenIndex(index));
    return t;
  }

  // The keys the index holds for each record, read under its read lock.
  std::map<uint32_t, std::vector<std::string>> Snapshot(NtxFile& ntx, uint64_t* repeats) {
    std::vector<std::pair<std::string, uint32_t>> walked;
    std::string problems;
    Status st = ntx.Walk(&walked, &problems, repeats);
    EXPECT_TRUE(st.ok()) << st.ToString() << "\n" << problems;
    std::map<uint32_t, std::vector<std::string>> keys;
    for (auto& [key, rec] : walked) keys[rec].push_back(key);
    return keys;
  }

  TempDir dir_;
  const std::string table_ = dir_.File("codes.dbf");
  const std::string index_ = dir_.File("codes.ntx");
};

TEST_F(KeyChangeTest, AnotherProcessNeverSeesARecordWithoutItsKey) {
  const std::string done = dir_.File("done");
  ChildProcess writer([&](Channel& ch) {
    auto t = OpenShared(table_, index_);
    if (!t.ok()) return 1;
    ch.Send('r');
    std::mt19937 rng(7);
    for (uint32_t i = 1; i <= 2000; ++i) {
      if (!ChangeKey(**t, 1 + rng() % kKeyChangeRecords, Code(10 * kKeyChangeRecords + i))) return 2;
    }
    if (!(*t)->Close().ok()) return 3;
    WriteAll(done, "");
    return 0;
  });
  ASSERT_EQ(writer.channel().Wait(), 'r');
  auto ntx = NtxFile::Open(index_, ShareMode::kShared, true, false);
  ASSERT_TRUE(ntx.ok());
  int snapshots = 0;
  for (bool last = false; !last; ++snapshots) {
    last = std::filesystem::exists(done);  // one more look after the writer ended
    uint64_t repeats = 0;
    const auto keys = Snapshot(**ntx, &repeats);
    ASSERT_EQ(keys.size(), kKeyChangeRecords) << "snapshot " << snapshots << ": a record without a key";
    for (const auto& [rec, k] : keys) ASSERT_EQ(k.size(), 1u) << "record " << rec << " under two keys";
    ASSERT_EQ(repeats, 0u);
  }
  ASSERT_EQ(writer.Join(), 0);
  EXPECT_GT(snapshots, 20) << "the snapshots hardly overlapped the changes";
  // And the keys are the records' keys.
  auto t = OpenShared(table_, index_);
  ASSERT_TRUE(t.ok());
  uint64_t repeats = 0;
  const auto keys = Snapshot(*(*t)->OrderFile(1), &repeats);
  for (uint32_t r = 1; r <= kKeyChangeRecords; ++r) {
    ASSERT_TRUE((*t)->GoTo(r).ok());
    EXPECT_EQ(keys.at(r), std::vector<std::string>{(*t)->CurrentKey(1).value()}) << "record " << r;
  }
}

TEST_F(KeyChangeTest, AKillAtAnyIndexWriteLeavesEveryRecordAKey) {
  // A run of changes; the process is killed before each of its index writes
  // in turn, the files being put back between runs.
  std::vector<std::pair<uint32_t, std::string>> changes;
  std::map<uint32_t, std::set<std::string>> allowed;  // old and new keys
  for (uint32_t r = 1; r <= kKeyChangeRecords; ++r) allowed[r].insert(Code(10 * r));
  std::mt19937 rng(11);
  for (uint32_t i = 0; i < 25; ++i) {
    const uint32_t rec = 1 + rng() % kKeyChangeRecords;
    // New keys land between old ones, filling pages until they split.
    changes.emplace_back(rec, Code(10 * (1 + rng() % kKeyChangeRecords) + 1 + i % 9));
    allowed[rec].insert(changes.back().second);
  }
  auto run = [&](const env::Fault& fault) {
    auto t = OpenShared(table_, index_);
    if (!t.ok()) return 1;
    env::ArmFault(fault);
    for (const auto& [rec, code] : changes)
      if (!ChangeKey(**t, rec, code)) return 2;
    return 0;
  };
  const std::string dbf = ReadAll(table_), ntx = ReadAll(index_);
  uint64_t writes = 0;
  {
    const std::string count = dir_.File("count");
    ChildProcess counter([&](Channel&) {
      if (run({env::Call::kWrite, std::numeric_limits<uint64_t>::max(), EIO, ".ntx"}) != 0) return 1;
      WriteAll(count, std::to_string(env::CallCount(env::Call::kWrite)));
      return 0;
    });
    ASSERT_EQ(counter.Join(), 0);
    writes = std::stoull(ReadAll(count));
  }
  ASSERT_GE(writes, 4 * changes.size()) << "an insert and a removal, each a page and the header";
  int under_both = 0;
  for (uint64_t k = 1; k <= writes; ++k) {
    SCOPED_TRACE("killed before index write " + std::to_string(k) + " of " + std::to_string(writes));
    WriteAll(table_, dbf);
    WriteAll(index_, ntx);
    ChildProcess victim([&](Channel&) { return run({env::Call::kWrite, k, 0, ".ntx"}); });
    ASSERT_EQ(victim.Join(), -1) << "killed";
    auto file = NtxFile::Open(index_, ShareMode::kShared, true, false);
    ASSERT_TRUE(file.ok());
    uint64_t repeats = 0;
    const auto keys = Snapshot(**file, &repeats);
    ASSERT_EQ(keys.size(), kKeyChangeRecords) << "a record without a key";
    for (const auto& [rec, held] : keys) {
      for (const std::string& key : held) EXPECT_TRUE(allowed[rec].count(key)) << "record " << rec << ": " << key;
      if (held.size() > 1) {
        EXPECT_NE(repeats, 0u) << "a record met twice is stale";
      }
      under_both += std::set<std::string>(held.begin(), held.end()).size() > 1;
    }
  }
  EXPECT_GT(under_both, 0) << "a kill between the insert and the removal leaves both keys";
}

}  // namespace
}  // namespace xb
