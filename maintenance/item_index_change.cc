/*
 * Changes one item index across the tables of the current data set, run as a check. It shows the
 * list of tables, asks for confirmation, then asks for the old and the new index. It refuses a new
 * index that already has a card in KC or that equals the old one. It then opens every table from
 * ChangeTables and rekeys each one inside a single repair run. Failing to open or rekey any table
 * ends the run with kFailed. Otherwise the counts of tables and rewritten records go into the
 * closing message and the report.
 */
#include "maintenance/item_index_change.h"

#include <memory>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "console/screen.h"
#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "maintenance/item_index_tables.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/frame.h"
#include "stock/card_repair.h"
#include "xbase/table.h"

namespace maintenance {

namespace item_index_change {
namespace {

using console::Text;
using data::ids::kKc, data::ids::kKm, data::ids::kKmp;

// Drops trailing spaces only, so "A   " gives "A". An empty or all-space string gives "", because
// npos maps to a length of 0.
std::string Trimmed(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(0, e == std::string_view::npos ? 0 : e + 1));
}

// The production tables are added to the listed text only when DataSetHasSystem(s, 13) holds for
// the data set.
std::string TablesText(shell::Session& s) {
  std::string text = Text(
      "Indeks zostanie zmieniony w zbiorach:;KC,KM,KMP,KMR,OBRP,DOKP,ARCHP,INWENT,WMKMP;FAKTURYP,DOSTAWYP,FAKORP,"
      "DOKORP,ZAMOWP,UMOWYP,KC_KLI,KL_CEN,CENNIK;OPAKWS,OPAKWZ,OPAKZS,OPAKZZ,OPAKZLE");
  if (DataSetHasSystem(s, 13)) {
    text += ";PLANY,PLANYP,KALK,KALKP,KALKK,RAPPR,RAPPRK;RAPPRP,KARTYP,ELEM,ZLECP,TECHN,TECHNP,TECHNO,INSTR,INSTRP";
  }
  return text;
}

checks::Outcome RunZmsww(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "ZMSWW", __LINE__);
  const console::Attr attr = s.Std(shell::C_S);
  io.Tell(TablesText(s), {}, false);
  // Any answer other than 1 stops the run before the report is opened or any table is touched.
  if (io.Ask(stock::Confirmation(Text("Funkcję można wykonać mając zezwolenie głównego księgowego!!!"))) != 1)
    return checks::Outcome::kStopped;
  reports::OTW_RAPORT(s, true);
  OpenedTables opened(s);
  std::string failed;
  xb::Status why;
  // KC is opened alone first, on its SWW order 1, so both indexes can be checked against existing
  // cards before the other tables are opened.
  if (!opened.Open({{kKc, "KC", "SWW", 1, true}}, &failed, &why)) {
    io.Tell(Text("Nie otwarto zbioru KC;") + data::ReasonText(why));
    return checks::Outcome::kFailed;
  }
  xb::Table& kc = *opened.table(kKc);
  // Both indexes are padded to the width of KC's item field so that seeks compare whole keys. With
  // a width of 10, "A" becomes "A" followed by nine spaces.
  const int width = ItemWidth(kc);
  const ItemTable kc_spec{kKc, "KC", "SWW", 1, true};

  const std::optional<std::string> old_item = io.AskText(ItemQuestion("indeks", Text("Wybierz indeks:  ")), [&] {
    return EnterItem(s, Text("Wybierz indeks:  "), "", width);
  });
  // A missing, empty or all-space old index stops the run with nothing written.
  if (!old_item || Trimmed(*old_item).empty()) return checks::Outcome::kStopped;
  const std::string old = shell::PadRight(Trimmed(*old_item), width);
  auto old_cards = RecordsOf(kc, kc_spec, old);
  std::string name;
  // The name is shown only when the old index has at least one card and the first one can be read.
  // Otherwise the prompt shows an empty name.
  if (old_cards.ok() && !old_cards->empty() && kc.GoTo(old_cards->front()).ok()) name = Trimmed(kc.Get("NAZWA").str());
  const std::string ask_new = Text("Aktualny indeks:  ") + old + ";nazwa:" + name;
  const std::optional<std::string> new_item =
      io.AskText(ItemQuestion("nowy", ask_new), [&] { return EnterItem(s, ask_new, "Podaj nowy indeks:", width); });

