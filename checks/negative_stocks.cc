/*
 * Lists negative current stocks (STANAKT below zero) in either the stock cards KM or the delivery
 * specifications KMP. Run asks which table to check, opens the check report and builds the ROBKK
 * work table in area 251 with the checked table's field widths. Scan then walks every record
 * through a TablePass, drawing each finding in a scrolling box and appending it to ROBKK. The
 * findings are browsed through EWIDTAB, whose key procedure WYDR prints them on F9. Printing calls
 * back through the names registered in ConnectNegativeStocks; those callbacks read the current
 * ROBKK record and keep the printed line in LW.
 */
#include "checks/negative_stocks.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "checks/check.h"
#include "checks/table_pass.h"
#include "console/text.h"
#include "data/locking.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "data/work_tables.h"
#include "reports/check_report.h"
#include "reports/output.h"
#include "reports/wydruk.h"
#include "shell/frame.h"
#include "shell/picture.h"
#include "session/session.h"
#include "util/record_list.h"
#include "xbase/dates.h"
#include "xbase/expr.h"

namespace checks {

namespace {

using data::ids::kKm, data::ids::kKmp;
// Work area of the ROBKK findings. Run and Scan select it by this number, while the print
// callbacks find the table by its alias through Findings.
constexpr int kWorkArea = 251;
// Fifteen characters wide. With one space it fills the 16 columns between the quantity at 9+width
// and the record number at 25+width.
constexpr const char* kQuantityPicture = "99,999,999.9999";
// The checked table's name ("KM" or "KMP") for the list's head, private to
// the check.
constexpr const char* kCheckedVar = "UJ_ZBIOR";
// The findings scroll inside the box under the column line.
constexpr int kFirstRow = 8, kLastRow = 22, kScrollTop = 6;
// Progress line. The item is written after the warehouse field's width plus three columns.
constexpr int kProgressRow = 24, kProgressCol = 23;

using Args = std::vector<xb::Value>;

// The empty value returned by the callbacks that produce nothing.
xb::Value Nil() { return {}; }

// Looks ROBKK up by alias, so it gives null once the area is closed or was never made.
// ShowCurrentFinding then draws nothing, and PageHead uses a width of 0.
xb::Table* Findings(shell::Session& session) {
  data::WorkAreas& areas = data::Areas(session);
  const int area = areas.Find("ROBKK");
  return area ? areas.table(area) : nullptr;
}

// The width of the item index the findings were made with.
int ItemWidth(xb::Table& findings) {
  // Zero when the findings have no SWW field, which lays out the head as for an empty index.
  const int i = findings.FieldIndex("SWW");
  return i < 0 ? 0 : findings.fields()[static_cast<size_t>(i)].len;
}

// Right-aligned in 10 columns with no decimals; for example, 1234 becomes six spaces followed by
// 1234.
std::string RecordNumber(double n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10.0f", n);
  return buf;
}

// One finding at `row`, on the screen or on the printed page alike.
void ShowFinding(shell::Session& s, int row, int width, std::string_view warehouse, std::string_view item,
                 double quantity, double record_no) {
  // Warehouse at column 2, item at 8, quantity one column after the item, record number 16 columns
  // further on. With a 20-wide index the quantity starts at 29 and the record number at 45.
  reports::WINDEVPOS(s, row, 2);
  reports::WINDEVOUT(s, warehouse);
  reports::WINDEVPOS(s, row, 8);
  reports::WINDEVOUT(s, item);
  reports::WINDEVPOS(s, row, 9 + width);
  reports::WINDEVOUTPICT(s, xb::Value::Num(quantity), kQuantityPicture);
  reports::WINDEVPOS(s, row, 25 + width);
  reports::WINDEVOUT(s, RecordNumber(record_no));
}

void ShowCurrentFinding(shell::Session& s, int row) {
  xb::Table* t = Findings(s);
  // Nothing is drawn when no findings table is open or it is past its last record.
  if (!t || t->Eof()) return;
  ShowFinding(s, row, ItemWidth(*t), t->Get("MAGAZYN").str(), t->Get("SWW").str(), t->Get("STANAKT").num(),
              t->Get("NREK").num());
}

int LineNumber(shell::Session& s) {
  // LW is the report's current line. It is taken as 1 whenever it does not hold a number.
  const xb::Value lw = s.vars().Get("LW");
  return lw.is_num() ? static_cast<int>(lw.num()) : 1;
}

// An export makes each line of the head a row of its own.
void EndHeadLine(shell::Session& s, int line) {
  // The row is ended only when an output device is present; LW moves on either way.
  if (reports::Device* d = reports::Output(s).device) d->EndRow();
  s.vars().Set("LW", xb::Value::Num(line + 1));
}

void NextLine(shell::Session& s, int line) { s.vars().Set("LW", xb::Value::Num(line + 1)); }

// The head of each printed page: the title from UJ_ZBIOR (KM when it is unset), a column line with
// width+4 blanks between Indeks and Ilość, then a rule of 30 dash pairs. Each line advances LW.
void PageHead(shell::Session& s) {
  xb::Table* t = Findings(s);
  const int width = t ? ItemWidth(*t) : 0;
  reports::N_POCZ(s, 80, "Kontrola - stany ujemne w " + s.vars().Text(kCheckedVar, "KM"));
  int line = LineNumber(s);
  reports::WINDEVPOS(s, line, 0);
  reports::WINDEVOUT(s, console::Text("Magazyn Indeks ") + std::string(static_cast<size_t>(width) + 4, ' ') +
                            console::Text("Ilość Nr rekordu"));
  EndHeadLine(s, line);
  line = LineNumber(s);
  std::string dashes;
  for (int i = 0; i < 30; ++i) dashes += " -";
  reports::WINDEVPOS(s, line, 0);
  reports::WINDEVOUT(s, dashes + " ");
  EndHeadLine(s, line);
}

// F9 prints the list, Esc leaves, every other key keeps the window open.
int WYDR(shell::Session& s) {
  shell::Procedure proc(s, "WYDR", __LINE__);
  // Returns 0 on Esc and 2 for any other key. On F9 it first prints ROBKK through WYDRUK under
  // KONTR_UJ2, with ZBS and CZY_EKR set as private variables for the printout.
  const int key = s.console().LastKey();
  if (key == console::key::kEsc) return 0;
  if (key == console::key::F(9)) {
    s.vars().Private("ZBS", xb::Value::Char("ROBKK"));
    s.vars().Private("CZY_EKR", xb::Value::Logical(true));
    reports::WYDRUK(s, {}, "KONTR_UJ2");
  }
  return 2;
}

// The scan: every record of the checked table in its first order; the
// negative stocks on the screen and in the findings.
PassEnd Scan(shell::Session& s, CheckIo& io, int checked, const std::string& name, int width) {
  data::WorkAreas& areas = data::Areas(s);
  xb::Table* table = areas.table(checked);
  xb::Table* findings = areas.table(kWorkArea);
  const console::Attr attr = s.Std(shell::C_S);
  const int warehouse_field = table->FieldIndex("MAGAZYN");
  const int item_field = table->FieldIndex("SWW");
  const int quantity_field = table->FieldIndex("STANAKT");
  // A table lacking any of the three fields is passed over as complete, with no findings, rather
  // than failing.
  if (warehouse_field < 0 || item_field < 0 || quantity_field < 0) return PassEnd::kComplete;
  // On each step the three columns before the item are overwritten with blanks.
  const int item_col = kProgressCol + static_cast<int>(table->fields()[static_cast<size_t>(warehouse_field)].len) + 3;

  TablePass pass(io, *table, name);
  const uint64_t total = table->RecCount();
  uint64_t done = 0;
  // Starts one above the first list row because each finding increments it before drawing. Once it
  // reaches kLastRow, the box scrolls up a line instead and the new finding takes the last row.
  int row = kFirstRow - 1;
  for (bool more = pass.First(); more; more = pass.Next()) {
    const std::string_view warehouse = table->FieldBytes(warehouse_field);
    const std::string_view item = table->FieldBytes(item_field);
    // A record whose quantity pass.Number cannot yield is never a finding.
    const std::optional<double> quantity = pass.Number(quantity_field);
    if (quantity && *quantity < 0) {
      const uint32_t record_no = table->RecNo();
      io.Finding([&](console::Screen& scr) {
        if (row < kLastRow) {
          ++row;
        } else {
          scr.Scroll(kScrollTop, 1, kLastRow, 77, 1, attr);
        }
        ShowFinding(s, row, width, warehouse, item, *quantity, record_no);
      });
      // ADDREC appends in the selected area, so ROBKK is selected for the append and the checked
      // table is selected again afterwards.
      areas.Select(kWorkArea);
      if (data::ADDREC(s)) {
        (void)findings->Put("MAGAZYN", xb::Value::Char(std::string(warehouse)));
        (void)findings->Put("SWW", xb::Value::Char(std::string(item)));
        (void)findings->Put("STANAKT", xb::Value::Num(*quantity));
        (void)findings->Put("NREK", xb::Value::Num(record_no));
      }
      areas.Select(checked);
    }
    // Step receives the count done and the table's record count for the progress display. A true
    // result ends the loop, and Finish reports how the pass ended.
    const bool stop = io.Step(++done, total, [&](console::Screen& scr) {
      scr.Write(kProgressRow, kProgressCol, warehouse, attr);
      scr.Write(kProgressRow, item_col - 3, "   ", attr);
      scr.Write(kProgressRow, item_col, item, attr);
    });
    if (stop) break;
  }
  return pass.Finish();
}

const CheckSpec& Spec();

Outcome Run(shell::Session& s, CheckIo& io) {
  shell::Procedure proc(s, "KONTR_UJ2", __LINE__);
  // Answer 2 checks KMP, any other non-zero answer checks KM, and 0 stops. OTW_RAPORT runs before
  // that test, so it runs even when the check stops.
  const int choice = io.Ask(Spec().question("tabela"));
  reports::OTW_RAPORT(s);
  const int checked = choice == 2 ? kKmp : kKm;
  const std::string name = choice == 2 ? "KMP" : "KM";
  if (choice == 0) return Outcome::kStopped;
  // If the checked table cannot be opened, the check fails before any work table exists.
  if (!data::VELTOPEN(s, checked)) return Outcome::kFailed;
  s.vars().Private(kCheckedVar, xb::Value::Char(name));

  const console::Attr attr = s.Std(shell::C_S);
  io.Paint([&](console::Screen& scr) {
    scr.Clear(3, 0, 3, scr.last_col(), attr);
    scr.Write(3, 0, console::Text("*** KONTROLA  STANÓW  UJEMNYCH  W  ") + name, attr);
    scr.Clear(15, 1, 23, 78, attr);
    scr.Write(15, 5, console::Text("Proszę czekać-tworzenie zbioru roboczego"), attr);
  });
  // ROBKK takes the checked table's own SWW and MAGAZYN widths, so items are kept and listed at
  // full width.
  const int width = data::OpenFieldWidth(s, checked, "SWW");
  // The findings keep the quantity as exactly as the installation does: a
  // stock of -0.0001 must not come out of the list as zero.
  const int decimals = std::max(3, data::OpenFieldDecimals(s, checked, "STANAKT"));
  // ROBKK stores the quantity 17 wide with at least 3 decimals: a 2-decimal STANAKT gets 3, and a
  // 4-decimal one keeps 4. If the table cannot be made, every open table is closed and the check
  // fails.
  if (!data::MakeWorkTable(s, kWorkArea, "ROBKK", "ROBKK.DBF",
                           {
                               data::WorkField("MAGAZYN", 'C', data::OpenFieldWidth(s, checked, "MAGAZYN")),
                               data::WorkField("SWW", 'C', width),
                               data::WorkField("STANAKT", 'N', 17, decimals),
                               data::WorkField("NREK", 'N', 10),
                           })) {
    data::DBCLOSEANY(s);
    return Outcome::kFailed;
  }
  // Only a check that can run has a date in the report.
  io.Report("Data:" + xb::Dtoc(xb::Today(), xb::GetSettings()) + console::Text(" Kontrola stanów ujemnych w ") + name);

  data::WorkAreas& areas = data::Areas(s);
  // The checked table is made current before the scan.
  areas.Select(checked);
  io.Paint([&](console::Screen& scr) {
    scr.Clear(15, 1, 15, 78, attr);
    scr.Clear(3, 0, 22, scr.last_col(), attr);
    scr.Box(4, 0, 23, 79, console::kFrameSingle, attr);
    scr.Write(5, 1,
              console::Text(" Mag.  Indeks ") + std::string(static_cast<size_t>(width) + 4, ' ') +
                  console::Text("Ilość") + "    Nr rek.",
              attr);
    scr.Write(kProgressRow, 1, "Kontrolowana pozycja: ", attr);
  });
  const PassEnd end = Scan(s, io, checked, name, width);
  if (end == PassEnd::kFailed) {
    // The findings of a pass cut short are not shown: a short list would
    // read as the whole one.
    data::VELTCLOSE(s, checked);
    (void)areas.Close(kWorkArea);
    // A failed pass returns before the browse and before any count is written to the report.
    return Outcome::kFailed;
  }

  // The browse starts from the first finding.
  areas.Select(kWorkArea);
  xb::Table* findings = areas.table(kWorkArea);
  (void)findings->GoTop();
  // Browse is given the code that clears the progress line, shows the F9 hint and opens the list
  // window on ROBKK. That window's keys go to WYDR, looked up by the name registered below.
  io.Browse(*findings, [&] {
    console::Screen& scr = s.screen();
    scr.Clear(kProgressRow, 0, kProgressRow, scr.last_col(), attr);
    scr.Write(23, 1, " Wydruk - F9 ", attr);
    util::ListWindow window;
    window.top = 6;
    window.left = 1;
    window.bottom = 22;
    window.right = 78;
    window.name = "ROBKK";
    window.key_procedure = "WYDR";
    window.frame = false;
    window.help_line = true;
    window.search_length = 2;
    window.search_column = 2;
    util::EWIDTAB(s, window);
  });

  // Counts every record appended to ROBKK, and the count is reported with the picture 99999.
  const uint32_t found = findings->RecCount();
  if (found > 0) {
    io.Report("Znaleziono stany ujemne w " + name + console::Text(" w ilości:") +
              shell::Transform(xb::Value::Num(found), "99999"));
  }
  // A stopped pass looked at part of the table only: the report must not
  // read as if the whole table had been checked.
  if (end == PassEnd::kStopped) io.Report(console::Text("Kontrola przerwana klawiszem ESC"));
  data::VELTCLOSE(s, checked);
  (void)areas.Close(kWorkArea);
  // Findings outrank a stop: a scan cut short by Esc that found negatives still returns kFound,
  // while the report notes the interruption.
  if (found > 0) return Outcome::kFound;
  return end == PassEnd::kStopped ? Outcome::kStopped : Outcome::kNothingFound;
}

// Built once, on first use. NegativeStocksCheck returns a copy of it; Run and KONTR_UJ2 read this
// one.
const CheckSpec& Spec() {
  static const CheckSpec spec = [] {
    CheckSpec c;
    c.name = "stany-ujemne";
    c.menu_path = {"1 Funkcje kontrolne", console::Text("8 Wykaz stanów ujemnych")};
    c.procedure = "KONTR_UJ2";
    c.summary = "negative stocks in the stock cards (KM) or the delivery specifications (KMP)";
    // The one question, tabela, offers two buttons, KM and KMP, with the values km and kmp. Run
    // reads the answer as 1 or 2, and as 0 when it is stopped.
    c.questions = {
        {.id = "tabela",
         .buttons = {console::Text("Kontrola stanów ujemnych w KM"), console::Text("Kontrola stanów ujemnych w KMP")},
         .values = {"km", "kmp"},
         .unattended = 1},
    };
    c.run = Run;
    return c;
  }();
  return spec;
}

}  // namespace

CheckSpec NegativeStocksCheck() { return Spec(); }

void KONTR_UJ2(shell::Session& s) { (void)RunFromMenu(s, Spec()); }

// Registers the menu procedure, the list's key procedure and the ROBKK display and print hooks
// under the names that EWIDTAB and WYDRUK call.
void ConnectNegativeStocks(shell::Session& session) {
  shell::Callbacks& cb = session.callbacks();
  cb.Register("KONTR_UJ2", [](shell::Session& s, Args&) {
    KONTR_UJ2(s);
    return Nil();
  });
  cb.Register("WYDR", [](shell::Session& s, Args&) { return xb::Value::Num(WYDR(s)); });
  cb.Register("DS_ROBKK", [](shell::Session& s, Args& args) {
    // Draws the current finding at the row given as the first numeric argument, or at kFirstRow
    // when no number is passed.
    const int row = !args.empty() && args[0].is_num() ? static_cast<int>(args[0].num()) : kFirstRow;
    ShowCurrentFinding(s, row);
    return Nil();
  });
  // The ROBKK hooks under these three names do nothing.
  for (const char* name : {"WGLOROBKK", "ENAGROBKK", "ELINROBKK"})
    cb.Register(name, [](shell::Session&, Args&) { return Nil(); });
  cb.Register("WNAGROBKK", [](shell::Session& s, Args&) {
    PageHead(s);
    return Nil();
  });
  // Each printed line shows the current finding at line LW, then moves LW on by one.
  cb.Register("WLINROBKK", [](shell::Session& s, Args&) {
    const int line = LineNumber(s);
    ShowCurrentFinding(s, line);
    NextLine(s, line);
    return Nil();
  });
}

}  // namespace checks
