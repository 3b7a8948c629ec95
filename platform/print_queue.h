// The system's print queues, reached through the CUPS commands `lpstat` and
// `lp`.
//
// The commands are run directly with an argument vector (never through a
// shell), so a queue or file name reaches them as one argument whatever it
// holds.  They run in the C locale, because their answers are read as text,
// with standard input from /dev/null and a time limit after which they are
// killed.  The program names are "lp" and "lpstat" looked up in PATH unless
// the environment variables MZ_LP and MZ_LPSTAT name others (the tests put
// scripts there that log their arguments).
//
// A machine without the commands, or without a running scheduler, has no
// queues and no default; a job sent there fails with a Status that says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"

namespace platform {

// What a finished command left behind.
struct CommandOutput {
  int exit_code = 0;  // the exit status; 128 + signal for a killed command
  std::string out;
  std::string err;
};

// A failure of the print layer: subsystem "PRINTER", the operation (a
// program or step), the file concerned and the system's error code.
xb::Status PrintError(xb::GenCode gen, std::string description, std::string operation = {},
                      std::string filename = {}, int os_errno = 0);

// Runs argv[0] (looked up in PATH when it has no "/") with the arguments
// argv[1..] in the C locale.  An error when the program cannot be started or
// does not end within `timeout_ms`; a program that ends, however it ends, is
// success with its exit code in `output`.
xb::Status RunCommand(const std::vector<std::string>& argv, int timeout_ms, CommandOutput* output);

// The program names in use: $MZ_LP / $MZ_LPSTAT when set and not empty,
// else "lp" / "lpstat".
std::string LpProgram();
std::string LpstatProgram();

// Whether a name may be handed to `lp -d`: not empty, not taken for an
// option (a leading "-") and free of control characters.
bool ValidQueueName(std::string_view name);

// The queues (`lpstat -e`), in the order reported; names that are not
// valid queue names are left out.
xb::Result<std::vector<std::string>> ListPrintQueues(int timeout_ms = 10000);
// The system's default queue (`lpstat -d`); nothing when there is none.
xb::Result<std::optional<std::string>> DefaultPrintQueue(int timeout_ms = 10000);

struct PrintJob {
  std::string queue;
  std::string path;   // the file sent, as it stands
  std::string title;  // the job's title in the queue; empty: lp's own
  bool raw = false;   // "-o raw": the printer gets the bytes unfiltered
};
// Hands the file to the queue: lp -d QUEUE [-o raw] [-t TITLE] -- PATH.
// The lp output (the request id) comes back in `request` when given.
xb::Status SubmitPrintJob(const PrintJob& job, std::string* request = nullptr, int timeout_ms = 30000);

}  // namespace platform
