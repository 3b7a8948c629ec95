// The check of the two-sided transfers over a large demo data set: what the
// check costs above a bare engine pass doing the same reads.
//
//   BM_PlainTransferPass    the engine alone: JORG, OBRN and OBRP opened
//                           shared with their indexes (looked through as
//                           every open of the module does); for each
//                           warehouse of the register a seek of its MM
//                           headers, for each header naming its counterpart
//                           a seek of its own lines and of the counterpart's,
//                           reading item and quantity, and the comparison
//   BM_TwoSidedTransfersCheck  the whole KONTR_MM on the headless console,
//                           all warehouses
//
// The data set is made once per process (bench/demo_bench.h).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/demo_bench.h"
#include "checks/two_sided_transfers.h"
#include "xbase/table.h"

namespace {

bench::DemoDataSet& DataSet() {
  static bench::DemoDataSet d("transfers");
  return d;
}

std::string Fit(std::string_view s, size_t n) {
  std::string out(s.substr(0, n));
  out.resize(n, ' ');
  return out;
}

struct Counts {
  int64_t headers = 0, missing = 0, differences = 0, lengths = 0;
};

void BM_PlainTransferPass(benchmark::State& state) {
  bench::DemoDataSet& d = DataSet();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  Counts c;
  for (auto _ : state) {
    const std::unique_ptr<xb::Table> jorg =
        bench::OpenWithIndexes(d.dir() + "JORG.DBF", {"JORG.NTX", "JORGN.NTX", "JORGS.NTX", "JORGO.NTX"}, 1);
    const std::unique_ptr<xb::Table> ob =
        bench::OpenWithIndexes(d.dir() + "OBRN.DBF", {"OBRN.NTX", "OBRNK.NTX", "OBRNO.NTX"}, 1);
    const std::unique_ptr<xb::Table> obp =
        bench::OpenWithIndexes(d.dir() + "OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}, 1);
    if (!jorg || !ob || !obp) return state.SkipWithError("cannot open JORG, OBRN or OBRP");
    const int kod = jorg->FieldIndex("KOD");
    const int wyr = ob->FieldIndex("WYR"), mag = ob->FieldIndex("MAGAZYN"), rodz = ob->FieldIndex("RODZDOK"),
              prz = ob->FieldIndex("PRZYROZ"), nr = ob->FieldIndex("NRDOK"), mag1 = ob->FieldIndex("MAG1"),
              nrf = ob->FieldIndex("NRFAKTURY");
    const int lmag = obp->FieldIndex("MAGAZYN"), lnr = obp->FieldIndex("NRDOK"), lprz = obp->FieldIndex("PRZYROZ"),
              lsww = obp->FieldIndex("SWW"), lqty = obp->FieldIndex("ILOSC");
    using Lines = std::vector<std::pair<std::string, double>>;
    const auto lines = [&](const std::string& key, const std::string& identity, Lines* out) {
      out->clear();
      if (!obp->SeekRaw(key).ok() || !obp->Found()) return;
      for (; !obp->Eof(); (void)obp->Skip(1)) {
        if (std::string(obp->FieldBytes(lmag)) + std::string(obp->FieldBytes(lnr)) +
                std::string(obp->FieldBytes(lprz)) != identity) {
          break;
        }
        out->emplace_back(obp->FieldBytes(lsww), obp->GetNumber(lqty));
      }
    };
    c = {};
    Lines a, b;
    for (xb::Status st = jorg->GoTop(); st.ok() && !jorg->Eof(); st = jorg->Skip(1)) {
      const std::string_view k = jorg->FieldBytes(kod);
      if (k.empty() || k[0] != 'M') continue;
      const std::string w(k.substr(1));
      for (xb::Status hs = ob->SeekRaw("M" + w + "MM", true); hs.ok() && !ob->Eof(); hs = ob->Skip(1)) {
        if (ob->FieldBytes(wyr) != "M" || ob->FieldBytes(mag) != w || ob->FieldBytes(rodz) != "MM") break;
        const std::string number_b(ob->FieldBytes(nrf));
        if (number_b.find_first_not_of(' ') == std::string::npos) continue;
        ++c.headers;
        const std::string dir(ob->FieldBytes(prz)), other(ob->FieldBytes(mag1)), number(ob->FieldBytes(nr));
        const std::string dir_b = dir == "+" ? "-" : "+";
        lines(std::string(ob->FieldBytes(wyr)) + w + "MM" + dir + number + "M" + other, w + number + dir, &a);
        lines("M" + other + "MM" + dir_b + Fit(number_b, 10) + "M" + w, other + Fit(number_b, 10) + dir_b, &b);
        if (b.empty()) {
          ++c.missing;
        } else if (a.size() != b.size()) {
          ++c.lengths;
        } else {
          for (const auto& [item, q] : a) {
            for (const auto& [other_item, other_q] : b) {
              if (other_item != item) continue;
              c.differences += other_q != q;
              break;
            }
          }
        }
      }
    }
    benchmark::DoNotOptimize(c);
  }
  state.counters["lines"] = d.lines();
  state.counters["headers"] = static_cast<double>(c.headers);
  state.counters["missing"] = static_cast<double>(c.missing);
  state.counters["differences"] = static_cast<double>(c.differences);
  state.counters["lengths"] = static_cast<double>(c.lengths);
}
BENCHMARK(BM_PlainTransferPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_TwoSidedTransfersCheck(benchmark::State& state) {
  bench::DemoDataSet& d = DataSet();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  bench::Headless h(d.root());
  for (auto _ : state) {
    state.PauseTiming();
    std::string error;
    // Enter leaves the warehouse empty (all of them), Enter takes the message.
    if (!h.term->AppendScript("{Enter}{Enter}", &error)) return state.SkipWithError(error.c_str());
    state.ResumeTiming();
    checks::KONTR_MM(h.session);
  }
  state.counters["lines"] = d.lines();
}
BENCHMARK(BM_TwoSidedTransfersCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
