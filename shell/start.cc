#include "shell/start.h"

#include "console/keys.h"
#include "console/text.h"
#include "shell/alert.h"
#include "shell/frame.h"

namespace shell {

namespace key = console::key;

void SetEnvironmentDefaults(Session& session) {
  session.vars().Public("S", xb::Value::Char("Kelvora"));
  session.vars().Public("MEMMEMO", xb::Value::Logical(false));
}

namespace {

void ToggleMemmemo(Session& session, int) {
  Variables& vars = session.vars();
  vars.Set("MEMMEMO", xb::Value::Logical(!vars.Logical("MEMMEMO")));
  DrawCorner(session);
  if (session.console().LastKey() == key::CtrlF(10) && vars.Exists("WSK_KON")) {
    vars.Set("WSK_KON", xb::Value::Logical(false));
    session.console().PushKey(key::kEnter);
  }
  if (const xb::Value* pozs = vars.Find("POZS"); pozs && pozs->is_char()) vars.Set("POZS", xb::Value::Char(" "));
}

}  // namespace

void SetHotKeys(Session& session) {
  session.SetHotKey(key::CtrlF(10), ToggleMemmemo);
  // The viewer of printed output, where-am-I, the active operators and the
  // mail belong to the suite's framework, which this module does not carry.
  for (int k : {key::Ctrl('p'), key::Ctrl('q'), key::Ctrl('o'), key::Alt('s')}) {
    session.SetHotKey(k, [](Session& s, int) { NotReady(s); });
  }
}

bool StartOfWork(Session& session) {
  if (session.work_started) return false;
  session.work_started = true;
  SetEnvironmentDefaults(session);
  LoadColors(session);
  SetHotKeys(session);
  console::Screen& scr = session.screen();
  scr.SetCursorShape(console::CursorShape::kNone);
  scr.ClearAll(session.Std(C_S));
  RAMA0(session, session.identity().title);
  return true;
}

void NotReady(Session& session) { MYALERT(session, console::Text("Funkcja w przygotowaniu.")); }

}  // namespace shell
