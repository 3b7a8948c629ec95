/*
 * Compares each stock card's current price (KM) with a moving weighted average replayed from its
 * turnover lines (OBP), and in the correction plans the replayed price, and on request the value,
 * into the card. Run opens the working set and the report and claims a private index file in the
 * work directory. It indexes OBP by entry order, then hands both tables to CheckCards. CheckCards
 * walks KM in order 1. For each card, CardLineWalk feeds the card's lines into a WeightedAverage,
 * and CheckCard records, reports and plans each mismatch. Both specs share the procedure KONTR_CE,
 * and the registered callback picks the correction only for a logical true first argument.
 */
#include "stock/average_prices.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "checks/table_pass.h"
#include "checks/working_set.h"
#include "console/text.h"
#include "data/open.h"
#include "data/private_files.h"
#include "data/table_ids.h"
#include "data/temp_indexes.h"
#include "data/work_areas.h"
#include "data/work_tables.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "shell/picture.h"
#include "stock/card_checks.h"
#include "stock/card_repair.h"
#include "util/numeric.h"
#include "xbase/dates.h"
#include "xbase/table.h"

namespace stock {

WeightedAverage::WeightedAverage(double quantity, double value)
    : quantity_(quantity), value_(value), price_(util::EQ(quantity, 0, 4) ? 0 : util::XROUND(value / quantity, 2)) {}

void WeightedAverage::Line(char sign, double quantity, double price) {
  if (sign == '+') {
    quantity_ += quantity;
    // Receipts add their own rounded value: 10 worth 100 plus 10 at 12.00 gives 20 worth 220, so
    // the price is 11.00.
    value_ += util::XROUND(quantity * price, 2);
    // A receipt that leaves the quantity at zero keeps the previous average rather than dividing
    // by nothing.
    if (!util::EQ(quantity_, 0, 2)) price_ = util::XROUND(value_ / quantity_, 2);
  } else if (sign == '-') {
    // An issue takes value at the current average and leaves the price alone: 3 worth 10 is priced
    // 3.33, so issuing all 3 leaves 0.01; a later receipt of 1 at 5.00 then averages to 5.01.
    value_ -= util::XROUND(quantity * price_, 2);
    quantity_ -= quantity;
  }
}

double WeightedAverage::Price() const {
  // With no stock left, the last average stands: 20 worth 220 issued down to 0 still gives 11.00.
  return util::EQ(quantity_, 0, 4) ? price_ : util::XROUND(value_ / quantity_, 2);
}

namespace average_prices {
namespace {

using console::Text;
using data::ids::kKc, data::ids::kKm, data::ids::kKmp, data::ids::kOb, data::ids::kObp;

// The order the lines were entered in: by date, receipts before issues
// ("+" sorts before "-"), then by document.
constexpr const char* kEntryOrder =
    "FIELD->MAGAZYN+FIELD->SWW+DTOS(FIELD->DATA_AKT)+FIELD->PRZYROZ+FIELD->RODZDOK+FIELD->NRDOK";
// The run's own index file: "OBRPI" and the process id.  No permanent
// index of the lines' directory is named so ("OBRP1" would be).
constexpr const char* kIndexStem = "OBRPI";
// What CENAAKT takes, whatever the width of the installation's field.
constexpr double kWidestPrice = 9999999999.99;
// A replayed price wider than this picture shows as asterisks in the report line, as with
// 20,000,000,000.
constexpr const char* kReportPrice = "9999999999.99";
constexpr int kProgressRow = 24;
// Column 22 is just past "Kontrolowana pozycja: ", which Run paints on the same row.
constexpr int kProgressCol = 22;

// Only trailing spaces go, because item fields come padded to the field's width.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string Pict(double n, const char* picture) { return shell::Transform(xb::Value::Num(n), picture); }

// The turnover lines of one card after another, in the run's index: the
// lines of a card follow the previous card's when the cards come in the
// same order, so a card is sought only when the lines in hand are not its.
class CardLineWalk {
 public:
  // FieldIndex gives a negative index for a missing field, and ok() rejects the walk if any of the
  // five is missing.
  explicit CardLineWalk(xb::Table& t)
      : t_(t),
        warehouse_(t.FieldIndex("MAGAZYN")),
        item_(t.FieldIndex("SWW")),
        sign_(t.FieldIndex("PRZYROZ")),
        quantity_(t.FieldIndex("ILOSC")),
        price_(t.FieldIndex("CENA")) {}
  bool ok() const { return warehouse_ >= 0 && item_ >= 0 && sign_ >= 0 && quantity_ >= 0 && price_ >= 0; }

