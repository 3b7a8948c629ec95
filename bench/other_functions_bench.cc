// The units of the turnover lines, the dates of the last movement and the
// deletion of repeated lines of month 1501 over a large demo data set, each
// as its batch run with --apply does it (in process, through the batch side
// of the check interface, every write through the repair journal) against a
// bare engine pass doing the same reads and writes without the journal.
//
//   BM_BareTurnoverUnits / BM_TurnoverUnits   JMAT, mode "bez-komunikatu":
//       the product cards' units loaded per item, then every line in the
//       order of documents, a line without a unit (or factor) or in none of
//       its card's units given the card's basic unit, factor 1.  Spoilt: the
//       unit of every line emptied (arg 1) or of every tenth line (arg 10)
//   BM_BareLastMovement / BM_LastMovement     OSTRUCH: the last receipt and
//       issue per item and warehouse from the lines, the stock cards moved
//       forward to them, the product cards to their stock cards'.  Spoilt:
//       the dates of every stock and product card emptied
//   BM_BareRepeated1501 / BM_Repeated1501     KAS1501: the lines in the
//       order of documents, each line of month 1501 compared with the one
//       before it and deleted when it repeats it.  Spoilt: every
//       (lines/kRepeated)-th line moved to month 1501 and written once more
//
// Each pass starts from the files as made, spoilt (untimed).  The counter
// "written" is the records a bare pass wrote and the rows of the journal a
// real run left (one per field changed, one per record deleted).  The data set
// is made once per process (bench/demo_bench.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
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
#include "maintenance/document_renumbering.h"
#include "maintenance/last_movement.h"
#include "maintenance/turnover_units.h"
#include "util/numeric.h"
#include "xbase/table.h"

