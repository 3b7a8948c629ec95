// ZMSWW3: an item index changed (cards merged where the new index has
// them) in every data set of every branch of the installation.  The list of
// (table, directory) comes from the installation's data-set tables; every
// record change goes into the current data set's repair journal naming the
// directory, so that one undo takes back the whole run.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "checks/repair_run.h"
#include "console/screen.h"
#include "console/text.h"
#include "data/dictionary.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "maintenance/data_set_catalogue.h"
#include "maintenance/item_index_all.h"
#include "maintenance/item_index_resume.h"
#include "maintenance/item_index_tables.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/datasets.h"
#include "shell/frame.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace maintenance {

namespace item_index_all {
namespace {

using console::Text;
namespace ids = data::ids;

// A table of the change across data sets: its label in the report, how its
// records are found, and the system that keeps it.
struct AllTable {
  // Table id; Find looks entries up by it, and DataSetTables pairs it with `system` and checks it
  // against the dictionary entry's directory key.
  int id;
  // Name written into report lines, padded to 40 columns after the directory.
  const char* label;
  // Character field that holds the item index; its width in the opened table sets how the old and
  // new index are padded, and a table without it is reported with "brak pola" and left unchanged.
  const char* field;
  // Passed unchanged as the fourth member of the ItemTable handed to Rekey and RecordsOf.
  int order;
  // A data set contributes this table only when this number is in the data set's list of systems.
  int system;
};

// Walked in full for every pair; KC and KM entries take the merging paths in ChangeAll::Table, and
// every other entry is rekeyed in place.
constexpr AllTable kAllTables[] = {
    {ids::kOpakzle, "S_OPAKZLE", "INDEKS", 0, 1},  {ids::kKcnazwy, "KCNAZWY", "SWW", 1, 5},
    {ids::kFakturyp, "S_FAKTURYP", "INDEKS", 0, 1}, {ids::kUmowyp, "S_UMOWYP", "INDEKS", 0, 2},
    {ids::kDostawyp, "S_DOSTAWYP", "SWW", 0, 2},   {ids::kZamowp, "S_ZAMOWP", "INDEKS", 0, 1},
    {ids::kDokorp, "S_DOKORP", "SWW", 0, 2},       {ids::kFakorp, "S_FAKORP", "INDEKS", 0, 1},
    {ids::kKcKli, "S_KC_KLI", "SWW", 0, 2},        {ids::kKc, "KC", "SWW", 1, 5},
    {ids::kKm, "KM", "SWW", 2, 5},                 {ids::kKmp, "S_KMP", "SWW", 0, 5},
    {ids::kObp, "OBP", "SWW", 3, 5},               {ids::kDop, "DOKP", "SWW", 3, 5},
    {ids::kArp, "ARCHP", "SWW", 3, 5},             {ids::kKmr, "KMR", "SWW", 1, 5},
    {ids::kOpakws, "S_OPAKWS", "INDEKS", 0, 1},    {ids::kOpakwz, "S_OPAKWZ", "INDEKS", 0, 1},
    {ids::kOpakzs, "S_OPAKZS", "INDEKS", 0, 1},    {ids::kCennik, "CE", "SWW", 0, 8},
    {ids::kKlCen, "S_KL_CEN", "INDEKS", 0, 1},     {ids::kOpakzz, "S_OPAKZZ", "INDEKS", 0, 1},
};

// Linear search that returns nullptr for an unknown id; ChangeAll::Table dereferences the result
// unchecked, and its places come only from AllDataSetTables, whose ids are all drawn from
// kAllTables.
const AllTable* Find(int id) {
  for (const AllTable& t : kAllTables) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

// Drops trailing spaces only, so "T01  " becomes "T01"; an empty or all-space string gives ""
// because npos maps to length 0.
std::string TrimmedEnd(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(0, e == std::string_view::npos ? 0 : e + 1));
}

}  // namespace
}  // namespace item_index_all

namespace iia = item_index_all;

// Turns kAllTables into (id, system) pairs and hands them to the generic walk.
std::vector<TableInDirectory> AllDataSetTables(shell::Session& s) {
  std::vector<SystemTable> wanted;
  for (const iia::AllTable& t : iia::kAllTables) wanted.push_back({t.id, t.system});
  return DataSetTables(s, wanted);
}

