// The check report and the table of stock cards against delivery
// specifications: appends, emptying, the report shared with other stations
// (each holding it through its session), what the operator is told when it
// cannot be had, and the "RAP" list callbacks.
#include "reports/check_report.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "data/data_testing.h"
#include "data/work_tables.h"
#include "reports/output.h"
#include "reports/wydruk.h"
#include "xbase/env.h"
#include "shell/datasets.h"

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
  // Nothing happens before the check has opened the report.
  DOPISZRAP(f.session(), "lost");
  EXPECT_FALSE(std::filesystem::exists(f.File("05_BA2", "RAPMZKTL.DBF")));

  // Made, opened shared in its area and selected; it stays open.
  ASSERT_TRUE(OTW_RAPORT(f.session()));
  EXPECT_TRUE(std::filesystem::exists(f.File("05_BA2", "RAPMZKTL.DBF")));
  ASSERT_NE(f.areas().table(kReportArea), nullptr);
  EXPECT_EQ(f.areas().table(kReportArea)->mode(), xb::ShareMode::kShared);
  EXPECT_EQ(f.areas().selected(), kReportArea);
  f.areas().Select(7);
  const std::string long_line = std::string(79, 'a') + "bcd";
  DOPISZRAP(f.session(), "first");
  DOPISZRAP(f.session(), long_line);
  EXPECT_EQ(f.areas().selected(), 7);
  EXPECT_EQ(ReportLines(f), (std::vector<std::string>{"first", std::string(79, 'a') + "b"}));

  // Reopening keeps the lines; clearing empties the table in place.
  ASSERT_TRUE(OTW_RAPORT(f.session()));
  DOPISZRAP(f.session(), "second");
  EXPECT_EQ(ReportLines(f).size(), 3u);
  ASSERT_TRUE(OTW_RAPORT(f.session(), true));
  DOPISZRAP(f.session(), "*new");
  EXPECT_EQ(ReportLines(f), (std::vector<std::string>{"*new"}));
  EXPECT_TRUE(f.shell().waits().empty()) << "nothing to tell";
}

// A station of the data set on the same installation, in a process of its own.
class Station {
 public:
  explicit Station(const std::string& root, std::string_view script = "") : shell_(script, root) {
    shell_.session().hooks().drive_path = [](std::string_view key) {
      const auto it = data::testing::DataSetDirs().find(std::string(key));
      return it == data::testing::DataSetDirs().end() ? std::string() : it->second;
    };
    shell_.session().vars().Public("PRNTF", xb::Value::Num(1));
    shell_.session().vars().Public("PRNTR", xb::Value::Num(1));
  }
  shell::Session& session() { return shell_.session(); }
  shell::testing::ShellFixture& shell() { return shell_; }

 private:
  shell::testing::ShellFixture shell_;
};

// Every line is in the file as soon as it is written: a station killed
// after its check (or in the middle of it) leaves them all behind.
TEST(CheckReportTest, TheLinesOfAKilledStationAreInTheFile) {
  DataFixture f;
  const std::string root = f.root();
  ChildProcess other([root](Channel& ch) {
    Station station(root);
    if (!OTW_RAPORT(station.session(), true)) return 1;
    DOPISZRAP(station.session(), "*Kontrola");
    DOPISZRAP(station.session(), "znaleziono 2");
    DOPISZRAP(station.session(), "*Koniec kontroli");
    ch.Send('d');
    ch.Wait();
    ::raise(SIGKILL);
    return 2;
  });
  ASSERT_EQ(other.channel().Wait(), 'd');
  other.channel().Send('k');
  EXPECT_EQ(other.Join(), -1) << "killed";
  EXPECT_EQ(ReportLines(f), (std::vector<std::string>{"*Kontrola", "znaleziono 2", "*Koniec kontroli"}));
}

