/*
 * Finds delivery lots (KMP) whose warehouse and item have no stock card (KM) and lists them in the
 * report with their record numbers. On a yes, it deletes them through a repair run. RunOrphanLots
 * works only for the cost method "R" held in MKCKMCENA, and it opens both tables with order 1. It
 * makes one pass over the lots, using HasCard to seek each lot's key in KM, then asks, and then
 * calls DeleteOrphans. DeleteOrphans walks the lots again from the top and deletes each one still
 * without a card. Keys carries the field indexes that both passes and HasCard share.
 */
#include "specs/orphan_lots.h"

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
#include "xbase/dates.h"
#include "xbase/table.h"

namespace specs {

namespace {

using console::Text;

using data::ids::kKm, data::ids::kKmp;

// Declared ahead because RunOrphanLots takes its question from the spec, which in turn names
// RunOrphanLots.
const checks::CheckSpec& OrphanLotsSpec();

// Shared by the report's count line and the question's text, so that the two read alike.
std::string CountText() { return Text("Ilość pozycji nie posiadających Kartoteki magazynowej:"); }

// The tables' fields the pass reads: the lot's warehouse and item and the
// card's key of the same two.
struct Keys {
  Keys(xb::Table& lots, xb::Table& cards)
      : warehouse(lots.FieldIndex("MAGAZYN")),
        item(lots.FieldIndex("SWW")),
        card_warehouse(cards.FieldIndex("MAGAZYN")),
        card_item(cards.FieldIndex("SWW")) {}
  // An index below zero means a missing field, and RunOrphanLots checks this before any field is
  // read.
  bool ok() const { return warehouse >= 0 && item >= 0 && card_warehouse >= 0 && card_item >= 0; }
  int warehouse, item, card_warehouse, card_item;
};

// Whether a card of the lot's warehouse and item exists; the record kind
// of the lot does not count.
xb::Result<bool> HasCard(xb::Table& lots, xb::Table& cards, const Keys& k) {
  // The key is the lot's warehouse and item sized by KM's field widths, matching the raw seek on
  // KM's order 1. A seek error is returned as an error, not taken for a missing card.
  const std::string key = Fit(lots.FieldBytes(k.warehouse), cards.fields()[static_cast<size_t>(k.card_warehouse)].len) +
                          Fit(lots.FieldBytes(k.item), cards.fields()[static_cast<size_t>(k.card_item)].len);
  XB_RETURN_IF_ERROR(cards.SeekRaw(key));
  return cards.Found();
}

void ClearRows(checks::CheckIo& io, shell::Session& s) {
  // Clears screen rows 15 to 23, columns 1 to 78, the area where both passes draw their progress.
  io.Paint([&](console::Screen& scr) { scr.Clear(15, 1, 23, 78, s.Std(shell::C_S)); });
}

// The lots without a card, deleted one by one in index order; the lines
// that follow a deleted one are examined in turn.  False when the run
// could not go on (told).
bool DeleteOrphans(shell::Session& s, checks::CheckIo& io, checks::RepairRun& run, xb::Table& lots, xb::Table& cards,
                   const Keys& k, std::vector<uint32_t>* busy) {
  const console::Attr attr = s.Std(shell::C_S);
  const std::string title = Text("Kasowanie specyfikacji bez KM  ");
  io.Paint([&](console::Screen& scr) { scr.Write(17, 1, title, attr); });
  io.Report(title);
  data::Areas(s).Select(kKmp);
  // The walk starts again from the top rather than from a list. Lots that a stopped first pass
  // never reached are therefore deleted too if they lack a card.
  xb::Status st = lots.GoTop();
  for (; st.ok() && !lots.Eof(); st = lots.Skip(1)) {
    const std::string warehouse(lots.FieldBytes(k.warehouse)), item(lots.FieldBytes(k.item));
    io.Paint([&](console::Screen& scr) { scr.Write(18, 5, warehouse + "  " + item, attr); });
    xb::Result<bool> has = HasCard(lots, cards, k);
    st = has.status();
    if (!st.ok()) break;
    if (*has) continue;
    const uint32_t recno = lots.RecNo();
    xb::Result<bool> deleted = run.Delete(lots, recno);
    st = deleted.status();
    if (!st.ok()) break;
    // A false from Delete with no error means the lot stayed. Its record number is kept for the
    // caller, which reports it as held on another station.
    if (!*deleted) busy->push_back(recno);
    // Going back to recno before Skip(1) makes the walk carry on from the lot just handled in
    // index order, whatever record the delete left current.
    st = lots.GoTo(recno);
    if (!st.ok()) break;
  }
  // Any error stops the walk and is recorded in the run; the caller then sets the outcome to
  // kFailed.
  if (!st.ok()) {
    run.Failed(st);
    return false;
  }
  return true;
}

checks::Outcome RunOrphanLots(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "KOKMP", __LINE__);
  io.Paint([&](console::Screen&) { shell::RAMA0(s, "Kontrola KMP"); });
  const std::string method = s.vars().Text("MKCKMCENA", "");
  // Only cost method R is served. E is named "ewidencyjnej", and any other value, empty included,
  // is named "średnioważonej". Either way the run stops with kStopped before any table is opened.
  if (method != "R") {
    io.Tell(Text("Dla ceny ") + (method == "E" ? "ewidencyjnej" : Text("średnioważonej")) +
                Text(" zbiór KMP.dbf nie jest obsługiwany"),
            {}, false);
    return checks::Outcome::kStopped;
  }
  io.Tell(Text("Funkcja skontroluje,; czy wszystkie specyfikacje dostaw (kmp.dbf); mają swoje kartoteki (km.dbf)"),
          {}, false);
  if (!data::VELTOPENALL(s, {kKmp, kKm})) return checks::Outcome::kFailed;
  data::WorkAreas& areas = data::Areas(s);
  xb::Table& lots = *areas.table(kKmp);
  xb::Table& cards = *areas.table(kKm);
  const Keys k(lots, cards);
  // Clears the progress rows and closes both tables; every return after this point calls it.
  const auto close = [&] {
    ClearRows(io, s);
    data::VELTCLOSE(s, kKmp);
    data::VELTCLOSE(s, kKm);
  };
  if (!k.ok() || !lots.SetOrder(1).ok() || !cards.SetOrder(1).ok()) {
    io.Tell(Text("Kontrola nie została rozpoczęta.;;Brak pól MAGAZYN, SWW lub indeksów zbiorów KMP, KM."));
    close();
    return checks::Outcome::kFailed;
  }
  // The consistency check has the report open already; run on its own (a
  // batch run) the function opens it, without emptying it.
  reports::OTW_RAPORT(s);
  io.Report("Data:" + xb::Dtoc(xb::Today(), xb::GetSettings()) +
            Text(" Kontroluje, czy każda specyfikacja dostaw ma swoją kartotekę"));
  const console::Attr attr = s.Std(shell::C_S);
  io.Paint([&](console::Screen& scr) {
    scr.Clear(15, 1, 23, 78, attr);
    scr.Write(15, 5, "Szukanie specyfikacji w zbiorze KMP bez KM  ", attr);
  });
  const std::string picture = s.vars().Text("MKCPICIND", "");
  // Orphans are listed with the item sized by KM's item width, so listed items share one width.
  const size_t card_item_width = cards.fields()[static_cast<size_t>(k.card_item)].len;

