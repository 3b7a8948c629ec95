// What a change to an NTX index leaves on disk when it stops between two of
// its page writes: at worst a pair held twice (a stale index), never a pair
// missing, and a tree that still walks without errors.
//
// The exhaustive test stops every change of long random runs at each of its
// writes in turn by failing that write (the writes before it are on disk,
// none after it: what a kill there leaves); the other test kills a real
// process at each write of a split.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xbase/env.h"
#include "xbase/ntx.h"
#include "xbase/ntx_format.h"
#include "xbase/table_testing.h"

namespace xb {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;
using Pairs = std::vector<std::pair<std::string, uint32_t>>;
using Index = std::map<uint32_t, std::string>;  // record -> its key in the index

uint32_t HeaderWord(const std::string& s, size_t off) {
  return static_cast<uint8_t>(s[off]) | static_cast<uint8_t>(s[off + 1]) << 8 |
         static_cast<uint8_t>(s[off + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[off + 3])) << 24;
}

struct Change {
  enum Kind { kInsert, kRemove, kReplace } kind;
  uint32_t rec;
  std::string key;      // inserted or removed; the old key of a replace
  std::string new_key;  // of a replace
};

Status Apply(NtxFile* f, const Change& c) {
  switch (c.kind) {
    case Change::kInsert: return f->Insert(c.key, c.rec);
    case Change::kRemove: return f->Remove(c.key, c.rec);
    case Change::kReplace: return f->Replace(c.key, c.new_key, c.rec);
  }
  return Status::Ok();
}

// The index after a completed change, as the engine defines it (a UNIQUE
// index silently keeps out a key it already holds).
Index After(const Index& before, const Change& c, bool unique) {
  Index after = before;
  auto holds = [&](const std::string& key) {
    for (const auto& [rec, k] : after)
      if (k == key) return true;
    return false;
  };
  if (c.kind != Change::kInsert) after.erase(c.rec);
  if (c.kind == Change::kInsert && !(unique && holds(c.key))) after[c.rec] = c.key;
  if (c.kind == Change::kReplace && !(unique && holds(c.new_key))) after[c.rec] = c.new_key;
  return after;
}

std::unique_ptr<NtxFile> Open(const std::string& path, ShareMode mode = ShareMode::kExclusive) {
  auto r = NtxFile::Open(path, mode, false, false);
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  return r.ok() ? std::move(r.value()) : nullptr;
}

// Checks the file a change cut short left, against the index before and
// after the change: the walk finds no damage and nothing foreign; every pair
// the change does not touch is found where a seek looks; the record the
// change is about is under its old key, its new one or both, and under at
// least one of them when it has a key before and after.  True when the cut
// left a stale index (some record held twice).
bool ExpectCutKeepsEveryKey(const std::string& path, const Index& before, const Index& after, const Change& c) {
  auto f = Open(path);
  if (!f) return false;
  Pairs walked;
  std::string problems;
  uint64_t repeats = 0;
  Status st = f->Walk(&walked, &problems, &repeats);
  EXPECT_TRUE(st.ok()) << st.ToString() << "\n" << problems;
  std::map<uint32_t, std::set<std::string>> held;
  for (const auto& [key, rec] : walked) {
    const bool known = (before.count(rec) && before.at(rec) == key) || (after.count(rec) && after.at(rec) == key);
    EXPECT_TRUE(known) << "record " << rec << " under a key it never had: " << key;
    held[rec].insert(key);
  }
  for (const auto& [rec, key] : before) {
    if (rec == c.rec) continue;
    bool found = false;
    EXPECT_TRUE(f->Locate(key, rec, &found).ok());
    EXPECT_TRUE(found) << "record " << rec << " lost its key " << key;
  }
  if (before.count(c.rec) && after.count(c.rec)) {
    bool old_found = false, new_found = false;
    EXPECT_TRUE(f->Locate(before.at(c.rec), c.rec, &old_found).ok());
    EXPECT_TRUE(f->Locate(after.at(c.rec), c.rec, &new_found).ok());
    EXPECT_TRUE(old_found || new_found) << "record " << c.rec << " without a key";
  }
  size_t pairs = 0;
  for (const auto& [rec, keys] : held) pairs += keys.size();
  EXPECT_TRUE(pairs == walked.size() || repeats != 0) << "a pair met twice is a repeat";
  return repeats != 0;
}

struct CutCase {
  uint16_t key_len;  // 256: two keys a page, so nearly every change splits or merges
  bool unique;
  const char* alphabet;
  int initial, changes;
};

class NtxCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(NtxCutTest, EveryWriteOfEveryChangeLeavesEveryKey) {
  const CutCase cc = GetParam();
  TempDir dir;
  const std::string path = dir.File("cut.ntx");
  std::mt19937 rng(cc.key_len + cc.unique);
  auto random_key = [&] {
    std::string k(cc.key_len, '.');
    for (size_t i = 0; i < 4 && i < k.size(); ++i) k[i] = cc.alphabet[rng() % std::strlen(cc.alphabet)];
    return k;
  };
  Index index;
  {
    std::string flat;
    std::vector<uint32_t> recs;
    std::set<std::string> seen;
    for (int i = 1; i <= cc.initial; ++i) {
      const std::string k = random_key();
      flat += k;
      recs.push_back(static_cast<uint32_t>(i));
      if (!cc.unique || seen.insert(k).second) index[static_cast<uint32_t>(i)] = k;
    }
    NtxFile::BuildParams p;
    p.info.key_expr = "KOD";
    p.info.key_len = cc.key_len;
    p.info.unique = cc.unique;
    ASSERT_TRUE(NtxFile::Build(path, p, flat, recs).ok());
  }
  uint32_t next_rec = static_cast<uint32_t>(cc.initial) + 1;
  // How often the runs moved the root, took or gave free pages, and left a
  // stale index: each path of the change code must have been cut.
  int grew = 0, shrank = 0, took_free = 0, gave_free = 0, stale = 0;
  for (int i = 0; i < cc.changes; ++i) {
    // Grow, shrink to a few keys, grow again.
    const int phase = i * 3 / cc.changes;
    const int remove_pct = phase == 1 ? 95 : 30;
    Change c{Change::kInsert, next_rec, random_key(), {}};
    if (!index.empty() && static_cast<int>(rng() % 100) < remove_pct) {
      auto it = std::next(index.begin(), rng() % index.size());
      c = Change{Change::kRemove, it->first, it->second, {}};
      if (phase != 1 && rng() % 2 == 0) {
        c.kind = Change::kReplace;  // to another key: the table never replaces a key by itself
        do c.new_key = random_key();
        while (c.new_key == c.key);
      }
    } else {
      ++next_rec;
    }
    const Index after = After(index, c, cc.unique);
    const std::string bytes_before = ReadAll(path);
    uint64_t writes = 0;
    {
      auto f = Open(path);
      ASSERT_NE(f, nullptr);
      env::ArmFault({env::Call::kWrite, std::numeric_limits<uint64_t>::max(), EIO, "cut.ntx"});
      Status st = Apply(f.get(), c);
      writes = env::CallCount(env::Call::kWrite);
      env::DisarmFault();
      ASSERT_TRUE(st.ok()) << st.ToString();
    }
    const std::string bytes_after = ReadAll(path);
    const bool root_moved = HeaderWord(bytes_before, ntx::kRootOff) != HeaderWord(bytes_after, ntx::kRootOff);
    const bool free_moved = HeaderWord(bytes_before, ntx::kFreeOff) != HeaderWord(bytes_after, ntx::kFreeOff);
    const bool removes = c.kind == Change::kRemove;
    grew += root_moved && !removes;
    shrank += root_moved && removes;
    took_free += free_moved && !removes;
    gave_free += free_moved && removes;
    for (uint64_t k = 1; k <= writes; ++k) {
      SCOPED_TRACE("change " + std::to_string(i) + " (kind " + std::to_string(c.kind) + ", record " +
                   std::to_string(c.rec) + "), cut before write " + std::to_string(k) + " of " +
                   std::to_string(writes));
      WriteAll(path, bytes_before);
      {
        auto f = Open(path);
        ASSERT_NE(f, nullptr);
        env::ArmFault({env::Call::kWrite, k, EIO, "cut.ntx"});
        Status st = Apply(f.get(), c);
        env::DisarmFault();
        ASSERT_FALSE(st.ok());
      }
      stale += ExpectCutKeepsEveryKey(path, index, after, c);
      if (HasFatalFailure() || HasFailure()) return;
    }
    WriteAll(path, bytes_after);
    index = after;
  }
  EXPECT_GT(stale, 0);
  EXPECT_GT(grew, 0);
  EXPECT_GT(shrank, 0);
  EXPECT_GT(took_free, 0);
  EXPECT_GT(gave_free, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NtxCutTest,
                         ::testing::Values(CutCase{256, false, "ABCDEFGH", 30, 300},
                                           CutCase{100, false, "AB", 60, 450},  // many equal keys
                                           CutCase{100, true, "ABCDEF", 60, 450}));

// A process killed at each write of an insert that splits a leaf, its
// parent and the root: nothing the index held before goes missing.
TEST(NtxKillTest, AnInsertKilledAtEachWriteOfItsSplitsLosesNoKey) {
  TempDir dir;
  const std::string path = dir.File("split.ntx");
  constexpr uint16_t kKeyLen = 40;  // 18 keys a page
  // A build fills every page, so the first insert splits up to the root.
  Index index;
  {
    std::string flat;
    std::vector<uint32_t> recs;
    for (uint32_t r = 1; r <= 18 * 19 + 18; ++r) {
      char key[kKeyLen + 1];
      std::snprintf(key, sizeof key, "%06u%-34s", 2 * r, "");
      flat.append(key, kKeyLen);
      recs.push_back(r);
      index[r] = std::string(key, kKeyLen);
    }
    NtxFile::BuildParams p;
    p.info.key_expr = "KOD";
    p.info.key_len = kKeyLen;
    ASSERT_TRUE(NtxFile::Build(path, p, flat, recs).ok());
  }
  char key[kKeyLen + 1];
  std::snprintf(key, sizeof key, "%06u%-34s", 2 * 101 + 1, "");
  const Change c{Change::kInsert, 9999, std::string(key, kKeyLen), {}};
  const std::string bytes_before = ReadAll(path);
  uint64_t writes = 0;
  {
    auto f = Open(path, ShareMode::kShared);
    ASSERT_NE(f, nullptr);
    env::ArmFault({env::Call::kWrite, std::numeric_limits<uint64_t>::max(), 0, "split.ntx"});
    ASSERT_TRUE(Apply(f.get(), c).ok());
    writes = env::CallCount(env::Call::kWrite);
    env::DisarmFault();
  }
  ASSERT_GE(writes, 5u) << "new pages, the old pages of the path and the header";
  const std::string bytes_after = ReadAll(path);
  ASSERT_NE(HeaderWord(bytes_before, ntx::kRootOff), HeaderWord(bytes_after, ntx::kRootOff)) << "the root split";
  int stale = 0;
  for (uint64_t k = 1; k <= writes; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    WriteAll(path, bytes_before);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto r = NtxFile::Open(path, ShareMode::kShared, false, false);
      if (!r.ok()) ::_exit(2);
      env::ArmFault({env::Call::kWrite, k, 0, "split.ntx"});
      (void)Apply(r.value().get(), c);
      ::_exit(3);  // not reached: killed before the k-th write
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    stale += ExpectCutKeepsEveryKey(path, index, After(index, c, false), c);
  }
  EXPECT_GT(stale, 0) << "some kills leave keys twice";
}

}  // namespace
}  // namespace xb
