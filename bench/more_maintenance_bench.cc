// More maintenance functions over a demo installation made with items
// shared between its data sets (mzdemo --shared-items 20), each run whole as
// its batch run with --apply runs it (in process, through the batch side of
// the check interface, every record change through the repair journal)
// against a bare engine pass doing the same reads and writes without the
// journal, the checks interface or any screen.
//
//   BM_BareMerge / BM_Merge           laczenie-indeksow: the item with the
//       second most turnover lines joined into the one with the most (bare:
//       the same tables opened exclusively with their indexes, the same
//       records found, the sums added to the main cards, the joined cards
//       blanked and deleted, the other records given the main index, each
//       under its lock)
//   BM_BareEverywhere / BM_Everywhere zmiana-indeksu-wszedzie: the first
//       product card's item given a new index in every table of every data
//       set (bare: the same tables and directories, each opened exclusively
//       with its indexes, the records rewritten under their locks)
//   BM_BareSerialWidth / BM_SerialWidth dl-nrser: NRSER widened to 25 (bare:
//       the longest serial number read, then data::RebuildTable of the same
//       tables and their indexes built)
//   BM_BareRenumbering / BM_Renumbering  przenumerowanie-dokumentow: the
//       issues (WZ -) of warehouse 001 renumbered whole from 25/0100001 on
//       (bare: the same seeks of headers, lines and new numbers, every record
//       of a document locked before the first is written, the lines then the
//       header given the new number, the series' last number in NR)
//   BM_BareClients / BM_Clients       klienci, tryb symbol: the client tables
//       of the data sets, kClients clients each, read and paired (bare: the
//       same reads and an in-memory pairing; the real run collects into its
//       work table)
//
// Each pass starts from the installation as made (untimed): the files a
// pass changed are copied back and the files it made removed.  The data set
// is made once per process: MZ_BENCH_ITEMS / MZ_BENCH_LINES size it,
// MZ_BENCH_DATA names one made earlier with --shared-items (copied).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/demo_bench.h"
#include "bench/installation_bench.h"
#include "checks/batch_check_io.h"
#include "data/dictionary.h"
#include "data/indexes.h"
#include "data/open.h"
#include "data/restructure.h"
#include "data/table_ids.h"
#include "maintenance/client_check.h"
#include "maintenance/data_set_catalogue.h"
#include "maintenance/document_renumbering.h"
#include "maintenance/item_index_all.h"
#include "maintenance/item_index_change.h"
#include "maintenance/item_index_tables.h"
#include "maintenance/serial_number_width.h"
#include "shell/datasets.h"
#include "shell/frame.h"
#include "xbase/cp852.h"
#include "xbase/ntx.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
namespace ids = data::ids;

constexpr uint32_t kClients = 20000;
// Every kOtherTax-th client of the branch's data set has another tax number.
constexpr uint32_t kOtherTax = 500;
constexpr int kSerialWidth = 25;

// The demo installation with shared items and clients, its whole tree kept
// as made.
class SharedInstallation {
 public:
  static SharedInstallation& Get() {
    static SharedInstallation d;
    return d;
  }
  const std::string& error() const {
    return !demo_.error().empty() ? demo_.error() : !error_.empty() ? error_ : kept_->error();
  }
  const std::string& root() const { return demo_.root(); }
  std::string dir() const { return demo_.dir(); }
  bool Reset() { return kept_->Reset(); }

 private:
  SharedInstallation() : demo_("more", "--shared-items 20") {
    if (!demo_.error().empty()) return;
    if (!AddClients()) {
      error_ = "cannot write the clients";
      return;
    }
    kept_.emplace(demo_.root());
  }

  // The same clients in every data set's client table; in the branch's
  // (FIL1) every kOtherTax-th with another tax number, a pair to report.
  bool AddClients() {
    std::error_code ec;
    for (const fs::directory_entry& set : fs::directory_iterator(fs::path(root()) / "QX" / "DANE", ec)) {
      const fs::path file = set.path() / "KLIENCI.DBF";
      if (!fs::exists(file)) continue;
      const bool branch = set.path().filename() == "FIL1";
      auto t = xb::Table::Open(file.string(), {.mode = xb::ShareMode::kExclusive});
      if (!t.ok()) return false;
      for (uint32_t i = 1; i <= kClients; ++i) {
        char symbol[16], tax[16];
        std::snprintf(symbol, sizeof symbol, "K%06u", i);
        const unsigned long long number = branch && i % kOtherTax == 0 ? 9000000000ull - i : 5000000000ull + i;
        std::snprintf(tax, sizeof tax, "%010llu", number);
        if (!(*t)->Append().ok() || !(*t)->Put("KLIENT", xb::Value::Char(symbol)).ok() ||
            !(*t)->Put("NIP", xb::Value::Char(tax)).ok()) {
          return false;
        }
      }
      if (!(*t)->Close().ok()) return false;
    }
    return !ec;
  }

