/*
 * Keeps a window's place and font in a registry value named after the module code, written as an
 * array text made by A2S and read back with S2A. ParseGeometry accepts only a text whose font face
 * and sizes are usable. PlaceWindow turns a stored geometry, or its absence, into one that fits
 * the desktop, deriving default font cells from the desktop's pixel size over an 80 by 25 grid.
 * StoreWindowGeometry writes back what RestoreWindowGeometry yields, so a broken or missing value
 * is replaced by its normalised form.
 */
#include "shell/geometry.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace shell {

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

bool IsNum(const Item& i) { return !i.is_array && i.value.is_num(); }
int IntOf(const Item& i) { return IsNum(i) ? static_cast<int>(i.value.num()) : 0; }

Item Num(int n) { return Item(xb::Value::Num(n)); }

}  // namespace

Desktop TerminalDesktop() {
  struct winsize ws {};
  // A terminal that reports zero pixel sizes gives the default Desktop.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
    return Desktop{ws.ws_xpixel, ws.ws_ypixel};
  }
  return Desktop{};
}

std::string GeometryValueName(std::string_view module_code) { return "WINDOWS\\" + std::string(module_code); }

std::string GeometryText(const WindowGeometry& g) {
  return A2S(Item::Array({Num(g.left), Num(g.top), Item(xb::Value::Char(g.face)), Num(g.font_height),
                          Num(g.font_width), g.attribute1, g.attribute2}));
}

std::optional<WindowGeometry> ParseGeometry(std::string_view text) {
  const Item a = S2A(text);
  if (!a.is_array) return std::nullopt;
  const Item& face = a.at(2);
  // The font face must be a character value with something other than blanks.
  if (face.is_array || !face.value.is_char() || face.value.str().find_first_not_of(' ') == std::string::npos) {
    return std::nullopt;
  }
  // The font height, the font width and the seventh element must be numbers; the sixth element is
  // taken as it is.
  if (!IsNum(a.at(3)) || !IsNum(a.at(4)) || !IsNum(a.at(6))) return std::nullopt;
  WindowGeometry g;
  // A position that is not a number counts as one off the desktop.
  g.left = IsNum(a.at(0)) ? IntOf(a.at(0)) : -1;
  g.top = IsNum(a.at(1)) ? IntOf(a.at(1)) : -1;
  g.face = face.value.str();
  g.font_height = IntOf(a.at(3));
  g.font_width = IntOf(a.at(4));
  g.attribute1 = a.at(5);
  g.attribute2 = a.at(6);
  return g;
}

WindowGeometry PlaceWindow(const std::optional<WindowGeometry>& stored, const Desktop& desktop) {
  if (stored) {
    WindowGeometry g = *stored;
    // Either coordinate off the desktop resets both to 0. A value equal to the desktop width or
    // height still counts as on it.
    if (g.left < 0 || g.left > desktop.width || g.top < 0 || g.top > desktop.height) g.left = g.top = 0;
    return g;
  }
  WindowGeometry g;
  // For example, a 1280 by 700 desktop gives font cells 16 wide and 28 high.
  g.font_width = desktop.width / kCols;
  g.font_height = desktop.height / kRows;
  g.attribute1 = Num(0);
  g.attribute2 = Num(0);
  return g;
}

WindowGeometry RestoreWindowGeometry(Session& session, const platform::Registry& registry, const Desktop& desktop) {
  const std::optional<std::string> text = registry.ReadText(GeometryValueName(session.identity().module_code));
  return PlaceWindow(text ? ParseGeometry(*text) : std::nullopt, desktop);
}

bool StoreWindowGeometry(Session& session, platform::Registry& registry, const Desktop& desktop) {
  // The value written is the normalised geometry: defaults when nothing usable was stored, and an
  // off-desktop position moved to 0,0.
  const WindowGeometry g = RestoreWindowGeometry(session, registry, desktop);
  return registry.WriteText(GeometryValueName(session.identity().module_code), GeometryText(g));
}

}  // namespace shell
