// Stock-card table benchmarks: appends, an index build, scans in natural and
// index order counting negative stock, random seeks and key changes, each
// in exclusive and shared mode; PACK of a document table with memos.
// MZ_BENCH_RECORDS sets the table size (default 1,000,000);
// the table is generated once into $TMPDIR (or /tmp) and reused.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "xbase/table.h"

namespace {

using xb::FieldDef;
using xb::IndexOptions;
using xb::OpenOptions;
using xb::ShareMode;
using xb::Table;
using xb::Value;

// Record length worked out: 1 + 3 + 20 + 15 bytes for the leading fields plus 33 × 17 for these
// make 600, and the one-byte deletion flag of the dBASE record is the 601st.
constexpr int kValueFields = 33;  // N(17,2): with the rest, 601-byte records

// An unset, non-numeric, zero or negative MZ_BENCH_RECORDS all come out of atol as n <= 0 and give
// the default of 1,000,000.
uint32_t Records() {
  const char* env = std::getenv("MZ_BENCH_RECORDS");
  const long n = env ? std::atol(env) : 0;
  return n > 0 ? static_cast<uint32_t>(n) : 1000000u;
}

std::string TmpDir() {
  const char* env = std::getenv("TMPDIR");
  return env && *env ? env : "/tmp";
}

// The record count is part of the name, so tables of different sizes live side by side; with the
// default size the table is /tmp/mz_bench_stock_1000000.dbf with its .ntx.
std::string Base() { return TmpDir() + "/mz_bench_stock_" + std::to_string(Records()); }

std::vector<FieldDef> StockFields() {
  std::vector<FieldDef> f = {{"WYR", 'C', 1}, {"MAGAZYN", 'C', 3}, {"SWW", 'C', 20}, {"STANAKT", 'N', 15, 4}};
  for (int i = 1; i <= kValueFields; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "W%02d", i);
    f.push_back({name, 'N', 17, 2});
  }
  return f;
}

OpenOptions Mode(int64_t shared) { return {.mode = shared ? ShareMode::kShared : ShareMode::kExclusive}; }

// This only marks the run as skipped with the status text; the caller still goes on to its next
// statement.
void Check(const xb::Status& s, benchmark::State& state) {
  if (!s.ok()) state.SkipWithError(s.ToString().c_str());
}

// A cheap generator: the benchmark should time the table, not the numbers.
struct Rng {
  // The xorshift state must never be zero, since the three shift-and-xor steps map zero to zero.
  uint64_t x;
  // Seed 0 gives state 1 rather than zero, and fixed seeds make every run fill and pick the same
  // records.
  explicit Rng(uint64_t seed) : x(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t operator()() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<uint32_t>(x >> 16);
  }
};

// Appends n stock cards with every field filled.
xb::Status Fill(const std::string& path, uint32_t n, bool shared) {
  XB_RETURN_IF_ERROR(Table::Create(path, StockFields()));
  auto t = Table::Open(path, Mode(shared));
  if (!t.ok()) return t.status();
  Table& tb = **t;
  Rng rng(42);
  char sww[24];
  for (uint32_t i = 0; i < n; ++i) {
    XB_RETURN_IF_ERROR(tb.Append());
    XB_RETURN_IF_ERROR(tb.Put(0, Value::Char(i % 7 ? "T" : "U")));
    XB_RETURN_IF_ERROR(tb.Put(1, Value::Char(std::to_string(10 + rng() % 40))));
    // SWW is eight random digits, a dot and the record number, e.g. 00012345.000007 for i = 7; the
    // suffix makes each card's MAGAZYN+SWW key distinct.
    std::snprintf(sww, sizeof sww, "%08u.%06u", static_cast<unsigned>(rng() % 100000000u), i);
    XB_RETURN_IF_ERROR(tb.Put(2, Value::Char(sww)));
    // STANAKT spans -2000.00 to 17999.99: rng() % 2000000 gives 0 to 1999999, less 200000, over
    // 100, so about one card in ten is negative, which BM_Scan counts.
    XB_RETURN_IF_ERROR(tb.Put(3, Value::Num((static_cast<double>(rng() % 2000000) - 200000) / 100.0)));
    for (int f = 0; f < kValueFields; ++f)
      XB_RETURN_IF_ERROR(tb.Put(4 + f, Value::Num(static_cast<double>(rng() % 10000000) / 100.0)));
  }
  return tb.Close();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The shared table and its MAGAZYN+SWW index, made once.
const std::string& StockTable() {
  // The lambda runs once per process. An existing .dbf and .ntx pair of the same size is reused as
  // it is; if either file is missing, both are rebuilt from the same seed.
  static const std::string path = [] {
    const std::string p = Base() + ".dbf";
    if (!Exists(p) || !Exists(Base() + ".ntx")) {
      xb::Status s = Fill(p, Records(), false);
      // The table is built in exclusive mode whatever argument the benchmark gets. A failure is
      // only reported and the path is still returned, so the benchmarks then fail at their own
      // open.
      auto t = Table::Open(p, Mode(0));
      if (s.ok() && t.ok()) {
        IndexOptions o;
        o.key_expr = "MAGAZYN+SWW";
        s = (*t)->CreateIndex(Base() + ".ntx", o);
      }
      if (!s.ok()) std::fprintf(stderr, "cannot make the stock table: %s\n", s.ToString().c_str());
    }
    return p;
  }();
  return path;
}

// Each iteration recreates the same file from nothing, so the time covers creating the table and
// appending Records() cards.
void BM_CreateAppend(benchmark::State& state) {
  const std::string path = TmpDir() + "/mz_bench_append.dbf";
  for (auto _ : state) Check(Fill(path, Records(), state.range(0) != 0), state);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Records());
  std::remove(path.c_str());
}

