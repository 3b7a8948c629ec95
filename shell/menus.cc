/*
 * Describes the module's menus as static tables of entries and drives them through VACHOICE.
 * RunMenu rebuilds each table's texts from its entries' conditions, shows the menu, and runs the
 * chosen entry's action with the running-actions count set. Actions can end the menu, change the
 * item that comes up next, or open a submenu by calling one of the named menu procedures, which
 * re-enter RunMenu with the parent's position and corner. FollowMenuPath walks the same tables by
 * item text without showing anything and reports the procedure at the end of the path. MZKTL3 sets
 * up the module's variables and identity, then repeats start, data set choice and the main menu
 * until the starter says stop.
 */
#include "shell/menus.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "console/text.h"
#include "shell/alert.h"
#include "shell/errors.h"
#include "shell/frame.h"
#include "shell/menu.h"
#include "shell/start.h"

namespace shell {

using console::Text;
using xb::Value;

namespace {

// What an item's action receives: the exit flag, the item's text and its
// position, all of which it may change, and the menu's corner, where its
// submenus start from.
struct ItemCall {
  // An action sets exit to end its menu; the menu's next current item is taken from position when
  // it is in range.
  bool exit = false;
  std::string text;
  int position = 0;
  int row = 0, col = 0;
};
using Condition = std::function<bool(Session&)>;
using MenuProc = int (*)(Session&, bool, int, int, int);

// What an item does, and for a route through the menus what it leads to:
// the menu it opens or the procedure it runs.
struct Action {
  Action(std::function<void(Session&, ItemCall&)> fn, const char* opens_menu = nullptr,
         const char* runs_procedure = nullptr)
      : run(std::move(fn)), submenu(opens_menu), procedure(runs_procedure) {}

