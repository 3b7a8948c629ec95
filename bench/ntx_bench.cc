// NTX index speed on 1,000,000 keys of 23 bytes (a 3-character warehouse
// code and a 20-character item code), with the file in the page cache:
// building, a full Next() walk, 1,000,000 random seeks, the check for
// records held twice and single-key changes, each in exclusive and shared
// mode.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "xbase/ntx.h"

namespace xb {
namespace {

constexpr uint32_t kKeys = 1000000;
constexpr uint32_t kKeyLen = 23;

struct Data {
  std::string keys;  // kKeys * kKeyLen, record order
  std::vector<uint32_t> recnos;
  std::string dir, path;

  Data() {
    keys.resize(size_t{kKeys} * kKeyLen);
    recnos.resize(kKeys);
    std::mt19937 rng(1);
    static const char kCode[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (uint32_t i = 0; i < kKeys; ++i) {
      char* k = &keys[size_t{i} * kKeyLen];
      std::snprintf(k, 4, "%03u", static_cast<unsigned>(rng() % 25));
      for (uint32_t j = 3; j < 3 + 12; ++j) k[j] = kCode[rng() % 36];
      for (uint32_t j = 15; j < kKeyLen; ++j) k[j] = ' ';
      recnos[i] = i + 1;
    }
    char tmpl[] = "/tmp/ntx_bench_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    path = dir + "/bench.ntx";
  }
  ~Data() {
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
  }

  NtxFile::BuildParams Params() const {
    NtxFile::BuildParams p;
    p.info.key_expr = "MAGAZYN+SWW";
    p.info.key_len = kKeyLen;
    p.collated = true;
    return p;
  }

  // The index the navigation benchmarks read, built once.
  const std::string& Index() {
    static bool built = [this] { return NtxFile::Build(path, Params(), keys, recnos).ok(); }();
    if (!built) std::abort();
    return path;
  }
};

Data& D() {
  static Data d;
  return d;
}

void BM_Build(benchmark::State& state) {
  Data& d = D();
  const std::string path = d.dir + "/build.ntx";
  for (auto _ : state) {
    // The caller hands over its buffers; copying them is not the build's cost.
    state.PauseTiming();
    std::string keys = d.keys;
    std::vector<uint32_t> recnos = d.recnos;
    state.ResumeTiming();
    Status st = NtxFile::Build(path, d.Params(), std::move(keys), std::move(recnos));
    if (!st.ok()) state.SkipWithError(st.ToString().c_str());
  }
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->Iterations(5);

std::unique_ptr<NtxFile> OpenIndex(benchmark::State& state, ShareMode mode) {
  auto r = NtxFile::Open(D().Index(), mode, false, true);
  if (!r.ok()) {
    state.SkipWithError(r.status().ToString().c_str());
    return nullptr;
  }
  return std::move(r.value());
}

void BM_Walk(benchmark::State& state) {
  auto f = OpenIndex(state, state.range(0) ? ShareMode::kShared : ShareMode::kExclusive);
  if (!f) return;
  uint64_t seen = 0;
  for (auto _ : state) {
    uint32_t rec = 0;
    Status st = f->GoTop(&rec);
    while (st.ok() && rec != 0) {
      ++seen;
      st = f->Next(&rec);
    }
    if (!st.ok()) state.SkipWithError(st.ToString().c_str());
  }
  if (seen != uint64_t{kKeys} * state.iterations()) state.SkipWithError("walk lost keys");
  state.SetItemsProcessed(seen);
}
BENCHMARK(BM_Walk)->ArgName("shared")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Seek(benchmark::State& state) {
  Data& d = D();
  auto f = OpenIndex(state, state.range(0) ? ShareMode::kShared : ShareMode::kExclusive);
  if (!f) return;
  std::vector<uint32_t> order(kKeys);
  std::mt19937 rng(2);
  for (uint32_t& o : order) o = rng() % kKeys;
  uint64_t found_all = 0;
  for (auto _ : state) {
    for (uint32_t o : order) {
      uint32_t rec = 0;
      bool found = false;
      Status st = f->Seek(std::string_view(&d.keys[size_t{o} * kKeyLen], kKeyLen), false, &rec, &found);
      if (!st.ok()) {
        state.SkipWithError(st.ToString().c_str());
        return;
      }
      found_all += found;
    }
  }
  if (found_all != uint64_t{kKeys} * state.iterations()) state.SkipWithError("seek missed keys");
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_Seek)->ArgName("shared")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The check the module makes on every open: a look over the whole tree for
// records held twice (no pairs collected, no lock taken when it is clean).
void BM_CountRepeats(benchmark::State& state) {
  auto f = OpenIndex(state, state.range(0) ? ShareMode::kShared : ShareMode::kExclusive);
  if (!f) return;
  for (auto _ : state) {
    uint64_t repeats = 0;
    Status st = f->CountRepeats(&repeats);
    if (!st.ok() || repeats != 0) state.SkipWithError("the index is not sound");
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_CountRepeats)->ArgName("shared")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Random single-key changes against the big index: an insert and the
// removal of the same pair, each a separate write under the index lock.
void BM_InsertRemove(benchmark::State& state) {
  Data& d = D();
  auto f = OpenIndex(state, state.range(0) ? ShareMode::kShared : ShareMode::kExclusive);
  if (!f) return;
  std::mt19937 rng(3);
  uint32_t rec = kKeys + 1;
  for (auto _ : state) {
    const std::string_view key(&d.keys[size_t{rng() % kKeys} * kKeyLen], kKeyLen);
    Status st = f->Insert(key, rec);
    if (st.ok()) st = f->Remove(key, rec);
    if (!st.ok()) {
      state.SkipWithError(st.ToString().c_str());
      return;
    }
    ++rec;
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_InsertRemove)->ArgName("shared")->Arg(0)->Arg(1)->Iterations(20000);

}  // namespace
}  // namespace xb

BENCHMARK_MAIN();
