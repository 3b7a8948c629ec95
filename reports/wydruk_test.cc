/*
 * Tests the print flow end to end. Each test queues scripted keys and calls WYDRUK, then checks
 * the files written to a scratch current directory and the screens recorded at every key wait. One
 * test calls WalkList directly on a PageDevice to check the paper prompts. The fixture registers
 * the list "TST" with page-head, line and screen-line callbacks and fixes the clock, operator and
 * description lines, so the golden file and the expected lines can be exact. Export encoding is
 * tested through CsvCell and XmlEscape without a session.
 */
#include "reports/wydruk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/text.h"
#include "data/data_testing.h"
#include "reports/export.h"
#include "reports/output.h"
#include "reports/page_device.h"
#include "reports/printers.h"
#include "reports/wydruk_internal.h"
#include "shell/datasets.h"
#include "shell/frame.h"
#include "xbase/dates.h"

namespace reports {
namespace {

using console::Text;
using data::testing::C;
using data::testing::DataFixture;
using data::testing::MakeTable;
using data::testing::N;
using data::testing::Record;
using shell::testing::InDirectory;
using xb::Value;
using xb::testing::ReadAll;
using xb::testing::TempDir;

// The golden files sit beside this source in testdata, found through the source path.
const std::string kTestdata = (std::filesystem::path(__FILE__).parent_path() / "testdata").string();

// Reads LW as a number; the callbacks only call it while WalkList has LW numeric.
int Lw(shell::Session& s) { return static_cast<int>(s.vars().Get("LW").num()); }

// The list "TST" over a table NAZWA C 20 / ILOSC N 8.2 selected in area 1,
// printed with the standard head "Wykaz testowy", a line per record (the
// name, and the quantity from column 22), and shown on the screen one name
// per row.  The print files land in a scratch current directory; the clock,
// the operator and the data set's description are fixed.
class WydrukTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the scratch directory exists before cwd_ changes
  // into it and before the data fixture is made.
  WydrukTest() : cwd_(dir_.path()) {
    shell::Session& ses = session();
    // With this clock dates print as "26.12.13" and times as "09:05:07", as the expected lines
    // show.
    Output(ses).clock = [] { return Moment{xb::JulianFromYmd(2026, 12, 13), 9, 5, 7}; };
    ses.hooks().user_name = [] { return std::string("JAN KOWALSKI"); };
    shell::DataSets(ses).current.par[7] = C("FIRMA TESTOWA");
    shell::DataSets(ses).current.par[8] = C(Text("ul. Długa 1"));
    // The third description row is empty, so only the first two title rows carry a description.
    shell::DataSets(ses).current.par[9] = C("");
    ses.vars().Public("ZBS", C("TST"));
    shell::Callbacks& cb = ses.callbacks();
    cb.Register("WNAGTST", [](shell::Session& s, std::vector<Value>&) {
      N_POCZ(s, 80, Text("Wykaz testowy"));
      return Value();
    });
    cb.Register("WLINTST", [](shell::Session& s, std::vector<Value>&) {
      xb::Table* t = data::Areas(s).current();
      const int lw = Lw(s);
      WINDEVPOS(s, lw, 0);
      WINDEVOUT(s, t->Get("NAZWA").str());
      // The quantity goes at column 22 with an eight-place picture. For example, 2 prints as "
      // 2.00", which gives "Poz 02" followed by 20 spaces, then "2.00".
      WINDEVPOS(s, lw, 22);
      WINDEVOUTPICT(s, t->Get("ILOSC"), "99999.99");
      s.vars().Set("LW", N(lw + 1));
      return Value();
    });
    cb.Register("ELINTST", [](shell::Session& s, std::vector<Value>& args) {
      // The screen row comes from the first argument, and the name is written from column 1.
      WINDEVPOS(s, static_cast<int>(args[0].num()), 1);
      WINDEVOUT(s, data::Areas(s).current()->Get("NAZWA").str());
      return Value();
    });
  }

