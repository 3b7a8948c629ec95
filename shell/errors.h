// Run-time errors.  A division by zero yields 0; a sharing conflict on open
// or append is a failed result the caller tests; a printer fault asks the
// operator what to do.  Every other error, whether a RuntimeError raised by
// the module, any other C++ exception, or a fatal signal inside an action,
// ends in one place: it is logged in "ERRORLOG.DBF" of the installation
// directory with the full report, shown in the error box with "Koniec" and
// "Wydruk", and the program ends in order (tables closed, terminal
// restored, exit code 0).
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "session/runtime_error.h"
#include "session/session.h"
#include "xbase/status.h"
#include "xbase/value.h"

namespace shell {

// A printer fault: the bell and the question "BŁĄD WYDRUKU !...".  Returns
// when the print operation is to be tried again, with print output sent to
// a file of the current directory from now on when the operator chose "Do
// zbioru" and named one ("NUL" discards it).  "Wyjście z modułu" ends the
// program.
void PrinterFault(Session& session);
// The host file of a name typed after "Do zbioru"; empty when the name is
// not a plain file name of at most eight characters.
std::string PrintFileFor(std::string_view name);

// Everything the handler reports about one fatal error.
struct ErrorReport {
  xb::ErrorInfo info;
  Severity severity = Severity::kError;
  std::vector<xb::Value> args;
  std::vector<CallFrame> stack;  // outermost first, as the session keeps it
};

// The full report: sections separated by lines of 70 "*", lines ended by CR
// LF, CP852.  Registry values that hold an operator's password check value
// are left out, with a line saying so.
std::string FullReport(Session& session, const ErrorReport& report);
// Appends the log record; false when the table cannot be opened or written.
bool AppendErrorLog(Session& session, const ErrorReport& report, const std::string& full_report);
// Appends the report and a form feed to `path`; false when it cannot.
bool AppendErrorsTxt(const std::string& path, const std::string& full_report);
// The text of the error box.
std::string ErrorBoxText(Session& session, const ErrorReport& report);

// The fatal path: logout, log record, error box, "ERRORS.TXT" on "Wydruk",
// then the orderly end.  Never returns.
[[noreturn]] void HandleFatalError(Session& session, const ErrorReport& report);

// Runs `action` so that any error inside it reaches the handler: a C++
// exception is caught here, and a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) jumps back here first.  The jump skips whatever would
// have released locks or finished a change, so after a fatal signal every
// lock of the process is released at once and the open tables take no more
// writes (xb::AbandonOpenFiles) before the handler logs and asks.  A SIGBUS
// of a read from a table another program cut shorter is no fatal signal:
// the file layer turns it into a failed read.  A fault inside the handler
// itself is not handled again: the terminal is put back and the process
// ends by that signal.  ProgramEnd passes through.
void RunGuarded(Session& session, std::string_view name, const std::function<void()>& action);

}  // namespace shell
