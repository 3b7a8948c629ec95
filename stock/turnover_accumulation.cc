/*
 * Rebuilds the stock cards (KM) from the turnover lines: OBP, plus the archive ARP in the yearly
 * mode. The menu, the script callback and NALICZO all reach one CheckSpec per mode. Each spec's
 * run asks its questions in RunAccumulation and then calls NALICZX. NALICZX opens the tables and
 * checks the needed fields, then passes over the cards. For each card it sums the lines through
 * CardLines, adds them to the run totals, derives the month-start and current stock, and plans one
 * write of the whole card through the RepairRun. A summary of counts and totals follows unless the
 * outcome is kFailed.
 */
#include "stock/turnover_accumulation.h"

#include <optional>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "console/screen.h"
#include "console/text.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "session/session.h"
#include "shell/frame.h"
#include "shell/picture.h"
#include "stock/card_repair.h"
#include "stock/turnover_lines.h"
#include "util/numeric.h"
#include "xbase/table.h"

namespace stock {

namespace {

using console::Text;

using data::ids::kArp, data::ids::kKm, data::ids::kObp;
// Mode 1 is yearly; every other mode value is treated as monthly, as AccumulationSpec and NALICZO
// show.
constexpr int kYearly = 1;

// Declared ahead because RunAccumulation, defined later, needs the spec of its own mode for its
// questions.
const checks::CheckSpec& AccumulationSpec(int mode);

// The run totals of the message: receipts and issues of the cards (all of
// them, written or not), and the current stock of the cards written.
struct Totals {
  Flow flow;
};

// Formats a number through a display picture such as "9999,999,999,999.99", so quantities keep
// three decimals and values two.
std::string Figure(double n, const char* picture) { return shell::Transform(xb::Value::Num(n), picture); }

// The message at the end: the cards rebuilt and the totals.
std::string Summary(bool yearly, bool with_current_stock, const std::string& warehouse, const Totals& t,
                    const checks::RepairRun& run) {
  char count[16];
  // The written-card count is right-aligned in six characters.
  std::snprintf(count, sizeof count, "%6llu", static_cast<unsigned long long>(run.written()));
  std::string m = Text("Naliczono obroty ") + (yearly ? "roczne" : Text("miesięczne")) + " dla " + count + " kartotek";
  if (!warehouse.empty()) m += ";Magazyn:" + warehouse;
  m += Text(";suma przychodów: ilość:") + Figure(t.flow.in_qty, "9999,999,999,999.999");
  m += Text(";*              wartość:") + Figure(t.flow.in_value, "9999,999,999,999.99");
  m += Text(";suma rozchodów : ilość:") + Figure(t.flow.out_qty, "9999,999,999,999.999");
  m += Text(";*              wartość:") + Figure(t.flow.out_value, "9999,999,999,999.99");
  // The current-stock totals are shown only in the monthly mode with current stock requested. The
  // yearly mode computes them but leaves them out here.
  if (!yearly && with_current_stock) {
    // amounts()[0] and [1] are the quantity and value sums of the Amounts passed to Plan for the
    // cards written.
    m += Text(";Razem stan aktualny:;Ilość  :") + Figure(run.amounts()[0], "9999,999,999,999.999");
    m += Text(";Wartość:") + Figure(run.amounts()[1], "99999,999,999,999.99");
  }
  if (!run.left().empty()) m += ";" + LeftLine(run);
  return m;
}

}  // namespace

checks::Outcome NALICZX(shell::Session& s, checks::CheckIo& io, int mode, bool with_current_stock) {
  const bool yearly = mode == kYearly;
  const std::optional<std::string> chosen = ChooseWarehouse(s, io);
  if (!chosen) return checks::Outcome::kStopped;
  // A choice of only spaces becomes an empty string, which Summary takes as no warehouse line to
  // print.
  const std::string warehouse = chosen->find_first_not_of(' ') == std::string::npos ? std::string() : *chosen;
  const console::Attr attr = s.Std(shell::C_S);
  io.Paint([&](console::Screen& scr) {
    scr.Clear(14, 1, 22, 78, attr);
    scr.Write(15, 5, Text("Trwa otwieranie zbiorów"), attr);
  });
  if (!OpenCardsAndLines(s, yearly)) return checks::Outcome::kFailed;
  data::WorkAreas& areas = data::Areas(s);
  xb::Table& km = *areas.table(kKm);
  const LineFields current(*areas.table(kObp));
  std::optional<LineFields> archive;
  if (yearly) archive.emplace(*areas.table(kArp));
  const std::string month = s.vars().Text("MKCMC");
  // The range runs from the first two characters of MKCMC followed by "01" up to MKCMC itself.
  const Months months{month.substr(0, 2) + "01", month};
  // Yearly runs start from the year-opening stock (STANR_*), monthly runs from the month-opening
  // stock (STANM_*).
  const char* const start[2] = {yearly ? "STANR_IL" : "STANM_IL", yearly ? "STANR_WAR" : "STANM_WAR"};
  const int start_field[2] = {km.FieldIndex(start[0]), km.FieldIndex(start[1])};
  // The check runs after the tables are opened, so this path must close them before returning.
  if (!current.ok() || (archive && !archive->ok()) || start_field[0] < 0 || start_field[1] < 0) {
    io.Tell(Text("Naliczanie nie zostało rozpoczęte.;;Brak pól stanów lub obrotów w zbiorach KM, OBP."));
    CloseCardsAndLines(s);
    return checks::Outcome::kFailed;
  }
  io.Paint([&](console::Screen& scr) {
    scr.Clear(14, 1, 22, 78, attr);
    scr.Write(15, 5, Text("NALICZANIE OBROTÓW ") + (yearly ? std::string("ROCZNYCH") : "ZA M-C " + month), attr);
    scr.Write(19, 5, "Naliczana kartoteka:", attr);
    scr.Write(20, 5, "Magazyn:", attr);
    scr.Write(21, 5, "Sww:", attr);
  });
  std::unique_ptr<checks::RepairRun> run = StartRun(s, io, "NALICZO");
  if (!run) return checks::Outcome::kFailed;

  Totals totals;
  UnreadCards unread;
  // Cards of one warehouse and item each get the sums of all their lines.
  CardLines lines(current, archive ? &*archive : nullptr, months);
  // The yearly mode always needs the opening stock, because it derives STANM from STANR. The
  // monthly mode needs it only when current stock is requested.
  const bool stock_too = yearly || with_current_stock;
  const checks::PassEnd end = PassCards(s, io, warehouse, [&](const CardInHand& card, checks::TablePass& pass) {
    const CardFlows* read = nullptr;
    // A read error ends the whole pass (false), unlike an unreadable line, which only skips the
    // card.
    if (const xb::Status st = lines.Read(card.warehouse, card.item, &read); !st.ok()) {
      run->Failed(st);
      return false;
    }
    const CardFlows& flows = *read;
    const Flow& counted = yearly ? flows.year : flows.month;
    // Totals take every card whose lines were read, including cards skipped below as unread.
    totals.flow.in_qty += counted.in_qty;
    totals.flow.in_value += counted.in_value;
    totals.flow.out_qty += counted.out_qty;
    totals.flow.out_value += counted.out_value;
    // When the stock is not needed, 0 stands in so that the unread check below does not reject the
    // card.
    const std::optional<double> start_qty = stock_too ? pass.Number(start_field[0]) : std::optional<double>(0);
    const std::optional<double> start_value = stock_too ? pass.Number(start_field[1]) : std::optional<double>(0);
    // A card with any unreadable line, or an unreadable opening stock, is recorded and skipped;
    // the pass goes on (true).
    if (flows.unreadable > 0 || !start_qty || !start_value) {
      unread.Add(card);
      return true;
    }
    // The whole card at once: in the yearly mode its counters are cleared
    // and filled in this one write.  The current price stays: the Part's
    // price rule divides the stock as cleared, which is 0.
    CardValues card_values{io, km, {}};
    const Flow& m = flows.month;
    const double month_in = card_values.Set("PRZYM_IL", m.in_qty);
    const double month_in_value = card_values.Set("PRZYM_WAR", m.in_value);
    const double month_out = card_values.Set("ROZM_IL", m.out_qty);
    const double month_out_value = card_values.Set("ROZM_WAR", m.out_value);
    double month_start = *start_qty, month_start_value = *start_value;
    if (yearly) {
      const Flow& y = flows.year;
      const double year_in = card_values.Set("PRZYR_IL", y.in_qty);
      const double year_in_value = card_values.Set("PRZYR_WAR", y.in_value);
      const double year_out = card_values.Set("ROZR_IL", y.out_qty);
      const double year_out_value = card_values.Set("ROZR_WAR", y.out_value);
      // Month start = year start + year flows − this month's flows. For example, STANR_IL 10, year
      // in 50, out 20, month in 5, out 3 gives 10+50−20−5+3 = 38.
      month_start = card_values.Set("STANM_IL", *start_qty + year_in - year_out - month_in + month_out);
      month_start_value =
          card_values.Set("STANM_WAR", *start_value + year_in_value - year_out_value - month_in_value + month_out_value);
    }
    checks::RepairRun::Amounts amounts{};
    if (stock_too) {
      const Flow& l = flows.later;
      // Current stock = month start + month flows + later months' flows. Continuing the example,
      // with later in 2 and out 1: 38+5−3+2−1 = 41. In the monthly mode, month_start is the card's
      // own STANM.
      amounts[0] = card_values.Set("STANAKT", month_start + m.in_qty - m.out_qty + l.in_qty - l.out_qty);
      amounts[1] = card_values.Set("WARTAKT", month_start_value + m.in_value - m.out_value + l.in_value - l.out_value);
    }
    // WSK_OBR is "T" when any later-month quantity is nonzero; values alone do not set it.
    const bool later = !util::EQ(flows.later.in_qty, 0) || !util::EQ(flows.later.out_qty, 0);
    card_values.SetText("WSK_OBR", later ? "T" : " ");
    // Plan takes the whole card's values and its stock amounts in one call. When stock_too is
    // false the amounts stay zero.
    if (const xb::Status st = run->Plan(km, card.recno, card_values.values, amounts); !st.ok()) {
      run->Failed(st);
      return false;
    }
    return true;
  });
  const std::string title = yearly ? Text("Naliczanie obrotów rocznych w KM") : Text("Naliczanie obrotów miesięcznych w KM");
  // EndPass reports the unread cards and decides the outcome from the run and the way the pass
  // ended.
  const checks::Outcome outcome = EndPass(io, *run, unread, end, title);
  CloseCardsAndLines(s);
  io.Paint([&](console::Screen& scr) { scr.Clear(14, 1, 21, 78, attr); });
  // The summary is shown even when the run was stopped; it is skipped only on failure.
  if (outcome != checks::Outcome::kFailed) io.Tell(Summary(yearly, with_current_stock, warehouse, totals, *run), {}, false);
  return outcome;
}

namespace {

checks::Outcome RunAccumulation(shell::Session& s, checks::CheckIo& io, int mode) {
  shell::Procedure proc(s, "NALICZO", __LINE__);
  const checks::CheckSpec& spec = AccumulationSpec(mode);
  // Months that NinetiesMonth accepts are refused before any question is asked.
  if (NinetiesMonth(s.vars().Text("MKCMC"))) {
    io.Tell(Text("Program mzktl4 nalicza poprawnie obroty roczne i miesięczne; od stycznia 2000 roku!!!"));
    return checks::Outcome::kFailed;
  }
  // Only the first button (1) proceeds; any other answer stops without a change.
  if (io.Ask(spec.question("potwierdzenie")) != 1) return checks::Outcome::kStopped;
  // The current-stock question is asked only in the monthly mode; the yearly mode never uses it.
  const bool with_current_stock = mode != kYearly && io.Ask(spec.question("stan")) == 1;
  return NALICZX(s, io, mode, with_current_stock);
}

checks::CheckSpec MakeAccumulationSpec(int mode) {
  const bool yearly = mode == kYearly;
  checks::CheckSpec c;
  c.name = yearly ? "naliczanie-roczne" : "naliczanie-miesieczne";
  c.menu_path = {"2 Funkcje odbudowy bazy", Text("1 Częściowe odtwarzanie kartotek"),
                 yearly ? Text("1 Naliczanie obrotów rocznych w KM") : Text("2 Naliczanie obrotów miesięcznych w KM")};
  c.procedure = "NALICZO";
  c.repair = true;
  c.summary = yearly ? "stock cards (KM): the year's receipts and issues, the month's, the stocks rebuilt from the "
                       "turnover lines (OBP and the archive ARP)"
                     : "stock cards (KM): the warehouse month's receipts and issues, and on request the current "
                       "stock, rebuilt from the turnover lines (OBP)";
  c.questions.push_back(Confirmation(Text("Funkcja naliczy na podstawie zbioru obrotów obroty ") +
                                     (yearly ? "roczne" : Text("miesięczne")) +
                                     Text(";i wstawi w odpowiednie pola zbioru km.dbf- Kartoteki Magazynowe")));
  if (!yearly) {
    // Only monthly specs carry this question, so its id exists only when RunAccumulation asks for
    // it in that mode.
    c.questions.push_back({.id = "stan",
                           .text = Text("Czy naliczyć stan i wartość aktualną wg wzoru;stan na początek "
                                        "m-ca+przychody-rozchody+obroty następnych miesięcy"),
                           .buttons = {"Tak", "Nie"},
                           .values = {"tak", "nie"},
                           .unattended = 2});
  }
  c.questions.push_back(WarehouseQuestion());
  // The lambda keeps the mode, so each spec's run rebuilds its questions from the spec of the same
  // mode.
  c.run = [mode](shell::Session& s, checks::CheckIo& io) { return RunAccumulation(s, io, mode); };
  return c;
}

const checks::CheckSpec& AccumulationSpec(int mode) {
  // Both specs are built once, on first use, as function-local statics; any mode other than
  // kYearly gets the monthly one.
  static const checks::CheckSpec yearly = MakeAccumulationSpec(kYearly), monthly = MakeAccumulationSpec(2);
  return mode == kYearly ? yearly : monthly;
}

}  // namespace

checks::CheckSpec YearlyAccumulationRepair() { return AccumulationSpec(kYearly); }
checks::CheckSpec MonthlyAccumulationRepair() { return AccumulationSpec(2); }

// Any mode other than kYearly is mapped to 2 before the spec is looked up.
void NALICZO(shell::Session& s, int mode) { (void)checks::RunFromMenu(s, AccumulationSpec(mode == kYearly ? kYearly : 2)); }

void ConnectTurnoverAccumulation(shell::Session& session) {
  session.callbacks().Register("NALICZO", [](shell::Session& s, std::vector<xb::Value>& args) {
    // A missing or non-numeric first argument falls back to the yearly mode; the callback always
    // returns an empty Value.
    NALICZO(s, !args.empty() && args[0].is_num() ? static_cast<int>(args[0].num()) : kYearly);
    return xb::Value();
  });
}

}  // namespace stock
