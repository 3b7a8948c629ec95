// The batch mode of mzktl: checks and repairs run from a script or a
// nightly job, without a screen or a key.
//
//   mzktl --batch [--root DIR] list [--format text|json]
//   mzktl --batch [--root DIR] run CHECK --operator IDENT [--password-file FILE]
//         [--branch B] [--set S] [--answer ID=VALUE]... [--format text|csv|json]
//         [--wait SECONDS] [--apply]
//   mzktl --batch [--root DIR] journal [RUN] --operator IDENT [--format ...]
//   mzktl --batch [--root DIR] undo RUN --operator IDENT [--apply] [--wait SECONDS]
//   mzktl --help
//
// A run starts as the console's start of work does, unattended
// (shell/unattended_start.h), runs the check over the batch side of the
// check interface and writes what it found to standard output
// (checks/batch_output.h).  journal and undo start the same way, with the
// rights of the repairs' menu, and list or take back a run of the repair
// journal (checks/batch_journal.h); undo's status 1 says records were left
// as another station changed them.  Exit status: 0 nothing found, 1 findings, 2 an
// error (told on standard error, naming the table or file), 64 a usage
// error, 128 + the signal when SIGINT, SIGTERM or SIGHUP stopped the pass
// (the tables closed, the findings up to the stop written).
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace checks {

// `args` without the program's name and without "--batch".  `stop` holds
// the number of a signal that asks the run to end (nullptr: nothing can).
int BatchMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
              const volatile std::sig_atomic_t* stop);

// The same for the program: SIGINT, SIGTERM and SIGHUP stop the run in
// order (a second one ends the process at once), and a reader of the
// output that goes away is a failed write, not a death by SIGPIPE.
int BatchProcessMain(const std::vector<std::string>& args);

// The text of --help: both forms of the program, the options, the exit
// status and every check and repair.
std::string BatchUsage();

}  // namespace checks
