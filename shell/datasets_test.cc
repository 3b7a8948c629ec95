/*
 * Tests for the number lists, for the choice of a data set through SETDRVRGET, and for the cleanup
 * at the start of work. Each World builds a fixture installation in a temporary root and makes
 * that root the current directory, so LAST_005.CFG is read and written there. Its ShellFixture
 * plays a key script and keeps the screen shown at each wait. The tests check those screens and
 * then the path, parameter and remembered-file results. The last test holds a work table open from
 * a child process while the ready hook erases the others.
 */
#include "shell/datasets.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/work_areas.h"
#include "shell/arraytext.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"
#include "shell/install_fixture.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

using testing::InDirectory;
using testing::Installation;
using testing::ShellFixture;

// The cases show that whole numbers are matched, not prefixes ("12 3" lacks 1). The all-values
// marker counts only at the start, after blanks ("5 " before it does not admit 4). An empty value
// is in no list, even the all-values one.
TEST(NumberList, Membership) {
  struct Case {
    const char* list;
    const char* value;
    bool in;
  } cases[] = {
      {"1 2 3", "2", true},     {"1 2 3", "  3", true},   {"12 3", "1", false},    {" 7 ", "7", true},
      {"", "1", false},         {"1 2", "", false},       {"\x01\xF6\x02", "99", true},
      {"  \x01\xF6\x02 5", "4", true},                    {"\x01\xF6\x02", "", false},
      {"5 \x01\xF6\x02", "4", false},
  };
  for (const Case& c : cases) EXPECT_EQ(InNumberList(c.list, c.value), c.in) << c.list << " / " << c.value;
}

// An installation, a current directory for LAST_005.CFG and a session on
// it whose operator is `user`.
struct World {
  // Members are built in declaration order: the installation root exists before the directory
  // change and before the fixture that is given that root.
  Installation inst;
  InDirectory cwd{inst.root()};
  ShellFixture f;
  explicit World(std::string_view keys, const FixtureInstallation& fx = FixtureInstallation::Default(),
                 std::string user = " 0")
      : f(keys, inst.root()) {
    std::string error;
    // The tables are written after the fixture is built; EXPECT rather than ASSERT because a
    // constructor cannot return early.
    EXPECT_TRUE(BuildInstallation(inst.root(), fx, &error)) << error;
    // Every later choice sees this operator; the string is captured by value, so the lambda
    // outlives the argument.
    f.session().hooks().user_str = [user] { return user; };
  }
  Session& s() { return f.session(); }
  // The file holds the branch and set as an array; its time is moved back by days_ago × 24 hours.
  // With 0 SETDRVRGET takes the choice silently, and with 1 it only proposes it.
  void Remember(int branch, int set, int days_ago) {
    std::ofstream(inst.root() + "/LAST_005.CFG", std::ios::binary)
        << A2S(Item::Array({xb::Value::Num(branch), xb::Value::Num(set)}));
    const std::filesystem::path p = inst.root() + "/LAST_005.CFG";
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) - std::chrono::hours(24 * days_ago));
  }
  // Counts screens containing the text, not occurrences, so 1 means the box was shown once.
  int Shown(std::string_view text) {
    int n = 0;
    for (const auto& scr : f.waits()) n += f.ScreenText(scr).find(text) != std::string::npos;
    return n;
  }
};

TEST(SetDrvrGet, FirstChoiceAsksAndIsRemembered) {
  World w("{Down}{Enter}{Down}{Enter}");  // FILIA has one set: taken without asking
  ASSERT_TRUE(SETDRVRGET(w.s(), "00_MAG", true));
  EXPECT_GE(w.Shown("Wybierz oddział"), 1);
  EXPECT_EQ(w.Shown("Wybierz zestaw danych"), 0);
  // The chosen set has no "03_BA1" directory, so the path is empty.
  EXPECT_EQ(SETDRVRPATH(w.s(), "05_BA2"), "\\QX\\DANE\\Z3\\");
  EXPECT_EQ(GETFILEPATH(w.s(), "03_BA1"), "");
  EXPECT_EQ(SETDRVRPAR(w.s(), 2).str(), "Filia 2025");
  EXPECT_EQ(SETDRVRPAR(w.s(), 3).str(), "FILIA");
  EXPECT_EQ(w.s().vars().Text("MZPARAM"), "Z3");
  EXPECT_EQ(w.s().data_set_name, "Filia 2025");
  std::ifstream f(w.inst.root() + "/LAST_005.CFG");
  std::string text((std::istreambuf_iterator<char>(f)), {});
  // Branch 2 (the second branch, reached by one Down) and set 3 are remembered.
  EXPECT_EQ(text, A2S(Item::Array({xb::Value::Num(2), xb::Value::Num(3)})));
  // The tables of the choice are closed again.
  for (int id : {3, 20, 21, 22, 23, 24}) EXPECT_EQ(data::Areas(w.s()).table(id), nullptr) << id;
}

