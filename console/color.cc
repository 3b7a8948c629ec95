/*
 * Parses and formats xBase colour strings. TryParseColorPair reads one "fg/bg" pair onto an
 * existing ColorPair, and ParseColorPair and ParseColorSpec wrap it with fallbacks. The letters of
 * each side are OR-ed into a three-bit colour, and a '+' or '*' anywhere in the pair adds kBright
 * to one side. The Format functions write the same notation back.
 */
#include "console/color.h"

#include <cctype>

namespace console {

namespace {

// Indexed by the three colour bits: 3 (B|G) gives "BG", 6 (G|R) gives "GR".
constexpr const char* kLetters[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// One side of a pair without its '+'/'*' flags.  The letters B, G and R are
// the three bits of the PC colour number, so "BG" and "GB" are both cyan.
// Returns -1 for an unknown letter, -2 when the side names no colour.
int ParseSide(std::string_view side) {
  int bits = 0;
  bool named = false;
  for (char ch : side) {
    switch (std::toupper(static_cast<unsigned char>(ch))) {
      case 'N': named = true; break;
      case 'B': bits |= 1; named = true; break;
      case 'G': bits |= 2; named = true; break;
      case 'R': bits |= 4; named = true; break;
      // W sets all three bits, so any W on a side makes it 7.
      case 'W': bits |= 7; named = true; break;
      // Flags and inner spaces are skipped here; the caller looks for '+' and '*' across the whole
      // text.
      case '+': case '*': case ' ': break;
      default: return -1;
    }
  }
  // An empty side gives -2, so a side left out keeps its fallback.
  return named ? bits : -2;
}

}  // namespace

bool TryParseColorPair(std::string_view text, ColorPair* out) {
  text = Trim(text);
  if (text.empty()) return false;
  const size_t slash = text.find('/');
  const std::string_view fg_text = text.substr(0, slash);
  // Without a slash the whole text is the foreground and the background side is empty.
  const std::string_view bg_text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
  // A second slash, as in "W/N/B", rejects the pair.
  if (bg_text.find('/') != std::string_view::npos) return false;

  const int fg = ParseSide(fg_text), bg = ParseSide(bg_text);
  if (fg == -1 || bg == -1) return false;
  const bool bright_fg = text.find('+') != std::string_view::npos;
  const bool bright_bg = text.find('*') != std::string_view::npos;
  // "/" names nothing and has no flag, so it fails; "*" alone passes and brightens only the
  // background.
  if (fg == -2 && bg == -2 && !bright_fg && !bright_bg) return false;

  // Every failure returns above, so *out changes only once the whole pair is read.
  ColorPair pair = *out;
  if (fg >= 0) pair.fg = static_cast<uint8_t>(fg);
  if (bg >= 0) pair.bg = static_cast<uint8_t>(bg);
  if (bright_fg) pair.fg |= kBright;
  if (bright_bg) pair.bg |= kBright;
  *out = pair;
  return true;
}

ColorPair ParseColorPair(std::string_view text, ColorPair fallback) {
  ColorPair pair = fallback;
  TryParseColorPair(text, &pair);
  return pair;
}

ColorSpec ParseColorSpec(std::string_view text, const ColorSpec& fallback) {
  ColorSpec colors = fallback;
  ColorPair* slots[5] = {&colors.standard, &colors.enhanced, &colors.border, &colors.background, &colors.unselected};
  for (ColorPair* slot : slots) {
    const size_t comma = text.find(',');
    TryParseColorPair(text.substr(0, comma), slot);
    // The loop has five slots, so a sixth pair is never read.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return colors;
}

std::string FormatColorPair(ColorPair pair) {
  // The low three bits pick the letters; the bright bit comes back as '+' on the foreground or '*'
  // on the background.
  std::string s = kLetters[pair.fg & 7];
  if (pair.fg & kBright) s += '+';
  s += '/';
  s += kLetters[pair.bg & 7];
  if (pair.bg & kBright) s += '*';
  return s;
}

std::string FormatColorSpec(const ColorSpec& colors) {
  return FormatColorPair(colors.standard) + ", " + FormatColorPair(colors.enhanced) + ", " +
         FormatColorPair(colors.border) + ", " + FormatColorPair(colors.background) + ", " +
         FormatColorPair(colors.unselected);
}

}  // namespace console
