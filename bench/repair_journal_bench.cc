// A repair's writes through the repair journal against the same writes
// without it: what the journal costs a repair that changes N stock cards.
//
//   BM_BareChanges       the engine alone: KM opened by the module, for each
//                        card lock, read, two fields written, one record
//                        write, unlock
//   BM_PlannedChanges    the same through the journal as a repair makes
//                        them: each card read and its two fields planned
//                        (RepairJournal::Plan), the plans committed in
//                        groups: the group's rows appended at once and
//                        flushed to disk once, then each card locked, read
//                        again, written and unlocked
//   BM_JournalledChanges the same through RepairJournal::Change, a card at a
//                        time: its two journal rows appended and flushed to
//                        disk before the card's write
//
// MZ_BENCH_CHANGES sets the number of cards changed per pass (default 500).
// The table and the journal live in a scratch directory of $TMPDIR (or /tmp),
// so the flushes cost what that file system makes them cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless_backend.h"
#include "data/dictionary.h"
#include "data/open.h"
#include "data/repair_journal.h"
#include "data/restructure.h"
#include "data/work_areas.h"
#include "shell/environment.h"
#include "shell/frame.h"
#include "session/session.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKm = 72;
constexpr const char* kDataDir = "\\DANE\\BA2\\";

uint32_t Changes() {
  const char* env = std::getenv("MZ_BENCH_CHANGES");
  const long n = env ? std::atol(env) : 0;
  return n > 0 ? static_cast<uint32_t>(n) : 500u;
}

