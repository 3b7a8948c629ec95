/*
 * Recomputes one quantity and value balance of every stock card in KM, or of the chosen
 * warehouse's cards, from counters held on the card plus the turnovers that CardLines files under
 * later. Run checks the month and asks for confirmation and a warehouse. It then resolves the six
 * KM fields the mode's Formula reads, and PassCards hands each card to a callback that plans the
 * new values on a RepairRun; EndPass settles the outcome. The three modes share Run and differ
 * only in FormulaOf, in the texts MakeCurrentStockSpec gives them and in what is told or reported
 * at the end. Specs are built once and looked up by mode, both from the check list and from the
 * KM_ST_A callback.
 */
#include "stock/current_stock.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "console/screen.h"
#include "console/text.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/frame.h"
#include "stock/card_repair.h"
#include "stock/turnover_lines.h"
#include "util/numeric.h"
#include "xbase/table.h"

namespace stock {

namespace {

using console::Text;

using data::ids::kKm, data::ids::kObp;
// The values are the mode numbers callers pass, and each is one more than its place in the spec
// array of CurrentStockSpec and in the texts of MakeCurrentStockSpec.
enum Mode { kFromMonth = 1, kFromYear = 2, kMonthStart = 3 };

// The card's fields a mode reads, in the order of its formula: the balance
// it starts from, the receipts and the issues, quantity then value.
struct Formula {
  // Run resolves these to KM field indexes in the same slots, so slots 0 to 2 feed the quantity
  // formula and 3 to 5 the value formula.
  std::array<const char*, 6> reads;
  // Quantity field first, then value; month start swaps the roles, reading STANAKT and WARTAKT as
  // its starting balance and writing the month's opening fields.
  std::array<const char*, 2> writes;
};

// Any mode other than 1 or 2 falls to the month-start formula.
Formula FormulaOf(int mode) {
  switch (mode) {
    case kFromMonth:
      return {{"STANM_IL", "PRZYM_IL", "ROZM_IL", "STANM_WAR", "PRZYM_WAR", "ROZM_WAR"}, {"STANAKT", "WARTAKT"}};
    case kFromYear:
      return {{"STANR_IL", "PRZYR_IL", "ROZR_IL", "STANR_WAR", "PRZYR_WAR", "ROZR_WAR"}, {"STANAKT", "WARTAKT"}};
    default:
      return {{"STANAKT", "PRZYM_IL", "ROZM_IL", "WARTAKT", "PRZYM_WAR", "ROZM_WAR"}, {"STANM_IL", "STANM_WAR"}};
  }
}

// Declared ahead because Run asks for its own mode's confirmation question, while the spec is
// built around a lambda that calls Run.
const checks::CheckSpec& CurrentStockSpec(int mode);

// Returns kFailed on a month of the 1990s, tables that cannot be opened, missing fields or a
// failed start, read or plan; kStopped when the confirmation or the warehouse choice is declined;
// otherwise the outcome of EndPass.
checks::Outcome Run(shell::Session& s, checks::CheckIo& io, int mode) {
  shell::Procedure proc(s, "KM_ST_A", __LINE__);
  const std::string month = s.vars().Text("MKCMC");
  if (NinetiesMonth(month)) {
    io.Tell(Text("Program mzktl4 nalicza poprawnie obroty roczne i miesięczne; od stycznia 2000 roku!!!"));
    return checks::Outcome::kFailed;
  }
  // Any answer but the first button stops before a table is opened.
  if (io.Ask(CurrentStockSpec(mode).question("potwierdzenie")) != 1) return checks::Outcome::kStopped;
  if (!OpenCardsAndLines(s, false)) return checks::Outcome::kFailed;
  const std::optional<std::string> chosen = ChooseWarehouse(s, io);
  // Leaving the warehouse choice closes the tables opened just above before stopping.
  if (!chosen) {
    CloseCardsAndLines(s);
    return checks::Outcome::kStopped;
  }
  // A choice made only of spaces becomes empty, so the closing messages add no warehouse to their
  // text.
  const std::string warehouse = chosen->find_first_not_of(' ') == std::string::npos ? std::string() : *chosen;
  data::WorkAreas& areas = data::Areas(s);
  xb::Table& km = *areas.table(kKm);
  const LineFields current(*areas.table(kObp));
  const Formula formula = FormulaOf(mode);
  std::array<int, 6> reads{};
  bool fields = current.ok();
  // The && short-circuits: after the first missing field the remaining slots are not looked up and
  // stay 0, which matters nothing only because the run then ends.
  for (size_t i = 0; i < reads.size(); ++i) fields = fields && (reads[i] = km.FieldIndex(formula.reads[i])) >= 0;
  if (!fields) {
    io.Tell(Text("Naliczanie nie zostało rozpoczęte.;;Brak pól stanów lub obrotów w zbiorach KM, OBP."));
    CloseCardsAndLines(s);
    return checks::Outcome::kFailed;
  }
  reports::OTW_RAPORT(s);
  const console::Attr attr = s.Std(shell::C_S);
  io.Paint([&](console::Screen& scr) {
    scr.Clear(3, 0, 24, scr.last_col(), attr);
    scr.Box(3, 0, 23, 79, console::kFrameSingle, attr);
    scr.Write(15, 5, "NALICZANIE ", attr);
    scr.Write(20, 5, "Magazyn:", attr);
    scr.Write(21, 5, "Sww:", attr);
  });
  std::unique_ptr<checks::RepairRun> run = StartRun(s, io, "KM_ST_A");
  if (!run) return checks::Outcome::kFailed;

  // The year's months do not matter here: only the later ones.
  CardLines lines(current, nullptr, Months{month.substr(0, 2) + "01", month});
  UnreadCards unread;
  // Returning false from the callback stops the pass; true goes on to the next card.
  const checks::PassEnd end = PassCards(s, io, warehouse, [&](const CardInHand& card, checks::TablePass& pass) {
    const CardFlows* flows = nullptr;
    if (const xb::Status st = lines.Read(card.warehouse, card.item, &flows); !st.ok()) {
      run->Failed(st);
      return false;
    }
    std::array<double, 6> n{};
    // A card with any unreadable turnover line, or any unreadable counter among the six, is left
    // as stored and listed through unread instead of being half-computed.
    bool readable = flows->unreadable == 0;
    for (size_t i = 0; i < n.size(); ++i) {
      const std::optional<double> v = pass.Number(reads[i]);
      readable = readable && v.has_value();
      n[i] = v.value_or(0);
    }
    if (!readable) {
      unread.Add(card);
      return true;
    }
    const Flow& later = flows->later;
    // Only fields Set here enter the plan, so every other field of the card, WSK_OBR included,
    // keeps its stored value.
    CardValues values{io, km, {}};
    // Month start takes the month and the later turnovers back out: STANAKT 13, receipts 5, issues
    // 2 and a later issue of 3 give STANM_IL 13 - 5 + 2 - 0 + 3 = 13.
    if (mode == kMonthStart) {
      values.Set(formula.writes[0], n[0] - n[1] + n[2] - later.in_qty + later.out_qty);
      values.Set(formula.writes[1], n[3] - n[4] + n[5] - later.in_value + later.out_value);
    } else {
      // From the month's counters STANM_IL 10 + 5 - 2 + 0 - 3 gives STANAKT 10; from the year's
      // counters STANR_IL 4 + 20 - 9 - 3 gives 12.
      values.Set(formula.writes[0], n[0] + n[1] - n[2] + later.in_qty - later.out_qty);
      values.Set(formula.writes[1], n[3] + n[4] - n[5] + later.in_value - later.out_value);
      // A card with later turnovers is marked; one without keeps its mark.
      if (!util::EQ(later.in_qty, 0) || !util::EQ(later.out_qty, 0)) values.SetText("WSK_OBR", "T");
    }
    // A failed plan ends the whole pass, and the run records the status.
    if (const xb::Status st = run->Plan(km, card.recno, values.values); !st.ok()) {
      run->Failed(st);
      return false;
    }
    return true;
  });
  const std::string title = mode == kMonthStart ? Text("Naliczanie stanu początkowego m-ca w KM")
                                                : Text("Naliczanie stanu aktualnego w KM");
  // EndPass receives the unread cards and the way the pass ended, and its outcome is what the
  // caller gets.
  const checks::Outcome outcome = EndPass(io, *run, unread, end, title);
  // LeftLine's text is appended as is after the month-start message, and in the other modes it is
  // told on its own without its first character.
  const std::string left = LeftLine(*run);
  // Only month start tells a closing message here, and a failed run tells none.
  if (mode == kMonthStart && outcome != checks::Outcome::kFailed) {
    std::string message = Text("Wykonano naliczenie stanu początkowego m-ca w KM");
    if (!warehouse.empty()) message += ";dla magazynu:" + warehouse;
    io.Tell(message + left, {}, false);
  }
  CloseCardsAndLines(s);
  // The formula and the warehouse go to the report only in modes 1 and 2 and only when the run did
  // not fail; the tables are already closed by this point.
  if (mode != kMonthStart && outcome != checks::Outcome::kFailed) {
    io.Report(Text("Obliczono stan i wartość aktualną w KM wg wzoru:"));
    io.Report(mode == kFromMonth ? Text("stan początkowy m-ca+przychody-rozch+obroty następnych m-cy")
                                 : Text("stan początkowy roku+przychody-rozch+obroty następnych m-cy"));
    if (!warehouse.empty()) io.Report("wg magazyny:" + warehouse);
    // The Part shows nothing at the end of these modes; cards left are
    // worth a word all the same.
    if (!left.empty()) io.Tell(left.substr(1), {}, false);
  }
  return outcome;
}

checks::CheckSpec MakeCurrentStockSpec(int mode) {
  const std::string later = Text("+obroty następnych m-cy");
  const std::string caution = Text("; uwaga: f_cja nie nalicza obrotów;");
  const std::string count_first = Text("jeśli nie są poprawne , należy naliczyć je wcześniej");
  struct ModeTexts {
    const char* name;
    std::vector<std::string> items;  // after the partial rebuilds' menu
    const char* summary;
    std::string confirmation;
  };
  const ModeTexts modes[] = {
      {"stan-aktualny-mies",
       {"3 Naliczanie stanu aktualnego w KM", Text("1 Na podst. obrotów miesięcznych")},
       "stock cards (KM): the current stock from the month's counters and the later turnover lines (OBP)",
       Text("Funkcja obliczy stan aktualny w KM wg wzoru:;stan_pocz_M-CA+przychody-rozchody") + later + caution + " " +
           count_first},
      {"stan-aktualny-rok",
       {"3 Naliczanie stanu aktualnego w KM", Text("2 Na podst. obrotów rocznych")},
       "stock cards (KM): the current stock from the year's counters and the later turnover lines (OBP)",
       Text("Funkcja obliczy stan aktualny w KM wg wzoru:;stan_pocz_ROKU+przychody-rozchody") + later + caution + "  " +
           count_first},
      {"stan-pocz-mies",
       {"7 Wyliczenie stanu na pocz m-ca w KM"},
       "stock cards (KM): the stock at the start of the month from the current stock, the month's counters and the "
       "later turnover lines (OBP)",
       Text("Funkcja obliczy stan początkowy m-ca w KM wg wzoru:;stan aktualny-przychody+rozchody") + later},
  };
  // mode must be 1 to 3; CurrentStockSpec only ever passes those.
  const ModeTexts& m = modes[mode - 1];
  checks::CheckSpec c;
  c.name = m.name;
  c.menu_path = {"2 Funkcje odbudowy bazy", Text("1 Częściowe odtwarzanie kartotek")};
  // The mode's own menu items follow the two-level path shared by the partial rebuilds.
  c.menu_path.insert(c.menu_path.end(), m.items.begin(), m.items.end());
  c.procedure = "KM_ST_A";
  c.repair = true;
  c.summary = m.summary;
  c.questions = {Confirmation(m.confirmation), WarehouseQuestion()};
  // The lambda keeps the mode the spec was built for, so each spec always runs its own formula.
  c.run = [mode](shell::Session& s, checks::CheckIo& io) { return Run(s, io, mode); };
  return c;
}

const checks::CheckSpec& CurrentStockSpec(int mode) {
  // Built on the first call and kept for the rest of the program; every caller gets a reference to
  // the same spec.
  static const checks::CheckSpec specs[3] = {MakeCurrentStockSpec(kFromMonth), MakeCurrentStockSpec(kFromYear), MakeCurrentStockSpec(kMonthStart)};
  // Any mode outside 1 to 3 is served the month-start spec, so 0 or 4 runs mode 3.
  return specs[mode >= kFromMonth && mode <= kMonthStart ? mode - 1 : kMonthStart - 1];
}

}  // namespace

checks::CheckSpec CurrentStockFromMonthRepair() { return CurrentStockSpec(kFromMonth); }
checks::CheckSpec CurrentStockFromYearRepair() { return CurrentStockSpec(kFromYear); }
checks::CheckSpec MonthStartStockRepair() { return CurrentStockSpec(kMonthStart); }

// The outcome of the run is not passed back to the menu.
void KM_ST_A(shell::Session& s, int mode) { (void)checks::RunFromMenu(s, CurrentStockSpec(mode)); }

void ConnectCurrentStock(shell::Session& session) {
  session.callbacks().Register("KM_ST_A", [](shell::Session& s, std::vector<xb::Value>& args) {
    // A missing or non-numeric first argument means month start; a number is truncated toward
    // zero, so 1.9 runs mode 1.
    KM_ST_A(s, !args.empty() && args[0].is_num() ? static_cast<int>(args[0].num()) : kMonthStart);
    return xb::Value();
  });
}

}  // namespace stock
