/*
 * Runs two checks of the stock cards (KM) for the menu, the registered callbacks and batch runs.
 * RAPZAOK walks the cards in order 1 and sums each card's turnover lines for the whole year from
 * the current and archive line tables. It lists the cards whose worked-out quantity matches the
 * stored stock but whose worked-out value does not. In repair mode it adds each rounded difference
 * to STANR_WAR and STANM_WAR under a record lock, through a RepairRun journal. RAPZKART lists the
 * cards whose start-of-year plus receipts minus issues gives quantity 0 but a value. Each
 * CheckSpec is built once as a function-local static and shared by every entry point.
 */
#include "stock/rounding_differences.h"

#include <memory>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/frame.h"
#include "shell/picture.h"
#include "specs/lot_lines.h"
#include "stock/card_repair.h"
#include "stock/turnover_lines.h"
#include "util/numeric.h"
#include "xbase/dates.h"
#include "xbase/table.h"

namespace stock {

namespace rounding_differences {
namespace {

using console::Text;
using data::ids::kArp, data::ids::kKm, data::ids::kKmp, data::ids::kObp;

// Declared ahead because CardQuestion and RunRapzaok use the specs before they are defined below.
const checks::CheckSpec& RapzaokSpec(bool repair);
const checks::CheckSpec& RapzkartSpec();

std::string Pictured(double n, const char* picture) { return shell::Transform(xb::Value::Num(n), picture); }

std::string Today() { return xb::Dtoc(xb::Today(), xb::GetSettings()); }

// The message before a run, with the one button of a message box: Enter
// goes on, Esc ends the run.
shell::Question Opening(std::string text) {
  // The single button answers 1, the value the runs test for to go on; unattended names that same
  // button for runs without an operator.
  return {.id = "potwierdzenie",
          .text = std::move(text),
          .buttons = {Text("Naciśnij ENTER lub ESC")},
          .values = {"dalej"},
          .unattended = 1};
}

// The card in hand of RAPZAOK: what it holds and what its lines give.
struct CardSums {
  std::string warehouse, item;
  double stock = 0, value = 0;  // STANAKT, WARTAKT
  double start_value = 0, month_value = 0;  // STANR_WAR, STANM_WAR
  // quantity is STANR_IL plus the year's receipts minus issues; counted is STANR_WAR plus the
  // year's receipt values minus issue values.
  double quantity = 0, counted = 0;  // worked out from the lines
};

// The EXAMPLE card of the tests: value 20.00, counted 10 + 3 × 3.33 = 19.99, so d = 0.01 and the
// line reads "001 EXAMPLE … 0.01 20.00 19.99".
std::string FindingLine(const CardSums& c, double d) {
  return c.warehouse + " " + shell::PadRight(c.item, 20) + " " + Pictured(d, "999999999.99") + " " +
         Pictured(c.value, "99999,999.99") + " " + Pictured(c.counted, "99999,999.99");
}

// The per-card question of a repair with confirmation.
shell::Question CardQuestion(const CardSums& c, double d) {
  // Keeps the buttons and values of the spec's "zmienic" question and replaces only its empty text
  // with the card's figures.
  shell::Question q = RapzaokSpec(true).question("zmienic");
  q.text = c.warehouse + " " + shell::PadRight(c.item, 20) + Text(" różnica:") + Pictured(d, "999999999.99") +
           ";wart.w KM " + Pictured(c.value, "99999,999.99") + " wart.obl.:" + Pictured(c.counted, "99999,999.99");
  return q;
}

// Opens kKmp only after the cards and lines have opened, and closes those again if kKmp fails, so
// a false return leaves nothing open.
bool OpenRapzaokTables(shell::Session& s) {
  if (!OpenCardsAndLines(s, true)) return false;
  if (!data::VELTOPEN(s, kKmp)) {
    CloseCardsAndLines(s);
    return false;
  }
  return true;
}

void CloseRapzaokTables(shell::Session& s) {
  CloseCardsAndLines(s);
  data::VELTCLOSE(s, kKmp);
}

// A difference of a card in the repair: moved into the card's opening
// values, under its lock, with the operator's consent when asked for.
// The text the report's line gets after the finding; nothing when the card
// could not be locked.  An error is the journal's.
xb::Result<std::optional<std::string>> Correct(shell::Session& s, checks::CheckIo& io, checks::RepairRun& run,
                                               const CardSums& c, uint32_t recno, double d, bool confirm) {
  // A lock that fails yields an empty optional: the caller prints no line, but the difference is
  // already in the total and the count.
  xb::Table& km = *data::Areas(s).table(kKm);
  if (!specs::LockLine(s, kKm, recno)) return std::optional<std::string>();
  if (confirm && io.Ask(CardQuestion(c, d)) != 1) {
    (void)km.UnlockRecord(recno);
    return std::optional<std::string>(" nie zmieniono");
  }
  // Both opening values move by the same d, e.g. STANR_WAR and STANM_WAR of 10 become 10.01 for d
  // = 0.01.
  CardValues values{io, km, {}};
  values.Set("STANM_WAR", c.month_value + d);
  values.Set("STANR_WAR", c.start_value + d);
  const xb::Status changed = run.Change(km, recno, values.values);
  (void)km.UnlockRecord(recno);
  if (!changed.ok()) return changed;
  return std::optional<std::string>(" zmieniono");
}

checks::Outcome RunRapzaok(shell::Session& s, checks::CheckIo& io, bool repair) {
  shell::Procedure proc(s, "RAPZAOK", __LINE__);
  const checks::CheckSpec& spec = RapzaokSpec(repair);
  // Asked before the report is opened, so declining leaves the earlier report untouched.
  if (io.Ask(spec.question("potwierdzenie")) != 1) return checks::Outcome::kStopped;
  if (!OpenRapzaokTables(s)) {
    io.Tell(Text("Nie udało się otwarcie wszystkich zbiorów"));
    return checks::Outcome::kFailed;
  }
  // In check mode the short-circuit skips the question, and confirm is never used because Correct
  // is not called.
  const bool confirm = !repair || io.Ask(spec.question("potwierdzac")) == 1;
  std::unique_ptr<checks::RepairRun> run;
  if (repair) {
    run = checks::RepairRun::Open(s, io, "RAPZAOK");
    if (!run) {
      CloseRapzaokTables(s);
      return checks::Outcome::kFailed;
    }
  }
  // The true argument starts the report afresh, so it holds this run's lines alone.
  reports::OTW_RAPORT(s, true);
  io.Report(Text("Wyrównanie zaokrąglenia wartości: ") + (repair ? "NAPRAWA dn." + Today() : std::string("Kontrola")));
  io.Report(Text("Mag.Indeks                    Różnica    Wart.w KM   Wart.w OBR"));

  data::WorkAreas& areas = data::Areas(s);
  xb::Table& km = *areas.table(kKm);
  const LineFields current(*areas.table(kObp)), archive(*areas.table(kArp));
  // The whole year: months after the warehouse month count too.
  const std::string year = s.vars().Text("MKCMC").substr(0, 2);
  CardLines lines(current, &archive, Months{year + "01", year + "99"});
  UnreadCards unread;
  double total = 0;
  uint64_t found = 0;
  xb::Status failed;
  xb::Status st = km.SetOrder(1);
  if (st.ok()) st = km.GoTop();
  for (; st.ok() && !km.Eof(); st = km.Skip(1)) {
    if (km.Deleted()) continue;
    const uint32_t recno = km.RecNo();
    CardSums c{km.Get("MAGAZYN").str(), km.Get("SWW").str(), km.Get("STANAKT").num(), km.Get("WARTAKT").num(),
               km.Get("STANR_WAR").num(), km.Get("STANM_WAR").num()};
    const CardFlows* flows = nullptr;
    if (failed = lines.Read(c.warehouse, c.item, &flows); !failed.ok()) break;
    // A card with unreadable lines is set aside for the unread report and makes the outcome
    // kFound, without being compared.
    if (flows->unreadable > 0) {
      unread.Add({recno, c.warehouse, c.item});
      continue;
    }
    c.quantity = km.Get("STANR_IL").num() + flows->year.in_qty - flows->year.out_qty;
    c.counted = c.start_value + flows->year.in_value - flows->year.out_value;
    // Listed only when the quantity agrees and the value does not: QTYOFF (3 + 3 = 6 against a
    // stock of 7) is skipped although its value is off.
    if (!util::EQ(c.quantity, c.stock) || util::EQ(c.counted, c.value)) continue;
    // The total sums the rounded differences; in the tests 0.01 + 0.01 − 0.02 + 0.01 = 0.01.
    const double d = util::XROUND(c.value - c.counted, 2);
    total += d;
    ++found;
    if (!repair) {
      io.Report(FindingLine(c, d));
      continue;
    }
    xb::Result<std::optional<std::string>> outcome = Correct(s, io, *run, c, recno, d, confirm);
    if (!outcome.ok()) {
      failed = outcome.status();
      break;
    }
    if (*outcome) io.Report(FindingLine(c, d) + **outcome);
    // The lock and the journal's write read the card again: the pass goes
    // on from it.
    if (st = km.GoTo(recno); !st.ok()) break;
  }
  // An error from the lines or from Correct takes precedence; otherwise the loop's own status is
  // kept.
  if (failed.ok()) failed = st;
  const std::string title = Text("Wyrównanie zaokrąglenia wartości");
  xb::Status finished;
  if (run) finished = run->Finish(title);
  unread.Report(io, title);
  io.Report(std::string(25, ' ') + std::string(12, '-'));
  io.Report(std::string(25, ' ') + Pictured(total, "999999999.99"));
  io.Report(std::string("KONIEC: ") + (repair ? "Naprawy" : "Kontroli") + Text(" wyrównania zaokrąglenia wartości"));
  CloseRapzaokTables(s);
  // A loop error is preferred over a failure of the journal's Finish; the journal records it in
  // repair mode, and the operator is told otherwise.
  if (!failed.ok() || !finished.ok()) {
    const xb::Status& why = failed.ok() ? finished : failed;
    if (run) run->Failed(why);
    else io.Tell(Text("Kontrola przerwana: ") + why.ToString());
    return checks::Outcome::kFailed;
  }
  // The printing dialog is offered only to an interactive run; a batch run keeps just the report
  // lines.
  if (io.interactive()) reports::WYDRAP1(s);
  return found > 0 || unread.count() > 0 ? checks::Outcome::kFound : checks::Outcome::kNothingFound;
}

checks::Outcome RunRapzkart(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "RAPZKART", __LINE__);
  if (io.Ask(RapzkartSpec().question("potwierdzenie")) != 1) return checks::Outcome::kStopped;
  if (!data::VELTOPEN(s, kKm)) {
    io.Tell(Text("Nie udało się otwarcie zbioru"));
    return checks::Outcome::kFailed;
  }
  xb::Table& km = *data::Areas(s).table(kKm);
  // The item column is as wide as the SWW field, or 0 when the field is missing.
  const int item_field = km.FieldIndex("SWW");
  const int width = item_field < 0 ? 0 : km.fields()[static_cast<size_t>(item_field)].len;
  // "Mag." is 4 wide and the quantity and value columns 17 each; with SWW of width 10 the lines
  // are 48 wide.
  const int line_width = 4 + width + 34;
  reports::OTW_RAPORT(s, true);
  io.Report(Text("Wyrównanie zaokrąglenia wartości: Kontrola ") + Today());
  io.Report("Mag." + shell::PadRight("Indeks", width) + shell::PadLeft(Text("Ilość"), 17) +
            shell::PadLeft(Text("Wartość"), 17));
  io.Report(shell::PadLeft("na koniec roku    ", line_width));
  const char* const picture = "999,999,999.9999";
  double total = 0;
  uint64_t found = 0;
  xb::Status st = km.SetOrder(1);
  if (st.ok()) st = km.GoTop();
  for (; st.ok() && !km.Eof(); st = km.Skip(1)) {
    if (km.Deleted()) continue;
    const double q = km.Get("STANR_IL").num() + km.Get("PRZYR_IL").num() - km.Get("ROZR_IL").num();
    const double v = km.Get("STANR_WAR").num() + km.Get("PRZYR_WAR").num() - km.Get("ROZR_WAR").num();
    // Both tests work at four decimals: a quantity of 0.00001 counts as 0 and is listed, 0.0001
    // does not, and a value of 0 at four decimals is skipped.
    if (!util::EQ(q, 0, 4) || util::EQ(v, 0, 4)) continue;
    io.Report(km.Get("MAGAZYN").str() + " " + km.Get("SWW").str() + " " + Pictured(q, picture) + " " +
              Pictured(v, picture));
    total += v;
    ++found;
  }
  // Closed before the footer, and the status is checked only after it, so an interrupted pass
  // still gets its total lines.
  data::VELTCLOSE(s, kKm);
  io.Report(shell::PadLeft("-------------------", line_width));
  io.Report(shell::PadLeft("Razem: " + Pictured(total, picture), line_width));
  if (!st.ok()) {
    io.Tell(Text("Kontrola przerwana: ") + st.ToString());
    return checks::Outcome::kFailed;
  }
  if (io.interactive()) reports::WYDRAP1(s);
  return found > 0 ? checks::Outcome::kFound : checks::Outcome::kNothingFound;
}

// The repair adds two questions: "potwierdzac", whose unattended answer is the second button,
// "nie", and "zmienic", whose text CardQuestion fills per card.
checks::CheckSpec MakeRapzaokSpec(bool repair) {
  checks::CheckSpec c;
  c.name = repair ? "zaokraglenia-naprawa" : "zaokraglenia";
  c.menu_path = repair ? std::vector<std::string>{"2 Funkcje odbudowy bazy", Text("1 Częściowe odtwarzanie kartotek"),
                                                  Text("9 Zaokrąglenia na wartości")}
                       : std::vector<std::string>{"1 Funkcje kontrolne", Text("9 Zaokrąglenia na wartości")};
  c.procedure = "RAPZAOK";
  c.repair = repair;
  c.summary = repair ? "stock cards (KM) whose quantity agrees with the year's turnover lines but whose value is off "
                       "by rounding: the difference moved into STANR_WAR and STANM_WAR (potwierdzac=tak asks per card)"
                     : "stock cards (KM) whose quantity agrees with the year's turnover lines (OBP, ARP) but whose "
                       "value does not: the rounding differences, into a new check report";
  std::string text = Text("Wykonane zostanie naliczenie obrotów od początku bieżącego roku; różnica zostanie "
                          "wysłana do zbioru raportów");
  if (repair) text += Text(";Wartość na początek roku i m-ca zostanie skorygowana o wyliczoną różnicę");
  c.questions.push_back(Opening(text));
  if (repair) {
    c.questions.push_back({.id = "potwierdzac",
                           .text = Text("Czy potwierdzać korektę przy każdej niezgodności?"),
                           .buttons = {"Tak", "Nie"},
                           .values = {"tak", "nie"},
                           .unattended = 2});
    c.questions.push_back({.id = "zmienic",
                           .text = {},
                           .buttons = {Text("Zmienić"), "Nie"},
                           .values = {"zmienic", "nie"},
                           .unattended = 2});
  }
  // The lambda captures repair so that each spec runs its own mode.
  c.run = [repair](shell::Session& s, checks::CheckIo& io) { return RunRapzaok(s, io, repair); };
  return c;
}

const checks::CheckSpec& RapzaokSpec(bool repair) {
  // Both specs are built on the first call and live for the program; the two modes share no
  // object.
  static const checks::CheckSpec check = MakeRapzaokSpec(false), correction = MakeRapzaokSpec(true);
  return repair ? correction : check;
}

const checks::CheckSpec& RapzkartSpec() {
  static const checks::CheckSpec spec = [] {
    checks::CheckSpec c;
    c.name = "zaokraglenia-koniec-roku";
    c.menu_path = {"1 Funkcje kontrolne", Text("A Zaokrąglenia na wartości na koniec roku")};
    c.procedure = "RAPZKART";
    c.summary = "stock cards (KM) whose year-end quantity is 0 but whose year-end value is not, into a new check "
                "report";
    c.questions.push_back(Opening(Text("Wykonane zostanie sprawdzenie stanu i wart. na koniec roku;wg wzoru: stan na "
                                       "pocz.roku+przychody-rozchody;jeśli stan będzie 0 a wartość#0 to zapisze "
                                       "pozycję do raportu")));
    c.run = RunRapzkart;
    return c;
  }();
  return spec;
}

}  // namespace
}  // namespace rounding_differences

