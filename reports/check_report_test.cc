// The check report and the table of stock cards against delivery
// specifications: appends, emptying, the exclusive open shared with other
// stations, and the "RAP" list callbacks.
#include "reports/check_report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/data_testing.h"
#include "data/work_tables.h"
#include "reports/output.h"
#include "reports/wydruk.h"

namespace reports {
namespace {

using data::testing::C;
using data::testing::Column;
using data::testing::DataFixture;
using data::testing::Inspect;
using xb::testing::Channel;
using xb::testing::ChildProcess;

constexpr int kReportArea = 255;

std::vector<std::string> ReportLines(DataFixture& f) {
  auto t = Inspect(f.File("05_BA2", "RAPMZKTL.DBF"));
  if (!t) return {};
  std::vector<std::string> lines = Column(*t, "POLE");
  for (std::string& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  return lines;
}

TEST(CheckReportTest, LinesAreAppendedCutTo80AndTheCallersAreaIsSelectedAgain) {
  DataFixture f;
  // Nothing happens while the report is closed.
  DOPISZRAP(f.session(), "lost");
  EXPECT_FALSE(std::filesystem::exists(f.File("05_BA2", "RAPMZKTL.DBF")));

  ASSERT_TRUE(OTW_RAPORT(f.session()));
  EXPECT_EQ(f.areas().selected(), kReportArea);
  EXPECT_EQ(f.areas().alias(kReportArea), "RAPORT");
  f.areas().Select(7);
  const std::string long_line = std::string(79, 'a') + "bcd";
  DOPISZRAP(f.session(), "first");
  DOPISZRAP(f.session(), long_line);
  EXPECT_EQ(f.areas().selected(), 7);
  (void)f.areas().Close(kReportArea);
  EXPECT_EQ(ReportLines(f), (std::vector<std::string>{"first", std::string(79, 'a') + "b"}));

  // Reopening keeps the lines; clearing empties the table in place.
  ASSERT_TRUE(OTW_RAPORT(f.session()));
  DOPISZRAP(f.session(), "second");
  (void)f.areas().Close(kReportArea);
  EXPECT_EQ(ReportLines(f).size(), 3u);
  ASSERT_TRUE(OTW_RAPORT(f.session(), true));
  DOPISZRAP(f.session(), "*new");
  (void)f.areas().Close(kReportArea);
  EXPECT_EQ(ReportLines(f), (std::vector<std::string>{"*new"}));
}

// Another station has the report open (it stays open after its check): this
// station's check goes on without a report and its lines are skipped.
TEST(CheckReportTest, AReportHeldByAnotherStationIsSkippedSoftly) {
  DataFixture f;
  ASSERT_TRUE(OTW_RAPORT(f.session()));
  DOPISZRAP(f.session(), "from station one");
  const std::string root = f.root();
  ChildProcess other([root](Channel& ch) {
    shell::testing::ShellFixture station("", root);
    station.session().hooks().drive_path = [](std::string_view key) {
      const auto it = data::testing::DataSetDirs().find(std::string(key));
      return it == data::testing::DataSetDirs().end() ? std::string() : it->second;
    };
    station.session().vars().Public("PRNTF", xb::Value::Num(1));
    station.session().vars().Public("PRNTR", xb::Value::Num(1));
    const bool opened = OTW_RAPORT(station.session());
    DOPISZRAP(station.session(), "from station two");
    ch.Send(opened ? 'o' : 'f');
    return 0;
  });
  EXPECT_EQ(other.channel().Wait(), 'f');
  EXPECT_EQ(other.Join(), 0);
  (void)f.areas().Close(kReportArea);
  EXPECT_EQ(ReportLines(f), (std::vector<std::string>{"from station one"}));
}

// The report printed and erased: the next single check starts a new, empty
// report before its first line.
TEST(CheckReportTest, ErasedAfterPrintingThenTheNextCheckStartsANewReport) {
  DataFixture f("{Esc}{Enter}");
  ASSERT_TRUE(OTW_RAPORT(f.session()));
  DOPISZRAP(f.session(), "old line");
  WYDRAP(f.session());
  EXPECT_TRUE(f.shell().EverShown("SKASOWAĆ ZBIÓR RAPORTÓW"));
  EXPECT_TRUE(f.shell().EverShown("NIE KASOWAĆ"));
  EXPECT_FALSE(std::filesystem::exists(f.File("05_BA2", "RAPMZKTL.DBF")));
  EXPECT_EQ(f.areas().table(kReportArea), nullptr);

  ASSERT_TRUE(OTW_RAPORT(f.session()));
  EXPECT_TRUE(std::filesystem::exists(f.File("05_BA2", "RAPMZKTL.DBF")));
  (void)f.areas().Close(kReportArea);
  EXPECT_TRUE(ReportLines(f).empty());
}

TEST(CheckReportTest, NotErasingKeepsTheReport) {
  DataFixture f("{Esc}{Right}{Enter}");
  ASSERT_TRUE(OTW_RAPORT(f.session()));
  DOPISZRAP(f.session(), "kept");
  WYDRAP(f.session());
  (void)f.areas().Close(kReportArea);
  EXPECT_EQ(ReportLines(f), (std::vector<std::string>{"kept"}));
}

// A print device that records where each text went.
class RecordingDevice : public Device {
 public:
  void Pos(int row, int col) override {
    row_ = row;
    col_ = col;
  }
  void Out(std::string_view text) override {
    out.push_back({row_, col_, std::string(text)});
    col_ += static_cast<int>(text.size());
  }
  int row() const override { return row_; }
  int col() const override { return col_; }

  struct Piece {
    int row, col;
    std::string text;
    bool operator==(const Piece&) const = default;
  };
  std::vector<Piece> out;

 private:
  int row_ = 0, col_ = 0;
};

xb::Value Call(shell::Session& s, std::string_view name, std::vector<xb::Value> args = {}) {
  const shell::Callback* cb = s.callbacks().Find(name);
  EXPECT_NE(cb, nullptr) << name;
  return cb ? (*cb)(s, args) : xb::Value();
}

TEST(CheckReportTest, ListCallbacksPrintAndShowTheLines) {
  DataFixture f;
  ConnectCheckReport(f.session());
  ASSERT_TRUE(OTW_RAPORT(f.session()));
  const std::string line = "0123456789" + std::string(70, 'x');  // 80 characters
  DOPISZRAP(f.session(), line);
  xb::Table* t = f.areas().table(kReportArea);
  ASSERT_TRUE(t->GoTop().ok());

  // A print line goes to column 0 of line LW, which moves on.
  RecordingDevice page;
  {
    DeviceScope scope(f.session(), &page);
    f.session().vars().Public("LW", xb::Value::Num(7));
    Call(f.session(), "WLINRAP");
  }
  EXPECT_EQ(page.out, (std::vector<RecordingDevice::Piece>{{7, 0, line}}));
  EXPECT_EQ(f.session().vars().Get("LW").num(), 8);

  // The screen set-up clears rows 3 to 24 and lays the preview out.
  f.shell().screen().Write(3, 0, "top", 0x07);
  f.shell().screen().Write(24, 0, "bottom", 0x07);
  f.shell().screen().Write(2, 0, "frame", 0x07);
  Call(f.session(), "ENAGRAP");
  EXPECT_EQ(f.shell().Line(3), "");
  EXPECT_EQ(f.shell().Line(24), "");
  EXPECT_EQ(f.shell().Line(2), "frame");
  const PreviewLayout& layout = Output(f.session()).preview;
  EXPECT_EQ(layout.first_row, 4);
  EXPECT_EQ(layout.last_row, 23);
  EXPECT_EQ(layout.lines_per_page, 19);
  EXPECT_FALSE(layout.item_on[PreviewLayout::kSearch]);
  EXPECT_FALSE(layout.item_on[PreviewLayout::kGroup]);
  EXPECT_TRUE(layout.item_on[PreviewLayout::kNext]);

  // A screen line: the first 78 characters from column 1.
  Call(f.session(), "ELINRAP", {xb::Value::Num(5)});
  EXPECT_EQ(f.shell().Row(5), " " + line.substr(0, 78) + " ");

  for (const char* name : {"WGLORAP", "WKONRAP", "WYDRAP", "WYDRAP1"})
    EXPECT_TRUE(f.session().callbacks().Has(name)) << name;
}

// Printed from the menu: into a file with the report's page head and its
// lines from column 0, and on the screen from row 4, 19 lines a page.
TEST(CheckReportTest, PrintedIntoAFileAndPreviewedOnTheScreen) {
  xb::testing::TempDir dir;
  shell::testing::InDirectory cwd(dir.path());
  DataFixture f("{Down}{Down}{Enter}RAPORT{Enter}{Wait}{Home}{Enter}{Wait}{Esc}{Wait}{Esc}{Right}{Enter}");
  ConnectCheckReport(f.session());
  ConnectOutput(f.session());
  ASSERT_TRUE(OTW_RAPORT(f.session()));
  for (int i = 1; i <= 25; ++i) DOPISZRAP(f.session(), "linia " + std::to_string(i));
  WYDRAP(f.session());

  const std::string printed = shell::testing::Utf8(xb::testing::ReadAll(dir.path() + "/RAPORT.PRN"));
  EXPECT_NE(printed.find("Raport kontrolny"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\r\nlinia 1 "), std::string::npos) << printed;
  EXPECT_NE(printed.find("\r\nlinia 25 "), std::string::npos) << printed;

  bool previewed = false;
  for (const console::Screen& s : f.shell().waits()) {
    if (shell::testing::Utf8(s.RowText(4)).rfind(" linia 1 ", 0) != 0) continue;
    previewed = true;
    EXPECT_EQ(shell::testing::Utf8(s.RowText(22)).substr(0, 10), " linia 19 ");
    EXPECT_EQ(shell::testing::Utf8(s.RowText(23)).substr(0, 10), std::string(10, ' '));
  }
  EXPECT_TRUE(previewed);
  EXPECT_FALSE(f.shell().EverShown("Szukaj"));
  EXPECT_TRUE(f.shell().EverShown("Następny_ekr"));
  (void)f.areas().Close(kReportArea);
  EXPECT_EQ(ReportLines(f).size(), 25u) << "NIE KASOWAĆ keeps the report";
}

TEST(CheckReportTest, StockAgainstSpecificationRowsAreAppendedAndClearedOnRequest) {
  DataFixture f;
  // Closed: nothing happens.
  DOPZBRAP(f.session(), 1, "001", "A", 1, 2, 3, 4, 5, 6);

  ASSERT_TRUE(OTW_ZBRAP(f.session()));
  f.areas().Select(3);
  DOPZBRAP(f.session(), 12, "001", "INDEKS-A", 1.5, 2.25, 3.375, 1.25, 2.5, 3.125);
  EXPECT_EQ(f.areas().selected(), 3);
  ASSERT_TRUE(OTW_ZBRAP(f.session()));
  DOPZBRAP(f.session(), 13, "002", "INDEKS-B", 0, 0, 0, 0, 0, 0);
  (void)f.areas().Close(100);
  {
    auto t = Inspect(f.File("05_BA2", "RAPKMKMP.DBF"));
    ASSERT_TRUE(t);
    ASSERT_EQ(t->RecCount(), 2u);
    ASSERT_TRUE(t->GoTo(1).ok());
    EXPECT_EQ(t->Get("NREKKM").num(), 12);
    EXPECT_EQ(t->Get("MAGAZYN").str(), "001");
    EXPECT_EQ(t->Get("SWW").str(), "INDEKS-A" + std::string(12, ' '));
    EXPECT_DOUBLE_EQ(t->Get("STANKM").num(), 1.5);
    EXPECT_DOUBLE_EQ(t->Get("WARTKM").num(), 3.375);
    EXPECT_DOUBLE_EQ(t->Get("WARTKMP").num(), 3.125);
    const std::vector<std::pair<std::string, int>> widths = {{"NREKKM", 7}, {"MAGAZYN", 3}, {"SWW", 20},
                                                             {"STANKMP", 17}, {"CENAKMP", 17}};
    for (const auto& [name, width] : widths) {
      const xb::FieldDef* fd = data::testing::FieldOf(*t, name);
      ASSERT_TRUE(fd) << name;
      EXPECT_EQ(fd->len, width) << name;
    }
  }
  ASSERT_TRUE(OTW_ZBRAP(f.session(), true));
  (void)f.areas().Close(100);
  EXPECT_EQ(Inspect(f.File("05_BA2", "RAPKMKMP.DBF"))->RecCount(), 0u);
}

}  // namespace
}  // namespace reports