// Two stations' checks on one data set add their lines to the one report,
// each line where it came in.
TEST(CheckReportTest, TwoStationsAddTheirLinesSideBySide) {
  DataFixture f;
  const std::string root = f.root();
  // Started before this station opens the report (so it has a file and
  // locks of its own, as a station has).
  ChildProcess other([root](Channel& ch) {
    Station station(root);
    if (ch.Wait() != 'g' || !OTW_RAPORT(station.session())) return 1;
    DOPISZRAP(station.session(), "from station two");
    ch.Send('a');
    if (ch.Wait() != 'n') return 2;
    DOPISZRAP(station.session(), "two again");
    ch.Send(station.shell().waits().empty() ? 'a' : 't');
    return 0;
  });
  ASSERT_TRUE(OTW_RAPORT(f.session()));
  DOPISZRAP(f.session(), "from station one");
  other.channel().Send('g');
  ASSERT_EQ(other.channel().Wait(), 'a');
  DOPISZRAP(f.session(), "one again");
  other.channel().Send('n');
  EXPECT_EQ(other.channel().Wait(), 'a') << "station two was told something";
  EXPECT_EQ(other.Join(), 0);
  EXPECT_TRUE(f.shell().waits().empty());
  EXPECT_EQ(ReportLines(f),
            (std::vector<std::string>{"from station one", "from station two", "one again", "two again"}));
}

// A station holds the report through its session: another station's start
// of work, its new report and its erase from the menu leave the first
// station's lines where they are (the start in silence, as for any file in
// use; the others telling why), and the first station goes on writing.
TEST(CheckReportTest, AReportAStationIsFillingIsNeitherErasedNorEmptiedByAnother) {
  const std::string held = "Zbiór w użyciu z innego stanowiska.";
  DataFixture f;
  const std::string root = f.root();
  ChildProcess filling([root](Channel& ch) {
    Station station(root);
    if (!OTW_RAPORT(station.session(), true)) return 1;
    DOPISZRAP(station.session(), "*Kontrola");
    DOPISZRAP(station.session(), "znaleziono 2");
    ch.Send('w');
    if (ch.Wait() != 'n') return 2;
    DOPISZRAP(station.session(), "*Koniec kontroli");
    ch.Send(station.shell().waits().empty() ? 'd' : 't');
    return ch.Wait() == 'x' ? 0 : 3;
  });
  ASSERT_EQ(filling.channel().Wait(), 'w');

  // This station starts work on the data set: the real start, with the
  // data set's directories of the fixture.
  shell::ConnectDataSets(f.session());
  f.session().hooks().drive_path = f.session().hooks().directory_path = [](std::string_view key) {
    const auto it = data::testing::DataSetDirs().find(std::string(key));
    return it == data::testing::DataSetDirs().end() ? std::string() : it->second;
  };
  const std::string work = f.File("05_BA2", "ROBKK.DBF");
  data::testing::MakeTable(work, {{"POLE", 'C', 10, 0}});
  f.session().hooks().data_set_ready(f.session());
  EXPECT_FALSE(std::filesystem::exists(work)) << "nobody holds the old work table";
  EXPECT_TRUE(f.shell().waits().empty()) << "skipped in silence";
  EXPECT_EQ(ReportLines(f), (std::vector<std::string>{"*Kontrola", "znaleziono 2"}));

  // A composite check here: the report cannot be emptied, its lines go on
  // after the other station's.
  ASSERT_TRUE(OTW_RAPORT(f.session(), true));
  const std::string cannot_empty = "Nie można opróżnić raportu kontrolnego \\DANE\\BA2\\RAPMZKTL.DBF";
  EXPECT_TRUE(f.shell().EverShown(cannot_empty));
  EXPECT_TRUE(f.shell().EverShown(held));
  DOPISZRAP(f.session(), "*Kontrola spójności zbiorów");
  filling.channel().Send('n');
  EXPECT_EQ(filling.channel().Wait(), 'd') << "the filling station was told something";

  // Erased from the menu here: told, and the report stays whole.
  f.shell().Keys("{Esc}{Enter}");  // no print; SKASOWAĆ ZBIÓR RAPORTÓW
  WYDRAP(f.session());
  EXPECT_TRUE(f.shell().EverShown("Nie można skasować raportu kontrolnego \\DANE\\BA2\\RAPMZKTL.DBF"));
  EXPECT_EQ(ReportLines(f), (std::vector<std::string>{"*Kontrola", "znaleziono 2", "*Kontrola spójności zbiorów",
                                                      "*Koniec kontroli"}));
  filling.channel().Send('x');
  EXPECT_EQ(filling.Join(), 0);

  // Nobody holds it now: the next start of work erases it.
  f.session().hooks().data_set_ready(f.session());
  EXPECT_FALSE(std::filesystem::exists(f.File("05_BA2", "RAPMZKTL.DBF")));
}