  shell::Session& session() { return f_.session(); }

  // Builds TST.DBF from the rows and opens it in area 1, which is then selected. With indexed set,
  // an index on NAZWA is created, which the order test expects to be order 1.
  xb::Table* OpenList(const std::vector<std::pair<std::string, double>>& rows, bool indexed = false) {
    const std::string path = f_.File("05_BA2", "TST.DBF");
    std::vector<Record> records;
    for (const auto& [name, qty] : rows) records.push_back({{"NAZWA", C(Text(name))}, {"ILOSC", N(qty)}});
    MakeTable(path, {{"NAZWA", 'C', 20, 0}, {"ILOSC", 'N', 8, 2}}, records);
    auto t = xb::Table::Open(path);
    EXPECT_TRUE(t.ok());
    if (indexed) {
      xb::IndexOptions index;
      index.key_expr = "NAZWA";
      EXPECT_TRUE((*t)->CreateIndex(f_.File("05_BA2", "TST.NTX"), index).ok());
    }
    f_.areas().Put(1, std::move(*t));
    f_.areas().Select(1);
    return f_.areas().current();
  }

  std::vector<std::pair<std::string, double>> Fixture() {
    // The names exercise quoting: Polish letters, an embedded quote and a semicolon.
    return {{"Śruba M6", 12.5}, {"Nakrętka \"A\"", 3}, {"Podkładka; duża", 0.25}};
  }

  std::vector<std::pair<std::string, double>> Numbered(int n) {
    std::vector<std::pair<std::string, double>> rows;
    // Names are zero-padded, "Poz 01" to "Poz 30", so the NAZWA index keeps them in record order.
    for (int i = 1; i <= n; ++i) rows.push_back({"Poz " + std::string(i < 10 ? "0" : "") + std::to_string(i), i});
    return rows;
  }

  void Run(std::string_view script, const ExportAction& exported = {}) {
    // The keys are queued before WYDRUK runs, so every prompt, including those during printing,
    // reads from this script.
    f_.shell().Keys(script);
    WYDRUK(session(), exported);
  }

  // True when a wait from number `from` on showed `text`.
  bool ShownSince(size_t from, std::string_view text) {
    const auto& waits = f_.shell().waits();
    for (size_t w = from; w < waits.size(); ++w) {
      // Every row of every wait screen is searched, converted to UTF-8 first.
      for (int r = 0; r < waits[w].rows(); ++r) {
        if (shell::testing::Utf8(waits[w].RowText(r)).find(text) != std::string::npos) return true;
      }
    }
    return false;
  }

  std::string File(std::string_view name) const { return dir_.path() + "/" + std::string(name); }
  bool Exists(std::string_view name) const { return std::filesystem::exists(File(name)); }
  // A file's CP852 text in UTF-8.
  std::string Utf8File(std::string_view name) const { return shell::testing::Utf8(ReadAll(File(name))); }

  TempDir dir_;
  InDirectory cwd_;
  DataFixture f_;
};

// The menu: Ekran, Drukarka, Zbiór, Zbiór XML, Zbiór CSV, Excel, ...
constexpr char kToFile[] = "{Down}{Down}{Enter}";

// Keeps the piece after the last separator, so text ending in CR LF gives a final empty piece. The
// line counts in the tests include that empty tail.
std::vector<std::string> Split(const std::string& text, const std::string& sep) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (true) {
    const size_t next = text.find(sep, at);
    parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return parts;
    at = next + sep.size();
  }
}

TEST_F(WydrukTest, PrintIntoAFileMatchesTheGoldenPage) {
  OpenList(Fixture());
  // The name proposed is taken; the script then runs dry, which is Esc at
  // the menu and no key waiting while printing.
  Run(std::string(kToFile) + "{Enter}");
  ASSERT_TRUE(Exists("WYDRUK.PRN"));
  EXPECT_EQ(ReadAll(File("WYDRUK.PRN")), ReadAll(kTestdata + "/wykaz.prn"));
}

