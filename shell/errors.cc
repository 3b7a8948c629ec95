#include "shell/errors.h"

#include <cxxabi.h>
#include <setjmp.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <typeinfo>

#include "console/text.h"
#include "shell/alert.h"
#include "xbase/env.h"
#include "shell/frame.h"
#include "xbase/cp852.h"
#include "xbase/dates.h"
#include "xbase/expr.h"
#include "xbase/numfmt.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace shell {

using console::Text;

// --- errors the caller sees -------------------------------------------

// --- printer faults ---------------------------------------------------

namespace {
// The characters of a plain file name: nothing that could name a directory
// or a device path.
bool IsNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c != '\0' && std::strchr("_-$~!#%&@", c) != nullptr);
}
}  // namespace

std::string PrintFileFor(std::string_view name) {
  if (name.empty() || name.size() > 8) return "";
  for (char c : name) {
    if (!IsNameChar(static_cast<unsigned char>(c))) return "";
  }
  // NUL is the device that swallows what is printed, as it always was.
  if (name == "NUL") return "/dev/null";
  std::error_code ec;
  return std::filesystem::current_path(ec).string() + "/" + std::string(name);
}

void PrinterFault(Session& session) {
  session.console().Bell();
  const int choice = MYALERT(session, Text("BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie)"),
                             {Text("Powtórzyć"), Text("Do zbioru"), Text("Wyjście z modułu")});
  if (choice == 2) {
    TextEntry entry;
    entry.proposal = "NUL";
    entry.width = 8;
    entry.accept = IsNameChar;
    if (const std::optional<std::string> name = AskText(session, Text("Podaj nazwę zbioru:"), entry)) {
      const std::string file = PrintFileFor(*name);
      if (!file.empty()) session.print_file = file;
    }
  } else if (choice == 3) {
    session.EndProgram(0);
  }
}

// --- the report -------------------------------------------------------