// A (table, directory) is kept when the data set's systems include the table's system and the
// table's dictionary entry has this directory's type as its dir_key.
std::vector<TableInDirectory> DataSetTables(shell::Session& s, const std::vector<SystemTable>& wanted) {
  std::vector<TableInDirectory> out;
  for (const CatalogueDataSet& set : DataSetCatalogue(s)) {
    for (const auto& [type, path] : set.directories) {
      for (const SystemTable& t : wanted) {
        if (!shell::InNumberList(set.systems, t.system)) continue;
        // A table id without a dictionary entry yields no place.
        const std::optional<data::Entry> e = data::VELTFILE(s, t.id);
        if (e && e->dir_key == type) out.push_back({t.id, path});
      }
    }
  }
  // Orders by id, then directory, so every directory of one table is visited before the next
  // table, and so repeats sit next to each other for unique.
  std::sort(out.begin(), out.end(), [](const TableInDirectory& a, const TableInDirectory& b) {
    return a.id != b.id ? a.id < b.id : a.directory < b.directory;
  });
  // std::unique removes only adjacent repeats; two data sets sharing ZES1/ with KC give one KC
  // place here.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const TableInDirectory& a, const TableInDirectory& b) {
                          return a.id == b.id && a.directory == b.directory;
                        }),
            out.end());
  return out;
}

namespace item_index_all {
namespace {

// Opens table `id` from `directory` exclusively; nullptr when it cannot be.
xb::Table* OpenIn(shell::Session& s, int id, const std::string& directory) {
  std::optional<data::Entry> e = data::VELTFILE(s, id);
  if (!e) return nullptr;
  // The entry is prepared with `directory` before DBFOPEN opens it in mode "XE"; the open failure
  // status is discarded, so every failure reads as nullptr.
  data::VELTPREPARE(s, *e, {}, std::nullopt, directory);
  xb::Status failure;
  if (!data::DBFOPEN(s, e, "XE", &failure)) return nullptr;
  return data::Areas(s).table(id);
}

// Per-run worker: Table is called once for each (place, pair), writing through the shared
// RepairRun and consulting HalfMerges read before the run opened.
class ChangeAll {
 public:
  ChangeAll(shell::Session& s, checks::CheckIo& io, checks::RepairRun& run, const HalfMerges& half)
      : s_(s), io_(io), run_(run), half_(half) {}

  // One (table, directory) for one pair; an error is the journal's.
  xb::Status Table(const TableInDirectory& place, const std::string& from, const std::string& to) {
    const AllTable& spec = *Find(place.id);
    xb::Table* t = OpenIn(s_, place.id, place.directory);
    // An unopenable table does not fail the run: it is reported, counted for the closing summary,
    // and OK is returned.
    if (!t) {
      io_.Report(Text("Nie otwarto zbioru:") + place.directory + shell::PadRight(spec.label, 40));
      ++not_opened_;
      return xb::Status::Ok();
    }
    // Set before any record is planned, so the journal entries of this table name its directory
    // and one undo can find them.
    run_.journal().SetDirectory(*t, place.directory);
    // Width 0 when the field is missing; otherwise both strings are padded to the stored width,
    // e.g. width 20 turns "T000001" into "T000001" plus 13 spaces.
    const int width = t->FieldIndex(spec.field) < 0
                          ? 0
                          : static_cast<int>(t->fields()[static_cast<size_t>(t->FieldIndex(spec.field))].len);
    const std::string old = shell::PadRight(TrimmedEnd(from), width), now = shell::PadRight(TrimmedEnd(to), width);
    xb::Status st;
    const ItemTable item{spec.id, spec.label, spec.field, spec.order, true};
    if (width == 0) {
      io_.Report(place.directory + shell::PadRight(spec.label, 40) + " - brak pola " + spec.field);
    } else if (place.id == ids::kKc) {
      st = ProductCards(*t, item, old, now, place.directory);
    } else if (place.id == ids::kKm) {
      st = StockCards(*t, item, old, now, place.directory);
    } else {
      auto n = Rekey(run_, *t, item, old, now);
      if (n.ok()) io_.Report(place.directory + shell::PadRight(spec.label, 40) + " - " + std::to_string(*n) + " " + spec.field);
      st = n.status();
    }
    // The table's planned records are written before it closes.
    const xb::Status written = run_.Commit();
    if (st.ok()) st = written;
    data::VELTCLOSE(s_, place.id);
    // Runs only after KM succeeded and closed, and uses old and now padded to KM's field width.
    if (st.ok() && place.id == ids::kKm) st = Inventory(place.directory, old, now);
    return st;
  }

  int not_opened() const { return not_opened_; }

