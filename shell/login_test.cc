#include "shell/login.h"

#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "data/open.h"
#include "data/work_areas.h"
#include "shell/install_fixture.h"
#include "shell/password.h"
#include "shell/shell_testing.h"
#include "xbase/env.h"
#include "xbase/table_testing.h"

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

TEST(Password, CheckValuesDependOnTheIdentifierAndTheInstallation) {
  xb::testing::TempDir one, two;
  const std::optional<InstallationSalt> a = LoadInstallationSalt(one.path(), true);
  const std::optional<InstallationSalt> b = LoadInstallationSalt(two.path(), true);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->bytes, b->bytes);
  const int64_t v = PasswordCheckValue(&*a, "JAN", "demo");
  EXPECT_GE(v, 0);
  EXPECT_LT(v, kCheckValueRange);
  EXPECT_EQ(PasswordCheckValue(&*a, " jan ", "demo"), v);  // identifier as typed at login
  EXPECT_NE(PasswordCheckValue(&*a, "EWA", "demo"), v);    // salted by the identifier
  EXPECT_NE(PasswordCheckValue(&*b, "JAN", "demo"), v);    // and by the installation
  EXPECT_EQ(MatchPassword(&*a, "JAN", "demo", v), PasswordMatch::kYes);
  EXPECT_EQ(MatchPassword(&*a, "JAN", "Demo", v), PasswordMatch::kNo);
  EXPECT_EQ(MatchPassword(&*b, "JAN", "demo", v), PasswordMatch::kNo);
  EXPECT_EQ(HasNoPassword(&*a, "JAN", v), PasswordMatch::kNo);
  EXPECT_EQ(HasNoPassword(&*a, "ADMIN", PasswordCheckValue(&*a, "ADMIN", "")), PasswordMatch::kYes);

  // The values of installations made before they had a salt of their own
  // (the same everywhere) still match, and say so.
  constexpr int64_t kJanDemo = 231749902, kAdminEmpty = 958835556;
  EXPECT_EQ(PasswordCheckValue(nullptr, "JAN", "demo"), kJanDemo);
  EXPECT_EQ(PasswordCheckValue(nullptr, "ADMIN", ""), kAdminEmpty);
  EXPECT_EQ(MatchPassword(&*a, "JAN", "demo", kJanDemo), PasswordMatch::kYesFixedSalt);
  EXPECT_EQ(MatchPassword(nullptr, "JAN", "demo", kJanDemo), PasswordMatch::kYesFixedSalt);
  EXPECT_EQ(MatchPassword(&*a, "JAN", "dem", kJanDemo), PasswordMatch::kNo);
  EXPECT_EQ(HasNoPassword(&*a, "ADMIN", kAdminEmpty), PasswordMatch::kYesFixedSalt);
}