TEST_F(WydrukTest, EmptyListPrintsTheHeadAndTheClosingLineOnly) {
  OpenList({});
  Run(std::string(kToFile) + "PUSTY{Enter}");
  const std::vector<std::string> lines = Split(Utf8File("PUSTY.PRN"), "\r\n");
  // Six head lines, the closing line, and after its CR LF the final form feed as a piece of its
  // own.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0].substr(0, 14), "DATA 26.12.13 ");
  EXPECT_EQ(lines[5], std::string(80, '-'));
  EXPECT_EQ(lines[6], "KONIEC ZESTAWIENIA   DATA: 26.12.13 GODZ:09:05:07  WYKONAŁ: JAN KOWALSKI");
  EXPECT_EQ(lines[7], "\f");
}

TEST_F(WydrukTest, PageBreaksAfterLine66AndLaterHeadsAreShort) {
  // Six head lines and sixty records fill page 1; ten records follow.
  OpenList(Numbered(70));
  Run(std::string(kToFile) + "{Enter}");
  const std::vector<std::string> pages = Split(ReadAll(File("WYDRUK.PRN")), "\f");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2], "");
  const std::vector<std::string> first = Split(pages[0], "\r\n");
  ASSERT_EQ(first.size(), 67u);  // 66 lines and what follows the last CR LF
  EXPECT_EQ(first[65].substr(0, 6), "Poz 60");
  const std::vector<std::string> second = Split(pages[1], "\r\n");
  ASSERT_EQ(second.size(), 14u);
  EXPECT_EQ(second[0].substr(0, 14), "DATA 26.12.13 ");
  // Width 80 less the nine-character page part puts " Str." at offset 71.
  EXPECT_EQ(second[0].substr(71), " Str.   2");
  EXPECT_EQ(second[0].size(), 80u);
  EXPECT_EQ(second[1], std::string(80, '-'));
  EXPECT_EQ(second[2].substr(0, 6), "Poz 61");
  EXPECT_EQ(second[12].substr(0, 18), "KONIEC ZESTAWIENIA");
}

TEST_F(WydrukTest, HeadWidensForALongTitleAndEveryLineHasTheWidth) {
  OpenList({});
  // A 50-character title needs 50 + 38 = 88, so every head line is widened to 88.
  const std::string title(50, 'T');
  session().callbacks().Register("WNAGTST", [&](shell::Session& s, std::vector<Value>&) {
    N_POCZ(s, 80, "A", title, "C");
    return Value();
  });
  Run(std::string(kToFile) + "{Enter}");
  const std::vector<std::string> lines = Split(ReadAll(File("WYDRUK.PRN")), "\r\n");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[i].size(), 88u) << i;
  // The middle title fills its 50-place cell exactly, and its row shows the second description
  // parameter.
  EXPECT_EQ(lines[3], "|" + title + "|" + shell::PadCenter(Text("ul. Długa 1"), 35) + "|");
}

TEST_F(WydrukTest, EscWhilePrintingAsksAndTakStopsTheRun) {
  struct Case {
    const char* answer;
    bool stopped;
  };
  OpenList(Fixture());
  // After the menu and file name, the queued Esc is found before the first record. Moving right to
  // "Tak" stops the run, while Enter on "Nie" lets all records print.
  for (const Case& c : {Case{"{Right}{Enter}", true}, Case{"{Enter}", false}}) {
    SCOPED_TRACE(c.answer);
    std::filesystem::remove(File("WYDRUK.PRN"));
    Run(std::string(kToFile) + "{Enter}{Esc}" + c.answer);
    EXPECT_TRUE(f_.shell().EverShown("Przerwać wydruk ?"));
    const std::string text = Utf8File("WYDRUK.PRN");
    if (c.stopped) {
      // The stop comes before the first record, so no record is printed and the closing line tells
      // of the stop.
      EXPECT_EQ(text.find("Śruba"), std::string::npos);
      EXPECT_NE(text.find("***** WYDRUK PRZERWANY !!! ***** GODZ:09:05:07  WYKONAŁ: JAN KOWALSKI\r\n\f"),
                std::string::npos);
    } else {
      EXPECT_NE(text.find("Podkładka"), std::string::npos);
      EXPECT_NE(text.find("KONIEC ZESTAWIENIA"), std::string::npos);
    }
  }
}

