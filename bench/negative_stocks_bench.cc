// The negative stocks list over a large stock card table: what the check
// costs above the bare walk of the table in the order it uses.
//
//   BM_PlainScan            the engine alone: KM opened shared with its
//                           indexes, first order, GoTop..EOF counting
//                           STANAKT < 0
//   BM_NegativeStocksCheck  the whole KONTR_UJ2 on the headless console
//                           (Enter at the question, Esc in the list window)
//
// MZ_BENCH_RECORDS sets the number of cards (default 1,000,000); one card in
// 2,999 is negative.  The data set is built once per process in a scratch
// directory of $TMPDIR (or /tmp) and removed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "checks/module.h"
#include "checks/negative_stocks.h"
#include "console/console.h"
#include "console/headless_backend.h"
#include "data/dictionary.h"
#include "data/open.h"
#include "data/restructure.h"
#include "shell/console_io.h"
#include "shell/environment.h"
#include "shell/frame.h"
#include "session/session.h"
#include "xbase/cp852.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSwwWidth = 20;
constexpr uint32_t kNegativeEvery = 2999;
constexpr const char* kDataDir = "\\DANE\\BA2\\";

uint32_t Cards() {
  const char* env = std::getenv("MZ_BENCH_RECORDS");
  const long n = env ? std::atol(env) : 0;
  return n > 0 ? static_cast<uint32_t>(n) : 1000000u;
}

bool IsNegative(uint32_t i) { return i % kNegativeEvery == 7; }

// A session as the program has one after the choice of a data set whose
// every directory key is the one data directory.
class Installation {
 public:
  Installation() {
    char tmpl[] = "/mzbench-negative-XXXXXX";
    const char* env = std::getenv("TMPDIR");
    std::string base = std::string(env && *env ? env : "/tmp") + tmpl;
    if (!mkdtemp(base.data())) std::abort();
    root_ = base;
    fs::create_directories(root_ + "/QX/INSTAL");
    fs::create_directories(root_ + "/QX/MZ");
    fs::create_directories(root_ + "/DANE/BA2");
  }
  ~Installation() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }
  std::string data_dir() const { return root_ + "/DANE/BA2/"; }

 private:
  std::string root_;
};

struct Headless {
  explicit Headless(const std::string& root)
      : term(new console::HeadlessBackend()), con(std::unique_ptr<console::Backend>(term)), session(con, root) {
    session.SetColors(shell::ColorStrings(shell::DefaultColorScheme()));
    shell::SetEnvironmentDefaults(session);
    shell::SetHotKeys(session);
    checks::ConnectModule(session);
    // After the module's own hooks, which resolve keys through the chosen data set.
    session.hooks().drive_path = [](std::string_view) { return std::string(kDataDir); };
    session.hooks().directory_path = session.hooks().drive_path;
    shell::UseConsole(session);
    session.vars().Public("PRNTF", xb::Value::Num(1));
    session.vars().Public("PRNTR", xb::Value::Num(1));
  }
  console::HeadlessBackend* term;
  console::Console con;
  shell::Session session;
};

// KM of the current structure (the keys and STANAKT in front, then the
// dictionary's list) with every index of the dictionary, so that the
// check's open neither upgrades nor reindexes it.
bool BuildStockCards(shell::Session& session, const std::string& dir, std::string* error) {
  std::optional<data::Entry> e = data::VELTFILE(session, 72);
  if (!e) return *error = "no dictionary entry 72", false;
  data::VELTPREPARE(session, *e);
  std::vector<data::FieldSpec> specs = {
      {"WYR", 'C', 1}, {"MAGAZYN", 'C', 3}, {"SWW", 'C', kSwwWidth}, {"STANAKT", 'N', 15, {}, 3}};
  for (const data::FieldSpec& s : e->fields) {
    bool dup = false;
    for (const data::FieldSpec& x : specs) dup = dup || x.name == s.name;
    if (!dup) specs.push_back(s);
  }
  auto fields = data::CreationStructure(specs);
  if (!fields.ok()) return *error = fields.status().ToString(), false;
  const std::string path = dir + e->file;
  if (xb::Status s = xb::Table::Create(path, *fields); !s.ok()) return *error = s.ToString(), false;
  auto t = xb::Table::Open(path, {.mode = xb::ShareMode::kExclusive});
  if (!t.ok()) return *error = t.status().ToString(), false;
  xb::Table& km = **t;
  const int wyr = km.FieldIndex("WYR"), mag = km.FieldIndex("MAGAZYN"), sww = km.FieldIndex("SWW"),
            st = km.FieldIndex("STANAKT");
  const char* const warehouses[] = {"001", "002", "003"};
  const uint32_t n = Cards();
  for (uint32_t i = 0; i < n; ++i) {
    char item[24];
    std::snprintf(item, sizeof item, "T%07u", i / 3 + 1);
    const double stock = IsNegative(i) ? -static_cast<double>(1 + i % 9) - 0.125 : static_cast<double>(i % 300);
    if (!km.Append().ok() || !km.Put(wyr, xb::Value::Char("M")).ok() ||
        !km.Put(mag, xb::Value::Char(warehouses[i % 3])).ok() || !km.Put(sww, xb::Value::Char(item)).ok() ||
        !km.Put(st, xb::Value::Num(stock)).ok()) {
      return *error = "cannot append card " + std::to_string(i), false;
    }
  }
  data::RegisterKeyFunctions();
  bool first = true;
  for (const data::IndexSpec& ix : e->indexes) {
    xb::IndexOptions o;
    o.key_expr = ix.key;
    o.for_expr = ix.for_cond;
    o.additive = !first;
    first = false;
    if (xb::Status s = km.CreateIndex(dir + ix.file, o); !s.ok()) return *error = ix.file + ": " + s.ToString(), false;
  }
  return km.Close().ok() || (*error = "cannot close KM", false);
}

