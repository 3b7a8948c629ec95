// The console window's place and font, kept in the registry value
// "HKCU\SOFTWARE\WINVELT\WINDOWS\" + module code as the array text form of
// seven values: left and top in pixels, font face, font height, font
// width and two further font attributes.
//
// Restored at the start of work: a stored value with a font face and
// numeric height, width and last attribute gives the console that font,
// and the window goes to the stored position when the position lies on the
// desktop (else to 0,0).  Without a usable value the window goes to 0,0
// and the font cell is sized so that 80 by 25 cells fill the desktop.
// Stored again at the end of work.
//
// In a text terminal the program owns neither the window nor the font:
// the terminal's user does, and terminals ignore or refuse requests to
// move their window.  So here the placement is worked out by the same
// rules, with the terminal's own pixel size as the desktop when it tells
// one, and kept in the registry for the suite's other programs, but
// nothing is moved or changed on the screen; the console keeps its 25 rows
// by 80 columns by itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "shell/arraytext.h"
#include "session/session.h"

namespace shell {

struct WindowGeometry {
  int left = 0, top = 0;  // pixels
  std::string face;       // font face name
  int font_height = 0, font_width = 0;
  Item attribute1, attribute2;  // as the console reported them
};

struct Desktop {
  int width = 640, height = 400;
};

// The terminal's size in pixels when it reports one, else 80 by 25 cells
// of 8 by 16 pixels.
Desktop TerminalDesktop();

// The registry value's name for a module code: "WINDOWS\" + code.
std::string GeometryValueName(std::string_view module_code);
std::string GeometryText(const WindowGeometry& g);
// Nothing when the text does not hold a font face and numeric height,
// width and last attribute.
std::optional<WindowGeometry> ParseGeometry(std::string_view text);

// The placement the rules give for what is stored (or nothing).
WindowGeometry PlaceWindow(const std::optional<WindowGeometry>& stored, const Desktop& desktop);

// The start of work: the placement from the registry store.  A missing,
// malformed or unreadable value gives the default placement silently.
WindowGeometry RestoreWindowGeometry(Session& session, const platform::Registry& registry, const Desktop& desktop);
// The end of work: stores the placement now in force.  False when the
// store cannot be written (nothing is said then).
bool StoreWindowGeometry(Session& session, platform::Registry& registry, const Desktop& desktop);

}  // namespace shell
