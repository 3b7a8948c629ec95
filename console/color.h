// Colours as the module writes them: xBase colour strings such as
// "N+/W*, W+/N, N/N, N/N, N/BG*", parsed once into cell attributes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// A cell attribute: foreground in the low nibble, background in the high
// nibble, both in the PC numbering below.  A set high bit of the background
// means a bright background, not blinking.
using Attr = uint8_t;

enum Color : uint8_t {
  kBlack = 0, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kWhite,
  kGray, kBrightBlue, kBrightGreen, kBrightCyan, kBrightRed, kBrightMagenta, kYellow, kBrightWhite,
};
constexpr uint8_t kBright = 8;

constexpr Attr MakeAttr(uint8_t fg, uint8_t bg) { return static_cast<Attr>((fg & 15) | (bg & 15) << 4); }
constexpr uint8_t Fg(Attr a) { return a & 15; }
constexpr uint8_t Bg(Attr a) { return a >> 4; }

struct ColorPair {
  uint8_t fg = kWhite;
  uint8_t bg = kBlack;

  Attr attr() const { return MakeAttr(fg, bg); }
  bool operator==(const ColorPair&) const = default;
};

// The five pairs of a colour string, in the order the string gives them.
struct ColorSpec {
  ColorPair standard{kWhite, kBlack};
  ColorPair enhanced{kBlack, kWhite};
  ColorPair border{kBlack, kBlack};
  ColorPair background{kBlack, kBlack};
  ColorPair unselected{kBlack, kWhite};

  bool operator==(const ColorSpec&) const = default;
};

// One pair "fg/bg": letters N B G BG R RB GR W in either order and any case,
// '+' anywhere makes the foreground bright and '*' anywhere the background.
// A side left out keeps that side of `fallback` ("W+" changes only the
// foreground).  False, with *out untouched, for an empty or unreadable pair.
bool TryParseColorPair(std::string_view text, ColorPair* out);

// As above, but an empty or bad pair gives `fallback`.
ColorPair ParseColorPair(std::string_view text, ColorPair fallback);

// Up to five comma-separated pairs; each one missing, empty or bad keeps the
// pair of `fallback` in its place.
ColorSpec ParseColorSpec(std::string_view text, const ColorSpec& fallback = ColorSpec());

// Back to the notation ("W+/B", "N/BG*"), for code that hands a colour string
// on or saves it.
std::string FormatColorPair(ColorPair pair);
std::string FormatColorSpec(const ColorSpec& spec);

}  // namespace console
