// Locks and appends with the timed retry, against other processes holding
// the locks.
#include "data/locking.h"

#include <gtest/gtest.h>

#include "data/data_testing.h"
#include "data/table_ids.h"
#include "shell/errors.h"
#include "xbase/env.h"

namespace data {
namespace {

using testing::C;
using testing::Column;
using testing::DataFixture;
using testing::MakeTable;
using xb::testing::Channel;
using xb::testing::ChildProcess;

using data::ids::kKlr;

// KLRODZAJ.DBF of three kinds of client, by default the second deleted.
std::string MakeKinds(DataFixture& f, const std::vector<uint32_t>& deleted = {2}) {
  // The three records are A "Detal", B "Hurt" and C "Eksport". The record numbers in `deleted` are
  // marked deleted, so by default B (record 2) is.
  const std::string path = f.File("04_BA0", "KLRODZAJ.DBF");
  MakeTable(path, {{"KLRODZAJ", 'C', 1, 0}, {"NAZWA", 'C', 10, 0}},
            {{{"KLRODZAJ", C("A")}, {"NAZWA", C("Detal")}},
             {{"KLRODZAJ", C("B")}, {"NAZWA", C("Hurt")}},
             {{"KLRODZAJ", C("C")}, {"NAZWA", C("Eksport")}}},
            deleted);
  return path;
}

// Another station holding a lock on KLRODZAJ.DBF until told 'x'; 'r'
// releases it early and answers 'r'.
class Holder {
 public:
  // The child opens the table itself and locks either the whole file or record `recno`. Exit codes
  // 1, 2 and 3 tell apart a failed open, a refused lock and a failed unlock. The constructor waits
  // for 'o', so the lock is already held when the test goes on.
  Holder(const std::string& path, uint32_t recno, bool whole_file)
      : child_([path, recno, whole_file](Channel& ch) {
          auto t = xb::Table::Open(path, {});
          if (!t.ok()) return 1;
          auto locked = whole_file ? (*t)->LockFile() : (*t)->LockRecord(recno);
          if (!locked.ok() || !*locked) return 2;
          ch.Send('o');
          // Any character but 'r' (the destructor sends 'x') ends the child with 0. After 'r' the
          // child keeps listening, holding no lock.
          while (true) {
            const char c = ch.Wait();
            if (c == 'r') {
              if (!(*t)->UnlockAll().ok()) return 3;
              ch.Send('r');
              continue;
            }
            return 0;
          }
        }) {
    EXPECT_EQ(child_.channel().Wait(), 'o');
  }
  // Expecting exit 0 turns any failure inside the child into a test failure.
  ~Holder() {
    child_.channel().Send('x');
    EXPECT_EQ(child_.Join(), 0);
  }
  // Blocks until the child answers, so the lock is gone when Release returns.
  void Release() {
    child_.channel().Send('r');
    EXPECT_EQ(child_.channel().Wait(), 'r');
  }

 private:
  ChildProcess child_;
};

// Each recorded wait screen counts once, however often `text` appears on it.
int WaitsShowing(DataFixture& f, std::string_view text) {
  int n = 0;
  for (const console::Screen& s : f.shell().waits()) {
    if (f.shell().ScreenText(s).find(text) != std::string::npos) ++n;
  }
  return n;
}

TEST(LockingTest, ARecordHeldElsewhereIsWaitedForWithACountdown) {
  // Two {Wait}s let the two countdown steps pass, and R answers the question so that LOCKREC gives
  // up. That makes three wait screens: 1.0 s, 0.5 s and the question.
  DataFixture f("{Wait}{Wait}R");
  const std::string path = MakeKinds(f);
  Holder other(path, 1, false);
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "N"));
  // Puts "stopka" on the bottom row, so the test can show the row is given back afterwards.
  shell::CMT(f.session(), "stopka");
  const int bells = f.shell().con().bells();
  EXPECT_FALSE(LOCKREC(f.session(), true));
  ASSERT_EQ(f.shell().waits().size(), 3u);
  EXPECT_NE(f.shell().WaitLine(0, 24).find("Proszę czekać na dostęp do rekordu z KLR (1.0 s., ESC-rezygnacja)"),
            std::string::npos)
      << f.shell().WaitLine(0, 24);
  EXPECT_NE(f.shell().WaitLine(1, 24).find("(0.5 s., ESC-rezygnacja)"), std::string::npos);
  // Two steps with one tone each.
  EXPECT_EQ(f.shell().con().bells() - bells, 2) << "a tone at every step";
  EXPECT_EQ(WaitsShowing(f, "Rekord chwilowo niedostępny"), 1);
  EXPECT_EQ(WaitsShowing(f, "UWAGA!"), 1);
  EXPECT_EQ(f.shell().Line(24).find("Proszę"), std::string::npos) << "the bottom row is put back";
  EXPECT_NE(f.shell().Line(24).find("stopka"), std::string::npos);
}

