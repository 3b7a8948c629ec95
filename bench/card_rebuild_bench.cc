// The recalculations of the stock cards over a large demo data set, each
// against a bare engine pass doing the same reads and the same card
// writes without the repair journal.
//
//   BM_BareYearly / BM_YearlyRebuild      NALICZO(1): every card's year,
//       month and stocks from the current and the archived lines
//   BM_BareMonthly / BM_MonthlyRebuild    NALICZO(2) with the current stock
//   BM_BareCurrentStock / BM_CurrentStock KM_ST_A(1): the current stock from
//       the month's counters and the later lines
//   BM_BareMissingCards / BM_MissingCards UZUPKM: each line of this year has
//       its card sought
//   BM_BareFullRebuild / BM_FullRebuild   NALICZALL: the yearly pass, then the
//       product cards summed from the stock cards in the order of item and
//       warehouse, then each card's delivery lots summed (and replaced where
//       they do not add up to the card)
//
// Each pass starts from the cards as made (untimed), with every card
// spoilt by one figure the pass puts right (arg 1) so that each pass writes
// every card, or as they are (arg 0) so that it writes those of the demo's
// planted faults alone: the bare pass locks, writes and unlocks each card
// whose figures differ, the repair plans it through the journal, which
// commits it in groups.  No figure spoilt moves an index key.  The demo's lines are all of 2025: the missing
// cards' passes of a later year read every line and seek nothing.
//
// The data set is made once per process (bench/demo_bench.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/demo_bench.h"
#include "util/numeric.h"
#include "xbase/dates.h"
#include "xbase/numfmt.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;

// The files the passes write: the stock cards, and for the full rebuild the
// product cards and the delivery lots too.
const char* const kKmFiles[] = {"KM.DBF",  "KM.NTX",  "KMI.NTX", "KM3.NTX", "KM4.NTX", "KC.DBF",  "KC.NTX",
                                "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX", "KMP.DBF", "KMP.NTX"};
const char* const kMonth = "2503";
const char* const kFirst = "2501";

// The demo data set and a copy of its stock cards as made, to put them
// back before each pass.
class DataSet : public bench::KeptDataSet {
 public:
  static DataSet& Get() {
    static DataSet d;
    return d;
  }
  // The stock cards as the generator made them, with `spoil_field` (when
  // given) made larger by `by` on every card, and no journal.
  bool Reset(const char* spoil_field, double by) { return KeptDataSet::Reset("KM.DBF", spoil_field, by); }

 private:
  DataSet() : KeptDataSet("rebuild", {std::begin(kKmFiles), std::end(kKmFiles)}) {}
};

using bench::Headless;
using bench::OpenWithIndexes;

// --- the bare passes ---------------------------------------------------------

struct Flow {
  double in_qty = 0, in_value = 0, out_qty = 0, out_value = 0;
  void Add(char sign, double q, double v) {
    if (sign == '+') in_qty += q, in_value += v;
    else out_qty += q, out_value += v;
  }
};
struct Flows {
  Flow year, month, later;
};

// The lines of "M" + warehouse + item, read as the repairs read them.
void AddLines(xb::Table& t, const std::string& wh, const std::string& item, bool current, Flows* f) {
  static thread_local int wyr, mag, sww, month, sign, qty, price;
  static thread_local xb::Table* fields_of = nullptr;
  if (fields_of != &t) {
    wyr = t.FieldIndex("WYR"), mag = t.FieldIndex("MAGAZYN"), sww = t.FieldIndex("SWW");
    month = t.FieldIndex("DATAKS"), sign = t.FieldIndex("PRZYROZ"), qty = t.FieldIndex("ILOSC"), price = t.FieldIndex("CENA");
    fields_of = &t;
  }
  std::string bare = item;
  bare.erase(bare.find_last_not_of(' ') + 1);
  for (xb::Status st = t.SeekRaw("M" + wh + bare, true); st.ok() && !t.Eof(); st = t.Skip(1)) {
    std::string_view line_item = t.FieldBytes(sww);
    while (!line_item.empty() && line_item.back() == ' ') line_item.remove_suffix(1);
    if (t.FieldBytes(wyr) != "M" || t.FieldBytes(mag) != wh || line_item != bare) break;
    const std::string_view m = t.FieldBytes(month);
    if (m >= "3000") continue;
    double q = 0, p = 0;
    if (t.ReadNumber(qty, &q) != xb::NumberText::kNumber || t.ReadNumber(price, &p) != xb::NumberText::kNumber) continue;
    const char s = t.FieldBytes(sign)[0];
    const double v = util::XROUND(q * p, 2);
    if (m >= kFirst && m <= kMonth) f->year.Add(s, q, v);
    if (current && m == kMonth) f->month.Add(s, q, v);
    if (current && m > kMonth) f->later.Add(s, q, v);
  }
}

