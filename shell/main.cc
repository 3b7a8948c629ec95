// mzktl: the checks-and-repairs module of the warehouse system.
//
//   mzktl [--root DIR] [ARG]
//   mzktl --batch [--root DIR] list | run CHECK ...   (checks/batch_run.h)
//   mzktl --help
//
// --root names the directory that stands for the installation's drive (else
// MZ_ROOT, else "/"); ARG is accepted, as the suite's shell passes one, and
// not used.  --batch anywhere on the line runs a check without a screen.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/batch_run.h"
#include "checks/module.h"
#include "console/console.h"
#include "console/terminal_backend.h"
#include "platform/paths.h"
#include "shell/console_io.h"
#include "shell/errors.h"
#include "shell/menus.h"
#include "session/session.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: mzktl [--root DIR] [ARG]\n       mzktl --batch [--root DIR] list | run CHECK ...\n"
                       "see mzktl --help\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> rest;
  bool batch = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--batch") batch = true;
    else rest.emplace_back(arg);
    if (arg == "--help") batch = true;
  }
  if (batch) return checks::BatchProcessMain(rest);

  std::string root_option;
  std::optional<std::string> free_argument;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      root_option = argv[++i];
    } else if (arg.starts_with("--root=")) {
      root_option = std::string(arg.substr(7));
    } else if (arg.starts_with("--") || free_argument) {
      return Usage();
    } else {
      free_argument = std::string(arg);
    }
  }

  std::string error;
  auto backend = console::TerminalBackend::Open({}, &error);
  if (!backend) {
    std::fprintf(stderr, "mzktl: %s\n", error.c_str());
    return 2;
  }
  console::TerminalBackend* terminal = backend.get();
  console::Console con(std::move(backend));
  shell::Session session(con, platform::InstallRootFrom(root_option));
  shell::UseConsole(session);
  checks::ConnectModule(session);

  int code = 0;
  try {
    shell::RunGuarded(session, "MZKTL3", [&] {
      shell::MZKTL3(session, free_argument ? xb::Value::Char(*free_argument) : xb::Value());
    });
  } catch (const shell::ProgramEnd& end) {
    code = end.code;
  }
  terminal->Close();
  return code;
}
