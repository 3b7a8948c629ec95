#include "reports/output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "reports/page_device.h"
#include "shell/shell_testing.h"

namespace reports {
namespace {

TEST(Outline, ColumnsAddUpAndValuesAreCutOrPaddedToThem) {
  shell::testing::ShellFixture f;
  EXPECT_EQ(OutlineColumns(f.session(), {5, -4, 3}), 14);
  EXPECT_EQ(OutlineLine(f.session(), {"ab", "7", "xyzw"}), "ab       7 xyz");
  // Missing values leave their columns blank; extra ones are dropped.
  EXPECT_EQ(OutlineLine(f.session(), {"abcdefg"}), "abcde         ");
  EXPECT_EQ(OutlineLine(f.session(), {"a", "b", "c", "d"}), "a        b c  ");
  EXPECT_EQ(OutlineColumns(f.session(), {}), 0);
  EXPECT_EQ(OutlineLine(f.session(), {"a"}), "");
}

TEST(PageDevice, MovesLayTheTextOutOnLinesAndPages) {
  shell::testing::ShellFixture f;
  std::ostringstream out;
  PageDevice page(out);
  {
    DeviceScope scope(f.session(), &page);
    WINDEVPOS(f.session(), 1, 2);
    WINDEVOUT(f.session(), "ab");
    WINDEVPOS(f.session(), 1, 6);  // further right on the line: blanks
    WINDEVOUT(f.session(), "c");
    WINDEVPOS(f.session(), 1, 0);  // left on the same line: the next line
    WINDEVOUT(f.session(), "d");
    WINDEVPOS(f.session(), 4, 1);  // rows skipped stay empty
    WINDEVOUT(f.session(), "e", console::Attr{});
    EXPECT_EQ(page.row(), 4);
    WINDEVPOS(f.session(), 2, 0);  // above: the next page
    WINDEVOUT(f.session(), "f");
  }
  page.Finish();
  EXPECT_EQ(out.str(), "  ab  c\r\nd\r\n\r\n e\r\n\f\r\nf\r\n\f");
  EXPECT_EQ(page.pages(), 2);
  // With the device gone the primitives write on the screen again.
  WINDEVPOS(f.session(), 5, 3);
  WINDEVOUT(f.session(), "ekran");
  EXPECT_EQ(f.screen().RowText(5).substr(3, 5), "ekran");
}

TEST(PageDevice, ControlBytesTakeNoPlaceAndAnUnusedPageIsNotEjected) {
  std::ostringstream out;
  PageDevice page(out);
  page.Control("\x1b\x0f");
  page.Out("x");
  page.Pos(1, 3);
  page.Out("y");
  page.NewPage();
  page.Finish();
  EXPECT_EQ(out.str(), "\x1b\x0fx  y\r\n\f");
}

}  // namespace
}  // namespace reports
