/*
 * Prepares the shell's working environment: xbase and form settings, public default variables,
 * then the options of "DODPAR.MEM", whose DOD* values replace matching printer and flag defaults.
 * It also installs the hot keys and fills any configuration hook still empty.
 * SetEnvironmentDefaults must run after the session's variables exist; its order (defaults, file,
 * overrides) decides which value wins.
 */
#include "shell/environment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/keys.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "shell/config.h"
#include "shell/errors.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "shell/geometry.h"
#include "shell/info.h"
#include "shell/memfile.h"
#include "shell/running_modules.h"
#include "shell/start.h"
#include "xbase/expr.h"

namespace shell {

namespace key = console::key;
using xb::Value;

namespace {

// An option of "DODPAR.MEM" replaces a default only when it is of the same
// type: a text where the lock wait expects seconds would fail every lock.
void Override(Variables& vars, const char* target, const char* option) {
  // Copies only when both variables exist and share a type: a numeric DODTF of 3 replaces PRNTF's
  // 5, while a text DODTF leaves 5.
  const xb::Value* from = vars.Find(option);
  xb::Value* to = vars.Find(target);
  if (from && to && from->type() == to->type()) *to = *from;
}

void RestoreOptions(Session& session) {
  // No mapped path or no file means no options; a file that exists but cannot be read throws with
  // its path.
  const std::optional<std::string> path = platform::MapPath(session.root(), "DODPAR.MEM");
  if (!path) return;
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) return;
  std::vector<MemVariable> options;
  const xb::Status s = ReadMemFile(*path, &options);
  if (!s.ok()) throw RuntimeError(s.info(), {Value::Char(*path)});
  Variables& vars = session.vars();
  for (MemVariable& o : options) {
    // A variable already defined is overwritten whatever its type; any other option is created
    // public, which is how the DOD* names exist for Override.
    if (xb::Value* v = vars.Find(o.name)) *v = std::move(o.value);
    else vars.Public(o.name, std::move(o.value));
  }
}

// Flips MEMMEMO and redraws the corner. When Ctrl-F10 was the last key and WSK_KON exists, it
// clears WSK_KON and queues Enter. POZS is blanked only when it holds text.
void ToggleMemmemo(Session& session, int) {
  Variables& vars = session.vars();
  vars.Set("MEMMEMO", Value::Logical(!vars.Logical("MEMMEMO")));
  DrawCorner(session);
  if (session.console().LastKey() == key::CtrlF(10) && vars.Exists("WSK_KON")) {
    vars.Set("WSK_KON", Value::Logical(false));
    session.console().PushKey(key::kEnter);
  }
  if (const xb::Value* pozs = vars.Find("POZS"); pozs && pozs->is_char()) vars.Set("POZS", Value::Char(" "));
}

// Opens the default registry path anew on each call.
platform::Registry UserRegistry() { return platform::Registry(platform::Registry::DefaultPath()); }

}  // namespace

void SetEnvironmentDefaults(Session& session) {
  xb::Settings& st = xb::GetSettings();
  st.deleted_hidden = true;
  st.exact = false;
  st.century = false;
  st.epoch = 1930;
  ReadSettings& form = FormSettings(session);
  form.insert = false;
  form.confirm = true;

  Variables& vars = session.vars();
  const struct {
    const char* name;
    Value value;
  } defaults[] = {
      {"S", Value::Char("Kelvora")},
      {"MEMMEMO", Value::Logical(false)},
      {"MAXHASLO", Value::Num(25)},
      {"IND", Value::Char("NTX")},
      {"PRNBELL", Value::Num(1)},
      {"PRNDW", Value::Char("W")},
      {"PRNELITE", Value::Char("chr(27)+\"M\"")},
      {"PRNKONDE", Value::Char("chr(15)")},
      {"PRNLW", Value::Num(65)},
      {"PRNNORMA", Value::Char("chr(18)")},
      {"PRNPAP", Value::Char("C")},
      {"PRNPRN", Value::Char("LPT1")},
      {"PRNPRZER", Value::Num(2)},
      {"PRNTF", Value::Num(5)},
      {"PRNTR", Value::Num(5)},
      {"PRNWYS", Value::Logical(true)},
      {"DODMOUSEBTN", Value::Num(1002)},
      {"DODMOUSEBTNREV", Value::Num(1004)},
      {"DODMOUSEMOVE", Value::Logical(true)},
      {"DODMOUSEDBL", Value::Num(1006)},
      {"DODMOUSEDBLREV", Value::Num(1007)},
      {"FLAGMTEWID", Value::Logical(false)},
      {"FLAGPRNDFLT", Value::Logical(true)},
  };
  // The defaults are made public first, so the options restored from the file next can replace
  // them.
  for (const auto& d : defaults) vars.Public(d.name, d.value);

  RestoreOptions(session);
  Override(vars, "PRNBELL", "DODBELL");
  Override(vars, "PRNPRZER", "DODPRZER");
  Override(vars, "PRNTF", "DODTF");
  Override(vars, "PRNTR", "DODTR");
  Override(vars, "FLAGMTEWID", "DODMTEWID");
  Override(vars, "FLAGPRNDFLT", "DODPRNDFLT");
}

void SetHotKeys(Session& session) {
  session.SetHotKey(key::CtrlF(10), ToggleMemmemo);
  // The viewer of printed output, where-am-I, the active operators and the
  // mail belong to the suite's framework, which this module does not carry.
  for (int k : {key::Ctrl('p'), key::Ctrl('q'), key::Ctrl('o'), key::Alt('s')}) {
    // These keys only report that the function is not ready.
    session.SetHotKey(k, [](Session& s, int) { NotReady(s); });
  }
}

void ConnectConfiguration(Session& session) {
  RegisterConfigProcedures(session);
  Hooks& h = session.hooks();
  // Each hook is set only when empty, so a handler installed earlier stays.
  if (!h.info_panel) h.info_panel = INFOPROGRAMU;
  if (!h.data_set_ready) h.data_set_ready = [](Session& s) { RestoreWarehouseParameters(s); };
  if (!h.registry_values) {
    h.registry_values = [] {
      std::vector<RegistryValue> out;
      for (const platform::Registry::Entry& e : UserRegistry().List()) {
        // Only text values are shown; every other kind is listed as "?".
        out.push_back({e.name, e.kind == platform::Registry::Kind::kText ? e.data : "?"});
      }
      return out;
    };
  }
  if (!h.store_window) {
    h.store_window = [](Session& s) {
      platform::Registry registry = UserRegistry();
      StoreWindowGeometry(s, registry, TerminalDesktop());
    };
  }
  if (!h.unregister_module) h.unregister_module = [](Session& s) { UnregisterModule(s); };
}

}  // namespace shell
