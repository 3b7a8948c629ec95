/*
 * Runs the module's batch mode from the command line. BatchProcessMain installs the stop signals
 * and calls BatchMain, which parses the arguments into Options and dispatches to list, run,
 * journal or undo. Each command that does work checks its operands and format first, then
 * WorkOptions (operator, wait, answers, code page), and only then builds a BatchRun.
 * BatchRun::Within logs the operator in unattended, runs the work under the error handler and ends
 * the session, and output is formatted and written only after it returns. Exit status is 0, 1 for
 * findings or refusals, 2 for errors, 64 for usage errors, and 128+N after signal N.
 */
#include "checks/batch_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "checks/batch_check_io.h"
#include "checks/batch_journal.h"
#include "checks/batch_output.h"
#include "checks/check.h"
#include "checks/module.h"
#include "console/console.h"
#include "console/headless_backend.h"
#include "data/repair_journal.h"
#include "data/questions.h"
#include "platform/paths.h"
#include "session/session.h"
#include "shell/errors.h"
#include "shell/menus.h"
#include "shell/unattended_start.h"
#include "xbase/cp852.h"

namespace checks {

namespace {

// The usage error's status, 64, as the help text lists it; kError covers every other error.
constexpr int kUsage = 64;
constexpr int kError = 2;

// The optional members tell an option never given apart from one given empty; answers collects
// every --answer in order.
struct Options {
  std::string root;
  std::string command;
  std::vector<std::string> operands;
  std::optional<std::string> format;
  std::string ident;
  std::optional<std::string> password_file;
  std::string branch, set;
  std::vector<std::string> answers;
  std::optional<std::string> wait;
  bool apply = false;
  bool help = false;
};

std::string Utf8(std::string_view cp852) { return xb::cp852::ToUtf8(cp852); }

// Text of the command line (UTF-8) for the module (CP852); nothing when it
// holds a character the code page lacks, which no name or password of the
// installation can hold either.
std::optional<std::string> Cp852(std::string_view utf8) {
  // The text is accepted only when converting it back yields the same UTF-8, so a character
  // outside the code page gives nothing rather than some other character.
  std::string s = xb::cp852::FromUtf8(utf8);
  if (xb::cp852::ToUtf8(s) != utf8) return std::nullopt;
  return s;
}

// Flushed at once so each message appears before any output that follows it.
void Say(std::FILE* err, const std::string& message) {
  std::fprintf(err, "mzktl: %s\n", message.c_str());
  std::fflush(err);
}

// Returns kUsage so that callers can return this call's value directly.
int Usage(std::FILE* err, const std::string& message) {
  Say(err, message);
  std::fprintf(err, "see mzktl --help\n");
  return kUsage;
}

// Options take their value as the next argument or after "=".  False with
// the reason in *error for an unknown option or a missing value.
bool Parse(const std::vector<std::string>& args, Options* o, std::string* error) {
  // Arguments that do not start with "--" are the command and then its operands, so options may
  // come before, between or after them.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with("--")) {
      if (o->command.empty()) o->command = arg;
      else o->operands.push_back(arg);
      continue;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    if (name == "--help" || name == "--apply") {
      // The comma expression sets the error and returns false.
      if (eq != std::string::npos) return *error = name + " takes no value", false;
      (name == "--help" ? o->help : o->apply) = true;
      continue;
    }
    // Refused whatever value follows, with or without "=".
    if (name == "--password") {
      return *error = "a password is never given on the command line: use --password-file FILE or MZ_PASSWORD",
             false;
    }
    std::string value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value as it stands, e.g. "--root --apply" sets the root
      // to "--apply".
      value = args[++i];
    } else {
      return *error = name + " needs a value", false;
    }
    // A repeated option keeps its last value, except --answer, which adds each one.
    if (name == "--root") o->root = value;
    else if (name == "--format") o->format = value;
    else if (name == "--operator") o->ident = value;
    else if (name == "--password-file") o->password_file = value;
    else if (name == "--branch") o->branch = value;
    else if (name == "--set") o->set = value;
    else if (name == "--answer") o->answers.push_back(value);
    else if (name == "--wait") o->wait = value;
    else return *error = "unknown option " + name, false;
  }
  return true;
}

