// What the module tells about itself: the information box of the main
// menu's item "I" (GCFGINFO) and the panel under the main menu
// (INFOPROGRAMU).
#pragma once

#include <string>
#include <vector>

#include "session/session.h"

namespace shell {

// The four lines of the box, each padded to 50 characters (CP852).
std::vector<std::string> InfoLines(Session& session);
// Shows them in a message box with its single button.
void GCFGINFO(Session& session);

// The lines of the panel (CP852, not yet centred): the branch's company
// name lines that are not empty, "Moduł: " + system code, the operator's
// name and number, "Poziom uprawnień: " + level.
std::vector<std::string> PanelLines(Session& session);
// Draws the panel in the inverse colour in the lower right corner: each
// line centred in 35 columns ending four columns before the right edge,
// the last line three rows above the bottom row, in a single-line box.
void INFOPROGRAMU(Session& session);

}  // namespace shell