  uint64_t count = 0;
  xb::Status failure;
  areas.Select(kKmp);
  checks::TablePass pass(io, lots, "KMP");
  const uint64_t total = lots.RecCount();
  uint64_t done = 0;
  for (bool more = pass.First(); more; more = pass.Next()) {
    const std::string warehouse(lots.FieldBytes(k.warehouse)), item(lots.FieldBytes(k.item));
    io.Paint([&](console::Screen& scr) {
      // MKCPICIND, when set, is a picture applied only to the item shown on screen; the report
      // keeps the raw item.
      const std::string shown = picture.empty() ? item : shell::Transform(xb::Value::Char(item), picture);
      scr.Write(16, 5, "Magazyn: " + warehouse + "  Indeks: " + shown, attr);
    });
    xb::Result<bool> has = HasCard(lots, cards, k);
    // A seek error ends the pass. failure keeps it, so that its reason is reported and told after
    // Finish.
    if (!has.ok()) {
      failure = has.status();
      break;
    }
    if (!*has) {
      // The heading goes in once, before the first orphan, since count++ == 0 holds only then.
      if (count++ == 0) io.Report("Specyfikacje w KMP bez Kartoteki magazynowej:");
      const std::string text = "mag:" + warehouse + " sww:" + Fit(item, card_item_width);
      io.Tell(text, {}, false);
      char number[16];
      // The record number is right-aligned in six columns, e.g. 42 as "    42".
      std::snprintf(number, sizeof number, "%6u", lots.RecNo());
      io.Report(text + " rek.KMP:" + number);
    }
    if (io.Step(++done, total, [](console::Screen&) {})) break;
  }
  const checks::PassEnd end = pass.Finish();
  // A pass that ended kFailed by itself adds no reason here; only a seek failure is reported and
  // told.
  if (!failure.ok() || end == checks::PassEnd::kFailed) {
    if (!failure.ok()) {
      io.Report(Text("Kontrola nie została zakończona: ") + data::ReasonText(failure));
      io.Tell(Text("Kontrola nie została zakończona.;;") + data::ReasonText(failure));
    }
    close();
    return checks::Outcome::kFailed;
  }
  if (end == checks::PassEnd::kStopped) io.Report(Text("Kontrola przerwana klawiszem ESC"));

