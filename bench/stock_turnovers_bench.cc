// The stock checks against the monthly and the yearly turnovers over a
// large demo data set: what each check costs above a bare engine pass
// doing the same reads.
//
//   BM_PlainCardPass     the engine alone: KM and OBRP opened shared with
//                        their indexes (looked through as every open of
//                        the module does), the cards in index order, for each
//                        card a seek of its lines by item and date and a
//                        walk of them reading month, sign, quantity, price
//   BM_MonthlyCheck      the whole KONTR_ILM on the headless console
//   BM_YearlyCheck       the whole KONTR_ILR (without the archive)
//
// The data set is made once per process (bench/demo_bench.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/demo_bench.h"
#include "stock/stock_turnovers.h"
#include "xbase/table.h"

namespace {


bench::DemoDataSet& DataSet() {
  static bench::DemoDataSet d("turnovers");
  return d;
}

void BM_PlainCardPass(benchmark::State& state) {
  bench::DemoDataSet& d = DataSet();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  double sum = 0;
  uint64_t read = 0;
  for (auto _ : state) {
    const std::unique_ptr<xb::Table> km =
        bench::OpenWithIndexes(d.dir() + "KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}, 1);
    const std::unique_ptr<xb::Table> obp =
        bench::OpenWithIndexes(d.dir() + "OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}, 2);
    if (!km || !obp) {
      return state.SkipWithError("cannot open KM or OBRP");
    }
    const int mag = km->FieldIndex("MAGAZYN"), sww = km->FieldIndex("SWW");
    const int fields[] = {km->FieldIndex("STANM_IL"), km->FieldIndex("STANM_WAR"), km->FieldIndex("STANAKT"),
                          km->FieldIndex("WARTAKT"),  km->FieldIndex("PRZYM_IL"),  km->FieldIndex("PRZYM_WAR"),
                          km->FieldIndex("ROZM_IL"),  km->FieldIndex("ROZM_WAR")};
    const int wyr = obp->FieldIndex("WYR"), lmag = obp->FieldIndex("MAGAZYN"), lsww = obp->FieldIndex("SWW"),
              month = obp->FieldIndex("DATAKS"), sign = obp->FieldIndex("PRZYROZ"), qty = obp->FieldIndex("ILOSC"),
              price = obp->FieldIndex("CENA");
    read = 0;
    for (xb::Status st = km->GoTop(); st.ok() && !km->Eof(); st = km->Skip(1)) {
      for (int f : fields) sum += km->GetNumber(f);
      const std::string w(km->FieldBytes(mag)), item(km->FieldBytes(sww));
      for (xb::Status ls = obp->SeekRaw("M" + w + item, true); ls.ok() && !obp->Eof(); ls = obp->Skip(1)) {
        if (obp->FieldBytes(wyr) != "M" || obp->FieldBytes(lmag) != w || obp->FieldBytes(lsww) != item) break;
        sum += obp->FieldBytes(month)[0] + obp->FieldBytes(sign)[0] + obp->GetNumber(qty) * obp->GetNumber(price);
        ++read;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["cards"] = d.cards();
  state.counters["lines"] = d.lines();
  state.counters["lines_read"] = static_cast<double>(read);
}
BENCHMARK(BM_PlainCardPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void RunCheck(benchmark::State& state, void (*check)(shell::Session&), const char* script) {
  bench::DemoDataSet& d = DataSet();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  bench::Headless h(d.root());
  for (auto _ : state) {
    state.PauseTiming();
    std::string error;
    // Past the script the end of the check reads Esc.
    if (!h.term->AppendScript(script, &error)) return state.SkipWithError(error.c_str());
    state.ResumeTiming();
    check(h.session);
  }
  auto rob = xb::Table::Open(d.dir() + "ROBSPR.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
  if (!rob.ok() || (*rob)->RecCount() == 0) return state.SkipWithError("the check found none of the planted faults");
  state.counters["cards"] = d.cards();
  state.counters["lines"] = d.lines();
  state.counters["findings"] = (*rob)->RecCount();
}

void BM_MonthlyCheck(benchmark::State& state) { RunCheck(state, stock::KONTR_ILM, "{Enter}"); }
BENCHMARK(BM_MonthlyCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_YearlyCheck(benchmark::State& state) { RunCheck(state, stock::KONTR_ILR, "{Right}{Enter}{Enter}"); }
BENCHMARK(BM_YearlyCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
