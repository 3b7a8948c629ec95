// The operator: the login at the start of work (taken over from the
// suite's shell when it started the module, else the login dialog), the
// lock on the operator's record that marks the operator as working, and the
// rights questions of the menus and the data-set choice.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "shell/password.h"
#include "session/session.h"

namespace shell {

struct Operator {
  std::string number;  // " 0"
  std::string ident;   // trimmed
  std::string name;    // trimmed
  int64_t check = 0;
  std::string rights;
  std::string directory;
  uint32_t recno = 0;
  std::string prints = std::string(26, '1');
  bool active = true;
};

struct LoginState {
  std::optional<Operator> op;
  int system = 5;
  // The 16-character mark of the shell's greeting; empty without one.
  std::string mark;
  std::string login_time;  // "hh:mm:ss"
  std::time_t started = 0;  // the start of work, named in the register of running modules
  // The logged-in entry in the registry area, removed at the end of work.
  std::string entry;
  bool first_call_done = false;
  // The installation's password salt, once found beside the users table.
  std::optional<InstallationSalt> salt;
};

LoginState& Login(Session& session);

// The level of `rights` for system `system`: its digit there, 6 when the
// system is not positive or lies beyond the string.
int RightsLevel(std::string_view rights, int system);

int USER_LEVEL(Session& session);
bool USER_RIGHT(Session& session, int n);
bool USER_RMOD(Session& session, int n, int system);
std::string USER_STR(Session& session);

// The shell's greeting "WIN_VELT_IF" + 16-character mark read from `fd`
// within `timeout_ms`; empty when none comes.
std::string ReadShellGreeting(int fd, int timeout_ms);

// The registry area shared with the shell: "SHELL" + mark + "\".
std::string ShellArea(const LoginState& state);

// UZYTKOWNIK: the login; true when an operator is logged in.  Ends the
// program after the sixth attempt or when the users table cannot be used.
bool UZYTKOWNIK(Session& session);

// The change of password: asked twice, stored when both agree.
bool ChangePassword(Session& session);

// The installation's password salt, from beside the open users table; with
// `create` it is made when missing.  nullptr when there is none: the check
// values are then those of the fixed salt.
const InstallationSalt* UsersSalt(Session& session, bool create);

// The login of a run nobody attends: the operator and password come with
// the run, and pass the checks of the login dialog (an active operator of
// that identifier, the password, a level below 6 for the module's system)
// without any dialog.  The operator is then the logged-in one, for the
// rights of the menus and the data-set choice.  Nothing is written: the
// operator's record is not locked or changed, "LAST_ID.CFG" is left alone.
enum class UnattendedLogin {
  kLoggedIn,
  kRefused,    // no such active operator, or not the password
  kNoRights,   // the operator's level for the module's system is 6
  kNoUsers,    // the users table cannot be opened (the reason was told)
};
UnattendedLogin LoginUnattended(Session& session, std::string_view ident, std::string_view password);

// STARTER(system, mode): the start of work with the login.  True on the
// first call only, and only when an operator is logged in; the module is
// then entered in the register of running modules under the operator's
// identifier.
bool STARTER(Session& session, int system, std::string_view mode);

// Wires the start of work, the rights, the operator's name and number and
// the logout into the session's hooks.
void ConnectLogin(Session& session);

}  // namespace shell
