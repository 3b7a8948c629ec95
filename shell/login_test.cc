#include "shell/login.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "data/open.h"
#include "data/work_areas.h"
#include "shell/install_fixture.h"
#include "shell/password.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

using testing::InDirectory;
using testing::Installation;
using testing::ShellFixture;

TEST(Rights, LevelsAndRight) {
  struct Case {
    const char* rights;
    int system, level;
    bool right5, right4;
  } cases[] = {{"55555", 5, 5, true, false}, {"5555", 5, 6, false, false}, {"00003", 5, 3, true, true},
               {"55559", 5, 9, false, false}, {"55555", 0, 6, false, false}, {"", 1, 6, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(RightsLevel(c.rights, c.system), c.level) << c.rights;
    Installation inst;
    ShellFixture f("", inst.root());
    Login(f.session()).system = c.system;
    Login(f.session()).op = Operator{" 1", "JAN", "Jan", 0, c.rights};
    EXPECT_EQ(USER_RIGHT(f.session(), 5), c.right5) << c.rights;
    EXPECT_EQ(USER_RIGHT(f.session(), 4), c.right4) << c.rights;
  }
}

TEST(Password, CheckValues) {
  const int64_t v = PasswordCheckValue("JAN", "demo");
  EXPECT_GE(v, 0);
  EXPECT_LT(v, kCheckValueRange);
  EXPECT_EQ(PasswordCheckValue(" jan ", "demo"), v);  // identifier as typed at login
  EXPECT_NE(PasswordCheckValue("EWA", "demo"), v);    // salted by the identifier
  EXPECT_TRUE(PasswordMatches("JAN", "demo", v));
  EXPECT_FALSE(PasswordMatches("JAN", "Demo", v));
  EXPECT_FALSE(HasNoPassword("JAN", v));
  EXPECT_TRUE(HasNoPassword("ADMIN", PasswordCheckValue("ADMIN", "")));
}

struct World {
  Installation inst;
  InDirectory cwd{inst.root()};
  ShellFixture f;
  explicit World(std::string_view keys, const FixtureInstallation& fx = FixtureInstallation::Default())
      : f(keys, inst.root()) {
    std::string error;
    EXPECT_TRUE(BuildInstallation(inst.root(), fx, &error)) << error;
  }
  Session& s() { return f.session(); }
};

TEST(Login, PasswordLocksTheRecordAndRemembersTheIdentifier) {
  World w("JAN{Enter}dem{Enter}{Enter}JAN{Enter}demo{Enter}");
  ASSERT_TRUE(UZYTKOWNIK(w.s()));
  EXPECT_TRUE(w.f.EverShown("Podałeś błędne dane !"));
  EXPECT_TRUE(w.f.EverShown("JAN podaj hasło"));
  EXPECT_FALSE(w.f.EverShown("dem "));  // the password is never shown
  EXPECT_EQ(USER_STR(w.s()), " 1");
  EXPECT_TRUE(USER_RIGHT(w.s(), 5));
  std::ifstream last(w.inst.root() + "/LAST_ID.CFG");
  std::string id;
  std::getline(last, id);
  EXPECT_EQ(id, "JAN");
  xb::Table* t = data::Areas(w.s()).table(3);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->GoTo(2).ok());
  EXPECT_EQ(t->Get("NRMOD").num(), 5);
  EXPECT_TRUE(t->IsRecordLocked(2));
}

TEST(Login, AdministratorWithoutPasswordIsNotAsked) {
  World w("ADMIN{Enter}");
  ASSERT_TRUE(UZYTKOWNIK(w.s()));
  EXPECT_FALSE(w.f.EverShown("podaj hasło"));
  EXPECT_EQ(USER_STR(w.s()), " 0");
}

TEST(Login, NoRightsAndInactiveOperators) {
  FixtureInstallation fx = FixtureInstallation::Default();
  fx.users[1].rights = "5555";
  fx.users.push_back({" 2", "EWA", "Ewa Nowak", "", "55555", "1", "1", false});
  World w("JAN{Enter}demo{Enter}{Enter}EWA{Enter}{Enter}{Esc}", fx);
  EXPECT_FALSE(UZYTKOWNIK(w.s()));
  EXPECT_TRUE(w.f.EverShown("Użytkownik nr: 1, Jan Kowalski (JAN)"));
  EXPECT_TRUE(w.f.EverShown("BRAK UPRAWNIEŃ"));
  EXPECT_TRUE(w.f.EverShown("Podałeś błędne dane !"));  // EWA is not active
  EXPECT_EQ(USER_STR(w.s()), "");
}

TEST(Login, SixthAttemptEndsTheProgram) {
  std::string keys;
  for (int i = 0; i < 5; ++i) keys += "NIKT{Enter}{Enter}";
  World w(keys);
  EXPECT_THROW(UZYTKOWNIK(w.s()), ProgramEnd);
  EXPECT_NE(w.f.Row(0).find("U W A G A !!! - Próba uruchomienia programu przez osobę nieupoważnioną"),
            std::string::npos);
}

TEST(Login, SameOperatorWorkingInAnotherProcess) {
  World w("JAN{Enter}demo{Enter}{Enter}{Esc}");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other station: JAN logged in there, holding the record.
    ShellFixture other("JAN{Enter}demo{Enter}", w.inst.root());
    const bool ok = UZYTKOWNIK(other.session());
    char c = ok ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  EXPECT_FALSE(UZYTKOWNIK(w.s()));
  EXPECT_TRUE(w.f.EverShown("Błąd podczas logowania. Prawdopodobnie użytkownik już pracuje."));
  (void)!::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace
}  // namespace shell
