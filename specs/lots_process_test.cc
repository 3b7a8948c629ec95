// The corrections of the delivery lots run by the real program in batch on
// demo installations: the rebuild from the archived copy killed at each of
// its steps, failing at them, and kept out while another station has the
// lots open; NAPKMP and ROWKMPZKM leaving every card's lots adding up to it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "checks/batch_testing.h"
#include "data/data_testing.h"
#include "data/repair_journal_format.h"
#include "specs/lots_from_archive.h"
#include "xbase/dates.h"
#include "xbase/index_marks.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace specs {
// A namespace of its own: the test files are compiled together in batches.
namespace lots_process_test {
namespace {

using checks::testing::Ran;
using data::testing::Inspect;
using xb::testing::ReadAll;
using xb::testing::TempDir;

const std::string kMzdemo = MZ_BUILD_DIR "/mzdemo";
const std::string kXbtool = MZ_BUILD_DIR "/xbtool";

// A demo installation of its own, made once per test and copied per case.
class Demo {
 public:
  explicit Demo(const std::string& generator_args) {
    const std::string command = kMzdemo + " --root " + root_.path() + " " + generator_args + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::filesystem::create_directories(root_.path() + "/work");
  }
  explicit Demo(const Demo& from) {
    std::filesystem::copy(from.root_.path(), root_.path(), std::filesystem::copy_options::recursive);
  }

  std::string data() const { return root_.path() + "/QX/DANE/ZES2/"; }
  std::string kmp() const { return data() + "KMP.DBF"; }
  std::string archive() const { return data() + "PAMIETAJ/" + std::to_string(ArchiveYear(xb::Today())) + "/KMP.DBF"; }

  Ran Batch(std::vector<std::string> command, const std::map<std::string, std::string>& env = {}) const {
    command.insert(command.begin(), {"--batch", "--root", root_.path()});
    for (const char* a : {"--operator", "ADMIN", "--branch", "CENTRALA", "--set", "Firma 2025"}) command.push_back(a);
    return checks::testing::RunModule(root_.path() + "/work", command, env, {}, 240000);
  }

  // xbtool verify of the lots and their index: its output on a fault.
  std::string Verify() const {
    std::string out;
    if (FILE* p = popen((kXbtool + " verify " + kmp() + " " + data() + "KMP.NTX 2>&1").c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      if (pclose(p) == 0) out.clear();
    }
    return out;
  }

  // The live lots, each as its key and quantity, sorted.
  std::vector<std::string> Lots() const { return LotsOf(kmp()); }
  static std::vector<std::string> LotsOf(const std::string& path) {
    std::vector<std::string> out;
    auto t = Inspect(path);
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      if (t->Deleted()) continue;
      out.push_back(t->Get("MAGAZYN").str() + t->Get("SWW").str() + t->Get("NRKOL").str() + " " +
                    std::to_string(t->Get("STANAKT").num()));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // What the temporary names of a replacement left in the data directory.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(data())) {
      if (e.path().filename().string()[0] == '$') out.push_back(e.path().filename().string());
    }
    return out;
  }

  // Every card whose stock is not the sum of its lots: "warehouse item
  // stock lots".
  std::vector<std::string> CardsNotAddingUp(bool positive_only) const {
    std::map<std::string, double> held;
    auto kmp = Inspect(this->kmp());
    for (uint32_t r = 1; kmp && r <= kmp->RecCount(); ++r) {
      EXPECT_TRUE(kmp->GoTo(r).ok());
      if (!kmp->Deleted()) held[kmp->Get("MAGAZYN").str() + kmp->Get("SWW").str()] += kmp->Get("STANAKT").num();
    }
    std::vector<std::string> out;
    auto km = Inspect(data() + "KM.DBF");
    for (uint32_t r = 1; km && r <= km->RecCount(); ++r) {
      EXPECT_TRUE(km->GoTo(r).ok());
      const double stock = km->Get("STANAKT").num();
      if (km->Deleted() || (positive_only && stock <= 0)) continue;
      const std::string card = km->Get("MAGAZYN").str() + km->Get("SWW").str();
      if (std::fabs(held[card] - stock) > 0.0005) {
        out.push_back(card + " " + std::to_string(stock) + " " + std::to_string(held[card]));
      }
    }
    return out;
  }