TEST(LockingTest, EscGivesUpAndSilentCallersAreNotAsked) {
  const struct {
    const char* script;
    bool ask;
    size_t waits;
  } cases[] = {
      {"{Wait}{Esc}", true, 1},   // Esc waiting during the countdown: no question
      {"{Wait}{Wait}", false, 2},  // the time used up, not asked
  };
  for (const auto& c : cases) {
    DataFixture f(c.script);
    const std::string path = MakeKinds(f);
    Holder other(path, 1, false);
    ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "N"));
    EXPECT_FALSE(LOCKREC(f.session(), c.ask)) << c.script;
    EXPECT_EQ(f.shell().waits().size(), c.waits) << c.script;
    EXPECT_EQ(WaitsShowing(f, "UWAGA!"), 0) << c.script;
  }
}

TEST(LockingTest, KeysTypedAheadNeitherShortenTheWaitNorAnswerTheQuestion) {
  // a and b are typed before the countdown and c between its steps. Only R, after the time is used
  // up, answers the question, and a, b and c stay queued in order.
  DataFixture f("ab{Wait}c{Wait}R");
  const std::string path = MakeKinds(f);
  Holder other(path, 1, false);
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "N"));
  EXPECT_FALSE(LOCKREC(f.session(), true));
  EXPECT_GE(WaitsShowing(f, "(0.5 s., ESC-rezygnacja)"), 1) << "the second step of the countdown waited too";
  EXPECT_EQ(WaitsShowing(f, "Rekord chwilowo niedostępny"), 1);
  console::Console& con = f.session().console();
  EXPECT_EQ(con.ReadKey(0), 'a');
  EXPECT_EQ(con.ReadKey(0), 'b');
  EXPECT_EQ(con.ReadKey(0), 'c');
}

TEST(LockingTest, ARecordThatCannotBeWrittenIsAnErrorNotABusyLock) {
  DataFixture f;
  MakeKinds(f);
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "N"));
  xb::Table* t = f.areas().current();
  // Record 1 is locked and changed. The second LOCKREC then meets a write that fails with ENOSPC,
  // armed for the first write to KLRODZAJ.DBF.
  ASSERT_TRUE(t->GoTo(1).ok());
  ASSERT_TRUE(LOCKREC(f.session(), true));
  ASSERT_TRUE(t->Put("NAZWA", xb::Value::Char("Detal 2")).ok());
  xb::env::ArmFault({xb::env::Call::kWrite, 1, ENOSPC, "KLRODZAJ.DBF"});
  EXPECT_THROW(LOCKREC(f.session(), true), shell::RuntimeError);
  xb::env::DisarmFault();
  // A disk that cannot be written raises a RuntimeError at once, and the record keeps its lock.
  EXPECT_TRUE(f.shell().waits().empty()) << "no countdown for a disk that is full";
  EXPECT_TRUE(t->IsRecordLocked(1));
  EXPECT_TRUE(t->UnlockAll().ok());
}

TEST(LockingTest, TryingAgainAfterTheQuestionGetsTheRecordOnceFree) {
  DataFixture f("{Wait}{Wait}{Enter}");
  const std::string path = MakeKinds(f);
  Holder other(path, 1, false);
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "N"));
  // The holder lets go once the question is on screen, so the {Enter} that tries again finds
  // record 1 free.
  f.shell().term().set_on_wait([&](const console::Screen& s) {
    if (f.shell().ScreenText(s).find("UWAGA!") != std::string::npos) other.Release();
  });
  EXPECT_TRUE(LOCKREC(f.session(), true));
  EXPECT_TRUE(f.areas().current()->IsRecordLocked(1));
}

