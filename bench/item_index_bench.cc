// The item-index functions and the new product names over a demo data set,
// each run whole as its batch run with --apply runs it, against a bare
// engine pass doing the same reads and writes without the repair journal,
// the checks interface or any screen.
//
//   BM_BareZmsww / BM_Zmsww      zmiana-indeksu: the item with the most
//       turnover lines given a new index in every table of the data set
//       (bare: each table opened exclusively with its indexes, the item's
//       records found by the same seek or scan, its index written record
//       by record under the record's lock)
//   BM_BareZmswwdl / BM_Zmswwdl  dlugosc-indeksu: the item index widened
//       from 20 to 24 in every table of every data set and in the templates
//       (bare: data::RebuildTable of each table with the wider fields, then
//       its indexes built); every file is rewritten, so give it a smaller
//       data set
//   BM_BareNewname / BM_Newname  nowe-nazwy: the names of every tenth
//       product card from a file (bare: the file split into lines, each
//       item sought in KC and NAZWA/NAZWA1 written under the record's lock)
//
// Each pass starts from the installation as made (untimed): the files a
// pass changed are copied back and the files it made removed.  The data set
// is made once per process (bench/demo_bench.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/demo_bench.h"
#include "bench/installation_bench.h"
#include "checks/batch_check_io.h"
#include "data/dictionary.h"
#include "data/indexes.h"
#include "data/open.h"
#include "data/restructure.h"
#include "data/table_ids.h"
#include "maintenance/item_index_all.h"
#include "maintenance/item_index_change.h"
#include "maintenance/item_index_tables.h"
#include "maintenance/item_index_width.h"
#include "maintenance/product_names.h"
#include "shell/frame.h"
#include "xbase/cp852.h"
#include "xbase/ntx.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
namespace ids = data::ids;

constexpr int kWiderItem = 24;
constexpr const char* kNamesFile = "NOWENAZ.TXT";

// The demo installation with the names file, its whole tree kept as made.
class Installation {
 public:
  static Installation& Get() {
    static Installation d;
    return d;
  }
  const std::string& error() const { return !demo_.error().empty() ? demo_.error() : kept_->error(); }
  const std::string& root() const { return demo_.root(); }
  std::string dir() const { return demo_.dir(); }
  uint32_t cards() const { return demo_.cards(); }
  // The names file of nowe-nazwy, empty when it could not be written.
  const std::string& names_file() const { return names_file_; }
  bool Reset() { return kept_->Reset(); }

