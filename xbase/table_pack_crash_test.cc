// PACK killed before each of its writes, flushes, renames, links, erasures
// and creations in turn, or failing there: the next open finds the old pair
// or the new one, every live record once with its own memo text, the deleted
// records all there or all gone, and the index right or missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "xbase/env.h"
#include "xbase/table.h"
#include "xbase/table_replace.h"
#include "xbase/table_testing.h"

namespace xb {
namespace {

using testing::ChildProcess;
using testing::Channel;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;
using testing::kExclusive;

constexpr int kPackRecords = 40;

bool Dropped(int i) { return i % 3 == 0; }
constexpr int kLive = kPackRecords - kPackRecords / 3;

std::string Key(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "K%03d", i);
  return b;
}

// Every memo names its record; some take several blocks, some records have none.
std::string MemoOf(int i) {
  if (i % 5 == 0) return "";
  return "memo of " + Key(i) + std::string(i % 4 == 0 ? 700 : 3, '.');
}

std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

class PackCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetSettings();
    GetSettings().deleted_hidden = false;  // the index walk counts every record
    ASSERT_TRUE(Table::Create(Dbf(), {{"KEY", 'C', 8}, {"NOTE", 'M'}}).ok());
    auto t = Table::Open(Dbf(), kExclusive);
    ASSERT_TRUE(t.ok());
    for (int i = 1; i <= kPackRecords; ++i) {
      ASSERT_TRUE((*t)->Append().ok());
      ASSERT_TRUE((*t)->Put("KEY", Value::Char(Key(i))).ok());
      if (!MemoOf(i).empty()) {
        ASSERT_TRUE((*t)->Put("NOTE", Value::Memo(MemoOf(i))).ok());
      }
    }
    // Rewritten memos leave their old text behind: the new memo file differs.
    for (int i = 1; i <= kPackRecords; ++i) {
      ASSERT_TRUE((*t)->GoTo(static_cast<uint32_t>(i)).ok());
      if (i % 7 == 1) {
        ASSERT_TRUE((*t)->Put("NOTE", Value::Memo(MemoOf(i))).ok());
      }
      if (Dropped(i)) {
        ASSERT_TRUE((*t)->Delete().ok());
      }
    }
    IndexOptions o;
    o.key_expr = "KEY";
    ASSERT_TRUE((*t)->CreateIndex(Ntx(), o).ok());
    ASSERT_TRUE((*t)->Close().ok());
    for (const std::string& f : {Dbf(), Dbt(), Ntx()}) original_[f] = ReadAll(f);
  }

  std::string Dbf() const { return dir_.File("docs.dbf"); }
  std::string Dbt() const { return dir_.File("docs.dbt"); }
  std::string Ntx() const { return dir_.File("docs.ntx"); }

  // Back to the table as made, nothing else in the directory.
  void Restore() {
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(e.path());
    for (const auto& [f, bytes] : original_) WriteAll(f, bytes);
  }

  std::unique_ptr<Table> OpenWithIndex() {
    auto t = Table::Open(Dbf(), kExclusive);
    EXPECT_TRUE(t.ok()) << t.status().ToString();
    if (!t.ok()) return nullptr;
    EXPECT_TRUE((*t)->OpenIndex(Ntx()).ok());
    return std::move(*t);
  }

  // Opens the table as the next program would and checks it is one whole
  // pair; *packed tells which.
  void ExpectOneWholePair(bool* packed) {
    {
      auto t = Table::Open(Dbf(), kExclusive);
      ASSERT_TRUE(t.ok()) << t.status().ToString();
      Table& tb = **t;
      const uint32_t n = tb.RecCount();
      ASSERT_TRUE(n == kPackRecords || n == kLive) << n;
      *packed = n == kLive;
      std::map<std::string, int> seen;
      for (uint32_t r = 1; r <= n; ++r) {
        ASSERT_TRUE(tb.GoTo(r).ok());
        const std::string key = Trimmed(tb.Get("KEY").str());
        const int i = std::stoi(key.substr(1));
        ++seen[key];
        EXPECT_EQ(tb.Deleted(), Dropped(i)) << key;
        EXPECT_FALSE(*packed && tb.Deleted()) << key;
        auto memo = tb.GetMemo(tb.FieldIndex("NOTE"));
        ASSERT_TRUE(memo.ok()) << key << ": " << memo.status().ToString();
        EXPECT_EQ(*memo, MemoOf(i)) << "record " << r;
      }
      EXPECT_EQ(seen.size(), n) << "a record twice";
      // The index describes these records, or is missing and built anew.
      if (std::filesystem::exists(Ntx())) {
        ASSERT_TRUE(tb.OpenIndex(Ntx()).ok());
        uint32_t walked = 0;
        for (Status s = tb.GoTop(); s.ok() && !tb.Eof(); s = tb.Skip()) ++walked;
        EXPECT_EQ(walked, n);
        for (const auto& [key, count] : seen) {
          ASSERT_TRUE(tb.Seek(Value::Char(key)).ok());
          EXPECT_TRUE(tb.Found() && Trimmed(tb.Get("KEY").str()) == key) << key;
        }
      }
      ASSERT_TRUE(tb.Close().ok());
    }
    if (!*packed) {
      EXPECT_EQ(ReadAll(Dbf()), original_[Dbf()]);
      EXPECT_EQ(ReadAll(Dbt()), original_[Dbt()]);
    }
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      EXPECT_NE(e.path().filename().string()[0], '$') << e.path() << " left over";
  }

  // Calls of each kind that a whole PACK of the table makes.
  std::map<env::Call, uint64_t> CountSteps() {
    Restore();
    std::map<env::Call, uint64_t> steps;
    auto t = OpenWithIndex();
    if (!t) return steps;
    env::ResetCounts();
    EXPECT_TRUE(t->Pack().ok());
    for (int c = 0; c < static_cast<int>(env::Call::kCount); ++c)
      steps[static_cast<env::Call>(c)] = env::CallCount(static_cast<env::Call>(c));
    EXPECT_TRUE(t->Close().ok());
    bool packed = false;
    ExpectOneWholePair(&packed);
    EXPECT_TRUE(packed);
    return steps;
  }

  void TearDown() override { GetSettings() = saved_; }

  TempDir dir_;
  Settings saved_;
  std::map<std::string, std::string> original_;
};

