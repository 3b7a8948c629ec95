// The product cards against the stock cards over a large demo data set,
// each against a bare engine pass doing the same reads and writes without
// the repair journal.
//
//   BM_BareCheck / BM_Check                  KC_NAL("K"): the stock cards
//       summed per item, each product card compared
//   BM_BareRecalculation / BM_Recalculation  KC_NAL("N"): the same, and the
//       product cards whose quantities differ rewritten with their price
//
// Each pass starts from the product cards as made (untimed), with every
// product card's quantity at the start of the month made larger by 1
// (arg 1) so that the recalculation rewrites every one of them, or as they
// are (arg 0).
//
// The data set is made once per process (bench/demo_bench.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bench/demo_bench.h"
#include "util/numeric.h"
#include "xbase/numfmt.h"
#include "xbase/table.h"

namespace {

const char* const kKcFiles[] = {"KC.DBF", "KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"};
const char* const kQuantity[] = {"STANAKT", "STANM_IL", "PRZYM_IL", "ROZM_IL", "STANR_IL", "PRZYR_IL", "ROZR_IL"};

class DataSet : public bench::KeptDataSet {
 public:
  static DataSet& Get() {
    static DataSet d;
    return d;
  }
  // The product cards as made, every quantity at the start of the month 1
  // larger when `spoil` (no index of the product cards depends on it), and
  // no journal.
  bool Reset(bool spoil) { return KeptDataSet::Reset("KC.DBF", spoil ? "STANM_IL" : nullptr, 1); }

 private:
  DataSet() : KeptDataSet("productcards", {std::begin(kKcFiles), std::end(kKcFiles)}) {}
};

struct Sums {
  std::array<double, 7> q{};
  double value = 0, last_price = 0;
  std::string last_priced;
};

// The bare pass: the stock cards in record order summed per item, then the
// product cards in index order compared and, when `write`, those that
// differ locked, written in one write and unlocked.  The cards differing.
uint64_t BarePass(const DataSet& d, bool write) {
  auto km = bench::OpenWithIndexes(d.dir() + "KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}, 0);
  auto kc = bench::OpenWithIndexes(d.dir() + "KC.DBF", {"KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"}, 1);
  if (!km || !kc) return 0;
  std::array<int, 7> kmq{}, kcq{};
  for (size_t i = 0; i < 7; ++i) kmq[i] = km->FieldIndex(kQuantity[i]), kcq[i] = kc->FieldIndex(kQuantity[i]);
  const int mag = km->FieldIndex("MAGAZYN"), sww = km->FieldIndex("SWW"), value = km->FieldIndex("WARTAKT"),
            price = km->FieldIndex("CENAAKT");
  std::map<std::string, Sums> items;
  for (xb::Status st = km->GoTop(); st.ok() && !km->Eof(); st = km->Skip(1)) {
    std::string_view item = km->FieldBytes(sww);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    Sums& s = items[std::string(item)];
    double n = 0;
    for (size_t i = 0; i < 7; ++i) s.q[i] += km->ReadNumber(kmq[i], &n) == xb::NumberText::kNumber ? n : 0;
    s.value += km->ReadNumber(value, &n) == xb::NumberText::kNumber ? n : 0;
    const std::string wh(km->FieldBytes(mag));
    if (km->ReadNumber(price, &n) == xb::NumberText::kNumber && n != 0 && wh >= s.last_priced) {
      s.last_price = n;
      s.last_priced = wh;
    }
  }
  const int kc_sww = kc->FieldIndex("SWW"), kc_price = kc->FieldIndex("CENAAKT");
  uint64_t differing = 0;
  for (xb::Status st = kc->GoTop(); st.ok() && !kc->Eof(); st = kc->Skip(1)) {
    std::string_view item = kc->FieldBytes(kc_sww);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    const auto found = items.find(std::string(item));
    if (found == items.end()) continue;
    const Sums& s = found->second;
    bool differs = false;
    for (size_t i = 0; i < 7; ++i) differs = differs || !util::EQ(kc->GetNumber(kcq[i]), s.q[i], 2);
    if (!differs) continue;
    ++differing;
    if (!write) continue;
    const uint32_t r = kc->RecNo();
    auto locked = kc->LockRecord(r, true);
    if (!locked.ok() || !*locked) continue;
    for (size_t i = 0; i < 7; ++i) (void)kc->Put(kcq[i], xb::Value::Num(s.q[i]));
    (void)kc->Put(kc_price, xb::Value::Num(s.q[0] != 0 ? util::XROUND(s.value / s.q[0], 2) : s.last_price));
    (void)kc->Flush();
    (void)kc->UnlockRecord(r);
    // A write moves the current quantity, which the index of the cards in
    // stock is conditioned on: back to the card in the order of items.
    (void)kc->GoTo(r);
  }
  return differing;
}

// KC_NAL from its menu procedure; the product cards the journal changed
// (rows of the journal, one per field changed), or 1 for the check.
uint64_t Run(const DataSet& d, const char* mode, const char* script) {
  bench::Headless h(d.root());
  std::string error;
  if (!h.term->AppendScript(script, &error)) return 0;
  std::vector<xb::Value> args = {xb::Value::Char(mode)};
  (*h.session.callbacks().Find("KC_NAL"))(h.session, args);
  auto journal = xb::Table::Open(d.dir() + "DZNAPRAW.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
  return journal.ok() ? (*journal)->RecCount() : 1;
}

void Bench(benchmark::State& state, const std::function<uint64_t()>& pass) {
  DataSet& d = DataSet::Get();
  if (!d.error().empty()) {
    state.SkipWithError(d.error().c_str());
    return;
  }
  uint64_t result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!d.Reset(state.range(0) != 0)) {
      state.SkipWithError("cannot reset the product cards");
      return;
    }
    state.ResumeTiming();
    result = pass();
  }
  state.counters["cards"] = d.cards();
  state.counters["result"] = static_cast<double>(result);
}

void BM_BareCheck(benchmark::State& s) { Bench(s, [] { return BarePass(DataSet::Get(), false); }); }
void BM_Check(benchmark::State& s) {
  // Confirmed, the count, the browse left.
  Bench(s, [] { return Run(DataSet::Get(), "K", "{Enter}{Wait}{Enter}{Wait}{Esc}"); });
}
void BM_BareRecalculation(benchmark::State& s) { Bench(s, [] { return BarePass(DataSet::Get(), true); }); }
void BM_Recalculation(benchmark::State& s) {
  Bench(s, [] { return Run(DataSet::Get(), "N", "{Enter}{Enter}{Wait}{Enter}"); });
}

BENCHMARK(BM_BareCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0);
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0);
BENCHMARK(BM_BareRecalculation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0)->Arg(1);
BENCHMARK(BM_Recalculation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
