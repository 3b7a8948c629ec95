/*
 * Tests the shell's error handler. RunGuarded runs an action under a named procedure, and the
 * tests check what a failure leaves behind: a record in ERRORLOG.DBF with a memo report, the error
 * box with its Koniec and Wydruk choices, and the printout in ERRORS.TXT. Other tests cover the
 * soft treatment of sharing conflicts by FailsSoftly and Check, division by zero, and the printer
 * fault dialogue. HandlerTest builds each session through Fixture, whose hooks feed fixed registry
 * values and count logouts, table closings and program ends. The key script given to the fixture
 * answers the screens. Crashes and concurrent failures run in forked children, which are judged by
 * their wait status and the log they leave.
 */
#include "shell/errors.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <set>
#include <stdexcept>

#include "shell/shell_testing.h"
#include "xbase/dates.h"
#include "xbase/expr.h"

#if defined(__SANITIZE_ADDRESS__)
// Set under AddressSanitizer, whether the compiler announces it by macro or by __has_feature. It
// drops the stack overflow case and changes what the nested fault test accepts.
#define MZ_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MZ_UNDER_ASAN 1
#endif
#endif

namespace shell {
namespace {

using console::Text;
using testing::Installation;
using testing::InDirectory;
using testing::ShellFixture;
using testing::Utf8;
using xb::Value;

// One log row with the character fields as stored; date is the int32_t that Value::date returns,
// comparable with xb::Today().
struct LogRecord {
  std::string ns, time, error, location, operation, memo;
  int32_t date = 0;
};

// Failures are recorded with EXPECT rather than ASSERT and give an empty vector, so the caller's
// size assertion reports a missing or unreadable log. Rows are read from GoTop until Eof. The memo
// goes through Utf8 so that it compares with the UTF-8 literals of the tests.
std::vector<LogRecord> ReadLog(const Installation& inst) {
  std::vector<LogRecord> out;
  auto t = xb::Table::Open(inst.File("ERRORLOG.DBF"));
  EXPECT_TRUE(t.ok()) << t.status().ToString();
  if (!t.ok()) return out;
  xb::Table& table = *t.value();
  EXPECT_EQ(table.alias(), "ERRORLOG");
  EXPECT_TRUE(table.GoTop().ok());
  for (; !table.Eof(); (void)table.Skip()) {
    LogRecord r;
    r.ns = table.Get("NS").str();
    r.date = table.Get("DATE").date();
    r.time = table.Get("TIME").str();
    r.error = table.Get("ERROR").str();
    r.location = table.Get("LOCATION").str();
    r.operation = table.Get("OPERATION").str();
    r.memo = Utf8(table.Get("MEMO").str());
    out.push_back(r);
  }
  return out;
}

// Overlapping matches count because the search resumes one character after each hit: "aaa" holds
// "aa" twice.
size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// An installation, a session over it, and a current directory of its own.
class HandlerTest : public ::testing::Test {
 protected:
  // cwd_ is declared after inst_, so the installation exists before the current directory moves to
  // its root; relative names such as ERRORS.TXT land there.
  HandlerTest() : cwd_(inst_.root()) {}

  // A session that knows the registry values and counts the end.
  std::unique_ptr<ShellFixture> Fixture(std::string_view script) {
    auto f = std::make_unique<ShellFixture>(script, inst_.root());
    Hooks& h = f->session().hooks();
    // Besides plain entries, this includes an operator record and a password entry whose values
    // the report must leave out (see the memo checks of the first test).
    h.registry_values = [] {
      return std::vector<RegistryValue>{
          {"WINDOWS\\MZKTL", "A7 N1 0N1 0C8 Terminal"},
          {"SHELL0123456789ABCDEF\\USERS\\DATA", "A10 C2  1C5 ADAMN9 987654321"},
          {"PASSWORDS\\HASLO_1", "123456789"},
          {"PRINTERS\\MZ", "?"},
      };
    };
    // The hooks capture this, so the counters add up over every fixture made in one test and the
    // fixture must not outlive the test.
    h.logout = [this] { ++logouts_; };
    h.close_tables = [this] { ++closes_; };
    h.end_program = [this](int code) { end_codes_.push_back(code); };
    return f;
  }

