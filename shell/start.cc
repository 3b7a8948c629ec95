#include "shell/start.h"

#include "console/text.h"
#include "shell/alert.h"
#include "shell/frame.h"
#include "shell/wpar.h"

namespace shell {

bool StartOfWork(Session& session) {
  if (session.work_started) return false;
  session.work_started = true;
  ConnectConfiguration(session);
  ModuleIdentity& id = session.identity();
  if (id.module_code.empty()) id.module_code = id.system_code;
  // The window geometry stored in the registry has nothing to act on in a
  // terminal (see shell/geometry.h); it is stored again at the end of work.
  SetEnvironmentDefaults(session);
  LoadColors(session);
  SetHotKeys(session);
  if (const Callback* hook = session.callbacks().Find(id.system_code + "START")) {
    std::vector<xb::Value> none;
    (*hook)(session, none);
  }
  console::Screen& scr = session.screen();
  scr.SetCursorShape(console::CursorShape::kNone);
  scr.ClearAll(session.Std(C_S));
  RAMA0(session, id.title);
  EnsureParameterDefinitions(session);
  return true;
}

void NotReady(Session& session) { MYALERT(session, console::Text("Funkcja w przygotowaniu.")); }

}  // namespace shell