  // Replays the lines of `warehouse` and `item` into `average`; false in
  // *readable when a receipt's or an issue's number is no number.
  xb::Status Replay(std::string_view warehouse, std::string_view item, WeightedAverage* average, bool* readable) {
    *readable = true;
    const std::string_view trimmed = TrimRight(item);
    // A second card with the same warehouse and item finds its lines already consumed by the
    // previous card, so it must seek back to them.
    const bool again = warehouse == last_warehouse_ && trimmed == last_item_;
    last_warehouse_.assign(warehouse);
    last_item_.assign(trimmed);
    // Otherwise the table is already at this card's lines only when the cards come in index order,
    // and then no seek is needed.
    if (again || !Holds(warehouse, trimmed)) {
      // The key uses the item as stored, padding included, because it must match the index key
      // built from the raw fields.
      key_.assign(warehouse).append(item);
      if (xb::Status st = t_.SeekRaw(key_, true); !st.ok()) return st;
    }
    // Consumes every line of the card whatever its posting month, leaving the table at the next
    // key's first line for the next card.
    for (; Holds(warehouse, trimmed); ) {
      const std::string_view sign = t_.FieldBytes(sign_);
      const char s = sign.empty() ? ' ' : sign[0];
      // Lines of any other sign are passed over without touching the average.
      if (s == '+' || s == '-') {
        double quantity = 0, price = 0;
        // An issue's price is never read because issues go at the average; an unreadable number
        // still enters the replay as 0, and the card is then left unjudged.
        if (t_.ReadNumber(quantity_, &quantity) != xb::NumberText::kNumber ||
            (s == '+' && t_.ReadNumber(price_, &price) != xb::NumberText::kNumber)) {
          *readable = false;
        }
        average->Line(s, quantity, price);
      }
      if (xb::Status st = t_.Skip(1); !st.ok()) return st;
    }
    return xb::Status::Ok();
  }

 private:
  bool Holds(std::string_view warehouse, std::string_view trimmed_item) const {
    // The warehouse must match byte for byte, while the item is compared without its padding on
    // both sides.
    return !t_.Eof() && t_.FieldBytes(warehouse_) == warehouse && TrimRight(t_.FieldBytes(item_)) == trimmed_item;
  }