  // The archived copy made to differ from the lots: one more of each.
  void ChangeArchive() const {
    auto t = xb::Table::Open(archive(), {.mode = xb::ShareMode::kExclusive});
    ASSERT_TRUE(t.ok()) << t.status().ToString();
    for (uint32_t r = 1; r <= (*t)->RecCount(); ++r) {
      ASSERT_TRUE((*t)->GoTo(r).ok());
      ASSERT_TRUE((*t)->Put("STANAKT", xb::Value::Num((*t)->Get("STANAKT").num() + 1)).ok());
    }
    ASSERT_TRUE((*t)->Close().ok());
  }

 private:
  TempDir root_;
};

const std::vector<std::string> kRebuild = {"run", "kmp-z-pamietaj", "--apply"};

class LotsProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& p : {checks::testing::Mzktl(), kMzdemo, kXbtool}) {
      if (::access(p.c_str(), X_OK) != 0) GTEST_SKIP() << p << " is not built";
    }
  }
};

// A few thousand lots, the archived copy one more of each, and the repair
// journal and the check report there already (as they are once any repair
// has run), so that the kills below meet the rebuild's own files.
const Demo& Made() {
  static const Demo* made = [] {
    auto* d = new Demo("--seed 3 --cards 700 --lines 3000");
    d->ChangeArchive();
    EXPECT_TRUE(xb::Table::Create(d->data() + data::journal::kFile, data::journal::Layout()).ok());
    EXPECT_LE(d->Batch({"run", "kmp-z-pamietaj"}).code, 1);
    return d;
  }();
  return *made;
}

TEST_F(LotsProcessTest, TheRebuildReplacesTheLotsByTheArchiveAndJournalsIt) {
  const Demo demo(Made());
  const std::vector<std::string> old_lots = demo.Lots(), new_lots = Demo::LotsOf(demo.archive());
  ASSERT_GE(old_lots.size(), 2000u);
  const std::string old_bytes = ReadAll(demo.kmp());

  const Ran dry = demo.Batch({"run", "kmp-z-pamietaj", "--format", "csv"});
  EXPECT_NE(dry.out.find("would-be-table-replaced"), std::string::npos) << dry.out << dry.err;
  EXPECT_EQ(ReadAll(demo.kmp()), old_bytes) << "a dry run changes nothing";
  EXPECT_EQ(demo.Leftovers(), std::vector<std::string>{});

  const Ran ran = demo.Batch(kRebuild);
  EXPECT_LE(ran.code, 1) << ran.err;
  EXPECT_EQ(demo.Lots(), new_lots);
  EXPECT_EQ(ReadAll(demo.data() + "KMPZAP.DBF"), old_bytes);
  EXPECT_EQ(demo.Verify(), "");

  const Ran runs = demo.Batch({"journal", "--format", "csv"});
  const size_t at = runs.out.find("NALKMPZPAM");
  ASSERT_NE(at, std::string::npos) << runs.out;
  const size_t line = runs.out.rfind('\n', at) + 1;
  const std::string run = runs.out.substr(line, runs.out.find(',', line) - line);
  const Ran rows = demo.Batch({"journal", run, "--format", "csv"});
  EXPECT_NE(rows.out.find("table-replaced"), std::string::npos) << rows.out;
  const Ran undo = demo.Batch({"undo", run, "--apply"});
  EXPECT_NE(undo.code, 0);
  EXPECT_NE(undo.err.find("copy KMPZAP.DBF over KMP.DBF"), std::string::npos) << undo.err;
  EXPECT_EQ(demo.Lots(), new_lots) << "the undo changed nothing";

  const Ran again = demo.Batch(kRebuild);
  EXPECT_NE(again.code, 0);
  EXPECT_NE(again.err.find("Wykonywano już naliczanie kmp"), std::string::npos) << again.err;
}

