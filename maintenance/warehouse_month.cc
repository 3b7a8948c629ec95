/*
 * Lets the operator change the warehouse month MKCMC and save it to the shared parameter file, as
 * a check that runs from the menu or in batch. RunMcobl gets the month through EnterMonth (the
 * console box or the batch answer), asks for confirmation from the kept month to the chosen one,
 * then saves with SaveWarehouseParameters and repaints the frame with the new month field. On a
 * decline, a dry run or a failed save, MKCMC is set back to the month it held before.
 * ValidWarehouseMonth and FMC check the RRMM form, and ConnectWarehouseMonth registers MCOBL and
 * FMC as callbacks.
 */
#include "maintenance/warehouse_month.h"

#include <string>
#include <vector>

#include "console/text.h"
#include "session/runtime_error.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "shell/memfile.h"
#include "xbase/cp852.h"

namespace maintenance {

namespace warehouse_month {
namespace {

using console::Text;

constexpr const char* kMonthVar = "MKCMC";

const char* const kWarning =
    "Zmiana miesiąca magazynowego; U W A G A: Miesiące powinny być zamykane kolejno, gdyż tylko wtedy; obroty w "
    "kartotekach naliczone będą poprawnie.;Aktualizacja kartoteki z poziomu bilansu otwarcia już po zamknięciu "
    "bilansu może spowodować błędy;Używaj tej funkcji rozważnie!!!!";

// The box's field can be left only with a valid RRMM month, so typing "2513" keeps the operator in
// the field.
bool MonthFieldValid(shell::Session&, shell::Field& f, bool) { return ValidWarehouseMonth(f.Get().str()); }

shell::Question MonthQuestion() {
  shell::Question q;
  q.id = "miesiac";
  q.text = Text("M-c magazynowy RRMM:");
  q.open_values = "RRMM";
  return q;
}

// Its text is completed in RunMcobl with both months, and RunMcobl goes on only when Ask returns
// 1; any other answer, Esc included, stops.
shell::Question ConfirmQuestion() {
  shell::Question q;
  q.id = "zmiana";
  q.text = Text("Zmienić miesiąc magazynowy z ");
  q.buttons = {"Tak", "Nie"};
  q.values = {"tak", "nie"};
  return q;
}

// The month the operator leaves in MKCMC: at the console the box of the
// warning with its field, which takes only a month of 01 to 12 (Esc leaves
// the field's value as it was); in a batch run the month its options give.
// False when a batch run gives none or one that is no month: MKCMC stays.
bool EnterMonth(shell::Session& s, checks::CheckIo& io) {
  const shell::Question month = MonthQuestion();
  // The field edits MKCMC in place through MemVar and the alert's result is dropped, so Esc leaves
  // the variable as it was and the menu still returns true.
  const auto menu = [&] {
    std::vector<shell::Field> form = {shell::ALERTGET(shell::MemVar(s, kMonthVar), kMonthVar, "@R 9999",
                                                      MonthFieldValid, {}, {.prompt = month.text})};
    (void)shell::MYALERT(s, Text(kWarning), form);
    return true;
  };
  if (io.interactive()) return io.Options({&month}, [](size_t, int) {}, menu);
  // In a batch run only the answer given in the options counts, and it is checked here because no
  // field validator runs.
  const std::optional<std::string> typed = io.AskText(month, {});
  if (!typed) {
    io.Tell("miesiac: the new warehouse month RRMM is to be given (--answer miesiac=RRMM)");
    return false;
  }
  if (!ValidWarehouseMonth(*typed)) {
    io.Tell("miesiac=" + *typed + ": no warehouse month RRMM with a month from 01 to 12; " + kMonthVar + " stays " +
            s.vars().Text(kMonthVar));
    return false;
  }
  s.vars().Set(kMonthVar, xb::Value::Char(*typed));
  return true;
}

checks::Outcome RunMcobl(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "MCOBL", __LINE__);
  // The month is taken before EnterMonth because the console box writes MKCMC directly, and every
  // path that does not save must restore it.
  const std::string kept = s.vars().Text(kMonthVar);
  if (!EnterMonth(s, io)) return checks::Outcome::kFailed;
  const std::string chosen = s.vars().Text(kMonthVar);
  shell::Question confirm = ConfirmQuestion();
  // For example, kept "2501" and chosen "2512" give "Zmienić miesiąc magazynowy z 2501 na 2512".
  confirm.text += kept + " na " + chosen;
  if (io.Ask(confirm) != 1) {
    s.vars().Set(kMonthVar, xb::Value::Char(kept));
    return checks::Outcome::kStopped;
  }
  // A dry run goes as far as the confirmation, then restores the month and reports the change it
  // would have made.
  if (io.dry_run()) {
    s.vars().Set(kMonthVar, xb::Value::Char(kept));
    io.Report(Text("Miesiąc magazynowy ") + kept + " -> " + chosen + Text(" (bez zmian: próba)"));
    return checks::Outcome::kFound;
  }
  try {
    shell::SaveWarehouseParameters(s);
  } catch (const shell::RuntimeError& e) {
    // The file is either the old one or the new one whole: the month this
    // station works with stays the one the others read.
    s.vars().Set(kMonthVar, xb::Value::Char(kept));
    io.Tell(Text("Nie zapisano miesiąca magazynowego;") + xb::cp852::FromUtf8(e.info().description) + " " +
            e.info().filename);
    return checks::Outcome::kFailed;
  }
  io.Report(Text("Miesiąc magazynowy ") + kept + " -> " + chosen);
  // For example, "2512" becomes "25.12", the form that the frame shows.
  s.identity().month_field = chosen.substr(0, 2) + "." + chosen.substr(2);
  io.Paint([&](console::Screen&) { shell::RAMA0(s, s.vars().Text("NSSS")); });
  return checks::Outcome::kFound;
}

checks::CheckSpec MakeSpec() {
  checks::CheckSpec c;
  c.name = "miesiac-mag";
  c.menu_path = {"3 Funkcje inne", Text("2 Zmiana miesiąca magazynowego")};
  c.procedure = "MCOBL";
  c.repair = true;
  c.questions = {MonthQuestion(), ConfirmQuestion()};
  c.summary = "the warehouse month MKCMC of the data set set to miesiac (RRMM) in kcmem.mem, read by every module "
              "that starts afterwards";
  c.run = RunMcobl;
  return c;
}

// Built once on the first call and shared by WarehouseMonthChange and MCOBL.
const checks::CheckSpec& Spec() {
  static const checks::CheckSpec spec = MakeSpec();
  return spec;
}

}  // namespace
}  // namespace warehouse_month

// Only characters 3 and 4 are checked against the month range, so "0010" is accepted, while
// "2500", "2513" and any length other than 4 are refused.
bool ValidWarehouseMonth(std::string_view month) {
  if (month.size() != 4 || month.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const int number = (month[2] - '0') * 10 + (month[3] - '0');
  return number >= 1 && number <= 12;
}

bool FMC(shell::Session& session) { return ValidWarehouseMonth(session.vars().Text("MKCMC")); }

checks::CheckSpec WarehouseMonthChange() { return warehouse_month::Spec(); }

void MCOBL(shell::Session& session) { (void)checks::RunFromMenu(session, warehouse_month::Spec()); }

void ConnectWarehouseMonth(shell::Session& session) {
  session.callbacks().Register("MCOBL", [](shell::Session& s, std::vector<xb::Value>&) {
    MCOBL(s);
    return xb::Value();
  });
  session.callbacks().Register("FMC", [](shell::Session& s, std::vector<xb::Value>&) {
    return xb::Value::Logical(FMC(s));
  });
}

}  // namespace maintenance