// Calls WalkList directly so that paper is asked for, which a print to file never does.
TEST_F(WydrukTest, PaperIsAskedForEveryPageAndRezygnacjaStops) {
  OpenList(Numbered(5));
  struct Case {
    const char* keys;
    RunEnd end;
    size_t pages;  // parts between form feeds, the empty tail included
  };
  // Rezygnacja before the first page prints nothing; before the second it
  // stops the run, which says so on the page it was refused for.
  for (const Case& c :
       {Case{"{Right}{Enter}", RunEnd::kCancelled, 1}, Case{"{Enter}{Right}{Enter}", RunEnd::kStopped, 3}}) {
    SCOPED_TRACE(c.keys);
    // Enter accepts the paper and moving right then Enter refuses it: the first case refuses at
    // once, the second after page 1.
    f_.shell().Keys(c.keys);
    std::ostringstream out;
    PageDevice page(out);
    RunEnd end;
    {
      DeviceScope scope(session(), &page);
      WalkOptions o;
      o.paged = true;
      o.page = &page;
      o.page_length = 8;  // the head and two records
      o.ask_paper = true;
      o.closing_line = true;
      end = WalkList(session(), o);
    }
    // A cancelled run has written nothing, and it is not finished, so the output splits into one
    // empty piece.
    if (end != RunEnd::kCancelled) page.Finish();
    EXPECT_EQ(end, c.end);
    const std::vector<std::string> pages = Split(out.str(), "\f");
    ASSERT_EQ(pages.size(), c.pages);
    if (c.pages == 3) {
      EXPECT_EQ(Split(pages[0], "\r\n")[7], "Poz 02" + std::string(20, ' ') + "2.00");
      // After the refusal no head is written, so page 2 starts with the stopped-run line.
      EXPECT_EQ(pages[1].substr(0, 32), "***** WYDRUK PRZERWANY !!! *****");
    }
  }
  EXPECT_TRUE(f_.shell().EverShown("Proszę założyć papier na drukarkę"));
}

TEST_F(WydrukTest, NiedrukkomDropsTheClosingLine) {
  OpenList(Fixture());
  // Only the variable's existence matters to WalkList.
  session().vars().Public("niedrukkom", Value::Logical(true));
  Run(std::string(kToFile) + "{Enter}");
  const std::string text = Utf8File("WYDRUK.PRN");
  EXPECT_EQ(text.find("KONIEC"), std::string::npos);
  // The last record's line runs straight into the page's form feed.
  EXPECT_NE(text.find("0.25\r\n\f"), std::string::npos);
}

TEST_F(WydrukTest, TableAreaOrderAndPositionComeBack) {
  // The index makes order 1 the order that WYDRUK must bring back.
  xb::Table* t = OpenList(Fixture(), true);
  ASSERT_EQ(t->Order(), 1);
  // A list that drops the order to print and ends in another area; its
  // global callback hands back a state, which the end callback receives.
  session().callbacks().Register("WGLOTST", [](shell::Session& s, std::vector<Value>&) {
    (void)data::Areas(s).current()->SetOrder(0);
    // A non-nil result, so WKON is called and must receive 42.
    return N(42);
  });
  double state = 0;
  session().callbacks().Register("WKONTST", [&](shell::Session& s, std::vector<Value>& args) {
    state = args.at(0).num();
    // Leaves a different area selected, which WYDRUK must undo.
    data::Areas(s).Select(9);
    return Value();
  });
  for (bool at_end : {false, true}) {
    SCOPED_TRACE(at_end);
    // Two starts: record 2, and past the end, where Eof must still be true afterwards.
    ASSERT_TRUE(t->GoTo(at_end ? t->RecCount() + 1 : 2).ok());
    state = 0;
    Run(std::string(kToFile) + "{Enter}");
    EXPECT_EQ(state, 42);
    EXPECT_EQ(f_.areas().selected(), 1);
    EXPECT_EQ(t->Order(), 1);
    EXPECT_EQ(t->Eof(), at_end);
    if (!at_end) {
      // The record number is checked only off the end, where it is meaningful.
      EXPECT_EQ(t->RecNo(), 2u);
    }
  }
}

