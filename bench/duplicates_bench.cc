// The duplicate check on the document lines (its fourth table) over a large
// line table: what the check costs above the bare engine doing the same
// work.
//
//   BM_PlainLinePass       the engine alone: OBRP opened shared with its four
//                          indexes (looked through for stale entries, as every
//                          open of the module does), the temporary index on
//                          the check's key built and made the controlling
//                          order, the lines walked in it comparing each key
//                          with the one before, the index erased
//   BM_DuplicateCheckLines the whole SZUK_DUP on the headless console: the
//                          fourth table chosen, Esc in the list window
//
// The lines are those of a demo data set: MZ_BENCH_DATA names the root of an
// installation the generator made earlier, whose line table and its
// indexes are copied; otherwise the generator makes one with
// MZ_BENCH_ITEMS product cards (default 550,000) and MZ_BENCH_LINES lines
// (default 5,000,000).  All in a scratch directory of $TMPDIR (or /tmp),
// removed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/demo_bench.h"
#include "checks/duplicates.h"
#include "data/dictionary.h"
#include "data/private_files.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "MAGAZYN+DTOS(DATAD)+PRZYROZ+RODZDOK+NRDOK+SWW+POZYCJA+NRKOL";

class Lines {
 public:
  static Lines& Get() {
    static Lines l;
    return l;
  }
  const std::string& error() const { return error_; }
  const std::string& root() const { return root_; }
  std::string dir() const { return root_ + "/QX/DANE/ZES2/"; }
  uint32_t lines() const { return lines_; }
  ~Lines() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  Lines() {
    const char* env = std::getenv("TMPDIR");
    std::string base = std::string(env && *env ? env : "/tmp") + "/mzbench-duplicates-XXXXXX";
    if (!mkdtemp(base.data())) std::abort();
    root_ = base;
    for (const char* d : {"/QX/INSTAL", "/QX/MZ", "/QX/DANE/ZES2"}) fs::create_directories(root_ + d);
    std::error_code ec;
    if (const char* made = std::getenv("MZ_BENCH_DATA"); made && *made) {
      for (const char* f : {"OBRP.DBF", "OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}) {
        fs::copy_file(std::string(made) + "/QX/DANE/ZES2/" + f, dir() + f, ec);
        if (ec) {
          error_ = std::string("cannot copy ") + f + " of MZ_BENCH_DATA: " + ec.message();
          return;
        }
      }
    } else {
      const std::string cmd = std::string(MZ_BUILD_DIR "/mzdemo --root ") + root_ + " --seed 3 --cards " +
                              std::to_string(bench::FromEnv("MZ_BENCH_ITEMS", 550000)) + " --lines " +
                              std::to_string(bench::FromEnv("MZ_BENCH_LINES", 5000000)) + " >/dev/null";
      if (std::system(cmd.c_str()) != 0) {
        error_ = "mzdemo failed: " + cmd;
        return;
      }
    }
    auto obp = xb::Table::Open(dir() + "OBRP.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
    if (!obp.ok()) {
      error_ = "cannot open OBRP";
      return;
    }
    lines_ = (*obp)->RecCount();
    data::RegisterKeyFunctions();
    ::sync();
  }

  std::string root_, error_;
  uint32_t lines_ = 0;
};

void BM_PlainLinePass(benchmark::State& state) {
  Lines& l = Lines::Get();
  if (!l.error().empty()) return state.SkipWithError(l.error().c_str());
  uint64_t found = 0;
  for (auto _ : state) {
    auto t = bench::OpenWithIndexes(l.dir() + "OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}, 1);
    if (!t) return state.SkipWithError("cannot open OBRP with its indexes");
    auto own = data::PrivateFiles::Claim(l.dir(), "DUP");
    if (!own.ok()) return state.SkipWithError("cannot claim a name");
    xb::IndexOptions opts;
    opts.key_expr = kKey;
    opts.additive = true;
    if (!t->CreateIndex((*own)->Path("NTX"), opts).ok() || !t->Commit().ok())
      return state.SkipWithError("cannot build the index");
    const int order = t->Order(), kind = t->FieldIndex("RODZDOK"), quantity = t->FieldIndex("ILOSC");
    std::string last;
    bool done = false, pc = false;
    double first = 0;
    found = 0;
    if (!t->GoTop().ok()) return state.SkipWithError("cannot go to the first line");
    while (!t->Eof()) {
      auto key = t->CurrentKey(order);
      if (!key.ok()) return state.SkipWithError("cannot read a key");
      if (*key == last) {
        if (!done) found += !(pc && std::fabs(first + t->GetNumber(quantity)) < 0.00005);
        done = true;
      } else {
        last = *key;
        done = false;
        pc = t->FieldBytes(kind) == "PC";
        first = t->GetNumber(quantity);
      }
      if (!t->Skip(1).ok()) return state.SkipWithError("skip failed");
    }
    benchmark::DoNotOptimize(found);
    (void)t->Close();
  }
  state.counters["lines"] = l.lines();
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_PlainLinePass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_DuplicateCheckLines(benchmark::State& state) {
  Lines& l = Lines::Get();
  if (!l.error().empty()) return state.SkipWithError(l.error().c_str());
  bench::Headless h(l.root());
  long presents = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long p0 = h.term->presents();
    std::string error;
    // The fourth table; past the script the list window reads Esc.
    if (!h.term->AppendScript("{Down}{Down}{Down}{Enter}", &error)) return state.SkipWithError(error.c_str());
    state.ResumeTiming();
    checks::SZUK_DUP(h.session);
    state.PauseTiming();
    presents = h.term->presents() - p0;
    state.ResumeTiming();
  }
  for (const auto& e : fs::directory_iterator(l.dir())) {
    if (e.path().filename().string().rfind("DUP", 0) == 0) state.SkipWithError("the check left its files");
  }
  state.counters["lines"] = l.lines();
  state.counters["presents"] = static_cast<double>(presents);
}
BENCHMARK(BM_DuplicateCheckLines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
