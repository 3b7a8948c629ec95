/*
 * Checks the placement rules at two levels: PlaceWindow over parsed stored texts on a fixed 1920
 * by 1080 desktop, with the text form round-tripped, and whole runs of the MZKTL module through
 * the fixture, whose end of work writes the registry value that the test then reads back.
 */
#include "shell/geometry.h"

#include <gtest/gtest.h>

#include "shell/menus.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

using testing::ShellFixture;

TEST(GeometryTest, PlacementFromWhatIsStored) {
  // On this desktop the default font cell is 1080 / 25 = 43 (43.2 cut down) high and 1920 / 80 =
  // 24 wide, the 43 and 24 expected in every case without a usable stored value.
  const Desktop desktop{1920, 1080};
  const struct {
    const char* stored;
    int left, top;
    const char* face;
    int height, width;
  } cases[] = {
      {"A7 N3 100N2 50C8 TerminalN2 16N1 8N3 400N1 0", 100, 50, "Terminal", 16, 8},
      {"A7 N4 1920N4 1080C8 TerminalN2 16N1 8N3 400N1 0", 1920, 1080, "Terminal", 16, 8},  // the edge is on it
      {"A7 N4 2000N2 50C8 TerminalN2 16N1 8N3 400N1 0", 0, 0, "Terminal", 16, 8},  // off the desktop: font kept
      {"A7 N2 -5N2 50C8 TerminalN2 16N1 8N3 400N1 0", 0, 0, "Terminal", 16, 8},
      {"A7 C1 xN2 50C8 TerminalN2 16N1 8N3 400N1 0", 0, 0, "Terminal", 16, 8},
      {"A7 N3 100N2 50C0 N2 16N1 8N3 400N1 0", 0, 0, "", 43, 24},  // no face: the default
      {"A7 N3 100N2 50C8 TerminalC2 16N1 8N3 400N1 0", 0, 0, "", 43, 24},
      {"A7 N3 100N2 50C8 TerminalN2 16N1 8N3 400LT", 0, 0, "", 43, 24},
      {"A6 N3 100N2 50C8 TerminalN2 16N1 8N3 400", 0, 0, "", 43, 24},
      {"garbage", 0, 0, "", 43, 24},
      {"", 0, 0, "", 43, 24},
  };
  for (const auto& c : cases) {
    const WindowGeometry g = PlaceWindow(ParseGeometry(c.stored), desktop);
    EXPECT_EQ(g.left, c.left) << c.stored;
    EXPECT_EQ(g.top, c.top) << c.stored;
    EXPECT_EQ(g.face, c.face) << c.stored;
    EXPECT_EQ(g.font_height, c.height) << c.stored;
    EXPECT_EQ(g.font_width, c.width) << c.stored;
  }
  const std::string text = "A7 N3 100N2 50C8 TerminalN2 16N1 8N3 400N1 0";
  // A parsed text written back gives the very same text, so restoring and storing an unchanged
  // placement does not alter the stored value.
  EXPECT_EQ(GeometryText(*ParseGeometry(text)), text);
  EXPECT_EQ(GeometryText(PlaceWindow(std::nullopt, desktop)), "A7 N1 0N1 0C0 N2 43N2 24N1 0N1 0");
}

// The end of work of the running module stores the geometry under
// WINDOWS\ + module code, before the question; a usable stored value
// stays as it was.
TEST(GeometryTest, TheEndOfWorkStoresIt) {
  testing::Installation inst;
  ShellFixture f("{Wait}{Esc}N{Wait}{Esc}T", inst.root());
  platform::Registry registry(platform::Registry::DefaultPath());
  MZKTL3(f.session());
  const std::optional<std::string> stored = registry.ReadText("HKCU\\SOFTWARE\\WINVELT\\WINDOWS\\MZKTL");
  ASSERT_TRUE(stored.has_value());
  // The run's desktop comes from the terminal, so the expected default text is worked out from the
  // same TerminalDesktop, not from a fixed size.
  const Desktop d = TerminalDesktop();
  EXPECT_EQ(*stored, GeometryText(PlaceWindow(std::nullopt, d)));

  // The position 10,20 lies on any desktop, so the second run restores this value and stores it
  // back unchanged.
  const std::string mine = "A7 N2 10N2 20C11 DejaVu MonoN2 18N1 9N3 400N1 3";
  ASSERT_TRUE(registry.WriteText("WINDOWS\\MZKTL", mine));
  ShellFixture g("{Wait}{Esc}T", inst.root());
  MZKTL3(g.session());
  EXPECT_EQ(registry.ReadText("WINDOWS\\MZKTL"), mine);
}

}  // namespace
}  // namespace shell