  std::function<void(Session&, ItemCall&)> run;
  // In this file submenu and procedure are read only by FollowMenuPath; they are null when the
  // item leads to neither.
  const char* submenu;
  const char* procedure;
};

struct MenuEntry {
  const char* text;      // as written in the table (UTF-8 here, CP852 on screen)
  // Both nullptr and "" give the item an empty help key.
  const char* help_key;  // nullptr: none
  Action action;
  // Evaluated on every redraw of the menu, so an action can change what is offered next time.
  Condition condition;  // empty: always offered
};

struct MenuTable {
  const char* name;
  // A titled menu draws the module frame with "SKLAD-PRZEGLAD v." and the version.
  bool titled;
  std::vector<MenuEntry> entries;
};

Action Back() {
  // Ends the menu it belongs to.
  return Action([](Session&, ItemCall& call) { call.exit = true; });
}

Action Submenu(const char* name, MenuProc proc) {
  // The item's position goes in as parent_pos, so MENUDATA places the submenu 1 + position rows
  // below and 10 columns right of the parent's corner. Item 3 of a menu at (3, 2) opens at (7,
  // 12).
  return Action([proc](Session& s, ItemCall& call) { proc(s, false, call.position, call.row, call.col); }, name);
}

// Runs the procedure registered under `name`, or says it is not ready.
Action Call(const char* name, std::vector<Value> args = {}) {
  return Action(
      [name, args](Session& s, ItemCall&) {
        if (const Callback* fn = s.callbacks().Find(name)) {
          // The captured arguments are copied for each call, so a callee that changes them leaves
          // the table's values intact for the next run.
          std::vector<Value> a = args;
          (*fn)(s, a);
        } else {
          NotReady(s);
        }
      },
      nullptr, name);
}

// Entries guarded by this are shown as hidden entries, keeping their slot, unless user right 5 is
// held or user_str is " 0".
bool MayChangeSetup(Session& s) { return s.hooks().user_right(5) || s.hooks().user_str() == " 0"; }

const MenuTable& Table(std::string_view name);

int RunMenu(Session& session, const MenuTable& table, bool show_info, int parent_pos, int row, int col);

}  // namespace

int MZKTL0(Session& s, bool show_info, int parent_pos, int row, int col) {
  return RunMenu(s, Table("MZKTL0"), show_info, parent_pos, row, col);
}
int KONTROLE(Session& s, bool show_info, int parent_pos, int row, int col) {
  return RunMenu(s, Table("KONTROLE"), show_info, parent_pos, row, col);
}
int NAPRAWA(Session& s, bool show_info, int parent_pos, int row, int col) {
  return RunMenu(s, Table("NAPRAWA"), show_info, parent_pos, row, col);
}
int NALSUB(Session& s, bool show_info, int parent_pos, int row, int col) {
  return RunMenu(s, Table("NALSUB"), show_info, parent_pos, row, col);
}
int STAKT(Session& s, bool show_info, int parent_pos, int row, int col) {
  return RunMenu(s, Table("STAKT"), show_info, parent_pos, row, col);
}
int INNE(Session& s, bool show_info, int parent_pos, int row, int col) {
  return RunMenu(s, Table("INNE"), show_info, parent_pos, row, col);
}
int ZMIND(Session& s, bool show_info, int parent_pos, int row, int col) {
  return RunMenu(s, Table("ZMIND"), show_info, parent_pos, row, col);
}

namespace {

const MenuTable& Table(std::string_view name) {
  const char* kBack = "__POWRÓT";
  // Built once, on the first lookup, and shared by every later call.
  static const std::vector<MenuTable> tables = {
      {"MZKTL0",
       true,
       {
           {"0 Zakończenie pracy modułu", "__KONIEC",
            Action([](Session& s, ItemCall& call) { call.exit = KONIECPRACY(s); }), {}},
           {"1 Funkcje kontrolne", nullptr, Submenu("KONTROLE", KONTROLE), {}},
           {"2 Funkcje odbudowy bazy", nullptr, Submenu("NAPRAWA", NAPRAWA), {}},
           {"3 Funkcje inne", nullptr, Submenu("INNE", INNE), {}},
           {"4 Wybór oddziału/zestawu danych", "", Call("WYBZEST"), MayChangeSetup},
           {"5 Parametry drukarki", "_A_DRUKAR",
            Action(
                [](Session& s, ItemCall& call) {
                  // The argument is read when the item runs: the NS variable, defaulting to the
                  // identity's system code.
                  Call("SETUP", {Value::Char(s.vars().Text("NS", s.identity().system_code))}).run(s, call);
                },
                nullptr, "SETUP"),
            MayChangeSetup},
           {"I Informacja o module", "__INFO", Call("GCFGINFO"), {}},
       }},
      {"KONTROLE",
       true,
       {
           {"0 Powrót", kBack, Back(), {}},
           {"1 Kontrola spójności zbiorów", nullptr, Call("SPOJ"), {}},
           {"2 Kontrola stanów i ceny w KM ze specyfikacjami dostaw", nullptr, Call("KM_Z_KMP", {Value::Char("K")}), {}},
           {"3 Kontrola stanów i obrotów KP z KM", nullptr, Call("KC_NAL", {Value::Char("K")}), {}},
           {"4 Kontrola stanów z obrotami miesięcznymi", nullptr, Call("KONTR_ILM"), {}},
           {"5 Kontrola stanów z obrotami rocznymi    ", nullptr, Call("KONTR_ILR"), {}},
           {"6 Kontrola cen średnioważonych z obrotami", nullptr, Call("KONTR_CE"), {}},
           {"7 Kontrola duplikatów                    ", nullptr, Call("SZUK_DUP"), {}},
           {"8 Wykaz stanów ujemnych                  ", nullptr, Call("KONTR_UJ2"), {}},
           {"9 Zaokrąglenia na wartości           ", nullptr, Call("RAPZAOK", {Value::Char("K")}), {}},
           {"A Zaokrąglenia na wartości na koniec roku", nullptr, Call("RAPZKART", {Value::Char("K")}), {}},
           {"B Kontrola zbiorów obrotów", nullptr, Call("OBR_KONTR"), {}},
           {"C Kontrola dokumentów MM dwustronnych", nullptr, Call("KONTR_MM"), {}},
           {"F Kontrola ceny Ewidencyjnej w KP z KM", nullptr, Call("CENAE", {Value::Char("K")}), {}},
       }},
      {"NAPRAWA",
       true,
       {
           {"0 Powrót", kBack, Back(), {}},
           {"1 Częściowe odtwarzanie kartotek", nullptr, Submenu("NALSUB", NALSUB), {}},
           {"2 Pełne odtworzenie kartotek ", nullptr, Call("NALICZALL"), {}},
       }},
      {"NALSUB",
       true,
       {
           {"0 Powrót", kBack, Back(), {}},
           {"1 Naliczanie obrotów rocznych w KM ", nullptr, Call("NALICZO", {Value::Num(1)}), {}},
           {"2 Naliczanie obrotów miesięcznych w KM", nullptr, Call("NALICZO", {Value::Num(2)}), {}},
           {"3 Naliczanie stanu aktualnego w KM", nullptr, Submenu("STAKT", STAKT), {}},
           {"4 Naliczenie KP z KM ", nullptr, Call("KC_NAL", {Value::Char("N")}), {}},
           {"5 Naliczanie stanu i ceny KM z KMP", nullptr, Call("KM_Z_KMP", {Value::Char("N")}), {}},
           {"6 Naliczanie st. akt. i ceny KP z KM", nullptr, Call("KP_Z_KM", {Value::Char("N")}), {}},
           {"7 Wyliczenie stanu na pocz m-ca w KM", nullptr, Call("KM_ST_A", {Value::Num(3)}), {}},
           {"8 Korekta KMP na podst.st.akt. w KM", nullptr, Call("NAPKMP"), {}},
           {"9 Zaokrąglenia na wartości          ", nullptr, Call("RAPZAOK", {Value::Char("N")}), {}},
           {"A Naliczenie cen średnioważonych wg obrotów", nullptr, Call("KONTR_CE", {Value::Logical(true)}), {}},
           {"B Naliczenie KMP wg \\PAMIETAJ\\KMP", nullptr, Call("NALKMPZPAM", {Value::Char("N")}), {}},
           {"C Wyrównanie KMP do KM", nullptr, Call("ROWKMPZKM", {Value::Char("N")}), {}},
           {"D Aktualizacja/Dopisywanie pozycji KMP", nullptr, Call("AKTUKMP"), {}},
           {"E Dopisanie brakujących KM dla tegorocznych obrotów", nullptr, Call("UZUPKM"), {}},
           {"F Naliczenie ceny Ewidencyjnej w KP z KM", nullptr, Call("CENAE", {Value::Char("N")}), {}},
           {"G Przenumerowanie dokumentów", nullptr, Call("NRDOKUM"), {}},
           {"H Kasowanie duplikatow pozycji dokum. w m-cu 1501", nullptr, Call("KAS1501"), {}},
       }},
      {"STAKT",
       false,
       {
           {"0 Powrót", kBack, Back(), {}},
           {"1 Na podst. obrotów miesięcznych ", nullptr, Call("KM_ST_A", {Value::Num(1)}), {}},
           {"2 Na podst. obrotów rocznych ", nullptr, Call("KM_ST_A", {Value::Num(2)}), {}},
       }},
      {"INNE",
       true,
       {
           {"0 Powrót", kBack, Back(), {}},
           {"1 Ewidencja zbioru nr dokumentów", nullptr, Call("EWNR"), {}},
           {"2 Zmiana miesiąca magazynowego", nullptr, Call("MCOBL"), {}},
           {"3 Zmiana indeksu", nullptr, Submenu("ZMIND", ZMIND), {}},
           {"4 Uzupełnienie jedn.mater. w obrotach", nullptr, Call("JMAT"), {}},
           {"5 Indeksowanie zbiorów MZ", nullptr, Call("INDZB", {Value::Char("IC")}), {}},
           {"6 Reorganizacja zbiorów MZ", nullptr, Call("INDZB", {Value::Char("RC")}), {}},
           {"7 Kontrola klientów", nullptr, Call("SPRKLI"), {}},
           {"8 Wstawienie daty ostatniego ruchu do kartotek", nullptr, Call("OSTRUCH"), {}},
           {"9 Wydruk raportu", nullptr, Call("WYDRAP"), {}},
           {"10 Zmiana dług.pola nrser", nullptr, Call("DLNRSER"), {}},
       }},
      {"ZMIND",
       true,
       {
           {"0 Powrót", kBack, Back(), {}},
           {"1 Globalna zmiana indeksu- 1 zestaw", nullptr, Call("ZMSWW"), {}},
           {"2 Globalne łączenie indeksów- 1 zestaw", nullptr, Call("RAZEMSWW"), {}},
           {"3 Globalna zmiana i łączenie indeksu- całość", nullptr, Call("ZMSWW3", {Value::Logical(false)}), {}},
           {"4 Globalna zmiana i łączenie indeksu- całość wg listy w zbiorze", nullptr,
            Call("ZMSWW3", {Value::Logical(true)}), {}},
           {"5 Zmiana długosci indeksu ", nullptr, Call("ZMSWWDL"), {}},
           {"6 Wczytanie nowych nazw dla produktów ", nullptr, Call("NEWNAME"), {}},
       }},
  };
  // An unknown name falls back to the first table, MZKTL0.
  for (const MenuTable& t : tables) {
    if (name == t.name) return t;
  }
  return tables.front();
}

// Sets the count of running actions for a scope.
class ActionsRunning {
 public:
  // std::exchange stores the old count and sets the new one in one step. The destructor puts the
  // old count back, even when the scope is left by an exception.
  ActionsRunning(Session& session, int n) : session_(session), saved_(std::exchange(session.actions_running, n)) {}
  ~ActionsRunning() { session_.actions_running = saved_; }
  ActionsRunning(const ActionsRunning&) = delete;
  ActionsRunning& operator=(const ActionsRunning&) = delete;

