// Files the module makes in the directories the stations share (the
// installation directory, the data directories, the current directory of
// the suite): a symbolic link planted at the name must make the write fail,
// never carry it into the file the link points to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/fd_io.h"
#include "shell/datasets.h"
#include "shell/ini.h"
#include "shell/install_fixture.h"
#include "shell/login.h"
#include "shell/memfile.h"
#include "shell/password.h"
#include "shell/running_modules.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

using testing::InDirectory;
using testing::Installation;
using testing::ShellFixture;

// Each Place gets a fresh installation and moves the current directory into its root, so relative
// names such as "WYDRUK.PRN" land there. The members are set up in declaration order: the
// installation comes before the directory change and the fixture, since both use its root.
struct Place {
  Installation inst;
  InDirectory cwd{inst.root()};
  ShellFixture f;
  explicit Place(std::string_view keys) : f(keys, inst.root()) {
    std::string error;
    EXPECT_TRUE(BuildInstallation(inst.root(), FixtureInstallation::Default(), &error)) << error;
    ConnectLogin(f.session());
  }
  std::string Installed(const std::string& name) const { return inst.root() + "/QX/INSTAL/" + name; }
};

struct Creation {
  const char* what;
  const char* keys;
  // The file, under the installation root.
  std::function<std::string(const Place&)> file;
  std::function<void(Place&)> create;
};

// The (void) casts drop results because a write refused at a planted link may return failure,
// which is what the test wants.
const Creation kCreations[] = {
    {"register of running modules (an INI file of the installation)", "",
     [](const Place& p) { return p.Installed("RejStart.ini"); },
     [](Place& p) { (void)RegisterModule(p.f.session()); }},
    {"INI file rewritten in place", "", [](const Place& p) { return p.Installed("WPARVAL.INI"); },
     [](Place& p) {
       (void)UpdateIniFile(p.Installed("WPARVAL.INI"), [](IniFile& ini) {
         ini.Set("SYSTEM", "CARD", "1");
         return true;
       });
     }},
    {"memory file of a data directory", "", [](const Place& p) { return p.inst.root() + "/QX/DANE/Z1/kcmem.mem"; },
     [](Place& p) { (void)WriteMemFile(p.inst.root() + "/QX/DANE/Z1/kcmem.mem", {{"MKCMC", xb::Value::Char("2501")}}); }},
    {"last identifier", "ADMIN{Enter}", [](const Place& p) { return p.inst.root() + "/LAST_ID.CFG"; },
     [](Place& p) { ASSERT_TRUE(UZYTKOWNIK(p.f.session())); }},
    {"remembered data set", "{Enter}{Enter}", [](const Place& p) { return p.inst.root() + "/LAST_005.CFG"; },
     [](Place& p) {
       p.f.session().hooks().user_str = [] { return std::string(" 0"); };
       ASSERT_TRUE(SETDRVRGET(p.f.session(), "00_MAG", true));
     }},
    {"password salt beside the users table", "", [](const Place& p) { return p.Installed(kSaltFile); },
     [](Place& p) { (void)LoadInstallationSalt(p.inst.root() + "/QX/INSTAL", true); }},
    {"print and export files (one helper)", "", [](const Place& p) { return p.inst.root() + "/WYDRUK.PRN"; },
     [](Place&) { (void)platform::WriteWholeFile("WYDRUK.PRN", "strona 1\f"); }},
};

// The test has two phases for each case. First, with no link, lstat must find a regular file,
// which proves the creation reaches that name. Then a link at the same name points to a file
// outside the installation. After the creation runs, that file must be unchanged and the name must
// still be a link.
TEST(SharedFilesTest, ALinkPlantedAtTheNameIsNeverWrittenThrough) {
  for (const Creation& c : kCreations) {
    SCOPED_TRACE(c.what);
    {
      // Without a link the file is made: the case reaches the creation.
      Place p(c.keys);
      // A file left at the name by the installation build must not pass for one the creation made.
      std::filesystem::remove(c.file(p));
      c.create(p);
      struct stat st {};
      ASSERT_EQ(::lstat(c.file(p).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
    }
    // A fresh Place means nothing left from the first phase affects this one.
    Place p(c.keys);
    xb::testing::TempDir elsewhere;
    const std::string victim = elsewhere.File("victim");
    xb::testing::WriteAll(victim, "nie ruszać\n");
    // create_symlink fails if the name already exists, so it is removed first.
    std::filesystem::remove(c.file(p));
    std::filesystem::create_symlink(victim, c.file(p));
    c.create(p);
    EXPECT_EQ(xb::testing::ReadAll(victim), "nie ruszać\n");
    EXPECT_TRUE(std::filesystem::is_symlink(c.file(p)));
  }
}

}  // namespace
}  // namespace shell