  // Runs a failing action and expects the orderly end.
  void RunFailing(ShellFixture& f, const std::function<void()>& action) {
    try {
      Procedure main(f.session(), "MZKTL3", 5);
      RunGuarded(f.session(), "MZKTL0", action);
      ADD_FAILURE() << "the handler returned";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.code, 0);
    }
    // Unwinding has destroyed both Procedure objects by now, so no frame may remain.
    EXPECT_TRUE(f.session().call_stack().empty());
  }

  // A DBFNTX corruption with two arguments: a 50-character string, of which the report shows only
  // 40, and the number 5. The report expects subCode 1012 and genCode 32 for it.
  static RuntimeError Corruption() {
    xb::ErrorInfo e;
    e.subsystem = "DBFNTX";
    e.sub_code = xb::sub::kCorruption;
    e.gen_code = xb::GenCode::kCorruption;
    e.os_code = 2;
    e.os_description = "No such file";
    e.filename = "KM.DBF";
    e.operation = "SKIP";
    e.description = "Corruption detected";
    return RuntimeError(e, {Value::Char(std::string(50, 'x')), Value::Num(5)});
  }

  Installation inst_;
  InDirectory cwd_;
  int logouts_ = 0, closes_ = 0;
  std::vector<int> end_codes_;
};

TEST_F(HandlerTest, ARuntimeErrorIsLoggedShownPrintedAndEndsTheProgram) {
  // The keys answer the screens and take Wydruk in the box, so the report is both logged and
  // printed.
  auto f = Fixture("{Enter}W{Enter}");
  RunFailing(*f, [&] {
    Procedure spoj(f->session(), "SPOJ", 77);
    throw Corruption();
  });
  EXPECT_EQ(logouts_, 1);
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(end_codes_, std::vector<int>{0});

  const std::vector<LogRecord> log = ReadLog(inst_);
  ASSERT_EQ(log.size(), 1u);
  const LogRecord& r = log[0];
  EXPECT_EQ(r.ns, "MZ ");
  EXPECT_EQ(r.date, xb::Today());
  // Only the HH:MM:SS shape is checked, since the clock moves.
  EXPECT_EQ(r.time.size(), 8u);
  EXPECT_EQ(r.time[2], ':');
  // The fields come back padded to their widths, 20 for ERROR and LOCATION and 40 for OPERATION.
  // ERROR is the box's "...(32)2 DOS" cut at 20 characters.
  EXPECT_EQ(r.error, "DBFNTX/1012 (32)2 DO");
  EXPECT_EQ(r.location, "SPOJ       (77)     ");
  EXPECT_EQ(r.operation, "SKIP Corruption detected                ");

  const std::string& memo = r.memo;
  // The memo opens with a line of 70 asterisks; every line ends in CRLF.
  EXPECT_EQ(memo.find(std::string(70, '*') + "\r\n"), 0u);
  for (const char* line : {"Module:      MZ/MZKTL/SKLAD-PRZEGLAD\r\n", "Mod.version: 810.034 18.12.14 15:10\r\n",
                           "Lib.version: 810.031 19.06.25 10:55\r\n", "Severity:    Error\r\n",
                           "Subsystem:   DBFNTX\r\n", "subCode:     1012\r\n", "genCode:     32\r\n",
                           "fileName:    KM.DBF\r\n", "osCode:      2 No such file\r\n",
                           "Desctiption: Corruption detected\r\n", "Operation:   SKIP\r\n",
                           "Pracujący użytkownicy:\r\n", "  0 SPOJ        (77)\r\n", "  1 MZKTL3      (5)\r\n",
                           "WINDOWS\\MZKTL=A7 N1 0N1 0C8 Terminal\r\n", "PRINTERS\\MZ=?\r\n"}) {
    EXPECT_NE(memo.find(line), std::string::npos) << line;
  }
  // The 50-character argument is shown cut to 40.
  EXPECT_NE(memo.find("[ 1] = Type: C Val: " + std::string(40, 'x') + "\r\n"), std::string::npos);
  EXPECT_NE(memo.find("[ 2] = Type: N Val: 5"), std::string::npos);
  // The call stack comes before the registry section, whose heading is spelled "Rjestr".
  EXPECT_LT(memo.find("CallStack:"), memo.find("Rjestr"));
  // The user data and password values are absent and a note says they were omitted.
  EXPECT_EQ(memo.find("987654321"), std::string::npos) << "the operator record carries the password check value";
  EXPECT_EQ(memo.find("123456789"), std::string::npos);
  EXPECT_NE(memo.find("(wartości z hasłem użytkownika pominięte)"), std::string::npos);

  EXPECT_TRUE(f->EverShown("Opis błędu zapisany w ERRORLOG"));
  // The box is taken from the screen of the fixture's second wait.
  const std::string box = f->ScreenText(f->WaitScreen(1));
  for (const char* text : {"Te informacje oraz wydruk wraz z opisem wykonywanej operacji",
                           "przekaż do firmy Kelvora sp. z o.o.:", "MZ wersja: 810.034",
                           "Corruption detected (DBFNTX/1012)2 DOS(No such file)", "SPOJ                  (77)",
                           "MZKTL3                (5)", "Koniec  Wydruk"}) {
    EXPECT_NE(box.find(text), std::string::npos) << text << "\n" << box;
  }
  EXPECT_TRUE(f->EverShown("Opis błędu wysłany do: ERRORS.TXT"));
  const std::string txt = testing::ReadAll("ERRORS.TXT");
  // The printout is exactly the memo followed by a form feed.
  EXPECT_EQ(Utf8(txt), memo + "\f");

  // "Koniec" adds a record and prints nothing; "Wydruk" appends.
  RunFailing(*Fixture("{Enter}K"), [] { throw Corruption(); });
  EXPECT_EQ(testing::ReadAll("ERRORS.TXT"), txt);
  RunFailing(*Fixture("{Enter}{Right}{Enter}{Enter}"), [] { throw Corruption(); });
  const std::string both = testing::ReadAll("ERRORS.TXT");
  EXPECT_EQ(both.substr(0, txt.size()), txt);
  EXPECT_EQ(Count(both, "\f"), 2u);
  EXPECT_EQ(ReadLog(inst_).size(), 3u);

  // A link planted at the name is not written through.
  { std::ofstream victim("victim.txt"); victim << "keep"; }
  std::filesystem::remove("ERRORS.TXT");
  // The handler must not follow a symbolic link at ERRORS.TXT. It shows a write error instead, and
  // the target keeps its content.
  std::filesystem::create_symlink("victim.txt", "ERRORS.TXT");
  auto linked = Fixture("{Enter}{Right}{Enter}{Enter}");
  RunFailing(*linked, [] { throw Corruption(); });
  EXPECT_TRUE(linked->EverShown("Błąd zapisu."));
  EXPECT_EQ(testing::ReadAll("victim.txt"), "keep");
  std::filesystem::remove("ERRORS.TXT");
  std::filesystem::remove("victim.txt");
}

TEST_F(HandlerTest, AnyExceptionIsHandledAndAMissingLogIsSkippedSilently) {
  // A directory named ERRORLOG.DBF makes the log table impossible to create. The handler must then
  // skip logging without saying it saved anything.
  std::filesystem::remove_all(inst_.dir());
  std::filesystem::create_directories(inst_.root() + "/QX");
  std::filesystem::create_directories(inst_.dir() + "/ERRORLOG.DBF");  // a directory: the table cannot be made
  auto f = Fixture("{Esc}");
  RunFailing(*f, [&] {
    Procedure p(f->session(), "KONTR_UJ2", 3);
    std::vector<int> v;
    (void)v.at(5);
  });
  EXPECT_FALSE(f->EverShown("zapisany"));
  const std::string box = f->ScreenText(f->WaitScreen(0));
  EXPECT_NE(box.find("std::out_of_range"), std::string::npos) << box;
  EXPECT_NE(box.find("KONTR_UJ2"), std::string::npos) << box;
  EXPECT_FALSE(std::filesystem::exists("ERRORS.TXT"));
}

TEST_F(HandlerTest, DivisionByZeroYieldsZeroWithoutAMessage) {
  auto f = Fixture("");
  double quotient = -1, expr_value = -1;
  RunGuarded(f->session(), "KONTR", [&] {
    // Both 10/0 and 0/0 give 0. In the expression, (10 / 0) + 1 evaluates to 1, so the expression
    // engine maps division by zero to 0 as well. No screen wait and no log follow, and RunGuarded
    // returns normally.
    quotient = Divide(10, 0) + Divide(0, 0);
    auto e = xb::Expr::Compile("(10 / 0) + 1", nullptr);
    ASSERT_TRUE(e.ok());
    Value v;
    ASSERT_TRUE(e.value().Eval(&v).ok());
    expr_value = v.num();
  });
  EXPECT_EQ(quotient, 0);
  EXPECT_EQ(expr_value, 1);
  EXPECT_EQ(Divide(9, 3), 3);
  EXPECT_TRUE(f->waits().empty());
  EXPECT_FALSE(std::filesystem::exists(inst_.File("ERRORLOG.DBF")));
}

TEST_F(HandlerTest, SharingConflictsFailSoftlyOtherFailuresRaise) {
  const std::string path = inst_.File("KM.DBF");
  ASSERT_TRUE(xb::Table::Create(path, {{"SWW", 'C', 10, 0}}).ok());
  xb::OpenOptions exclusive;
  exclusive.mode = xb::ShareMode::kExclusive;
  auto held = xb::Table::Open(path, exclusive);
  ASSERT_TRUE(held.ok());
  // The exclusive hold makes this open fail as a sharing conflict. Check answers false for that
  // and for an append lock, and true for success, without throwing.
  const auto second = xb::Table::Open(path);
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(FailsSoftly(second.status()));
  EXPECT_FALSE(Check(second.status()));
  EXPECT_TRUE(Check(xb::Status::Ok()));

  xb::ErrorInfo append;
  append.gen_code = xb::GenCode::kAppendLock;
  append.sub_code = xb::sub::kAppendLock;
  EXPECT_FALSE(Check(xb::Status::Error(append)));

  // A missing file is not a soft failure. Check throws a RuntimeError with sub code kOpenTable and
  // the arguments it was given.
  const auto missing = xb::Table::Open(inst_.File("BRAK.DBF"));
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(FailsSoftly(missing.status()));
  try {
    Check(missing.status(), {Value::Char("BRAK")});
    ADD_FAILURE() << "not raised";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.info().sub_code, xb::sub::kOpenTable);
    ASSERT_EQ(e.args().size(), 1u);
    EXPECT_EQ(e.args()[0].str(), "BRAK");
  }
}