  uint64_t tables = 0, records = 0;
  std::string summary, production;
  std::string to;
  checks::Outcome outcome = checks::Outcome::kNothingFound;
  // Without a new index the whole block is skipped. The outcome stays kNothingFound, and the
  // message below reports 0 tables and 0 records.
  if (new_item && !Trimmed(*new_item).empty()) {
    to = shell::PadRight(Trimmed(*new_item), width);
    auto existing = RecordsOf(kc, kc_spec, to);
    // This refuses three cases: a failed lookup, a new index that already has a card, and a new
    // index equal to the old one after trimming. The message names the new index in each case.
    if (!existing.ok() || !existing->empty() || Trimmed(to) == Trimmed(old)) {
      io.Tell(Text("Już jest indeks ") + to + " !!!!");
      return checks::Outcome::kFailed;
    }
    const std::string line = Text("Zmiana indeksu:") + old + "  na indeks:" + to;
    io.Report(line);
    io.Paint([&](console::Screen& scr) {
      scr.Box(14, 5, 16, 75, console::kFrameSingle, attr, true);
      scr.Write(15, 7, line.substr(0, 67), attr);
    });
    const std::vector<ItemTable> all = ChangeTables(s, false);
    // If any table fails to open, the run returns here, before the repair run exists, so no record
    // can change.
    if (!opened.Open(all, &failed, &why)) {
      io.Report(Text("Nie zmieniono - nie otwarto wszystkich zbiorów"));
      io.Tell(Text("Próba zmiany indeksu nie powiodła się;") + failed + ": " + data::ReasonText(why));
      return checks::Outcome::kFailed;
    }
    // The warehouses of the item's stock cards, before the cards change.
    std::vector<std::string> warehouses;
    // The KM cards are read before the loop because the loop rekeys KM itself, after which the old
    // index finds none. With A's cards in M01 and M02, the KMP lines of A in M04 keep A.
    if (xb::Table* km = opened.table(kKm)) {
      auto cards = RecordsOf(*km, {kKm, "KM", "SWW", 2, true}, old);
      const int wh = km->FieldIndex("MAGAZYN");
      for (uint32_t r : cards.ok() ? *cards : std::vector<uint32_t>()) {
        if (wh >= 0 && km->GoTo(r).ok()) warehouses.emplace_back(km->FieldBytes(wh));
      }
    }
    auto run = checks::RepairRun::Open(s, io, "ZMSWW");
    if (!run) return checks::Outcome::kFailed;
    xb::Status st;
    summary = Text("Zaktualizowano: ");
    // A table that OpenedTables does not hold is skipped and not counted. The first rekey error
    // stops the loop.
    for (const ItemTable& t : all) {
      xb::Table* table = opened.table(t.id);
      if (!table) continue;
      ++tables;
      const std::string dir = opened.Directory(t.id);
      // Counts for production tables collect in a separate text, which is reported on its own
      // lines.
      std::string& text = t.production ? production : summary;
      if (t.by_cards) {
        for (const std::string& wh : warehouses) {
          auto n = Rekey(*run, *table, t, old, to, wh);
          if (!n.ok()) {
            st = n.status();
            break;
          }
          records += *n;
          text += "KMP(Mg:" + wh + ")" + Counted(*n, 4) + " ";
        }
      } else {
        auto n = Rekey(*run, *table, t, old, to);
        if (!n.ok()) st = n.status();
        else records += *n;
        if (n.ok()) text += SummaryEntry(t.label, dir, *n) + " ";
      }
      if (!st.ok()) break;
    }
    // Finish is called even after an error. Failed then gets the rekey error if there was one,
    // otherwise the Finish error.
    const xb::Status finished = run->Finish(Text("Zmiana indeksu"));
    if (!st.ok() || !finished.ok()) {
      run->Failed(st.ok() ? finished : st);
      return checks::Outcome::kFailed;
    }
    // The outcome is kFound only if at least one record was rewritten.
    outcome = records > 0 ? checks::Outcome::kFound : checks::Outcome::kNothingFound;
  }
  opened.CloseAll();
  summary = Trimmed(summary);
  production = Trimmed(production);
  io.Tell(Text("Zmieniono indeks: ") + old + ";na  nowy  indeks: " + to + ";Zmieniano w zbiorach:" + Counted(tables, 5) +
              "; " + summary + " " + production + ";Zmieniono indeks: " + Counted(records, 5) + " razy",
          {}, false);
  io.Report(Text("Zmieniano w zbiorach:") + Counted(tables, 5));
  for (const std::string& l : CutLines(summary, 80, 8)) io.Report(l);
  for (const std::string& l : CutLines(production, 80, 4)) io.Report(l);
  io.Report(Text("  Zmieniono indeks: ") + Counted(records, 5) + " razy");
  // The report's print dialog appears only in interactive runs.
  if (io.interactive()) (void)reports::WYDRAP1(s);
  return outcome;
}

// The questions are listed in the order RunZmsww asks them. Batch answers use the keys "indeks"
// and "nowy".
checks::CheckSpec MakeZmsww() {
  checks::CheckSpec c;
  c.name = "zmiana-indeksu";
  c.menu_path = {"3 Funkcje inne", "3 Zmiana indeksu", "1 Globalna zmiana indeksu- 1 zestaw"};
  c.procedure = "ZMSWW";
  c.repair = true;
  c.questions = {stock::Confirmation(Text("Funkcję można wykonać mając zezwolenie głównego księgowego!!!")),
                 ItemQuestion("indeks", Text("Wybierz indeks:  ")), ItemQuestion("nowy", Text("Podaj nowy indeks:"))};
  c.summary = "gives item INDEKS the index NOWY (which must not exist yet) in every table of the data set that "
              "refers to it; nothing changes unless every required table opens exclusively";
  c.run = RunZmsww;
  return c;
}

}  // namespace
}  // namespace item_index_change

// The spec is built once, on the first call, and each call returns a copy of it.
checks::CheckSpec ItemIndexChange() {
  static const checks::CheckSpec spec = item_index_change::MakeZmsww();
  return spec;
}

}  // namespace maintenance
