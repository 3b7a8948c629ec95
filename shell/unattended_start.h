// The start of work of a run nobody attends (a script, a nightly job): the
// steps of the start at the console that give the work its surroundings,
// without a screen, a dialog or a key.
//
//  * the module variables, the configuration and the environment defaults,
//    as the console's start sets them; the colours, hot keys, frame and
//    parameter definitions belong to the screen and are left out;
//  * the operator of the run passes the login's checks (LoginUnattended)
//    and must be offered every menu item on the way to the work to run;
//  * the branch and data set the run names, among those the operator may
//    use, read as the choice reads them ("MZMEM.MEM"), then the warehouse
//    parameters ("kcmem.mem", the month) and the sales-document groups, as
//    after the choice at the console;
//  * the entry in the register of running modules, removed at the end.
//
// The console's start also deletes the previous run's check report and work
// tables.  A run nobody attends does not: the report holds what operators
// have not printed yet, and its lines go after theirs, as another station's
// do.  Each check erases and makes its own work table anyway.
//
// Nothing is written before every check has passed, so a refused run leaves
// the installation as it found it.
#pragma once

#include <string>
#include <vector>

#include "session/session.h"

namespace shell {

struct UnattendedStart {
  // CP852.
  std::string ident;
  std::string password;
  // Empty: the only one the operator may use.
  std::string branch;
  std::string set;
  // The menu items (CP852, as the menus show them) on the way to the work
  // to run; the operator must be offered each of them.
  std::vector<std::string> menu_path;
};

struct StartResult {
  // 0: started; else the exit status of the run: 2 when the installation
  // refuses it, 64 when the run must say more (a branch or set to name).
  int code = 0;
  // What went wrong, in UTF-8, for standard error.  Reasons the data layer
  // gives (a table that cannot be opened) were told through the session's
  // operator interface already.
  std::string message;
};

StartResult StartUnattended(Session& session, const UnattendedStart& start);

// The end of such a run: the entry in the register of running modules
// removed and every table closed.
void EndUnattended(Session& session);

}  // namespace shell