TEST_F(HandlerTest, PrinterFaultRetriesRedirectsOrLeaves) {
  const std::string cwd = std::filesystem::current_path().string();
  const struct {
    const char* script;
    std::string file;
  } cases[] = {
      {"{Enter}", ""},
      {"{Esc}", ""},
      {"DRAPORT{Enter}", cwd + "/RAPORT"},
      {"{Right}{Enter}raport{Enter}", cwd + "/RAPORT"},
      {"D{Enter}", "/dev/null"},     // the proposal NUL
      {"D..{Esc}", ""},              // Esc keeps the printer
      {"D../ETC{Enter}", cwd + "/ETC"},  // no way out of the current directory
  };
  for (const auto& c : cases) {
    auto f = Fixture(c.script);
    PrinterFault(f->session());
    EXPECT_EQ(f->session().print_file, c.file) << c.script;
    EXPECT_GE(f->con().bells(), 1);
  }
  EXPECT_TRUE(end_codes_.empty());
  auto f = Fixture("W");
  EXPECT_THROW(PrinterFault(f->session()), ProgramEnd);
  EXPECT_EQ(closes_, 1);
  // PrintFileFor rejects a slash, a nine-character name and "..".
  EXPECT_EQ(PrintFileFor("A/B"), "");
  EXPECT_EQ(PrintFileFor("DZIEWIEC9"), "");
  EXPECT_EQ(PrintFileFor(".."), "");
}