 private:
  // With no card under the new index the old cards are simply rekeyed; otherwise every old card is
  // added into the first new card and removed.
  xb::Status ProductCards(xb::Table& kc, const ItemTable& spec, const std::string& old, const std::string& now,
                          const std::string& dir) {
    auto news = RecordsOf(kc, spec, now);
    if (!news.ok()) return news.status();
    auto olds = RecordsOf(kc, spec, old);
    if (!olds.ok()) return olds.status();
    if (news->empty()) {
      auto n = Rekey(run_, kc, spec, old, now);
      if (n.ok()) io_.Report(dir + shell::PadRight("KC", 40) + " - " + std::to_string(*n) + " SWW");
      return n.status();
    }
    for (uint32_t r : *olds) {
      // True when an earlier killed run already began this merge, so AddAndRemove does not add the
      // sums a second time.
      const bool sums_in = half_.Begun(kc, "KC", dir, news->front(), r);
      XB_RETURN_IF_ERROR(AddAndRemove(run_, io_, kc, news->front(), r, ProductCardSums(), sums_in));
    }
    if (!olds->empty()) io_.Report(dir + shell::PadRight("KC", 40) + Text(" - 0 połączono"));
    return xb::Status::Ok();
  }

  // Each old stock card merges into a new card of the same MAGAZYN value, or is renamed when that
  // warehouse has none.
  xb::Status StockCards(xb::Table& km, const ItemTable& spec, const std::string& old, const std::string& now,
                        const std::string& dir) {
    auto news = RecordsOf(km, spec, now);
    if (!news.ok()) return news.status();
    auto olds = RecordsOf(km, spec, old);
    if (!olds.ok()) return olds.status();
    const int wh = km.FieldIndex("MAGAZYN");
    // Gives "" when MAGAZYN is missing or the record cannot be read, so then every new card
    // matches.
    const auto warehouse = [&](uint32_t r) {
      return wh >= 0 && km.GoTo(r).ok() ? std::string(km.FieldBytes(wh)) : std::string();
    };
    uint64_t deleted = 0, merged = 0, renamed = 0;
    for (uint32_t o : *olds) {
      uint32_t into = 0;
      for (uint32_t n : *news) {
        // Keeps scanning, so with several same-warehouse new cards the last one is chosen.
        if (warehouse(n) == warehouse(o)) into = n;
      }
      if (into) {
        const bool sums_in = half_.Begun(km, "KM", dir, into, o);
        XB_RETURN_IF_ERROR(AddAndRemove(run_, io_, km, into, o, StockCardSums(), sums_in));
        ++deleted;
        ++merged;
      } else {
        // Planned only; written by the Commit in Table.
        XB_RETURN_IF_ERROR(run_.Plan(km, o, {{"SWW", xb::Value::Char(now)}}));
        ++renamed;
      }
    }
    io_.Report(dir + shell::PadRight("KM", 40) + " - " + std::to_string(deleted) + Text(" połączono ") +
               std::to_string(merged));
    io_.Report(dir + shell::PadRight("KM", 40) + " - " + std::to_string(renamed) + " SWW");
    return xb::Status::Ok();
  }

  // INWENT.DBF and IWKMP.DBF beside the stock cards.
  xb::Status Inventory(const std::string& dir, const std::string& old, const std::string& now) {
    for (const auto& [id, label] : {std::pair{ids::kIm, "INWENT"}, std::pair{ids::kIwkmp, "IWKMP"}}) {
      xb::Table* t = OpenIn(s_, id, dir);
      if (!t) continue;
      run_.journal().SetDirectory(*t, dir);
      auto n = Rekey(run_, *t, {id, label, "SWW", 0, false}, old, now);
      // Commit and close come before either error is returned, so the table is never left open;
      // the commit's error is reported ahead of Rekey's.
      const xb::Status written = run_.Commit();
      data::VELTCLOSE(s_, id);
      XB_RETURN_IF_ERROR(written);
      XB_RETURN_IF_ERROR(n.status());
      io_.Report(dir + shell::PadRight(label, 40) + " - " + std::to_string(*n) + " SWW");
    }
    return xb::Status::Ok();
  }