namespace {

const char* const kObpIndexes[] = {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"};
const char* const kKmIndexes[] = {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"};
const char* const kKcIndexes[] = {"KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"};
// Lines written twice for the deletion of the repeated lines of 1501.
constexpr uint32_t kRepeated = 40;

std::vector<std::string> KeptFiles() {
  std::vector<std::string> files = {"OBRP.DBF", "KM.DBF", "KC.DBF"};
  for (const char* f : kObpIndexes) files.push_back(f);
  for (const char* f : kKmIndexes) files.push_back(f);
  for (const char* f : kKcIndexes) files.push_back(f);
  return files;
}

std::string TrimmedBytes(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

class DataSet : public bench::KeptDataSet {
 public:
  static DataSet& Get() {
    static DataSet d;
    return d;
  }

  // The files as made, then the units of every `every`-th line emptied.
  bool ResetUnits(uint32_t every) {
    if (!Reset(nullptr, nullptr, 0)) return false;
    auto t = xb::Table::Open(dir() + "OBRP.DBF", {.mode = xb::ShareMode::kExclusive});
    if (!t.ok()) return false;
    const int unit = (*t)->FieldIndex("JEDNW");
    for (uint32_t r = 1; r <= (*t)->RecCount(); r += every) {
      if (!(*t)->GoTo(r).ok() || !(*t)->Put(unit, xb::Value::Char("")).ok()) return false;
    }
    return (*t)->Close().ok() && Synced();
  }

  // The files as made, then the dates of the last receipt and issue of every
  // stock and product card emptied.
  bool ResetDates() {
    if (!Reset(nullptr, nullptr, 0)) return false;
    for (const char* name : {"KM.DBF", "KC.DBF"}) {
      auto t = xb::Table::Open(dir() + name, {.mode = xb::ShareMode::kExclusive});
      if (!t.ok()) return false;
      const int przy = (*t)->FieldIndex("DATAPRZY"), roz = (*t)->FieldIndex("DATAROZ");
      for (uint32_t r = 1; r <= (*t)->RecCount(); ++r) {
        if (!(*t)->GoTo(r).ok() || !(*t)->Put(przy, xb::Value::Date(0)).ok() ||
            !(*t)->Put(roz, xb::Value::Date(0)).ok()) {
          return false;
        }
      }
      if (!(*t)->Close().ok()) return false;
    }
    return Synced();
  }

  // The files as made, then kRepeated lines spread over the table moved to
  // month 1501 and each appended once more (its indexes kept).
  bool ResetRepeated() {
    if (!Reset(nullptr, nullptr, 0)) return false;
    auto opened = xb::Table::Open(dir() + "OBRP.DBF", {.mode = xb::ShareMode::kExclusive});
    if (!opened.ok()) return false;
    xb::Table& t = **opened;
    for (const char* ix : kObpIndexes) {
      if (!t.OpenIndex(dir() + ix).ok()) return false;
    }
    const int month = t.FieldIndex("DATAKS");
    const uint32_t count = t.RecCount(), step = count / kRepeated;
    for (uint32_t r = 1; step > 0 && r <= count; r += step) {
      if (!t.GoTo(r).ok() || !t.Put(month, xb::Value::Char("1501")).ok() || !t.Flush().ok()) return false;
      const std::string image(t.RawRecord());
      if (!t.Append().ok()) return false;
      for (size_t f = 0; f < t.fields().size(); ++f) {
        const xb::FieldDef& def = t.fields()[f];
        if (!t.PutRaw(static_cast<int>(f), std::string_view(image).substr(def.offset, def.len)).ok()) return false;
      }
      if (!t.Flush().ok()) return false;
    }
    return t.Close().ok() && Synced();
  }

 private:
  DataSet() : KeptDataSet("otherfunctions", KeptFiles()) {}
  static bool Synced() {
    ::sync();
    return true;
  }
};

// A record written as a repair writes it alone: locked, written in one
// write, unlocked.
bool WriteLocked(xb::Table& t, const std::vector<std::pair<int, xb::Value>>& values) {
  const uint32_t r = t.RecNo();
  auto locked = t.LockRecord(r, true);
  if (!locked.ok() || !*locked) return false;
  for (const auto& [field, value] : values) (void)t.Put(field, value);
  const bool ok = t.Flush().ok();
  (void)t.UnlockRecord(r);
  return ok;
}

// --- JMAT

struct BareUnit {
  std::string name;
  double factor = 1;
};

uint64_t BareUnitsPass(const DataSet& d) {
  auto kc = bench::OpenWithIndexes(d.dir() + "KC.DBF", {"KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"},
                                   1);
  auto obp = bench::OpenWithIndexes(d.dir() + "OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}, 1);
  if (!kc || !obp) return 0;
  const int item = kc->FieldIndex("SWW");
  const int names[3] = {kc->FieldIndex("JEDNMIARY"), kc->FieldIndex("JEDNMIARY2"), kc->FieldIndex("JEDNMIARY3")};
  const int factors[3] = {-1, kc->FieldIndex("PRZEL_JM2"), kc->FieldIndex("PRZEL_JM3")};
  std::map<std::string, std::array<BareUnit, 3>> cards;
  for (xb::Status st = kc->GoTop(); st.ok() && !kc->Eof(); st = kc->Skip(1)) {
    if (kc->Deleted()) continue;
    std::string key = TrimmedBytes(kc->FieldBytes(item));
    if (cards.count(key)) continue;
    std::array<BareUnit, 3> u;
    for (int i = 0; i < 3; ++i) {
      if (names[i] >= 0) u[i].name = std::string(kc->FieldBytes(names[i]));
      if (factors[i] >= 0) (void)kc->ReadNumber(factors[i], &u[i].factor);
    }
    cards.emplace(std::move(key), std::move(u));
  }
  const int line_item = obp->FieldIndex("SWW"), unit = obp->FieldIndex("JEDNW"), factor = obp->FieldIndex("PRZEL_JM");
  uint64_t written = 0;
  for (xb::Status st = obp->GoTop(); st.ok() && !obp->Eof(); st = obp->Skip(1)) {
    if (obp->Deleted()) continue;
    const auto card = cards.find(TrimmedBytes(obp->FieldBytes(line_item)));
    const std::string line_unit = TrimmedBytes(obp->FieldBytes(unit));
    double line_factor = 0;
    (void)obp->ReadNumber(factor, &line_factor);
    bool matches = false;
    if (!line_unit.empty() && line_factor != 0 && card != cards.end()) {
      for (int i = 0; i < 3; ++i) {
        const double f = i == 0 ? 1 : card->second[i].factor;
        matches = matches || (line_unit == TrimmedBytes(card->second[i].name) && util::EQ(line_factor, f, 4));
      }
    }
    if (matches) continue;
    const std::string basic = card == cards.end() ? std::string() : card->second[0].name;
    written += WriteLocked(*obp, {{unit, xb::Value::Char(basic)}, {factor, xb::Value::Num(1)}}) ? 1 : 0;
  }
  return written;
}

// --- OSTRUCH

uint64_t BareLastMovementPass(const DataSet& d) {
  // The cards held whole, as the repair holds them.
  std::unique_ptr<xb::Table> tables[2];
  const char* const names[2] = {"KC.DBF", "KM.DBF"};
  for (int i = 0; i < 2; ++i) {
    auto t = xb::Table::Open(d.dir() + names[i], {.mode = xb::ShareMode::kExclusive});
    if (!t.ok()) return 0;
    tables[i] = std::move(*t);
    const auto& ixs = i == 0 ? std::vector<const char*>(std::begin(kKcIndexes), std::end(kKcIndexes))
                             : std::vector<const char*>(std::begin(kKmIndexes), std::end(kKmIndexes));
    for (const char* ix : ixs) {
      if (!tables[i]->OpenIndex(d.dir() + ix).ok()) return 0;
    }
    if (data::IndexesStale(*tables[i]) || !tables[i]->SetOrder(1).ok()) return 0;
  }
  xb::Table& kc = *tables[0];
  xb::Table& km = *tables[1];
  auto obp = bench::OpenWithIndexes(d.dir() + "OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}, 1);
  if (!obp) return 0;
  struct Dates {
    std::set<int32_t> receipts, issues;
  };
  std::map<std::pair<std::string, std::string>, Dates> lines;
  const int item = obp->FieldIndex("SWW"), wh = obp->FieldIndex("MAGAZYN"), kind = obp->FieldIndex("RODZDOK"),
            date = obp->FieldIndex("DATAD");
  for (xb::Status st = obp->GoTop(); st.ok() && !obp->Eof(); st = obp->Skip(1)) {
    if (obp->Deleted()) continue;
    const std::string type = TrimmedBytes(obp->FieldBytes(kind));
    const int32_t day = obp->Get(date).date();
    if (day == 0) continue;
    Dates& m = lines[{TrimmedBytes(obp->FieldBytes(item)), TrimmedBytes(obp->FieldBytes(wh))}];
    if (type == "PZ") m.receipts.insert(day);
    if (type == "WZ") m.issues.insert(day);
  }
  uint64_t written = 0;
  std::map<std::string, std::pair<int32_t, int32_t>> latest;
  const int km_item = km.FieldIndex("SWW"), km_wh = km.FieldIndex("MAGAZYN"), km_przy = km.FieldIndex("DATAPRZY"),
            km_roz = km.FieldIndex("DATAROZ");
  for (xb::Status st = km.GoTop(); st.ok() && !km.Eof(); st = km.Skip(1)) {
    if (km.Deleted()) continue;
    const std::string key = TrimmedBytes(km.FieldBytes(km_item));
    int32_t received = km.Get(km_przy).date(), issued = km.Get(km_roz).date();
    const auto found = lines.find({key, TrimmedBytes(km.FieldBytes(km_wh))});
    if (found != lines.end()) {
      const int32_t r = found->second.receipts.empty() ? received : std::max(received, *found->second.receipts.rbegin());
      const int32_t i = found->second.issues.empty() ? issued : std::max(issued, *found->second.issues.rbegin());
      if (r != received || i != issued) {
        written += WriteLocked(km, {{km_przy, xb::Value::Date(r)}, {km_roz, xb::Value::Date(i)}}) ? 1 : 0;
      }
      received = r;
      issued = i;
    }
    auto& l = latest[key];
    l.first = std::max(l.first, received);
    l.second = std::max(l.second, issued);
  }
  const int kc_item = kc.FieldIndex("SWW"), kc_przy = kc.FieldIndex("DATAPRZY"), kc_roz = kc.FieldIndex("DATAROZ");
  for (xb::Status st = kc.GoTop(); st.ok() && !kc.Eof(); st = kc.Skip(1)) {
    if (kc.Deleted()) continue;
    const auto found = latest.find(TrimmedBytes(kc.FieldBytes(kc_item)));
    if (found == latest.end()) continue;
    const int32_t received = kc.Get(kc_przy).date(), issued = kc.Get(kc_roz).date();
    const int32_t r = std::max(received, found->second.first), i = std::max(issued, found->second.second);
    if (r != received || i != issued) {
      written += WriteLocked(kc, {{kc_przy, xb::Value::Date(r)}, {kc_roz, xb::Value::Date(i)}}) ? 1 : 0;
    }
  }
  return written;
}

// --- KAS1501

uint64_t BareRepeatedPass(const DataSet& d) {
  auto obp = bench::OpenWithIndexes(d.dir() + "OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}, 1);
  if (!obp) return 0;
  const int month = obp->FieldIndex("DATAKS");
  std::vector<int> compared;
  for (const char* f : {"MAGAZYN", "RODZDOK", "PRZYROZ", "NRDOK", "WYR1", "MAG1", "POZYCJA", "SWW", "ILOSC", "CENA",
                        "NRKOL"}) {
    compared.push_back(obp->FieldIndex(f));
  }
  const auto parts = [&] {
    std::string p;
    for (int f : compared) p += obp->FieldBytes(f);
    return p;
  };
  uint64_t deleted = 0;
  std::optional<std::string> before;
  for (xb::Status st = obp->GoTop(); st.ok() && !obp->Eof(); st = obp->Skip(1)) {
    if (obp->Deleted()) continue;
    if (obp->FieldBytes(month) != "1501") {
      before.reset();
      continue;
    }
    std::string now = parts();
    if (before && *before == now) {
      const uint32_t r = obp->RecNo();
      auto locked = obp->LockRecord(r, true);
      if (locked.ok() && *locked && obp->Delete().ok() && obp->Flush().ok()) ++deleted;
      (void)obp->UnlockRecord(r);
      before.reset();
      continue;
    }
    before = std::move(now);
  }
  return deleted;
}

// --- the real runs

// The rows of the journal of the check's run (see bench::RunAsBatch).
uint64_t RunBatch(const DataSet& d, const checks::CheckSpec& spec, std::map<std::string, std::string> answers) {
  return bench::RunAsBatch(d.root(), spec, std::move(answers));
}

void Bench(benchmark::State& state, const std::function<bool(DataSet&)>& reset,
           const std::function<uint64_t(DataSet&)>& pass) {
  DataSet& d = DataSet::Get();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  uint64_t result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!reset(d)) return state.SkipWithError("cannot spoil the data set");
    state.ResumeTiming();
    result = pass(d);
  }
  if (result == 0) return state.SkipWithError("the pass wrote nothing");
  state.counters["lines"] = d.lines();
  state.counters["written"] = static_cast<double>(result);
}

void BM_BareTurnoverUnits(benchmark::State& s) {
  const auto every = static_cast<uint32_t>(s.range(0));
  Bench(s, [every](DataSet& d) { return d.ResetUnits(every); }, BareUnitsPass);
}
void BM_TurnoverUnits(benchmark::State& s) {
  const auto every = static_cast<uint32_t>(s.range(0));
  Bench(s, [every](DataSet& d) { return d.ResetUnits(every); },
        [](DataSet& d) { return RunBatch(d, maintenance::TurnoverUnitsRepair(), {{"tryb", "bez-komunikatu"}}); });
}
void BM_BareLastMovement(benchmark::State& s) {
  Bench(s, [](DataSet& d) { return d.ResetDates(); }, BareLastMovementPass);
}
void BM_LastMovement(benchmark::State& s) {
  Bench(s, [](DataSet& d) { return d.ResetDates(); },
        [](DataSet& d) { return RunBatch(d, maintenance::LastMovementRepair(), {{"potwierdzenie", "wykonaj"}}); });
}
void BM_BareRepeated1501(benchmark::State& s) {
  Bench(s, [](DataSet& d) { return d.ResetRepeated(); }, BareRepeatedPass);
}
void BM_Repeated1501(benchmark::State& s) {
  Bench(s, [](DataSet& d) { return d.ResetRepeated(); },
        [](DataSet& d) { return RunBatch(d, maintenance::DuplicateLines1501(), {}); });
}

BENCHMARK(BM_BareTurnoverUnits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(10)->Arg(1);
BENCHMARK(BM_TurnoverUnits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(10)->Arg(1);
BENCHMARK(BM_BareLastMovement)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_LastMovement)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BareRepeated1501)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Repeated1501)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
