/*
 * Drives a whole data-set change through the registered WYBZEST callback, using a built
 * installation and scripted keys. It checks that the month variable and the month field follow the
 * new set, that the work table of the previous set survives, and that an Esc leaves everything on
 * the set already chosen.
 */
#include <filesystem>

#include "shell/datasets.h"
#include "shell/install_fixture.h"
#include "shell/login.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

using testing::InDirectory;
using testing::Installation;
using testing::ShellFixture;

TEST(Wybzest, ChangeRestoresTheMonthAndKeepsWorkTables) {
  Installation inst;
  // The working directory is the installation's root, so the paths the shell builds resolve inside
  // it.
  InDirectory cwd(inst.root());
  // Start on set 1, then change to set 3 (FILIA), then Esc keeps set 3.
  ShellFixture f("{Enter}{Enter}{Down}{Enter}{Esc}", inst.root());
  std::string error;
  ASSERT_TRUE(BuildInstallation(inst.root(), FixtureInstallation::Default(), &error)) << error;
  Session& s = f.session();
  ConnectLogin(s);
  ConnectDataSets(s);
  // The operator is set directly instead of going through the login dialog, so the first keys go
  // straight to the choice of set.
  Login(s).op = Operator{" 0", "ADMIN", "Administrator", 0, "55555"};
  ASSERT_TRUE(s.hooks().choose_data_set(s));
  s.hooks().data_set_ready(s);
  EXPECT_EQ(s.vars().Text("MKCMC"), "2412");
  const std::string work = inst.root() + "/QX/DANE/Z3/robkk.DBF";
  std::filesystem::create_directories(inst.root() + "/QX/DANE/Z3");
  { std::ofstream(inst.root() + "/QX/DANE/Z3/RAPMZKTL.DBF") << "x"; }
  { std::ofstream(work) << "x"; }

  std::vector<xb::Value> none;
  ASSERT_TRUE(s.callbacks().Has("WYBZEST"));
  EXPECT_TRUE((*s.callbacks().Find("WYBZEST"))(s, none).logical());
  EXPECT_EQ(s.vars().Text("MKCMC"), "2502");
  // With MKCMC "2502", WYBZEST builds "M-C " + "25" + "." + "02".
  EXPECT_EQ(s.identity().month_field, "M-C 25.02");
  EXPECT_EQ(s.data_set_name, "Filia 2025");
  EXPECT_TRUE(std::filesystem::exists(work));

  // The Esc makes the choice fail, so the call returns false and the path and month field keep set
  // 3's values.
  EXPECT_FALSE(WYBZEST(s));
  EXPECT_EQ(SETDRVRPATH(s, "05_BA2"), "\\QX\\DANE\\Z3\\");
  EXPECT_EQ(s.identity().month_field, "M-C 25.02");

  // The start of work removes the previous run's tables.
  s.hooks().data_set_ready(s);
  EXPECT_FALSE(std::filesystem::exists(work));
}

}  // namespace
}  // namespace shell