// The salt file: made once, of this user only, the same bytes for every
// station that asks at the same moment, never read through a link.
TEST(Password, TheInstallationSaltIsMadeOnceForEveryStation) {
  xb::testing::TempDir dir;
  EXPECT_FALSE(LoadInstallationSalt(dir.path(), false));  // not made without being asked
  constexpr int kStations = 6;
  int go[2], out[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(out), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kStations; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char c;
      if (::read(go[0], &c, 1) != 0) ::_exit(3);
      const std::optional<InstallationSalt> s = LoadInstallationSalt(dir.path(), true);
      if (!s) ::_exit(1);
      ::_exit(::write(out[1], s->bytes.data(), s->bytes.size()) == 16 ? 0 : 2);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);  // all start at once
  ::close(out[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::string got = xb::testing::ReadAll("/dev/fd/" + std::to_string(out[0]));
  ::close(out[0]);
  const std::optional<InstallationSalt> kept = LoadInstallationSalt(dir.path(), false);
  ASSERT_TRUE(kept);
  const std::string bytes(kept->bytes.begin(), kept->bytes.end());
  ASSERT_EQ(got.size(), 16u * kStations);
  for (int i = 0; i < kStations; ++i) EXPECT_EQ(got.substr(16 * i, 16), bytes) << i;
  struct stat st {};
  ASSERT_EQ(::lstat((dir.path() + "/" + kSaltFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0022, 0u) << "nobody but its maker may change it";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left

  // A link at the name is neither read nor written through; a salt given
  // by the maker of an installation replaces the link itself.
  xb::testing::TempDir other;
  std::filesystem::create_symlink(dir.path() + "/" + kSaltFile, other.path() + "/" + kSaltFile);
  EXPECT_FALSE(LoadInstallationSalt(other.path(), true));
  InstallationSalt given;
  given.bytes.fill(7);
  ASSERT_TRUE(ReplaceInstallationSalt(other.path(), given));
  EXPECT_FALSE(std::filesystem::is_symlink(other.path() + "/" + kSaltFile));
  EXPECT_EQ(LoadInstallationSalt(other.path(), false)->bytes, given.bytes);
  EXPECT_EQ(LoadInstallationSalt(dir.path(), false)->bytes, kept->bytes);
}

// A station killed at any step of making the salt leaves either no salt or
// the whole of it; the next one to ask then has a salt.  Where the file
// system makes no hard links the salt is written in place.
TEST(Password, MakingTheSaltSurvivesAKillAtEveryStepAndAFileSystemWithoutLinks) {
  using xb::env::Call;
  for (const Call call : {Call::kCreate, Call::kWrite, Call::kSync, Call::kLink, Call::kUnlink}) {
    SCOPED_TRACE(xb::env::CallName(call));
    xb::testing::TempDir dir;
    xb::testing::ChildProcess killed([&](xb::testing::Channel&) {
      xb::env::ArmFault({call, 1, 0, kSaltFile});
      (void)LoadInstallationSalt(dir.path(), true);
      return 0;
    });
    EXPECT_EQ(killed.Join(), -1);  // killed
    const std::optional<InstallationSalt> first = LoadInstallationSalt(dir.path(), true);
    ASSERT_TRUE(first);
    const std::optional<InstallationSalt> again = LoadInstallationSalt(dir.path(), true);
    ASSERT_TRUE(again);
    EXPECT_EQ(first->bytes, again->bytes);
  }
  xb::testing::TempDir dir;
  xb::env::ArmFault({Call::kLink, 1, EPERM, kSaltFile});
  const std::optional<InstallationSalt> made = LoadInstallationSalt(dir.path(), true);
  xb::env::DisarmFault();
  ASSERT_TRUE(made);
  const std::optional<InstallationSalt> kept = LoadInstallationSalt(dir.path(), false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(made->bytes, kept->bytes);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

struct LoginWorld {
  Installation inst;
  InDirectory cwd{inst.root()};
  ShellFixture f;
  explicit LoginWorld(std::string_view keys, const FixtureInstallation& fx = FixtureInstallation::Default())
      : f(keys, inst.root()) {
    std::string error;
    EXPECT_TRUE(BuildInstallation(inst.root(), fx, &error)) << error;
  }
  Session& s() { return f.session(); }
};

TEST(Login, PasswordLocksTheRecordAndRemembersTheIdentifier) {
  LoginWorld w("JAN{Enter}dem{Enter}{Enter}JAN{Enter}demo{Enter}");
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
  LoginWorld w("ADMIN{Enter}");
  ASSERT_TRUE(UZYTKOWNIK(w.s()));
  EXPECT_FALSE(w.f.EverShown("podaj hasło"));
  EXPECT_EQ(USER_STR(w.s()), " 0");
}

TEST(Login, NoRightsAndInactiveOperators) {
  FixtureInstallation fx = FixtureInstallation::Default();
  fx.users[1].rights = "5555";
  fx.users.push_back({" 2", "EWA", "Ewa Nowak", "", "55555", "1", "1", false});
  LoginWorld w("JAN{Enter}demo{Enter}{Enter}EWA{Enter}{Enter}{Esc}", fx);
  EXPECT_FALSE(UZYTKOWNIK(w.s()));
  EXPECT_TRUE(w.f.EverShown("Użytkownik nr: 1, Jan Kowalski (JAN)"));
  EXPECT_TRUE(w.f.EverShown("BRAK UPRAWNIEŃ"));
  EXPECT_TRUE(w.f.EverShown("Podałeś błędne dane !"));  // EWA is not active
  EXPECT_EQ(USER_STR(w.s()), "");
}

TEST(Login, SixthAttemptEndsTheProgramWithAWarningThatOutlivesIt) {
  std::string keys;
  for (int i = 0; i < 5; ++i) keys += "NIKT{Enter}{Enter}";
  LoginWorld w(keys);
  const std::string warning = "U W A G A !!! - Próba uruchomienia programu przez osobę nieupoważnioną";
  EXPECT_THROW(UZYTKOWNIK(w.s()), ProgramEnd);
  // Shown while the program waits before it ends, then left for the
  // terminal's normal screen.
  EXPECT_EQ(w.f.WaitLine(-1, 0), warning);
  EXPECT_EQ(w.f.term().farewell(), console::Text(warning));
}

// An installation made before installations had their own password salt:
// its operators log in, and their values are stored anew with the salt,
// made now, under the lock the login takes on their record.
TEST(Login, ValuesOfTheFixedSaltLogInAndAreStoredAnew) {
  const struct {
    const char* keys;
    const char* ident;
    const char* password;
    uint32_t recno;
  } cases[] = {{"JAN{Enter}demo{Enter}", "JAN", "demo", 2}, {"ADMIN{Enter}", "ADMIN", "", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ident);
    FixtureInstallation fx = FixtureInstallation::Default();
    fx.fixed_salt = true;
    LoginWorld w(c.keys, fx);
    const std::string inst = w.inst.root() + "/QX/INSTAL";
    ASSERT_FALSE(LoadInstallationSalt(inst, false));
    ASSERT_TRUE(UZYTKOWNIK(w.s()));
    EXPECT_EQ(Login(w.s()).op->ident, c.ident);
    const std::optional<InstallationSalt> salt = LoadInstallationSalt(inst, false);
    ASSERT_TRUE(salt);
    xb::Table* t = data::Areas(w.s()).table(3);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsRecordLocked(c.recno));
    ASSERT_TRUE(t->GoTo(c.recno).ok());
    const int64_t stored = static_cast<int64_t>(t->Get("HASLO").num());
    EXPECT_EQ(stored, PasswordCheckValue(&*salt, c.ident, c.password));
    EXPECT_EQ(MatchPassword(&*salt, c.ident, c.password, stored), PasswordMatch::kYes);
    EXPECT_EQ(Login(w.s()).op->check, stored);
  }
}

TEST(Login, SameOperatorWorkingInAnotherProcess) {
  LoginWorld w("JAN{Enter}demo{Enter}{Enter}{Esc}");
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