 private:
  Installation() : demo_("itemindex") {
    if (!demo_.error().empty()) return;
    names_file_ = WriteNamesFile();
    kept_.emplace(demo_.root());
  }
  // Every tenth product card in record order, with a name long enough to
  // take both name lines; written before the installation is kept.
  std::string WriteNamesFile() {
    auto kc = xb::Table::Open(dir() + "KC.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
    if (!kc.ok()) return {};
    std::ofstream out(dir() + kNamesFile, std::ios::binary | std::ios::trunc);
    const int sww = (*kc)->FieldIndex("SWW");
    for (uint32_t r = 1; r <= (*kc)->RecCount(); r += 10) {
      if (!(*kc)->GoTo(r).ok() || (*kc)->Deleted()) continue;
      std::string item((*kc)->FieldBytes(sww));
      item.erase(item.find_last_not_of(' ') + 1);
      out << item << "\tNowa nazwa towaru numer " << r << " po przeglądzie kartotek produktów\n";
    }
    out.close();
    return out ? dir() + kNamesFile : std::string();
  }

  bench::DemoDataSet demo_;
  std::optional<bench::KeptTree> kept_;
  std::string names_file_;
};

using bench::HostOf;
using bench::OpenHeld;
using bench::OwnIndexFiles;

uint64_t RunBatch(const Installation& d, const checks::CheckSpec& spec, std::map<std::string, std::string> answers,
                  std::string* told) {
  return bench::RunAsBatch(d.root(), spec, std::move(answers), told);
}

void Bench(benchmark::State& state, const std::function<uint64_t(std::string*)>& pass) {
  Installation& d = Installation::Get();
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
  state.counters["cards"] = d.cards();
  state.counters["result"] = static_cast<double>(result);
}

// --- zmiana-indeksu --------------------------------------------------------

// One table of the change as the bare pass finds it.
struct ChangeTable {
  std::string host;
  std::vector<std::string> indexes;
  std::string field;
  int order = 0;
  bool by_cards = false;
};

struct Change {
  std::string old_item, new_item;  // padded to the width of KC's SWW
  std::vector<ChangeTable> tables;
};

// The item with the most turnover lines, and the tables of the change as
// the function lists them, resolved to files once.
const Change& TheChange() {
  static const Change c = [] {
    Change out;
    Installation& d = Installation::Get();
    if (!d.error().empty()) return out;
    auto obp = xb::Table::Open(d.dir() + "OBRP.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
    if (!obp.ok()) return out;
    std::map<std::string, uint32_t> lines;
    const int sww = (*obp)->FieldIndex("SWW");
    for (uint32_t r = 1; r <= (*obp)->RecCount(); ++r) {
      if ((*obp)->GoTo(r).ok()) ++lines[std::string((*obp)->FieldBytes(sww))];
    }
    uint32_t most = 0;
    for (const auto& [item, n] : lines) {
      if (n > most) most = n, out.old_item = item;
    }
    out.new_item = shell::PadRight("BENCH-NOWY", static_cast<int>(out.old_item.size()));
    bench::Headless h(d.root());
    for (const maintenance::ItemTable& t : maintenance::ChangeTables(h.session, false)) {
      std::optional<data::Entry> e = data::VELTFILE(h.session, t.id);
      if (!e) continue;
      data::VELTPREPARE(h.session, *e);
      ChangeTable ct{HostOf(h.session, e->directory + e->file), {}, t.field, t.order, t.by_cards};
      if (ct.host.empty()) continue;
      if (e->indexes.empty()) {
        ct.indexes = OwnIndexFiles(ct.host);
      } else {
        for (const data::IndexSpec& i : e->indexes) ct.indexes.push_back(data::IndexPath(ct.host, i));
      }
      auto probe = xb::Table::Open(ct.host, {.mode = xb::ShareMode::kShared, .read_only = true});
      if (probe.ok() && (*probe)->FieldIndex(ct.field) >= 0) out.tables.push_back(std::move(ct));
    }
    return out;
  }();
  return c;
}

bool KeyLeads(xb::Table& t, int order, const std::string& field) {
  if (order <= 0 || order > t.OrderCount()) return false;
  const std::string key = xb::cp852::Upper(t.OrderKey(order));
  return key.rfind("FIELD->" + field, 0) == 0 || key.rfind(field, 0) == 0;
}

// The records of the item in `t` by a seek of `prefix` + item in `order`,
// else by reading every record; with a warehouse, only that warehouse's.
std::vector<uint32_t> Find(xb::Table& t, int field, int order, bool seek, const std::string& prefix,
                           const std::string& item, const std::string& warehouse) {
  std::vector<uint32_t> out;
  const int wh = t.FieldIndex("MAGAZYN");
  if (seek) {
    if (!t.SetOrder(order).ok() || !t.SeekRaw(prefix + item, true).ok()) return out;
    while (!t.Eof() && t.FieldBytes(field) == item && (warehouse.empty() || t.FieldBytes(wh) == warehouse)) {
      if (!t.Deleted()) out.push_back(t.RecNo());
      if (!t.Skip(1).ok()) break;
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  for (uint32_t r = 1; r <= t.RecCount(); ++r) {
    if (!t.GoTo(r).ok()) break;
    if (!t.Deleted() && t.FieldBytes(field) == item && (warehouse.empty() || t.FieldBytes(wh) == warehouse)) {
      out.push_back(r);
    }
  }
  return out;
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

uint64_t BareZmsww() {
  const Change& c = TheChange();
  std::vector<std::unique_ptr<xb::Table>> held;
  for (const ChangeTable& t : c.tables) {
    held.push_back(OpenHeld(t.host, t.indexes));
    if (!held.back()) return 0;
  }
  // The warehouses of the item's stock cards, before the cards change.
  std::vector<std::string> warehouses;
  for (size_t i = 0; i < c.tables.size(); ++i) {
    if (fs::path(c.tables[i].host).filename() != "KM.DBF") continue;
    xb::Table& km = *held[i];
    const int wh = km.FieldIndex("MAGAZYN");
    for (uint32_t r : Find(km, km.FieldIndex("SWW"), 2, true, "", c.old_item, "")) {
      if (km.GoTo(r).ok()) warehouses.emplace_back(km.FieldBytes(wh));
    }
  }
  uint64_t written = 0;
  for (size_t i = 0; i < c.tables.size(); ++i) {
    const ChangeTable& spec = c.tables[i];
    xb::Table& t = *held[i];
    const int f = t.FieldIndex(spec.field);
    const std::string item = shell::PadRight(c.old_item, static_cast<int>(t.fields()[static_cast<size_t>(f)].len));
    const std::string to = shell::PadRight(c.new_item, static_cast<int>(t.fields()[static_cast<size_t>(f)].len));
    if (spec.by_cards) {
      for (const std::string& wh : warehouses) {
        written += WriteEach(t, Find(t, f, spec.order, true, "M" + wh, item, wh), f, to);
      }
    } else {
      written += WriteEach(t, Find(t, f, spec.order, KeyLeads(t, spec.order, spec.field), "", item, ""), f, to);
    }
    if (!t.Commit().ok()) return 0;
  }
  return written;
}

void BM_BareZmsww(benchmark::State& s) {
  TheChange();
  Bench(s, [](std::string*) { return BareZmsww(); });
}
void BM_Zmsww(benchmark::State& s) {
  TheChange();
  Bench(s, [](std::string* told) {
    const Change& c = TheChange();
    return RunBatch(Installation::Get(), maintenance::ItemIndexChange(),
                    {{"indeks", c.old_item}, {"nowy", c.new_item}}, told);
  });
}

// --- dlugosc-indeksu -------------------------------------------------------

// The tables the widening goes through, with the fields that hold an item
// index, as the function lists them.
struct WidthTable {
  int id;
  int system;
  std::vector<const char*> fields;
};

std::vector<WidthTable> WidthTables() {
  std::vector<WidthTable> t = {
      {ids::kOpakzle, 1, {"INDEKS"}},        {ids::kKcnazwy, 5, {"SWW"}},
      {ids::kFakturyp, 1, {"INDEKS"}},       {ids::kUmowyp, 2, {"INDEKS"}},
      {ids::kDostawyp, 2, {"INDEKS", "SWW"}}, {ids::kZamowp, 1, {"INDEKS"}},
      {ids::kDokorp, 2, {"INDEKS", "SWW"}},  {ids::kFakorp, 1, {"INDEKS"}},
      {ids::kKcKli, 2, {"SWW"}},             {ids::kKc, 5, {"SWW", "OPAK"}},
      {ids::kKm, 5, {"SWW"}},                {ids::kKmp, 5, {"SWW"}},
      {ids::kObp, 5, {"SWW"}},               {ids::kDop, 5, {"SWW"}},
      {ids::kArp, 5, {"SWW"}},               {ids::kKmr, 5, {"SWW"}},
      {ids::kIm, 5, {"SWW"}},                {ids::kIwkmp, 5, {"SWW"}},
      {ids::kOpakws, 1, {"INDEKS"}},         {ids::kOpakwz, 1, {"INDEKS"}},
      {ids::kOpakzs, 1, {"INDEKS"}},         {ids::kCennik, 8, {"SWW"}},
      {ids::kKlCen, 1, {"INDEKS"}},          {ids::kKlRab, 1, {"INDEKS", "INDEKS_DO"}},
      {ids::kOpakzz, 1, {"INDEKS"}},
  };
  for (const data::TableRow& row : data::ProductionTables()) {
    t.push_back({row.id, 13, {row.id <= ids::kLastProductionBySymbol ? "SYMBOL" : "SWW"}});
  }
  return t;
}

struct WidenFile {
  std::string host, directory, file;
  std::vector<std::string> fields;
  std::vector<data::IndexSpec> indexes;
};

// Every file of the widening, resolved once (before anything is widened).
const std::vector<WidenFile>& WidenFiles() {
  static const std::vector<WidenFile> files = [] {
    std::vector<WidenFile> out;
    Installation& d = Installation::Get();
    if (!d.error().empty()) return out;
    bench::Headless h(d.root());
    const std::vector<WidthTable> tables = WidthTables();
    std::vector<maintenance::SystemTable> wanted;
    for (const WidthTable& t : tables) wanted.push_back({t.id, t.system});
    for (const maintenance::TableInDirectory& where : maintenance::DataSetTables(h.session, wanted)) {
      std::optional<data::Entry> e = data::VELTFILE(h.session, where.id);
      if (!e) continue;
      data::VELTPREPARE(h.session, *e, {}, std::nullopt, where.directory);
      WidenFile f{HostOf(h.session, e->directory + e->file), e->directory, e->file, {}, e->indexes};
      if (f.host.empty()) continue;
      for (const WidthTable& t : tables) {
        if (t.id == where.id) f.fields.assign(t.fields.begin(), t.fields.end());
      }
      if (f.indexes.empty()) {
        for (const std::string& ix : OwnIndexFiles(f.host)) {
          auto t = xb::Table::Open(f.host, {.mode = xb::ShareMode::kShared, .read_only = true});
          if (!t.ok() || !(*t)->OpenIndex(ix).ok()) continue;
          const xb::NtxInfo& info = (*t)->OrderFile(1)->info();
          f.indexes.push_back({fs::path(ix).filename().string(), info.key_expr, info.unique, info.for_expr});
        }
      }
      out.push_back(std::move(f));
    }
    for (const auto& [dir, file, field] : {std::tuple{"\\QX\\HDL\\", "SEFWZOR.DBF", "INDEKS"},
                                           std::tuple{"\\QX\\MZ\\", "MZWZOR.DBF", "SWW"}}) {
      WidenFile f{HostOf(h.session, std::string(dir) + file), dir, file, {field}, {}};
      if (!f.host.empty()) out.push_back(std::move(f));
    }
    return out;
  }();
  return files;
}

uint64_t BareZmswwdl() {
  bench::Headless h(Installation::Get().root());
  uint64_t widened = 0;
  for (const WidenFile& f : WidenFiles()) {
    auto t = xb::Table::Open(f.host, {.mode = xb::ShareMode::kExclusive});
    if (!t.ok()) return 0;
    data::StructureChange change;
    change.fields = (*t)->fields();
    bool narrower = false;
    for (xb::FieldDef& fd : change.fields) {
      for (const std::string& name : f.fields) {
        if (xb::cp852::Upper(fd.name) == name && fd.len < kWiderItem) fd.len = kWiderItem, narrower = true;
      }
    }
    if (!narrower) continue;
    change.needed = true;
    std::vector<std::string> index_files;
    for (const data::IndexSpec& i : f.indexes) index_files.push_back(data::IndexPath(f.host, i));
    if (!data::RebuildTable(h.session, **t, change, index_files, xb::cp852::Upper(f.directory + f.file)).ok()) return 0;
    t->reset();
    ++widened;
    if (f.indexes.empty()) continue;
    auto reopened = xb::Table::Open(f.host, {.mode = xb::ShareMode::kExclusive});
    data::Entry entry;
    entry.file = f.file;
    entry.indexes = f.indexes;
    if (!reopened.ok() || !data::BuildIndexes(h.session, **reopened, entry, f.directory).ok()) return 0;
  }
  return widened;
}

void BM_BareZmswwdl(benchmark::State& s) {
  WidenFiles();
  Bench(s, [](std::string*) { return BareZmswwdl(); });
}
void BM_Zmswwdl(benchmark::State& s) {
  WidenFiles();
  Bench(s, [](std::string* told) {
    // The widening writes no journal: the tables it widened, from its report.
    bench::Headless h(Installation::Get().root());
    checks::BatchSettings settings;
    settings.answers = {{"dlugosc", std::to_string(kWiderItem)}};
    settings.apply = true;
    std::FILE* err = std::tmpfile();
    const checks::CheckSpec spec = maintenance::ItemIndexWidening();
    checks::BatchCheckIo io(h.session, spec, settings, err, nullptr);
    const checks::Outcome outcome = spec.run(h.session, io);
    std::rewind(err);
    char buf[1024];
    told->clear();
    while (std::fgets(buf, sizeof buf, err)) *told += buf;
    std::fclose(err);
    if (outcome != checks::Outcome::kFound) return uint64_t{0};
    uint64_t widened = 0;
    for (const std::string& line : io.result().report) {
      if (line.find(".DBF") != std::string::npos && line.find(' ') == std::string::npos) ++widened;
    }
    return widened;
  });
}

// --- nowe-nazwy ------------------------------------------------------------

const std::string& NamesFile() {
  static const std::string path = Installation::Get().names_file();
  return path;
}

uint64_t BareNewname() {
  const Installation& d = Installation::Get();
  std::ifstream in(NamesFile(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto kc = bench::OpenWithIndexes(d.dir() + "KC.DBF", {"KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"}, 1);
  if (!kc) return 0;
  const int sww = kc->FieldIndex("SWW"), nazwa = kc->FieldIndex("NAZWA"), nazwa1 = kc->FieldIndex("NAZWA1");
  const size_t item_width = kc->fields()[static_cast<size_t>(sww)].len;
  const size_t width = std::min(kc->fields()[static_cast<size_t>(nazwa)].len, kc->fields()[static_cast<size_t>(nazwa1)].len);
  uint64_t renamed = 0;
  for (const std::vector<std::string>& row : maintenance::SplitRows(text)) {
    if (row.size() != 2) continue;
    const std::string item = shell::PadRight(row[0], static_cast<int>(item_width));
    const std::string name = xb::cp852::FromUtf8(row[1]);
    std::vector<std::string> lines = maintenance::WrapWords(name, width);
    lines.resize(2);
    const std::vector<uint32_t> cards = Find(*kc, sww, 1, true, "", item, "");
    for (uint32_t r : cards) {
      auto locked = kc->LockRecord(r, true);
      if (!locked.ok() || !*locked || !kc->GoTo(r).ok()) continue;
      (void)kc->Put(nazwa, xb::Value::Char(lines[0]));
      (void)kc->Put(nazwa1, xb::Value::Char(lines[1]));
      (void)kc->Flush();
      (void)kc->UnlockRecord(r);
    }
    if (!cards.empty()) ++renamed;
  }
  return renamed;
}

void BM_BareNewname(benchmark::State& s) {
  if (NamesFile().empty()) return s.SkipWithError("cannot write the names file");
  Bench(s, [](std::string*) { return BareNewname(); });
}
void BM_Newname(benchmark::State& s) {
  if (NamesFile().empty()) return s.SkipWithError("cannot write the names file");
  Bench(s, [](std::string* told) {
    return RunBatch(Installation::Get(), maintenance::ProductNamesImport(),
                    {{"plik", std::string("\\QX\\DANE\\ZES2\\") + kNamesFile}}, told);
  });
}

BENCHMARK(BM_BareZmsww)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Zmsww)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BareNewname)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Newname)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BareZmswwdl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Zmswwdl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
