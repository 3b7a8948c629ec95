/*
 * Creates a stock card (KM) holding only WYR "M", the warehouse and the item for each warehouse
 * and item that has a turnover line (OBP) dated in the current year and booked in one of its
 * months, yet no card. RunMissingCards asks for confirmation, opens the report, both tables and a
 * repair run, and then hands over to AddCards. AddCards walks the lines, seeks each key in KM's
 * order 1 and appends the missing cards through the run. The run is then finished, and the outcome
 * follows from how the pass ended. MissingCardsSpec binds the question, the menu place and
 * RunMissingCards, and UZUPKM and the registered callback run it.
 */
#include "specs/missing_cards.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "checks/table_pass.h"
#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "specs/lot_lines.h"
#include "xbase/dates.h"
#include "xbase/table.h"

namespace specs {

namespace {

using console::Text;

using data::ids::kKm, data::ids::kObp;

// Declared ahead because RunMissingCards reads its question from the spec, while the spec in turn
// names RunMissingCards.
const checks::CheckSpec& MissingCardsSpec();

// The pass over the lines; false when it could not go on (told).
checks::PassEnd AddCards(shell::Session& s, checks::CheckIo& io, checks::RepairRun& run, const std::string& year) {
  data::WorkAreas& areas = data::Areas(s);
  xb::Table& lines = *areas.table(kObp);
  xb::Table& km = *areas.table(kKm);
  const int warehouse_field = lines.FieldIndex("MAGAZYN"), item_field = lines.FieldIndex("SWW"),
            date_field = lines.FieldIndex("DATAD"), month_field = lines.FieldIndex("DATAKS");
  const int card_warehouse = km.FieldIndex("MAGAZYN"), card_item = km.FieldIndex("SWW");
  // Order 1 is set on both tables: KM's is the one SeekRaw searches with the warehouse-plus-item
  // key, and the lines are walked in theirs.
  if (warehouse_field < 0 || item_field < 0 || date_field < 0 || month_field < 0 || card_warehouse < 0 ||
      card_item < 0 || !km.SetOrder(1).ok() || !lines.SetOrder(1).ok()) {
    io.Tell(Text("Dopisywanie nie zostało rozpoczęte.;;Brak pól MAGAZYN, SWW, DATAD lub DATAKS w zbiorach OBP, KM."));
    return checks::PassEnd::kFailed;
  }
  // A line's warehouse and item are sized by the card fields' widths, so that the joined key lines
  // up with KM's two fields.
  const size_t warehouse_width = km.fields()[static_cast<size_t>(card_warehouse)].len;
  const size_t item_width = km.fields()[static_cast<size_t>(card_item)].len;
  // The two-digit year compared with DATAKS: for year "2025", yy is "25".
  const std::string yy = year.substr(2, 2);
  // The cards of this run: a dry run appends none for the seeks to find.
  std::set<std::string> created;
  checks::TablePass pass(io, lines, "OBP");
  const uint64_t total = lines.RecCount();
  uint64_t done = 0;
  for (bool more = pass.First(); more; more = pass.Next()) {
    ++done;
    const std::string_view date = lines.FieldBytes(date_field);
    const std::string_view month = lines.FieldBytes(month_field);
    // A line counts only if both fields agree with this year. With "2025", DATAD "20250305" and
    // DATAKS "2503" make a card, but DATAKS "2412" (last year's month) or DATAD "20241230" make
    // none.
    if (date.substr(0, 4) == year && month.substr(0, 2) == yy) {
      const std::string warehouse = Fit(lines.FieldBytes(warehouse_field), warehouse_width);
      const std::string item = Fit(lines.FieldBytes(item_field), item_width);
      const std::string key = warehouse + item;
      // A key created earlier in this run skips the seek, so several lines of one new item ask for
      // one card even when nothing was really appended.
      xb::Status st = created.count(key) ? xb::Status::Ok() : km.SeekRaw(key);
      if (st.ok() && !created.count(key) && !km.Found()) {
        auto appended = run.Append(km, {{"WYR", xb::Value::Char("M")},
                                        {"MAGAZYN", xb::Value::Char(warehouse)},
                                        {"SWW", xb::Value::Char(item)}});
        st = appended.status();
        if (st.ok()) {
          created.insert(key);
          io.Report("Mag:" + warehouse + " Indeks:" + TrimRight(item));
        } else if (st.gen_code() == xb::GenCode::kAppendLock) {
          // Another station held the append past the wait: the line is
          // passed over, as the append of any line is.
          st = xb::Status::Ok();
        }
      }
      // Any other failure of the seek or the append is recorded in the run. The pass is still
      // finished, but its result is dropped for kFailed.
      if (!st.ok()) {
        run.Failed(st);
        (void)pass.Finish();
        return checks::PassEnd::kFailed;
      }
    }
    // Step shows done out of total; when it returns true the loop stops early, and pass.Finish
    // decides the end returned.
    if (io.Step(done, total, [](console::Screen&) {})) break;
  }
  return pass.Finish();
}

checks::Outcome RunMissingCards(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "UZUPKM", __LINE__);
  int year = 0, month = 0, day = 0;
  (void)xb::YmdFromJulian(xb::Today(), &year, &month, &day);
  // Four digits, so 2025 becomes "2025", the form AddCards compares with the start of DATAD.
  char year_text[8];
  std::snprintf(year_text, sizeof year_text, "%04d", year);
  // Declining returns kStopped before the report is opened, so no report is written.
  if (io.Ask(MissingCardsSpec().question("potwierdzenie")) != 1) return checks::Outcome::kStopped;
  reports::OTW_RAPORT(s);
  io.Report(Text("Utworzone brakujące kartoteki w KM (są obroty tegoroczne)  dn:") +
            xb::Dtoc(xb::Today(), xb::GetSettings()));
  // kFailed stays when the tables or the repair run cannot be opened; the end line is still
  // reported and both tables are still closed.
  checks::Outcome outcome = checks::Outcome::kFailed;
  if (data::VELTOPENALL(s, {kObp, kKm})) {
    if (std::unique_ptr<checks::RepairRun> run = checks::RepairRun::Open(s, io, "UZUPKM")) {
      const checks::PassEnd end = AddCards(s, io, *run, year_text);
      const xb::Status finished = run->Finish(Text("Dopisanie brakujących KM"));
      // A failed Finish is recorded only when the pass had not already failed, since AddCards
      // records its own failure.
      if (!finished.ok() && end != checks::PassEnd::kFailed) run->Failed(finished);
      if (end == checks::PassEnd::kStopped) io.Report(Text("Dopisywanie przerwane klawiszem ESC"));
      // A complete pass gives kFound when the run planned any change, and kNothingFound otherwise.
      if (end == checks::PassEnd::kFailed || !finished.ok()) outcome = checks::Outcome::kFailed;
      else if (end == checks::PassEnd::kStopped) outcome = checks::Outcome::kStopped;
      else outcome = run->planned() > 0 ? checks::Outcome::kFound : checks::Outcome::kNothingFound;
    }
  }
  io.Report("Koniec dopisywania do KM");
  // A run nobody attends has the report's lines in its output.
  if (io.interactive()) reports::WYDRAP(s);
  // Both tables are closed on every path past the confirmation, even when opening them failed.
  data::VELTCLOSE(s, kObp);
  data::VELTCLOSE(s, kKm);
  return outcome;
}

const checks::CheckSpec& MissingCardsSpec() {
  // Built once on first use. MissingCardsRepair hands out copies of it, and UZUPKM runs it from
  // the menu, dropping the outcome.
  static const checks::CheckSpec spec = [] {
    checks::CheckSpec c;
    c.name = "brakujace-km";
    c.menu_path = {"2 Funkcje odbudowy bazy", Text("1 Częściowe odtwarzanie kartotek"),
                   Text("E Dopisanie brakujących KM dla tegorocznych obrotów")};
    c.procedure = "UZUPKM";
    c.repair = true;
    c.summary = "stock cards (KM) created, empty but for their key, where turnover lines (OBP) of this year "
                "have none";
    // The unattended answer is 1, the same number that RunMissingCards requires from io.Ask in
    // order to go on.
    c.questions = {{.id = "potwierdzenie",
                    .text = Text("Utworzy brakujące kartoteki w KM gdy są obroty tegoroczne"),
                    .buttons = {"Wykonaj", "Rezygnacja"},
                    .values = {"wykonaj", "rezygnacja"},
                    .unattended = 1}};
    c.run = RunMissingCards;
    return c;
  }();
  return spec;
}

}  // namespace

checks::CheckSpec MissingCardsRepair() { return MissingCardsSpec(); }

void UZUPKM(shell::Session& s) { (void)checks::RunFromMenu(s, MissingCardsSpec()); }

// The callback ignores its arguments and returns an empty value.
void ConnectMissingCards(shell::Session& session) {
  session.callbacks().Register("UZUPKM", [](shell::Session& s, std::vector<xb::Value>&) {
    UZUPKM(s);
    return xb::Value();
  });
}

}  // namespace specs
