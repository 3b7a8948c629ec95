// The main procedure and the seven menus of the module.
//
// Each item of a menu runs a procedure found by name in the session's
// callbacks (registered by the part of the module that carries it) with the
// item's arguments; an item whose procedure is not registered shows a short
// notice.  Texts, hot keys, help keys and positions of the items are fixed
// here whether or not their procedures exist.
#pragma once

#include <string>
#include <vector>

#include "session/session.h"
#include "xbase/value.h"

namespace shell {

// The program: module variables, start of work, data set, frame, main menu,
// and the close of every table at the end.
void MZKTL3(Session& session, xb::Value nsyst = {});

// The menus: show-info flag, the parent's position (-1 for the main menu)
// and the place of the parent's top left corner.  Each returns the position
// of the item whose action ended it.
int MZKTL0(Session& session, bool show_info, int parent_pos, int row, int col);
int KONTROLE(Session& session, bool show_info, int parent_pos, int row, int col);
int NAPRAWA(Session& session, bool show_info, int parent_pos, int row, int col);
int NALSUB(Session& session, bool show_info, int parent_pos, int row, int col);
int STAKT(Session& session, bool show_info, int parent_pos, int row, int col);
int INNE(Session& session, bool show_info, int parent_pos, int row, int col);
int ZMIND(Session& session, bool show_info, int parent_pos, int row, int col);

// "Koniec pracy modułu MZKTL ?": true when the operator ends the work.
bool KONIECPRACY(Session& session);

// The item texts of a menu as they stand in its table (CP852), for tests
// and the menu map of the documentation.
std::vector<std::string> MenuTexts(std::string_view menu);

// Where a route through the menus leads from the main menu.  `path` holds
// the items' texts (CP852) as the menus show them, trailing blanks left
// out, outermost first.
struct MenuRoute {
  // Every item is there, each but the last opening the next one's menu.
  bool found = false;
  // The session's operator is offered every item along the route: each
  // item's condition holds now, as the menus would evaluate it.
  bool offered = false;
  // The procedure the last item runs; empty when it opens a menu.
  std::string procedure;
};
MenuRoute FollowMenuPath(Session& session, const std::vector<std::string>& path);

// The module variables (private to the caller's frame) and the module's
// identity, as the main procedure makes them before the start of work.
void MakeModuleVariables(Session& session, xb::Value nsyst = {});
// The frame's month field from MKCMC: "M-C 94.01".
void SetMonthField(Session& session);

}  // namespace shell
