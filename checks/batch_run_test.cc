// The batch mode of the real program on demo installations: the findings
// and report lines of a run against those of the same check run from the
// menu, the output forms as Python reads them, the exit status, input the
// run must refuse without a prompt or a change to any file, a signal in a
// wait, and the help and list of checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "checks/batch_output.h"
#include "checks/batch_testing.h"
#include "checks/check.h"
#include "data/locking.h"
#include "data/open.h"
#include "data/repair_journal.h"
#include "data/work_areas.h"
#include "checks/module.h"
#include "shell/menus.h"
#include "shell/shell_testing.h"
#include "shell/unattended_start.h"
#include "xbase/cp852.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace checks {
namespace {

using xb::testing::ReadAll;
using xb::testing::TempDir;

// Time limit in milliseconds handed to testing::RunModule with every run of the program, so 60000
// gives each run sixty seconds.
constexpr int kWatchdogMs = 60000;
// The demo generator, found under the build directory that the MZ_BUILD_DIR macro names; Demo runs
// it to fill a fresh root with an installation.
const std::string kMzdemo = MZ_BUILD_DIR "/mzdemo";

// Strips spaces only, not tabs, from both ends. For "  AB  " the first erase cuts from index 4 and
// leaves "  AB", and the second erase drops the two leading spaces. An all-space string is emptied
// by the first erase (npos + 1 wraps to 0), and the second then erases nothing.
std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  return s;
}

// Splits on '\n' without keeping the separators. A final newline adds no empty last element, so
// "a\n" gives {"a"} while "a\n\nb" gives {"a", "", "b"}. Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    out.push_back(text.substr(from, to - from));
    from = to + 1;
  }
  return out;
}

// A demo installation of its own: seed 5 plants two negative stock cards
// in "Firma 2025" (branch CENTRALA); "Firma 2024" holds no data.
class Demo {
 public:
  // Without `generate` only the working directory is there.
  explicit Demo(bool generate = true) {
    // Seed, card and line counts fix the generated data, so the two negative cards the tests
    // expect come out the same every time. EXPECT rather than ASSERT, because a constructor cannot
    // return on a fatal failure.
    if (generate) {
      const std::string command = kMzdemo + " --root " + root_.path() + " --seed 5 --cards 40 --lines 400 >/dev/null";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // Made even without generated data, because RunProgram always starts the program in this
    // directory.
    std::filesystem::create_directories(work());
  }
  const std::string& root() const { return root_.path(); }
  std::string work() const { return root_.path() + "/work"; }
  // The directory of the tables of "Firma 2025": KM.DBF and the report table RAPMZKTL.DBF are read
  // from here.
  std::string data() const { return root_.path() + "/QX/DANE/ZES2"; }
  // Holds the operators (UZYTK.DBF), the data set classes (SETCLASS.DBF) and the register of
  // running modules (RejStart.ini).
  std::string installation() const { return root_.path() + "/QX/INSTAL"; }

  // Every file under the root but the runs' own output and working
  // directory, by its path.
  std::map<std::string, std::string> Files() const {
    // Keyed by the path relative to the root. Tests compare two such snapshots to prove that a run
    // wrote nothing outside its working directory.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root())) {
      const std::string rel = std::filesystem::relative(e.path(), root()).string();
      // Only regular files count, so a new empty directory would not show up as a change.
      if (e.is_regular_file() && !rel.starts_with("work")) files[rel] = ReadAll(e.path().string());
    }
    return files;
  }

 private:
  TempDir root_;
};

// A shared open is read-only; only an exclusive open may write. On failure it records a non-fatal
// failure naming the path and returns nullptr, so callers must check the pointer.
std::unique_ptr<xb::Table> Open(const std::string& path, bool exclusive = false) {
  xb::OpenOptions o;
  o.mode = exclusive ? xb::ShareMode::kExclusive : xb::ShareMode::kShared;
  o.read_only = !exclusive;
  auto t = xb::Table::Open(path, o);
  EXPECT_TRUE(t.ok()) << path << ": " << t.status().ToString();
  return t.ok() ? std::move(*t) : nullptr;
}

// The POLE field of every record of the report table, in the order GoTop and Skip give, decoded
// from CP852 and trimmed. Empty when the table cannot be opened.
std::vector<std::string> ReportLines(const Demo& demo) {
  std::vector<std::string> lines;
  auto t = Open(demo.data() + "/RAPMZKTL.DBF");
  if (!t) return lines;
  // Stops at the first failing move as well as at Eof, so a read error shortens the list rather
  // than looping.
  for (xb::Status st = t->GoTop(); st.ok() && !t->Eof(); st = t->Skip(1)) {
    lines.push_back(Trimmed(xb::cp852::ToUtf8(t->FieldBytes(t->FieldIndex("POLE")))));
  }
  return lines;
}

using testing::Ran;

// The program with `args` in the demo's working directory.
Ran RunProgram(const Demo& demo, const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
               const std::function<void(pid_t, const std::string& err_file)>& meanwhile = {}) {
  // Runs the real program as a child in the working directory. `meanwhile` gets the child's pid
  // and the file its standard error goes to while it runs, which is how a test sends a signal
  // mid-run.
  return testing::RunModule(demo.work(), args, env, meanwhile, kWatchdogMs);
}

