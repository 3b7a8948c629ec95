// The check of the weighted average prices over a large demo data set: what
// the check costs above a bare engine pass doing the same index build and
// the same reads.
//
//   BM_PlainAveragePass  the engine alone: KM and OBRP opened shared with
//                        their indexes (looked through as every open of the
//                        module does), the index of the lines by warehouse,
//                        item, date, sign and document built into a file of
//                        its own, the cards in index order, for each card
//                        its start of the year and its price read and its
//                        lines walked from a seek (or on from the previous
//                        card's) reading sign, quantity and price into the
//                        average; the index file erased at the end
//   BM_AveragePricesCheck  the whole KONTR_CE on the headless console
//
// The data set is made once per process (bench/demo_bench.h).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/demo_bench.h"
#include "stock/average_prices.h"
#include "xbase/table.h"

namespace {

bench::DemoDataSet& DataSet() {
  static bench::DemoDataSet d("averages");
  return d;
}

double Round2(double v) { return std::round(v * 100) / 100; }

void BM_PlainAveragePass(benchmark::State& state) {
  bench::DemoDataSet& d = DataSet();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  const std::string index = d.dir() + "PLAIN.NTX";
  uint64_t read = 0, off = 0;
  for (auto _ : state) {
    const std::unique_ptr<xb::Table> km =
        bench::OpenWithIndexes(d.dir() + "KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}, 1);
    const std::unique_ptr<xb::Table> obp =
        bench::OpenWithIndexes(d.dir() + "OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}, 1);
    if (!km || !obp) return state.SkipWithError("cannot open KM or OBRP");
    xb::IndexOptions opts;
    opts.key_expr = "FIELD->MAGAZYN+FIELD->SWW+DTOS(FIELD->DATA_AKT)+FIELD->PRZYROZ+FIELD->RODZDOK+FIELD->NRDOK";
    opts.additive = true;
    if (!obp->CreateIndex(index, opts).ok() || !obp->Commit().ok()) return state.SkipWithError("cannot build");
    const int mag = km->FieldIndex("MAGAZYN"), sww = km->FieldIndex("SWW"), start_qty = km->FieldIndex("STANR_IL"),
              start_value = km->FieldIndex("STANR_WAR"), stored = km->FieldIndex("CENAAKT");
    const int lmag = obp->FieldIndex("MAGAZYN"), lsww = obp->FieldIndex("SWW"), sign = obp->FieldIndex("PRZYROZ"),
              qty = obp->FieldIndex("ILOSC"), price = obp->FieldIndex("CENA");
    read = off = 0;
    for (xb::Status st = km->GoTop(); st.ok() && !km->Eof(); st = km->Skip(1)) {
      const std::string_view w = km->FieldBytes(mag), item = km->FieldBytes(sww);
      double q = km->GetNumber(start_qty), v = km->GetNumber(start_value);
      double c = std::fabs(q) < 0.00005 ? 0 : Round2(v / q);
      const auto here = [&] { return !obp->Eof() && obp->FieldBytes(lmag) == w && obp->FieldBytes(lsww) == item; };
      xb::Status ls = xb::Status::Ok();
      if (!here()) ls = obp->SeekRaw(std::string(w) + std::string(item), true);
      for (; ls.ok() && here(); ls = obp->Skip(1)) {
        const char s = obp->FieldBytes(sign)[0];
        const double n = obp->GetNumber(qty);
        if (s == '+') {
          q += n;
          v += Round2(n * obp->GetNumber(price));
          if (std::fabs(q) >= 0.005) c = Round2(v / q);
        } else if (s == '-') {
          v -= Round2(n * c);
          q -= n;
        }
        ++read;
      }
      if (std::fabs(q) >= 0.00005) c = Round2(v / q);
      if (c != 0 && std::fabs(c - km->GetNumber(stored)) >= 0.005) ++off;
    }
    (void)obp->Close();
    std::filesystem::remove(index);
  }
  state.counters["cards"] = d.cards();
  state.counters["lines"] = d.lines();
  state.counters["lines_read"] = static_cast<double>(read);
  state.counters["off"] = static_cast<double>(off);
}
BENCHMARK(BM_PlainAveragePass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_AveragePricesCheck(benchmark::State& state) {
  bench::DemoDataSet& d = DataSet();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  bench::Headless h(d.root());
  for (auto _ : state) stock::KONTR_CE(h.session);  // past the script the browser reads Esc
  auto rob = xb::Table::Open(d.dir() + "ROBSPR.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
  if (!rob.ok() || (*rob)->RecCount() == 0) return state.SkipWithError("the check found none of the planted faults");
  state.counters["cards"] = d.cards();
  state.counters["lines"] = d.lines();
  state.counters["findings"] = (*rob)->RecCount();
}
BENCHMARK(BM_AveragePricesCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
