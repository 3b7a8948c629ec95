/*
 * Runs the steps of the start of work with no screen or keys: the configuration and environment
 * are set up, the operator logs in, the menu path and the branch and data set are checked, and
 * only then are the warehouse parameters restored and the module registered. Any refusal returns
 * at once with an exit status and a UTF-8 message built from the CP852 inputs. EndUnattended
 * undoes the registration and closes the tables.
 */
#include "shell/unattended_start.h"

#include <ctime>

#include "data/dictionary.h"
#include "data/work_areas.h"
#include "shell/datasets.h"
#include "shell/environment.h"
#include "shell/login.h"
#include "shell/memfile.h"
#include "shell/menus.h"
#include "shell/running_modules.h"
#include "xbase/cp852.h"

namespace shell {

namespace {

std::string Utf8(std::string_view cp852) { return xb::cp852::ToUtf8(cp852); }

// Joins the labels the operator may choose from, or gives "none" when there are none, so a refusal
// never ends in an empty list.
std::string Listed(const std::vector<std::string>& labels) {
  if (labels.empty()) return "none";
  std::string out;
  for (const std::string& l : labels) out += (out.empty() ? "" : ", ") + Utf8(l);
  return out;
}

// Joins the menu items with " > ": {"Magazyn", "Raporty"} gives "Magazyn > Raporty".
std::string Route(const std::vector<std::string>& path) {
  std::string out;
  for (const std::string& item : path) out += (out.empty() ? "" : " > ") + Utf8(item);
  return out;
}

StartResult Refused(int code, std::string message) { return StartResult{code, std::move(message)}; }

}  // namespace

StartResult StartUnattended(Session& session, const UnattendedStart& start) {
  // Marked as started at the very beginning, just as the console's start does before anything can
  // fail.
  session.work_started = true;
  ConnectConfiguration(session);
  SetEnvironmentDefaults(session);
  LoginState& login = Login(session);
  login.system = session.identity().system_number;
  // The same login time is later written into the register of running modules, so the entry
  // matches this login.
  login.started = std::time(nullptr);

  const std::string ident = Utf8(start.ident);
  switch (LoginUnattended(session, start.ident, start.password)) {
    case UnattendedLogin::kLoggedIn:
      break;
    case UnattendedLogin::kRefused:
      // As the dialog, which does not say which of the two was wrong.
      return Refused(2, "login refused: unknown operator " + ident + " or wrong password");
    case UnattendedLogin::kNoRights:
      return Refused(2, "operator " + ident + " has no rights to this module (BRAK UPRAWNIEŃ)");
    case UnattendedLogin::kNoUsers:
      return Refused(2, "the users table cannot be opened");
  }
  // A path is refused in two ways: an item that does not exist at all, or one that exists but is
  // not offered to this operator.
  const MenuRoute route = FollowMenuPath(session, start.menu_path);
  if (!route.found) return Refused(2, "no menu item " + Route(start.menu_path));
  if (!route.offered) return Refused(2, "operator " + ident + " may not use " + Route(start.menu_path));

  const NamedChoice choice = SETDRVRNAMED(session, start.branch, start.set);
  const std::string branch = Utf8(start.branch), set = Utf8(start.set);
  // Status 64 is kept for an empty branch or set that had more than one candidate, so the caller
  // can name one and retry. Every other refusal is 2.
  switch (choice.result) {
    case NamedChoice::kChosen:
      break;
    case NamedChoice::kBranchUnknown:
      return Refused(2, "no branch \"" + branch + "\" operator " + ident + " may use; branches: " +
                            Listed(choice.offered));
    case NamedChoice::kBranchNeeded:
      return Refused(64, "name the branch; operator " + ident + " may use: " + Listed(choice.offered));
    case NamedChoice::kSetUnknown:
      return Refused(2, "no data set \"" + set + "\" operator " + ident + " may use in branch " +
                            Utf8(choice.branch) + "; data sets: " + Listed(choice.offered));
    case NamedChoice::kSetNeeded:
      return Refused(64, "name the data set; operator " + ident + " may use in branch " + Utf8(choice.branch) + ": " +
                             Listed(choice.offered));
    case NamedChoice::kFailed:
      return Refused(2, "the data set cannot be read");
  }
  // What follows the choice at the console, but for the erasing of the
  // report and work tables.
  RestoreWarehouseParameters(session);
  data::OPUM(session, true);
  SetMonthField(session);
  // Registering is the last step, reached only after every check above has passed, so a refused
  // run leaves no entry to remove.
  RegisterModule(session, login.started);
  return {};
}

void EndUnattended(Session& session) {
  UnregisterModule(session);
  data::WorkAreas& areas = data::Areas(session);
  // Every work area from kFirst to kLast is closed, and the result of each Close is ignored, so
  // one area that fails does not stop the others from closing.
  for (int a = data::WorkAreas::kFirst; a <= data::WorkAreas::kLast; ++a) (void)areas.Close(a);
}

}  // namespace shell
