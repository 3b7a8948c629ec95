// A rebuild killed at each of its steps: the next open finds the table with
// every record it had, its memo texts in the right records, and nothing of
// the rebuild left over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "data/data_testing.h"
#include "data/file_ops.h"
#include "data/restructure.h"
#include "xbase/env.h"

namespace data {
namespace {

using testing::C;
using testing::DataFixture;
using testing::FieldOf;
using testing::MakeTable;
using testing::N;

constexpr int kOb = 76;
constexpr int kRecords = 60;

// The step a child stops at, and where it says so.
const char* g_stop_at = nullptr;
int g_report_fd = -1;

void StopHere(std::string_view step) {
  if (!g_stop_at || step != g_stop_at) return;
  const char c = 's';
  (void)!::write(g_report_fd, &c, 1);
  for (;;) ::pause();  // until killed
}

std::string Description(int i) { return "Dokument numer " + std::to_string(i); }
std::string Note(int i) {
  // Some notes need more than one memo block.
  return "notatka " + std::to_string(i) + std::string(static_cast<size_t>(i % 3 == 0 ? 700 : 5), 'x');
}

// Turnover headers of an older structure (no recipient yet), with a memo
// field of their own.
void MakeOldHeaders(DataFixture& f) {
  std::vector<testing::Record> records;
  for (int i = 1; i <= kRecords; ++i) {
    records.push_back({{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"RODZDOK", C("WZ")}, {"PRZYROZ", C("-")},
                       {"NRDOK", C(std::to_string(1000 + i))}, {"OPIS", C(Description(i))},
                       {"NOTATKA", testing::M(Note(i))}, {"WARTFAKT", N(i * 1.5)}});
  }
  MakeTable(f.File("05_DO1", "OBRN.DBF"),
            {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0}, {"PRZYROZ", 'C', 1, 0},
             {"NRDOK", 'C', 10, 0}, {"WYR1", 'C', 1, 0}, {"MAG1", 'C', 3, 0}, {"OPIS", 'C', 30, 0},
             {"NOTATKA", 'M', 10, 0}, {"WARTFAKT", 'N', 12, 2}},
            records);
}

// Runs the upgrade in a child process and kills it at `step`.
void KillRebuildAt(DataFixture& f, const char* step) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    g_stop_at = step;
    g_report_fd = fds[1];
    SetRebuildProbe(StopHere);
    const bool ok = VELTOPEN(f.session(), kOb, {}, "P");
    const char c = ok ? 'e' : 'f';  // ended without reaching the step
    (void)!::write(fds[1], &c, 1);
    ::_exit(0);
  }
  ::close(fds[1]);
  char c = 0;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  ::close(fds[0]);
  EXPECT_EQ(c, 's') << "the rebuild did not reach " << step;
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
}

std::vector<std::string> Leftovers(DataFixture& f) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(f.Host("\\DANE\\DO1\\"))) {
    const std::string name = e.path().filename().string();
    if (name[0] == '$') out.push_back(name);
  }
  return out;
}

void ExpectEveryRecord(xb::Table& t) {
  ASSERT_EQ(t.RecCount(), static_cast<uint32_t>(kRecords));
  for (int i = 1; i <= kRecords; ++i) {
    ASSERT_TRUE(t.GoTo(static_cast<uint32_t>(i)).ok());
    EXPECT_FALSE(t.Deleted());
    EXPECT_EQ(t.Get("NRDOK").str(), testing::C(std::to_string(1000 + i)).str() + "      ");
    std::string opis = Description(i);
    opis.resize(30, ' ');
    EXPECT_EQ(t.Get("OPIS").str(), opis);
    auto note = t.GetMemo(t.FieldIndex("NOTATKA"));
    ASSERT_TRUE(note.ok()) << i;
    EXPECT_EQ(*note, Note(i)) << "record " << i;
    EXPECT_DOUBLE_EQ(t.Get("WARTFAKT").num(), i * 1.5);
  }
}