std::string MenuRouteText(const CheckSpec& spec) {
  std::string out;
  // The menu names are CP852 and are joined with " > " after conversion.
  for (const std::string& item : spec.menu_path) out += (out.empty() ? "" : " > ") + Utf8(item);
  return out;
}

// Writes one line per value of each question, with the button text after it and "(without
// --answer)" on the value whose 1-based position equals q.unattended; a question with open values
// adds a line with its open_values text.
std::string AnswerLines(const std::vector<shell::Question>& questions) {
  std::string out;
  for (const shell::Question& q : questions) {
    for (size_t v = 0; v < q.values.size(); ++v) {
      std::string line = "    --answer " + q.id + "=" + q.values[v];
      // Pads with spaces to at least 30 characters and always at least two past the text, e.g. a
      // 20-character line grows to 30 and a 35-character one to 37.
      line.resize(std::max<size_t>(line.size() + 2, 30), ' ');
      line += v < q.buttons.size() ? Utf8(q.buttons[v]) : "";
      if (static_cast<int>(v) + 1 == q.unattended) line += "  (without --answer)";
      out += line + "\n";
    }
    if (!q.open_values.empty()) out += "    --answer " + q.id + "=" + q.open_values + "\n";
  }
  return out;
}

std::string ListText() {
  std::string out;
  for (const CheckSpec& spec : AllChecks()) {
    out += spec.name + "  (" + (spec.repair ? "repair" : "check") + ")  " + MenuRouteText(spec) + "\n";
    out += "    " + spec.summary + "\n";
    out += AnswerLines(spec.questions);
  }
  // The data layer's questions follow the checks, each under its own text.
  out += "any check or repair, when a table it opens asks so:\n";
  for (const shell::Question& q : data::AnswerableQuestions()) {
    out += "    \"" + Utf8(q.text) + "\"\n" + AnswerLines({q});
  }
  return out;
}

std::string ListJson() {
  std::string out = "[";
  bool first = true;
  for (const CheckSpec& spec : AllChecks()) {
    // Built by hand, with a comma before every entry but the first, so the array stays valid JSON.
    out += std::string(first ? "" : ",") + "\n  {\"name\": " + JsonString(spec.name) +
           ", \"repair\": " + (spec.repair ? "true" : "false") + ", \"menu_path\": [";
    first = false;
    for (size_t i = 0; i < spec.menu_path.size(); ++i) out += (i ? ", " : "") + JsonString(Utf8(spec.menu_path[i]));
    out += "], \"procedure\": " + JsonString(spec.procedure) + ", \"summary\": " + JsonString(spec.summary) +
           ", \"questions\": [";
    for (size_t k = 0; k < spec.questions.size(); ++k) {
      const shell::Question& q = spec.questions[k];
      out += std::string(k ? ", " : "") + "{\"id\": " + JsonString(q.id) + ", \"values\": [";
      for (size_t v = 0; v < q.values.size(); ++v) {
        out += std::string(v ? ", " : "") + "{\"value\": " + JsonString(q.values[v]) +
               ", \"text\": " + JsonString(v < q.buttons.size() ? Utf8(q.buttons[v]) : "") + "}";
      }
      // unattended is a 1-based position in values; outside 1..size it names no value and is
      // written as null.
      const bool valued = q.unattended >= 1 && static_cast<size_t>(q.unattended) <= q.values.size();
      out += "]";
      if (!q.open_values.empty()) out += ", \"open\": " + JsonString(q.open_values);
      out += ", \"unattended\": " +
             (valued ? JsonString(q.values[static_cast<size_t>(q.unattended - 1)]) : std::string("null")) + "}";
    }
    out += "]}";
  }
  return out + "\n]\n";
}

bool Write(std::FILE* out, std::FILE* err, const std::string& text) {
  // Empty text writes nothing but is still flushed; a short write or a failed flush is told with
  // errno's text and gives false.
  if ((text.empty() || std::fwrite(text.data(), 1, text.size(), out) == text.size()) && std::fflush(out) == 0) {
    return true;
  }
  Say(err, std::string("cannot write the output: ") + std::strerror(errno));
  return false;
}

// CSV is allowed only where `csv` says so; list writes text or JSON alone.
std::optional<BatchFormat> FormatNamed(std::string_view name, bool csv) {
  if (name == "text") return BatchFormat::kText;
  if (name == "json") return BatchFormat::kJson;
  if (name == "csv" && csv) return BatchFormat::kCsv;
  return std::nullopt;
}

