// The vertical menu every menu of the module is shown with, its placement,
// and the one-line help of its items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/help.h"
#include "session/session.h"

namespace shell {

// One shown item of a menu.
struct MenuItem {
  std::string text;  // padded to the widest shown text
  int row_offset = 1;
  int col_offset = 2;
  int position = 0;  // 1-based, in the caller's list
  std::string help_key;
  std::optional<HelpItem> help;
  bool help_loaded = false;
};

// Shows a menu with its top left corner at row, col and returns the
// position in `texts` of the item chosen, or 0 after Esc.  Empty texts are
// not shown (the list keeps their slots).  `current` is the position
// highlighted first; the first shown item when that one is not shown.
// `title` goes into the top border.  `help_keys` runs parallel to `texts`.
int VACHOICE(Session& session, int row, int col, const std::vector<std::string>& texts, int current = 0,
             std::string_view title = {}, const std::vector<std::string>& help_keys = {});
// The same with one help key for every item.
int VACHOICE(Session& session, int row, int col, const std::vector<std::string>& texts, int current,
             std::string_view title, std::string_view help_key);

// The place of a menu: mode -1 puts it at row 3, column 2; a parent's
// position n moves it 1 + n rows down and 10 columns right; nothing leaves
// it where it is.
void MENUDATA(int& row, int& col, std::optional<int> mode);
// Keeps a menu of `texts` (hidden entries counted) inside the screen.
void CHECKMENUPOS(Session& session, int& row, int& col, const std::vector<std::string>& texts);

// The help line of an item on the last row: the hint centred in all but ten
// columns, then " F1-POMOC " when the item has a long text.  Nothing for an
// item without help, nor while a dialog has the focus.
void ShowHelpLine(Session& session, const std::optional<HelpItem>& help);

}  // namespace shell