TEST_F(WydrukTest, HiddenItemsLeaveTheirPlaces) {
  // Without the screen the first item is "Drukarka": one step down is
  // "Zbiór".
  OpenList(Fixture());
  session().vars().Public("CZY_EKR", Value::Logical(true));
  // Moving down once reaches "Zbiór"; Enter takes the proposed name.
  Run("{Down}{Enter}{Enter}");
  EXPECT_TRUE(Exists("WYDRUK.PRN"));
  EXPECT_FALSE(f_.shell().EverShown("Ekran"));
  EXPECT_TRUE(f_.shell().EverShown("Drukarka"));

  // czy_excel takes both spreadsheet items; an export block adds its label.
  session().vars().Public("czy_excel", Value::Logical(true));
  bool exported = false;
  ExportAction action{[&](shell::Session&) { exported = true; }, "Do ksiegowosci"};
  // Only waits from this run count; "Zbiór CSV" was shown in the first run.
  const size_t from = f_.shell().waits().size();
  Run("{Down}{Down}{Down}{Down}{Down}{Enter}", action);
  EXPECT_TRUE(exported);
  EXPECT_TRUE(ShownSince(from, "Do ksiegowosci"));
  EXPECT_FALSE(ShownSince(from, "Zbiór CSV"));
  EXPECT_FALSE(ShownSince(from, "Excel"));
}