TEST(SetDrvrGet, TodaysChoiceIsTakenYesterdaysIsProposed) {
  {
    World w("");
    w.Remember(1, 2, 0);
    ASSERT_TRUE(SETDRVRGET(w.s(), "00_MAG", true));
    // No wait at all: the choice was taken without any box.
    EXPECT_TRUE(w.f.waits().empty());
    EXPECT_EQ(SETDRVRPAR(w.s(), 1).num(), 2);
  }
  {
    // Yesterday's branch and set are highlighted: Enter twice takes them.
    World w("{Enter}{Enter}");
    w.Remember(1, 2, 1);
    ASSERT_TRUE(SETDRVRGET(w.s(), "00_MAG", true));
    // Only the set box counts here: the two Enters accept the highlighted proposals.
    EXPECT_EQ(w.Shown("Wybierz zestaw danych"), 1);
    EXPECT_EQ(SETDRVRPAR(w.s(), 1).num(), 2);
  }
  {
    // A remembered set the operator may no longer use.
    FixtureInstallation fx = FixtureInstallation::Default();
    // Set 2 is no longer permitted, so today's choice is dropped; CENTRALA then has only set 1,
    // taken without the set box.
    fx.users[0].sets = "1 3";
    World w("{Enter}{Enter}", fx);
    w.Remember(1, 2, 0);
    ASSERT_TRUE(SETDRVRGET(w.s(), "00_MAG", true));
    EXPECT_EQ(w.Shown("Wybierz zestaw danych"), 0);  // CENTRALA keeps one set
    EXPECT_EQ(SETDRVRPAR(w.s(), 1).num(), 1);
  }
}

TEST(SetDrvrGet, EscInSetsGoesBackToBranches) {
  // {Wait} lets the fixture capture the screen before each key. Esc in the set box returns to the
  // branch box, and a second Esc gives up, so the last two screens are sets, then branches.
  World w("{Wait}{Enter}{Wait}{Esc}{Wait}{Esc}");
  EXPECT_FALSE(SETDRVRGET(w.s(), "00_MAG", true));
  ASSERT_GE(w.f.waits().size(), 3u);
  EXPECT_NE(w.f.ScreenText(w.f.WaitScreen(-2)).find("Wybierz zestaw danych"), std::string::npos);
  EXPECT_NE(w.f.ScreenText(w.f.WaitScreen(-1)).find("Wybierz oddział"), std::string::npos);
  // When nothing is chosen, every path stays empty.
  EXPECT_EQ(SETDRVRPATH(w.s(), "05_BA2"), "");
}

TEST(SetDrvrGet, OneBranchOneSetIsNeverAsked) {
  FixtureInstallation fx = FixtureInstallation::Default();
  fx.users[1].sets = "2";
  fx.users[1].groups = "1";
  // Operator 1 may use branch 1 and set 2 only; the single Enter dismisses the notice that the
  // non-automatic call shows.
  World w("{Enter}", fx, " 1");
  ASSERT_TRUE(SETDRVRGET(w.s(), "00_MAG", true));
  // The automatic call with one possible choice shows nothing.
  EXPECT_TRUE(w.f.waits().empty());
  ASSERT_TRUE(SETDRVRGET(w.s(), "00_MAG", false));
  ASSERT_EQ(w.f.waits().size(), 1u);
  EXPECT_EQ(w.Shown("masz dostęp do jednego zestawu danych:"), 1);
  EXPECT_EQ(w.Shown("Firma 2025 (Centrala)"), 1);
  EXPECT_TRUE(DataSets(w.s()).one_choice);
}

TEST(SetDrvrGet, RefusalsKeepThePreviousSet) {
  FixtureInstallation fx = FixtureInstallation::Default();
  fx.sets[1].module_parameters = false;          // set 2 lacks MZMEM.MEM
  fx.sets[2].dir = "\\QX\\..\\..\\ETC\\";        // set 3 climbs out of the root
  World w("{Enter}{Enter}"                        // set 1
          "{Enter}{Down}{Enter}{Enter}"           // set 2: refused
          "{Down}{Enter}{Enter}",                 // set 3: refused
          fx);
  // The script is spread over three calls: the first takes set 1, and the next two try sets 2 and
  // 3.
  ASSERT_TRUE(SETDRVRGET(w.s(), "00_MAG", false));
  EXPECT_FALSE(SETDRVRGET(w.s(), "00_MAG", false));
  EXPECT_EQ(w.Shown("Brak zbioru parametrów modułu: MZKTL"), 1);
  // After the refusal, the module parameters and the directory still belong to set 1.
  EXPECT_EQ(w.s().vars().Text("MZPARAM"), "Z1");
  EXPECT_FALSE(SETDRVRGET(w.s(), "00_MAG", false));
  EXPECT_EQ(w.Shown("wychodzi poza katalog instalacji"), 1);
  EXPECT_EQ(SETDRVRPAR(w.s(), 1).num(), 1);
  EXPECT_EQ(SETDRVRPATH(w.s(), "00_MAG"), "\\QX\\DANE\\Z1\\");
}

TEST(SetDrvrGet, OperatorWithoutBranches) {
  FixtureInstallation fx = FixtureInstallation::Default();
  // Group 9 matches no branch of the fixture, so the choice fails with a message.
  fx.users[1].groups = "9";
  World w("{Enter}", fx, " 1");
  EXPECT_FALSE(SETDRVRGET(w.s(), "00_MAG", true));
  EXPECT_EQ(w.Shown("do pracy w żadnym oddziale!"), 1);
}

