// The stock checks against the monthly and the yearly turnovers over a
// large demo data set: what each check costs above a bare engine pass
// doing the same reads.
//
//   BM_PlainCardPass     the engine alone: KM and OBRP opened shared with
//                        their indexes, the cards in index order, for each
//                        card a seek of its lines by item and date and a
//                        walk of them reading month, sign, quantity, price
//   BM_MonthlyCheck      the whole KONTR_ILM on the headless console
//   BM_YearlyCheck       the whole KONTR_ILR (without the archive)
//   BM_OpenWorkingSet    the part of either check that opens its tables
//
// The data set is made once per process by the demo generator (mzdemo of
// the build directory) in a scratch directory of $TMPDIR (or /tmp) and
// removed at the end.  MZ_BENCH_ITEMS sets its product cards (default
// 550,000, about a million stock cards), MZ_BENCH_LINES its turnover lines
// (default 5,000,000).  The full size takes minutes to make: with
// MZ_BENCH_DATA naming a directory the data set is made there once, kept,
// and used as it is by later runs (whatever sizes they are given).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "checks/module.h"
#include "checks/working_set.h"
#include "data/open.h"
#include "stock/stock_turnovers.h"
#include "console/console.h"
#include "console/headless_backend.h"
#include "shell/console_io.h"
#include "shell/environment.h"
#include "shell/frame.h"
#include "session/session.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;

long FromEnv(const char* name, long fallback) {
  const char* env = std::getenv(name);
  const long n = env ? std::atol(env) : 0;
  return n > 0 ? n : fallback;
}

class DataSet {
 public:
  static DataSet& Get() {
    static DataSet d;
    return d;
  }
  const std::string& error() const { return error_; }
  const std::string& root() const { return root_; }
  std::string dir() const { return root_ + "/QX/DANE/ZES2/"; }
  uint32_t cards() const { return cards_; }
  uint32_t lines() const { return lines_; }

 private:
  DataSet() {
    const char* kept = std::getenv("MZ_BENCH_DATA");
    keep_ = kept && *kept;
    if (keep_) {
      root_ = kept;
    } else {
      const char* env = std::getenv("TMPDIR");
      std::string base = std::string(env && *env ? env : "/tmp") + "/mzbench-turnovers-XXXXXX";
      if (!mkdtemp(base.data())) std::abort();
      root_ = base;
    }
    if (!keep_ || !fs::exists(dir() + "KM.DBF")) Make();
    if (error_.empty()) Open();
  }
  void Make() {
    const std::string cmd = std::string(MZ_BUILD_DIR "/mzdemo --root ") + root_ + " --seed 3 --cards " +
                            std::to_string(FromEnv("MZ_BENCH_ITEMS", 550000)) + " --lines " +
                            std::to_string(FromEnv("MZ_BENCH_LINES", 5000000)) + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) error_ = "mzdemo failed: " + cmd;
  }
  void Open() {
    auto km = xb::Table::Open(dir() + "KM.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
    auto obp = xb::Table::Open(dir() + "OBRP.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
    if (!km.ok() || !obp.ok()) {
      error_ = "cannot open the demo's KM or OBRP";
      return;
    }
    cards_ = (*km)->RecCount();
    lines_ = (*obp)->RecCount();
  }
  ~DataSet() {
    std::error_code ec;
    if (!keep_) fs::remove_all(root_, ec);
  }
  std::string root_, error_;
  bool keep_ = false;
  uint32_t cards_ = 0, lines_ = 0;
};

struct Headless {
  explicit Headless(const std::string& root)
      : term(new console::HeadlessBackend()), con(std::unique_ptr<console::Backend>(term)), session(con, root) {
    session.SetColors(shell::ColorStrings(shell::DefaultColorScheme()));
    shell::SetEnvironmentDefaults(session);
    shell::SetHotKeys(session);
    checks::ConnectModule(session);
    session.hooks().drive_path = [](std::string_view key) {
      return std::string(key == "09_MAG" ? "\\QX\\DANE\\ZES2\\ARCH\\" : "\\QX\\DANE\\ZES2\\");
    };
    session.hooks().directory_path = session.hooks().drive_path;
    shell::UseConsole(session);
    session.vars().Public("PRNTF", xb::Value::Num(1));
    session.vars().Public("PRNTR", xb::Value::Num(1));
    session.vars().Public("MKCMC", xb::Value::Char("2503"));
    session.vars().Public("NSSS", xb::Value::Char(""));
  }
  console::HeadlessBackend* term;
  console::Console con;
  shell::Session session;
};

bool OpenWithIndexes(const std::string& dir, const std::string& file, std::initializer_list<const char*> indexes,
                     int order, std::unique_ptr<xb::Table>* out) {
  auto t = xb::Table::Open(dir + file, {.mode = xb::ShareMode::kShared});
  if (!t.ok()) return false;
  for (const char* ix : indexes) {
    if (!(*t)->OpenIndex(dir + ix).ok()) return false;
  }
  if (!(*t)->SetOrder(order).ok()) return false;
  *out = std::move(*t);
  return true;
}

void BM_PlainCardPass(benchmark::State& state) {
  DataSet& d = DataSet::Get();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  double sum = 0;
  uint64_t read = 0;
  for (auto _ : state) {
    std::unique_ptr<xb::Table> km, obp;
    if (!OpenWithIndexes(d.dir(), "KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}, 1, &km) ||
        !OpenWithIndexes(d.dir(), "OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}, 2, &obp)) {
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
  DataSet& d = DataSet::Get();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  Headless h(d.root());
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

// The opening of the checks' working set alone (OTW_ZBIORY and the close
// of its tables): a share of each check that no card loop can lessen, as
// every open looks through the indexes it opens for what a change cut short
// by a crash left behind.
void BM_OpenWorkingSet(benchmark::State& state) {
  DataSet& d = DataSet::Get();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  Headless h(d.root());
  for (auto _ : state) {
    if (!checks::OTW_ZBIORY(h.session)) return state.SkipWithError("OTW_ZBIORY failed");
    data::DBCLOSEANY(h.session);
  }
}
BENCHMARK(BM_OpenWorkingSet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_MonthlyCheck(benchmark::State& state) { RunCheck(state, stock::KONTR_ILM, "{Enter}"); }
BENCHMARK(BM_MonthlyCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_YearlyCheck(benchmark::State& state) { RunCheck(state, stock::KONTR_ILR, "{Right}{Enter}{Enter}"); }
BENCHMARK(BM_YearlyCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
