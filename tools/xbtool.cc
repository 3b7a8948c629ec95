// Command dispatch and the helpers every command shares.
#include "tools/xbtool.h"

#include <cstdio>
#include <iostream>

#include "platform/progress_bar.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/os_file.h"

namespace xbtool {

namespace {

// Each entry pairs the name matched against argv[1] with the argument summary and help text that
// Usage prints, and with the handler that receives the arguments after the name.
struct Command {
  const char* name;
  const char* args;
  const char* help;
  int (*run)(const Args&);
};

// Usage prints the commands in this order, and main searches them in the same order.
constexpr Command kCommands[] = {
    {"info", "FILE.DBF", "structure, header and record count", CmdInfo},
    {"dump", "FILE.DBF", "records as UTF-8 CSV (first column * for deleted records)", CmdDump},
    {"keys", "FILE.NTX FILE.DBF", "index keys in index order: recno<TAB>key", CmdKeys},
    {"verify", "FILE.DBF [FILE.NTX ...]", "check the table and its indexes against it", CmdVerify},
    {"create", "FILE.DBF STRUCTURE", "new table from lines NAME,TYPE,WIDTH,DECIMALS", CmdCreate},
    {"load", "FILE.DBF [FILE.NTX ...] < CSV",
     "append the rows of a UTF-8 CSV (first line names the fields), keeping the indexes given",
     CmdLoad},
    {"index", "FILE.DBF FILE.NTX KEY [FOR]", "build an index", CmdIndex},
    {"count", "FILE.DBF [--index FILE.NTX] [--shared] [--for EXPR]",
     "records (deleted ones too) for which EXPR is true, in natural or index order", CmdCount},
};

}  // namespace

// With no name, prints every command under a header and then the exit codes; with a name, prints
// only that command, or nothing if the name is unknown; it returns kExitUsage in every case.
int Usage(std::string_view command) {
  bool any = false;
  for (const Command& c : kCommands) {
    if (!command.empty() && command != c.name) continue;
    if (!any && command.empty()) std::cerr << "usage:\n";
    std::fprintf(stderr, "  xbtool %s %s\n      %s\n", c.name, c.args, c.help);
    any = true;
  }
  if (command.empty()) {
    std::cerr << "exit codes: 0 ok, 1 verify found problems, 2 error, 64 usage\n";
  }
  return kExitUsage;
}

int Fail(const xb::Status& status) { return Fail(status.ToString()); }

int Fail(const std::string& message) {
  // Any active progress bar is cleared first, so the message does not run into the bar's line.
  platform::ProgressBar::ClearActive();
  std::cerr << "xbtool: " << message << "\n";
  return kExitError;
}

xb::Result<std::unique_ptr<xb::Table>> OpenTable(const std::string& path, xb::ShareMode mode,
                                                 bool read_only) {
  xb::OpenOptions opts;
  opts.mode = mode;
  opts.read_only = read_only;
  return xb::Table::Open(xb::ResolvePathCi(path), opts);
}

std::string_view FieldBytes(std::string_view record, const std::vector<xb::FieldDef>& fields,
                            size_t i) {
  // Offsets add up the widths of the fields before field i; with widths 10 and 5, field 1 starts
  // at byte 11.
  size_t off = 1;  // after the deletion flag
  for (size_t k = 0; k < i; ++k) off += fields[k].len;
  // A record too short to reach the field gives an empty view, and substr shortens a field that is
  // only partly present.
  if (off >= record.size()) return {};
  return record.substr(off, fields[i].len);
}

std::string Printable(std::string_view cp852) {
  std::string safe;
  for (char c : cp852) {
    auto u = static_cast<unsigned char>(c);
    // Only control bytes are escaped; bytes from 0x80 up are left for the CP852 conversion.
    if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      safe += buf;
    } else {
      safe += c;
    }
  }
  return xb::cp852::ToUtf8(safe);
}

std::string TrimRight(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  // A string of only blanks, or an empty one, gives an empty string.
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

std::string Trim(std::string_view s) {
  size_t begin = s.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  return TrimRight(s.substr(begin));
}

}  // namespace xbtool

int main(int argc, char** argv) {
  using namespace xbtool;
  // With no command given, prints the full usage and exits with 64.
  if (argc < 2) return Usage();
  std::string_view name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    Usage();
    // Asking for help is not a usage error, so it exits with 0.
    return kExitOk;
  }
  // A tool sees every record; hiding deleted ones is the module's business.
  xb::GetSettings().deleted_hidden = false;
  Args args(argv + 2, argv + argc);
  for (const Command& c : kCommands) {
    if (name == c.name) return c.run(args);
  }
  std::cerr << "xbtool: unknown command '" << name << "'\n";
  // An unknown command prints the full list and exits with kExitUsage.
  return Usage();
}