// On a generated demo a newcomer who presses Enter at every box of the
// start lands in the set that holds the warehouse data, whichever operator.
TEST(SetDrvrGet, OnTheDemoEnterAtEveryBoxTakesTheWarehouseSet) {
  const std::string mzdemo = MZ_BUILD_DIR "/mzdemo";
  // Skipped when the demo generator is not built next to the tests.
  if (::access(mzdemo.c_str(), X_OK) != 0) GTEST_SKIP() << "mzdemo is not built";
  xb::testing::TempDir root;
  ASSERT_EQ(std::system((mzdemo + " --root " + root.path() + " --cards 5 --lines 20 >/dev/null").c_str()), 0);
  InDirectory cwd(root.path());
  for (const char* user : {" 0", " 1"}) {
    SCOPED_TRACE(user);
    // Each operator starts without a remembered choice, so both boxes appear and Enter takes the
    // highlighted entries.
    std::filesystem::remove(root.path() + "/LAST_005.CFG");
    ShellFixture f("{Enter}{Enter}", root.path());
    f.session().hooks().user_str = [user] { return std::string(user); };
    ASSERT_TRUE(SETDRVRGET(f.session(), "00_MAG", true));
    int boxes = 0;
    for (const auto& scr : f.waits()) boxes += f.ScreenText(scr).find("Wybierz zestaw danych") != std::string::npos;
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(SETDRVRPAR(f.session(), 2).str(), "Firma 2025");
    EXPECT_EQ(SETDRVRPATH(f.session(), "00_MAG"), "\\QX\\DANE\\ZES2\\");
  }
}

// The start of work erases the previous run's report and work tables, but
// not one another station has open: that station goes on writing into it,
// and what it writes must stay where everyone finds it.
TEST(StartOfWork, ErasesTheOldReportAndWorkTablesThatNobodyHolds) {
  World w("{Enter}{Enter}");
  ConnectDataSets(w.s());
  ASSERT_TRUE(SETDRVRGET(w.s(), "00_MAG", true));
  ASSERT_EQ(SETDRVRPATH(w.s(), "05_BA2"), "\\QX\\DANE\\Z1\\");
  const std::string dir = w.inst.root() + "/QX/DANE/Z1/";
  const std::vector<xb::FieldDef> pole = {{"POLE", 'C', 80, 0}};
  // Upper-case names, as the checks create them; the start names some in
  // lower case.
  for (const char* name : {"RAPMZKTL.DBF", "ROBSPR.DBF", "ROBKK.DBF"}) ASSERT_TRUE(xb::Table::Create(dir + name, pole).ok());
  // The child opens the report table and sends 'o'. On 'w' it appends one row and answers 'd', or
  // 'f' on failure. It then waits once more before closing, so the table stays held until Join.
  xb::testing::ChildProcess other([&](xb::testing::Channel& ch) {
    auto t = xb::Table::Open(dir + "RAPMZKTL.DBF", {});
    ch.Send(t.ok() ? 'o' : 'f');
    if (!t.ok() || ch.Wait() != 'w') return 1;
    const bool written =
        (*t)->Append().ok() && (*t)->Put("POLE", xb::Value::Char("z drugiego stanowiska")).ok() && (*t)->Commit().ok();
    ch.Send(written ? 'd' : 'f');
    (void)ch.Wait();
    return (*t)->Close().ok() ? 0 : 2;
  });
  ASSERT_EQ(other.channel().Wait(), 'o');

  // The ready hook erases the two free work tables but leaves the held report table.
  w.s().hooks().data_set_ready(w.s());
  EXPECT_TRUE(std::filesystem::exists(dir + "RAPMZKTL.DBF"));
  EXPECT_FALSE(std::filesystem::exists(dir + "ROBSPR.DBF"));
  EXPECT_FALSE(std::filesystem::exists(dir + "ROBKK.DBF"));
  other.channel().Send('w');
  ASSERT_EQ(other.channel().Wait(), 'd');
  {
    xb::OpenOptions opts;
    opts.read_only = true;
    auto t = xb::Table::Open(dir + "RAPMZKTL.DBF", opts);
    ASSERT_TRUE(t.ok()) << t.status().ToString();
    // The child's row must have reached the kept file. POLE is 80 wide, so only its first 21
    // characters are compared.
    ASSERT_EQ((*t)->RecCount(), 1u);
    ASSERT_TRUE((*t)->GoTo(1).ok());
    EXPECT_EQ((*t)->Get("POLE").str().substr(0, 21), "z drugiego stanowiska");
  }
  EXPECT_EQ(other.Join(), 0);

  // Free now: the next start erases it.
  w.s().hooks().data_set_ready(w.s());
  // With the child gone, nothing holds the report table, and the same hook erases it.
  EXPECT_FALSE(std::filesystem::exists(dir + "RAPMZKTL.DBF"));
}

}  // namespace
}  // namespace shell