// Every question a run of the check may be asked: its own, then those of the
// data layer on the way to its tables.
std::vector<shell::Question> Answerable(const CheckSpec& spec) {
  // The check's own questions come first and the data layer's after them.
  std::vector<shell::Question> all = spec.questions;
  for (const shell::Question& q : data::AnswerableQuestions()) all.push_back(q);
  return all;
}

// The answers of the options, each by a question of the check (or of the
// data layer) and a value it takes.
bool TakeAnswers(const CheckSpec& spec, const std::vector<std::string>& given, BatchSettings* settings,
                 std::string* error) {
  const std::vector<shell::Question> answerable = Answerable(spec);
  for (const std::string& a : given) {
    // Without "=" the whole text is taken as the id and reported like an unknown one, together
    // with the ids the run may be asked.
    const size_t eq = a.find('=');
    const std::string id = a.substr(0, eq);
    const shell::Question* q = nullptr;
    // The last question with the id wins, so a data-layer question sharing an id with the check's
    // own would take the answer.
    for (const shell::Question& each : answerable) {
      if (each.id == id) q = &each;
    }
    if (eq == std::string::npos || !q) {
      std::string ids;
      for (const shell::Question& each : answerable) ids += (ids.empty() ? "" : ", ") + each.id;
      return *error = "--answer " + a + ": " + spec.name + " asks " + (ids.empty() ? "nothing" : ids), false;
    }
    const std::string value = a.substr(eq + 1);
    // A value must be one of the listed values or, for a question with open values, any nonempty
    // text; e.g. such a question takes "x" but not an empty value.
    if (std::find(q->values.begin(), q->values.end(), value) == q->values.end() &&
        (q->open_values.empty() || value.empty())) {
      std::string values;
      for (const std::string& v : q->values) values += (values.empty() ? "" : " | ") + v;
      if (!q->open_values.empty()) values += (values.empty() ? "" : " | ") + q->open_values;
      return *error = "--answer " + a + ": " + id + " takes " + (values.empty() ? "no answer" : values), false;
    }
    // A question answered twice keeps the later answer.
    settings->answers[id] = value;
  }
  return true;
}

// The password of the run: the first line of the file, else MZ_PASSWORD,
// else none.
bool ReadPassword(const Options& o, std::string* password, std::string* error) {
  // Without a file, MZ_PASSWORD is used, or an empty password when it is unset.
  if (!o.password_file) {
    const char* env = std::getenv("MZ_PASSWORD");
    *password = env ? env : "";
    return true;
  }
  std::ifstream f(*o.password_file, std::ios::binary);
  if (!f) return *error = "cannot read the password file " + *o.password_file + ": " + std::strerror(errno), false;
  // Only the first line is read; an empty file gives an empty password, and a CR left by a CRLF
  // line end is removed.
  std::getline(f, *password);
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return true;
}

// What every command that starts work takes besides its own: the
// operator, names in the code page, the wait and the answers.  0, or the
// status of the usage error told.
int WorkOptions(const Options& o, const CheckSpec& spec, std::FILE* err, BatchSettings* settings) {
  // Checked in order, with the first failure told: an operator is given, the wait, the answers,
  // then the code page.
  if (o.ident.empty()) return Usage(err, o.command + " needs the operator: --operator IDENT");
  if (o.wait) {
    char* end = nullptr;
    settings->wait_seconds = std::strtod(o.wait->c_str(), &end);
    // strtod must consume the whole nonempty text, and the !(x >= 0) test also rejects NaN; e.g.
    // "1.5" passes while "30s" and "-1" fail.
    if (o.wait->empty() || *end != '\0' || !(settings->wait_seconds >= 0) || settings->wait_seconds > 86400) {
      return Usage(err, "--wait takes seconds, from 0 to 86400");
    }
  }
  std::string error;
  if (!TakeAnswers(spec, o.answers, settings, &error)) return Usage(err, error);
  // An empty branch or set passes, since the empty text converts both ways; Within relies on these
  // checks when it dereferences Cp852.
  if (!Cp852(o.ident) || !Cp852(o.branch) || !Cp852(o.set)) {
    return Usage(err, "--operator, --branch and --set take characters of code page 852 only");
  }
  return 0;
}