// The index is built into a file of its own so that StockTable's index stays as it is; each
// iteration rebuilds the whole index.
void BM_IndexBuild(benchmark::State& state) {
  auto t = Table::Open(StockTable(), Mode(state.range(0)));
  if (!t.ok()) return state.SkipWithError(t.status().ToString().c_str());
  const std::string ntx = TmpDir() + "/mz_bench_build.ntx";
  IndexOptions o;
  o.key_expr = "MAGAZYN+SWW";
  for (auto _ : state) Check((*t)->CreateIndex(ntx, o), state);
  (void)(*t)->Close();
  std::remove(ntx.c_str());
}

// Counts records with negative stock; state.range(1) selects index order.
void BM_Scan(benchmark::State& state) {
  auto t = Table::Open(StockTable(), Mode(state.range(0)));
  if (!t.ok()) return state.SkipWithError(t.status().ToString().c_str());
  Table& tb = **t;
  // With the index open, GoTop and Skip follow MAGAZYN+SWW order; without it they follow natural
  // record order.
  if (state.range(1)) Check(tb.OpenIndex(Base() + ".ntx"), state);
  const int stanakt = tb.FieldIndex("STANAKT");
  int64_t negative = 0;
  for (auto _ : state) {
    // The count is reset each pass, so the counter shows one pass's count rather than a sum over
    // iterations.
    negative = 0;
    Check(tb.GoTop(), state);
    while (!tb.Eof()) {
      if (tb.GetNumber(stanakt) < 0) ++negative;
      if (!tb.Skip().ok()) break;
    }
  }
  state.counters["negative"] = static_cast<double>(negative);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * tb.RecCount());
}

void BM_RandomSeeks(benchmark::State& state) {
  auto t = Table::Open(StockTable(), Mode(state.range(0)));
  if (!t.ok()) return state.SkipWithError(t.status().ToString().c_str());
  Table& tb = **t;
  Check(tb.OpenIndex(Base() + ".ntx"), state);
  // Keys of random records, taken before timing.
  Rng rng(7);
  // There are always 1,000,000 keys whatever the table size, so in a small table each record is
  // sought many times.
  std::vector<std::string> keys(1000000);
  const uint32_t n = tb.RecCount();
  for (std::string& k : keys) {
    (void)tb.GoTo(1 + rng() % n);
    // The raw bytes of MAGAZYN and SWW, 3 + 20 = 23 of them, are laid out as the index key
    // MAGAZYN+SWW.
    k = std::string(tb.FieldBytes(1)) + std::string(tb.FieldBytes(2));
  }
  int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::string& k : keys) {
      if (!tb.Seek(Value::Char(k)).ok()) return state.SkipWithError("seek failed");
      found += tb.Found();
    }
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(keys.size()));
}

