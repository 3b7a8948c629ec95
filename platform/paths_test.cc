/*
 * Tests MapPath and InstallRootFrom against a fresh temporary root that holds
 * qx/Instal/velthelp.dbf, so matching without regard to letter case has real directories to find.
 * The cases check that existing components take their spelling from disk, that new ones keep the
 * spelling given, that ".." above the root or the current directory is refused, and the order in
 * which the root setting is chosen.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace platform {
namespace {

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "mzpaths-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of tmpl in place, which is why its buffer is passed and then
    // copied into root_.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // The directory is spelled in mixed case, so an upper-case input such as "\QX\INSTAL" only
    // matches it by the case-free lookup.
    fs::create_directories(root_ + "/qx/Instal");
    std::ofstream(root_ + "/qx/Instal/velthelp.dbf") << "x";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

TEST_F(PathsTest, WindowsPathsLandUnderTheRootInAnyLetterCase) {
  const struct {
    const char* in;
    std::string want;
  } cases[] = {
      {"\\QX\\INSTAL\\", root_ + "/qx/Instal/"},
      {"C:\\QX\\INSTAL\\VELTHELP.DBF", root_ + "/qx/Instal/velthelp.dbf"},
      {"d:/qx/instal", root_ + "/qx/Instal"},
      {"C:", root_},
      {"\\QX\\.\\INSTAL\\..\\INSTAL\\NOWY.DBF", root_ + "/qx/Instal/NOWY.DBF"},  // a new file keeps its spelling
      {"\\QX\\NOWY\\", root_ + "/qx/NOWY/"},
  };
  for (const auto& c : cases) {
    // value_or turns a refused path into a readable string, so a refusal shows up as a plain
    // mismatch.
    EXPECT_EQ(MapPath(root_, c.in).value_or("(refused)"), c.want) << c.in;
  }
}

TEST_F(PathsTest, ClimbingAboveTheRootIsRefused) {
  for (const char* in : {"\\..\\etc\\passwd", "C:\\QX\\..\\..\\etc", "..\\X.DBF", "A\\..\\..\\X"}) {
    EXPECT_FALSE(MapPath(root_, in)) << in;
  }
  // A relative ".." that stays inside the current directory is resolved and stays relative:
  // "DANE\..\X.DBF" becomes "X.DBF".
  EXPECT_EQ(MapPath(root_, "DANE\\..\\X.DBF").value_or(""), "X.DBF");
}

TEST(InstallRootTest, OptionThenEnvironmentThenSlash) {
  // The order of these calls matters: the option wins while MZ_ROOT is set, then MZ_ROOT is used
  // with its trailing slash stripped, and only after unsetenv does "/" apply.
  setenv("MZ_ROOT", "/srv/velt/", 1);
  EXPECT_EQ(InstallRootFrom("/opt/inst//"), "/opt/inst");
  EXPECT_EQ(InstallRootFrom(""), "/srv/velt");
  unsetenv("MZ_ROOT");
  EXPECT_EQ(InstallRootFrom(""), "/");
  // With the root "/" no double slash appears, and since nothing exists there the components keep
  // the spelling given.
  EXPECT_EQ(MapPath("/", "\\QX\\INSTAL\\").value_or(""), "/QX/INSTAL/");
}

}  // namespace
}  // namespace platform