TEST_F(PackCrashTest, AKillAtAnyStepLeavesOneWholePair) {
  const auto steps = CountSteps();
  ASSERT_GT(steps.at(env::Call::kRename), 1u);
  int old_pairs = 0, new_pairs = 0;
  for (const auto& [call, count] : steps) {
    for (uint64_t k = 1; k <= count; ++k) {
      SCOPED_TRACE(std::string(env::CallName(call)) + " " + std::to_string(k));
      Restore();
      std::fflush(nullptr);
      const pid_t pid = ::fork();
      if (pid == 0) {
        auto t = OpenWithIndex();
        env::ArmFault({call, k, 0, ""});
        (void)t->Pack();
        ::_exit(3);  // the fault never came
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      bool packed = false;
      ExpectOneWholePair(&packed);
      ++(packed ? new_pairs : old_pairs);
    }
  }
  EXPECT_GT(old_pairs, 0);
  EXPECT_GT(new_pairs, 0);
}

// A step that fails (a full disk, a rename refused) before the new table has
// its name leaves the old pair and is reported; the table stays usable.
TEST_F(PackCrashTest, AFailingStepLeavesOneWholePairAndIsReported) {
  const auto steps = CountSteps();
  for (const auto& [call, count] : steps) {
    for (uint64_t k = 1; k <= count; ++k) {
      SCOPED_TRACE(std::string(env::CallName(call)) + " " + std::to_string(k));
      Restore();
      auto t = OpenWithIndex();
      ASSERT_NE(t, nullptr);
      env::ArmFault({call, k, EIO, ""});
      const Status s = t->Pack();
      env::DisarmFault();
      const uint32_t count_seen = t->RecCount();
      ASSERT_TRUE(t->GoTo(3).ok());
      EXPECT_EQ(Trimmed(t->Get("KEY").str()), Key(count_seen == kPackRecords ? 3 : 4));
      ASSERT_TRUE(t->Close().ok());
      bool packed = false;
      ExpectOneWholePair(&packed);
      EXPECT_EQ(count_seen, packed ? kLive : kPackRecords);
      if (!packed) {
        EXPECT_EQ(s.os_code(), EIO) << s.ToString();
      }
    }
  }
}

// A replacement still running in another process keeps the table from
// being opened; once its process is gone, the next open recovers.
TEST_F(PackCrashTest, AnOpenWaitsForALiveReplacementAndRecoversADeadOne) {
  ChildProcess other([&](Channel& ch) {
    auto j = ReplaceJournal::Claim(dir_.path(), "docs.dbf", "docs.dbt");
    if (!j.ok()) return 1;
    WriteAll(j->stem() + ".DBF", "half a table");
    ch.Send('j');
    ch.Wait();
    return 0;  // dies with the journal on disk
  });
  ASSERT_EQ(other.channel().Wait(), 'j');
  auto busy = Table::Open(Dbf(), {});
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.status().os_code(), kOsSharingViolation);
  EXPECT_TRUE(busy.status().info().can_retry);
  other.channel().Send('x');
  ASSERT_EQ(other.Join(), 0);
  bool packed = true;
  ExpectOneWholePair(&packed);
  EXPECT_FALSE(packed);
}

}  // namespace
}  // namespace xb