// Key changes of random records through the table, each written on unlock:
// the record, then its index entry moved from the old key to the new one.
// A table of its own (200,000 cards), made fresh for each run.
void BM_KeyChange(benchmark::State& state) {
  // The process id in the name keeps runs started side by side apart.
  const std::string path = TmpDir() + "/mz_bench_keys_" + std::to_string(::getpid()) + ".dbf";
  // The table and its index are deleted on every way out, the skips included; the index file is
  // path + .ntx, e.g. mz_bench_keys_123.dbf.ntx.
  struct Remove {
    const std::string& path;
    ~Remove() {
      std::remove(path.c_str());
      std::remove((path + ".ntx").c_str());
    }
  } remove_at_end{path};
  {
    // The table is built exclusively in a scope of its own, so this handle is gone before the
    // table is reopened in the mode under test.
    xb::Status s = Fill(path, 200000, false);
    auto t = Table::Open(path, Mode(0));
    if (s.ok() && !t.ok()) s = t.status();
    if (s.ok()) {
      IndexOptions o;
      o.key_expr = "MAGAZYN+SWW";
      s = (*t)->CreateIndex(path + ".ntx", o);
    }
    if (!s.ok()) return state.SkipWithError(s.ToString().c_str());
  }
  {
    auto t = Table::Open(path, Mode(state.range(0)));
    if (!t.ok()) return state.SkipWithError(t.status().ToString().c_str());
    Table& tb = **t;
    Check(tb.OpenIndex(path + ".ntx"), state);
    Rng rng(11);
    char sww[24];
    uint32_t i = 0;
    for (auto _ : state) {
      const uint32_t r = 1 + rng() % tb.RecCount();
      // The new SWW ends in the change counter, so the third change writes NNNNNNNN.000003 and no
      // two new keys are alike.
      std::snprintf(sww, sizeof sww, "%08u.%06u", static_cast<unsigned>(rng() % 100000000u), ++i);
      // The lock is taken before GoTo and its result is checked with the rest; a refused lock
      // (false) fails the run just as an error does.
      auto locked = tb.LockRecord(r);
      if (!tb.GoTo(r).ok() || !locked.ok() || !*locked || !tb.Put(2, Value::Char(sww)).ok() ||
          !tb.UnlockRecord(r).ok())
        return state.SkipWithError("change failed");
    }
    Check(tb.Close(), state);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// A document table of Records()/5 records with an index on the number, a
// memo on every fourth record and every tenth record deleted, made once;
// each iteration packs a fresh copy.
std::string PackSource() {
  static const std::string base = TmpDir() + "/mz_bench_pack_" + std::to_string(Records());
  // Only the .dbf is looked for. At the default size the table has 200,000 records, 50,000 of them
  // with memos and 20,000 deleted, so a pack keeps 180,000.
  if (Exists(base + ".dbf")) return base;
  xb::Status s = Table::Create(base + ".dbf", {{"NRDOK", 'C', 10}, {"OPIS", 'C', 60}, {"WARTOSC", 'N', 14, 2},
                                               {"NOTATKA", 'M'}});
  auto t = Table::Open(base + ".dbf", Mode(0));
  // A failing Create or Open leaves s failed, and every later step checks s first, so *t is used
  // only when the open worked.
  if (s.ok() && !t.ok()) s = t.status();
  for (uint32_t i = 1; s.ok() && i <= Records() / 5; ++i) {
    s = (*t)->Append();
    if (s.ok()) s = (*t)->Put(0, Value::Char(std::to_string(i)));
    if (s.ok()) s = (*t)->Put(1, Value::Char("document " + std::to_string(i)));
    if (s.ok()) s = (*t)->Put(2, Value::Num(i * 0.25));
    // Memo text is the note plus i % 700 x's, so lengths vary: document 704 gets 4 extra, document
    // 700 none.
    if (s.ok() && i % 4 == 0) s = (*t)->Put(3, Value::Memo("note of document " + std::to_string(i) + std::string(i % 700, 'x')));
    if (s.ok() && i % 10 == 0) s = (*t)->Delete();
  }
  if (s.ok()) {
    IndexOptions o;
    o.key_expr = "NRDOK";
    s = (*t)->CreateIndex(base + ".ntx", o);
  }
  if (s.ok()) s = (*t)->Close();
  if (!s.ok()) std::fprintf(stderr, "cannot make the pack table: %s\n", s.ToString().c_str());
  return base;
}

void BM_Pack(benchmark::State& state) {
  const std::string from = PackSource();
  const std::string to = TmpDir() + "/mz_bench_packed";
  namespace fs = std::filesystem;
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* ext : {".dbf", ".dbt", ".ntx"})
      fs::copy_file(from + ext, to + ext, fs::copy_options::overwrite_existing);
    auto t = Table::Open(to + ".dbf", Mode(0));
    if (!t.ok()) return state.SkipWithError(t.status().ToString().c_str());
    Check((*t)->OpenIndex(to + ".ntx"), state);
    // Only Pack and Close are timed, with the NRDOK index open during the pack.
    state.ResumeTiming();
    Check((*t)->Pack(), state);
    Check((*t)->Close(), state);
  }
  // Items count every source record, deleted ones too: 200,000 per iteration at the default size.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (Records() / 5));
  for (const char* ext : {".dbf", ".dbt", ".ntx"}) std::remove((to + ext).c_str());
}

// Appends and seeks run once per mode because each is one long pass; Scan runs all four
// combinations of shared and indexed.
BENCHMARK(BM_CreateAppend)->ArgName("shared")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IndexBuild)->ArgName("shared")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scan)->ArgNames({"shared", "indexed"})->ArgsProduct({{0, 1}, {0, 1}})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomSeeks)->ArgName("shared")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeyChange)->ArgName("shared")->Arg(0)->Arg(1)->Iterations(20000);
BENCHMARK(BM_Pack)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
