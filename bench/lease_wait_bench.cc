// How long another program waits for the index write lock while this
// process walks the index from end to end, again and again.  The other
// program is a forked process that waits with a plain fcntl() as other
// xBase programs do, holds the lock for a key insert's while (50 µs), lets
// go, pauses up to 2 ms and asks again, MZ_LEASE_WAITS times (default
// 1,000).  Reported: the worst wait, the 99th percentile, the median, and
// how many waits took longer than 5 ms.  The table (MZ_LEASE_RECORDS
// records, default 200,000, with an index on a 20-character key) is made
// once in $TMPDIR (or /tmp).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "xbase/foreign_index_writer.h"
#include "xbase/table.h"

namespace {

long FromEnv(const char* name, long fallback) {
  const char* v = std::getenv(name);
  const long n = v ? std::atol(v) : 0;
  return n > 0 ? n : fallback;
}

std::string Base() {
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/mz_bench_lease_" + std::to_string(FromEnv("MZ_LEASE_RECORDS", 200000));
}

bool MakeTable() {
  struct stat st;
  if (::stat((Base() + ".ntx").c_str(), &st) == 0) return true;
  const std::string dbf = Base() + ".dbf";
  if (!xb::Table::Create(dbf, {{"KEY", 'C', 20}, {"QTY", 'N', 15, 4}}).ok()) return false;
  auto t = xb::Table::Open(dbf, {.mode = xb::ShareMode::kExclusive});
  if (!t.ok()) return false;
  std::mt19937 rng(1);
  char key[32];
  const long n = FromEnv("MZ_LEASE_RECORDS", 200000);
  for (long i = 0; i < n; ++i) {
    std::snprintf(key, sizeof key, "%08u.%06ld", static_cast<unsigned>(rng() % 100000000u), i);
    if (!(*t)->Append().ok() || !(*t)->Put("KEY", xb::Value::Char(key)).ok()) return false;
    if (!(*t)->Put("QTY", xb::Value::Num(static_cast<double>(rng() % 20000) - 1000)).ok()) return false;
  }
  xb::IndexOptions o;
  o.key_expr = "KEY";
  return (*t)->CreateIndex(Base() + ".ntx", o).ok() && (*t)->Close().ok();
}

// The other program: `waits` waits for the write lock, each reported as
// nanoseconds on `out`.
int Writer(int waits, int out) {
  const int fd = ::open((Base() + ".ntx").c_str(), O_RDWR);
  if (fd < 0) return 1;
  std::mt19937 rng(2);
  for (int i = 0; i < waits; ++i) {
    ::usleep(rng() % 2000);
    const int64_t waited = xb::testing::ForeignIndexWrite(fd);
    if (waited < 0) return 2;
    if (::write(out, &waited, sizeof waited) != static_cast<ssize_t>(sizeof waited)) return 3;
  }
  return 0;
}

void BM_WriterWaitDuringIndexPass(benchmark::State& state) {
  if (!MakeTable()) return state.SkipWithError("cannot make the table");
  const int waits = static_cast<int>(FromEnv("MZ_LEASE_WAITS", 1000));
  std::vector<int64_t> got;
  int64_t steps = 0;
  for (auto _ : state) {
    int pipe_fd[2];
    if (::pipe(pipe_fd) != 0) return state.SkipWithError("pipe");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(Writer(waits, pipe_fd[1]));
    ::close(pipe_fd[1]);
    auto t = xb::Table::Open(Base() + ".dbf", {.mode = xb::ShareMode::kShared});
    if (!t.ok() || !(*t)->OpenIndex(Base() + ".ntx").ok()) return state.SkipWithError("cannot open the table");
    xb::Table& tb = **t;
    const int qty = tb.FieldIndex("QTY");
    got.clear();
    struct pollfd p = {pipe_fd[0], POLLIN, 0};
    double sum = 0;
    while (static_cast<int>(got.size()) < waits) {
      if (!tb.GoTop().ok()) return state.SkipWithError("go top");
      while (!tb.Eof() && static_cast<int>(got.size()) < waits) {
        sum += tb.GetNumber(qty);
        if (!tb.Skip().ok()) return state.SkipWithError("skip");
        ++steps;
        if ((steps & 63) == 0 && ::poll(&p, 1, 0) == 1) {
          int64_t ns;
          if (::read(pipe_fd[0], &ns, sizeof ns) != static_cast<ssize_t>(sizeof ns)) {
            return state.SkipWithError("the writer ended early");
          }
          got.push_back(ns);
        }
      }
    }
    benchmark::DoNotOptimize(sum);
    (void)tb.Close();
    ::close(pipe_fd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  std::sort(got.begin(), got.end());
  const auto at = [&](double q) { return static_cast<double>(got[static_cast<size_t>(q * (got.size() - 1))]) / 1e6; };
  state.counters["waits"] = static_cast<double>(got.size());
  state.counters["worst_ms"] = static_cast<double>(got.back()) / 1e6;
  state.counters["p99_ms"] = at(0.99);
  state.counters["median_ms"] = at(0.5);
  state.counters["over_5ms"] = static_cast<double>(std::count_if(got.begin(), got.end(), [](int64_t ns) { return ns > 5'000'000; }));
  state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_WriterWaitDuringIndexPass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
