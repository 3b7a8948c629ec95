// The screen around the work: the colour scheme and its eight colour
// strings, the frame on the top two rows, the message line on the last row,
// and saving and restoring screen regions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "console/color.h"
#include "console/screen.h"
#include "session/session.h"

namespace shell {

// --- colour scheme

constexpr int kColorPairs = 8;

// The eight colour pairs the operator may set: 1 normal text, 2 highlighted
// text, 3 current data field, 4 other data fields, 5 messages, 6 hints,
// 7 active menu, 8 inactive menu.
struct ColorScheme {
  std::array<std::string, kColorPairs> pairs;
};

// The names under which the pairs are edited (CP852).
const std::array<std::string, kColorPairs>& ColorPairNames();
ColorScheme DefaultColorScheme();
// One line of "COLOR.CFG": the pairs separated by ", ".  An entry that is
// empty, missing or not a colour keeps its default; when pairs 3 and 4 are
// both "N/W" the current field could not be told from the others, so pair
// 3 becomes "W+/W".
ColorScheme ParseColorCfg(std::string_view line);
// The scheme of the file at `path`; the defaults when it cannot be read.
ColorScheme LoadColorCfg(const std::string& path);
// The eight colour strings C_S ... C_H built from the pairs.
std::array<std::string, kColorNames> ColorStrings(const ColorScheme& scheme);
// Reads "COLOR.CFG" of the current directory and sets the session's colours.
void LoadColors(Session& session);

// --- frame and message line

// Frame rows 0 and 1.  No title: the module title.  `field` replaces the
// frame's month field next to the module code.
void RAMA0(Session& session, std::optional<std::string_view> title = std::nullopt,
           std::optional<std::string_view> field = std::nullopt);
// The work-area box (rows 3 to R - 1) and then the frame.
void RAMA(Session& session, std::optional<std::string_view> title = std::nullopt,
          std::optional<std::string_view> field = std::nullopt);
// A reduced frame: the title and the corner, without module code, data set
// and branch.
void RAMA1(Session& session, std::optional<std::string_view> title = std::nullopt);

// The top right corner: the supplier name (variable S) or, while MEMMEMO is
// true, the free memory in kilobytes + "k" padded on the left to the length
// of the supplier name.
std::string CornerText(Session& session);
// Redraws the corner alone, at the end of row 0.
void DrawCorner(Session& session);

// Writes `text` centred over the whole last row in C_K; the cursor stays.
void CMT(Session& session, std::string_view text);

// --- screen regions

// Saves a region; a negative bottom or right means the last row or column.
console::SavedRegion SSCREEN(Session& session, int top = 0, int left = 0, int bottom = -1, int right = -1);
// Puts a saved region back where it was taken.  Does nothing for a null or
// malformed record (cells that do not fill its corners).
void RSCREEN(Session& session, const console::SavedRegion* region);

// --- text helpers shared by the screens (CP852 in, CP852 out)

std::string Trim(std::string_view s);
// PADC/PADL/PADR: pad or cut to `width`.
std::string PadCenter(std::string_view s, int width);
std::string PadLeft(std::string_view s, int width);
std::string PadRight(std::string_view s, int width);

}  // namespace shell
