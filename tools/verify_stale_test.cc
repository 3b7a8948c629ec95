// verify on an index that holds a record twice, as a change cut short by a
// crash leaves it: reported as a stale index to rebuild, and never a key
// missing that was there before the change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tools/xbtool_test_util.h"
#include "xbase/env.h"
#include "xbase/ntx.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace xbtool::testing {
namespace {

using ::testing::HasSubstr;
using xb::testing::Channel;
using xb::testing::ChildProcess;

const std::string kXbtoolPath = MZ_BUILD_DIR "/xbtool";
constexpr uint32_t kRecords = 200;

// Pads the number to nine digits after "K", so each code fills the 10-character KOD field and text
// order matches numeric order; for example Code(30) is "K000000030" and Code(35) sorts between
// Code(30) and Code(40).
std::string Code(uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%09u", n);
  return buf;
}

// Each test starts from a table of kRecords codes, 10, 20, … 2000 (record r holds Code(10 * r)),
// with a fresh index on KOD.
class VerifyStaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IsExecutable(kXbtoolPath)) << kXbtoolPath << " not built";
    ASSERT_TRUE(xb::Table::Create(table_, {{"KOD", 'C', 10}}).ok());
    auto t = xb::Table::Open(table_, {.mode = xb::ShareMode::kExclusive});
    ASSERT_TRUE(t.ok());
    for (uint32_t r = 1; r <= kRecords; ++r) {
      ASSERT_TRUE((*t)->Append().ok());
      // The steps of 10 leave gaps, so a later key such as Code(35) or Code(1005) lands between
      // two existing keys, inside a page rather than at an end.
      ASSERT_TRUE((*t)->Put("KOD", xb::Value::Char(Code(10 * r))).ok());
    }
    xb::IndexOptions o;
    o.key_expr = "KOD";
    ASSERT_TRUE((*t)->CreateIndex(index_, o).ok());  // full pages: the next key splits one
    ASSERT_TRUE((*t)->Close().ok());
  }

  ProcessResult Verify() { return RunProcess({kXbtoolPath, "verify", table_, index_}); }

  TempDir dir_;
  const std::string table_ = dir_ / "codes.dbf";
  const std::string index_ = dir_ / "codes.ntx";
};

TEST_F(VerifyStaleTest, ARecordHeldTwiceIsAStaleIndexToRebuild) {
  const struct {
    const char* what;
    std::string extra_key;  // a second entry for record 3
    const char* line;
  } cases[] = {
      {"the same pair twice", Code(30), "stale index: record 3 held 2 times under key \"K000000030\""},
      {"one record under two keys", Code(35), "stale index: record 3 held under keys \"K000000030\", \"K000000035\""},
  };
  // The untouched index must pass first, so any error found below comes from the entry each case
  // adds.
  ProcessResult r = Verify();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("OK\n"));
  // The clean index is restored before each case, so the two extra entries never pile up in one
  // run.
  const std::string clean = ReadFile(index_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(index_, clean);
    {
      // The entry goes straight into the index file and the table is not touched; the block closes
      // the index before verify reads it.
      auto ntx = xb::NtxFile::Open(index_, xb::ShareMode::kShared, false, false);
      ASSERT_TRUE(ntx.ok());
      // Record 3 already holds Code(30): with Code(30) the same pair appears twice, and with
      // Code(35) the record sits under a second key.
      ASSERT_TRUE((*ntx)->Insert(c.extra_key, 3).ok());
    }
    r = Verify();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("error: stale index, rebuild it: 1 entries met twice"));
    EXPECT_THAT(r.out, HasSubstr(c.line));
    // A second entry for a record that does exist must show only as stale, not also as a key the
    // table lacks.
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("not in the table"))) << "the stale entry is reported once";
  }
}

// A station appending a record whose key splits a full page, killed before
// each index write of the split in turn.
TEST_F(VerifyStaleTest, AKilledSplitIsOkOrStaleButNeverMissesAnOlderKey) {
  // Each failure point has its own return code (1 open, 2 append or put, 3 commit), so a child's
  // exit status shows where it stopped.
  auto append = [&](const xb::env::Fault& fault) {
    auto t = xb::Table::Open(table_, {.mode = xb::ShareMode::kShared});
    if (!t.ok() || !(*t)->OpenIndex(index_).ok()) return 1;
    xb::env::ArmFault(fault);
    // Code(1005) falls between records 100 and 101, in the middle of the index, so the key must go
    // into a full page.
    if (!(*t)->Append().ok() || !(*t)->Put("KOD", xb::Value::Char(Code(10 * 100 + 5))).ok()) return 2;
    return (*t)->Commit().ok() ? 0 : 3;
  };
  const std::string dbf = ReadFile(table_), ntx = ReadFile(index_);
  const std::string count = dir_ / "count";
  {
    // The fault is set on a write number that is never reached, so this child finishes the append
    // and reports the count of index writes it made; the count passes through a file because the
    // child is a separate process.
    ChildProcess counter([&](Channel&) {
      if (append({xb::env::Call::kWrite, std::numeric_limits<uint64_t>::max(), EIO, ".ntx"}) != 0) return 1;
      WriteFile(count, std::to_string(xb::env::CallCount(xb::env::Call::kWrite)));
      return 0;
    });
    ASSERT_EQ(counter.Join(), 0);
  }
  const uint64_t writes = std::stoull(ReadFile(count));
  ASSERT_GE(writes, 4u) << "a new page, the parent, the split page and the header";
  int stale = 0;
  for (uint64_t k = 1; k <= writes; ++k) {
    SCOPED_TRACE("killed before index write " + std::to_string(k) + " of " + std::to_string(writes));
    WriteFile(table_, dbf);
    WriteFile(index_, ntx);
    // A fault with error code 0 is expected to kill the child before index write k, as the check
    // for -1 requires.
    ChildProcess victim([&](Channel&) { return append({xb::env::Call::kWrite, k, 0, ".ntx"}); });
    ASSERT_EQ(victim.Join(), -1) << "killed";
    const ProcessResult r = Verify();
    // Every error line must be about a stale index or about the key of the appended record 201;
    // any other error would mean a key that existed before the append was lost.
    for (const std::string& line : Lines(r.out)) {
      if (line.find("error: ") == std::string::npos) continue;
      const bool about_stale = line.find("stale index") != std::string::npos;
      // The appended record is in the table; its key was being written.
      const bool its_own_key = line.find("missing from the index: record " + std::to_string(kRecords + 1) + " ") !=
                               std::string::npos;
      EXPECT_TRUE(about_stale || its_own_key) << line;
    }
    // A kill may leave the index clean (exit 0) or damaged (exit 1), but verify itself must never
    // fail with exit code 2.
    if (r.exit_code == 0) {
      EXPECT_THAT(r.out, HasSubstr("OK"));
    } else {
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    }
    stale += r.out.find("stale index, rebuild it") != std::string::npos;
  }
  EXPECT_GT(stale, 0) << "some kills leave keys twice";
}

}  // namespace
}  // namespace xbtool::testing