  xb::Table& t_;
  int warehouse_, item_, sign_, quantity_, price_;
  std::string key_, last_warehouse_, last_item_;
};

// The directory of the work tables, where the run's index goes.
std::optional<std::string> WorkDirectory(shell::Session& s) {
  // The findings table's host path locates the work directory, cut at its last '/'.
  const std::optional<std::string> probe = data::HostPath(s, data::DrivePath(s, "05_BA2") + "ROBSPR.DBF");
  if (!probe) return std::nullopt;
  return probe->substr(0, probe->find_last_of('/'));
}

void CloseWorkingSet(shell::Session& s) {
  (void)data::Areas(s).Close(checks::kFindingsArea);
  for (int id : {kKc, kKm, kKmp, kOb, kObp}) data::VELTCLOSE(s, id);
}

// The column line of the findings and the caption of the card in hand.
void ShowColumns(shell::Session& s, checks::CheckIo& io, int width) {
  Captions().stored = "Cena W/g KM";
  Captions().computed = "Cena W/g obr";
  // The item caption is padded to the item field's width, and the line is padded to 70 so "Nr
  // rek." sits past the prices.
  std::string heading = "MAG." + std::string("Indeks").append(static_cast<size_t>(std::max(0, width - 6)), ' ') +
                        "     Cena W/g KM     Cena W/g obr";
  heading.resize(70, ' ');
  heading += "Nr rek.";
  const console::Attr attr = s.Std(shell::C_S);
  io.Paint([&](console::Screen& scr) { scr.Write(4, 2, heading, attr); });
}

// State shared by the card loop and CheckCard: the findings, the count of unjudged cards, and the
// first failure, which stops the pass.
struct Pass {
  shell::Session& s;
  checks::CheckIo& io;
  checks::RepairRun* run;  // the correction's
  bool values;             // LWART
  CardFindings findings;
  uint64_t unjudged = 0;
  xb::Status failure;
};

// One card against its replayed price; false when the run cannot go on.
bool CheckCard(Pass& p, xb::Table& km, uint32_t recno, std::string_view warehouse, std::string_view item,
               double stored, double computed, double value) {
  // A computed price of 0, as for a card with no stock and only issues, is never a finding.
  if (util::EQ(computed, stored) || computed == 0) return true;
  p.findings.WYDRW(warehouse, item, stored, computed, "", recno);
  p.io.Report(std::string(warehouse) + "  " + std::string(item) + " " + Pict(stored, kReportPrice) + "    " +
              Pict(computed, kReportPrice));
  // The check alone only lists; nothing is planned.
  if (!p.run) return true;
  // WIDE: 20,000,000 over 0.001 is 20,000,000,000, more than the field takes.
  if (computed > kWidestPrice) {
    // The card keeps its price and the run goes on.
    p.io.Tell(Text("Cena przekracza zakres pola KM->cenaakt:") + Pict(computed, "9999999999999999.99"), {}, false);
    return true;
  }
  // The results of Set are ignored; WARTAKT goes in only when LWART was chosen.
  CardValues card{p.io, km, {}};
  (void)card.Set("CENAAKT", computed);
  if (p.values) (void)card.Set("WARTAKT", value);
  // A planning failure ends the pass and is reported after the loop.
  if (xb::Status st = p.run->Plan(km, recno, card.values); !st.ok()) {
    p.failure = st;
    return false;
  }
  return true;
}

// The card loop over the stock cards in the order of warehouse and item,
// every card on its own.
checks::PassEnd CheckCards(Pass& p, xb::Table& km, xb::Table& lines) {
  CardLineWalk walk(lines);
  const int warehouse_field = km.FieldIndex("MAGAZYN"), item_field = km.FieldIndex("SWW"),
            start_qty = km.FieldIndex("STANR_IL"), start_value = km.FieldIndex("STANR_WAR"),
            price_field = km.FieldIndex("CENAAKT");
  // Any missing field, or order 1 not taking, stops the check before a single card is read.
  if (!walk.ok() || warehouse_field < 0 || item_field < 0 || start_qty < 0 || start_value < 0 || price_field < 0 ||
      !km.SetOrder(1).ok()) {
    p.io.Tell(Text("Kontrola nie została rozpoczęta.;;Brak pól cen lub obrotów w zbiorach KM, OBP."));
    return checks::PassEnd::kFailed;
  }
  data::Areas(p.s).Select(kKm);
  checks::TablePass pass(p.io, km, "KM");
  const console::Attr attr = p.s.Std(shell::C_S);
  const uint64_t total = km.RecCount();
  uint64_t done = 0;
  bool stopped = false;
  for (bool more = pass.First(); more; more = pass.Next()) {
    const uint32_t recno = km.RecNo();
    const std::string_view warehouse = km.FieldBytes(warehouse_field), item = km.FieldBytes(item_field);
    // An unreadable opening quantity or value replays from 0, but such a card is not judged.
    const std::optional<double> qty = pass.Number(start_qty), value = pass.Number(start_value),
                                stored = pass.Number(price_field);
    WeightedAverage average(qty.value_or(0), value.value_or(0));
    bool readable = true;
    if (xb::Status st = walk.Replay(warehouse, item, &average, &readable); !st.ok()) {
      p.failure = st;
      break;
    }
    // Only unreadable line numbers count as unjudged; unreadable card numbers are listed by the
    // pass itself.
    if (!readable) ++p.unjudged;
    // A card is judged, let alone corrected, only on numbers that could be
    // read; its own unreadable ones the pass lists.
    if (readable && qty && value && stored &&
        !CheckCard(p, km, recno, warehouse, item, *stored, average.Price(), average.value())) {
      break;
    }
    // Step reports true when the operator stopped the run.
    stopped = p.io.Step(++done, total, [&](console::Screen& scr) {
      int col = scr.Write(kProgressRow, kProgressCol, warehouse, attr);
      col = scr.Write(kProgressRow, col, " -  ", attr);
      scr.Write(kProgressRow, col, item, attr);
    });
    if (stopped) break;
  }
  // Finish runs after every break, so the pass always gets closed.
  const checks::PassEnd end = pass.Finish();
  if (!p.failure.ok()) {
    const std::string not_finished = Text("Kontrola nie została zakończona");
    // The repair run reports its own failure; the check writes the reason into the report and
    // shows it.
    if (p.run) {
      p.run->Failed(p.failure);
    } else {
      p.io.Report(not_finished + ": " + data::ReasonText(p.failure));
      p.io.Tell(not_finished + ".;;" + data::ReasonText(p.failure));
    }
    return checks::PassEnd::kFailed;
  }
  if (p.unjudged > 0) {
    const std::string line = Text("Karty z nieczytelnymi liczbami obrotów (") + std::to_string(p.unjudged) +
                             Text("), kontrola ich nie oceniła");
    p.io.Report(line);
    p.io.Tell(line, {}, false);
  }
  return end;
}

const checks::CheckSpec& SpecOf(bool correct);

checks::Outcome Run(shell::Session& s, checks::CheckIo& io, bool correct) {
  shell::Procedure proc(s, "KONTR_CE", __LINE__);
  bool values = false;
  // LWART exists, as false, even for the check.
  s.vars().Private("LWART", xb::Value::Logical(false));
  if (correct) {
    const std::vector<const shell::Question*> questions = {&SpecOf(true).question("wartosci")};
    const bool go = io.Options(
        questions, [&](size_t, int answer) { values = answer == 1; },
        [&] {
          std::vector<shell::Field> form = {shell::CHECKBOX(shell::Bind(values), Text("Aktualizuj wartości ")),
                                            shell::BUTTONOK(), shell::BUTTONCANCEL()};
          return shell::MYALERT(s, "", form) == 1;
        });
    // Declining leaves every file unopened.
    if (!go) return checks::Outcome::kStopped;
    s.vars().Set("LWART", xb::Value::Logical(values));
  }
  const std::string title = Text("Kontrola cen w KM z obrotami") + (correct ? " z poprawa" : "");
  s.vars().Set("NSSS", xb::Value::Char(title));
  if (!checks::OTW_ZBIORY(s)) return checks::Outcome::kFailed;
  reports::OTW_RAPORT(s);
  const int width = data::OpenFieldWidth(s, kKm, "SWW");
  io.Report("Data:" + xb::Dtoc(xb::Today(), xb::GetSettings()) + "  " + title);
  io.Report("Mag. " + std::string(static_cast<size_t>(std::max(0, width - 6)), ' ') + "Indeks" +
            Text("     Cena w KM  Cena wg obrotów"));
  ShowColumns(s, io, width);

  // The index is this run's own: another station checking at once builds
  // its own, and a run that was killed leaves its file to the next run.
  const std::optional<std::string> dir = WorkDirectory(s);
  // A missing work directory becomes a creation error, so it is handled like a failed claim.
  auto claimed = dir ? data::PrivateFiles::Claim(*dir, kIndexStem)
                     : xb::Result<std::unique_ptr<data::PrivateFiles>>(xb::Status::Error(
                           xb::GenCode::kCreate, xb::sub::kCreateTable, "No work directory", "OBRPI.NTX", "create"));
  if (!claimed.ok()) {
    io.Tell(Text("Nie można utworzyć indeksu roboczego OBRPI.NTX;") + data::ReasonText(claimed.status()));
    CloseWorkingSet(s);
    return checks::Outcome::kFailed;
  }
  std::unique_ptr<data::PrivateFiles> own = std::move(*claimed);
  // Every return after the claim goes through here, so the tables get closed and the private index
  // released on failure too.
  const auto end = [&](checks::Outcome outcome) {
    CloseWorkingSet(s);
    own.reset();
    return outcome;
  };
  data::WorkAreas& areas = data::Areas(s);
  areas.Select(kObp);
  // The index goes on OBP, selected just before.
  if (!data::ADDINDEX(s, {.file = own->Path("NTX"), .key = kEntryOrder})) return end(checks::Outcome::kFailed);
  // The index's progress took the last row.
  io.Paint([&](console::Screen& scr) { scr.Write(kProgressRow, 0, "Kontrolowana pozycja: ", s.Std(shell::C_S)); });

  std::unique_ptr<checks::RepairRun> run;
  // Only the correction opens a repair run; failing to open it ends the run.
  if (correct && !(run = checks::RepairRun::Open(s, io, "KONTR_CE"))) return end(checks::Outcome::kFailed);
  Pass p{s, io, run.get(), values, CardFindings(s, io, width)};
  checks::PassEnd pass_end = CheckCards(p, *areas.table(kKm), *areas.table(kObp));
  if (run) {
    const xb::Status finished = run->Finish(title);
    // A finish failure is reported only if the pass had not failed already, so a failure is never
    // reported twice.
    if (!finished.ok() && pass_end != checks::PassEnd::kFailed) {
      run->Failed(finished);
      pass_end = checks::PassEnd::kFailed;
    }
  }
  if (pass_end == checks::PassEnd::kFailed) return end(checks::Outcome::kFailed);
  if (pass_end == checks::PassEnd::kStopped) io.Report(Text("Kontrola przerwana klawiszem ESC"));
  // The findings are browsed after an Esc stop as well.
  BrowseFindings(s, io, "");
  if (p.findings.count() > 0) return end(checks::Outcome::kFound);
  return end(pass_end == checks::PassEnd::kStopped ? checks::Outcome::kStopped : checks::Outcome::kNothingFound);
}

const checks::CheckSpec& SpecOf(bool correct) {
  // Both specs are built once; the check and the correction share KONTR_CE and differ in Run's
  // `correct`.
  static const checks::CheckSpec check = [] {
    checks::CheckSpec c;
    c.name = "ceny-srednie";
    c.menu_path = {"1 Funkcje kontrolne", Text("6 Kontrola cen średnioważonych z obrotami")};
    c.procedure = "KONTR_CE";
    c.summary = "stock cards (KM) whose current price is not the weighted average replayed from their turnover "
                "lines (OBP)";
    c.run = [](shell::Session& s, checks::CheckIo& io) { return Run(s, io, false); };
    return c;
  }();
  static const checks::CheckSpec correction = [] {
    checks::CheckSpec c;
    c.name = "ceny-srednie-naliczenie";
    c.menu_path = {"2 Funkcje odbudowy bazy", Text("1 Częściowe odtwarzanie kartotek"),
                   Text("A Naliczenie cen średnioważonych wg obrotów")};
    c.procedure = "KONTR_CE";
    c.repair = true;
    c.summary = "stock cards (KM): the current price, and with wartosci=tak the current value, set to the weighted "
                "average replayed from their turnover lines (OBP)";
    c.questions = {{.id = "wartosci",
                    .text = Text("Aktualizuj wartości"),
                    .buttons = {"Tak", "Nie"},
                    .values = {"tak", "nie"},
                    .unattended = 2}};
    c.run = [](shell::Session& s, checks::CheckIo& io) { return Run(s, io, true); };
    return c;
  }();
  return correct ? correction : check;
}

}  // namespace
}  // namespace average_prices

checks::CheckSpec AveragePricesCheck() { return average_prices::SpecOf(false); }
checks::CheckSpec AveragePricesCorrection() { return average_prices::SpecOf(true); }

void KONTR_CE(shell::Session& s, bool correct) { (void)checks::RunFromMenu(s, average_prices::SpecOf(correct)); }

void ConnectAveragePrices(shell::Session& session) {
  session.callbacks().Register("KONTR_CE", [](shell::Session& s, std::vector<xb::Value>& args) {
    // Anything other than a logical true first argument runs the check.
    KONTR_CE(s, !args.empty() && args[0].is_logical() && args[0].logical());
    return xb::Value();
  });
}

}  // namespace stock