// A data set whose every directory key is one scratch directory, and a
// session on the headless console that has chosen it.
class Installation {
 public:
  Installation() {
    const char* env = std::getenv("TMPDIR");
    std::string base = std::string(env && *env ? env : "/tmp") + "/mzbench-journal-XXXXXX";
    if (!mkdtemp(base.data())) std::abort();
    root_ = base;
    fs::create_directories(root_ + "/QX/INSTAL");
    fs::create_directories(root_ + "/QX/MZ");
    fs::create_directories(root_ + "/DANE/BA2");
    con_ = std::make_unique<console::Console>(std::make_unique<console::HeadlessBackend>());
    session_ = std::make_unique<shell::Session>(*con_, root_);
    session_->SetColors(shell::ColorStrings(shell::DefaultColorScheme()));
    shell::SetEnvironmentDefaults(*session_);
    session_->hooks().drive_path = [](std::string_view) { return std::string(kDataDir); };
    session_->hooks().user_ident = [] { return std::string("BENCH"); };
    session_->vars().Public("PRNTF", xb::Value::Num(1));
    session_->vars().Public("PRNTR", xb::Value::Num(1));
    error_ = BuildCards();
  }
  ~Installation() {
    session_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const std::string& error() const { return error_; }
  shell::Session& session() { return *session_; }

  static Installation& Get() {
    static Installation inst;
    return inst;
  }

 private:
  // KM of the current structure with N cards; the module's open builds its
  // indexes.
  std::string BuildCards() {
    std::optional<data::Entry> e = data::VELTFILE(*session_, kKm);
    if (!e) return "no dictionary entry for KM";
    data::VELTPREPARE(*session_, *e);
    std::vector<data::FieldSpec> specs = {{"SWW", 'C', 20}, {"STANAKT", 'N', 15, {}, 3}};
    for (const data::FieldSpec& s : e->fields) specs.push_back(s);
    auto fields = data::CreationStructure(specs);
    if (!fields.ok()) return fields.status().ToString();
    const std::string path = root_ + "/DANE/BA2/KM.DBF";
    if (xb::Status s = xb::Table::Create(path, *fields); !s.ok()) return s.ToString();
    auto t = xb::Table::Open(path, {.mode = xb::ShareMode::kExclusive});
    if (!t.ok()) return t.status().ToString();
    for (uint32_t i = 0; i < Changes(); ++i) {
      char item[24];
      std::snprintf(item, sizeof item, "T%07u", i + 1);
      if (!(*t)->Append().ok() || !(*t)->Put("WYR", xb::Value::Char("M")).ok() ||
          !(*t)->Put("MAGAZYN", xb::Value::Char("001")).ok() || !(*t)->Put("SWW", xb::Value::Char(item)).ok() ||
          !(*t)->Put("CENAAKT", xb::Value::Num(1 + i % 97)).ok())
        return "cannot append card " + std::to_string(i);
    }
    if (!(*t)->Close().ok()) return "cannot close KM";
    if (!data::VELTOPEN(*session_, kKm, {}, "EH")) return "the module cannot open KM";
    data::VELTCLOSE(*session_, kKm);
    return {};
  }

  std::string root_, error_;
  std::unique_ptr<console::Console> con_;
  std::unique_ptr<shell::Session> session_;
};

// The values of pass `pass`, different from the last pass's so that every
// field really changes.
std::string Place(int pass) { return pass % 2 ? "R1" : "R2"; }
double Price(xb::Table& km, int pass) { return km.GetNumber(km.FieldIndex("CENAAKT")) * (1 + (pass % 7 + 1) / 10.0); }

xb::Table* OpenCards(benchmark::State& state, Installation& inst) {
  if (!inst.error().empty()) return state.SkipWithError(inst.error().c_str()), nullptr;
  if (!data::VELTOPEN(inst.session(), kKm, {}, "EH")) return state.SkipWithError("cannot open KM"), nullptr;
  return data::Areas(inst.session()).table(kKm);
}

void BM_BareChanges(benchmark::State& state) {
  Installation& inst = Installation::Get();
  xb::Table* km = OpenCards(state, inst);
  if (!km) return;
  const int place = km->FieldIndex("LOKALIZ"), price = km->FieldIndex("CENA_NOWA");
  int pass = 0;
  for (auto _ : state) {
    ++pass;
    for (uint32_t r = 1; r <= Changes(); ++r) {
      auto locked = km->LockRecord(r);
      if (!locked.ok() || !*locked || !km->GoTo(r).ok() || !km->Put(place, xb::Value::Char(Place(pass))).ok() ||
          !km->Put(price, xb::Value::Num(Price(*km, pass))).ok() || !km->Flush().ok() || !km->UnlockRecord(r).ok())
        return state.SkipWithError("bare write failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * Changes());
  data::VELTCLOSE(inst.session(), kKm);
}
BENCHMARK(BM_BareChanges)->Unit(benchmark::kMillisecond);

// The same pass through the journal: each card read and planned, the plans
// committed in groups; or a card at a time changed under its lock.
void Journalled(benchmark::State& state, bool planned) {
  Installation& inst = Installation::Get();
  xb::Table* km = OpenCards(state, inst);
  if (!km) return;
  auto journal = data::RepairJournal::Open(inst.session(), "BENCH", data::JournalMode::kApply);
  if (!journal.ok()) return state.SkipWithError(journal.status().ToString().c_str());
  data::RepairJournal& j = **journal;
  int pass = 0;
  for (auto _ : state) {
    ++pass;
    for (uint32_t r = 1; r <= Changes(); ++r) {
      if (!planned) {
        auto locked = km->LockRecord(r);
        if (!locked.ok() || !*locked) return state.SkipWithError("lock failed");
      }
      if (!km->GoTo(r).ok()) return state.SkipWithError("read failed");
      const std::vector<data::FieldValue> values = {{"LOKALIZ", xb::Value::Char(Place(pass))},
                                                    {"CENA_NOWA", xb::Value::Num(Price(*km, pass))}};
      xb::Status st = planned ? j.Plan(*km, r, values) : j.Change(*km, r, values);
      if (st.ok() && !planned) st = km->UnlockRecord(r);
      if (!st.ok()) return state.SkipWithError(st.ToString().c_str());
    }
    if (const xb::Status st = j.Commit(); !st.ok()) return state.SkipWithError(st.ToString().c_str());
  }
  if (!j.not_applied().empty()) state.SkipWithError("a card was not written");
  state.SetItemsProcessed(state.iterations() * Changes());
  data::VELTCLOSE(inst.session(), kKm);
}

void BM_PlannedChanges(benchmark::State& state) { Journalled(state, true); }
BENCHMARK(BM_PlannedChanges)->Unit(benchmark::kMillisecond);

void BM_JournalledChanges(benchmark::State& state) { Journalled(state, false); }
BENCHMARK(BM_JournalledChanges)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