TEST(LockingTest, DeletedRecordsAndWholeFiles) {
  // {Enter} acknowledges "Rekord skasowany.". The two {Wait}s and R serve the file lock, which is
  // refused because record 3 is held elsewhere.
  DataFixture f("{Enter}{Wait}{Wait}R");
  const std::string path = MakeKinds(f);
  Holder other(path, 3, false);
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "N"));
  xb::Table* t = f.areas().current();
  // With deleted records shown, GoTo(2) can land on the deleted record. The setting is put back
  // before the file lock.
  xb::GetSettings().deleted_hidden = false;
  ASSERT_TRUE(t->GoTo(2).ok());
  EXPECT_FALSE(LOCKREC(f.session(), true, true));
  EXPECT_TRUE(f.shell().EverShown("UWAGA !"));
  EXPECT_TRUE(f.shell().EverShown("Rekord skasowany."));
  // The same deleted record locks when skip_deleted is off, and the lock must not be refused as
  // held elsewhere.
  EXPECT_TRUE(LOCKREC(f.session(), false, false)) << "a deleted record can be locked when not skipped";
  xb::GetSettings().deleted_hidden = true;
  ASSERT_TRUE(t->UnlockAll().ok());
  EXPECT_FALSE(LOCKFILE(f.session(), true));
  EXPECT_TRUE(f.shell().EverShown("Proszę czekać na dostęp do zbioru (1.0 s., ESC-rezygnacja)"));
  EXPECT_TRUE(f.shell().EverShown("Zbiór chwilowo niedostępny"));
}

TEST(LockingTest, ARecordDeletedElsewhereSinceItWasReadIsRefusedOnceLocked) {
  DataFixture f("{Enter}");
  const std::string path = MakeKinds(f, {});
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "N"));
  xb::Table* t = f.areas().current();
  ASSERT_TRUE(t->GoTo(1).ok());
  {
    // A second handle locks record 1, deletes it and closes, while this session still holds the
    // record as it read it before.
    auto other = xb::Table::Open(path, {});
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE((*other)->GoTo(1).ok());
    ASSERT_TRUE((*other)->LockRecord(1).ok());
    ASSERT_TRUE((*other)->Delete().ok());
    ASSERT_TRUE((*other)->Close().ok());
  }
  // The deletion is seen only after the lock is taken. The record is refused with a message that
  // {Enter} acknowledges, and the lock is let go.
  EXPECT_FALSE(LOCKREC(f.session(), true, true));
  EXPECT_TRUE(f.shell().EverShown("Rekord skasowany."));
  EXPECT_FALSE(t->IsRecordLocked(1)) << "the lock is not kept";
}

TEST(LockingTest, AnAppendRefusedReturnsToTheRecordItWasOn) {
  DataFixture f("{Wait}{Wait}R");
  const std::string path = MakeKinds(f);
  // The record number is unused when the whole file is held.
  Holder other(path, 0, true);
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "N"));
  xb::Table* t = f.areas().current();
  ASSERT_TRUE(t->GoTo(3).ok());
  EXPECT_FALSE(ADDREC(f.session(), true));
  EXPECT_TRUE(f.shell().EverShown("Proszę czekać na dostęp do rekordu (1.0 s., ESC-rezygnacja)"));
  EXPECT_TRUE(f.shell().EverShown("Zapisanie danych chwilowo niemożliwe"));
  // The refused append leaves the table where it was: still on record 3, and still three records.
  EXPECT_EQ(t->RecNo(), 3u);
  EXPECT_EQ(t->RecCount(), 3u);
  other.Release();
  ASSERT_TRUE(ADDREC(f.session()));
  EXPECT_EQ(t->RecNo(), 4u);
  EXPECT_TRUE(t->IsRecordLocked(4));
}

