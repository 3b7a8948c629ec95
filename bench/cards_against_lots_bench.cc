// The check of the stock cards against their delivery lots (KM_Z_KMP in
// check mode) over a large demo data set, against a bare engine pass doing
// the same reads: every card in the order of warehouse and item, a seek of
// its lots and a walk of them, each lot's value rounded to the grosz, and
// the card compared with the sums.
//
//   BM_BareCardsAgainstLots   the bare pass; "found" the cards that disagree
//   BM_CardsAgainstLotsCheck  KM_Z_KMP("K") from its menu procedure on the
//       headless console, the report and RAPKMKMP written; "found" the
//       records of RAPKMKMP
//
// The data set is made once per process (bench/demo_bench.h);
// MZ_BENCH_ITEMS and MZ_BENCH_LINES set its size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "bench/demo_bench.h"
#include "util/numeric.h"
#include "xbase/numfmt.h"
#include "xbase/table.h"

namespace {

using bench::Headless;
using bench::OpenWithIndexes;

bench::DemoDataSet& Data() {
  static bench::DemoDataSet d("cards-lots");
  return d;
}

uint32_t Lots() {
  auto kmp = xb::Table::Open(Data().dir() + "KMP.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
  return kmp.ok() ? (*kmp)->RecCount() : 0;
}

// The cards whose stock (at 3 decimals) or value (at 2) is not what their
// lots give.
uint64_t BarePass() {
  const bench::DemoDataSet& d = Data();
  auto km = OpenWithIndexes(d.dir() + "KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}, 1);
  auto kmp = OpenWithIndexes(d.dir() + "KMP.DBF", {"KMP.NTX"}, 1);
  if (!km || !kmp) return 0;
  const int mag = km->FieldIndex("MAGAZYN"), sww = km->FieldIndex("SWW"), stock = km->FieldIndex("STANAKT"),
            value = km->FieldIndex("WARTAKT");
  const int lot_mag = kmp->FieldIndex("MAGAZYN"), lot_sww = kmp->FieldIndex("SWW"),
            lot_qty = kmp->FieldIndex("STANAKT"), lot_price = kmp->FieldIndex("CENAZA");
  uint64_t found = 0;
  for (xb::Status st = km->GoTop(); st.ok() && !km->Eof(); st = km->Skip(1)) {
    const std::string wh(km->FieldBytes(mag)), item(km->FieldBytes(sww));
    double q = 0, v = 0;
    xb::Status ls = kmp->SeekRaw("M" + wh + item);
    for (const bool found_any = ls.ok() && kmp->Found(); found_any && ls.ok() && !kmp->Eof(); ls = kmp->Skip(1)) {
      if (kmp->FieldBytes(lot_mag) != wh || kmp->FieldBytes(lot_sww) != item) break;
      double lq = 0, lp = 0;
      if (kmp->ReadNumber(lot_qty, &lq) != xb::NumberText::kNumber ||
          kmp->ReadNumber(lot_price, &lp) != xb::NumberText::kNumber) {
        continue;
      }
      q += lq;
      v += util::XROUND(lq * lp, 2);
    }
    double s = 0, w = 0;
    if (km->ReadNumber(stock, &s) != xb::NumberText::kNumber || km->ReadNumber(value, &w) != xb::NumberText::kNumber) {
      continue;
    }
    found += util::EQ(s, q, 3) && util::EQ(w, v, 2) ? 0 : 1;
  }
  return found;
}

// The check from its menu procedure: confirmed, its summary acknowledged.
uint64_t Check() {
  const bench::DemoDataSet& d = Data();
  {
    // The station keeps the disagreement table open until it ends.
    Headless h(d.root());
    std::string error;
    if (!h.term->AppendScript("{Enter}{Enter}", &error)) return 0;
    std::vector<xb::Value> args = {xb::Value::Char("K")};
    (*h.session.callbacks().Find("KM_Z_KMP"))(h.session, args);
  }
  auto found = xb::Table::Open(d.dir() + "RAPKMKMP.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
  return found.ok() ? (*found)->RecCount() : 0;
}

void Bench(benchmark::State& state, uint64_t (*pass)()) {
  const bench::DemoDataSet& d = Data();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  uint64_t found = 0;
  for (auto _ : state) found = pass();
  state.counters["cards"] = d.cards();
  state.counters["lots"] = Lots();
  state.counters["found"] = static_cast<double>(found);
}

void BM_BareCardsAgainstLots(benchmark::State& s) { Bench(s, BarePass); }
void BM_CardsAgainstLotsCheck(benchmark::State& s) { Bench(s, Check); }

BENCHMARK(BM_BareCardsAgainstLots)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CardsAgainstLotsCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