// Each public function returns a copy of the shared static spec.
checks::CheckSpec RoundingDifferencesCheck() { return rounding_differences::RapzaokSpec(false); }
checks::CheckSpec RoundingDifferencesRepair() { return rounding_differences::RapzaokSpec(true); }
checks::CheckSpec YearEndValuesCheck() { return rounding_differences::RapzkartSpec(); }

// True for a finished run, with or without findings; false when the run was stopped or failed.
bool RAPZAOK(shell::Session& session, bool repair) {
  const checks::Outcome outcome = checks::RunFromMenu(session, rounding_differences::RapzaokSpec(repair));
  return outcome == checks::Outcome::kFound || outcome == checks::Outcome::kNothingFound;
}

void RAPZKART(shell::Session& session) { (void)checks::RunFromMenu(session, rounding_differences::RapzkartSpec()); }

void ConnectRoundingDifferences(shell::Session& session) {
  session.callbacks().Register("RAPZAOK", [](shell::Session& s, std::vector<xb::Value>& args) {
    // Only a character argument "N" selects the repair; no argument, any other text or a
    // non-character value runs the check.
    const bool repair = !args.empty() && args[0].is_char() && args[0].str() == "N";
    return RAPZAOK(s, repair) ? xb::Value::Logical(true) : xb::Value();
  });
  // Ignores its arguments and always returns an empty value, whatever the outcome.
  session.callbacks().Register("RAPZKART", [](shell::Session& s, std::vector<xb::Value>&) {
    RAPZKART(s);
    return xb::Value();
  });
}

}  // namespace stock
