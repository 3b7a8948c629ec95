/*
 * Shows the findings a check left in its work table (ROB) and lets the user act on them: a list
 * window over the findings whose key handler opens a window on the finding's product and stock
 * cards or on its item's turnover lines, or prints the findings. The findings table is looked up
 * by its alias each time, with a fixed area as fallback, and every window selects that area again
 * before it returns. Figures are read through TextOf and NumberOf, so a shut table, a missing card
 * or a field of another type shows as blanks and zeros. The row drawers and print callbacks
 * registered at the end read only the record current in their table, so the caller positions it
 * first.
 */
#include "stock/results_browser.h"

#include <cstdio>
#include <string>
#include <vector>

#include "checks/working_set.h"
#include "console/keys.h"
#include "console/text.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "reports/output.h"
#include "reports/wydruk.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/frame.h"
#include "shell/picture.h"
#include "specs/card_spec_lines.h"
#include "stock/card_checks.h"
#include "util/record_list.h"
#include "xbase/table.h"

namespace stock {

namespace {

namespace key = console::key;
using Args = std::vector<xb::Value>;

using checks::kFindingsArea;
using data::ids::kArp, data::ids::kKc, data::ids::kKm, data::ids::kObp;
// The window shows 18 findings and opens on the last of its pages.
constexpr int kListTop = 5, kListBottom = 22, kLeft = 1, kRight = 78;
// The hint line sits under the list; the bottom row carries the receipts totals of the turnover
// window.
constexpr int kHintRow = 23, kBottomRow = 24;
// The turnover lines list under the card's figures.
constexpr int kLinesTop = 12;

// Each finding figure on screen is 15 characters wide; with two blanks after it this gives the
// 17-column steps in DS_ROB.
constexpr const char* kFindingPicture = "999999,999.9999";
constexpr const char* kPrintPicture = "@E 999,999,999.999";
constexpr const char* kQuantityPicture = "99,999,999.9999";
constexpr const char* kValuePicture = "9999,999,999.99";
constexpr const char* kProductStockPicture = "999,999,999.999";
// The receipts totals of the bottom row.  The value follows the quantity
// after a blank: a caption at column 21 would cover the quantity's last
// two places.
constexpr const char* kTotalQuantityPicture = "99,999,999,999.9999";
constexpr const char* kTotalValuePicture = "999,999,999,999.99";
// Private to the turnover window: the item's receipts.
constexpr const char* kReceiptsQty = "OBR_ILP";
constexpr const char* kReceiptsValue = "OBR_WARP";

// A zero from Find means no open area has the alias ROB, and then the fixed findings area is used.
int FindingsArea(shell::Session& s) {
  const int area = data::Areas(s).Find("ROB");
  return area ? area : kFindingsArea;
}

xb::Table* Findings(shell::Session& s) { return data::Areas(s).table(FindingsArea(s)); }

// Every column of a finding after the item is placed by this width; with no SWW field it is 0 and
// those columns move left.
int ItemWidth(xb::Table& findings) {
  const int i = findings.FieldIndex("SWW");
  return i < 0 ? 0 : findings.fields()[static_cast<size_t>(i)].len;
}

std::string TextOf(xb::Table* t, const char* field) {
  if (!t) return {};
  const xb::Value v = t->Get(field);
  return v.is_char() ? v.str() : std::string();
}

double NumberOf(xb::Table* t, const char* field) {
  if (!t) return 0;
  const xb::Value v = t->Get(field);
  return v.is_num() ? v.num() : 0;
}

// No decimals, padded on the left to `width`: 42 at width 6 gives "    42"; a number wider than
// `width` is not cut.
std::string RightAligned(double n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*.0f", width, n);
  return buf;
}

void Text(shell::Session& s, int row, int col, std::string_view text, std::optional<console::Attr> colour = {}) {
  reports::WINDEVPOS(s, row, col);
  reports::WINDEVOUT(s, text, colour);
}

void Figure(shell::Session& s, int row, int col, double n, const char* picture,
            std::optional<console::Attr> colour = {}) {
  reports::WINDEVPOS(s, row, col);
  reports::WINDEVOUTPICT(s, xb::Value::Num(n), picture, colour);
}

// The product card of the finding's item and the stock card of its
// warehouse and item.  A card that is not there reads as blanks and zeros,
// as a table's phantom record past its end does.
struct FindingCards {
  FindingCards(shell::Session& s, std::string_view warehouse, std::string_view item) {
    data::WorkAreas& areas = data::Areas(s);
    kc = Seek(areas.table(kKc), std::string(item));
    km = Seek(areas.table(kKm), std::string(warehouse) + std::string(item));
  }
  // Seeking leaves the table in order 1, and the caller's order is not put back. The result is
  // null when the table is shut, the order or the seek fails, or the key is absent; the window
  // then shows that card as blanks and zeros.
  static xb::Table* Seek(xb::Table* t, const std::string& key) {
    if (!t || !t->SetOrder(1).ok() || !t->SeekRaw(key).ok() || !t->Found()) return nullptr;
    return t;
  }
  xb::Table* kc = nullptr;
  xb::Table* km = nullptr;
};

// Clears list rows 5 to 22 in the standard colour, so each card window starts on a clean area; the
// hint row and the bottom row are left as they are.
void ClearWorkArea(shell::Session& s) { s.screen().Clear(kListTop, kLeft, kListBottom, kRight, s.Std(shell::C_S)); }

// The common head of the card windows, over their captions: the finding on
// row 5 and the product's names under it, in the highlight colour.
FindingCards CardHead(shell::Session& s, xb::Table& findings, console::Attr highlight) {
  DS_ROB(s, kListTop, highlight);
  FindingCards cards(s, TextOf(&findings, "MAGAZYN"), TextOf(&findings, "SWW"));
  Text(s, 6, 8, TextOf(cards.kc, "NAZWA"), highlight);
  Text(s, 7, 8, TextOf(cards.kc, "NAZWA1"), highlight);
  return cards;
}

// --- printing ------------------------------------------------------------

int LineNumber(shell::Session& s) {
  const xb::Value lw = s.vars().Get("LW");
  return lw.is_num() ? static_cast<int>(lw.num()) : 1;
}

// The page and its columns grow with the item's width: a 10-character item gives a head 84 wide
// and columns 3, 10, 15, 15, 10, 10 and 15.
void PageHead(shell::Session& s) {
  xb::Table* findings = Findings(s);
  const int width = findings ? ItemWidth(*findings) : 0;
  const FindingCaptions& captions = Captions();
  reports::N_POCZ(s, 74 + width, console::Text("Wydruk błędów"), captions.title, captions.period);
  reports::OutlineColumns(s, {3, width, 15, 15, 10, 10, 15});
  const int line = LineNumber(s);
  // The captions go through the same outline columns as each finding line, so every caption stands
  // over its figure.
  Text(s, line, 0,
       reports::OutlineLine(s, {"Mg", "Indeks", shell::PadLeft(captions.stored, 15),
                                shell::PadLeft(captions.computed, 15), "", "Nr Rek",
                                console::Text("        Różnica")}));
  if (reports::Device* d = reports::Output(s).device) d->EndRow();
  // The caption line and a blank one under it.
  s.vars().Set("LW", xb::Value::Num(line + 2));
}

// Prints one line per finding, with the difference taken as stored minus computed: 6 and 5 print
// 1. Nothing is printed when the findings are shut or past their end; otherwise LW moves down by
// one.
void PrintFinding(shell::Session& s) {
  xb::Table* f = Findings(s);
  if (!f || f->Eof()) return;
  const int line = LineNumber(s);
  const double stored = NumberOf(f, "CENA"), computed = NumberOf(f, "CENA1");
  const auto figure = [](double n) { return shell::Transform(xb::Value::Num(n), kPrintPicture); };
  Text(s, line, 0,
       reports::OutlineLine(s, {TextOf(f, "MAGAZYN"), TextOf(f, "SWW"), figure(stored), figure(computed),
                                TextOf(f, "OPIS"), RightAligned(NumberOf(f, "NREK"), 10),
                                figure(stored - computed)}));
  s.vars().Set("LW", xb::Value::Num(line + 1));
}

}  // namespace

// Columns follow the item width: with width 10 the item is at 6, CENA at 17, CENA1 at 34, OPIS at
// 51 and NREK at 62, six places wide.
void DS_ROB(shell::Session& s, int row, std::optional<console::Attr> colour) {
  xb::Table* f = Findings(s);
  if (!f || f->Eof()) return;
  const int width = ItemWidth(*f);
  Text(s, row, 2, TextOf(f, "MAGAZYN"), colour);
  Text(s, row, 6, TextOf(f, "SWW"), colour);
  Figure(s, row, 7 + width, NumberOf(f, "CENA"), kFindingPicture, colour);
  Figure(s, row, 24 + width, NumberOf(f, "CENA1"), kFindingPicture, colour);
  Text(s, row, 41 + width, TextOf(f, "OPIS"), colour);
  Text(s, row, 52 + width, RightAligned(NumberOf(f, "NREK"), 6), colour);
}

void PRZEGLROB(shell::Session& s, std::string_view mode) {
  shell::Procedure proc(s, "PRZEGLROB", __LINE__);
  data::WorkAreas& areas = data::Areas(s);
  xb::Table* findings = Findings(s);
  if (!findings) return;
  areas.Select(FindingsArea(s));
  // An empty table, or a GoTop that fails, ends here with a message and no window.
  if (!findings->GoTop().ok() || findings->Eof()) {
    shell::MYALERT(s, console::Text("Brak danych do przeglądania"));
    return;
  }
  // From the last finding back, so that the window opens on the last page.
  (void)findings->GoBottom();
  (void)findings->Skip(-17);
  // Only mode "r" lists the archive turnover key in the hint; OBSKLAW itself checks no mode.
  s.screen().Write(kHintRow, 1,
                   console::Text(mode == "r" ? "Dodatkowe funkcje:  d -wydruk, o -obroty, a-obroty z archiwum, c -KC, m -KM"
                                             : "Dodatkowe funkcje:  d -wydruk, o -obroty, c -KC, m -KM"),
                   s.Std(shell::C_S));
  util::ListWindow window;
  window.top = kListTop;
  window.left = kLeft;
  window.bottom = kListBottom;
  window.right = kRight;
  window.name = "ROB";
  window.key_procedure = "OBSKLAW";
  // The check's column line above the list and the hint under it stay.
  window.frame = false;
  util::EWIDTAB(s, window);
}

// Returns 0 on Esc and 1 on Enter. Any other key returns 2, after its window, if it has one, has
// closed; a key with no action also returns 2. The key code comes from the variable ZN and counts
// as 0 when it is not numeric.
int OBSKLAW(shell::Session& s) {
  shell::Procedure proc(s, "OBSKLAW", __LINE__);
  const xb::Value zn = s.vars().Get("ZN");
  const int k = zn.is_num() ? static_cast<int>(zn.num()) : 0;
  if (k == key::kEsc) return 0;
  if (k == key::kEnter) return 1;
  xb::Table* findings = Findings(s);
  if (!findings) return 0;
  // The record and the screen are saved here so that whatever a window does to the findings'
  // position and to the list area is undone afterwards.
  const uint32_t current = findings->RecNo();
  const console::SavedRegion screen = shell::SSCREEN(s);
  // Only ASCII lower-case letters are folded, so 'd' and 'D' act alike; function key codes pass
  // unchanged.
  const int letter = k >= 'a' && k <= 'z' ? k - 'a' + 'A' : k;
  if (letter == 'D') {
    WYDRROB(s);
  } else if (letter == 'O' || k == key::F(4)) {
    OKNOOBR(s, TurnoverTable::kCurrent);
  } else if (letter == 'A' || k == key::ShiftF(4)) {
    OKNOOBR(s, TurnoverTable::kArchive);
  } else if (letter == 'C' || letter == 'M' || k == key::F(3)) {
    OKNOKM(s);
  } else if (k == key::F(2)) {
    specs::OKNOKMP(s, TextOf(findings, "MAGAZYN"), TextOf(findings, "SWW"));
  }
  // The findings area is selected again before GoTo, because a window can leave another area
  // selected. The record and the screen are restored only after the window's own clean-up.
  data::Areas(s).Select(FindingsArea(s));
  (void)findings->GoTo(current);
  shell::RSCREEN(s, &screen);
  s.screen().SetCursorShape(console::CursorShape::kNone);
  return 2;
}

void WYDRROB(shell::Session& s) {
  shell::Procedure proc(s, "WYDRROB", __LINE__);
  // Declared private, so the work table's name and the screen flag last only for this call and the
  // printing it starts.
  s.vars().Private("ZBS", xb::Value::Char("ROB"));
  s.vars().Private("CZY_EKR", xb::Value::Logical(true));
  data::Areas(s).Select(FindingsArea(s));
  reports::WYDRUK(s, {}, "WYDRROB");
}

void OKNOOBR(shell::Session& s, TurnoverTable which) {
  shell::Procedure proc(s, "OKNOOBR", __LINE__);
  data::WorkAreas& areas = data::Areas(s);
  xb::Table* findings = Findings(s);
  // kArchive uses the archive lines area; anything else uses the current one.
  const int lines_area = which == TurnoverTable::kArchive ? kArp : kObp;
  xb::Table* lines = areas.table(lines_area);
  if (!lines) {
    // Only the yearly check asks for the archive; the others leave it shut.
    if (which == TurnoverTable::kArchive) shell::MYALERT(s, console::Text("Zbiór archiwum obrotów zamknięty"));
    return;
  }
  // With no finding under the cursor nothing is drawn and the lines' order is not touched.
  if (!findings || findings->Eof()) return;
  const std::string warehouse = TextOf(findings, "MAGAZYN"), item = TextOf(findings, "SWW");

  ClearWorkArea(s);
  Text(s, 5, 70, "STAN");
  Text(s, 6, 60, "KC");
  Text(s, 7, 60, "KM");
  Text(s, 8, 2, console::Text("Stan pocz.roku  - ilość"));
  Text(s, 8, 50, console::Text("Wartość:"));
  Text(s, 9, 2, console::Text("Stan pocz.mies. - ilość"));
  Text(s, 9, 50, console::Text("Wartość:"));
  const console::Attr highlight = s.Enh(shell::C_S);
  const FindingCards cards = CardHead(s, *findings, highlight);
  // The product card's stock (row 6) beside the stock card's (row 7), then the stock card's
  // start-of-year and start-of-month quantities and values.
  Figure(s, 6, 63, NumberOf(cards.kc, "STANAKT"), kProductStockPicture, highlight);
  Figure(s, 7, 63, NumberOf(cards.km, "STANAKT"), kQuantityPicture, highlight);
  Figure(s, 8, 28, NumberOf(cards.km, "STANR_IL"), kQuantityPicture, highlight);
  Figure(s, 9, 28, NumberOf(cards.km, "STANM_IL"), kQuantityPicture, highlight);
  Figure(s, 8, 60, NumberOf(cards.km, "STANR_WAR"), kValuePicture, highlight);
  Figure(s, 9, 60, NumberOf(cards.km, "STANM_WAR"), kValuePicture, highlight);

  // This window switches the lines to orders 2 and 3, so the caller's order is remembered and put
  // back at the end.
  const int order = lines->Order();
  // The key of order 2 is "M" followed by the warehouse and the item as the finding stores them,
  // padding included.
  const std::string key = "M" + warehouse + item;
  if (!lines->SetOrder(2).ok() || !lines->SeekRaw(key).ok() || !lines->Found()) {
    shell::MYALERT(s, console::Text("Brak obrotów"));
  } else {
    // The receipts of the item in the warehouse over the whole table, of
    // whatever kind of unit: the order by item first keeps it to the
    // item's own lines.
    double quantity = 0, value = 0;
    // When order 3 is available, the scan soft-seeks to the item and stops at the first line of
    // another item. Without it, the whole table is scanned from the top and lines of other items
    // are skipped.
    const bool by_item = lines->SetOrder(3).ok();
    xb::Status st = by_item ? lines->SeekRaw(item, true) : lines->GoTop();
    for (; st.ok() && !lines->Eof(); st = lines->Skip(1)) {
      if (TextOf(lines, "SWW") != item) {
        if (by_item) break;
        continue;
      }
      // Only receipt lines ("+") of this warehouse count: lines of 2 at 3.00 and 1 at 5.00 give a
      // quantity of 3 and a value of 11.00.
      if (TextOf(lines, "MAGAZYN") != warehouse || TextOf(lines, "PRZYROZ") != "+") continue;
      const double q = NumberOf(lines, "ILOSC");
      quantity += q;
      value += q * NumberOf(lines, "CENA");
    }
    // Made private so that DS_OBR, drawing the highlighted line inside the list below, finds the
    // totals for as long as this call lasts.
    s.vars().Private(kReceiptsQty, xb::Value::Num(quantity));
    s.vars().Private(kReceiptsValue, xb::Value::Num(value));
    (void)lines->SetOrder(2);
    (void)lines->SeekRaw(key);
    areas.Select(lines_area);
    util::ListWindow window;
    window.top = kLinesTop;
    window.left = kLeft;
    window.bottom = kListBottom;
    window.right = kRight;
    // The key is handed to the list as the start of its scope, and the lines are put back in order
    // 2 on that key just above.
    window.scope_start = xb::Value::Char(key);
    window.name = "OBR";
    window.heading = console::Text(" DOKUMENT      DATA   MIES           ILOŚĆ            CENA         WARTOŚĆ");
    util::EWIDTAB(s, window);
  }
  (void)lines->SetOrder(order);
  areas.Select(FindingsArea(s));
}

// Draws the line current in the selected area. Its value is computed as price times quantity, not
// read from the line. Only the highlighted line rewrites the bottom-row totals, which show 0 when
// OKNOOBR has not set them.
void DS_OBR(shell::Session& s, int row, bool highlighted) {
  xb::Table* t = data::Areas(s).current();
  if (!t || t->Eof()) return;
  s.screen().Clear(row, 2, row, kRight, s.Std(shell::C_S));
  Text(s, row, 2, TextOf(t, "RODZDOK") + TextOf(t, "PRZYROZ"));
  Text(s, row, 6, TextOf(t, "NRDOK"));
  reports::WINDEVPOS(s, row, 17);
  // The date is shown through the picture "99.99.99".
  reports::WINDEVOUTPICT(s, t->Get("DATAD"), "99.99.99");
  Text(s, row, 26, TextOf(t, "DATAKS"));
  const double quantity = NumberOf(t, "ILOSC"), price = NumberOf(t, "CENA");
  Figure(s, row, 31, quantity, kQuantityPicture);
  Figure(s, row, 47, price, kValuePicture);
  Figure(s, row, 63, price * quantity, kValuePicture);
  if (!highlighted) return;
  const xb::Value in_qty = s.vars().Get(kReceiptsQty), in_value = s.vars().Get(kReceiptsValue);
  Text(s, kBottomRow, 1,
       "I+:" + shell::Transform(in_qty.is_num() ? in_qty : xb::Value::Num(0), kTotalQuantityPicture) + " W+:" +
           shell::Transform(in_value.is_num() ? in_value : xb::Value::Num(0), kTotalValuePicture));
}

void OKNOKM(shell::Session& s) {
  shell::Procedure proc(s, "OKNOKM", __LINE__);
  xb::Table* findings = Findings(s);
  if (!findings || findings->Eof()) return;
  ClearWorkArea(s);
  Text(s, 10, 2, console::Text("Kartoteka:    Stan pocz.roku        Przychód         Rozchód        Stan akt"));
  Text(s, 11, 2, console::Text("Prod. -Ilość"));
  Text(s, 12, 2, console::Text("Magaz.-ilość"));
  Text(s, 13, 2, console::Text("     wartość"));
  Text(s, 15, 2, console::Text("Kartoteka:    Stan pocz.mies        Przychód         Rozchód        Stan akt"));
  Text(s, 16, 2, console::Text("Prod. -Ilość"));
  Text(s, 17, 2, console::Text("Magaz.-Ilość"));
  Text(s, 18, 2, console::Text("-\"-  Wartość"));
  Text(s, 20, 30, "CENA AKTUALNA - KC");
  Text(s, 21, 30, "CENA AKTUALNA - KM");
  const console::Attr highlight = s.Enh(shell::C_S);
  const FindingCards cards = CardHead(s, *findings, highlight);

  struct FigureRow {
    int row;
    bool product;
    bool values;
    const char* fields[4];
  };
  // Each row names its four fields in caption order: opening figure, receipts, issues, current.
  // Product rows read the product card and the others read the stock card; value rows use the
  // value picture. The current column shows STANAKT (or WARTAKT) in both the yearly and the
  // monthly block.
  static constexpr FigureRow kRows[] = {
      {11, true, false, {"STANR_IL", "PRZYR_IL", "ROZR_IL", "STANAKT"}},
      {12, false, false, {"STANR_IL", "PRZYR_IL", "ROZR_IL", "STANAKT"}},
      {13, false, true, {"STANR_WAR", "PRZYR_WAR", "ROZR_WAR", "WARTAKT"}},
      {16, true, false, {"STANM_IL", "PRZYM_IL", "ROZM_IL", "STANAKT"}},
      {17, false, false, {"STANM_IL", "PRZYM_IL", "ROZM_IL", "STANAKT"}},
      {18, false, true, {"STANM_WAR", "PRZYM_WAR", "ROZM_WAR", "WARTAKT"}},
  };
  static constexpr int kFigureCols[4] = {15, 31, 47, 63};
  for (const FigureRow& r : kRows) {
    for (int i = 0; i < 4; ++i) {
      Figure(s, r.row, kFigureCols[i], NumberOf(r.product ? cards.kc : cards.km, r.fields[i]),
             r.values ? kValuePicture : kQuantityPicture, highlight);
    }
  }
  Figure(s, 20, 50, NumberOf(cards.kc, "CENAAKT"), kValuePicture, highlight);
  Figure(s, 21, 50, NumberOf(cards.km, "CENAAKT"), kValuePicture, highlight);
  // Waits for a key before the findings area is selected again; the screen is restored by OBSKLAW.
  shell::CZEKAJ(s);
  data::Areas(s).Select(FindingsArea(s));
}

void ConnectResultsBrowser(shell::Session& session) {
  shell::Callbacks& cb = session.callbacks();
  // Adapts a procedure without a result to a callback that returns an empty value.
  const auto nil = [](auto fn) {
    return [fn](shell::Session& s, Args&) {
      fn(s);
      return xb::Value();
    };
  };
  // The row comes from the first argument when it is numeric, otherwise it is the list top, row 5.
  const auto row_of = [](const Args& args) {
    return !args.empty() && args[0].is_num() ? static_cast<int>(args[0].num()) : kListTop;
  };
  cb.Register("PRZEGLROB", [](shell::Session& s, Args& args) {
    PRZEGLROB(s, !args.empty() && args[0].is_char() ? args[0].str() : std::string());
    return xb::Value();
  });
  cb.Register("OBSKLAW", [](shell::Session& s, Args&) { return xb::Value::Num(OBSKLAW(s)); });
  cb.Register("DS_ROB", [row_of](shell::Session& s, Args& args) {
    DS_ROB(s, row_of(args));
    return xb::Value();
  });
  cb.Register("DS_OBR", [row_of](shell::Session& s, Args& args) {
    // The line is highlighted only when the third argument is a logical true.
    DS_OBR(s, row_of(args), args.size() > 2 && args[2].is_logical() && args[2].logical());
    return xb::Value();
  });
  cb.Register("WYDRROB", nil([](shell::Session& s) { WYDRROB(s); }));
  // WGLOROB is registered but does nothing.
  cb.Register("WGLOROB", nil([](shell::Session&) {}));
  cb.Register("WNAGROB", nil([](shell::Session& s) { PageHead(s); }));
  cb.Register("WLINROB", nil([](shell::Session& s) { PrintFinding(s); }));
  cb.Register("OKNOOBR", [](shell::Session& s, Args& args) {
    // Only "A" or "a" as the first argument opens the archive; any other argument, or none, opens
    // the current lines.
    const bool archive = !args.empty() && args[0].is_char() && (args[0].str() == "A" || args[0].str() == "a");
    OKNOOBR(s, archive ? TurnoverTable::kArchive : TurnoverTable::kCurrent);
    return xb::Value();
  });
  cb.Register("OKNOKM", nil([](shell::Session& s) { OKNOKM(s); }));
  cb.Register("OKNOKC", nil([](shell::Session& s) { OKNOKC(s); }));
}

}  // namespace stock