namespace {

const std::string kRule(70, '*');
constexpr char kCrLf[] = "\r\n";

const char* SeverityName(Severity s) {
  switch (s) {
    case Severity::kWarning: return "Warning";
    case Severity::kError: return "Error";
    case Severity::kCatastrophic: return "Catastrophic Error";
    case Severity::kCondition: return "Condition";
  }
  return "Error";
}

std::string TimeNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string ValueText(const xb::Value& v) {
  switch (v.type()) {
    case xb::Value::Type::kChar:
    case xb::Value::Type::kMemo: return v.str().substr(0, 40);
    case xb::Value::Type::kNum: return Trim(xb::Str(v.num(), 20, v.dec() >= 0 ? v.dec() : 2));
    case xb::Value::Type::kDate: return xb::Dtoc(v.date(), xb::GetSettings());
    case xb::Value::Type::kLogical: return v.logical() ? ".T." : ".F.";
    case xb::Value::Type::kNil: return "NIL";
  }
  return "";
}

// A registry value that carries an operator's password check value: one
// named after it, or the logged-in operator record, which holds it.
bool HoldsPassword(const RegistryValue& v) {
  const std::string name = xb::cp852::Upper(v.name);
  return name.find("HASLO") != std::string::npos ||
         (name.size() >= 10 && name.compare(name.size() - 10, 10, "USERS\\DATA") == 0);
}

std::string ErrorField(const xb::ErrorInfo& e) {
  std::string s = e.subsystem + "/" + std::to_string(e.sub_code) + " (" + std::to_string(static_cast<int>(e.gen_code)) + ")";
  if (e.os_code != 0) s += std::to_string(e.os_code) + " DOS(" + e.os_description + ")";
  return s;
}

const CallFrame* Innermost(const ErrorReport& r) { return r.stack.empty() ? nullptr : &r.stack.back(); }

class Lines {
 public:
  void Add(std::string_view line) { out_.append(line).append(kCrLf); }
  void Rule() { Add(kRule); }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Creates the log table when it is missing.  Two stations failing at the
// same moment must not both create it, or the second would truncate the
// record the first has just written: the check and the creation run under
// an exclusive lock on the installation directory.  The check too, even
// when the table is there: one seen while another station is still
// creating it may have no header yet, or no memo file.
bool CreateErrorLogIfMissing(const std::string& path) {
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::flock(fd, LOCK_EX) == 0;
  if (ok && !xb::FileExistsCi(path)) {
    const std::vector<xb::FieldDef> fields = {
        {"NS", 'C', 3, 0},        {"DATE", 'D', 8, 0},       {"TIME", 'C', 8, 0},  {"ERROR", 'C', 20, 0},
        {"LOCATION", 'C', 20, 0}, {"OPERATION", 'C', 40, 0}, {"MEMO", 'M', 10, 0},
    };
    ok = xb::Table::Create(path, fields).ok();
  }
  ::close(fd);  // releases the lock
  return ok;
}

}  // namespace

std::string FullReport(Session& session, const ErrorReport& report) {
  const ModuleIdentity& id = session.identity();
  const Hooks& hooks = session.hooks();
  const xb::ErrorInfo& e = report.info;
  Lines out;
  out.Rule();
  if (hooks.company_lines) {
    for (const std::string& line : hooks.company_lines()) out.Add(line);
  }
  out.Rule();
  out.Add("VELT:" + id.suite_version + ", Uprawnienia:" + (hooks.user_level ? hooks.user_level() : std::string()));
  out.Rule();
  out.Add("Date:        " + xb::Dtoc(xb::Today(), xb::GetSettings()) + " " + TimeNow());
  out.Add("Module:      " + id.system_code + "/" + id.module_code + "/" + id.title);
  out.Add("Mod.version: " + id.version + " " + id.build_stamp);
  out.Add("Lib.version: " + id.lib_version + " " + id.lib_stamp);
  out.Add(std::string("Severity:    ") + SeverityName(report.severity));
  out.Add("Subsystem:   " + e.subsystem);
  out.Add("subCode:     " + std::to_string(e.sub_code));
  out.Add("genCode:     " + std::to_string(static_cast<int>(e.gen_code)));
  out.Add("fileName:    " + e.filename);
  out.Add("osCode:      " + std::to_string(e.os_code) + " " + e.os_description);
  utsname u{};
  if (uname(&u) == 0) {
    out.Add(std::string("OS:          ") + u.sysname + " " + u.release + " " + u.machine +
            (sizeof(void*) == 8 ? " (64-bit)" : " (32-bit)"));
  }
  out.Add("Desctiption: " + e.description);
  out.Add("Operation:   " + e.operation);
  out.Rule();
  out.Add("Arguments:");
  for (size_t i = 0; i < report.args.size(); ++i) {
    const xb::Value& v = report.args[i];
    out.Add("[" + PadLeft(std::to_string(i + 1), 2) + "] = Type: " + std::string(1, v.type_letter()) + " Val: " + ValueText(v));
  }
  out.Rule();
  out.Add(Text("Pracujący użytkownicy:"));
  if (hooks.active_users) {
    for (const std::string& line : hooks.active_users()) out.Add(line);
  }
  out.Rule();
  out.Add("CallStack:");
  int level = 0;
  for (auto it = report.stack.rbegin(); it != report.stack.rend(); ++it, ++level) {
    out.Add(PadLeft(std::to_string(level), 3) + " " + PadRight(it->name, 12) + "(" + std::to_string(it->line) + ")");
  }
  out.Rule();
  out.Add("Tables:");
  if (hooks.open_tables) {
    for (const std::string& line : hooks.open_tables()) out.Add(line);
  }
  out.Rule();
  out.Add("Environment:");
  const xb::Settings& st = xb::GetSettings();
  out.Add(std::string("  DELETED ") + (st.deleted_hidden ? "ON" : "OFF") + ", EXACT " + (st.exact ? "ON" : "OFF") +
          ", CENTURY " + (st.century ? "ON" : "OFF") + ", EPOCH " + std::to_string(st.epoch));
  std::error_code ec;
  out.Add("  Current directory: " + std::filesystem::current_path(ec).string());
  out.Add("  Installation: " + session.dirinst() + " -> " + session.InstallFile("").value_or("?"));
  out.Add("  Process: " + std::to_string(getpid()));
  out.Rule();
  out.Add("Screen:");
  const console::Screen& scr = session.screen();
  for (int r = 0; r < scr.rows(); ++r) out.Add(scr.RowText(r));
  out.Rule();
  out.Add("Rjestr");
  if (hooks.registry_values) {
    bool left_out = false;
    for (const RegistryValue& v : hooks.registry_values()) {
      if (HoldsPassword(v)) {
        left_out = true;
        continue;
      }
      out.Add(v.name + "=" + v.value);
    }
    if (left_out) out.Add(Text("(wartości z hasłem użytkownika pominięte)"));
  }
  out.Rule();
  return out.Take();
}

bool AppendErrorLog(Session& session, const ErrorReport& report, const std::string& full_report) {
  const std::optional<std::string> path = session.InstallFile("ERRORLOG.DBF");
  if (!path) return false;
  if (!CreateErrorLogIfMissing(*path)) return false;
  xb::OpenOptions opts;
  opts.alias = "ERR";
  // Another station may be creating the table, or appending its own
  // record, this very moment: both pass within a second.
  constexpr int kTries = 40;
  auto opened = xb::Table::Open(*path, opts);
  for (int i = 0; !opened.ok() && FailsSoftly(opened.status()) && i < kTries; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    opened = xb::Table::Open(*path, opts);
  }
  if (!opened.ok()) return false;
  std::unique_ptr<xb::Table> t = std::move(opened).value();
  xb::Status st = t->Append();
  for (int i = 0; !st.ok() && FailsSoftly(st) && i < kTries; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    st = t->Append();
  }
  if (!st.ok()) return false;
  const CallFrame* where = Innermost(report);
  const std::string location = where ? PadRight(where->name, 11) + "(" + std::to_string(where->line) + ")" : "";
  const std::pair<const char*, xb::Value> values[] = {
      {"NS", xb::Value::Char(session.identity().system_code.substr(0, 3))},
      {"DATE", xb::Value::Date(xb::Today())},
      {"TIME", xb::Value::Char(TimeNow())},
      {"ERROR", xb::Value::Char(ErrorField(report.info).substr(0, 20))},
      {"LOCATION", xb::Value::Char(location.substr(0, 20))},
      {"OPERATION", xb::Value::Char((report.info.operation + " " + report.info.description).substr(0, 40))},
      {"MEMO", xb::Value::Memo(full_report)},
  };
  bool ok = true;
  for (const auto& [name, value] : values) ok = t->Put(name, value).ok() && ok;
  ok = t->Commit().ok() && ok;
  ok = t->Close().ok() && ok;
  return ok;
}

// Never through a link planted at the name: the description would be
// appended to whatever file the link names.
bool AppendErrorsTxt(const std::string& path, const std::string& full_report) {
  const int fd = xb::env::OpenFile(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  FILE* f = ::fdopen(fd, "ab");
  if (!f) {
    xb::env::CloseFile(fd);
    return false;
  }
  const bool written = std::fwrite(full_report.data(), 1, full_report.size(), f) == full_report.size() &&
                       std::fputc('\f', f) != EOF;
  return std::fclose(f) == 0 && written;
}

std::string ErrorBoxText(Session& session, const ErrorReport& report) {
  const xb::ErrorInfo& e = report.info;
  std::string text = Text("Te informacje oraz wydruk wraz z opisem wykonywanej operacji;przekaż do firmy Kelvora sp. z o.o.:;");
  text += session.identity().system_code + " wersja: " + session.identity().version + ";";
  text += e.description + " (" + e.subsystem + "/" + std::to_string(e.sub_code) + ")";
  if (e.os_code != 0) text += std::to_string(e.os_code) + " DOS(" + e.os_description + ")";
  int shown = 0;
  for (auto it = report.stack.rbegin(); it != report.stack.rend() && shown < 10; ++it, ++shown) {
    text += ";" + PadRight(it->name, 22) + PadRight("(" + std::to_string(it->line) + ")", 6);
  }
  return text;
}

void HandleFatalError(Session& session, const ErrorReport& report) {
  session.in_error_handler = true;
  try {
    session.dialog_depth = 0;
    session.console().ClearKeys();
    if (session.hooks().logout) session.hooks().logout();
    const std::string full = FullReport(session, report);
    if (AppendErrorLog(session, report, full)) MYALERT(session, Text("Opis błędu zapisany w ERRORLOG"));
    const int choice = MYALERT(session, ErrorBoxText(session, report), {"Koniec", "Wydruk"});
    if (choice == 2) {
      const bool ok = AppendErrorsTxt("ERRORS.TXT", full);
      MYALERT(session, ok ? Text("Opis błędu wysłany do: ") + "ERRORS.TXT" : Text("Błąd zapisu."));
    }
  } catch (const ProgramEnd&) {
    throw;
  } catch (...) {
    // An error inside the handler is not handled again.
    std::exit(1);
  }
  session.EndProgram(0);
}

// --- the guard --------------------------------------------------------

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What the signal handler needs: it can reach nothing else.  One program
// runs one chain of guards on one thread.
struct GuardFrame {
  sigjmp_buf jump;
  GuardFrame* outer = nullptr;
};
GuardFrame* g_innermost = nullptr;
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_handling = 0;
struct sigaction g_previous[NSIG];
int g_installed = 0;
// Its own stack, so that a stack overflow can still be reported.
alignas(16) char g_alt_stack[256 * 1024];
stack_t g_previous_alt_stack{};

void OnFault(int sig, siginfo_t* info, void* context) {
  // A read of a table another program has cut: the file layer puts zeros
  // there and reports the read as failed; the program goes on.
  if (xb::RecoverMapFault(sig, info)) return;
  (void)context;
  if (g_innermost == nullptr || g_handling) {
    // A fault in the handler, or outside every guard: the previous handler
    // (the terminal's) puts the terminal back and lets the signal end us.
    sigaction(sig, &g_previous[sig], nullptr);
    raise(sig);
    return;
  }
  g_signal = sig;
  g_handling = 1;
  siglongjmp(g_innermost->jump, 1);
}

void Install() {
  if (g_installed++ > 0) return;
  // The file layer's handler first, so that ours finds it there and puts it
  // back when the last guard ends.
  xb::InstallMapFaultHandler();
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  sigaltstack(&ss, &g_previous_alt_stack);
  struct sigaction on_fault {};
  on_fault.sa_sigaction = OnFault;
  on_fault.sa_flags = SA_ONSTACK | SA_SIGINFO;
  sigemptyset(&on_fault.sa_mask);
  for (int sig : kFaultSignals) sigaction(sig, &on_fault, &g_previous[sig]);
}

void Uninstall() {
  if (--g_installed > 0) return;
  for (int sig : kFaultSignals) sigaction(sig, &g_previous[sig], nullptr);
  sigaltstack(&g_previous_alt_stack, nullptr);
}

// Puts the chain of guards back as it was on entry, however the guard ends.
struct GuardScope {
  GuardFrame* saved;
  explicit GuardScope(GuardFrame* frame) : saved(g_innermost) {
    frame->outer = g_innermost;
    Install();
  }
  ~GuardScope() {
    g_innermost = saved;
    Uninstall();
  }
};

std::string Demangled(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : type.name();
}

std::vector<CallFrame> StackAtFault(Session& session) {
  std::vector<CallFrame> stack = session.fault_stack().empty() ? session.call_stack() : session.fault_stack();
  session.ClearFaultStack();
  return stack;
}

ErrorReport ForeignError(std::string subsystem, std::string description, std::string_view action, Severity severity) {
  ErrorReport r;
  r.info.subsystem = std::move(subsystem);
  r.info.description = std::move(description);
  r.info.operation = std::string(action);
  r.severity = severity;
  return r;
}

}  // namespace

namespace {

// The action under try: nothing when it ended normally, else the report of
// the exception that left it.  A function of its own, so that the frame
// holding the jump point has nothing to destroy.
std::optional<ErrorReport> RunCatching(std::string_view name, const std::function<void()>& action) {
  try {
    action();
    return std::nullopt;
  } catch (const ProgramEnd&) {
    throw;
  } catch (const RuntimeError& e) {
    ErrorReport report;
    report.info = e.info();
    if (report.info.operation.empty()) report.info.operation = std::string(name);
    report.args = e.args();
    report.severity = e.severity();
    return report;
  } catch (const std::exception& e) {
    return ForeignError("C++", Demangled(typeid(e)) + ": " + e.what(), name, Severity::kError);
  } catch (...) {
    return ForeignError("C++", "unknown exception", name, Severity::kError);
  }
}

// The handler, and afterwards a state in which a later guard of the same
// process (a test's, or a child's after fork) works again.
[[noreturn]] void Handle(Session& session, ErrorReport report) {
  g_handling = 1;
  report.stack = StackAtFault(session);
  try {
    HandleFatalError(session, report);
  } catch (const ProgramEnd&) {
    g_handling = 0;
    session.in_error_handler = false;
    throw;
  }
}

}  // namespace

void RunGuarded(Session& session, std::string_view name, const std::function<void()>& action) {
  GuardFrame frame;
  GuardScope scope(&frame);
  const Session::Mark mark = session.mark();
  if (sigsetjmp(frame.jump, 1) != 0) {
    // The jump skipped every destructor between the fault and here, those
    // that release locks among them, and the tables may hold a record half
    // changed.  Other stations must not wait for the operator to read the
    // error box, and nothing of ours may reach the disk: every lock goes
    // now and the open files take no more writes (the error log is a file
    // opened afresh).
    xb::AbandonOpenFiles();
    // No scope between the fault and here has closed: their call-stack
    // entries still show where the fault was.
    g_innermost = scope.saved;
    session.CaptureFaultStack();
    session.RewindTo(mark);
    const int sig = g_signal;
    const char* what = strsignal(sig);
    ErrorReport r = ForeignError("SYSTEM", std::string(what ? what : "signal") + " (signal " + std::to_string(sig) + ")",
                                 name, Severity::kCatastrophic);
    r.info.sub_code = sig;
    Handle(session, std::move(r));
  }
  g_innermost = &frame;
  std::optional<ErrorReport> report = RunCatching(name, action);
  g_innermost = scope.saved;
  if (report) Handle(session, std::move(*report));
}

}  // namespace shell
