/*
 * Tests for parsing COLOR.CFG lines and building the colour strings, loading the file or falling
 * back to the defaults, the frame rows built by RAMA0, RAMA1 and RAMA, the memory figure in the
 * corner, the message row written by CMT, and RSCREEN's refusal to restore malformed regions.
 */
#include "shell/frame.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shell/shell_testing.h"

namespace shell {
namespace {

using console::Text;
using testing::ShellFixture;

// Each line is parsed and compared pair by pair with the expected scheme.
TEST(ColorSchemeTest, ColorCfgEntriesAndTheStringsBuiltFromThem) {
  const struct {
    const char* line;
    std::array<const char*, 8> want;
  } cases[] = {
      {"", {"N+/W*", "B+/W*", "W+/N", "N/BG*", "B+/W", "B/GR*", "N/W", "B+/W"}},
      {"W/B, GR+/B, , N/W, , , W+/R, W/B\r\n", {"W/B", "GR+/B", "W+/N", "N/W", "B+/W", "B/GR*", "W+/R", "W/B"}},
      // Current and other fields alike: the current one turns bright.
      {", , N/W, N/W", {"N+/W*", "B+/W*", "W+/W", "N/W", "B+/W", "B/GR*", "N/W", "B+/W"}},
      {", , n/w, W/N", {"N+/W*", "B+/W*", "n/w", "W/N", "B+/W", "B/GR*", "N/W", "B+/W"}},
      // Something that is no colour keeps the default; extra entries are ignored.
      {"XYZ/Q, W/B, W/B, W/B, W/B, W/B, W/B, W/B, R/G", {"N+/W*", "W/B", "W/B", "W/B", "W/B", "W/B", "W/B", "W/B"}},
  };
  for (const auto& c : cases) {
    const ColorScheme s = ParseColorCfg(c.line);
    for (int i = 0; i < kColorPairs; ++i) EXPECT_EQ(s.pairs[i], c.want[i]) << c.line << " pair " << i + 1;
  }
  // From the defaults, C_I takes pairs 4, 1 and 1, and C_S takes pairs 1, 3 and 4.
  const auto strings = ColorStrings(DefaultColorScheme());
  EXPECT_EQ(strings[C_S], "N+/W*, W+/N, N/N, N/N, N/BG*");
  EXPECT_EQ(strings[C_I], "N/BG*, N+/W*, N/N, N/N, N+/W*");
  EXPECT_EQ(strings[C_I1], "W+/N, N+/W*, N/N, N/N, N+/W*");
  EXPECT_EQ(strings[C_R1], "N/W, W+/N, N/N, N/N, N/BG*");
  EXPECT_EQ(strings[C_K], "B+/W, W+/N, N/N, N/N, N/BG*");
  EXPECT_EQ(strings[C_H], "B/GR*, W+/N, N/N, N/N, N/BG*");

  testing::TempDir dir;
  // Only pair 5 differs from its default, and it is read back from the file.
  std::ofstream(dir.File("COLOR.CFG")) << "W/B, , , , R/W\n";
  EXPECT_EQ(LoadColorCfg(dir.File("COLOR.CFG")).pairs[4], "R/W");
  // A file that does not exist gives the default fifth pair.
  EXPECT_EQ(LoadColorCfg(dir.File("BRAK.CFG")).pairs[4], "B+/W");
}

TEST(FrameTest, TopRowsWithMonthFieldDataSetBranchAndCorner) {
  ShellFixture f;
  Session& s = f.session();
  // The month field follows the module code when no field is passed.
  s.identity().month_field = "M-C 94.01";
  RAMA0(s, Text("Tytuł"));
  // 78 - 15 - 7 columns for the title between the code part and the corner.
  EXPECT_EQ(f.Row(0), "MZKTL M-C 94.01 " + testing::Utf8(PadCenter(Text("Tytuł"), 56)) + " Kelvora");
  EXPECT_EQ(f.screen().At(0, 0).attr, s.Std(C_K));
  EXPECT_EQ(f.Line(1), "") << "no data set, no branch";
  EXPECT_EQ(f.screen().At(1, 79).attr, s.Std(C_K));

  s.data_set_name = "  Firma  Testowa   Sp.  ";
  s.branch_code = " 01 ";
  RAMA0(s, std::nullopt, std::string_view("2014"));
  EXPECT_EQ(f.Row(0).substr(0, 11), "MZKTL 2014 ");
  EXPECT_NE(f.Row(0).find("SKLAD-PRZEGLAD"), std::string::npos) << "no title: the module title";
  // Each pair of blanks becomes one blank, once over the name.
  EXPECT_EQ(f.Row(1), "Zestaw danych:Firma Testowa  Sp." + std::string(69 - 32, ' ') + " Oddział:01");

  s.data_set_name.clear();
  RAMA1(s, "Raport");
  // Without the code part the title gets 79 - 1 - 7 = 71 columns.
  EXPECT_EQ(f.Row(0), " " + PadCenter("Raport", 71) + " Kelvora");
  EXPECT_EQ(f.Line(1), "");

  RAMA(s, "X");
  // On a 25-row screen the box runs from row 3 to row 23, the row above the message row.
  EXPECT_EQ(f.Row(3).find("┌──"), 0u);
  EXPECT_EQ(f.Row(23).find("└──"), 0u);
  EXPECT_EQ(f.screen().At(10, 40).attr, s.Std(C_S));
}

TEST(FrameTest, MemmemoShowsFreeMemoryInTheCorner) {
  ShellFixture f;
  Session& s = f.session();
  s.vars().Set("MEMMEMO", xb::Value::Logical(true));
  const std::string corner = CornerText(s);
  // Padded to the seven characters of the default supplier name, the corner is never shorter than
  // that.
  ASSERT_GE(corner.size(), 7u);
  EXPECT_EQ(corner.back(), 'k');
  EXPECT_GT(std::stol(corner), 0);
  RAMA0(s, "T");
  EXPECT_EQ(f.Row(0).substr(80 - corner.size()), corner);
  s.vars().Set("S", xb::Value::Char(Text("Dostawca bardzo długi")));
  // A supplier name longer than the memory figure pads the figure to the name's length.
  EXPECT_EQ(CornerText(s).size(), Text("Dostawca bardzo długi").size()) << "padded on the left";
}

TEST(FrameTest, CmtCentresOnTheLastRowAndLeavesTheCursor) {
  ShellFixture f;
  f.screen().SetCursor(5, 7);
  CMT(f.session(), Text("Proszę czekać"));
  EXPECT_EQ(f.Row(24), testing::Utf8(PadCenter(Text("Proszę czekać"), 80)));
  EXPECT_EQ(f.screen().At(24, 0).attr, f.session().Std(C_K));
  EXPECT_EQ(f.screen().cursor_row(), 5);
  EXPECT_EQ(f.screen().cursor_col(), 7);
}

// A region with one cell missing, and a null region, leave the screen as it is; the intact record
// brings back "abc".
TEST(FrameTest, RscreenPutsBackOnlyWellFormedRegions) {
  ShellFixture f;
  console::Screen& scr = f.screen();
  scr.Write(2, 3, "abc", 7);
  const console::SavedRegion saved = SSCREEN(f.session(), 2, 3, 2, 5);
  const console::SavedRegion whole = SSCREEN(f.session());
  // With default arguments, SSCREEN covers the whole 25 by 80 screen.
  EXPECT_EQ(whole.bottom, 24);
  EXPECT_EQ(whole.right, 79);
  scr.Write(2, 3, "xyz", 7);
  console::SavedRegion broken = saved;
  broken.cells.pop_back();
  RSCREEN(f.session(), &broken);
  RSCREEN(f.session(), nullptr);
  EXPECT_EQ(f.Row(2).substr(3, 3), "xyz");
  RSCREEN(f.session(), &saved);
  EXPECT_EQ(f.Row(2).substr(3, 3), "abc");
}

}  // namespace
}  // namespace shell