TEST(RebuildCrashTest, TheTableOpensWithEveryRecordAfterAKillAtAnyStep) {
  const struct {
    const char* step;
    bool replaced;  // the new table had taken the old one's name
  } cases[] = {{"copying", false}, {"written", false}, {"memo", false}, {"renamed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    DataFixture f;
    MakeOldHeaders(f);
    KillRebuildAt(f, c.step);
    EXPECT_FALSE(Leftovers(f).empty()) << "the journal at least";
    {
      auto raw = testing::Inspect(f.File("05_DO1", "OBRN.DBF"));
      ASSERT_TRUE(raw);
      EXPECT_EQ(FieldOf(*raw, "ODBIORCA") != nullptr, c.replaced);
    }

    ASSERT_TRUE(VELTOPEN(f.session(), kOb, {}, "P"));
    xb::Table* t = f.areas().table(kOb);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(FieldOf(*t, "ODBIORCA"), nullptr);
    EXPECT_EQ(t->OrderCount(), 3);
    ExpectEveryRecord(*t);
    ASSERT_TRUE(t->GoTo(7).ok());
    EXPECT_EQ(t->Get("ODBIORCA").str(), "Dokument numer ");
    EXPECT_EQ(Leftovers(f), std::vector<std::string>{});
  }
}

// Between the two renames the old table and the new memo carry the names;
// only the recovery makes them a pair again.
TEST(RebuildCrashTest, BetweenTheRenamesTheOldMemoIsKeptAside) {
  DataFixture f;
  MakeOldHeaders(f);
  {
    // A deleted record: its note is not carried over, so the memo files differ.
    xb::OpenOptions x;
    x.mode = xb::ShareMode::kExclusive;
    auto t = xb::Table::Open(f.File("05_DO1", "OBRN.DBF"), x);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE((*t)->GoTo(1).ok());
    ASSERT_TRUE((*t)->Delete().ok());
  }
  const std::string old_memo = xb::testing::ReadAll(f.File("05_DO1", "OBRN.DBT"));
  KillRebuildAt(f, "memo");
  EXPECT_TRUE(xb::testing::ReadAll(f.File("05_DO1", "OBRN.DBT")) != old_memo);
  bool kept = false;
  for (const std::string& name : Leftovers(f)) {
    if (Extension(name) == "$$T") kept = xb::testing::ReadAll(f.File("05_DO1", name)) == old_memo;
  }
  EXPECT_TRUE(kept);
  ASSERT_TRUE(RecoverRebuild(f.File("05_DO1", "OBRN.DBF")).ok());
  EXPECT_TRUE(xb::testing::ReadAll(f.File("05_DO1", "OBRN.DBT")) == old_memo);
  EXPECT_EQ(Leftovers(f), std::vector<std::string>{});
  ASSERT_TRUE(VELTOPEN(f.session(), kOb, {}, "P"));
  xb::Table* t = f.areas().table(kOb);
  ASSERT_EQ(t->RecCount(), static_cast<uint32_t>(kRecords - 1));
  ASSERT_TRUE(t->GoTo(1).ok());
  auto note = t->GetMemo(t->FieldIndex("NOTATKA"));
  ASSERT_TRUE(note.ok());
  EXPECT_EQ(*note, Note(2));
}

// A rebuild still running in another process is not taken for a dead one.
TEST(RebuildCrashTest, ALiveRebuildIsLeftAlone) {
  DataFixture f;
  MakeOldHeaders(f);
  const std::string dir = f.Host("\\DANE\\DO1");
  xb::testing::ChildProcess other([&](xb::testing::Channel& ch) {
    auto j = RebuildJournal::Claim(dir, "OBRN.DBF", "OBRN.DBT");
    if (!j.ok()) return 1;
    xb::testing::WriteAll(j->stem() + ".DBF", "half");
    ch.Send('o');
    ch.Wait();
    return 0;
  });
  ASSERT_EQ(other.channel().Wait(), 'o');
  ASSERT_TRUE(RecoverRebuild(f.File("05_DO1", "OBRN.DBF")).ok());
  EXPECT_EQ(Leftovers(f).size(), 2u);
  // Another table's recovery does not touch it either.
  other.channel().Send('x');
  EXPECT_EQ(other.Join(), 0);
  ASSERT_TRUE(RecoverRebuild(f.File("05_DO1", "OBRP.DBF")).ok());
  EXPECT_EQ(Leftovers(f).size(), 2u);
  ASSERT_TRUE(RecoverRebuild(f.File("05_DO1", "obrn.dbf")).ok());
  EXPECT_EQ(Leftovers(f), std::vector<std::string>{});
}

// Where the file system has no hard links the old memo is copied aside; a
// kill in the middle of that copy must not leave a half copy under the name
// the recovery puts back over the memo.
TEST(RebuildCrashTest, AKillWhileCopyingTheMemoAsideLosesNoMemo) {
  DataFixture f;
  MakeOldHeaders(f);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    xb::env::ArmFault({xb::env::Call::kLink, 1, EPERM, ""});
    xb::env::AddFault({xb::env::Call::kWrite, 1, 0, "$$T"});
    VELTOPEN(f.session(), kOb, {}, "P");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy was never written";
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  ASSERT_TRUE(VELTOPEN(f.session(), kOb, {}, "P"));
  xb::Table* t = f.areas().table(kOb);
  ASSERT_NE(t, nullptr);
  ExpectEveryRecord(*t);
  EXPECT_EQ(Leftovers(f), std::vector<std::string>{});
}

// Without links the copy is whole, and nothing but it is left.
TEST(RebuildCrashTest, WithoutLinksTheMemoIsCopiedWhole) {
  DataFixture f;
  MakeOldHeaders(f);
  const std::string memo = f.File("05_DO1", "OBRN.DBT");
  const std::string copy = f.Host("\\DANE\\DO1\\") + "$1.$$T";
  xb::env::ArmFault({xb::env::Call::kLink, 1, EXDEV, ""});
  ASSERT_TRUE(KeepCopy(memo, copy).ok());
  xb::env::DisarmFault();
  EXPECT_TRUE(xb::testing::ReadAll(copy) == xb::testing::ReadAll(memo));
  EXPECT_EQ(Leftovers(f), std::vector<std::string>{"$1.$$T"});
}

}  // namespace
}  // namespace data