  // Esc gives kStopped, and a finished pass gives kNothingFound. Any orphan found turns either
  // into kFound, so a stopped pass still asks about those it saw.
  checks::Outcome outcome = end == checks::PassEnd::kStopped ? checks::Outcome::kStopped : checks::Outcome::kNothingFound;
  if (count > 0) {
    outcome = checks::Outcome::kFound;
    char counted[24];
    // The count is right-aligned in three columns, e.g. 7 as "  7".
    std::snprintf(counted, sizeof counted, "%3llu", static_cast<unsigned long long>(count));
    io.Report(CountText() + counted);
    shell::Question ask = OrphanLotsSpec().question("skasowac");
    // A copy of the spec's question, whose text carries the actual count.
    ask.text = CountText() + counted + Text(";Czy skasować?");
    if (io.Ask(ask) == 1) {
      // Only a yes opens a repair run; if it cannot be opened, the tables are closed and kFailed
      // is returned.
      std::unique_ptr<checks::RepairRun> run = checks::RepairRun::Open(s, io, "KOKMP");
      if (!run) {
        close();
        return checks::Outcome::kFailed;
      }
      std::vector<uint32_t> busy;
      const bool done_all = DeleteOrphans(s, io, *run, lots, cards, k, &busy);
      const xb::Status finished = run->Finish(Text("Kasowanie specyfikacji bez KM"));
      // Finish's failure is recorded only when the deletion walk had not already recorded its own.
      if (!finished.ok() && done_all) run->Failed(finished);
      // A lot held elsewhere stays; it is named so that the next run is
      // not a surprise.
      if (!busy.empty()) {
        io.Report(Text("Kasowanie specyfikacji bez KM: pozostawione bez zmian (") + std::to_string(busy.size()) + "):");
        for (uint32_t r : busy)
          io.Report("  KMP rek." + std::to_string(r) + Text(": zajęty na innym stanowisku"));
      }
      // Lots left because they are held elsewhere do not change the outcome; only a failed walk or
      // Finish does.
      if (!done_all || !finished.ok()) outcome = checks::Outcome::kFailed;
    }
  } else if (end == checks::PassEnd::kComplete) {
    const std::string all = Text("Wszystkie specyfikacje dostaw mają swoje kartoteki");
    io.Tell(all, {}, false);
    io.Report(all);
  }
  close();
  return outcome;
}

const checks::CheckSpec& OrphanLotsSpec() {
  static const checks::CheckSpec spec = [] {
    checks::CheckSpec c;
    c.name = "kmp-bez-km";
    // Reached as a step of the file consistency check, whose item it has.
    c.menu_path = {"1 Funkcje kontrolne", Text("1 Kontrola spójności zbiorów")};
    c.procedure = "SPOJ";
    c.repair = true;
    c.summary = "delivery lots (KMP) without a stock card (KM), deleted when answered skasowac=tak";
    // The unattended answer is 2, "Nie", so a batch run lists the orphans and deletes none unless
    // it is answered skasowac=tak.
    c.questions = {{.id = "skasowac",
                    .text = CountText() + Text(";Czy skasować?"),
                    .buttons = {"Tak", "Nie"},
                    .values = {"tak", "nie"},
                    .unattended = 2}};
    c.run = RunOrphanLots;
    return c;
  }();
  return spec;
}

}  // namespace

checks::CheckSpec OrphanLotsRepair() { return OrphanLotsSpec(); }

void KOKMP(shell::Session& s) { (void)checks::RunFromMenu(s, OrphanLotsSpec()); }

// The callback ignores its arguments, drops the run's outcome and returns an empty value.
void ConnectOrphanLots(shell::Session& session) {
  session.callbacks().Register("KOKMP", [](shell::Session& s, std::vector<xb::Value>&) {
    KOKMP(s);
    return xb::Value();
  });
}

}  // namespace specs
