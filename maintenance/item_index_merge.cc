// RAZEMSWW: one item joined into another in the current data set.
#include <memory>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "console/screen.h"
#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "maintenance/item_index_change.h"
#include "maintenance/item_index_resume.h"
#include "maintenance/item_index_tables.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/frame.h"
#include "stock/card_repair.h"
#include "xbase/table.h"

namespace maintenance {

namespace item_index_merge {
namespace {

using console::Text;
using data::ids::kKc, data::ids::kKm;

// Joins one item index into another across the current data set, asked on screen or taken from a
// batch run's answers. MergeOnce opens KC first to learn the item width and the main item's name,
// asks for both items, then opens every table ChangeTables lists for a merge. MergeProductCards
// and MergeStockCards fold the joined item's KC and KM cards into the main item's cards or give
// them the main index, and Rekey gives the main index to the joined item's records in each other
// table. Every change is planned on one RepairRun and closed with Finish. HalfMerges, read from
// this repair's journal, keeps a card merge cut short by an earlier run from adding its sums
// twice.
std::string TrimmedEnd(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(0, e == std::string_view::npos ? 0 : e + 1));
}

// Lookup specs for the two card tables, both keyed by SWW and required; RecordsOf seeks through
// order 1 of KC and order 2 of KM when that order's key leads with SWW, and scans the table
// otherwise.
const ItemTable kKcSpec{kKc, "KC", "SWW", 1, true};
const ItemTable kKmSpec{kKm, "KM", "SWW", 2, true};

// rekeyed counts records given the main index, cards included; deleted counts joined cards added
// into a main card and removed; names holds each changed table's label once, in the order the
// tables were first touched.
struct MergeCounts {
  uint64_t rekeyed = 0, deleted = 0;
  std::vector<std::string> names;  // the tables changed
};

// Linear scan, so a label is added only on its first use and the summary lists each table once.
void Named(MergeCounts& c, const std::string& label) {
  for (const std::string& n : c.names) {
    if (n == label) return;
  }
  c.names.push_back(label);
}

// The product cards: the joined card added to the main one and removed;
// with no main card the joined card takes the main index, so that its
// stock is not lost with it.
xb::Status MergeProductCards(checks::RepairRun& run, checks::CheckIo& io, xb::Table& kc, const std::string& main,
                             const std::string& joined, const HalfMerges& half, MergeCounts& c) {
  auto mains = RecordsOf(kc, kKcSpec, main);
  if (!mains.ok()) return mains.status();
  auto joins = RecordsOf(kc, kKcSpec, joined);
  if (!joins.ok()) return joins.status();
  for (uint32_t r : *joins) {
    Named(c, "KC");
    // With no main card, the first joined card takes the main index and is pushed into mains, so
    // any further joined KC card is added into it instead of also being rekeyed. Example: joined
    // cards 7 and 9 with no main card: 7 gets SWW = main, and 9 is added into 7 and removed.
    if (mains->empty()) {
      XB_RETURN_IF_ERROR(run.Plan(kc, r, {{"SWW", xb::Value::Char(main)}}));
      ++c.rekeyed;
      mains->push_back(r);
      continue;
    }
    // True only when the journal shows this exact pair half merged, with the sums already in the
    // main card; AddAndRemove then only blanks and deletes r. The empty directory stands for the
    // current data set.
    const bool sums_in = half.Begun(kc, "KC", "", mains->front(), r);
    XB_RETURN_IF_ERROR(AddAndRemove(run, io, kc, mains->front(), r, ProductCardSums(), sums_in));
    ++c.deleted;
  }
  return xb::Status::Ok();
}

// The stock cards, warehouse by warehouse.
xb::Status MergeStockCards(checks::RepairRun& run, checks::CheckIo& io, xb::Table& km, const std::string& main,
                           const std::string& joined, const HalfMerges& half, MergeCounts& c) {
  auto mains = RecordsOf(km, kKmSpec, main);
  if (!mains.ok()) return mains.status();
  auto joins = RecordsOf(km, kKmSpec, joined);
  if (!joins.ok()) return joins.status();
  // Cards are paired by the raw bytes of MAGAZYN, so the field must exist or the whole merge
  // stops.
  const int wh = km.FieldIndex("MAGAZYN");
  if (wh < 0) return xb::Status::Error(xb::GenCode::kArg, 0, "No field MAGAZYN", km.path());
  const auto warehouse_of = [&](uint32_t r) -> std::string {
    return km.GoTo(r).ok() ? std::string(km.FieldBytes(wh)) : std::string();
  };
  for (uint32_t r : *joins) {
    Named(c, "KM");
    const std::string w = warehouse_of(r);
    uint32_t into = 0;
    // If several main cards share the warehouse, the last one in record order is chosen; into
    // stays 0 when none does, because record numbers start at 1.
    for (uint32_t m : *mains) {
      if (warehouse_of(m) == w) into = m;
    }
    // With no main card in that warehouse, the joined card stays in its warehouse and only its SWW
    // changes.
    if (into == 0) {
      XB_RETURN_IF_ERROR(run.Plan(km, r, {{"SWW", xb::Value::Char(main)}}));
      ++c.rekeyed;
      continue;
    }
    const bool sums_in = half.Begun(km, "KM", "", into, r);
    XB_RETURN_IF_ERROR(AddAndRemove(run, io, km, into, r, StockCardSums(), sums_in));
    ++c.deleted;
  }
  return xb::Status::Ok();
}

// One merge; false when the run is to end.
bool MergeOnce(shell::Session& s, checks::CheckIo& io, checks::Outcome* outcome) {
  // Returns false on a cancelled or blank answer and on any failure, and sets outcome to kFailed
  // only for failures. A successful merge returns true, so the caller can offer another.
  const console::Attr attr = s.Std(shell::C_S);
  OpenedTables opened(s);
  std::string failed;
  xb::Status why;
  // Only KC is opened at this point, so the item width and the main item's name can be read before
  // the second question is asked.
  if (!opened.Open({kKcSpec}, &failed, &why)) {
    io.Tell(Text("Nie otwarto zbioru KC;") + data::ReasonText(why));
    *outcome = checks::Outcome::kFailed;
    return false;
  }
  xb::Table& kc = *opened.table(kKc);
  const int width = ItemWidth(kc);
  // AskText returns the answer to the "glowny" question, and the lambda lets the user enter it on
  // screen through EnterItem.
  const auto main_item = io.AskText(ItemQuestion("glowny", Text("Wybierz indeks główny:  ")), [&] {
    return EnterItem(s, Text("Wybierz indeks główny:  "), "", width);
  });
  // A missing or all-blank answer ends the run quietly, leaving the outcome as it was.
  if (!main_item || TrimmedEnd(*main_item).empty()) return false;
  // The item is padded to the SWW width so that it compares byte for byte with the field. Example:
  // width 20 and answer "AB" give "AB" followed by 18 blanks.
  const std::string main = shell::PadRight(TrimmedEnd(*main_item), width);
  std::string name;
  auto mains = RecordsOf(kc, kKcSpec, main);
  // The name stays empty when the main item has no card; it is only shown in the next prompt.
  if (mains.ok() && !mains->empty() && kc.GoTo(mains->front()).ok()) name = TrimmedEnd(kc.Get("NAZWA").str());
  const std::string ask = Text("Wybrany indeks:  ") + main + ";nazwa:" + name;
  const auto joined_item = io.AskText(ItemQuestion("dolaczany", ask), [&] {
    return EnterItem(s, ask, Text("Podaj dołączany indeks:"), width);
  });
  if (!joined_item || TrimmedEnd(*joined_item).empty()) return false;
  const std::string joined = shell::PadRight(TrimmedEnd(*joined_item), width);
  // Both items are already trimmed and padded at this point, so "AB" and "AB  " count as the same
  // item.
  if (joined == main) {
    // Joined into itself, the item's card would be added to itself and
    // then deleted.
    io.Tell(Text("Indeks dołączany jest taki sam jak główny: ") + main);
    *outcome = checks::Outcome::kFailed;
    return false;
  }
  io.Report(Text("Dołączenie do indeksu:") + main + " indeksu:" + joined);
  const std::string line = Text("Dołączenie do indeksu:") + main + "  indeksu:" + joined;
  io.Paint([&](console::Screen& scr) {
    scr.Box(14, 2, 16, 77, console::kFrameSingle, attr, true);
    scr.Write(15, 4, line.substr(0, 72), attr);
  });
  // A merge's table list leaves out KC, which is already open, and Open skips any table this
  // object already holds.
  const std::vector<ItemTable> all = ChangeTables(s, true);
  // If a required table fails to open, the function returns before a RepairRun exists, so nothing
  // is planned.
  if (!opened.Open(all, &failed, &why)) {
    io.Report(Text("Nie zmieniono - nie otwarto wszystkich zbiorów"));
    io.Tell(Text("Próba łączenia indeksów nie powiodła się;") + failed + ": " + data::ReasonText(why));
    *outcome = checks::Outcome::kFailed;
    return false;
  }
  // A merge an earlier run was killed amid is finished, not made twice.
  const HalfMerges half = HalfMerges::Read(s, "RAZEMSWW");
  auto run = checks::RepairRun::Open(s, io, "RAZEMSWW");
  if (!run) {
    *outcome = checks::Outcome::kFailed;
    return false;
  }
  MergeCounts c;
  // Steps run in this order: product cards, stock cards, then the other tables. Each step runs
  // only while the previous ones succeeded.
  xb::Status st = MergeProductCards(*run, io, kc, main, joined, half, c);
  if (st.ok()) st = MergeStockCards(*run, io, *opened.table(kKm), main, joined, half, c);
  for (const ItemTable& t : all) {
    if (!st.ok()) break;
    // KM was already handled card by card, and KC is not in the list, so neither is rekeyed here.
    if (t.id == kKm) continue;
    xb::Table* table = opened.table(t.id);
    // An optional table that was not found or lacked its field was never opened and is skipped.
    if (!table) continue;
    auto n = Rekey(*run, *table, t, joined, main);
    if (!n.ok()) {
      st = n.status();
      break;
    }
    c.rekeyed += *n;
    if (*n > 0) Named(c, t.label);
  }
  // Finish is called even after a failed step, and all tables are then closed. When both fail,
  // Failed is given the step's error rather than Finish's.
  const xb::Status finished = run->Finish(Text("Łączenie indeksów"));
  opened.CloseAll();
  if (!st.ok() || !finished.ok()) {
    run->Failed(st.ok() ? finished : st);
    *outcome = checks::Outcome::kFailed;
    return false;
  }
  std::string names;
  for (const std::string& n : c.names) names += (names.empty() ? "" : ",") + n;
  io.Tell(Text("Do indeksu: ") + main + Text(";dołączono indeks: ") + joined + ";Zmieniano w zbiorach:" +
              Counted(c.names.size(), 5) + "; " + names + ";Zmieniono indeks: " + Counted(c.rekeyed, 5) + " razy" +
              ";Skasowano indeks: " + Counted(c.deleted, 5) + " razy",
          {}, false);
  io.Report("Zmieniano w zbiorach:" + Counted(c.names.size(), 5));
  // The comma-separated list of tables is reported in two lines, the first 70 characters and then
  // the rest.
  io.Report(names.substr(0, 70));
  if (names.size() > 70) io.Report(names.substr(70));
  io.Report("  Skasowano indeks: " + Counted(c.deleted, 5) + " razy");
  io.Report("  Zmieniono indeks: " + Counted(c.rekeyed, 5) + " razy");
  // Marks kFound only when a record changed. Otherwise the outcome keeps its value: kNothingFound,
  // or kFound from an earlier merge in the same interactive run.
  if (c.rekeyed + c.deleted > 0) *outcome = checks::Outcome::kFound;
  return true;
}

// Shows what the function changes, opens the report, and runs merges until one ends the run.
checks::Outcome RunRazemsww(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "RAZEMSWW", __LINE__);
  io.Tell(Text("Funkcja do kartotek z indeksem głównym dodaje; stany i obroty kartoteki indeksu dołączanego,;"
               "kartoteka dołączonego indeksu zostanie skasowana; w pozycjach dokumentów indeks dołączany; "
               "zostanie zmieniony na główny"),
          {}, false);
  io.Tell(Text("Indeks zostanie połączony w zbiorach:;KC,KM,KMP,KMR,OBRP,DOKP,ARCHP,;FAKTURYP,DOSTAWYP,FAKORP,DOKORP,"
               "ZAMOWP,UMOWYP,KC_KLI,KL_CEN,CENNIK"),
          {}, false);
  reports::OTW_RAPORT(s, true);
  checks::Outcome outcome = checks::Outcome::kNothingFound;
  // A batch run merges the one pair its answers give.
  while (MergeOnce(s, io, &outcome) && io.interactive()) {
  }
  return outcome;
}

// Builds the check's description. The two questions match the ids that MergeOnce asks, so a batch
// run can supply both items.
checks::CheckSpec MakeRazemsww() {
  checks::CheckSpec c;
  c.name = "laczenie-indeksow";
  c.menu_path = {"3 Funkcje inne", "3 Zmiana indeksu", Text("2 Globalne łączenie indeksów- 1 zestaw")};
  c.procedure = "RAZEMSWW";
  c.repair = true;
  c.questions = {ItemQuestion("glowny", Text("Wybierz indeks główny:  ")),
                 ItemQuestion("dolaczany", Text("Podaj dołączany indeks:"))};
  c.summary = "joins item DOLACZANY into item GLOWNY in the data set: its product and stock cards added to the main "
              "item's and deleted (taking the main index where the main item has none), its other records given the "
              "main index; nothing changes unless every table opens exclusively";
  c.run = RunRazemsww;
  return c;
}

}  // namespace
}  // namespace item_index_merge

checks::CheckSpec ItemIndexMerge() {
  // Built once on the first call; each caller gets a copy.
  static const checks::CheckSpec spec = item_index_merge::MakeRazemsww();
  return spec;
}

// Both callbacks ignore their arguments and the check's outcome, and return an empty value.
void ConnectItemIndexChange(shell::Session& session) {
  session.callbacks().Register("ZMSWW", [](shell::Session& s, std::vector<xb::Value>&) {
    (void)checks::RunFromMenu(s, ItemIndexChange());
    return xb::Value();
  });
  session.callbacks().Register("RAZEMSWW", [](shell::Session& s, std::vector<xb::Value>&) {
    (void)checks::RunFromMenu(s, ItemIndexMerge());
    return xb::Value();
  });
}

}  // namespace maintenance