// The data set, built by the first benchmark that needs it.
class DataSet {
 public:
  static DataSet& Get() {
    static DataSet d;
    return d;
  }
  const std::string& error() const { return error_; }
  const Installation& inst() const { return inst_; }
  std::string km() const { return inst_.data_dir() + "KM.DBF"; }
  std::vector<std::string> indexes() const { return indexes_; }
  uint32_t negatives() const { return negatives_; }

 private:
  DataSet() {
    Headless h(inst_.root());
    if (!BuildStockCards(h.session, inst_.data_dir(), &error_)) return;
    for (uint32_t i = 0; i < Cards(); ++i) negatives_ += IsNegative(i);
    if (std::optional<data::Entry> e = data::VELTFILE(h.session, 72)) {
      for (const data::IndexSpec& ix : e->indexes) indexes_.push_back(inst_.data_dir() + ix.file);
    }
    // The module's own open must take the table as it is: a rebuild here
    // would be timed as the check.
    std::vector<fs::file_time_type> before;
    for (const std::string& ix : indexes_) before.push_back(fs::last_write_time(ix));
    if (!data::VELTOPEN(h.session, 72, {}, "EH")) {
      // Once more aloud: the message says why.
      h.term->set_on_wait([this](const console::Screen& shown) {
        for (int r = 0; r < shown.rows(); ++r) {
          const std::string row = shown.RowText(r);
          if (row.find_first_not_of(' ') != std::string::npos) error_ += "|" + xb::cp852::ToUtf8(row);
        }
      });
      error_ = "the module cannot open KM";
      (void)data::VELTOPEN(h.session, 72, {}, "H");
    }
    data::VELTCLOSE(h.session, 72);
    for (size_t i = 0; i < indexes_.size() && error_.empty(); ++i) {
      if (fs::last_write_time(indexes_[i]) != before[i]) error_ = "the module's open rebuilt " + indexes_[i];
    }
  }
  Installation inst_;
  std::string error_;
  std::vector<std::string> indexes_;
  uint32_t negatives_ = 0;
};

void BM_PlainScan(benchmark::State& state) {
  DataSet& d = DataSet::Get();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  uint32_t found = 0;
  for (auto _ : state) {
    auto t = xb::Table::Open(d.km(), {.mode = xb::ShareMode::kShared});
    if (!t.ok()) return state.SkipWithError(t.status().ToString().c_str());
    xb::Table& km = **t;
    for (const std::string& ix : d.indexes()) {
      if (!km.OpenIndex(ix).ok()) return state.SkipWithError(("cannot open " + ix).c_str());
    }
    if (!km.SetOrder(1).ok() || !km.GoTop().ok()) return state.SkipWithError("cannot go to the first card");
    const int st = km.FieldIndex("STANAKT");
    found = 0;
    while (!km.Eof()) {
      found += km.GetNumber(st) < 0;
      if (!km.Skip().ok()) return state.SkipWithError("skip failed");
    }
    benchmark::DoNotOptimize(found);
  }
  if (found != d.negatives()) state.SkipWithError("wrong count of negative cards");
  state.counters["cards"] = Cards();
  state.counters["negative"] = found;
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_NegativeStocksCheck(benchmark::State& state) {
  DataSet& d = DataSet::Get();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  Headless h(d.inst().root());
  long presents = 0, cells = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long p0 = h.term->presents(), c0 = h.term->cells_sent();
    std::string error;
    // Enter takes the stock cards; past the script the list window reads Esc.
    if (!h.term->AppendScript("{Enter}", &error)) return state.SkipWithError(error.c_str());
    state.ResumeTiming();
    checks::KONTR_UJ2(h.session);
    state.PauseTiming();
    presents = h.term->presents() - p0;
    cells = h.term->cells_sent() - c0;
    state.ResumeTiming();
  }
  // A check that found nothing has not run (or is not here yet).
  auto robkk = xb::Table::Open(d.inst().data_dir() + "ROBKK.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
  if (!robkk.ok()) return state.SkipWithError("no ROBKK.DBF after the check");
  if ((*robkk)->RecCount() != d.negatives()) state.SkipWithError("ROBKK.DBF does not hold every negative card");
  state.counters["cards"] = Cards();
  state.counters["negative"] = (*robkk)->RecCount();
  state.counters["presents"] = static_cast<double>(presents);
  state.counters["cells_sent"] = static_cast<double>(cells);
}
BENCHMARK(BM_NegativeStocksCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