  bench::DemoDataSet demo_;
  std::string error_;
  std::optional<bench::KeptTree> kept_;
};

using bench::HostOf;
using bench::OpenHeld;

// The index files of a table as the dictionary names them, else the ones
// beside it under its own name.
std::vector<std::string> IndexFilesOf(const std::string& host, const data::Entry& e) {
  if (e.indexes.empty()) return bench::OwnIndexFiles(host);
  std::vector<std::string> found;
  for (const data::IndexSpec& i : e.indexes) found.push_back(data::IndexPath(host, i));
  return found;
}

// Writes `value` into `field` of each record, under the record's lock.
uint64_t WriteEach(xb::Table& t, const std::vector<uint32_t>& records, int field, const std::string& value) {
  uint64_t n = 0;
  for (uint32_t r : records) {
    auto locked = t.LockRecord(r, true);
    if (!locked.ok() || !*locked || !t.GoTo(r).ok()) continue;
    if (t.Put(field, xb::Value::Char(value)).ok() && t.Flush().ok()) ++n;
    (void)t.UnlockRecord(r);
  }
  return n;
}

// The sums of `from` added to `into`, then `from` blanked and deleted, each
// record in one write under its lock.
bool AddAndBlank(xb::Table& t, uint32_t into, uint32_t from, const std::vector<std::string>& sums) {
  std::vector<std::pair<int, double>> added;
  if (!t.GoTo(from).ok()) return false;
  for (const std::string& f : sums) {
    const int i = t.FieldIndex(f);
    if (i >= 0) added.emplace_back(i, t.GetNumber(i));
  }
  auto locked = t.LockRecord(into, true);
  if (!locked.ok() || !*locked || !t.GoTo(into).ok()) return false;
  for (const auto& [i, v] : added) (void)t.Put(i, xb::Value::Num(t.GetNumber(i) + v));
  if (!t.Flush().ok()) return false;
  (void)t.UnlockRecord(into);
  locked = t.LockRecord(from, true);
  if (!locked.ok() || !*locked || !t.GoTo(from).ok()) return false;
  for (size_t f = 0; f < t.fields().size(); ++f) {
    if (t.fields()[f].type != 'M') (void)t.PutRaw(static_cast<int>(f), std::string(t.fields()[f].len, ' '));
  }
  const bool ok = t.Delete().ok() && t.Flush().ok();
  (void)t.UnlockRecord(from);
  return ok;
}

uint64_t RunBatch(const checks::CheckSpec& spec, std::map<std::string, std::string> answers, std::string* told) {
  return bench::RunAsBatch(SharedInstallation::Get().root(), spec, std::move(answers), told);
}

void Bench(benchmark::State& state, const std::function<uint64_t(std::string*)>& pass) {
  SharedInstallation& d = SharedInstallation::Get();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  uint64_t result = 0;
  std::string told;
  for (auto _ : state) {
    state.PauseTiming();
    if (!d.Reset()) return state.SkipWithError("cannot put the installation back");
    state.ResumeTiming();
    result = pass(&told);
    if (result == 0) {
      std::fprintf(stderr, "%s", told.c_str());
      return state.SkipWithError("the pass changed nothing");
    }
  }
  state.counters["result"] = static_cast<double>(result);
}

// --- laczenie-indeksow -----------------------------------------------------

struct MergeTable {
  maintenance::ItemTable spec;
  std::string host;
  std::vector<std::string> indexes;
};

struct Merge {
  std::string main, joined;  // padded to the width of KC's SWW
  std::vector<MergeTable> tables;
};