TEST_F(WydrukTest, NamesThatAreNotPlainFileNamesAreRefused) {
  OpenList(Fixture());
  // A blank inside the name: refused with a message, asked again, Esc.
  Run(std::string(kToFile) + "AB{Right}CD{Enter}{Enter}{Esc}");
  EXPECT_TRUE(f_.shell().EverShown("Nieprawidłowa nazwa zbioru: AB CD"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
  // Dots and slashes cannot be typed: "../X" becomes X in this directory.
  Run(std::string(kToFile) + "../X{Enter}");
  EXPECT_TRUE(Exists("X.PRN"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_.path()).parent_path() / "X.PRN"));
}

TEST_F(WydrukTest, CsvAndXmlCarryTrickyTextsAsUtf8) {
  OpenList(Fixture());
  // Four steps down from "Ekran" is "Zbiór CSV".
  Run("{Down}{Down}{Down}{Down}{Enter}{Enter}");  // Zbiór CSV
  const std::vector<std::string> rows = Split(ReadAll(File("WYDRUK.CSV")), "\r\n");
  // Rows 0 to 5 are the page head's cells, 6 to 8 the three records, and 9 the tail after the last
  // CR LF. An export has no closing line.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].substr(0, 13), "DATA 26.12.13");
  EXPECT_EQ(rows[6], "Śruba M6;12.50");
  // Cells with a quote are quoted and the quote doubled; cells with a semicolon are quoted.
  EXPECT_EQ(rows[7], "\"Nakrętka \"\"A\"\"\";3.00");
  EXPECT_EQ(rows[8], "\"Podkładka; duża\";0.25");
  EXPECT_EQ(rows[9], "");

  Run("{Down}{Down}{Down}{Down}{Down}{Enter}{Enter}");  // Excel
  // The spreadsheet file is the CSV text with a UTF-8 byte-order mark in front.
  EXPECT_EQ(ReadAll(File("WYDRUK.csv")), "\xEF\xBB\xBF" + ReadAll(File("WYDRUK.CSV")));

  Run("{Down}{Down}{Down}{Enter}{Enter}");  // Zbiór XML
  const std::string xml = ReadAll(File("WYDRUK.XML"));
  EXPECT_EQ(xml.substr(0, 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  EXPECT_NE(xml.find("<wydruk nazwa=\"TST\">"), std::string::npos);
  EXPECT_NE(xml.find("<wiersz><pole>Nakrętka &quot;A&quot;</pole><pole>3.00</pole></wiersz>"), std::string::npos);
  // The document ends with a closing tag and a newline, ten characters.
  EXPECT_EQ(xml.substr(xml.size() - 10), "</wydruk>\n");
}

TEST(Export, CellsAreQuotedAndEscapedAsReadersExpect) {
  struct Case {
    const char* in;
    const char* csv;
    const char* xml;
  };
  const Case cases[] = {
      {"zwykły", "zwykły", "zwykły"},
      {"a;b", "\"a;b\"", "a;b"},
      {"1,5", "\"1,5\"", "1,5"},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "say &quot;hi&quot;"},
      {"l1\r\nl2", "\"l1\r\nl2\"", "l1&#13;&#10;l2"},
      {"a&b<c>'d'", "a&b<c>'d'", "a&amp;b&lt;c&gt;&apos;d&apos;"},
      {"x\x01y\x1fz", "x\x01y\x1fz", "xyz"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CsvCell(c.in), c.csv) << c.in;
    EXPECT_EQ(XmlEscape(c.in), c.xml) << c.in;
  }
}

TEST_F(WydrukTest, ScreenPreviewPagesWithMarkersAndEnds) {
  OpenList(Numbered(30));
  // The screen set-up callback shows ten records per page from row 4 and turns off the search and
  // group items.
  session().callbacks().Register("ENAGTST", [](shell::Session& s, std::vector<Value>&) {
    PreviewLayout& layout = Output(s).preview;
    layout.first_row = 4;
    layout.last_row = 23;
    layout.lines_per_page = 10;
    layout.item_on[PreviewLayout::kSearch] = false;
    layout.item_on[PreviewLayout::kGroup] = false;
    return Value();
  });
  // Keys: Ekran, next page, last page, next at the end, first page, previous at the start, one row
  // down, Esc. Each key after the first gives one recorded wait, numbered 1 to 7.
  Run("{Enter}{PgDn}{End}{PgDn}{Home}{PgUp}{Down}{Esc}");
  auto& sh = f_.shell();
  auto cell = [&](int wait, int row, int col, int len) {
    return shell::testing::Utf8(sh.WaitScreen(wait).RowText(row).substr(col, len));
  };
  // Wait 0 is the menu; 1 the first page.
  EXPECT_EQ(sh.WaitLine(1, 2), "Następny_ekr Poprzedni_ekr 1-szy Ostatni Zakończ_przeglądanie");
  EXPECT_EQ(cell(1, 4, 1, 6), "Poz 01");
  EXPECT_EQ(cell(1, 13, 1, 6), "Poz 10");
  EXPECT_EQ(cell(1, 4, 79, 1), " ");
  // Column 79 holds » on a page's last row when more records follow, and « on its first row when
  // earlier ones exist.
  EXPECT_EQ(cell(1, 13, 79, 1), "»");
  EXPECT_EQ(cell(2, 4, 1, 6), "Poz 11");
  EXPECT_EQ(cell(2, 4, 79, 1), "«");
  EXPECT_EQ(cell(3, 4, 1, 6), "Poz 21");
  EXPECT_EQ(cell(3, 13, 1, 6), "Poz 30");
  EXPECT_EQ(cell(3, 13, 79, 1), " ");
  // Moving on from the last page keeps it and prints "Koniec zbioru." on row 24.
  EXPECT_NE(sh.WaitLine(4, 24).find("Koniec zbioru."), std::string::npos);
  EXPECT_EQ(cell(5, 4, 1, 6), "Poz 01");
  EXPECT_NE(sh.WaitLine(6, 24).find("Początek zbioru."), std::string::npos);
  // One row down shifts the page by a single record, and the « appears because record 1 is now
  // above it.
  EXPECT_EQ(cell(7, 4, 1, 6), "Poz 02");
  EXPECT_EQ(cell(7, 4, 79, 1), "«");
}

TEST_F(WydrukTest, PreviewSearchesAndGroupsByTheIndexKey) {
  // Indexed on NAZWA, so search and group can seek by key.
  OpenList(Numbered(30), true);
  session().callbacks().Register("ENAGTST", [](shell::Session& s, std::vector<Value>&) {
    Output(s).preview.first_row = 4;
    Output(s).preview.lines_per_page = 10;
    return Value();
  });
  // Waits: 0 the menu, 1 the first page, 2-8 the search text, 9 the page
  // found, 10-15 the group's key, 16 the group, 17 after End.
  Run("{Enter}SPoz 15{Enter}GPoz 2{Enter}{End}{Esc}");
  auto cell = [&](int wait, int row, int col, int len) {
    return shell::testing::Utf8(f_.shell().WaitScreen(wait).RowText(row).substr(col, len));
  };
  EXPECT_EQ(cell(9, 4, 1, 6), "Poz 15");
  EXPECT_EQ(cell(16, 4, 1, 6), "Poz 20");
  EXPECT_EQ(cell(16, 13, 1, 6), "Poz 29");
  // No » on the group's last row: Poz 29 ends the group though Poz 30 follows in the table.
  EXPECT_EQ(cell(16, 13, 79, 1), " ");
  EXPECT_EQ(cell(17, 4, 1, 6), "Poz 20");  // End stays within the group
}

TEST_F(WydrukTest, PrintFilesCanBeViewedAndDeleted) {
  OpenList(Fixture());
  Run(std::string(kToFile) + "STARY{Enter}");
  ASSERT_TRUE(Exists("STARY.PRN"));
  // The manager is the last item; the file is the only one: view it, then
  // delete it ("Usuń", "Tak").
  Run("{End}{Enter}{Enter}{Enter}{Esc}{Enter}{Right}{Enter}{Right}{Enter}{Esc}");
  EXPECT_TRUE(f_.shell().EverShown("Obsługa zbiorów wydrukowych"));
  EXPECT_TRUE(f_.shell().EverShown("Wykaz testowy"));
  EXPECT_FALSE(Exists("STARY.PRN"));

  // Printed again: without a print queue the operator is told so.
  if (CurrentPrinter(session()).name.empty()) {
    Run(std::string(kToFile) + "STARY{Enter}");
    size_t from = f_.shell().waits().size();
    Run("{End}{Enter}{Enter}{End}{Enter}{Enter}{Esc}{Esc}");
    EXPECT_TRUE(ShownSince(from, "Nie zdefiniowano drukarki"));
    std::filesystem::remove(File("STARY.PRN"));
  }

  // Without print files, or with czy_prn, the item is not offered.
  size_t from = f_.shell().waits().size();
  // With no .PRN file left the manager item is missing from the menu.
  Run("{Esc}");
  EXPECT_FALSE(ShownSince(from, "Obsługa"));
  Run(std::string(kToFile) + "STARY{Enter}");
  // With a print file present again, czy_prn alone must hide the item.
  session().vars().Public("czy_prn", Value::Logical(true));
  from = f_.shell().waits().size();
  Run("{Esc}");
  EXPECT_FALSE(ShownSince(from, "Obsługa"));
}

TEST_F(WydrukTest, PrinterWithoutAQueueSaysSo) {
  OpenList(Fixture());
  // The expected message only appears without a printer, so on a machine with one the test does
  // not apply.
  if (!CurrentPrinter(session()).name.empty()) GTEST_SKIP() << "this machine has a printer";
  // Moving down once from "Ekran" reaches "Drukarka".
  Run("{Down}{Enter}{Enter}");
  EXPECT_TRUE(f_.shell().EverShown("Nie zdefiniowano drukarki"));
}

}  // namespace
}  // namespace reports