// A run's work in the surroundings of the console's start of work: the
// operator logged in, the branch and data set chosen, the register of
// running modules; all of it ended with the run.
class BatchRun {
 public:
  // Members are built in declaration order, which this list follows: the wait is read from
  // `settings` before they are moved into io_, the console takes ownership of backend_, the
  // session uses the console and io_ uses the session.
  BatchRun(const Options& o, const CheckSpec& spec, BatchSettings settings, std::FILE* err,
      const volatile std::sig_atomic_t* stop)
      : o_(o), spec_(spec), err_(err), wait_seconds_(settings.wait_seconds),
        backend_(new console::HeadlessBackend()), con_(std::unique_ptr<console::Backend>(backend_)),
        session_(con_, platform::InstallRootFrom(o.root)),
        io_(std::make_shared<BatchCheckIo>(session_, spec, std::move(settings), err, stop)) {
    // The module is connected and io_ set before any work, so every dialog of the run goes through
    // BatchCheckIo.
    ConnectModule(session_);
    session_.set_io(io_);
    // Whatever asks the console directly gets Esc from it; what it asked
    // must not be lost.
    backend_->set_on_wait([this](const console::Screen& shown) { io_->UnattendedDialog(shown); });
  }

  // Starts the work as the operator of the options with the password
  // of the options (a password of characters the code page lacks is
  // nobody's), runs `work` under the error handler unless a signal came
  // first, and ends the work.  Nothing when the work started; else the
  // exit status, the reason told.
  std::optional<int> Within(const std::function<void()>& work) {
    // A failure to read the password is told and gives kError before any login.
    std::string password, error;
    if (!ReadPassword(o_, &password, &error)) {
      Say(err_, error);
      return kError;
    }
    const std::optional<std::string> coded = Cp852(password);
    // The plain copy is overwritten once its CP852 form is taken.
    std::fill(password.begin(), password.end(), '\0');
    try {
      shell::Procedure proc(session_, "MZKTLB", __LINE__);
      shell::MakeModuleVariables(session_);
      shell::UnattendedStart start;
      // The Cp852 results are dereferenced unchecked because WorkOptions already refused an
      // operator, branch or set it cannot convert; the operator is uppercased.
      start.ident = xb::cp852::Upper(*Cp852(o_.ident));
      start.password = coded ? *coded : std::string("\x01");
      start.branch = *Cp852(o_.branch);
      start.set = *Cp852(o_.set);
      start.menu_path = spec_.menu_path;
      shell::StartResult started;
      // The login runs under the error handler like the work, so a run-time error in it also ends
      // in ProgramEnd.
      shell::RunGuarded(session_, "MZKTLB", [&] { started = shell::StartUnattended(session_, start); });
      // The password is cleared as soon as the login has read it.
      std::fill(start.password.begin(), start.password.end(), '\0');
      // A refused login ends the session first; a code equal to kUsage is then told as a usage
      // error, and any other code is noted as an error and returned.
      if (started.code != 0) {
        Close();
        if (started.code == kUsage) return Usage(err_, started.message);
        io_->Note(started.message, true);
        return started.code;
      }
      // The data layer's own waits last as long as the run allows.
      session_.vars().Public("PRNTF", xb::Value::Num(wait_seconds_));
      session_.vars().Public("PRNTR", xb::Value::Num(wait_seconds_));
      // A signal that arrived during the login skips the work; the session is still closed below.
      if (io_->stop_signal() == 0) shell::RunGuarded(session_, spec_.procedure, work);
    } catch (const shell::ProgramEnd&) {
      // Only the error handler ends the program in a batch run; what it
      // said went to standard error from its dialogs.
      ended_on_error_ = true;
      io_->Note("the run ended on a run-time error (see ERRORLOG)", true);
    }
    // Reached after normal work and after a run-time error alike, so the session always ends
    // there; nullopt tells the caller the work got under way.
    Close();
    return std::nullopt;
  }

  shell::Session& session() { return session_; }
  BatchCheckIo& io() { return *io_; }
  bool ended_on_error() const { return ended_on_error_; }

 private:
  void Close() { shell::EndUnattended(session_); }