// The two items with the most turnover lines, and the merge's tables.
const Merge& TheMerge() {
  static const Merge m = [] {
    Merge out;
    SharedInstallation& d = SharedInstallation::Get();
    if (!d.error().empty()) return out;
    auto obp = xb::Table::Open(d.dir() + "OBRP.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
    if (!obp.ok()) return out;
    std::map<std::string, uint32_t> lines;
    const int sww = (*obp)->FieldIndex("SWW");
    for (uint32_t r = 1; r <= (*obp)->RecCount(); ++r) {
      if ((*obp)->GoTo(r).ok()) ++lines[std::string((*obp)->FieldBytes(sww))];
    }
    std::vector<std::pair<uint32_t, std::string>> by_lines;
    for (const auto& [item, n] : lines) by_lines.emplace_back(n, item);
    std::sort(by_lines.rbegin(), by_lines.rend());
    if (by_lines.size() < 2) return out;
    out.main = by_lines[0].second;
    out.joined = by_lines[1].second;
    bench::Headless h(d.root());
    for (const maintenance::ItemTable& t : maintenance::ChangeTables(h.session, true)) {
      std::optional<data::Entry> e = data::VELTFILE(h.session, t.id);
      if (!e) continue;
      data::VELTPREPARE(h.session, *e);
      MergeTable mt{t, HostOf(h.session, e->directory + e->file), {}};
      if (mt.host.empty()) continue;
      mt.indexes = IndexFilesOf(mt.host, *e);
      out.tables.push_back(std::move(mt));
    }
    return out;
  }();
  return m;
}

uint64_t BareMerge() {
  const Merge& m = TheMerge();
  std::vector<std::unique_ptr<xb::Table>> held;
  for (const MergeTable& t : m.tables) {
    held.push_back(OpenHeld(t.host, t.indexes));
    if (!held.back()) return 0;
  }
  uint64_t written = 0;
  for (size_t i = 0; i < m.tables.size(); ++i) {
    const maintenance::ItemTable& spec = m.tables[i].spec;
    xb::Table& t = *held[i];
    const int f = t.FieldIndex(spec.field);
    if (f < 0) continue;
    const int width = static_cast<int>(t.fields()[static_cast<size_t>(f)].len);
    const std::string main = shell::PadRight(m.main, width), joined = shell::PadRight(m.joined, width);
    auto joins = maintenance::RecordsOf(t, spec, joined);
    if (!joins.ok()) return 0;
    if (spec.id == ids::kKc || spec.id == ids::kKm) {
      auto mains = maintenance::RecordsOf(t, spec, main);
      if (!mains.ok()) return 0;
      const int wh = t.FieldIndex("MAGAZYN");
      const auto& sums = spec.id == ids::kKc ? maintenance::ProductCardSums() : maintenance::StockCardSums();
      for (uint32_t r : *joins) {
        uint32_t into = 0;
        if (spec.id == ids::kKc) {
          into = mains->empty() ? 0 : mains->front();
        } else if (t.GoTo(r).ok()) {
          const std::string w(t.FieldBytes(wh));
          for (uint32_t c : *mains) {
            if (t.GoTo(c).ok() && t.FieldBytes(wh) == w) into = c;
          }
        }
        if (into == 0) {
          written += WriteEach(t, {r}, f, main);
        } else if (AddAndBlank(t, into, r, sums)) {
          ++written;
        }
      }
    } else {
      written += WriteEach(t, *joins, f, main);
    }
    if (!t.Commit().ok()) return 0;
  }
  return written;
}

void BM_BareMerge(benchmark::State& s) {
  TheMerge();
  Bench(s, [](std::string*) { return BareMerge(); });
}
void BM_Merge(benchmark::State& s) {
  TheMerge();
  Bench(s, [](std::string* told) {
    const Merge& m = TheMerge();
    return RunBatch(maintenance::ItemIndexMerge(), {{"glowny", m.main}, {"dolaczany", m.joined}}, told);
  });
}

// --- zmiana-indeksu-wszedzie -----------------------------------------------

// The field and order of each table of the change, as the function finds
// its records.
struct EverywhereSpec {
  int id;
  const char* field;
  int order;
};
constexpr EverywhereSpec kEverywhere[] = {
    {ids::kOpakzle, "INDEKS", 0}, {ids::kKcnazwy, "SWW", 1}, {ids::kFakturyp, "INDEKS", 0},
    {ids::kUmowyp, "INDEKS", 0},  {ids::kDostawyp, "SWW", 0}, {ids::kZamowp, "INDEKS", 0},
    {ids::kDokorp, "SWW", 0},     {ids::kFakorp, "INDEKS", 0}, {ids::kKcKli, "SWW", 0},
    {ids::kKc, "SWW", 1},         {ids::kKm, "SWW", 2},        {ids::kKmp, "SWW", 0},
    {ids::kObp, "SWW", 3},        {ids::kDop, "SWW", 3},       {ids::kArp, "SWW", 3},
    {ids::kKmr, "SWW", 1},        {ids::kOpakws, "INDEKS", 0}, {ids::kOpakwz, "INDEKS", 0},
    {ids::kOpakzs, "INDEKS", 0},  {ids::kCennik, "SWW", 0},    {ids::kKlCen, "INDEKS", 0},
    {ids::kOpakzz, "INDEKS", 0},
};

struct Place {
  maintenance::ItemTable spec;
  std::string host;
  std::vector<std::string> indexes;
};

struct Everywhere {
  std::string from, to;
  std::vector<Place> places;
};

Place PlaceOf(shell::Session& s, int id, const std::string& directory, const char* field, int order) {
  Place p{{id, "", field, order, true}, {}, {}};
  std::optional<data::Entry> e = data::VELTFILE(s, id);
  if (!e) return p;
  data::VELTPREPARE(s, *e, {}, std::nullopt, directory);
  p.host = HostOf(s, e->directory + e->file);
  if (!p.host.empty()) p.indexes = IndexFilesOf(p.host, *e);
  return p;
}

// The first product card's item (shared with the other data sets) and every
// (table, directory) of the change, with the inventories beside the stock
// cards, in the order the function goes through them.
const Everywhere& TheEverywhere() {
  static const Everywhere c = [] {
    Everywhere out;
    SharedInstallation& d = SharedInstallation::Get();
    if (!d.error().empty()) return out;
    auto kc = xb::Table::Open(d.dir() + "KC.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
    if (!kc.ok() || !(*kc)->GoTo(1).ok()) return out;
    out.from = std::string((*kc)->FieldBytes((*kc)->FieldIndex("SWW")));
    out.from.erase(out.from.find_last_not_of(' ') + 1);
    out.to = "BENCH-WSZEDZIE";
    bench::Headless h(d.root());
    for (const maintenance::TableInDirectory& where : maintenance::AllDataSetTables(h.session)) {
      for (const EverywhereSpec& t : kEverywhere) {
        if (t.id != where.id) continue;
        Place p = PlaceOf(h.session, t.id, where.directory, t.field, t.order);
        if (!p.host.empty()) out.places.push_back(std::move(p));
        if (t.id != ids::kKm) continue;
        for (int inv : {ids::kIm, ids::kIwkmp}) {
          Place i = PlaceOf(h.session, inv, where.directory, "SWW", 0);
          if (!i.host.empty()) out.places.push_back(std::move(i));
        }
      }
    }
    return out;
  }();
  return c;
}

uint64_t BareEverywhere() {
  const Everywhere& c = TheEverywhere();
  uint64_t written = 0;
  for (const Place& p : c.places) {
    std::unique_ptr<xb::Table> t = OpenHeld(p.host, p.indexes);
    if (!t) return 0;
    const int f = t->FieldIndex(p.spec.field);
    if (f < 0) continue;
    const int width = static_cast<int>(t->fields()[static_cast<size_t>(f)].len);
    auto records = maintenance::RecordsOf(*t, p.spec, shell::PadRight(c.from, width));
    if (!records.ok()) return 0;
    written += WriteEach(*t, *records, f, shell::PadRight(c.to, width));
    if (!t->Commit().ok()) return 0;
  }
  return written;
}

void BM_BareEverywhere(benchmark::State& s) {
  TheEverywhere();
  Bench(s, [](std::string*) { return BareEverywhere(); });
}
void BM_Everywhere(benchmark::State& s) {
  TheEverywhere();
  Bench(s, [](std::string* told) {
    const Everywhere& c = TheEverywhere();
    return RunBatch(maintenance::ItemIndexChangeEverywhere(), {{"stary", c.from}, {"nowy", c.to}}, told);
  });
}

// --- dl-nrser --------------------------------------------------------------

struct SerialTable {
  int id;
  const char* key;
  const char* name;
};
constexpr SerialTable kSerialTables[] = {
    {ids::kObp, "05_DO1", "OBRP"}, {ids::kDop, "05_DO1", "DOKP"}, {ids::kArp, "09_MAG", "ARCHP"},
    {ids::kKmp, "05_BA2", "KMP"}};

uint64_t BareSerialWidth() {
  bench::Headless h(SharedInstallation::Get().root());
  uint64_t widened = 0;
  size_t longest = 0;
  std::vector<std::pair<const SerialTable*, data::Entry>> entries;
  for (const SerialTable& st : kSerialTables) {
    std::optional<data::Entry> e = data::VELTFILE(h.session, st.id);
    if (!e) return 0;
    for (data::FieldSpec& f : e->fields) {
      if (f.name == "NRSER") {
        f.width = kSerialWidth;
        f.width_as.clear();
      }
    }
    data::VELTPREPARE(h.session, *e, {}, std::nullopt, data::DrivePath(h.session, st.key));
    entries.emplace_back(&st, std::move(*e));
  }
  // The longest serial number, read before anything changes.
  for (const auto& [st, e] : entries) {
    const std::string host = HostOf(h.session, e.directory + e.file);
    if (host.empty()) continue;
    auto t = xb::Table::Open(host, {.mode = xb::ShareMode::kShared, .read_only = true});
    if (!t.ok()) return 0;
    const int f = (*t)->FieldIndex("NRSER");
    if (f < 0) continue;
    for (xb::Status s = (*t)->GoTop(); s.ok() && !(*t)->Eof(); s = (*t)->Skip(1)) {
      if ((*t)->Deleted()) continue;
      const std::string_view serial = (*t)->FieldBytes(f);
      const size_t end = serial.find_last_not_of(' ');
      longest = std::max(longest, end == std::string_view::npos ? 0 : end + 1);
    }
  }
  if (longest > static_cast<size_t>(kSerialWidth)) return 0;
  for (const auto& [st, e] : entries) {
    const std::string host = HostOf(h.session, e.directory + e.file);
    if (host.empty()) continue;
    auto t = xb::Table::Open(host, {.mode = xb::ShareMode::kExclusive});
    if (!t.ok()) return 0;
    data::StructureChange change;
    change.fields = (*t)->fields();
    for (xb::FieldDef& fd : change.fields) {
      if (xb::cp852::Upper(fd.name) == "NRSER" && fd.len < kSerialWidth) fd.len = kSerialWidth, change.needed = true;
    }
    if (!change.needed) continue;
    std::vector<std::string> index_files;
    for (const data::IndexSpec& i : e.indexes) index_files.push_back(data::IndexPath(host, i));
    if (!data::RebuildTable(h.session, **t, change, index_files, st->name).ok()) return 0;
    t->reset();
    auto reopened = xb::Table::Open(host, {.mode = xb::ShareMode::kExclusive});
    if (!reopened.ok() || !data::BuildIndexes(h.session, **reopened, e, e.directory).ok()) return 0;
    ++widened;
  }
  return widened;
}

void BM_BareSerialWidth(benchmark::State& s) {
  Bench(s, [](std::string*) { return BareSerialWidth(); });
}
void BM_SerialWidth(benchmark::State& s) {
  Bench(s, [](std::string* told) {
    return RunBatch(maintenance::SerialNumberWidthChange(), {{"dlugosc", std::to_string(kSerialWidth)}}, told);
  });
}

// --- klienci ---------------------------------------------------------------

struct BareClient {
  std::string symbol, tax;
};

uint64_t BareClients() {
  bench::Headless h(SharedInstallation::Get().root());
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<BareClient> collected;
  std::set<std::string> read;
  for (const maintenance::CatalogueDataSet& set : maintenance::DataSetCatalogue(h.session)) {
    const std::string dir = set.Directory("04_BA0");
    if (dir.empty()) continue;
    std::optional<data::Entry> e = data::VELTFILE(h.session, ids::kKl);
    if (!e) return 0;
    data::VELTPREPARE(h.session, *e, {}, std::nullopt, dir);
    const std::string host = HostOf(h.session, e->directory + e->file);
    if (host.empty() || !read.insert(xb::cp852::Upper(host)).second) continue;
    auto t = xb::Table::Open(host, {.mode = xb::ShareMode::kExclusive});
    if (!t.ok()) return 0;
    const int symbol = (*t)->FieldIndex("KLIENT"), tax = (*t)->FieldIndex("NIP");
    for (uint32_t r = 1; r <= (*t)->RecCount(); ++r) {
      if (!(*t)->GoTo(r).ok()) return 0;
      if ((*t)->Deleted()) continue;
      BareClient c{shell::PadRight(std::string((*t)->FieldBytes(symbol)), 15),
                   shell::PadRight(std::string((*t)->FieldBytes(tax)), 14)};
      if (seen.insert({c.symbol, c.tax}).second) collected.push_back(std::move(c));
    }
  }
  std::stable_sort(collected.begin(), collected.end(),
                   [](const BareClient& a, const BareClient& b) { return a.symbol < b.symbol; });
  uint64_t pairs = 0;
  for (size_t i = 0; i + 1 < collected.size(); ++i) {
    if (collected[i].symbol == collected[i + 1].symbol && collected[i].tax != collected[i + 1].tax) ++pairs;
  }
  return pairs;
}

void BM_BareClients(benchmark::State& s) {
  Bench(s, [](std::string*) { return BareClients(); });
}
void BM_Clients(benchmark::State& s) {
  Bench(s, [](std::string* told) { return RunBatch(maintenance::ClientCheck(), {{"tryb", "symbol"}}, told); });
}

// --- przenumerowanie-dokumentow ---------------------------------------------

constexpr const char* kSeriesWarehouse = "001";
constexpr const char* kSeriesType = "WZ";
constexpr const char* kSeriesSign = "-";
constexpr size_t kNumberWidth = 10;

struct DocTable {
  std::string host;
  std::vector<std::string> indexes;
};

struct Renumbering {
  std::string series;            // "M" + warehouse + type + direction
  std::string from, to, start;   // numbers, padded to kNumberWidth
  DocTable nr, ob, obp;
};

DocTable DocTableOf(shell::Session& s, int id) {
  DocTable t;
  std::optional<data::Entry> e = data::VELTFILE(s, id);
  if (!e) return t;
  data::VELTPREPARE(s, *e);
  t.host = HostOf(s, e->directory + e->file);
  if (!t.host.empty()) t.indexes = IndexFilesOf(t.host, *e);
  return t;
}

// The series' headers in the order of their first key, from the first
// number of the series on.
std::vector<std::pair<uint32_t, std::string>> SeriesHeaders(xb::Table& ob, const std::string& series,
                                                            const std::string& from, const std::string& to) {
  std::vector<std::pair<uint32_t, std::string>> out;
  const int number = ob.FieldIndex("NRDOK");
  if (!ob.SetOrder(1).ok() || !ob.SeekRaw(series + from, true).ok()) return out;
  while (!ob.Eof()) {
    auto key = ob.CurrentKey(1);
    if (!key.ok() || key->compare(0, series.size(), series) != 0) break;
    const std::string n(ob.FieldBytes(number));
    if (n > to) break;
    if (!ob.Deleted()) out.emplace_back(ob.RecNo(), n);
    if (!ob.Skip(1).ok()) break;
  }
  return out;
}

// The warehouse's issues renumbered whole from 25/0100001 on, their old
// numbers being 25/00xxxxx.
const Renumbering& TheRenumbering() {
  static const Renumbering r = [] {
    Renumbering out;
    SharedInstallation& d = SharedInstallation::Get();
    if (!d.error().empty()) return out;
    bench::Headless h(d.root());
    out.series = std::string("M") + kSeriesWarehouse + kSeriesType + kSeriesSign;
    out.nr = DocTableOf(h.session, ids::kNr);
    out.ob = DocTableOf(h.session, ids::kOb);
    out.obp = DocTableOf(h.session, ids::kObp);
    out.from = shell::PadRight("25/0000001", kNumberWidth);
    out.start = shell::PadRight("25/0100001", kNumberWidth);
    auto ob = xb::Table::Open(out.ob.host, {.mode = xb::ShareMode::kShared, .read_only = true});
    if (!ob.ok()) return out;
    for (const std::string& ix : out.ob.indexes) (void)(*ob)->OpenIndex(ix);
    const auto headers = SeriesHeaders(**ob, out.series, out.from, shell::PadRight("25/0099999", kNumberWidth));
    if (!headers.empty()) out.to = headers.back().second;
    return out;
  }();
  return r;
}

// The first live record whose first key begins with `key`; 0 when none.
uint32_t FirstOf(xb::Table& t, const std::string& key) {
  if (!t.SeekRaw(key, true).ok()) return 0;
  while (!t.Eof()) {
    auto at = t.CurrentKey(1);
    if (!at.ok() || at->compare(0, key.size(), key) != 0) return 0;
    if (!t.Deleted()) return t.RecNo();
    if (!t.Skip(1).ok()) return 0;
  }
  return 0;
}

uint64_t BareRenumbering() {
  const Renumbering& r = TheRenumbering();
  std::unique_ptr<xb::Table> ob, obp, nr;
  {
    auto o = xb::Table::Open(r.ob.host, {.mode = xb::ShareMode::kShared});
    auto p = xb::Table::Open(r.obp.host, {.mode = xb::ShareMode::kShared});
    auto n = xb::Table::Open(r.nr.host, {.mode = xb::ShareMode::kShared});
    if (!o.ok() || !p.ok() || !n.ok()) return 0;
    ob = std::move(*o), obp = std::move(*p), nr = std::move(*n);
  }
  for (const auto& [t, ixs] : {std::pair{ob.get(), &r.ob.indexes}, std::pair{obp.get(), &r.obp.indexes},
                               std::pair{nr.get(), &r.nr.indexes}}) {
    for (const std::string& ix : *ixs) {
      if (!t->OpenIndex(ix).ok()) return 0;
    }
    if (data::IndexesStale(*t) || !t->SetOrder(1).ok()) return 0;
  }
  const int ob_number = ob->FieldIndex("NRDOK"), obp_number = obp->FieldIndex("NRDOK");
  uint64_t renumbered = 0;
  std::string last_new;
  for (const auto& [header, old] : SeriesHeaders(*ob, r.series, r.from, r.to)) {
    const std::string fresh = shell::PadRight("25/01" + old.substr(5), kNumberWidth);
    if (FirstOf(*ob, r.series + fresh) != 0) continue;
    std::vector<uint32_t> lines;
    if (FirstOf(*obp, r.series + old) != 0) {
      while (!obp->Eof()) {
        auto key = obp->CurrentKey(1);
        if (!key.ok() || key->compare(0, r.series.size() + kNumberWidth, r.series + old) != 0) break;
        if (!obp->Deleted()) lines.push_back(obp->RecNo());
        if (!obp->Skip(1).ok()) break;
      }
    }
    // Every record of the document held before the first is written.
    bool held = true;
    auto locked = ob->LockRecord(header, true);
    held = locked.ok() && *locked;
    for (uint32_t l : lines) {
      auto line_locked = obp->LockRecord(l, true);
      held = held && line_locked.ok() && *line_locked;
    }
    if (!held) return 0;
    for (uint32_t l : lines) {
      if (!obp->GoTo(l).ok() || !obp->Put(obp_number, xb::Value::Char(fresh)).ok() || !obp->Flush().ok()) return 0;
    }
    if (!ob->GoTo(header).ok() || !ob->Put(ob_number, xb::Value::Char(fresh)).ok() || !ob->Flush().ok()) return 0;
    (void)ob->UnlockAll();
    (void)obp->UnlockAll();
    last_new = fresh;
    ++renumbered;
  }
  if (const uint32_t at = FirstOf(*nr, r.series); at != 0) {
    auto locked = nr->LockRecord(at, true);
    if (!locked.ok() || !*locked || !nr->GoTo(at).ok() || !nr->Put("NUMER", xb::Value::Char(last_new)).ok() ||
        !nr->Flush().ok()) {
      return 0;
    }
    (void)nr->UnlockRecord(at);
  }
  return ob->Commit().ok() && obp->Commit().ok() && nr->Commit().ok() ? renumbered : 0;
}

void BM_BareRenumbering(benchmark::State& s) {
  if (TheRenumbering().to.empty()) return s.SkipWithError("no series to renumber");
  Bench(s, [](std::string*) { return BareRenumbering(); });
}
void BM_Renumbering(benchmark::State& s) {
  if (TheRenumbering().to.empty()) return s.SkipWithError("no series to renumber");
  Bench(s, [](std::string* told) {
    const Renumbering& r = TheRenumbering();
    return RunBatch(maintenance::DocumentRenumbering(),
                    {{"potwierdzenie", "tak"},
                     {"typ", kSeriesType},
                     {"znak", kSeriesSign},
                     {"magazyn", kSeriesWarehouse},
                     {"od", r.from},
                     {"do", r.to},
                     {"nowy", r.start}},
                    told);
  });
}

BENCHMARK(BM_BareRenumbering)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Renumbering)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BareClients)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Clients)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BareMerge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BareEverywhere)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Everywhere)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BareSerialWidth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SerialWidth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
