/*
 * Holds the shared pieces of the stock-card checks: the six comparisons and their switches, the
 * findings list, and the screen columns. ChooseComparisons defaults the quantity comparisons on
 * and the value ones off. It hands io.Options both a per-question answer handler and an
 * interactive toggle menu, and optionally a month entry. CardFindings::WYDRI appends a row to the
 * findings work area and paints it in a scrolling window sized to the item width. ShowCardColumns
 * paints the matching header and sets the shared captions, and BrowseFindings opens the findings
 * for viewing afterwards.
 */
#include "stock/card_checks.h"

#include <algorithm>
#include <cstdio>

#include "checks/working_set.h"
#include "console/text.h"
#include "data/locking.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "shell/menu.h"
#include "shell/picture.h"
#include "util/numeric.h"

namespace stock {

namespace {

using checks::kFindingsArea;
using data::ids::kKm;
constexpr int kMenuRow = 7, kMenuCol = 20;
// Findings are painted in rows 5 to 22, and the window scrolls once row 22 is reached.
constexpr int kFirstFindingRow = 5, kLastFindingRow = 22;
constexpr int kCheckedItemRow = 24, kCheckedItemCol = 23;
constexpr const char* kFigurePicture = "9999,999,999.999";

}  // namespace

// A single shared instance, filled by ShowCardColumns.
FindingCaptions& Captions() {
  static FindingCaptions captions;
  return captions;
}

// "WŁĄCZONA " carries a trailing space so both states are nine characters and the menu lines stay
// aligned.
std::string CZYWSK(bool on) { return console::Text(on ? "WŁĄCZONA " : "WYŁĄCZONA"); }

const std::vector<Comparison>& StockComparisons() {
  // The order matters: it indexes the switches in ChooseComparisons and matches menu choices 2 to
  // 7, after "1 Wykonaj" at 1.
  static const std::vector<Comparison> all = {
      {"stan-ilosc", "2 Kontrola stanów    -ilość   ", "STAN IL.", true},
      {"stan-wartosc", "3 Kontrola stanów    -wartość ", "STAN WAR.", false},
      {"przychody-ilosc", "4 Kontrola przychodów-ilość   ", "PRZY.IL.", true},
      {"przychody-wartosc", "5 Kontrola przychodów-wartość ", "PRZY.WAR.", false},
      {"rozchody-ilosc", "6 Kontrola rozchodów -ilość   ", "ROZ.IL.", true},
      {"rozchody-wartosc", "7 Kontrola rozchodów -wartość ", "ROZ.WAR.", false},
  };
  return all;
}

std::vector<shell::Question> ComparisonQuestions() {
  std::vector<shell::Question> out;
  for (const Comparison& c : StockComparisons()) {
    // Answer 1 is "Tak". Unattended runs therefore switch the quantity comparisons on and the
    // value ones off, matching ChooseComparisons' defaults.
    out.push_back({.id = c.id,
                   .text = console::Text(c.line),
                   .buttons = {"Tak", "Nie"},
                   .values = {"tak", "nie"},
                   .unattended = c.quantity ? 1 : 2});
  }
  return out;
}

bool ChooseComparisons(shell::Session& s, checks::CheckIo& io, const checks::CheckSpec& spec, std::vector<bool>* on,
                       const MonthOption* month) {
  const std::vector<Comparison>& all = StockComparisons();
  on->assign(all.size(), false);
  for (size_t i = 0; i < all.size(); ++i) (*on)[i] = all[i].quantity;

  std::vector<const shell::Question*> questions;
  // The spec must carry a question for every comparison id, and for the month id when a month is
  // asked.
  for (const Comparison& c : all) questions.push_back(&spec.question(c.id));
  if (month) questions.push_back(&spec.question(month->id));
  const auto take = [&](size_t i, int answer) {
    // Answer 0 leaves the default. Otherwise answers are 1-based: a comparison is on only for
    // answer 1. A month answer keeps the month's first two characters and appends that answer's
    // value.
    if (answer == 0) return;
    if (i < all.size()) {
      (*on)[i] = answer == 1;
    } else {
      const std::string& value = questions[i]->values[static_cast<size_t>(answer - 1)];
      *month->month = month->month->substr(0, 2) + value;
    }
  };
  const auto menu = [&] {
    console::Screen& scr = s.screen();
    // The whole screen is saved, because the menu and the month entry draw over it.
    const console::SavedRegion saved = scr.Save(0, 0, scr.last_row(), scr.last_col());
    int current = 1;
    int choice = 0;
    for (;;) {
      // The lines are rebuilt on every pass so a toggled switch or a typed month shows at once.
      std::vector<std::string> texts = {"1 Wykonaj"};
      for (size_t i = 0; i < all.size(); ++i) texts.push_back(console::Text(all[i].line) + CZYWSK((*on)[i]));
      if (month) texts.push_back(console::Text(month->line) + *month->month);
      choice = shell::VACHOICE(s, kMenuRow, kMenuCol, texts, current);
      // Choice 0, leaving the menu, and choice 1, "Wykonaj", both end it, but only 1 goes on with
      // the check.
      if (choice <= 1) break;
      current = choice;
      const size_t i = static_cast<size_t>(choice - 2);
      if (i < all.size()) {
        (*on)[i] = !(*on)[i];
        continue;
      }
      // The month is typed over where the menu shows it.
      std::string typed = *month->month;
      // Row kMenuRow plus choice lands on the month's menu line, and the column falls just past
      // its caption.
      scr.SetCursor(kMenuRow + choice, kMenuCol + 2 + static_cast<int>(console::Text(month->line).size()));
      std::vector<shell::Field> fields = {shell::NORMALGET(s, shell::Bind(typed), "ROBMIES", "9999")};
      shell::READMODAL(s, fields);
      *month->month = typed;
    }
    scr.Restore(saved);
    return choice == 1;
  };
  return io.Options(questions, take, menu);
}

CardFindings::CardFindings(shell::Session& session, checks::CheckIo& io, int item_width)
    : session_(session), io_(io), width_(item_width) {}

void CardFindings::ZAPISZROB(std::string_view warehouse, std::string_view item, double stored, double computed,
                             std::string_view label, uint32_t record_no) {
  data::WorkAreas& areas = data::Areas(session_);
  // ADDREC and NRREPL take only the session, so they act on the selected area. The findings area
  // is selected for them, and afterwards the previous area is restored, or KM when none was
  // selected.
  const int was = areas.selected();
  areas.Select(kFindingsArea);
  xb::Table* findings = areas.table(kFindingsArea);
  // Without a findings table, or when ADDREC fails, nothing is stored, but the selection is still
  // restored.
  if (findings && data::ADDREC(session_)) {
    (void)findings->Put("MAGAZYN", xb::Value::Char(std::string(warehouse)));
    (void)findings->Put("SWW", xb::Value::Char(std::string(item)));
    (void)util::NRREPL(session_, "CENA", stored);
    (void)util::NRREPL(session_, "CENA1", computed);
    (void)findings->Put("OPIS", xb::Value::Char(std::string(label)));
    (void)findings->Put("NREK", xb::Value::Num(record_no));
  }
  areas.Select(was ? was : kKm);
}

void CardFindings::WYDRM(console::Screen& scr, std::string_view warehouse, std::string_view item) {
  const console::Attr attr = session_.Std(shell::C_S);
  // Each finding moves one row down. Once the move reaches row 22, rows 5 to 22 scroll up one and
  // writing stays on 22; for example, row 21 becomes 22, scrolls, and writes there.
  if (++row_ >= kLastFindingRow) {
    scr.Scroll(kFirstFindingRow, 1, kLastFindingRow, 78, 1, attr);
    row_ = kLastFindingRow;
  }
  scr.Write(row_, 2, warehouse, attr);
  scr.Write(row_, 6, item, attr);
}

void CardFindings::WYDRI(std::string_view warehouse, std::string_view item, double stored, double computed,
                         std::string_view label, uint32_t record_no) {
  // The finding is stored and counted before it is painted.
  ZAPISZROB(warehouse, item, stored, computed, label, record_no);
  ++count_;
  io_.Finding([&](console::Screen& scr) {
    const console::Attr attr = session_.Std(shell::C_S);
    WYDRM(scr, warehouse, item);
    // Every column after the item is shifted by the item width, so long item symbols push the
    // figures right.
    scr.Write(row_, 7 + width_, shell::Transform(xb::Value::Num(stored), kFigurePicture), attr);
    scr.Write(row_, 24 + width_, shell::Transform(xb::Value::Num(computed), kFigurePicture), attr);
    scr.Write(row_, 41 + width_, label, attr);
    char number[16];
    std::snprintf(number, sizeof number, "%6u", record_no);
    scr.Write(row_, 52 + width_, number, attr);
  });
}

void ShowCardColumns(shell::Session& s, checks::CheckIo& io, int item_width) {
  Captions().stored = "W/g KM";
  Captions().computed = "W/g obr";
  const console::Attr attr = s.Std(shell::C_S);
  io.Paint([&](console::Screen& scr) {
    // The padding is the item width less 6, never negative, so the captions line up with WYDRI's
    // figure columns.
    scr.Write(4, 2,
              "MAG.Symbol" + std::string(static_cast<size_t>(std::max(0, item_width - 6)), ' ') +
                  "          W/g KM          W/g obr" + std::string(13, ' ') + "Rek.KM",
              attr);
    scr.Write(kCheckedItemRow, 1, "Kontrolowana pozycja: ", attr);
  });
}

void ShowCardInHand(shell::Session& s, console::Screen& scr, std::string_view warehouse, std::string_view item) {
  // Written piece by piece: it runs for every card.
  const console::Attr attr = s.Std(shell::C_S);
  // Each Write returns the column after its text, which places the next piece.
  int col = scr.Write(kCheckedItemRow, kCheckedItemCol, warehouse, attr);
  col = scr.Write(kCheckedItemRow, col, " -  ", attr);
  scr.Write(kCheckedItemRow, col, item, attr);
}

void BrowseFindings(shell::Session& s, checks::CheckIo& io, std::string_view mode) {
  data::WorkAreas& areas = data::Areas(s);
  xb::Table* findings = areas.table(kFindingsArea);
  // With no findings table open there is nothing to browse, and the selected area is left as it
  // was.
  if (!findings) return;
  areas.Select(kFindingsArea);
  (void)findings->GoTop();
  io.Browse(*findings, [&] {
    // A registered PRZEGLROB callback takes over the browsing with the mode. Otherwise an empty
    // list gets an alert and a non-empty one gets CZEKAJ.
    if (const shell::Callback* browser = s.callbacks().Find("PRZEGLROB")) {
      std::vector<xb::Value> args = {xb::Value::Char(std::string(mode))};
      (void)(*browser)(s, args);
    } else if (findings->RecCount() == 0) {
      shell::MYALERT(s, console::Text("Brak danych do przeglądania"));
    } else {
      shell::CZEKAJ(s);
    }
  });
}

}  // namespace stock