// Writes the new figures of the current card when one of them differs from
// what the card holds (at the field's decimals): the card locked, written
// in one write, unlocked.  Whether it wrote.
bool WriteCard(xb::Table& km, const std::vector<std::pair<int, double>>& figures, int mark_field, const char* mark) {
  bool differs = mark_field >= 0 && km.FieldBytes(mark_field) != mark;
  for (const auto& [f, v] : figures) {
    differs = differs || xb::RoundDecimal(v, km.fields()[static_cast<size_t>(f)].dec) != km.GetNumber(f);
  }
  if (!differs) return false;
  const uint32_t r = km.RecNo();
  auto locked = km.LockRecord(r, true);
  if (!locked.ok() || !*locked) return false;
  for (const auto& [f, v] : figures) (void)km.Put(f, xb::Value::Num(v));
  if (mark_field >= 0) (void)km.Put(mark_field, xb::Value::Char(mark));
  (void)km.Flush();
  (void)km.UnlockRecord(r);
  return true;
}

enum class Bare { kYearly, kMonthly, kCurrentStock };

// The pass over every card in the order of warehouse and item; the cards
// written.
uint64_t BarePass(const DataSet& d, Bare kind) {
  auto km = OpenWithIndexes(d.dir() + "KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}, 1);
  auto obp = OpenWithIndexes(d.dir() + "OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}, 2);
  auto arp = kind == Bare::kYearly
                 ? OpenWithIndexes(d.dir() + "ARCH/OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}, 2)
                 : nullptr;
  if (!km || !obp || (kind == Bare::kYearly && !arp)) return 0;
  const auto f = [&](const char* name) { return km->FieldIndex(name); };
  const int mag = f("MAGAZYN"), sww = f("SWW"), mark = f("WSK_OBR");
  uint64_t written = 0;
  for (xb::Status st = km->GoTop(); st.ok() && !km->Eof(); st = km->Skip(1)) {
    const std::string wh(km->FieldBytes(mag)), item(km->FieldBytes(sww));
    Flows fl;
    AddLines(*obp, wh, item, true, &fl);
    if (arp) AddLines(*arp, wh, item, false, &fl);
    const bool later = std::fabs(fl.later.in_qty) >= 0.005 || std::fabs(fl.later.out_qty) >= 0.005;
    std::vector<std::pair<int, double>> n;
    const Flow& m = fl.month;
    const Flow& l = fl.later;
    switch (kind) {
      case Bare::kYearly: {
        const Flow& y = fl.year;
        const double stanm = km->GetNumber(f("STANR_IL")) + y.in_qty - y.out_qty - m.in_qty + m.out_qty;
        const double stanm_war = km->GetNumber(f("STANR_WAR")) + y.in_value - y.out_value - m.in_value + m.out_value;
        n = {{f("PRZYR_IL"), y.in_qty},   {f("PRZYR_WAR"), y.in_value}, {f("ROZR_IL"), y.out_qty},
             {f("ROZR_WAR"), y.out_value}, {f("PRZYM_IL"), m.in_qty},   {f("PRZYM_WAR"), m.in_value},
             {f("ROZM_IL"), m.out_qty},   {f("ROZM_WAR"), m.out_value}, {f("STANM_IL"), stanm},
             {f("STANM_WAR"), stanm_war},
             {f("STANAKT"), stanm + m.in_qty - m.out_qty + l.in_qty - l.out_qty},
             {f("WARTAKT"), stanm_war + m.in_value - m.out_value + l.in_value - l.out_value}};
        break;
      }
      case Bare::kMonthly: {
        const double stanm = km->GetNumber(f("STANM_IL")), stanm_war = km->GetNumber(f("STANM_WAR"));
        n = {{f("PRZYM_IL"), m.in_qty},   {f("PRZYM_WAR"), m.in_value}, {f("ROZM_IL"), m.out_qty},
             {f("ROZM_WAR"), m.out_value},
             {f("STANAKT"), stanm + m.in_qty - m.out_qty + l.in_qty - l.out_qty},
             {f("WARTAKT"), stanm_war + m.in_value - m.out_value + l.in_value - l.out_value}};
        break;
      }
      case Bare::kCurrentStock:
        n = {{f("STANAKT"), km->GetNumber(f("STANM_IL")) + km->GetNumber(f("PRZYM_IL")) -
                                km->GetNumber(f("ROZM_IL")) + l.in_qty - l.out_qty},
             {f("WARTAKT"), km->GetNumber(f("STANM_WAR")) + km->GetNumber(f("PRZYM_WAR")) -
                                km->GetNumber(f("ROZM_WAR")) + l.in_value - l.out_value}};
        break;
    }
    const bool sets_mark = kind != Bare::kCurrentStock || later;
    written += WriteCard(*km, n, sets_mark ? mark : -1, later ? "T" : " ") ? 1 : 0;
  }
  return written;
}

// Every line of this year has its card sought, as the missing cards' pass
// does; the cards missing.
uint64_t BareMissingCards(const DataSet& d) {
  auto km = OpenWithIndexes(d.dir() + "KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}, 1);
  auto obp = OpenWithIndexes(d.dir() + "OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}, 1);
  if (!km || !obp) return 0;
  const int mag = obp->FieldIndex("MAGAZYN"), sww = obp->FieldIndex("SWW"), date = obp->FieldIndex("DATAD"),
            month = obp->FieldIndex("DATAKS");
  const std::string year = xb::Dtos(xb::Today()).substr(0, 4);
  uint64_t missing = 0;
  for (xb::Status st = obp->GoTop(); st.ok() && !obp->Eof(); st = obp->Skip(1)) {
    if (obp->FieldBytes(date).substr(0, 4) != year || obp->FieldBytes(month).substr(0, 2) != year.substr(2)) continue;
    if (km->SeekRaw(std::string(obp->FieldBytes(mag)) + std::string(obp->FieldBytes(sww))).ok() && !km->Found()) {
      ++missing;
    }
  }
  return missing;
}

// The product cards from the stock cards, as KC_NAL("N") reads and writes
// them: each product card's stock card sought, then the stock cards walked
// by item, their seven quantities summed and the product card written where
// one differs; the product cards written.
uint64_t BareProducts(const DataSet& d) {
  auto km = OpenWithIndexes(d.dir() + "KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}, 2);
  auto kc = OpenWithIndexes(d.dir() + "KC.DBF", {"KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"}, 1);
  if (!km || !kc) return 0;
  const char* const names[7] = {"STANAKT", "STANM_IL", "PRZYM_IL", "ROZM_IL", "STANR_IL", "PRZYR_IL", "ROZR_IL"};
  int km_q[7], kc_q[7];
  for (int i = 0; i < 7; ++i) km_q[i] = km->FieldIndex(names[i]), kc_q[i] = kc->FieldIndex(names[i]);
  const int km_sww = km->FieldIndex("SWW"), kc_sww = kc->FieldIndex("SWW"), value = km->FieldIndex("WARTAKT"),
            price = km->FieldIndex("CENAAKT"), kc_price = kc->FieldIndex("CENAAKT");
  uint64_t without_card = 0, written = 0;
  for (xb::Status st = kc->GoTop(); st.ok() && !kc->Eof(); st = kc->Skip(1)) {
    if (km->SeekRaw(std::string(kc->FieldBytes(kc_sww))).ok() && !km->Found()) ++without_card;
  }
  xb::Status st = km->GoTop();
  while (st.ok() && !km->Eof()) {
    const std::string item(km->FieldBytes(km_sww));
    double sums[7] = {}, sum_value = 0, last_price = 0;
    for (; st.ok() && !km->Eof() && km->FieldBytes(km_sww) == item; st = km->Skip(1)) {
      for (int i = 0; i < 7; ++i) sums[i] += km->GetNumber(km_q[i]);
      sum_value += km->GetNumber(value);
      if (km->GetNumber(price) != 0) last_price = km->GetNumber(price);
    }
    if (!kc->SeekRaw(item).ok() || !kc->Found()) continue;
    bool differs = false;
    for (int i = 0; i < 7; ++i) differs = differs || !util::EQ(kc->GetNumber(kc_q[i]), sums[i], 2);
    if (!differs) continue;
    const uint32_t r = kc->RecNo();
    auto locked = kc->LockRecord(r, true);
    if (!locked.ok() || !*locked) continue;
    for (int i = 0; i < 7; ++i) (void)kc->Put(kc_q[i], xb::Value::Num(sums[i]));
    (void)kc->Put(kc_price, xb::Value::Num(sums[0] != 0 ? util::XROUND(sum_value / sums[0], 2) : last_price));
    (void)kc->Flush();
    (void)kc->UnlockRecord(r);
    ++written;
  }
  return written + without_card;
}

// Each stock card's delivery lots summed, as NAPKMP reads them, and the
// lots of a card they do not add up to replaced by one lot at the card's
// price; the cards whose lots were replaced.
uint64_t BareLots(const DataSet& d) {
  auto km = OpenWithIndexes(d.dir() + "KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}, 1);
  auto kmp = OpenWithIndexes(d.dir() + "KMP.DBF", {"KMP.NTX"}, 1);
  if (!km || !kmp) return 0;
  const int mag = km->FieldIndex("MAGAZYN"), sww = km->FieldIndex("SWW"), stock = km->FieldIndex("STANAKT"),
            price = km->FieldIndex("CENAAKT");
  const int lot_mag = kmp->FieldIndex("MAGAZYN"), lot_sww = kmp->FieldIndex("SWW"),
            lot_stock = kmp->FieldIndex("STANAKT"), lot_price = kmp->FieldIndex("CENAZA"),
            lot_wyr = kmp->FieldIndex("WYR"), lot_nrkol = kmp->FieldIndex("NRKOL");
  uint64_t replaced = 0;
  for (xb::Status st = km->GoTop(); st.ok() && !km->Eof(); st = km->Skip(1)) {
    const std::string wh(km->FieldBytes(mag)), item(km->FieldBytes(sww));
    double quantity = 0, value = 0;
    std::vector<uint32_t> lots;
    for (xb::Status ls = kmp->SeekRaw("M" + wh + item, true); ls.ok() && !kmp->Eof(); ls = kmp->Skip(1)) {
      if (kmp->FieldBytes(lot_wyr) != "M" || kmp->FieldBytes(lot_mag) != wh || kmp->FieldBytes(lot_sww) != item) break;
      quantity += kmp->GetNumber(lot_stock);
      value += util::XROUND(kmp->GetNumber(lot_stock) * kmp->GetNumber(lot_price), 2);
      lots.push_back(kmp->RecNo());
    }
    if (util::EQ(quantity, km->GetNumber(stock), 2)) continue;
    for (uint32_t r : lots) {
      auto locked = kmp->LockRecord(r, true);
      if (!locked.ok() || !*locked || !kmp->GoTo(r).ok()) continue;
      (void)kmp->Delete();
      (void)kmp->Flush();
      (void)kmp->UnlockRecord(r);
    }
    if (!kmp->Append().ok()) continue;
    for (const auto& [f, v] : std::vector<std::pair<int, xb::Value>>{{lot_wyr, xb::Value::Char("M")},
                                                                      {lot_mag, xb::Value::Char(wh)},
                                                                      {lot_sww, xb::Value::Char(item)},
                                                                      {lot_stock, xb::Value::Num(km->GetNumber(stock))},
                                                                      {lot_price, xb::Value::Num(km->GetNumber(price))},
                                                                      {lot_nrkol, xb::Value::Char("B00001")}}) {
      (void)kmp->Put(f, v);
    }
    (void)kmp->Flush();
    (void)kmp->UnlockRecord(kmp->RecNo());
    ++replaced;
  }
  return replaced;
}

// --- the benchmarks ------------------------------------------------------------

// Arg 1: every card spoilt first, so that the pass writes every card;
// arg 0: the cards as made, so that it writes those of the demo's planted
// faults alone.
void Bench(benchmark::State& state, const char* spoil, double by, const std::function<uint64_t()>& pass) {
  DataSet& d = DataSet::Get();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  uint64_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!d.Reset(state.range(0) ? spoil : nullptr, by)) return state.SkipWithError("cannot reset the stock cards");
    state.ResumeTiming();
    written = pass();
  }
  state.counters["cards"] = d.cards();
  state.counters["lines"] = d.lines();
  state.counters["written"] = static_cast<double>(written);
}

// The repair from its menu procedure; the fields it changed (one a card
// here), from the journal.
uint64_t Repair(const DataSet& d, const char* procedure, int mode, const char* script) {
  Headless h(d.root());
  std::string error;
  if (!h.term->AppendScript(script, &error)) return 0;
  std::vector<xb::Value> args;
  if (mode >= 0) args.push_back(xb::Value::Num(mode));
  (*h.session.callbacks().Find(procedure))(h.session, args);
  auto journal = xb::Table::Open(d.dir() + "DZNAPRAW.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
  return journal.ok() ? (*journal)->RecCount() : 0;  // rows: one per field changed
}

void BM_BareYearly(benchmark::State& s) { Bench(s, "PRZYR_IL", 1, [] { return BarePass(DataSet::Get(), Bare::kYearly); }); }
void BM_YearlyRebuild(benchmark::State& s) {
  Bench(s, "PRZYR_IL", 1, [] { return Repair(DataSet::Get(), "NALICZO", 1, "{Enter}{Enter}"); });
}
void BM_BareMonthly(benchmark::State& s) {
  Bench(s, "PRZYM_WAR", 0.01, [] { return BarePass(DataSet::Get(), Bare::kMonthly); });
}
void BM_MonthlyRebuild(benchmark::State& s) {
  Bench(s, "PRZYM_WAR", 0.01, [] { return Repair(DataSet::Get(), "NALICZO", 2, "{Enter}{Enter}{Enter}"); });
}
void BM_BareCurrentStock(benchmark::State& s) {
  Bench(s, "WARTAKT", 0.01, [] { return BarePass(DataSet::Get(), Bare::kCurrentStock); });
}
void BM_CurrentStock(benchmark::State& s) {
  Bench(s, "WARTAKT", 0.01, [] { return Repair(DataSet::Get(), "KM_ST_A", 1, "{Enter}{Enter}"); });
}
void BM_BareMissingCards(benchmark::State& s) { Bench(s, nullptr, 0, [] { return BareMissingCards(DataSet::Get()); }); }
void BM_MissingCards(benchmark::State& s) {
  Bench(s, nullptr, 0, [] { return Repair(DataSet::Get(), "UZUPKM", -1, "{Enter}{Esc}{Right}{Enter}"); });
}

void BM_BareFullRebuild(benchmark::State& s) {
  Bench(s, "PRZYR_IL", 1, [] {
    const DataSet& d = DataSet::Get();
    return BarePass(d, Bare::kYearly) + BareProducts(d) + BareLots(d);
  });
}
// Indexes kept, every step confirmed with its first answers but the lots'
// average price (the yearly pass has just written the stocks), no print.
void BM_FullRebuild(benchmark::State& s) {
  Bench(s, "PRZYR_IL", 1, [] {
    return Repair(DataSet::Get(), "NALICZALL", -1,
                  "{Right}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Right}{Enter}{Enter}"
                  "{Right}{Enter}");
  });
}

BENCHMARK(BM_BareYearly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0)->Arg(1);
BENCHMARK(BM_YearlyRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0)->Arg(1);
BENCHMARK(BM_BareMonthly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0)->Arg(1);
BENCHMARK(BM_MonthlyRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0)->Arg(1);
BENCHMARK(BM_BareCurrentStock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0)->Arg(1);
BENCHMARK(BM_CurrentStock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0)->Arg(1);
BENCHMARK(BM_BareMissingCards)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0);
BENCHMARK(BM_MissingCards)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0);
BENCHMARK(BM_BareFullRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(1);
BENCHMARK(BM_FullRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