  shell::Session& s_;
  checks::CheckIo& io_;
  checks::RepairRun& run_;
  const HalfMerges& half_;
  // Counts per call to Table, so a table missing from one directory counts once for each pair.
  int not_opened_ = 0;
};

// A pair of the change, and its record in the list file (0: typed).
struct Pair {
  std::string from, to;
  // Record of the pair in the list file, deleted after the pair is done; 0 for a typed pair, which
  // has no list.
  uint32_t recno = 0;
};

// Relative to the working directory; FileExistsCi and ResolvePathCi find it in any letter case.
constexpr const char* kListFile = "ROBSWW.dbf";
// The list's width of an index when the warehouse template cannot say.
constexpr int kListWidth = 20;

shell::Question ListConfirmation() {
  shell::Question q;
  q.id = "potwierdzenie";
  q.text = Text(
      "Globalna zmiana i łączenie indeksu- całość wg listy w zbiorze;Funkcja zmienia indeksy wg zbioru ROBSWW;Nie "
      "sprawdza, czy nowy indeks istnieje;Po zmianie indeksu ze zbioru jest kasowany rekord odpowiadający parze "
      "zmienianych indeksów");
  q.buttons = {"Rezygnacja", Text("Wykonać")};
  q.values = {"rezygnacja", "wykonac"};
  // RunZmsww3 goes on only when Ask returns 2.
  q.unattended = 2;
  return q;
}

// The list file of the working directory, made when missing; opened
// exclusively.
xb::Result<std::unique_ptr<xb::Table>> OpenList() {
  if (!xb::FileExistsCi(kListFile)) {
    XB_RETURN_IF_ERROR(xb::Table::Create(kListFile, {{"STARYSWW", 'C', kListWidth, 0}, {"NOWYSWW", 'C', kListWidth, 0}}));
  }
  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kExclusive;
  return xb::Table::Open(xb::ResolvePathCi(kListFile), opts);
}

// Gathers the pairs, builds the places once, then changes every place for each pair in order
// inside one RepairRun that is finished even after an error.
checks::Outcome RunZmsww3(shell::Session& s, checks::CheckIo& io, bool from_list) {
  shell::Procedure proc(s, "ZMSWW3", __LINE__);
  const console::Attr attr = s.Std(shell::C_S);
  const int width = 25;
  std::vector<Pair> pairs;
  std::unique_ptr<xb::Table> list;
  if (from_list) {
    auto opened = OpenList();
    if (!opened.ok()) {
      io.Tell(Text("Nie otwarto zbioru ROBSWW;") + data::ReasonText(opened.status()));
      return checks::Outcome::kFailed;
    }
    list = std::move(*opened);
    const int old_field = list->FieldIndex("STARYSWW"), new_field = list->FieldIndex("NOWYSWW");
    // Stops at once when either field is missing; deleted or unreadable records, blank old indexes
    // and pairs mapping an index to itself are skipped.
    for (uint32_t r = 1; old_field >= 0 && new_field >= 0 && r <= list->RecCount(); ++r) {
      if (!list->GoTo(r).ok() || list->Deleted()) continue;
      Pair p{TrimmedEnd(list->FieldBytes(old_field)), TrimmedEnd(list->FieldBytes(new_field)), r};
      if (!p.from.empty() && p.from != p.to) pairs.push_back(p);
    }
    // Either a refusal or an empty pair list stops before the report, the journal or any table is
    // touched.
    if (io.Ask(ListConfirmation()) != 2 || pairs.empty()) return checks::Outcome::kStopped;
  } else {
    const auto from = io.AskText(ItemQuestion("stary", "Stary:"), [&] {
      return EnterItem(s, Text("Wybierz indeks:  "), "Stary:", width);
    });
    const auto to = io.AskText(ItemQuestion("nowy", "Nowy: "), [&] {
      return EnterItem(s, Text("Wybierz indeks:  "), "Nowy: ", width);
    });
    // Stops when either answer is missing or blank after trimming, or when both are the same
    // index.
    if (!from || !to || TrimmedEnd(*from).empty() || TrimmedEnd(*from) == TrimmedEnd(*to) || TrimmedEnd(*to).empty())
      return checks::Outcome::kStopped;
    pairs.push_back({TrimmedEnd(*from), TrimmedEnd(*to), 0});
  }
  reports::OTW_RAPORT(s, false);
  io.Report("start");
  io.Paint([&](console::Screen& scr) {
    scr.Box(5, 5, 15, 75, console::kFrameSingle, attr, true);
    scr.Write(8, 10, Text("Tworzenie tablicy zbiorów"), attr);
  });
  const std::vector<TableInDirectory> places = AllDataSetTables(s);
  io.Paint([&](console::Screen& scr) { scr.Write(13, 10, "Przerwanie funkcji -ESC", attr); });
  // A merge an earlier run was killed amid is finished, not made twice.
  const HalfMerges half = HalfMerges::Read(s, "ZMSWW3");
  // Opened after HalfMerges is read, so the state of a killed run is read before this run journals
  // anything.
  auto run = checks::RepairRun::Open(s, io, "ZMSWW3");
  if (!run) return checks::Outcome::kFailed;
  ChangeAll change(s, io, *run, half);
  xb::Status st;
  bool stopped = false;
  uint64_t done = 0;
  // Progress denominator, e.g. 40 places and 3 pairs give 120 steps.
  const uint64_t total = places.size() * pairs.size();
  for (size_t n = 0; n < pairs.size() && st.ok() && !stopped; ++n) {
    const Pair& pair = pairs[n];
    const std::string line = "Stary:" + pair.from + "    Nowy:" + pair.to;
    io.Report(line);
    for (const TableInDirectory& place : places) {
      // An error leaves the loop before Step and before the pair's list record is deleted.
      st = change.Table(place, pair.from, pair.to);
      if (!st.ok()) break;
      // A true return from Step marks the run stopped and ends both loops.
      if (io.Step(++done, total, [&](console::Screen& scr) {
            scr.Write(6, 10, line.substr(0, 60), attr);
            scr.Write(7, 10, shell::PadRight(Text("Zmiany w zbiorze: ") + place.directory, 60), attr);
            if (list) {
              scr.Write(13, 55, "rek." + Counted(n + 1, 5) + "/" + Counted(pairs.size(), 5), attr);
            }
          })) {
        io.Report("Przerwano!");
        stopped = true;
        break;
      }
    }
    // A pair done leaves the list; a pair cut short stays for the next run,
    // which finds done what was done.
    if (st.ok() && !stopped && list && !run->dry_run() && list->GoTo(pair.recno).ok()) {
      st = list->Delete();
      if (st.ok()) st = list->Flush();
    }
  }
  // Always called, so the journal is closed on failure too; a table error takes precedence over
  // Finish's own in Failed.
  const xb::Status finished = run->Finish(Text("Globalna zmiana indeksu"));
  if (!st.ok() || !finished.ok()) {
    run->Failed(st.ok() ? finished : st);
    return checks::Outcome::kFailed;
  }
  if (change.not_opened() > 0) io.Report("Nie wykonano zmian w " + std::to_string(change.not_opened()) + " zbiorach");
  io.Report("koniec");
  if (io.interactive()) (void)reports::WYDRAP1(s);
  if (stopped) return checks::Outcome::kStopped;
  // A stop wins over the counts; otherwise kFound only when the run changed records.
  return run->changed() > 0 ? checks::Outcome::kFound : checks::Outcome::kNothingFound;
}

checks::CheckSpec MakeZmsww3List() {
  checks::CheckSpec c;
  c.name = "zmiana-indeksu-wg-listy";
  c.menu_path = {"3 Funkcje inne", "3 Zmiana indeksu", Text("4 Globalna zmiana i łączenie indeksu- całość wg listy w zbiorze")};
  c.procedure = "ZMSWW3";
  c.repair = true;
  c.questions = {ListConfirmation()};
  c.summary = "as zmiana-indeksu-wszedzie for every pair STARYSWW, NOWYSWW of ROBSWW.dbf in the working directory, "
              "in record order; each pair done is deleted from the list";
  c.run = [](shell::Session& s, checks::CheckIo& io) { return RunZmsww3(s, io, true); };
  return c;
}

checks::CheckSpec MakeZmsww3() {
  checks::CheckSpec c;
  c.name = "zmiana-indeksu-wszedzie";
  c.menu_path = {"3 Funkcje inne", "3 Zmiana indeksu", Text("3 Globalna zmiana i łączenie indeksu- całość")};
  c.procedure = "ZMSWW3";
  c.repair = true;
  c.questions = {ItemQuestion("stary", "Stary:"), ItemQuestion("nowy", "Nowy: ")};
  c.summary = "gives item STARY the index NOWY in every data set of every branch, adding its product and stock cards "
              "to those of NOWY where NOWY has them; tables that cannot be opened are reported and left";
  c.run = [](shell::Session& s, checks::CheckIo& io) { return RunZmsww3(s, io, false); };
  return c;
}

}  // namespace
}  // namespace item_index_all

// Built once on first use; callers receive copies.
checks::CheckSpec ItemIndexChangeEverywhere() {
  static const checks::CheckSpec spec = item_index_all::MakeZmsww3();
  return spec;
}

checks::CheckSpec ItemIndexChangeByList() {
  static const checks::CheckSpec spec = item_index_all::MakeZmsww3List();
  return spec;
}

void ConnectItemIndexChangeEverywhere(shell::Session& session) {
  session.callbacks().Register("ZMSWW3", [](shell::Session& s, std::vector<xb::Value>& args) {
    // Only a logical true first argument selects the list variant; no arguments, a non-logical or
    // a false one select the typed change.
    const bool from_list = !args.empty() && args[0].is_logical() && args[0].logical();
    (void)checks::RunFromMenu(s, from_list ? ItemIndexChangeByList() : ItemIndexChangeEverywhere());
    return xb::Value();
  });
}

}  // namespace maintenance