  const Options& o_;
  const CheckSpec& spec_;
  std::FILE* err_;
  double wait_seconds_;
  // Not owned, since con_ holds it in a unique_ptr; kept to reach the headless backend's own
  // setter.
  console::HeadlessBackend* backend_;
  console::Console con_;
  shell::Session session_;
  std::shared_ptr<BatchCheckIo> io_;
  bool ended_on_error_ = false;
};

// Checks run in order: one operand, a known check name, a format, --apply only for a repair, then
// WorkOptions; any failure returns 64 before a BatchRun exists.
int RunCommand(const Options& o, std::FILE* out, std::FILE* err, const volatile std::sig_atomic_t* stop) {
  if (o.operands.size() != 1) return Usage(err, "run takes the name of one check; see mzktl --batch list");
  const CheckSpec* spec = FindCheck(o.operands[0]);
  if (!spec) {
    std::string names;
    for (const CheckSpec& s : AllChecks()) names += (names.empty() ? "" : ", ") + s.name;
    return Usage(err, "no check or repair named " + o.operands[0] + "; there are: " + names);
  }
  const std::optional<BatchFormat> format = FormatNamed(o.format.value_or("text"), true);
  if (!format) return Usage(err, "--format is text, csv or json");
  BatchSettings settings;
  if (o.apply && !spec->repair) return Usage(err, "--apply is for repairs; " + spec->name + " changes no data");
  settings.apply = o.apply;
  if (const int usage = WorkOptions(o, *spec, err, &settings)) return usage;

  BatchRun run(o, *spec, std::move(settings), err, stop);
  std::optional<Outcome> outcome;
  // A value here is the status of a login that did not start, and nothing goes to standard output
  // then.
  if (const std::optional<int> refused = run.Within([&] { outcome = spec->run(run.session(), run.io()); })) {
    return *refused;
  }
  // outcome stays empty when the work threw or never ran, which counts as failed unless a signal
  // came.
  if (run.ended_on_error()) outcome = Outcome::kFailed;
  BatchCheckIo& io = run.io();
  BatchResult& r = io.result();
  const int signal = io.stop_signal();
  // A signal or a stopped check comes before everything else, then a missing or failed outcome;
  // e.g. a check that found rows but was interrupted by SIGTERM reports "stopped".
  r.outcome = signal != 0 || outcome == Outcome::kStopped ? "stopped"
              : !outcome || outcome == Outcome::kFailed ? "failed"
              : outcome == Outcome::kFound             ? "found"
                                                        : "nothing-found";
  int code = kError;
  // A signal N exits 128+N, so SIGTERM (15) gives 143; an error told through the io gives 2 even
  // when the check found something; otherwise findings give 1 and none give 0.
  if (signal != 0) code = 128 + signal;
  else if (io.error_told() || !outcome || outcome == Outcome::kFailed) code = kError;
  else if (outcome == Outcome::kStopped) code = kError;
  else code = outcome == Outcome::kFound ? 1 : 0;
  if (outcome == Outcome::kStopped && signal == 0) Say(err, "the check ended before its pass was done");

  // The progress bar on standard error is cleared before the output goes out.
  io.ClearBars();
  if (*format == BatchFormat::kCsv) {
    // The CSV is the findings' table alone.
    for (const std::string& line : r.report) Say(err, "report: " + line);
  }
  // The findings are written even after a stop or a failure, so what was listed up to then still
  // reaches standard output; a failed write turns the status into kError.
  if (!Write(out, err, FormatResult(r, *format))) return kError;
  return code;
}

// The journal and its undo ask the rights of the repairs' menu.
const CheckSpec& JournalSpec(const std::string& command) {
  static const std::map<std::string, CheckSpec> specs = [] {
    std::map<std::string, CheckSpec> m;
    for (const char* name : {"journal", "undo"}) {
      CheckSpec spec;
      spec.name = name;
      spec.menu_path = {"2 Funkcje odbudowy bazy"};
      spec.procedure = "MZKTLB";
      spec.repair = true;
      m[name] = spec;
    }
    return m;
  }();
  return specs.at(command);
}

std::string Told(const xb::Status& st) {
  const xb::ErrorInfo& e = st.info();
  // Prefers the error's description to the status text and appends the file name when there is
  // one, both converted from CP852.
  std::string text = Utf8(e.description.empty() ? st.ToString() : e.description);
  if (!e.filename.empty()) text += " (" + Utf8(e.filename) + ")";
  return text;
}