// Builds "--batch --root ROOT run stany-ujemne" followed by `more`. For example {"--apply"} gives
// a run of that check with --apply appended.
std::vector<std::string> RunArgs(const Demo& demo, std::vector<std::string> more) {
  std::vector<std::string> args = {"--batch", "--root", demo.root(), "run", "stany-ujemne"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// What Python's csv and json modules read from the two outputs: one line
// per finding, "MAGAZYN|SWW|STANAKT to 4 places|NREK", then the report's
// lines of the JSON document after a line "--".
std::vector<std::string> ReadByPython(const std::string& csv_file, const std::string& json_file) {
  // Each row must carry check == stany-ujemne. STANAKT goes through float and is printed to four
  // places, so the CSV text "-3" and the JSON number -3.0 both become "-3.0000" and can be
  // compared line for line. The JSON form must give STANAKT as a float and NREK as an int.
  const std::string script =
      "import csv, json, sys\n"
      "rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
      "doc = json.load(open(sys.argv[2], encoding='utf-8'))\n"
      "def line(r): return '%s|%s|%.4f|%d' % (r['MAGAZYN'], r['SWW'], float(r['STANAKT']), int(r['NREK']))\n"
      "for r in rows: assert r['check'] == 'stany-ujemne'; print('csv ' + line(r))\n"
      "for f in doc['findings']:\n"
      "  assert f['check'] == doc['check'] == 'stany-ujemne'\n"
      "  assert isinstance(f['STANAKT'], float) and isinstance(f['NREK'], int)\n"
      "  print('json ' + line(f))\n"
      "print('--')\n"
      "for l in doc['report']: print(l)\n";
  const std::string script_file = csv_file + ".py";
  xb::testing::WriteAll(script_file, script);
  // Standard error is merged into the pipe, so a failed Python assert shows its traceback in the
  // message of the pclose check.
  const std::string command = "python3 " + script_file + " " + csv_file + " " + json_file + " 2>&1";
  std::string out;
  // If popen fails, `out` stays empty and no lines come back; the caller's count of findings then
  // fails instead.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // pclose gives the wait status, which is nonzero when the script exits through an assert or an
    // exception.
    EXPECT_EQ(pclose(p), 0) << out;
  }
  return Lines(out);
}

// The findings of the list window the menu run stops at, as "MAGAZYN|SWW|
// STANAKT|NREK": MAGAZYN at column 2, SWW at 8, the quantity at 9 + the
// item-index width, the record number at 25 + the width.
std::vector<std::string> ListedOnScreen(const console::Screen& screen, int width) {
  std::vector<std::string> out;
  for (int r = 6; r <= 22; ++r) {
    // One byte per column lets substr take screen columns directly before decoding.
    const std::string row = screen.RowText(r);  // CP852: a byte a column
    auto at = [&](int col, int len) {
      return Trimmed(xb::cp852::ToUtf8(row.substr(static_cast<size_t>(col), static_cast<size_t>(len))));
    };
    // Rows blank from column 1 to 78 are not findings and are skipped.
    if (at(1, 78).empty()) continue;
    std::string quantity = at(9 + width, 15);
    // Thousands separators are removed before stod, so "-1,234.5" becomes -1234.5 and prints as
    // "-1234.5000", matching the form ReadByPython prints.
    std::erase(quantity, ',');
    char q[32];
    std::snprintf(q, sizeof q, "%.4f", std::stod(quantity));
    out.push_back(at(2, 3) + "|" + at(8, width) + "|" + q + "|" + at(25 + width, 10));
  }
  return out;
}

// One check through every output form, checked against the menu's list window and the report
// table.
TEST(BatchRunTest, FindsWhatTheMenuShowsInEveryFormAndReportsTheSameLines) {
  // Skips rather than fails when python3 or its csv and json modules are missing, since the
  // comparison rests on what Python parses.
  if (std::system("python3 -c 'import csv, json' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  Demo demo;
  // ADMIN, the branch and the data set by name. Status 1 because the seed plants two negative
  // cards.
  const Ran csv = RunProgram(demo, RunArgs(demo, {"--operator", "admin", "--branch", "CENTRALA", "--set", "Firma 2025",
                                                  "--format", "csv"}));
  EXPECT_EQ(csv.code, 1) << csv.err;
  xb::testing::WriteAll(demo.work() + "/found.csv", csv.out);
  // The header row starts with the column "check", and CSV lines end with CRLF.
  EXPECT_TRUE(csv.out.starts_with("check,MAGAZYN,SWW,STANAKT,NREK\r\n")) << csv.out;
  // With CSV the report's lines go to standard error.
  EXPECT_NE(csv.err.find("mzktl: report: Znaleziono stany ujemne w KM w ilości:    2\n"), std::string::npos) << csv.err;

  // The password of JAN from a file; the set by number, the table asked for.
  xb::testing::WriteAll(demo.work() + "/password", "demo\n");
  // JAN's password is read from the file. The branch and set numbers must choose the same branch
  // and data set as the names above, since both runs are later required to give the same two
  // findings.
  const Ran json = RunProgram(demo, RunArgs(demo, {"--operator", "JAN", "--password-file", demo.work() + "/password",
                                                   "--branch", "1", "--set", "2", "--answer", "tabela=km", "--format",
                                                   "json"}));
  EXPECT_EQ(json.code, 1) << json.err;
  // With JSON the report's lines travel inside the document, so standard error must stay empty.
  EXPECT_EQ(json.err, "");
  xb::testing::WriteAll(demo.work() + "/found.json", json.out);
  // Read at once, before any other run can rewrite the report table.
  const std::vector<std::string> batch_report = ReportLines(demo);

  const std::vector<std::string> read = ReadByPython(demo.work() + "/found.csv", demo.work() + "/found.json");
  std::vector<std::string> from_csv, from_json, report;
  bool in_report = false;
  // Lines before "--" are findings tagged by their source and lines after it are report lines; any
  // other line, such as a traceback, fails the test.
  for (const std::string& l : read) {
    if (l == "--") in_report = true;
    else if (in_report) report.push_back(l);
    else if (l.starts_with("csv ")) from_csv.push_back(l.substr(4));
    else if (l.starts_with("json ")) from_json.push_back(l.substr(5));
    else ADD_FAILURE() << l;
  }
  EXPECT_EQ(from_csv.size(), 2u);
  EXPECT_EQ(from_json, from_csv);
  // The report table may hold lines before the run's own, so only its last report.size() lines are
  // compared with the JSON report.
  ASSERT_GE(batch_report.size(), report.size());
  EXPECT_EQ(std::vector<std::string>(batch_report.end() - static_cast<long>(report.size()), batch_report.end()), report)
      << "the run's lines end the check report";

  // The same check from the menu.
  int width = 0;
  {
    auto km = Open(demo.data() + "/KM.DBF");
    ASSERT_TRUE(km);
    // The width of SWW in KM's structure decides where ListedOnScreen finds the quantity and
    // record columns.
    width = km->fields()[static_cast<size_t>(km->FieldIndex("SWW"))].len;
  }
  std::vector<std::string> on_screen;
  {
    // Keeps the working directory for the fixture's lifetime, so the menu run uses the same files
    // as the batch runs.
    const shell::testing::InDirectory cwd(demo.work());
    // The scripted keys log in as ADMIN and follow the check's menu route, 1 then 8 as the list
    // shows it. The screen at {Wait} is recorded in f.waits(), and the keys after it leave the
    // program.
    shell::testing::ShellFixture f("ADMIN{Enter}{Enter}{Enter}18{Enter}{Wait}{Esc}{Esc}0T", demo.root());
    ConnectModule(f.session());
    // The menu program ends by throwing ProgramEnd; catching it lets the test go on to read the
    // recorded screens.
    try {
      shell::MZKTL3(f.session());
    } catch (const shell::ProgramEnd&) {
    }
    for (const console::Screen& s : f.waits()) {
      // The list window is the screen whose row 23 offers " Wydruk - F9 ". If several recorded
      // screens match, the last one wins.
      if (xb::cp852::ToUtf8(s.RowText(23)).find(" Wydruk - F9 ") != std::string::npos) on_screen = ListedOnScreen(s, width);
    }
  }
  EXPECT_EQ(on_screen, from_csv);
  // Compared with the whole table, not its tail: the menu's start erased the report, so only the
  // check's lines remain.
  EXPECT_EQ(ReportLines(demo), report) << "the menu's start erased the report; its check wrote the same lines";

  // Nothing negative in the data set without data: status 0.
  const Ran none = RunProgram(demo, RunArgs(demo, {"--operator", "ADMIN", "--branch", "centrala", "--set", "firma 2024",
                                                   "--format", "json"}));
  EXPECT_EQ(none.code, 0) << none.err;
  EXPECT_NE(none.out.find("\"outcome\": \"nothing-found\""), std::string::npos) << none.out;
  EXPECT_NE(none.out.find("\"findings\": []"), std::string::npos) << none.out;
  // Without --format the output is text, headed by the column names separated by two spaces.
  const Ran text = RunProgram(demo, RunArgs(demo, {"--operator", "ADMIN", "--branch", "CENTRALA", "--set", "1"}));
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(Lines(text.out).front(), "MAGAZYN  SWW  STANAKT  NREK") << text.out;
}

// Bad input ends the run with a message and the status, never with a
// prompt or a wait for input, and leaves every file of the installation as
// it was.
TEST(BatchRunTest, RefusesBadInputWithoutAPromptOrAChange) {
  Demo demo;
  // Good arguments for ADMIN, which the case list below varies one thing at a time.
  const std::vector<std::string> admin = {"--operator", "ADMIN", "--branch", "CENTRALA", "--set", "Firma 2025"};
  // One good run first: the report and work table are there from then on.
  ASSERT_EQ(RunProgram(demo, RunArgs(demo, admin)).code, 1);
  {
    // JAN keeps his password but loses the rights to the module's system.
    auto users = Open(demo.installation() + "/UZYTK.DBF", true);
    ASSERT_TRUE(users);
    for (xb::Status st = users->GoTop(); st.ok() && !users->Eof(); st = users->Skip(1)) {
      // Raw field bytes are space-padded, so IDENT is trimmed before it is compared.
      if (Trimmed(std::string(users->FieldBytes(users->FieldIndex("IDENT")))) == "JAN") {
        ASSERT_TRUE(users->Put("UPR", xb::Value::Char("5555")).ok());
      }
    }
    // Closed before any run, so the program reads the new rights and is not locked out.
    ASSERT_TRUE(users->Close().ok());
    // "Firma 2024" names its directories above the installation's root.
    auto classes = Open(demo.installation() + "/SETCLASS.DBF", true);
    ASSERT_TRUE(classes);
    ASSERT_TRUE(classes->OpenIndex(demo.installation() + "/SETCTPAT.NTX").ok());
    // Walks by record number rather than by key, so every record is visited whatever the index
    // holds.
    for (uint32_t r = 1; r <= classes->RecCount(); ++r) {
      ASSERT_TRUE(classes->GoTo(r).ok());
      // Only the record with this path is redirected to a directory that climbs above the root;
      // the run must refuse it without reading there.
      if (Trimmed(std::string(classes->FieldBytes(classes->FieldIndex("PATH")))) == "\\QX\\DANE\\ZES1\\") {
        ASSERT_TRUE(classes->Put("PATH", xb::Value::Char("\\QX\\..\\..\\POZA\\")).ok());
      }
    }
    ASSERT_TRUE(classes->Close().ok());
  }
  // Written without a newline, while the first test's file ended in "\n"; both forms serve as
  // JAN's password.
  xb::testing::WriteAll(demo.work() + "/password", "demo");
  xb::testing::WriteAll(demo.work() + "/wrong", "nie-to");
  const std::string jan_password = demo.work() + "/password";
  const std::map<std::string, std::string> before = demo.Files();

  // One refusal: its arguments, the expected exit status, a piece of text standard error must
  // contain, extra environment, and whether another process holds KM exclusively during the run.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* says;
    std::map<std::string, std::string> env = {};
    bool hold_km = false;
  };
  // Status 64 is for usage errors caught before login; status 2 is for errors met while starting
  // or running. Each message must name what was wrong and, where there is a choice, what may be
  // used instead.
  const std::vector<Case> cases = {
      {"unknown check", {"--batch", "--root", demo.root(), "run", "stany", "--operator", "ADMIN"}, 64,
       "no check or repair named stany; there are: "},
      {"unknown option", RunArgs(demo, {"--operator", "ADMIN", "--kolor", "x"}), 64, "unknown option --kolor"},
      {"password on the command line", RunArgs(demo, {"--operator", "JAN", "--password", "demo"}), 64,
       "never given on the command line"},
      {"no operator", RunArgs(demo, {"--branch", "CENTRALA"}), 64, "--operator IDENT"},
      {"unknown question", RunArgs(demo, {"--operator", "ADMIN", "--answer", "tablica=km"}), 64,
       "stany-ujemne asks tabela"},
      {"unknown answer", RunArgs(demo, {"--operator", "ADMIN", "--answer", "tabela=kc"}), 64, "tabela takes km | kmp"},
      {"a check with --apply", RunArgs(demo, {"--operator", "ADMIN", "--apply"}), 64, "--apply is for repairs"},
      {"branch left out", RunArgs(demo, {"--operator", "ADMIN"}), 64, "name the branch; operator ADMIN may use: CENTRALA, FILIA"},
      {"unknown branch", RunArgs(demo, {"--operator", "ADMIN", "--branch", "POZNAN"}), 2,
       "no branch \"POZNAN\" operator ADMIN may use; branches: CENTRALA, FILIA"},
      {"unknown data set", RunArgs(demo, {"--operator", "ADMIN", "--branch", "CENTRALA", "--set", "Firma 2026"}), 2,
       "no data set \"Firma 2026\" operator ADMIN may use in branch CENTRALA; data sets: Firma 2025, Firma 2024"},
      {"unknown operator", RunArgs(demo, {"--operator", "EWA", "--branch", "CENTRALA"}), 2,
       "login refused: unknown operator EWA or wrong password"},
      {"wrong password", RunArgs(demo, {"--operator", "JAN", "--password-file", demo.work() + "/wrong"}), 2,
       "login refused: unknown operator JAN or wrong password"},
      {"no password", RunArgs(demo, {"--operator", "JAN"}), 2, "login refused"},
      {"operator without the rights", RunArgs(demo, {"--operator", "JAN", "--password-file", jan_password}), 2,
       "operator JAN has no rights to this module"},
      {"password in the environment, still no rights", RunArgs(demo, {"--operator", "JAN"}), 2,
       "operator JAN has no rights", {{"MZ_PASSWORD", "demo"}}},
      {"data set outside the root", RunArgs(demo, {"--operator", "ADMIN", "--branch", "CENTRALA", "--set", "Firma 2024"}),
       2, "Katalog 00_MAG zestawu danych: \\QX\\..\\..\\POZA\\ - wychodzi poza katalog instalacji."},
      {"stock cards held by another station", RunArgs(demo, {"--operator", "ADMIN", "--branch", "CENTRALA", "--set",
                                                             "Firma 2025", "--wait", "1", "--format", "json"}),
       2, "\\QX\\DANE\\ZES2\\KM.DBF", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<xb::testing::ChildProcess> holder;
    if (c.hold_km) {
      // The child opens KM exclusively, reports 'h' or 'x', and keeps the lock until it receives a
      // message.
      holder = std::make_unique<xb::testing::ChildProcess>([&](xb::testing::Channel& ch) {
        auto km = Open(demo.data() + "/KM.DBF", true);
        ch.Send(km ? 'h' : 'x');
        ch.Wait();  // until the test lets go
        return 0;
      });
      // Waiting for 'h' before the run guarantees that the run meets the lock rather than racing
      // it.
      ASSERT_EQ(holder->channel().Wait(), 'h');
    }
    const auto started = std::chrono::steady_clock::now();
    const Ran ran = RunProgram(demo, c.args, c.env);
    // Measured so the held-KM case can prove that the run waited out its --wait before failing.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(ran.code, c.code) << ran.err;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
    // A dialog that was put up and dismissed would leave this text on standard error; refusals
    // must never get that far.
    EXPECT_EQ(ran.err.find("(left with Esc)"), std::string::npos) << "a dialog was put up:\n" << ran.err;
    if (c.hold_km) {
      EXPECT_GE(seconds, 1.0) << "waited its second";
      EXPECT_NE(ran.err.find("mzktl: waiting up to 1 s: "), std::string::npos) << ran.err;
      // Even a failed run writes its JSON document, with outcome "failed".
      EXPECT_NE(ran.out.find("\"outcome\": \"failed\""), std::string::npos) << ran.out;
      // Releases the holder's lock; Join gives the child's return value, 0.
      holder->channel().Send('q');
      EXPECT_EQ(holder->Join(), 0);
    }
    const std::map<std::string, std::string> after = demo.Files();
    // Equal counts catch new files outside the working directory; the loop then catches changed or
    // removed ones.
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [path, bytes] : before) {
      auto it = after.find(path);
      EXPECT_TRUE(it != after.end() && it->second == bytes) << path << " changed";
    }
  }
}

// A table of an older structure is brought up to date only when the run
// says so: unanswered, the question takes "Rezygnacja", the run fails and
// no file changes; answered, the table is rebuilt and the check runs.
TEST(BatchRunTest, AnOutOfDateTableIsUpdatedOnlyWhenTheRunSaysSo) {
  Demo demo;
  size_t current_fields = 0;
  {
    // KM without its last field: what an older program left.
    auto km = Open(demo.data() + "/KM.DBF", true);
    ASSERT_TRUE(km);
    std::vector<xb::FieldDef> fields = km->fields();
    current_fields = fields.size();
    fields.pop_back();
    const std::string older = demo.work() + "/KM.DBF";
    ASSERT_TRUE(xb::Table::Create(older, fields).ok());
    auto copy = Open(older, true);
    ASSERT_TRUE(copy);
    for (uint32_t r = 1; r <= km->RecCount(); ++r) {
      ASSERT_TRUE(km->GoTo(r).ok());
      ASSERT_TRUE(copy->Append().ok());
      for (size_t f = 0; f < fields.size(); ++f) {
        const int i = static_cast<int>(f);
        // The field indexes stay valid in both tables because only the last field was dropped.
        ASSERT_TRUE(copy->PutRaw(i, std::string(km->FieldBytes(i))).ok());
      }
    }
    ASSERT_TRUE(copy->Close().ok());
    // Both tables are closed before the rename, so the file moved into place is complete.
    ASSERT_TRUE(km->Close().ok());
    std::filesystem::rename(older, demo.data() + "/KM.DBF");
  }
  const std::vector<std::string> admin = {"--operator", "ADMIN", "--branch", "CENTRALA", "--set", "Firma 2025"};
  const std::map<std::string, std::string> before = demo.Files();
  // Without an answer the structure question takes "Rezygnacja", which ends the run with status 2
  // and a message naming the file.
  const Ran refused = RunProgram(demo, RunArgs(demo, admin));
  EXPECT_EQ(refused.code, 2) << refused.err;
  EXPECT_NE(refused.err.find("Nieaktualna struktura zbioru \\QX\\DANE\\ZES2\\KM.DBF: Rezygnacja (unattended)"),
            std::string::npos)
      << refused.err;
  // Byte comparison shows the refused update left KM exactly as the test wrote it.
  EXPECT_EQ(demo.Files().at("QX/DANE/ZES2/KM.DBF"), before.at("QX/DANE/ZES2/KM.DBF"));

  std::vector<std::string> update = admin;
  // aktualizacja=tak answers the structure question; the rebuilt table then lets the check find
  // its cards again, with status 1.
  update.insert(update.end(), {"--answer", "aktualizacja=tak"});
  const Ran updated = RunProgram(demo, RunArgs(demo, update));
  EXPECT_EQ(updated.code, 1) << updated.err;
  auto km = Open(demo.data() + "/KM.DBF");
  ASSERT_TRUE(km);
  // The rebuild restores the field that was dropped.
  EXPECT_EQ(km->fields().size(), current_fields);
}

// SIGTERM in the middle of a wait ends it at once, and the run ends in
// order: status 143, the tables closed, its entry in the register of
// running modules gone.
TEST(BatchRunTest, SigtermEndsTheRunInOrder) {
  Demo demo;
  // Holds KM exclusively so the run sits in its --wait when the signal arrives.
  xb::testing::ChildProcess holder([&](xb::testing::Channel& ch) {
    auto km = Open(demo.data() + "/KM.DBF", true);
    ch.Send(km ? 'h' : 'x');
    ch.Wait();
    return 0;
  });
  ASSERT_EQ(holder.channel().Wait(), 'h');
  const auto started = std::chrono::steady_clock::now();
  std::string register_while_running;
  const Ran ran = RunProgram(
      demo, RunArgs(demo, {"--operator", "ADMIN", "--branch", "CENTRALA", "--set", "Firma 2025", "--wait", "50"}), {},
      [&](pid_t pid, const std::string& err_file) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ReadAll(err_file).find("waiting up to") == std::string::npos && std::chrono::steady_clock::now() < end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        register_while_running = ReadAll(demo.installation() + "/RejStart.ini");
        kill(pid, SIGTERM);
      });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // 128 + 15 = 143, the status for a run stopped by SIGTERM.
  EXPECT_EQ(ran.code, 128 + SIGTERM) << ran.err;
  // Well under the 50 s the run was allowed to wait, so the signal cut the wait short.
  EXPECT_LT(seconds, 30) << "the wait was cut short";
  // ADMIN's entry was in the register while the run lasted and is gone after it ended.
  EXPECT_NE(register_while_running.find("=ADMIN"), std::string::npos) << register_while_running;
  EXPECT_EQ(ReadAll(demo.installation() + "/RejStart.ini").find("=ADMIN"), std::string::npos);
  holder.channel().Send('q');
  EXPECT_EQ(holder.Join(), 0);
}

// What Python reads of `text` with `script`, which finds the text in the
// file named by sys.argv[1]; its printed lines.
std::vector<std::string> PythonReads(const Demo& demo, const std::string& script, const std::string& text) {
  // Every call overwrites the same two files in the working directory; the script gets the imports
  // prepended.
  const std::string file = demo.work() + "/read.in", script_file = demo.work() + "/read.py";
  xb::testing::WriteAll(file, text);
  xb::testing::WriteAll(script_file, "import csv, json, sys\n" + script);
  std::string out;
  if (FILE* p = popen(("python3 " + script_file + " " + file + " 2>&1").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
  }
  return Lines(out);
}

// A repair of the test's own, in this process as the operator ADMIN in
// "Firma 2025": the stock of the first three cards set to 999, through the
// repair journal.  Its run id.
std::string SetStocks(const Demo& demo) {
  // Runs in this process with no keys: it starts unattended like a batch run, changes three stock
  // cards through the journal, and ends the start. It returns an empty string if the journal could
  // not be opened.
  const shell::testing::InDirectory cwd(demo.work());
  shell::testing::ShellFixture f("", demo.root());
  ConnectModule(f.session());
  shell::Session& s = f.session();
  shell::Procedure proc(s, "MZKTLB");
  shell::MakeModuleVariables(s);
  shell::UnattendedStart start;
  start.ident = "ADMIN";
  start.branch = "CENTRALA";
  start.set = "Firma 2025";
  start.menu_path = {"2 Funkcje odbudowy bazy"};
  const shell::StartResult started = shell::StartUnattended(s, start);
  EXPECT_EQ(started.code, 0) << started.message;
  std::string run;
  {
    // In apply mode each Change writes the field and records its old value under one run.
    auto journal = data::RepairJournal::Open(s, "STANY", data::JournalMode::kApply);
    EXPECT_TRUE(journal.ok()) << journal.status().ToString();
    EXPECT_TRUE(data::VELTOPEN(s, 72));
    // The table opened in work area 72 is the one changed; the journal later lists its rows under
    // KM.
    xb::Table* km = data::Areas(s).table(72);
    for (uint32_t r = 1; journal.ok() && km && r <= 3; ++r) {
      EXPECT_TRUE(km->GoTo(r).ok());
      // Each record is locked before the journal changes it and unlocked right after, one record
      // at a time.
      EXPECT_TRUE(data::LOCKREC(s));
      const xb::Status st = (*journal)->Change(*km, r, {{"STANAKT", xb::Value::Num(999)}});
      EXPECT_TRUE(st.ok()) << st.ToString();
      EXPECT_TRUE(km->UnlockAll().ok());
    }
    if (journal.ok()) {
      // The journal is closed before run_id is read.
      EXPECT_TRUE((*journal)->Close().ok());
      run = (*journal)->run_id();
    }
  }
  // Ends the start, which takes its entry out of the register of running modules.
  shell::EndUnattended(s);
  return run;
}

// The command goes after the root and the login after the command. For example, {"undo", run,
// "--apply"} gives "--batch --root R undo RUN --apply --operator ADMIN --branch CENTRALA --set
// Firma 2025".
std::vector<std::string> JournalArgs(const Demo& demo, std::vector<std::string> command) {
  std::vector<std::string> args = {"--batch", "--root", demo.root()};
  args.insert(args.end(), command.begin(), command.end());
  args.insert(args.end(), {"--operator", "ADMIN", "--branch", "CENTRALA", "--set", "Firma 2025"});
  return args;
}

// The journal lists a repair's run and its rows in every form; its undo
// changes nothing as a dry run, gives the stock cards back byte for byte,
// and leaves a card another process changed after the repair, listed, with
// status 1; an unknown run is an error.
TEST(BatchRunTest, JournalListsARepairAndUndoTakesItBack) {
  if (std::system("python3 -c 'import csv, json' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  Demo demo;
  const std::string km_file = demo.data() + "/KM.DBF";
  // The bytes from before the repair, which the undo must give back exactly.
  const std::string km_before = ReadAll(km_file);
  const std::string run = SetStocks(demo);
  ASSERT_FALSE(run.empty());
  const std::string km_repaired = ReadAll(km_file);
  ASSERT_NE(km_repaired, km_before);

  // Without a run, journal lists the runs: the only one here is STANY with three rows, three
  // records and none left unapplied.
  const Ran runs = RunProgram(demo, JournalArgs(demo, {"journal", "--format", "csv"}));
  EXPECT_EQ(runs.code, 0) << runs.err;
  EXPECT_EQ(PythonReads(demo,
                        "for r in csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')):\n"
                        "  print(r['run'], r['operator'], r['repair'], r['rows'], r['records'], r['not_applied'])\n",
                        runs.out),
            std::vector<std::string>{run + " ADMIN STANY 3 3 0"});

  // One run's rows in JSON, each with an old value other than 999 and a new value of 999.
  const Ran rows = RunProgram(demo, JournalArgs(demo, {"journal", run, "--format", "json"}));
  EXPECT_EQ(rows.code, 0) << rows.err;
  const std::vector<std::string> read =
      PythonReads(demo,
                  "doc = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                  "print(doc['run'])\n"
                  "for r in doc['rows']:\n"
                  "  print(r['table'], r['record'], r['field'], float(r['old_value']) != 999, float(r['new_value']),"
                  " r['kind'])\n",
                  rows.out);
  EXPECT_EQ(read, (std::vector<std::string>{run, "KM 1 STANAKT True 999.0 field", "KM 2 STANAKT True 999.0 field",
                                            "KM 3 STANAKT True 999.0 field"}));
  const Ran text = RunProgram(demo, JournalArgs(demo, {"journal", run}));
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_TRUE(text.out.starts_with("table  record  key")) << text.out;

  // A dry run lists the three fields and changes no file.
  const std::map<std::string, std::string> files = demo.Files();
  // Without --apply, undo is a dry run. With CSV its summary goes to standard error, and the rows
  // list records newest first, 3 then 2 then 1.
  const Ran dry = RunProgram(demo, JournalArgs(demo, {"undo", run, "--format", "csv"}));
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_NE(dry.err.find("would restore 3 records (3 fields; 0 fields never written), 0 refused"), std::string::npos)
      << dry.err;
  EXPECT_EQ(PythonReads(demo,
                        "for r in csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')):\n"
                        "  print(r['status'], r['record'], r['field'], float(r['journal_value']),"
                        " r['restored_value'] == r['current_value'])\n",
                        dry.out),
            (std::vector<std::string>{"would-restore 3 STANAKT 999.0 False", "would-restore 2 STANAKT 999.0 False",
                                      "would-restore 1 STANAKT 999.0 False"}))
      << "newest first";
  EXPECT_TRUE(demo.Files() == files) << "the dry run changed a file";

  const Ran undone = RunProgram(demo, JournalArgs(demo, {"undo", run, "--apply"}));
  EXPECT_EQ(undone.code, 0) << undone.err;
  // The undo itself is written to the journal as a new run, named after "taken back as run".
  EXPECT_TRUE(undone.out.starts_with("run " + run + " taken back as run ")) << undone.out;
  EXPECT_TRUE(ReadAll(km_file) == km_before) << "the stock cards as before the repair";

  // Again, and the second card changed by another process after it.
  const std::string again = SetStocks(demo);
  {
    // Another writer changes card 2 after the second repair, so its value no longer matches what
    // the journal wrote.
    auto km = Open(km_file, true);
    ASSERT_TRUE(km);
    ASSERT_TRUE(km->GoTo(2).ok());
    ASSERT_TRUE(km->Put("STANAKT", xb::Value::Num(5)).ok());
    ASSERT_TRUE(km->Close().ok());
  }
  const Ran refused = RunProgram(demo, JournalArgs(demo, {"undo", again, "--apply", "--format", "json"}));
  // Status 1 because a record was left. Cards 3 and 1 are restored and card 2 is listed as
  // refused, reason "changed-elsewhere", with its current value 5.
  EXPECT_EQ(refused.code, 1) << refused.err;
  EXPECT_EQ(PythonReads(demo,
                        "doc = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                        "print(doc['applied'], doc['records_restored'], [c['record'] for c in doc['changes']])\n"
                        "for r in doc['refused']:\n"
                        "  print(r['table'], r['record'], r['field'], float(r['journal_value']),"
                        " float(r['current_value']), r['reason'])\n",
                        refused.out),
            (std::vector<std::string>{"True 2 [3, 1]", "KM 2 STANAKT 999.0 5.0 changed-elsewhere"}));

  // An unknown run is status 2 for both journal and undo, even with --apply.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"journal", "NIEMA"}, std::vector<std::string>{"undo", "NIEMA", "--apply"}}) {
    const Ran unknown = RunProgram(demo, JournalArgs(demo, command));
    EXPECT_EQ(unknown.code, 2) << command[0];
    EXPECT_NE(unknown.err.find("no run NIEMA in the repair journal"), std::string::npos) << unknown.err;
  }
}

TEST(BatchRunTest, HelpAndListNameEveryCheckAsTheMenusDo) {
  // Help and list need no data, so the demo has only a working directory.
  const Demo demo(false);
  const Ran help = RunProgram(demo, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("usage: mzktl [--root DIR] [ARG]\n")) << help.out;
  for (const char* option : {"journal [RUN]", "undo RUN", "--operator IDENT", "--password-file FILE", "--branch B", "--set S", "--answer ID=VALUE",
                             "--format F", "--wait SECONDS", "--apply", "Exit status:"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const Ran list = RunProgram(demo, {"--batch", "list"});
  EXPECT_EQ(list.code, 0);
  // The help text ends with what list prints, so list's whole output must occur within it.
  EXPECT_NE(help.out.find(list.out), std::string::npos) << "the help ends with the list";
  for (const CheckSpec& spec : AllChecks()) {
    std::string route;
    // The menu items are CP852 and are decoded before they are joined with " > ".
    for (const std::string& item : spec.menu_path) route += (route.empty() ? "" : " > ") + xb::cp852::ToUtf8(item);
    EXPECT_NE(list.out.find(spec.name + "  (" + (spec.repair ? "repair" : "check") + ")  " + route + "\n"),
              std::string::npos)
        << spec.name;
  }
  // The default answer, the one used when --answer is not given, is marked "(without --answer)".
  EXPECT_NE(list.out.find(
                "stany-ujemne  (check)  1 Funkcje kontrolne > 8 Wykaz stanów ujemnych\n"
            "    negative stocks in the stock cards (KM) or the delivery specifications (KMP)\n"
            "    --answer tabela=km        Kontrola stanów ujemnych w KM  (without --answer)\n"
            "    --answer tabela=kmp       Kontrola stanów ujemnych w KMP\n"),
            std::string::npos)
      << list.out;
  // A choice from the data: its fixed answers, then what else it takes.
  EXPECT_NE(list.out.find("    --answer magazyn=wszystkie  Wszystkie  (without --answer)\n"
                          "    --answer magazyn=KOD\n"),
            std::string::npos)
      << list.out;
  // The questions a table may ask when it is opened apply to any check or repair and are listed
  // once for all.
  EXPECT_NE(list.out.find(
            "any check or repair, when a table it opens asks so:\n"
            "    \"Stworzyć brakujący zbiór ...\"\n"
            "    --answer utworzyc=tak     Tak\n"
            "    --answer utworzyc=nie     Nie  (without --answer)\n"
            "    \"Nieaktualna struktura zbioru ...\"\n"
            "    --answer aktualizacja=tak  Aktualizacja\n"
            "    --answer aktualizacja=nie  Rezygnacja  (without --answer)\n"),
            std::string::npos)
      << list.out;
  const Ran json = RunProgram(demo, {"--batch", "list", "--format", "json"});
  EXPECT_EQ(json.code, 0);
  EXPECT_NE(json.out.find("\"menu_path\": [\"1 Funkcje kontrolne\", \"8 Wykaz stanów ujemnych\"], \"procedure\": "
                          "\"KONTR_UJ2\""),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"id\": \"magazyn\", \"values\": [{\"value\": \"wszystkie\", \"text\": \"Wszystkie\"}], "
                          "\"open\": \"KOD\", \"unattended\": \"wszystkie\"}"),
            std::string::npos)
      << json.out;
  // --batch with no command is a usage error, and so is csv for list.
  EXPECT_EQ(RunProgram(demo, {"--batch"}).code, 64);
  EXPECT_EQ(RunProgram(demo, {"--batch", "list", "--format", "csv"}).code, 64);
}

// The start of a run gives the work the data set's surroundings as the
// start at the console does after the choice, and the run its entry in the
// register of running modules; it leaves the previous report where it is
// and writes nothing about the login or the choice.
TEST(BatchRunTest, StartsWithTheDataSetsParametersAndKeepsThePreviousReport) {
  Demo demo;
  // A run first, so the report table holds two lines that the start below must leave alone.
  ASSERT_EQ(RunProgram(demo, RunArgs(demo, {"--operator", "ADMIN", "--branch", "CENTRALA", "--set", "2"})).code, 1);
  const std::vector<std::string> report = ReportLines(demo);
  ASSERT_EQ(report.size(), 2u);
  // Snapshot of the operators' table, to prove the login writes nothing to it.
  const std::string users = ReadAll(demo.installation() + "/UZYTK.DBF");
  {
    const shell::testing::InDirectory cwd(demo.work());
    shell::testing::ShellFixture f("", demo.root());
    ConnectModule(f.session());
    shell::Procedure proc(f.session(), "MZKTLB");
    shell::MakeModuleVariables(f.session());
    shell::UnattendedStart start;
    start.ident = "JAN";
    start.password = "demo";
    start.set = "Firma 2025";
    start.branch = "CENTRALA";
    start.menu_path = FindCheck("stany-ujemne")->menu_path;
    // The start alone, without a check: JAN with his password, branch and set by name, and the
    // check's menu path.
    const shell::StartResult started = shell::StartUnattended(f.session(), start);
    EXPECT_EQ(started.code, 0) << started.message;
    // The month variable, the identity's month field and the drive path come from the chosen data
    // set, as at the console.
    EXPECT_EQ(f.session().vars().Text("MKCMC"), "2503");
    EXPECT_EQ(f.session().identity().month_field, "M-C 25.03");
    EXPECT_EQ(f.session().hooks().drive_path("05_BA2"), "\\QX\\DANE\\ZES2\\");
    // JAN is in the register only between StartUnattended and EndUnattended.
    EXPECT_NE(ReadAll(demo.installation() + "/RejStart.ini").find("=JAN"), std::string::npos);
    shell::EndUnattended(f.session());
    EXPECT_EQ(ReadAll(demo.installation() + "/RejStart.ini").find("=JAN"), std::string::npos);
    // No recorded screens means the start put up no dialog.
    EXPECT_TRUE(f.waits().empty()) << "nothing was put up on the screen";
  }
  EXPECT_EQ(ReportLines(demo), report);
  EXPECT_EQ(ReadAll(demo.installation() + "/UZYTK.DBF"), users) << "the operator's record untouched";
  // These files would be written by the console's login; an unattended start must not write them.
  for (const char* file : {"LAST_ID.CFG", "LAST_005.CFG"}) {
    EXPECT_FALSE(std::filesystem::exists(demo.work() + "/" + file)) << file;
  }
}

// Each check's menu route leads, from the main menu, to an item that runs
// the check's procedure.
TEST(BatchRunTest, EveryCheckIsReachedThroughItsMenuPath) {
  shell::testing::ShellFixture f;
  for (const CheckSpec& spec : AllChecks()) {
    SCOPED_TRACE(spec.name);
    // Follows the route from the main menu. The item must exist, be offered, and run the procedure
    // the check names.
    const shell::MenuRoute route = shell::FollowMenuPath(f.session(), spec.menu_path);
    EXPECT_TRUE(route.found);
    EXPECT_TRUE(route.offered);
    EXPECT_EQ(route.procedure, spec.procedure);
  }
}

// The output forms with texts that need quoting or escaping, Polish
// letters, and fields of every kind.
TEST(BatchRunTest, OutputFormsQuoteAndEscape) {
  BatchResult r;
  r.check = "proba";
  r.outcome = "found";
  r.answers = {{"tabela", "km"}, {"ponowic", ""}};
  r.listed = true;
  // One column of each kind: C text, N number, D date, L logical.
  r.columns = {{"NAZWA", 'C'}, {"ILOSC", 'N'}, {"DATA", 'D'}, {"JEST", 'L'}};
  r.rows = {{{BatchCell::kText, "Żółw, \"duży\""}, {BatchCell::kNumber, "-0.0001"}, {BatchCell::kText, "2025-03-01"},
             {BatchCell::kLogical, "T"}},
            {{BatchCell::kText, "a\\b\n"}, {}, {}, {BatchCell::kLogical, "F"}}};
  r.report = {"Data:25.03.01 Próba"};
  r.messages = {{"Błąd \"x\"", true}};
  // CSV quotes a field that holds a comma, a quote or a newline, doubling any quotes inside. A
  // backslash is left as it is.
  EXPECT_EQ(FormatResult(r, BatchFormat::kCsv),
            "check,NAZWA,ILOSC,DATA,JEST\r\n"
            "proba,\"Żółw, \"\"duży\"\"\",-0.0001,2025-03-01,T\r\n"
            "proba,\"a\\b\n\",,,F\r\n");
  // In JSON, numbers are unquoted, T and F become true and false, empty cells are null, and an
  // empty answer is null too.
  EXPECT_EQ(FormatResult(r, BatchFormat::kJson),
            "{\n  \"check\": \"proba\",\n  \"outcome\": \"found\",\n  \"answers\": {\"tabela\": \"km\", \"ponowic\": null},\n"
            "  \"findings\": [\n"
            "    {\"check\": \"proba\", \"NAZWA\": \"Żółw, \\\"duży\\\"\", \"ILOSC\": -0.0001, \"DATA\": \"2025-03-01\", "
            "\"JEST\": true},\n"
            "    {\"check\": \"proba\", \"NAZWA\": \"a\\\\b\\n\", \"ILOSC\": null, \"DATA\": null, \"JEST\": false}\n  ],\n"
            "  \"report\": [\n    \"Data:25.03.01 Próba\"\n  ],\n"
            "  \"messages\": [\n    {\"text\": \"Błąd \\\"x\\\"\", \"error\": true}\n  ]\n}\n");
  // The row with a newline is removed before the text form is checked.
  r.rows.pop_back();
  // Columns are padded to the widest entry counted in characters, not bytes, plus two spaces, and
  // numbers are right-aligned. The 12-character name pads NAZWA to 14 characters, and "ILOSC" is
  // pushed right to the width of "-0.0001", so ILOSC starts after 16 characters. A blank line
  // separates the report.
  EXPECT_EQ(FormatResult(r, BatchFormat::kText),
            "NAZWA           ILOSC  DATA        JEST\n"
            "Żółw, \"duży\"  -0.0001  2025-03-01  T\n"
            "\n"
            "Data:25.03.01 Próba\n");
  // When nothing was listed, CSV gives no text at all and JSON gives findings as null rather than
  // an empty array.
  r.listed = false;
  EXPECT_EQ(FormatResult(r, BatchFormat::kCsv), "");
  EXPECT_NE(FormatResult(r, BatchFormat::kJson).find("\"findings\": null"), std::string::npos);
}

}  // namespace
}  // namespace checks