 private:
  Session& session_;
  int saved_;
};

int RunMenu(Session& session, const MenuTable& table, bool show_info, int parent_pos, int row, int col) {
  Procedure proc(session, table.name, __LINE__);
  // Waiting for a choice is no work in progress, even in a menu that an
  // item of another one opened.
  const ActionsRunning choosing(session, 0);
  // The whole screen is saved once and restored before every redraw, so whatever an action or
  // submenu drew is wiped.
  const console::SavedRegion saved = SSCREEN(session);
  int current = 0;
  const std::string title = table.titled ? "SKLAD-PRZEGLAD v." + session.identity().version : "";
  Variables& vars = session.vars();
  // WSK_KON is made private to this menu. Something that clears it during the choice asks for a
  // redraw instead of an action.
  vars.Private("WSK_KON", Value::Logical(true));
  MENUDATA(row, col, parent_pos);

  while (true) {
    std::vector<std::string> texts, help_keys;
    // Hidden entries become empty texts so that a position VACHOICE returns is always the entry's
    // index + 1 in the table.
    for (const MenuEntry& e : table.entries) {
      const bool offered = !e.condition || e.condition(session);
      texts.push_back(offered ? Text(e.text) : std::string());
      help_keys.push_back(e.help_key ? Text(e.help_key) : std::string());
    }
    RSCREEN(session, &saved);
    if (show_info && session.hooks().info_panel) session.hooks().info_panel(session);
    if (!title.empty()) RAMA0(session, title);
    CHECKMENUPOS(session, row, col, texts);
    proc.At(__LINE__);
    // Esc returns 0, which becomes 1, so the first entry runs. In every table here that is the
    // back entry, or in MZKTL0 the end-of-work question. The previous current item is passed so
    // the highlight stays where the last action left it.
    current = std::max(1, VACHOICE(session, row, col, texts, current, {}, help_keys));
    if (!vars.Logical("WSK_KON", true)) {
      // The flag is set back for the next round and no action runs; the loop just rebuilds and
      // redraws the menu.
      vars.Set("WSK_KON", Value::Logical(true));
      continue;
    }
    ItemCall call{false, texts[static_cast<size_t>(current - 1)], current, row, col};
    const MenuEntry& entry = table.entries[static_cast<size_t>(current - 1)];
    proc.At(__LINE__);
    {
      // The count is 1 only while the action runs. A submenu it opens sets the count back to 0 for
      // its own choosing, and the old value returns when each scope ends.
      const ActionsRunning running(session, 1);
      RunGuarded(session, table.name, [&] { entry.action.run(session, call); });
    }
    // An action that left position out of range makes the first item current. Because this runs
    // before the exit test, the menu returns the final position.
    current = call.position >= 1 && call.position <= static_cast<int>(texts.size()) ? call.position : 1;
    if (call.exit) break;
  }
  // The screen is left as it was before the menu opened.
  RSCREEN(session, &saved);
  return current;
}

// What the end of work leaves behind it: no logged-in entry of the
// operator, no entry in the register of running modules.
void LeaveWork(Session& session) {
  // Each hook is skipped when unset; the logout comes before the module is unregistered.
  if (session.hooks().logout) session.hooks().logout();
  if (session.hooks().unregister_module) session.hooks().unregister_module(session);
}

}  // namespace

bool KONIECPRACY(Session& session) {
  Procedure proc(session, "KONIECPRACY", __LINE__);
  // The window is stored before the question, whatever the answer.
  if (session.hooks().store_window) session.hooks().store_window(session);
  const int answer = MYALERT(session, Text("Koniec pracy modułu ") + session.identity().module_code + " ?", {"Tak", "Nie"});
  // Anything but the first answer, "Tak", leaves everything as it was and keeps the menu open.
  if (answer != 1) return false;
  LeaveWork(session);
  return true;
}

std::vector<std::string> MenuTexts(std::string_view menu) {
  std::vector<std::string> texts;
  // Every entry is listed, including those a condition would hide, in CP852.
  for (const MenuEntry& e : Table(menu).entries) texts.push_back(Text(e.text));
  return texts;
}

MenuRoute FollowMenuPath(Session& session, const std::vector<std::string>& path) {
  MenuRoute route;
  if (path.empty()) return route;
  // Trailing spaces are cut from both sides of the comparison because several table texts end in
  // spaces. An all-blank text becomes empty, since npos + 1 wraps to 0.
  auto shown = [](std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  };
  // Every path starts at the main menu. For example, {"1 Funkcje kontrolne", "7 Kontrola
  // duplikatów"} is found with procedure "SZUK_DUP".
  const MenuTable* menu = &Table("MZKTL0");
  bool offered = true;
  for (size_t i = 0; i < path.size(); ++i) {
    const MenuEntry* item = nullptr;
    for (const MenuEntry& e : menu->entries) {
      if (shown(Text(e.text)) == shown(path[i])) {
        item = &e;
        break;
      }
    }
    // An unknown item, or an inner item that opens no submenu, returns the route as it was built,
    // not found.
    if (!item) return route;
    // The route is offered only if every item along the path passes its condition, so a hidden
    // parent hides the whole branch.
    offered = offered && (!item->condition || item->condition(session));
    const bool last = i + 1 == path.size();
    if (!last) {
      if (!item->action.submenu) return route;
      menu = &Table(item->action.submenu);
      continue;
    }
    route.found = true;
    route.offered = offered;
    // Items whose action names no procedure, such as the end of work, report an empty procedure.
    route.procedure = item->action.procedure ? item->action.procedure : "";
  }
  return route;
}

void MakeModuleVariables(Session& session, Value nsyst) {
  Variables& vars = session.vars();
  vars.Private("NSYST", std::move(nsyst));
  vars.Private("MKCMC", Value::Char("9401"));
  vars.Private("NS", Value::Char("MZ"));
  vars.Private("NSS", Value::Char("MZKTL"));
  vars.Private("NSSS", Value::Char(""));
  vars.Private("NSSSS", Value::Char(""));
  ModuleIdentity& id = session.identity();
  id.system_code = "MZ";
  id.module_code = "MZKTL";
  id.title = "SKLAD-PRZEGLAD";
  id.version = "810.034";
  id.build_stamp = "18.12.14 15:10";
}

void SetMonthField(Session& session) {
  const std::string month = session.vars().Text("MKCMC");
  // For MKCMC "9401" this gives "M-C 94.01"; a value of two characters or fewer gets nothing after
  // the dot.
  session.identity().month_field = "M-C " + month.substr(0, 2) + "." + (month.size() > 2 ? month.substr(2) : "");
}

void MZKTL3(Session& session, Value nsyst) {
  Procedure proc(session, "MZKTL3", __LINE__);
  MakeModuleVariables(session, std::move(nsyst));

  auto starter = [&session] {
    // The starter hook, when set, replaces StartOfWork and is asked with 5 and "G".
    return session.hooks().starter ? session.hooks().starter(session, 5, "G") : StartOfWork(session);
  };
  try {
    while (starter()) {
      proc.At(__LINE__);
      // A data set must be chosen before the menu opens; when the choice fails, the loop goes back
      // to the starter.
      if (!session.hooks().choose_data_set(session)) continue;
      if (session.hooks().data_set_ready) session.hooks().data_set_ready(session);
      SetMonthField(session);
      RAMA0(session);
      if (session.hooks().info_panel) session.hooks().info_panel(session);
      proc.At(__LINE__);
      // Mode -1 puts the main menu at row 3, column 2 whatever corner is passed.
      MZKTL0(session, true, -1, 0, 0);
    }
  } catch (const ExternalEnd&) {
    // Whatever ran has unwound, so the tables are no longer in anybody's
    // hands: the end of work without its question.
    proc.At(__LINE__);
    if (session.hooks().store_window) session.hooks().store_window(session);
    LeaveWork(session);
    if (session.hooks().close_tables) session.hooks().close_tables();
    // The end is rethrown so the callers unwind too. The tables are closed on this path as well as
    // after a normal end of the loop.
    throw;
  }
  if (session.hooks().close_tables) session.hooks().close_tables();
}

}  // namespace shell