// Runs `body` in a child process and returns its wait status.
int InChild(const std::function<int()>& body) {
  // Buffered output is flushed first so the child cannot write it a second time. The child leaves
  // by _exit with the body's result, skipping exit handlers.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A page no access is allowed to: writing there faults for certain, and is
// no undefined behaviour the sanitizers would stop first.
volatile int* ProtectedPage() {
  // One page with PROT_NONE, never unmapped; the tests call this in children that end soon after.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : static_cast<volatile int*>(page);
}

#ifndef MZ_UNDER_ASAN
// Called with 0, the depth only grows, so the recursion runs until the stack is exhausted. The
// volatile pad, read after the call, keeps a 256-byte frame on each level.
int Recurse(int depth) {
  if (depth < 0) return 0;
  volatile char pad[256];
  pad[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + pad[0];
}
#endif

TEST_F(HandlerTest, AFatalSignalInAnActionEndsThroughTheHandler) {
  struct Case {
    const char* name;
    std::function<void()> crash;
    const char* error;
  };
  std::vector<Case> cases = {
      {"write to a protected page", [] { *ProtectedPage() = 1; }, "SYSTEM/11 (0)"},
      {"abort", [] { std::abort(); }, "SYSTEM/6 (0)"},
  };
#ifndef MZ_UNDER_ASAN
  cases.push_back({"stack overflow", [] { (void)Recurse(0); }, "SYSTEM/11 (0)"});
#endif
  for (const Case& c : cases) {
    std::filesystem::remove(inst_.File("ERRORLOG.DBF"));
    std::filesystem::remove(inst_.File("ERRORLOG.DBT"));
    const int status = InChild([&] {
      auto f = Fixture("{Enter}{Enter}");
      try {
        Procedure main(f->session(), "MZKTL3", 5);
        RunGuarded(f->session(), "SPOJ", [&] {
          Procedure p(f->session(), "PSUJ", 12);
          c.crash();
        });
      } catch (const ProgramEnd& end) {
        return end.code;
      }
      return 99;
    });
    ASSERT_TRUE(WIFEXITED(status)) << c.name << " status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
    const std::vector<LogRecord> log = ReadLog(inst_);
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_EQ(log[0].error.rfind(c.error, 0), 0u) << c.name << ": " << log[0].error;
    EXPECT_EQ(log[0].location, "PSUJ       (12)     ") << c.name;
    EXPECT_NE(log[0].memo.find("Severity:    Catastrophic Error"), std::string::npos);
    EXPECT_NE(log[0].memo.find("  1 MZKTL3      (5)"), std::string::npos) << log[0].memo;
  }
}

TEST_F(HandlerTest, AFaultInsideTheHandlerEndsAtOnce) {
  const int status = InChild([&] {
    auto f = Fixture("{Enter}{Enter}");
    // The logout hook faults while the handler deals with the first error. The child must die by
    // SIGSEGV, not return, and no log table may exist, so no log write comes before the logout.
    f->session().hooks().logout = [] { *ProtectedPage() = 1; };
    try {
      RunGuarded(f->session(), "SPOJ", [] { throw std::runtime_error("pierwszy"); });
    } catch (const ProgramEnd&) {
      return 98;
    }
    return 99;
  });
#ifdef MZ_UNDER_ASAN
  // The sanitizer's own handler was the one before ours; it reports and exits.
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
                                      WEXITSTATUS(status) != 98 && WEXITSTATUS(status) != 99))
      << status;
#else
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
#endif
  EXPECT_FALSE(std::filesystem::exists(inst_.File("ERRORLOG.DBF")));
}