// Two stations writing lines at the same moment: every line of both is
// there once, in each station's order, and the table is sound.
TEST(CheckReportTest, LinesWrittenAtOnceByTwoStationsAreAllKept) {
  DataFixture f;
  ASSERT_TRUE(OTW_RAPORT(f.session(), true));
  // Let go before the stations start: a process started from this one
  // would share its open file, and with it its locks.
  ASSERT_TRUE(f.areas().Close(kReportArea).ok());
  constexpr int kLines = 150;
  const std::string root = f.root();
  auto writer = [root](char name) {
    return [root, name](Channel& ch) {
      Station station(root);
      if (!OTW_RAPORT(station.session())) return 1;
      ch.Send('r');
      if (ch.Wait() != 'g') return 2;
      for (int i = 0; i < kLines; ++i) DOPISZRAP(station.session(), std::string(1, name) + std::to_string(i));
      return station.shell().waits().empty() ? 0 : 3;
    };
  };
  ChildProcess a(writer('a')), b(writer('b'));
  ASSERT_EQ(a.channel().Wait(), 'r');
  ASSERT_EQ(b.channel().Wait(), 'r');
  a.channel().Send('g');
  b.channel().Send('g');
  EXPECT_EQ(a.Join(), 0);
  EXPECT_EQ(b.Join(), 0);

  std::map<char, int> next;
  for (const std::string& line : ReportLines(f)) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.substr(1), std::to_string(next[line[0]]++)) << line;
  }
  EXPECT_EQ(next['a'], kLines);
  EXPECT_EQ(next['b'], kLines);

  const std::string tool = MZ_BUILD_DIR "/xbtool";
  ASSERT_EQ(::access(tool.c_str(), X_OK), 0) << tool << " is built with this test";
  const std::string command = tool + " verify " + f.File("05_BA2", "RAPMZKTL.DBF") + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Another program holds the report (an older one keeps it open after its
// check; a station empties or erases it): the operator hears why the lines
// go nowhere, once a check, and neither a print nor an erase happens in
// silence.
TEST(CheckReportTest, AReportAnotherStationHoldsIsToldAbout) {
  const std::string held = "Zbiór w użyciu z innego stanowiska.";
  DataFixture f;  // every question answered with Esc
  const std::string path = f.File("05_BA2", "RAPMZKTL.DBF");
  data::testing::MakeTable(path, {{"POLE", 'C', 80, 0}}, {{{"POLE", C("before")}}});
  // Started before this station opens the report, so that it has a file
  // and locks of its own; it takes the report when told to.
  auto holder = [path] {
    return std::make_unique<ChildProcess>([path](Channel& ch) {
      if (ch.Wait() != 'g') return 1;
      xb::OpenOptions opts;
      opts.mode = xb::ShareMode::kExclusive;
      auto t = xb::Table::Open(path, opts);
      ch.Send(t.ok() ? 'o' : 'f');
      ch.Wait();
      return 0;
    });
  };
  // Waits whose screen tells `text` with the reason.
  auto told = [&](const std::string& text) {
    int n = 0;
    for (const console::Screen& s : f.shell().waits()) {
      const std::string screen = f.shell().ScreenText(s);
      n += screen.find(text) != std::string::npos && screen.find(held) != std::string::npos;
    }
    return n;
  };

  std::unique_ptr<ChildProcess> other = holder();
  other->channel().Send('g');
  ASSERT_EQ(other->channel().Wait(), 'o');
  // At the start of a check, after the wait; the check's lines are skipped.
  EXPECT_FALSE(OTW_RAPORT(f.session(), true));
  EXPECT_TRUE(f.shell().EverShown("Proszę czekać na dostęp do zbioru \\DANE\\BA2\\RAPMZKTL.DBF"));
  EXPECT_EQ(told("Nie można zapisać raportu kontrolnego \\DANE\\BA2\\RAPMZKTL.DBF"), 1);
  EXPECT_TRUE(f.shell().EverShown("Dalsze wiersze tej kontroli nie trafią do raportu."));
  DOPISZRAP(f.session(), "skipped");
  EXPECT_EQ(told("Nie można zapisać raportu kontrolnego"), 1);
  // Printed from the menu: nothing to print, and no question.
  WYDRAP(f.session());
  EXPECT_EQ(told("Nie można odczytać raportu kontrolnego \\DANE\\BA2\\RAPMZKTL.DBF"), 1);
  EXPECT_FALSE(f.shell().EverShown("SKASOWAĆ ZBIÓR RAPORTÓW"));
  other->channel().Send('x');
  EXPECT_EQ(other->Join(), 0);

  // Once this station holds it, nobody takes it away in the middle of a
  // check.
  other = holder();
  ASSERT_TRUE(OTW_RAPORT(f.session()));
  DOPISZRAP(f.session(), "written");
  other->channel().Send('g');
  EXPECT_EQ(other->channel().Wait(), 'f');
  DOPISZRAP(f.session(), "during");
  other->channel().Send('x');
  EXPECT_EQ(other->Join(), 0);
  EXPECT_EQ(told("Nie można zapisać raportu kontrolnego"), 1);
  EXPECT_EQ(ReportLines(f), (std::vector<std::string>{"before", "written", "during"}));
}

// A report that cannot be made, written or erased for a reason of the
// system's gives that reason, not another station.
TEST(CheckReportTest, AReportThatCannotBeWrittenSaysWhy) {
  DataFixture f;
  {
    data::testing::ReadOnly locked(f.File("05_BA2", ""));
    ASSERT_TRUE(locked.ok());
    data::testing::WithoutOverride rights;
    if (!rights.ok()) GTEST_SKIP() << "root's power over file rights cannot be set aside here";
    // Cannot be made in a read-only directory.
    EXPECT_FALSE(OTW_RAPORT(f.session()));
    EXPECT_TRUE(f.shell().EverShown("Nie można zapisać raportu kontrolnego \\DANE\\BA2\\RAPMZKTL.DBF"));
    EXPECT_TRUE(f.shell().EverShown("13 DOS(Permission denied)"));
  }
  // Made, but the directory turns read-only before the erase.
  ASSERT_TRUE(OTW_RAPORT(f.session()));
  DOPISZRAP(f.session(), "kept");
  {
    f.shell().Keys("{Esc}{Enter}");  // no print; SKASOWAĆ ZBIÓR RAPORTÓW
    data::testing::ReadOnly locked(f.File("05_BA2", ""));
    data::testing::WithoutOverride rights;
    WYDRAP(f.session());
  }
  EXPECT_TRUE(f.shell().EverShown("Nie można skasować raportu kontrolnego \\DANE\\BA2\\RAPMZKTL.DBF"));
  EXPECT_FALSE(f.shell().EverShown("w użyciu"));
  EXPECT_EQ(ReportLines(f), (std::vector<std::string>{"kept"}));
}

// A line that cannot be written (a full disk here) is told once, with the
// system's reason, and the check's further lines are skipped; the next
// check writes again.
TEST(CheckReportTest, ALineThatCannotBeWrittenIsToldOnceAndTheRestSkipped) {
  DataFixture f;
  ASSERT_TRUE(OTW_RAPORT(f.session()));
  DOPISZRAP(f.session(), "kept");
  // The line's own bytes, after the record and the count of the append.
  xb::env::ArmFault({xb::env::Call::kWrite, 3, ENOSPC, "RAPMZKTL"});
  DOPISZRAP(f.session(), "lost");
  xb::env::DisarmFault();
  DOPISZRAP(f.session(), "skipped");
  int told = 0;
  for (const console::Screen& s : f.shell().waits()) {
    const std::string screen = f.shell().ScreenText(s);
    told += screen.find("Nie można zapisać raportu kontrolnego \\DANE\\BA2\\RAPMZKTL.DBF") != std::string::npos &&
            screen.find("No space left on device") != std::string::npos;
  }
  EXPECT_EQ(told, 1);
  ASSERT_TRUE(OTW_RAPORT(f.session()));
  DOPISZRAP(f.session(), "next check");
  const std::vector<std::string> lines = ReportLines(f);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "skipped"), 0);
  EXPECT_EQ(lines.front(), "kept");
  EXPECT_EQ(lines.back(), "next check");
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
  // Open in its area under its alias after the check, as a print has it.
  xb::Table* t = f.areas().table(kReportArea);
  ASSERT_NE(t, nullptr);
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
