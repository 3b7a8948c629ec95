/*
 * Drives EWIDTAB with scripted keys in a DataFixture. OpenList builds an indexed table in area 1
 * together with a display procedure. Each test runs the window and then checks the screens
 * captured at each wait, the notices shown, the result and the record the table is left on.
 */
#include "util/record_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "console/keys.h"
#include "data/data_testing.h"
#include "reports/output.h"
#include "xbase/expr.h"

namespace util {
namespace {

using data::testing::C;
using data::testing::DataFixture;
using data::testing::MakeTable;
using data::testing::N;
using xb::Value;

// Four digits with leading zeros make the index's text order on KOD match the numeric order of NR.
std::string Code(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04d", i);
  return buf;
}

// A table of records KOD/NR indexed on KOD, selected in area 1 and standing
// on record `at`, with the list "TEST" drawing "KOD NR" two columns into
// the area.
xb::Table* OpenList(DataFixture& f, const std::vector<std::string>& codes, uint32_t at = 1) {
  const std::string path = f.File("05_BA2", "LISTA.DBF");
  std::vector<data::testing::Record> records;
  for (size_t i = 0; i < codes.size(); ++i) records.push_back({{"KOD", C(codes[i])}, {"NR", N(double(i + 1))}});
  MakeTable(path, {{"KOD", 'C', 4, 0}, {"NR", 'N', 5, 0}}, records);
  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kExclusive;
  auto t = xb::Table::Open(path, opts);
  EXPECT_TRUE(t.ok());
  xb::IndexOptions index;
  index.key_expr = "KOD";
  EXPECT_TRUE((*t)->CreateIndex(f.File("05_BA2", "LISTA.NTX"), index).ok());
  f.areas().Put(1, std::move(*t));
  f.areas().Select(1);
  xb::Table* table = f.areas().current();
  // With no records there is nothing to GoTo, so GoTop leaves the table at Eof.
  if (codes.empty()) EXPECT_TRUE(table->GoTop().ok());
  else EXPECT_TRUE(table->GoTo(at).ok());
  f.session().callbacks().Register("Ds_TEST", [](shell::Session& s, std::vector<Value>& args) {
    xb::Table* shown = data::Areas(s).current();
    // The row comes from the pager, and the column from X_KP, the list's published left edge, so
    // the text starts two columns in.
    reports::WINDEVPOS(s, static_cast<int>(args[0].num()), static_cast<int>(s.vars().Get("X_KP").num()) + 2);
    reports::WINDEVOUT(s, shown->Get("KOD").str() + " " + std::to_string(static_cast<int>(shown->Get("NR").num())));
    return Value();
  });
  return table;
}

// The cells of a row as shown at a wait (negative counts from the end).
std::string Cells(DataFixture& f, int wait, int row, int col, int len) {
  return shell::testing::Utf8(f.shell().WaitScreen(wait).RowText(row).substr(col, len));
}

std::vector<std::string> Codes(int n) {
  std::vector<std::string> codes;
  for (int i = 1; i <= n; ++i) codes.push_back(Code(i));
  return codes;
}

ListWindow Window(int top, int left, int bottom, int right, bool frame) {
  ListWindow w;
  w.top = top, w.left = left, w.bottom = bottom, w.right = right;
  w.name = "TEST";
  w.frame = frame;
  return w;
}

TEST(RecordList, EmptyTableSaysSoAndReturnsAtOnce) {
  // Open finds no record in scope, so the window only shows its notice and never calls the display
  // procedure.
  DataFixture f("{Wait}");
  xb::Table* t = OpenList(f, {});
  int drawn = 0;
  f.session().callbacks().Register("Ds_TEST", [&drawn](shell::Session&, std::vector<Value>&) {
    ++drawn;
    return Value();
  });
  EXPECT_EQ(EWIDTAB(f.session(), Window(5, 1, 20, 78, true)), 0);
  EXPECT_TRUE(f.shell().EverShown("Brak pozycji."));
  EXPECT_EQ(drawn, 0);
  EXPECT_TRUE(t->Eof());
  EXPECT_FALSE(f.session().vars().Exists("X_WP")) << "the window's variables die with it";
}

TEST(RecordList, FrameShrinksAroundAShortList) {
  DataFixture f("{Esc}");
  OpenList(f, Codes(3));
  // Rows 5 to 20 give 16 slots, and three records shrink them to 3 with bottom_ 7. The heading
  // takes row 4 and the frame runs from row 3 to row 8, columns 9 to 41, which leaves row 9 blank.
  ListWindow w = Window(5, 10, 20, 40, true);
  w.heading = "Kod   Nr";
  EXPECT_EQ(EWIDTAB(f.session(), w), 0);
  auto& sh = f.shell();
  const console::Screen& shown = sh.WaitScreen(0);
  EXPECT_EQ(Cells(f, 0, 3, 9, 3), "┌──");  // above the heading row
  EXPECT_EQ(Cells(f, 0, 4, 9, 10), "│Kod   Nr ");
  EXPECT_EQ(Cells(f, 0, 5, 9, 10), "│> 0001 1 ");
  EXPECT_EQ(Cells(f, 0, 7, 9, 10), "│  0003 3 ");
  EXPECT_EQ(Cells(f, 0, 7, 41, 1), "│");
  EXPECT_EQ(Cells(f, 0, 8, 9, 3), "└──");
  EXPECT_EQ(Cells(f, 0, 9, 9, 1), " ");
  EXPECT_EQ(shown.At(5, 30).attr, f.session().Std(shell::C_I1)) << "the highlight is a bar over the row";
  EXPECT_NE(shown.At(6, 30).attr, f.session().Std(shell::C_I1));
  // Left as it was found.
  EXPECT_EQ(sh.Line(5), "");
}

TEST(RecordList, DownOnTheLastRecordSaysKoniecAndStays) {
  // End puts 0003 on slot 2, row 7. Down then fails with the notice, and the table stays on that
  // record.
  DataFixture f("{End}{Down}{Wait}{Esc}");
  xb::Table* t = OpenList(f, Codes(3));
  EXPECT_EQ(EWIDTAB(f.session(), Window(5, 1, 20, 78, true)), 0);
  auto& sh = f.shell();
  EXPECT_NE(sh.WaitLine(2, 24).find("Koniec zbioru."), std::string::npos);
  EXPECT_EQ(Cells(f, -1, 7, 1, 8), "> 0003 3");
  EXPECT_EQ(t->Get("KOD").str(), "0003");
  EXPECT_EQ(f.shell().term().bells(), 1) << "PRNBELL beeps";
}

TEST(RecordList, ByNameAsTheChecksCallIt) {
  DataFixture f("{Down}{Esc}");
  OpenList(f, Codes(2));
  ConnectRecordList(f.session());
  const shell::Callback* ewidtab = f.session().callbacks().Find("ewidtab");
  ASSERT_NE(ewidtab, nullptr);
  // No frame, a heading that is no text, the help line on.
  std::vector<Value> args = {N(6), N(1), N(22), N(78), C(""), C(".T."), C("TEST"), C(""),
                             N(0), xb::Value::Logical(false), N(0), xb::Value::Logical(true),
                             xb::Value::Logical(false), N(2), N(2)};
  // The arguments are positional. "ewidtab" is found even though it was registered as "EWIDTAB",
  // and N(0) given for the heading is ignored because it is not text. In an unframed list on rows
  // 6 to 22, Down puts record 2 on row 7.
  EXPECT_EQ((*ewidtab)(f.session(), args).num(), 0);
  auto& sh = f.shell();
  EXPECT_EQ(sh.WaitLine(0, 24).substr(2), "Strzałki, Home, End, PgUp ,PgDn - przeglądanie    Esc - koniec przeglądania");
  EXPECT_EQ(Cells(f, 0, 5, 0, 80), std::string(80, ' ')) << "no frame, no heading";
  EXPECT_EQ(Cells(f, 1, 7, 1, 8), "> 0002 2");
  EXPECT_EQ(sh.Line(24), "");
}

TEST(RecordList, EndStridesToTheLastRecordOfAScope) {
  DataFixture f("{End}{Esc}");
  std::vector<std::pair<int, size_t>> checked;  // NR, keys read by then
  // CHECKED is the scope end. It logs each NR it is asked about together with the number of waits
  // so far, so the evaluations made by End can be picked out.
  xb::RegisterFunction("CHECKED", 1, 1, [&](std::span<const Value> args, Value* out) {
    checked.emplace_back(static_cast<int>(args[0].num()), f.shell().waits().size());
    *out = Value::Logical(true);
    return xb::Status::Ok();
  });
  xb::Table* t = OpenList(f, Codes(250));
  ListWindow w = Window(3, 1, 22, 78, false);
  w.scope_end = "CHECKED(NR)";
  EXPECT_EQ(EWIDTAB(f.session(), w), 0);
  EXPECT_EQ(t->Get("NR").num(), 250);
  // The unframed rows 3 to 22 hold 20 slots. End asks for slot 19, row 22, and « shows because
  // records come before.
  EXPECT_EQ(Cells(f, -1, 22, 1, 10), "> 0250 250");
  EXPECT_EQ(Cells(f, -1, 3, 79, 1), "«");

  std::vector<int> after_end;
  for (const auto& [nr, keys] : checked) {
    if (keys == 1) after_end.push_back(nr);
  }
  // The order GoLast takes: strides of 100 up to 201, strides of 10 up to 241, then single steps
  // to 250. The skips that leave the table, to 301 and to 251, stop at Eof before the scope end is
  // asked.
  std::vector<int> strides = {101, 201, 211, 221, 231, 241};
  for (int nr = 242; nr <= 250; ++nr) strides.push_back(nr);
  ASSERT_GE(after_end.size(), strides.size());
  EXPECT_EQ(std::vector<int>(after_end.begin(), after_end.begin() + strides.size()), strides);
}

TEST(RecordList, ScopeIsTheRecordsWhoseKeyBeginsWithTheStart) {
  DataFixture f("{Down}{Down}{Down}{Wait}{Up}{Up}{Up}{Wait}{Esc}");
  // Seek("B") lands on B001, the third record, so NR 3 is shown. The scope holds three records, so
  // the frame shrinks to rows 5 to 7 with its bottom line on row 8. The third Down and the third
  // Up each hit an edge of the scope.
  xb::Table* t = OpenList(f, {"A001", "A002", "B001", "B002", "B003", "C001"});
  ListWindow w = Window(5, 1, 20, 78, true);
  w.scope_start = C("B");
  EXPECT_EQ(EWIDTAB(f.session(), w), 0);
  auto& sh = f.shell();
  EXPECT_EQ(Cells(f, 0, 5, 1, 8), "> B001 3");
  EXPECT_EQ(Cells(f, 0, 7, 1, 8), "  B003 5");
  EXPECT_EQ(Cells(f, 0, 8, 0, 3), "└──");
  EXPECT_TRUE(sh.EverShown("Koniec zbioru."));
  EXPECT_TRUE(sh.EverShown("Początek zbioru."));
  EXPECT_EQ(t->Get("KOD").str(), "B001");
}

TEST(RecordList, MarkersTellOfRecordsOutsideThePage) {
  // Opened on the ninth of ten records in a window of three: the last page
  // is filled, with the ninth on its middle row.
  DataFixture f("{Home}{Esc}");
  OpenList(f, Codes(10), 9);
  EXPECT_EQ(EWIDTAB(f.session(), Window(5, 1, 7, 78, false)), 0);
  EXPECT_EQ(Cells(f, 0, 5, 1, 8), "  0008 8");
  EXPECT_EQ(Cells(f, 0, 6, 1, 8), "> 0009 9");
  EXPECT_EQ(Cells(f, 0, 5, 79, 1), "«");
  EXPECT_EQ(Cells(f, 0, 7, 79, 1), " ");
  // Home redraws with 0001 on the top row. « is gone because nothing comes before, and » shows
  // because seven records follow the page.
  EXPECT_EQ(Cells(f, 1, 5, 1, 8), "> 0001 1");
  EXPECT_EQ(Cells(f, 1, 5, 79, 1), " ");
  EXPECT_EQ(Cells(f, 1, 7, 79, 1), "»");
}

TEST(RecordList, KeyProcedureKeepsTheWindowWithTwo) {
  // The key procedure sees every key, Esc included, and returns 2 for all keys except Enter, so
  // Esc does not close the window. Down moves pr_ to 1, PgDn moves it to the last shown slot, 4,
  // and Enter returns 0.
  DataFixture f("{Esc}{Down}{PgDn}{Enter}");
  xb::Table* t = OpenList(f, Codes(5));
  std::vector<int> rows;
  std::string name_seen;
  f.session().callbacks().Register("KLAW", [&](shell::Session& s, std::vector<Value>& args) {
    rows.push_back(static_cast<int>(args[0].num()));
    name_seen = s.vars().Text("NT");
    return Value::Num(s.console().LastKey() == console::key::kEnter ? 0 : 2);
  });
  ListWindow w = Window(5, 1, 20, 78, true);
  w.key_procedure = "klaw";
  EXPECT_EQ(EWIDTAB(f.session(), w), 0);
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 4, 4}));
  EXPECT_EQ(name_seen, "TEST");
  EXPECT_EQ(t->Get("KOD").str(), "0005");
}

TEST(RecordList, EnterChoosesWithoutAKeyProcedureAndTheMouseMoves) {
  // The click on row 7 picks slot 2, record 3. The wheel then moves down to record 4. The double
  // click on row 6 picks record 2 and counts as Enter, so EWIDTAB returns 1.
  DataFixture f("{Click 7 20}{WheelDown 7 20}{DblClick 6 20}");
  xb::Table* t = OpenList(f, Codes(5));
  EXPECT_EQ(EWIDTAB(f.session(), Window(5, 1, 20, 78, true)), 1);
  EXPECT_EQ(Cells(f, 1, 7, 1, 8), "> 0003 3");
  EXPECT_EQ(Cells(f, 2, 8, 1, 8), "> 0004 4");
  EXPECT_EQ(t->Get("KOD").str(), "0002");
}

}  // namespace
}  // namespace util