TEST_F(HandlerTest, StationsFailingTogetherEachKeepTheirRecord) {
  constexpr int kStations = 4;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  // Each child blocks on the pipe until the parent writes four bytes, one per child. All four then
  // fail together on a log that does not exist yet, and a failed read exits with 97.
  for (int i = 0; i < kStations; ++i) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 1) _exit(97);
      auto f = Fixture("{Enter}{Enter}");
      try {
        RunGuarded(f->session(), "SPOJ", [i] { throw std::runtime_error("stanowisko " + std::to_string(i)); });
      } catch (const ProgramEnd& end) {
        _exit(end.code);
      }
      _exit(99);
    }
    children.push_back(pid);
  }
  close(go[0]);
  ASSERT_EQ(write(go[1], "gggg", kStations), kStations);  // all start at once on a log that does not exist
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::vector<LogRecord> log = ReadLog(inst_);
  ASSERT_EQ(log.size(), static_cast<size_t>(kStations));
  std::set<std::string> stations;
  for (const LogRecord& r : log) {
    const size_t at = r.memo.find("stanowisko ");
    ASSERT_NE(at, std::string::npos);
    // "stanowisko " is 11 characters plus the one digit, e.g. "stanowisko 3"; four distinct texts
    // mean no record was lost or overwritten.
    stations.insert(r.memo.substr(at, 12));
    EXPECT_NE(r.memo.find("Rjestr"), std::string::npos) << "the whole report";
  }
  EXPECT_EQ(stations.size(), static_cast<size_t>(kStations));
}

}  // namespace
}  // namespace shell
