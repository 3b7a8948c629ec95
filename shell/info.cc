/*
 * Builds and shows the module's self-description: InfoLines assembles four fixed-width lines from
 * the session identity for GCFGINFO's message box, and PanelLines gathers company, module and
 * operator lines from the session hooks for INFOPROGRAMU to draw in a box in the lower right
 * corner.
 */
#include "shell/info.h"

#include "console/screen.h"
#include "console/text.h"
#include "shell/alert.h"
#include "shell/frame.h"

namespace shell {

using console::Text;

namespace {

constexpr int kInfoWidth = 50;
constexpr int kPanelWidth = 35;

}  // namespace

std::vector<std::string> InfoLines(Session& session) {
  const ModuleIdentity& id = session.identity();
  // The suite's version comes with the suite's installation; a module
  // started on its own may not know it.
  const std::string suite = id.suite_version.empty() ? Text("nieznana") : id.suite_version;
  return {
      PadRight(Text("Moduł: ") + id.title, kInfoWidth),
      PadRight(" Win VELT wersja: " + suite, kInfoWidth),
      PadRight(Text("   Wersja modułu:    ") + id.version + " " + id.build_stamp, kInfoWidth),
      PadRight("Wersja bibliotek: " + id.lib_version + " " + id.lib_stamp, kInfoWidth),
  };
}

void GCFGINFO(Session& session) {
  Procedure proc(session, "GCFGINFO", __LINE__);
  std::string message;
  // The lines are joined with ';' into the one message text that MYALERT receives.
  for (const std::string& line : InfoLines(session)) message += (message.empty() ? "" : ";") + line;
  MYALERT(session, message);
}

std::vector<std::string> PanelLines(Session& session) {
  const Hooks& h = session.hooks();
  std::vector<std::string> lines;
  // A hook that is not set is not called and gives an empty string; company lines holding only
  // blanks are dropped.
  if (h.company_lines) {
    for (const std::string& l : h.company_lines()) {
      if (!Trim(l).empty()) lines.push_back(l);
    }
  }
  lines.push_back(Text("Moduł: ") + session.identity().system_code);
  const std::string number = h.user_str ? Trim(h.user_str()) : std::string();
  lines.push_back(Trim(h.user_name ? h.user_name() : std::string()) + " (" + number + ")");
  lines.push_back(Text("Poziom uprawnień: ") + (h.user_level ? h.user_level() : std::string()));
  return lines;
}

void INFOPROGRAMU(Session& session) {
  console::Screen& scr = session.screen();
  const std::vector<std::string> lines = PanelLines(session);
  const int n = static_cast<int>(lines.size());
  const int r = scr.last_row(), c = scr.last_col();
  // On a 25-row, 80-column screen with five lines, first is 24 - 2 - 4 - 1 = 17: lines on rows 17
  // to 21, frame rows 16 to 22; left is 79 - 41 = 38, frame columns 36 to 75.
  const int first = r - 2 - (n - 1) - 1;
  const int left = c - 4 - kPanelWidth - 2;
  const console::Attr attr = session.Std(C_I);
  scr.Box(first - 1, left - 2, r - 2, c - 4, console::kFrameSingle, attr, true);
  for (int i = 0; i < n; ++i) scr.Write(first + i, left, PadCenter(Trim(lines[static_cast<size_t>(i)]), kPanelWidth), attr);
}

}  // namespace shell