TEST(LockingTest, RemovedRecordsAreBlankAndReusedFirst) {
  DataFixture f;
  const std::string path = MakeKinds(f, {});
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr));
  xb::Table* t = f.areas().current();
  // Records 2 and 3 are removed. Each is left deleted, with KLRODZAJ one space and NAZWA ten
  // spaces.
  for (uint32_t recno : {2u, 3u}) {
    ASSERT_TRUE(t->GoTo(recno).ok());
    ASSERT_TRUE(REMOVEREC(f.session()));
    EXPECT_TRUE(t->Deleted());
    EXPECT_EQ(t->Get("KLRODZAJ").str(), " ");
    EXPECT_EQ(t->Get("NAZWA").str(), std::string(10, ' '));
  }
  DBCLOSEANY(f.session());

  // Blank keys put the removed records first in the order.  Another station
  // has record 2 locked, so the reuse moves on to record 3.
  Holder other(path, 2, false);
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr));
  t = f.areas().current();
  // Record 2 is held by the other station, so the first reuse takes record 3. It is recalled in
  // place and the record count stays 3.
  ASSERT_TRUE(ADDRECALL(f.session()));
  EXPECT_EQ(t->RecNo(), 3u);
  EXPECT_FALSE(t->Deleted());
  EXPECT_EQ(t->RecCount(), 3u);
  ASSERT_TRUE(t->Put("NAZWA", C("Nowy")).ok());
  ASSERT_TRUE(t->UnlockAll().ok());
  other.Release();
  // Once the other station lets go, record 2 is the deleted record left, and it comes back blank.
  ASSERT_TRUE(ADDRECALL(f.session()));
  EXPECT_EQ(t->RecNo(), 2u);
  EXPECT_EQ(t->Get("NAZWA").str(), std::string(10, ' ')) << "recalled blank";
  ASSERT_TRUE(t->UnlockAll().ok());
  // With no deleted record left, a fourth record is appended.
  ASSERT_TRUE(ADDRECALL(f.session()));
  EXPECT_EQ(t->RecNo(), 4u) << "none left to reuse: appended";
  EXPECT_EQ(t->RecCount(), 4u);
  EXPECT_TRUE(xb::GetSettings().deleted_hidden) << "the setting is put back";
}

TEST(LockingTest, BlankingARecord) {
  DataFixture f;
  BuiltEntry work;
  work.directory = "\\DANE\\BA2\\";
  work.file = "WSZYSTKO.DBF";
  work.fields = {FieldSpec{"T", 'C', 5}, FieldSpec{"N", 'N', 8, {}, 2}, FieldSpec{"D", 'D', 8},
                 FieldSpec{"L", 'L', 1}, FieldSpec{"M", 'M', 10}};
  // Mode "AXE" creates the missing file, opens it exclusive and stays silent, so ADDREC and
  // CZYSCREK can write without asking.
  ASSERT_TRUE(DBFOPEN(f.session(), VELTFILE(f.session(), 252, work), "AXE"));
  ASSERT_TRUE(ADDREC(f.session()));
  xb::Table* t = f.areas().current();
  ASSERT_TRUE(t->Put("T", C("abc")).ok());
  ASSERT_TRUE(t->Put("N", xb::Value::Num(12.5)).ok());
  ASSERT_TRUE(t->Put("D", xb::Value::Date(2460000)).ok());
  ASSERT_TRUE(t->Put("L", xb::Value::Logical(true)).ok());
  ASSERT_TRUE(t->Put("M", xb::Value::Memo("notatka")).ok());
  ASSERT_TRUE(CZYSCREK(f.session()));
  EXPECT_EQ(t->Get("T").str(), "     ");
  EXPECT_EQ(t->Get("N").num(), 0);
  // N is 8 wide with 2 decimals, so zero is stored right-aligned as four spaces and "0.00". Field
  // index 1 is N, counting from 0.
  EXPECT_EQ(std::string(t->FieldBytes(1)), "    0.00");
  EXPECT_EQ(t->Get("D").date(), 0);
  EXPECT_FALSE(t->Get("L").logical());
  // The memo becomes an empty string, not a string of spaces.
  EXPECT_EQ(t->Get("M").str(), "");
}

}  // namespace
}  // namespace data
