/*
 * Compares each stock card in KM with the sums of its delivery lots in KMP, and either reports the
 * cards that disagree or plans writing the lots' figures into them. RunCardsAgainstLots asks for
 * confirmation, opens both tables and the reports, and opens a RepairRun only when correcting. It
 * then hands a shared Pass to PassCards, which walks the cards in order 1 and calls SumLots for
 * each. A card with an unreadable number is counted and listed, never judged. After the pass the
 * tables are closed, the skipped cards and a summary are reported, and the outcome follows from
 * the pass end and the count.
 */
#include "specs/cards_against_lots.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "checks/table_pass.h"
#include "console/screen.h"
#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/frame.h"
#include "shell/picture.h"
#include "specs/lot_lines.h"
#include "util/numeric.h"
#include "xbase/dates.h"
#include "xbase/numfmt.h"
#include "xbase/table.h"

namespace specs {

namespace {

using console::Text;

using data::ids::kKm, data::ids::kKmp;
constexpr int kProgressRow = 24;
// The cards a run could not judge are named in the report up to this many.
constexpr size_t kListedUnjudged = 100;

// Only trailing spaces go, so an item "A" read from a ten-byte field as "A         " compares
// equal to "A".
std::string_view TrimmedView(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Text already at or over the width comes back whole, not cut.
std::string PadLeft(std::string_view text, size_t width) {
  return text.size() >= width ? std::string(text) : std::string(width - text.size(), ' ') + std::string(text);
}

std::string Pict(double value, const char* picture) { return shell::Transform(xb::Value::Num(value), picture); }

// The fields of the lots the sums read.
struct LotFields {
  // The field indexes are looked up once; ok() must hold before width() or SumLots use them, since
  // width() indexes the field list by them.
  explicit LotFields(xb::Table& t)
      : table(t),
        warehouse(t.FieldIndex("MAGAZYN")),
        item(t.FieldIndex("SWW")),
        quantity(t.FieldIndex("STANAKT")),
        price(t.FieldIndex("CENAZA")) {}
  bool ok() const { return warehouse >= 0 && item >= 0 && quantity >= 0 && price >= 0; }
  size_t width(int field) const { return table.fields()[static_cast<size_t>(field)].len; }
  xb::Table& table;
  int warehouse, item, quantity, price;
};

// The lots of one card: the run that the seek of the warehouses' record
// kind finds, for as long as the warehouse and the item stay the card's.
xb::Status SumLots(const LotFields& f, std::string_view warehouse, std::string_view item, LotSums* sums) {
  // The seek relies on order 1 of the lots, which PassCards sets: the key is the kind "M" followed
  // by the warehouse and the item, each fitted to its field width.
  xb::Table& lots = f.table;
  const std::string wh = Fit(warehouse, f.width(f.warehouse));
  XB_RETURN_IF_ERROR(lots.SeekRaw("M" + wh + Fit(item, f.width(f.item))));
  // No lots leave the sums at zero, so a card with a nonzero stock or value disagrees.
  if (!lots.Found()) return xb::Status::Ok();
  const std::string_view wanted = TrimmedView(item);
  xb::Status st;
  for (; st.ok() && !lots.Eof(); st = lots.Skip(1)) {
    // The warehouse must match byte for byte; the item is compared without trailing spaces.
    if (lots.FieldBytes(f.warehouse) != wh || TrimmedView(lots.FieldBytes(f.item)) != wanted) break;
    double quantity = 0, price = 0;
    if (lots.ReadNumber(f.quantity, &quantity) != xb::NumberText::kNumber ||
        lots.ReadNumber(f.price, &price) != xb::NumberText::kNumber) {
      // The lot is left out of the sums, but the loop goes on so the run still ends at the card's
      // boundary.
      sums->unreadable = true;
      continue;
    }
    ++sums->lots;
    sums->quantity += quantity;
    // Each lot is rounded before it is added: 3 × 0.3333 = 0.9999 adds 1.00, not 0.9999.
    sums->value += util::XROUND(quantity * price, 2);
  }
  return st;
}

// The number as a field of the card holds it, clamped by the guarded write
// (the operator told) when its integer part does not fit.
double Guarded(checks::CheckIo& io, const xb::Table& card, const char* field, double value,
               std::vector<data::FieldValue>* values) {
  const int i = card.FieldIndex(field);
  if (i < 0) {
    values->push_back({field, xb::Value::Num(value)});  // the journal refuses the plan
    return value;
  }
  const xb::FieldDef& f = card.fields()[static_cast<size_t>(i)];
  bool fits = true;
  // fits turns false when the integer part overflows the field's length and decimals; the clamped
  // value is the one planned.
  const double held = util::FieldClamp(value, f.len, f.dec, &fits);
  if (!fits) io.Tell("UWAGA!;Przekroczenie zakresu pola: " + f.name + " w: " + card.alias(), {}, false);
  values->push_back({field, xb::Value::Num(held)});
  // Returning the rounded held value lets the price be derived from what the card will really
  // hold.
  return xb::RoundDecimal(held, f.dec);
}

// State shared by PassCards and RunCardsAgainstLots; run is null in a check; found counts only the
// check's reported cards; failure keeps the first error that stopped the pass.
struct Pass {
  shell::Session& s;
  checks::CheckIo& io;
  bool correct;
  checks::RepairRun* run;  // the correction's
  uint64_t found = 0;
  uint64_t unjudged = 0;
  std::vector<std::string> unjudged_listed;
  xb::Status failure;
};

// The two report lines of a card that disagrees, and its record in
// RAPKMKMP.
void ReportCard(Pass& p, uint32_t recno, std::string_view warehouse, std::string_view item, double stock,
                double price, double value, const LotSums& sums) {
  // "%7u" right-aligns the record number in seven columns; 16 bytes hold any 32-bit number.
  char number[16];
  std::snprintf(number, sizeof number, "%7u", recno);
  const double lots_price = CheckedPrice(sums);
  // The lots' line is indented 35 = 7 + 1 + 6 + 21 columns, so its figures sit under the card's
  // stock, price and value.
  p.io.Report(std::string(number) + " " + Fit(warehouse, 6) + Fit(item, 21) + Pict(stock, "9999999999.999") +
              Pict(price, "9999999999999.99") + Pict(value, "999999999999.99"));
  p.io.Report(std::string(35, ' ') + Pict(sums.quantity, "9999999999.999") + Pict(lots_price, "9999999999999.99") +
              Pict(sums.value, "999999999999.99"));
  reports::DOPZBRAP(p.s, recno, warehouse, item, stock, price, value, sums.quantity, lots_price, sums.value);
}

// Every card in the order of warehouse and item against its lots.
checks::PassEnd PassCards(Pass& p) {
  data::WorkAreas& areas = data::Areas(p.s);
  xb::Table& km = *areas.table(kKm);
  LotFields lots(*areas.table(kKmp));
  const int warehouse_field = km.FieldIndex("MAGAZYN"), item_field = km.FieldIndex("SWW"),
            stock_field = km.FieldIndex("STANAKT"), value_field = km.FieldIndex("WARTAKT"),
            price_field = km.FieldIndex("CENAAKT");
  // Any missing field or index order fails before a single card is read; order 1 of the lots is
  // what the seek in SumLots needs.
  if (warehouse_field < 0 || item_field < 0 || stock_field < 0 || value_field < 0 || price_field < 0 || !lots.ok() ||
      !km.SetOrder(1).ok() || !lots.table.SetOrder(1).ok()) {
    p.io.Tell(Text("Kontrola nie została rozpoczęta.;;Brak pól lub indeksów zbiorów KM, KMP."));
    return checks::PassEnd::kFailed;
  }
  const console::Attr attr = p.s.Std(shell::C_S);
  areas.Select(kKm);
  checks::TablePass pass(p.io, km, "KM");
  // The progress runs over the record count, with done counting each card visited, judged or not.
  const uint64_t total = km.RecCount();
  uint64_t done = 0;
  for (bool more = pass.First(); more; more = pass.Next()) {
    const uint32_t recno = km.RecNo();
    const std::string warehouse(km.FieldBytes(warehouse_field)), item(km.FieldBytes(item_field));
    const std::optional<double> stock = pass.Number(stock_field), value = pass.Number(value_field),
                                price = pass.Number(price_field);
    LotSums sums;
    // An error reading the lots ends the whole pass, not just this card.
    if (xb::Status st = SumLots(lots, warehouse, item, &sums); !st.ok()) {
      p.failure = st;
      break;
    }
    if (!stock || !value || !price || sums.unreadable) {
      // A card is never judged, let alone overwritten, on a number that
      // could not be read.
      if (p.unjudged++ < kListedUnjudged)
        p.unjudged_listed.push_back("  rek." + std::to_string(recno) + " " + warehouse + " " +
                                    std::string(TrimmedView(item)));
    } else if (!CardAgrees(*stock, *value, sums)) {
      // A correction does not count here; its count is later taken from run->written().
      if (!p.correct) {
        ++p.found;
        ReportCard(p, recno, warehouse, item, *stock, *price, *value, sums);
      } else {
        std::vector<data::FieldValue> values;
        // Stock and value are planned first, so the price is computed from their clamped, rounded
        // values; a stock of exactly 0 divides by 1.
        const double q = Guarded(p.io, km, "STANAKT", sums.quantity, &values);
        const double v = Guarded(p.io, km, "WARTAKT", sums.value, &values);
        (void)Guarded(p.io, km, "CENAAKT", CorrectedPrice({.quantity = q, .value = v}), &values);
        // A failed plan stops the pass, like a failed read of the lots.
        if (xb::Status st = p.run->Plan(km, recno, values); !st.ok()) {
          p.failure = st;
          break;
        }
      }
    }
    // Progress is shown after every card; a true return ends the pass, and the report then names
    // the ESC key.
    const bool stop = p.io.Step(++done, total, [&](console::Screen& scr) {
      scr.Write(kProgressRow, 1, Text("Kontrolowana pozycja: ") + warehouse + "   " + item, attr);
    });
    if (stop) break;
  }
  // Finish runs even after a break; its end stands only when no failure was recorded.
  const checks::PassEnd end = pass.Finish();
  if (!p.failure.ok()) {
    // In a correction the run records the failure; a check reports and tells it itself.
    if (p.run) {
      p.run->Failed(p.failure);
    } else {
      p.io.Report(Text("Kontrola nie została zakończona: ") + data::ReasonText(p.failure));
      p.io.Tell(Text("Kontrola nie została zakończona.;;") + data::ReasonText(p.failure));
    }
    return checks::PassEnd::kFailed;
  }
  return end;
}

// Declared ahead because the specs' run lambdas call RunCardsAgainstLots, which in turn asks
// CheckSpecOf for its question.
const checks::CheckSpec& CheckSpecOf(bool correct);

checks::Outcome RunCardsAgainstLots(shell::Session& s, checks::CheckIo& io, bool correct) {
  shell::Procedure proc(s, "KM_Z_KMP", __LINE__);
  // Any answer but 1 stops before a table is opened.
  if (io.Ask(CheckSpecOf(correct).question("potwierdzenie")) != 1) return checks::Outcome::kStopped;
  if (!data::VELTOPENALL(s, {kKm, kKmp})) return checks::Outcome::kFailed;
  reports::OTW_RAPORT(s);
  reports::OTW_ZBRAP(s, true);
  io.Report("Data:" + xb::Dtoc(xb::Today(), xb::GetSettings()) +
            Text(" Funkcja porównuje stan aktualny KM ze specyfikacjami dostaw"));
  io.Report(Text("Nr rek. ") + Fit("Mag.", 6) + Fit("Indeks", 21) + PadLeft("Il. w KM/KMP", 14) +
            PadLeft("Cena w KM/KMP", 16) + PadLeft("Wart.w KM/KMP", 16));

  std::unique_ptr<checks::RepairRun> run;
  if (correct) {
    run = checks::RepairRun::Open(s, io, "KM_Z_KMP");
    // Both tables are closed here because the return skips the closing further down.
    if (!run) {
      data::VELTCLOSE(s, kKm);
      data::VELTCLOSE(s, kKmp);
      return checks::Outcome::kFailed;
    }
  }
  Pass p{s, io, correct, run.get()};
  checks::PassEnd end = PassCards(p);
  uint64_t count = p.found;
  if (run) {
    const xb::Status finished = run->Finish(Text("Naliczanie stanu i ceny KM z KMP"));
    // A finish error after a sound pass makes it failed; a failure already recorded in the pass is
    // not reported a second time.
    if (!finished.ok() && end != checks::PassEnd::kFailed) {
      run->Failed(finished);
      end = checks::PassEnd::kFailed;
    }
    count = run->written();
  }
  data::VELTCLOSE(s, kKm);
  data::VELTCLOSE(s, kKmp);
  if (p.unjudged > 0) {
    io.Report(Text("Kartoteki pominięte - nieczytelne liczby w KM lub KMP (") + std::to_string(p.unjudged) + "):");
    for (const std::string& line : p.unjudged_listed) io.Report(line);
  }
  if (end == checks::PassEnd::kStopped) io.Report(Text("Kontrola przerwana klawiszem ESC"));
  // The count is shown as the picture holds it: "****" past 9999.
  const std::string counted = Pict(static_cast<double>(count), "9999");
  if (correct) {
    const std::string summary = "Skorygowano " + counted + " kartotek w KM";
    io.Tell(summary, {}, false);
    io.Report(summary);
  } else {
    const std::string summary = "Wykryto " + counted + Text(" niezgodności KM z KMP");
    io.Tell(summary + Text(";wykaz błędnych pozycji dodatkowo w zbiorze ") + data::DrivePath(s, "05_BA2") +
                "RAPKMKMP.dbf",
            {}, false);
    io.Report(summary);
    // A batch run lists the disagreements from the table; the console has
    // them in the report.
    data::WorkAreas& areas = data::Areas(s);
    // An area of 0 is taken as "not open", and the findings are browsed only when the pass did not
    // fail.
    const int area = areas.Find("RAPKMKMP");
    if (xb::Table* findings = area ? areas.table(area) : nullptr; findings && end != checks::PassEnd::kFailed) {
      (void)findings->GoTop();
      io.Browse(*findings, [] {});
    }
  }
  // Failure wins; any count gives kFound even when stopped; otherwise stopped or nothing found.
  if (end == checks::PassEnd::kFailed) return checks::Outcome::kFailed;
  if (count > 0) return checks::Outcome::kFound;
  return end == checks::PassEnd::kStopped ? checks::Outcome::kStopped : checks::Outcome::kNothingFound;
}

shell::Question CardsAgainstLotsQuestion(bool correct) {
  shell::Question q;
  q.id = "potwierdzenie";
  q.text = Text("Funkcja porówna stan aktualny KM ze specyfikacjami dostaw;Jeśli nie będą zgodne,;") +
           (correct ? Text(" to skoryguje w KM stan aktualny i wartość wg specyfikacji dostaw")
                    : Text("to zapisze w zbiorze raportującym"));
  q.buttons = {Text("WYKONAĆ"), "REZYGNACJA"};
  q.values = {"wykonac", "rezygnacja"};
  // A batch run confirms by running it (a correction without --apply is a
  // dry run).
  q.unattended = 1;
  return q;
}

const checks::CheckSpec& CheckSpecOf(bool correct) {
  // Each spec is built once, on the first call; both name the same procedure and differ in menu
  // path, question, repair flag and mode passed to the run.
  static const checks::CheckSpec check = [] {
    checks::CheckSpec c;
    c.name = "km-z-kmp";
    c.menu_path = {"1 Funkcje kontrolne", Text("2 Kontrola stanów i ceny w KM ze specyfikacjami dostaw")};
    c.procedure = "KM_Z_KMP";
    c.summary = "stock cards (KM) whose current stock or value disagrees with their delivery lots (KMP)";
    c.questions = {CardsAgainstLotsQuestion(false)};
    c.run = [](shell::Session& s, checks::CheckIo& io) { return RunCardsAgainstLots(s, io, false); };
    return c;
  }();
  static const checks::CheckSpec correction = [] {
    checks::CheckSpec c;
    c.name = "km-z-kmp-korekta";
    c.menu_path = {"2 Funkcje odbudowy bazy", Text("1 Częściowe odtwarzanie kartotek"),
                   "5 Naliczanie stanu i ceny KM z KMP"};
    c.procedure = "KM_Z_KMP";
    c.repair = true;
    c.summary = "stock cards (KM): current stock, value and price set from their delivery lots (KMP)";
    c.questions = {CardsAgainstLotsQuestion(true)};
    c.run = [](shell::Session& s, checks::CheckIo& io) { return RunCardsAgainstLots(s, io, true); };
    return c;
  }();
  return correct ? correction : check;
}

}  // namespace

// With a value of 5 and a quantity of 0.001, which compares equal to zero, this divides by 1 and
// gives 5.00.
double CheckedPrice(const LotSums& sums) {
  return util::XROUND(sums.value / (util::EQ(sums.quantity, 0) ? 1 : sums.quantity), 2);
}

// The same value of 5 and quantity of 0.001 divide as they are and give 5000.00.
double CorrectedPrice(const LotSums& sums) {
  return util::XROUND(sums.value / (sums.quantity == 0 ? 1 : sums.quantity), 2);
}

// Both must hold; the price takes no part in the judgment.
bool CardAgrees(double stock, double value, const LotSums& sums) {
  return util::EQ(stock, sums.quantity, 3) && util::EQ(value, sums.value, 2);
}

checks::CheckSpec CardsAgainstLotsCheck() { return CheckSpecOf(false); }
checks::CheckSpec CardsAgainstLotsCorrection() { return CheckSpecOf(true); }

// The outcome of the menu run is discarded.
void KM_Z_KMP(shell::Session& s, std::string_view mode) { (void)checks::RunFromMenu(s, CheckSpecOf(mode == "N")); }

void ConnectCardsAgainstLots(shell::Session& session) {
  session.callbacks().Register("KM_Z_KMP", [](shell::Session& s, std::vector<xb::Value>& args) {
    // A missing argument, or one that is not a character value, means mode "K", a check.
    const std::string mode = !args.empty() && args[0].is_char() ? args[0].str() : std::string("K");
    KM_Z_KMP(s, mode);
    return xb::Value();
  });
}

}  // namespace specs
