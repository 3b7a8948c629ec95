// A process killed between the record write of a change and the index
// writes of it leaves its mark set, and the mark tells the next opener;
// a change that completes, or a process that is still at work, does not.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "xbase/env.h"
#include "xbase/index_marks.h"
#include "xbase/ntx.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace xb {
namespace {

using testing::ChildProcess;
using testing::TempDir;

class IndexMarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Table::Create(table_, {{"KOD", 'C', 10}}).ok());
    auto t = Table::Open(table_, {.mode = ShareMode::kExclusive});
    ASSERT_TRUE(t.ok());
    for (const char* kod : {"A1", "B2", "C3", "D4"}) {
      ASSERT_TRUE((*t)->Append().ok());
      ASSERT_TRUE((*t)->Put("KOD", Value::Char(kod)).ok());
    }
    IndexOptions all;
    all.key_expr = "KOD";
    ASSERT_TRUE((*t)->CreateIndex(index_, all).ok());
    IndexOptions some;  // the records from "C" on: a change moves records in and out
    some.key_expr = "KOD";
    some.for_expr = "KOD >= \"C\"";
    ASSERT_TRUE((*t)->CreateIndex(partial_, some).ok());
    ASSERT_TRUE((*t)->Close().ok());
  }

  Result<std::unique_ptr<Table>> OpenShared() {
    auto t = Table::Open(table_, {.mode = ShareMode::kShared});
    if (t.ok()) XB_RETURN_IF_ERROR((*t)->OpenIndex(index_));
    if (t.ok()) XB_RETURN_IF_ERROR((*t)->OpenIndex(partial_));
    return t;
  }

  // Changes record `rec` to `kod` (0: appends a record of `kod`) in a child
  // killed at the n-th write to `killed_at`.  True when the child died.
  bool ChangeKilled(uint32_t rec, const char* kod, const std::string& killed_at, uint64_t nth) {
    ChildProcess child([&](testing::Channel&) {
      auto t = OpenShared();
      if (!t.ok()) return 3;
      if (rec == 0) {
        if (!(*t)->Append().ok()) return 4;
      } else {
        auto locked = (*t)->LockRecord(rec);
        if (!locked.ok() || !*locked || !(*t)->GoTo(rec).ok()) return 4;
      }
      env::ArmFault({env::Call::kWrite, nth, 0, killed_at});
      if (!(*t)->Put("KOD", Value::Char(kod)).ok()) return 5;
      (void)(*t)->UnlockAll();
      return 0;
    });
    return child.Join() == -1;
  }

  uint64_t Repeats(const std::string& index) {
    auto t = Table::Open(table_, {.mode = ShareMode::kShared});
    EXPECT_TRUE(t.ok() && (*t)->OpenIndex(index).ok());
    uint64_t repeats = 0;
    EXPECT_TRUE((*t)->OrderFile(1)->CountRepeats(&repeats).ok());
    return repeats;
  }

  bool Interrupted() {
    auto r = IndexChangeInterrupted(table_);
    EXPECT_TRUE(r.ok()) << r.status().ToString();
    return r.ok() && *r;
  }

  TempDir dir_;
  const std::string table_ = dir_.File("codes.dbf");
  const std::string index_ = dir_.File("codes.ntx");
  const std::string partial_ = dir_.File("codesp.ntx");
};

// Each kill leaves an index the tree walk finds nothing wrong with (no
// record held twice): only the mark tells.
TEST_F(IndexMarksTest, AKillBetweenTheRecordAndItsKeysLeavesTheMark) {
  struct Case {
    const char* what;
    uint32_t rec;
    const char* kod;
    const char* killed_at;
    uint64_t nth;
  } cases[] = {
      {"a changed key, before its index write", 1, "A9", "codes.ntx", 1},
      {"a record moving into the partial index", 2, "E5", "codesp.ntx", 1},
      {"a record moving out of the partial index", 3, "B7", "codesp.ntx", 1},
      {"an append, before its keys", 0, "F6", "codes.ntx", 1},
      {"an append, after its blank record", 0, "F6", "codes.dbf", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : {table_, index_, partial_, IndexMarksPath(table_)}) std::filesystem::remove(f);
    SetUp();
    ASSERT_FALSE(Interrupted());
    ASSERT_TRUE(ChangeKilled(c.rec, c.kod, c.killed_at, c.nth));
    EXPECT_EQ(Repeats(index_) + Repeats(partial_), 0u);
    EXPECT_TRUE(Interrupted());
    // Once the indexes are built anew (here: nothing else to do), the
    // dead process's mark goes.
    ASSERT_TRUE(ForgetInterruptedIndexChanges(table_).ok());
    EXPECT_FALSE(Interrupted());
  }
}

