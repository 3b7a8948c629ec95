// For the tests of the delivery specifications' repairs: the module on the
// headless console over a scratch data set, in a working directory of its
// own, and its procedures run by name with a key script.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "checks/module.h"
#include "data/data_testing.h"
#include "xbase/table_testing.h"

namespace specs::testing {

class ModuleFixture : public ::testing::Test {
 protected:
  ModuleFixture() : cwd_(dir_.path()) {
    // The module's connection sets the installation's directories; the
    // fixture's stand for them.
    auto directories = f_.session().hooks().drive_path;
    checks::ConnectModule(f_.session());
    f_.session().hooks().drive_path = directories;
  }

  // Runs the procedure registered as `procedure`, as its menu item does,
  // with the keys of `keys` queued.
  void Run(const char* procedure, std::string_view keys, std::vector<xb::Value> args = {}) {
    f_.shell().Keys(keys);
    const shell::Callback* p = f_.session().callbacks().Find(procedure);
    ASSERT_NE(p, nullptr) << procedure;
    (*p)(f_.session(), args);
  }

  xb::testing::TempDir dir_;
  shell::testing::InDirectory cwd_;
  data::testing::DataFixture f_;
};

}  // namespace specs::testing