// `journal [RUN]` and `undo RUN [--apply]`.
int JournalCommand(const Options& o, std::FILE* out, std::FILE* err, const volatile std::sig_atomic_t* stop) {
  const bool undo = o.command == "undo";
  // undo needs exactly one run, journal zero or one.
  if (undo ? o.operands.size() != 1 : o.operands.size() > 1) {
    return Usage(err, undo ? "undo takes the run to take back: undo RUN" : "journal takes at most one run");
  }
  const std::optional<BatchFormat> format = FormatNamed(o.format.value_or("text"), true);
  if (!format) return Usage(err, "--format is text, csv or json");
  if (o.apply && !undo) return Usage(err, "--apply is for undo; journal changes no data");
  const CheckSpec& spec = JournalSpec(o.command);
  BatchSettings settings;
  settings.apply = o.apply;
  if (const int usage = WorkOptions(o, spec, err, &settings)) return usage;
  const std::string run_id = o.operands.empty() ? std::string() : o.operands[0];

  BatchRun run(o, spec, std::move(settings), err, stop);
  std::string text, counts;
  int code = 0;
  // Notes the error on the io and marks the status; it returns nothing, so `return fail(...)` just
  // ends the work lambda.
  auto fail = [&](const std::string& message) {
    run.io().Note(message, true);
    code = kError;
  };
  const std::optional<int> refused = run.Within([&] {
    shell::Session& s = run.session();
    // Without a run, the command lists every run of the journal.
    if (run_id.empty()) {
      auto runs = data::ListRepairRuns(s);
      if (!runs.ok()) return fail("the repair journal cannot be read: " + Told(runs.status()));
      text = FormatRuns(*runs, *format);
      return;
    }
    auto rows = data::ListRepairRun(s, run_id);
    if (!rows.ok()) return fail("the repair journal cannot be read: " + Told(rows.status()));
    // A run with no rows is treated as unknown, as the help text says.
    if (rows->empty()) return fail("no run " + run_id + " in the repair journal");
    if (!undo) {
      text = FormatRunRows(run_id, *rows, *format);
      return;
    }
    UndoListing listing;
    listing.run = run_id;
    listing.applied = o.apply;
    // Dry run or apply follows --apply; each journal row the undo writes, or would write, reaches
    // the callback and is kept for the listing.
    auto result = data::UndoRepairRun(s, run_id, o.apply ? data::JournalMode::kApply : data::JournalMode::kDryRun,
                                      [&](const data::JournalRow& r) { listing.changes.push_back(r); });
    if (!result.ok()) return fail("undo of run " + run_id + ": " + Told(result.status()));
    listing.result = std::move(*result);
    text = FormatUndo(listing, *format);
    counts = UndoCounts(listing);
    // Status 1 when any record was refused, 0 otherwise.
    code = listing.result.refused.empty() ? 0 : 1;
  });
  // A login that did not start returns its status first.
  if (refused) return *refused;
  // A signal exits 128+N before anything is written, whereas run still writes its findings.
  if (run.io().stop_signal() != 0) return 128 + run.io().stop_signal();
  // A run-time error or a noted failure gives 2, with nothing on standard output.
  if (run.ended_on_error() || code == kError) return kError;
  run.io().ClearBars();
  // The CSV carries only its table, so the counts line goes to standard error; text and JSON hold
  // it inside.
  if (*format == BatchFormat::kCsv && !counts.empty()) Say(err, counts);
  return Write(out, err, text) ? code : kError;
}

// Set only by OnStop and read through the `stop` pointer, hence volatile sig_atomic_t.
volatile std::sig_atomic_t g_stop = 0;

// Records which signal came; the run reads it back through stop_signal to pick 128+N.
void OnStop(int signal) { g_stop = signal; }

}  // namespace