// Killed before each of its writes that matter, the next open finds KMP
// whole -- the old lots or the new ones -- with a sound index and no
// leftovers.
TEST_F(LotsProcessTest, KilledAtEachStepLeavesTheOldLotsOrTheNewOnes) {
  const std::vector<std::string> old_lots = Made().Lots(), new_lots = Demo::LotsOf(Made().archive());
  struct Case {
    const char* fault;
    bool replaced;
  };
  const Case cases[] = {
      {"write:1:kill:$", false},          // the replacement's journal claimed
      {"write:3:kill:$", false},          // amid the new table
      {"write:6:kill:$", false},          // its index
      {"sync:2:kill:$", false},           // the new table's flush
      {"link:1:kill:KMPZAP", false},      // the old table kept under its second name
      {"write:1:kill:DZNAPRAW", false},   // the journal's row of the replacement
      {"sync:1:kill:DZNAPRAW", false},    // and its flush
      {"unlink:1:kill:KMP.NTX", false},   // the old index erased
      {"rename:1:kill:KMP.DBF", false},   // the new table taking the name
      {"rename:1:kill:KMP.NTX", true},    // the new index taking its name
      {"unlink:1:kill:$$J", true},        // the replacement's journal erased
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const Demo demo(Made());
    const Ran ran = demo.Batch(kRebuild, {{"MZ_FAULT", c.fault}});
    EXPECT_EQ(ran.code, 128 + SIGKILL) << ran.err;
    // The next open through the module finishes or undoes the replacement
    // and builds a missing index.
    const Ran opened = demo.Batch({"run", "kmp-wyrownanie"});
    EXPECT_LE(opened.code, 1) << opened.err;
    EXPECT_EQ(demo.Verify(), "");
    const std::vector<std::string> lots = demo.Lots();
    EXPECT_TRUE(lots == old_lots || lots == new_lots) << lots.size() << " lots";
    EXPECT_EQ(lots == new_lots, c.replaced);
    EXPECT_EQ(demo.Leftovers(), std::vector<std::string>{});
  }
}