TEST_F(IndexMarksTest, ACompletedChangeOrAKillOutsideOneLeavesNoMark) {
  // Killed after its change, at the write of the next record.
  ChildProcess child([&](testing::Channel&) {
    auto t = OpenShared();
    if (!t.ok()) return 3;
    auto locked = (*t)->LockFile();
    if (!locked.ok() || !*locked || !(*t)->GoTo(1).ok()) return 3;
    if (!(*t)->Put("KOD", Value::Char("Z1")).ok() || !(*t)->GoTo(2).ok()) return 4;
    env::ArmFault({env::Call::kWrite, 1, 0, "codes.dbf"});
    (void)(*t)->Put("KOD", Value::Char("B2"));  // the same key: no index change
    (void)(*t)->GoTo(1);
    return 0;
  });
  EXPECT_EQ(child.Join(), -1);
  EXPECT_FALSE(Interrupted());
}

TEST_F(IndexMarksTest, ALiveProcessMidwayIsNotTakenForADeadOne) {
  ChildProcess child([&](testing::Channel& ch) {
    auto t = OpenShared();
    if (!t.ok() || !(*t)->Append().ok()) return 3;  // marked until the record is written
    ch.Send('r');
    ch.Wait();
    ::raise(SIGKILL);
    return 0;
  });
  ASSERT_EQ(child.channel().Wait(), 'r');
  EXPECT_FALSE(Interrupted());
  // Its slot is in use: nobody clears it.
  ASSERT_TRUE(ForgetInterruptedIndexChanges(table_).ok());
  // This process's own change takes another slot and clears only its own.
  {
    auto t = OpenShared();
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE((*t)->LockRecord(1).ok() && (*t)->GoTo(1).ok());
    ASSERT_TRUE((*t)->Put("KOD", Value::Char("A2")).ok());
    ASSERT_TRUE((*t)->Close().ok());
  }
  child.channel().Send('k');
  EXPECT_EQ(child.Join(), -1);
  EXPECT_TRUE(Interrupted());
}

TEST_F(IndexMarksTest, ExclusiveUseLeavesNoMarksFileBehind) {
  auto t = Table::Open(table_, {.mode = ShareMode::kExclusive});
  ASSERT_TRUE(t.ok() && (*t)->OpenIndex(index_).ok());
  ASSERT_TRUE((*t)->Append().ok());
  ASSERT_TRUE((*t)->Put("KOD", Value::Char("G7")).ok());
  ASSERT_TRUE((*t)->GoTo(1).ok());
  EXPECT_TRUE(std::filesystem::exists(IndexMarksPath(table_)));  // appended, header not yet written
  ASSERT_TRUE((*t)->Close().ok());
  EXPECT_FALSE(std::filesystem::exists(IndexMarksPath(table_)));
}

TEST_F(IndexMarksTest, AFailedMarkWriteWritesNothingOfTheChange) {
  auto t = OpenShared();
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE((*t)->LockRecord(1).ok() && (*t)->GoTo(1).ok());
  env::ArmFault({env::Call::kWrite, 1, 28, "codes.ixm"});
  ASSERT_TRUE((*t)->Put("KOD", Value::Char("A5")).ok());
  EXPECT_FALSE((*t)->Flush().ok());
  env::DisarmFault();
  auto again = Table::Open(table_, {.mode = ShareMode::kShared});
  ASSERT_TRUE(again.ok() && (*again)->GoTo(1).ok());
  EXPECT_EQ((*again)->Get("KOD").str(), "A1        ");
}

// A link planted at the marks file's name is never written through: the
// change is refused before anything of it is written.
TEST_F(IndexMarksTest, ALinkPlantedAtTheMarksFileIsNotWrittenThrough) {
  const std::string victim = dir_.File("victim.bin");
  testing::WriteAll(victim, std::string(16, 'v'));
  std::filesystem::create_symlink(victim, IndexMarksPath(table_));
  auto t = OpenShared();
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE((*t)->LockRecord(1).ok() && (*t)->GoTo(1).ok());
  ASSERT_TRUE((*t)->Put("KOD", Value::Char("A5")).ok());
  EXPECT_FALSE((*t)->Flush().ok());
  EXPECT_EQ(testing::ReadAll(victim), std::string(16, 'v'));
}

}  // namespace
}  // namespace xb
