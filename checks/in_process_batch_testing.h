// For tests that run a check in their own process as `mzktl batch` runs it:
// its messages (standard error of a batch run) and its report lines kept.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "checks/batch_check_io.h"
#include "checks/check.h"

namespace checks::testing {

struct InProcessRun {
  Outcome outcome = Outcome::kFailed;
  std::string told;                 // what the run told, as a batch run writes it
  std::vector<std::string> report;  // the check report's lines of the run
};

inline InProcessRun RunAsBatch(shell::Session& session, const CheckSpec& spec, const BatchSettings& settings) {
  InProcessRun ran;
  std::FILE* err = std::tmpfile();
  BatchCheckIo io(session, spec, settings, err, nullptr);
  ran.outcome = spec.run(session, io);
  std::rewind(err);
  char buf[4096];
  while (std::fgets(buf, sizeof buf, err)) ran.told += buf;
  std::fclose(err);
  ran.report = io.result().report;
  return ran;
}

}  // namespace checks::testing