// A step that fails says which, and the lots stay as they were.
TEST_F(LotsProcessTest, AFailedStepSaysWhichAndChangesNothing) {
  const struct {
    const char* fault;
    const char* told;
  } cases[] = {
      {"write:1:28:$", "Nie można założyć zbioru tymczasowego."},
      {"write:3:28:$", "Błąd zapisu nowego zbioru KMP."},
      {"link:1:28:KMPZAP", "Nie można zachować zbioru kmpzap.dbf."},
      {"sync:1:5:DZNAPRAW", "Błąd zapisu dziennika napraw."},
      {"rename:1:28:KMP.DBF", "Błąd zamiany zbioru KMP.dbf na nowy."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const Demo demo(Made());
    const std::string old_bytes = ReadAll(demo.kmp());
    const Ran ran = demo.Batch(kRebuild, {{"MZ_FAULT", c.fault}});
    EXPECT_NE(ran.code, 0);
    EXPECT_NE(ran.err.find(c.told), std::string::npos) << ran.err;
    EXPECT_EQ(ReadAll(demo.kmp()), old_bytes);
    EXPECT_FALSE(std::filesystem::exists(demo.data() + "KMPZAP.DBF"));
    EXPECT_EQ(demo.Leftovers(), std::vector<std::string>{});
    if (std::string(c.fault).rfind("rename", 0) == 0) {
      // The journal's row of the replacement is followed by the row saying
      // it did not happen: the run changed nothing.
      EXPECT_NE(demo.Batch({"journal", "--format", "csv"}).out.find(",NALKMPZPAM,0,0,1"), std::string::npos);
    }
    // Nothing stands in the way of the next run.
    EXPECT_LE(demo.Batch(kRebuild).code, 1);
    EXPECT_TRUE(std::filesystem::exists(demo.data() + "KMPZAP.DBF"));
  }
}

// While another station has KMP open the rebuild waits for it as for any
// table it needs alone, and then gives up without a change.
TEST_F(LotsProcessTest, RefusedWhileAnotherStationHasTheLotsOpen) {
  const Demo demo(Made());
  const std::string old_bytes = ReadAll(demo.kmp());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t station = ::fork();
  if (station == 0) {
    auto t = xb::Table::Open(demo.kmp(), {.mode = xb::ShareMode::kShared});
    const char c = t.ok() ? 'o' : 'f';
    (void)!::write(ready[1], &c, 1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'o');
  const Ran ran = demo.Batch({"run", "kmp-z-pamietaj", "--apply", "--wait", "2"});
  ::kill(station, SIGKILL);
  ::waitpid(station, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_NE(ran.code, 0);
  EXPECT_NE(ran.err.find("Proszę czekać na dostęp do zbioru"), std::string::npos) << ran.err;
  EXPECT_EQ(ReadAll(demo.kmp()), old_bytes);
  EXPECT_FALSE(std::filesystem::exists(demo.data() + "KMPZAP.DBF"));
}

// After NAPKMP every card's lots add up to it; after ROWKMPZKM every card
// of a positive stock.
TEST_F(LotsProcessTest, AfterTheCorrectionsTheLotsAddUpToTheCards) {
  const struct {
    const char* repair;
    bool positive_only;
  } cases[] = {{"kmp-z-km", false}, {"kmp-wyrownanie", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repair);
    const Demo demo(Made());
    EXPECT_NE(demo.CardsNotAddingUp(c.positive_only), std::vector<std::string>{}) << "the planted faults";
    const Ran ran = demo.Batch({"run", c.repair, "--apply"});
    EXPECT_LE(ran.code, 1) << ran.err;
    EXPECT_EQ(demo.CardsNotAddingUp(c.positive_only), std::vector<std::string>{});
    if (!c.positive_only) {
      // Without the values compared, a card whose lots' value alone differs
      // is left to the check; with them, the lots made from every card
      // leave it nothing to find.
      EXPECT_EQ(demo.Batch({"run", "km-z-kmp"}).code, 1);
      EXPECT_LE(demo.Batch({"run", c.repair, "--apply", "--answer", "wartosci=tak"}).code, 1);
      const Ran check = demo.Batch({"run", "km-z-kmp", "--format", "csv"});
      EXPECT_EQ(check.code, 0) << check.out << check.err;
    }
  }
}

// The corrections of the lots killed at `fault`: every record is whole and
// every index agrees with its table (or, killed `amid_a_change` between a
// record and its keys, the table is marked for the next open to build its
// indexes anew), and a second run completes the correction.
void KillThenCompleteTheCorrections(const char* fault, bool amid_a_change) {
  const struct {
    const char* repair;
    bool positive_only;
  } repairs[] = {{"kmp-z-km", false}, {"kmp-wyrownanie", true}};
  for (const auto& r : repairs) {
    SCOPED_TRACE(std::string(r.repair) + " " + fault);
    const Demo demo(Made());
    const Ran killed = demo.Batch({"run", r.repair, "--apply"}, {{"MZ_FAULT", fault}});
    EXPECT_EQ(killed.code, 128 + SIGKILL) << killed.err;
    // Every record is whole; an index lags behind its table only where the
    // killed run left its mark for the next open to mend.
    xb::Result<bool> marked = xb::IndexChangeInterrupted(demo.kmp());
    ASSERT_TRUE(marked.ok());
    if (amid_a_change) {
      EXPECT_TRUE(*marked);
      EXPECT_NE(demo.Verify().find("left a change of the table unfinished"), std::string::npos);
    } else if (!*marked) {
      EXPECT_EQ(demo.Verify(), "");
    }
    const Ran again = demo.Batch({"run", r.repair, "--apply"});
    EXPECT_LE(again.code, 1) << again.err;
    EXPECT_EQ(demo.Verify(), "");
    EXPECT_EQ(demo.CardsNotAddingUp(r.positive_only), std::vector<std::string>{});
  }
}

TEST_F(LotsProcessTest, KilledInTheirPassTheCorrectionsLeaveWholeLotsAndASecondRunCompletes) {
  // Before the first change of a lot; before the journal's first flush.
  for (const char* fault : {"write:1:kill:KMP.DBF", "write:2:kill:DZNAPRAW"}) KillThenCompleteTheCorrections(fault, false);
}

// A kill before the first index write of a run, after the record of the lot
// it changes or appends, leaves the index without the lot's key; the second
// run's open builds the index anew.
TEST_F(LotsProcessTest, KilledBetweenALotAndItsKeyTheNextOpenMendsTheIndex) {
  KillThenCompleteTheCorrections("write:1:kill:KMP.NTX", true);
}

}  // namespace
}  // namespace lots_process_test
}  // namespace specs