// The text ends with the list from ListText, so it shows every check of AllChecks.
std::string BatchUsage() {
  return "usage: mzktl [--root DIR] [ARG]\n"
         "       mzktl --batch [--root DIR] list [--format text|json]\n"
         "       mzktl --batch [--root DIR] run CHECK --operator IDENT [options]\n"
         "       mzktl --batch [--root DIR] journal [RUN] --operator IDENT [options]\n"
         "       mzktl --batch [--root DIR] undo RUN --operator IDENT [--apply] [options]\n"
         "       mzktl --help\n"
         "\n"
         "Without --batch the module runs at the console (a terminal of at least\n"
         "80x25).  ARG is accepted, as the suite's shell passes one, and not used.\n"
         "\n"
         "With --batch a check or repair runs without a screen, for scripts and\n"
         "nightly jobs, on the branch and data set named, as the operator named:\n"
         "  --root DIR            the directory that stands for the installation's\n"
         "                        drive (else MZ_ROOT, else /)\n"
         "  --operator IDENT      the operator; the login's checks and the rights of\n"
         "                        the check's menu items apply\n"
         "  --password-file FILE  the operator's password: the first line of FILE,\n"
         "                        else the environment variable MZ_PASSWORD; never\n"
         "                        on the command line\n"
         "  --branch B            the branch, by code or number\n"
         "  --set S               the data set, by number or name; either may be left\n"
         "                        out when the operator may use only one\n"
         "  --answer ID=VALUE     the answer to the check's question ID (see list);\n"
         "                        without it a question takes the answer shown as\n"
         "                        \"without --answer\", which never changes data\n"
         "  --format F            text (default), csv or json; with csv the check\n"
         "                        report's lines go to standard error\n"
         "  --wait SECONDS        the longest wait for a table or record another\n"
         "                        station holds (default 30)\n"
         "  --apply               lets a repair change records; without it a repair\n"
         "                        is a dry run\n"
         "\n"
         "journal lists the runs of the repair journal of the data set (run, date,\n"
         "time, operator, repair, fields and records changed); with RUN, the fields\n"
         "that run changed (table, record, key, field, old and new value, kind).\n"
         "undo RUN takes a run back: without --apply a dry run that lists what it\n"
         "would restore and changes nothing; with --apply every record still as\n"
         "the repair left it gets its old values back, and a record changed since\n"
         "is left as it is and listed as REFUSED (exit status 1).  Both need the\n"
         "rights of the menu \"2 Funkcje odbudowy bazy\".  An unknown run is an\n"
         "error.\n"
         "\n"
         "The findings go to standard output, messages and a progress bar (on a\n"
         "terminal) to standard error.  The check's lines go to the check report\n"
         "RAPMZKTL.DBF of the data set, after those already there.\n"
         "\n"
         "Exit status: 0 nothing found, 1 findings, 2 an error (told on standard\n"
         "error), 64 a usage error, 128+N when signal N (SIGINT, SIGTERM, SIGHUP)\n"
         "stopped the run: the tables are closed and the findings up to the stop\n"
         "written.\n"
         "\n"
         "Checks and repairs (the menus' names):\n" +
         ListText();
}

int BatchMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
              const volatile std::sig_atomic_t* stop) {
  Options o;
  std::string error;
  if (!Parse(args, &o, &error)) return Usage(err, error);
  // --help, or the command help, comes before any other command and its options.
  if (o.help || o.command == "help") return Write(out, err, BatchUsage()) ? 0 : kError;
  if (o.command == "list") {
    if (!o.operands.empty()) return Usage(err, "list takes no operands");
    // list takes no CSV, so FormatNamed is told CSV is not allowed.
    const std::optional<BatchFormat> format = FormatNamed(o.format.value_or("text"), false);
    if (!format) return Usage(err, "list writes text or json");
    return Write(out, err, *format == BatchFormat::kJson ? ListJson() : ListText()) ? 0 : kError;
  }
  if (o.command == "run") return RunCommand(o, out, err, stop);
  if (o.command == "journal" || o.command == "undo") return JournalCommand(o, out, err, stop);
  // Reached only when no known command matched; an empty command gets its own message.
  if (o.command.empty()) return Usage(err, "--batch needs a command: list, run, journal or undo");
  return Usage(err, "unknown command " + o.command);
}

int BatchProcessMain(const std::vector<std::string>& args) {
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  // No restart: a wait in progress ends at once.  A second signal finds
  // the default action back and ends the process.
  sa.sa_flags = SA_RESETHAND;
  // Installed for the three signals the help text names.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  // Ignored so that a closed output pipe makes the write fail and be told by Write, instead of
  // ending the process with no message.
  std::signal(SIGPIPE, SIG_IGN);
  return BatchMain(args, stdout, stderr, &g_stop);
}

}  // namespace checks
