// An installation of two branches and three data sets (two in the first
// branch), each set in a directory of its own, for the functions that work
// in every data set; and the run of such a function as a batch run runs it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "checks/batch_check_io.h"
#include "checks/in_process_batch_testing.h"
#include "checks/check.h"
#include "checks/module.h"
#include "data/data_testing.h"
#include "shell/install_fixture.h"
#include "xbase/table_testing.h"

namespace maintenance::testing {

inline const char* const kSets[] = {"\\QX\\DANE\\Z1\\", "\\QX\\DANE\\Z2\\", "\\QX\\DANE\\Z3\\"};

class AllDataSetsFixture : public ::testing::Test {
 protected:
  // `adjust` changes the installation before it is written (the systems
  // of a set, its keys).
  explicit AllDataSetsFixture(const std::function<void(shell::FixtureInstallation&)>& adjust = {})
      : cwd_(dir_.path()) {
    auto directories = f_.session().hooks().drive_path;
    checks::ConnectModule(f_.session());
    f_.session().hooks().drive_path = directories;
    f_.session().vars().Public("NSSS", data::testing::C(""));
    shell::FixtureInstallation inst = shell::FixtureInstallation::Default();
    for (size_t i = 0; i < inst.sets.size(); ++i) {
      inst.sets[i].dir = kSets[i % 3];
      inst.sets[i].keys = {"00_MAG", "05_BA1", "05_BA2", "05_DO1", "04_BA0"};
    }
    if (adjust) adjust(inst);
    std::string error;
    EXPECT_TRUE(shell::BuildInstallation(f_.root(), inst, &error)) << error;
  }

  std::string Host(const std::string& dir, const char* file) { return f_.Host(dir) + file; }

  // Runs the check as `mzktl batch` would, with the changes applied; what it
  // told goes to told_, its report lines (UTF-8) to report_.
  checks::Outcome Run(const checks::CheckSpec& spec, std::map<std::string, std::string> answers) {
    checks::BatchSettings settings;
    settings.answers = std::move(answers);
    settings.apply = true;
    settings.wait_seconds = 1;
    checks::testing::InProcessRun ran = checks::testing::RunAsBatch(f_.session(), spec, settings);
    told_ = std::move(ran.told);
    report_ = std::move(ran.report);
    return ran.outcome;
  }

  xb::testing::TempDir dir_;
  shell::testing::InDirectory cwd_;
  data::testing::DataFixture f_;
  std::string told_;
  std::vector<std::string> report_;
};

}  // namespace maintenance::testing
