// The change of the warehouse month: the box and its question on the
// headless console, the shared "kcmem.mem" replaced whole while another
// process reads it, and the batch run refusing a month that is none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "checks/module.h"
#include "data/data_testing.h"
#include "maintenance/warehouse_month.h"
#include "session/session.h"
#include "shell/memfile.h"
#include "xbase/table_testing.h"

namespace maintenance {
namespace {

using data::testing::C;

// "?" for a file that cannot be read and "-" for one without MKCMC, so either shows up in an
// assertion as something other than a month.
std::string StoredMonth(const std::string& path) {
  std::vector<shell::MemVariable> vars;
  if (!shell::ReadMemFile(path, &vars).ok()) return "?";
  for (const shell::MemVariable& v : vars) {
    if (v.name == "MKCMC") return v.value.str();
  }
  return "-";
}

TEST(WarehouseMonthTest, FmcTakesMonthsOneToTwelveOnly) {
  // Accepted and refused forms: "0010" passes because its year is just digits; "2500" and "2513"
  // fail on the month, "25 1" and "ab01" on a non-digit, and "251" and "25011" on length.
  for (const char* ok : {"2501", "2512", "9401", "0010"}) EXPECT_TRUE(ValidWarehouseMonth(ok)) << ok;
  for (const char* bad : {"2513", "2500", "25 1", "251", "25011", "ab01", ""}) EXPECT_FALSE(ValidWarehouseMonth(bad)) << bad;
}

TEST(WarehouseMonthTest, TheBoxAndTheQuestionDecideWhatIsSaved) {
  const struct {
    const char* name;
    const char* keys;
    const char* month;   // MKCMC afterwards
    const char* stored;  // in kcmem.mem afterwards
    const char* field;   // the frame's month field afterwards
  } cases[] = {
      {"accepted and confirmed", "2512{Enter}{Wait}{Enter}", "2512", "2512", "25.12"},
      {"13 cannot leave the field, Esc keeps the month, confirmed all the same", "2513{Enter}{Esc}{Wait}{Enter}",
       "2501", "2501", "25.01"},
      {"declined", "2512{Enter}{Wait}{Right}{Enter}", "2501", "2412", "M-C 25.01"},
      {"Esc at the question", "2512{Enter}{Wait}{Esc}", "2501", "2412", "M-C 25.01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    data::testing::DataFixture f;
    const auto dirs = f.session().hooks().drive_path;
    checks::ConnectModule(f.session());
    f.session().hooks().drive_path = dirs;
    f.session().hooks().directory_path = dirs;
    const std::string file = f.File("05_BA1", "kcmem.mem");
    // The file another station saved last: the month this one read stays
    // until it is changed here.
    ASSERT_TRUE(shell::WriteMemFile(file, {{"MKCMC", C("2412")}, {"MKCWAL0", C("PLN")}}).ok());
    // Opening a procedure gives the Private variables below a level to be declared in.
    shell::Procedure main(f.session(), "MZKTL3");
    f.session().vars().Private("MKCMC", C("2501"));
    f.session().vars().Private("MKCWAL0", C("PLN"));
    f.session().vars().Public("NSSS", C(""));
    f.session().identity().month_field = "M-C 25.01";
    f.shell().Keys(c.keys);
    MCOBL(f.session());
    EXPECT_EQ(f.session().vars().Text("MKCMC"), c.month);
    EXPECT_EQ(StoredMonth(file), c.stored);
    EXPECT_EQ(f.session().identity().month_field, c.field);
  }
}

// A station starting while another replaces the file reads the old month
// or the new one, never a file cut short or mixed.
TEST(WarehouseMonthTest, AStationReadingWhileAnotherSavesFindsAWholeFile) {
  data::testing::DataFixture f;
  f.session().hooks().directory_path = f.session().hooks().drive_path;
  const std::string file = f.File("05_BA1", "kcmem.mem");
  ASSERT_TRUE(shell::WriteMemFile(file, {{"MKCMC", C("2501")}}).ok());
  const std::string done = f.File("05_BA1", "saved");
  // The months alternate and MKCNAZWA changes length from 0 to 39, so each save changes the file's
  // size, and a reader meeting a cut-short or mixed file would find it unreadable or a wrong
  // MKCMC.
  constexpr int kSaves = 300;
  xb::testing::ChildProcess saver([&](xb::testing::Channel& ch) {
    shell::Procedure main(f.session(), "MCOBL");
    // The child signals before its first save, so the reads below overlap the saves.
    ch.Send('s');
    for (int i = 0; i < kSaves; ++i) {
      f.session().vars().Private("MKCMC", C(i % 2 ? "2501" : "2512"));
      f.session().vars().Private("MKCNAZWA", C(std::string(static_cast<size_t>(i % 40), 'x')));
      shell::SaveWarehouseParameters(f.session());
    }
    std::ofstream mark(done);
    return 0;
  });
  ASSERT_EQ(saver.channel().Wait(), 's');
  std::set<std::string> seen;
  int reads = 0;
  // Reading goes on while the marker file is absent, and for at least 10 reads in all.
  for (bool saving = true; saving || reads < 10; ++reads) {
    seen.insert(StoredMonth(file));
    saving = !std::filesystem::exists(done);
  }
  EXPECT_EQ(saver.Join(), 0);
  // Whatever remains is "?", "-" or another value: a file read while it was incomplete.
  seen.erase("2501");
  seen.erase("2512");
  EXPECT_TRUE(seen.empty()) << *seen.begin() << " after " << reads << " reads";
}

TEST(WarehouseMonthTest, BatchRefusesAMonthThatIsNoneAndSavesOneThatIs) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool not built";
  checks::testing::DemoInstallation demo(20, 60);
  const std::string file = demo.data() + "kcmem.mem";
  const std::string before = StoredMonth(xb::ResolvePathCi(file));
  const struct {
    const char* month;
    int code;
    const char* stored;
  } cases[] = {{"2513", 2, nullptr}, {"25x1", 2, nullptr}, {"2512", 1, "2512"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month);
    const checks::testing::Ran ran = demo.Batch({"run", "miesiac-mag", "--answer", std::string("miesiac=") + c.month,
                                                 "--answer", "zmiana=tak", "--apply"});
    EXPECT_EQ(ran.code, c.code) << ran.out << ran.err;
    EXPECT_EQ(StoredMonth(xb::ResolvePathCi(file)), c.stored ? c.stored : before);
  }
  // Without --apply the run is dry: it still exits with 1, but the file keeps 2512.
  const checks::testing::Ran dry =
      demo.Batch({"run", "miesiac-mag", "--answer", "miesiac=2511", "--answer", "zmiana=tak"});
  EXPECT_EQ(dry.code, 1) << dry.err;
  EXPECT_EQ(StoredMonth(xb::ResolvePathCi(file)), "2512") << "a dry run saves nothing";
}

}  // namespace
}  // namespace maintenance
