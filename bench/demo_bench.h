// What the benchmarks over a large demo data set share: the data set, made
// once per process by the demo generator (mzdemo of the build directory) in
// a scratch directory of $TMPDIR (or /tmp) and removed at the end, and a
// station of its data set on the headless console.  MZ_BENCH_ITEMS sets the
// data set's product cards (default 550,000, about a million stock cards),
// MZ_BENCH_LINES its turnover lines (default 5,000,000).  MZ_BENCH_DATA
// names the root of an installation the generator made earlier, which is
// copied instead: making a million cards takes longer than the benchmarks,
// and the copy leaves the original as it was for the next run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "checks/module.h"
#include "console/console.h"
#include "console/headless_backend.h"
#include "data/indexes.h"
#include "session/session.h"
#include "shell/console_io.h"
#include "shell/environment.h"
#include "shell/frame.h"
#include "xbase/table.h"

namespace bench {

inline long FromEnv(const char* name, long fallback) {
  const char* env = std::getenv(name);
  const long n = env ? std::atol(env) : 0;
  return n > 0 ? n : fallback;
}

class DemoDataSet {
 public:
  // `name` names the scratch directory; `options` are the generator's
  // further options ("--shared-items 20").
  explicit DemoDataSet(const std::string& name, const std::string& options = {}) {
    const char* env = std::getenv("TMPDIR");
    std::string base = std::string(env && *env ? env : "/tmp") + "/mzbench-" + name + "-XXXXXX";
    if (!mkdtemp(base.data())) std::abort();
    root_ = base;
    if (const char* made = std::getenv("MZ_BENCH_DATA"); made && *made) {
      std::error_code ec;
      std::filesystem::copy(made, root_, std::filesystem::copy_options::recursive, ec);
      if (ec) {
        error_ = std::string("cannot copy MZ_BENCH_DATA ") + made + ": " + ec.message();
        return;
      }
    } else {
      const std::string cmd = std::string(MZ_BUILD_DIR "/mzdemo --root ") + root_ + " --seed 3 --cards " +
                              std::to_string(FromEnv("MZ_BENCH_ITEMS", 550000)) + " --lines " +
                              std::to_string(FromEnv("MZ_BENCH_LINES", 5000000)) + " " + options + " >/dev/null";
      if (std::system(cmd.c_str()) != 0) {
        error_ = "mzdemo failed: " + cmd;
        return;
      }
    }
    auto km = xb::Table::Open(dir() + "KM.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
    auto obp = xb::Table::Open(dir() + "OBRP.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
    if (!km.ok() || !obp.ok()) {
      error_ = "cannot open the demo's KM or OBRP";
      return;
    }
    cards_ = (*km)->RecCount();
    lines_ = (*obp)->RecCount();
    // Written back before anything is timed: a pass's first sync would
    // otherwise wait for the whole data set.
    ::sync();
  }
  ~DemoDataSet() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  DemoDataSet(const DemoDataSet&) = delete;
  DemoDataSet& operator=(const DemoDataSet&) = delete;

  const std::string& error() const { return error_; }
  const std::string& root() const { return root_; }
  std::string dir() const { return root_ + "/QX/DANE/ZES2/"; }
  uint32_t cards() const { return cards_; }
  uint32_t lines() const { return lines_; }

 private:
  std::string root_, error_;
  uint32_t cards_ = 0, lines_ = 0;
};

// The demo data set with copies of some of its files as made, to put them
// back before each timed pass of a repair that writes them.
class KeptDataSet {
 public:
  // `name` names the scratch directory; `files` are in the data directory.
  KeptDataSet(const std::string& name, std::vector<std::string> files)
      : demo_(name), saved_(demo_.root() + "/saved/"), files_(std::move(files)) {
    if (!demo_.error().empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(saved_, ec);
    for (const std::string& f : files_) std::filesystem::copy_file(dir() + f, saved_ + f, ec);
    if (ec) error_ = "cannot keep the demo's " + files_.front();
  }
  const std::string& error() const { return error_.empty() ? demo_.error() : error_; }
  const std::string& root() const { return demo_.root(); }
  std::string dir() const { return demo_.dir(); }
  uint32_t cards() const { return demo_.cards(); }
  uint32_t lines() const { return demo_.lines(); }

  // The kept files as made, with `field` (when given) of every record of
  // `table` made larger by `by`, and no repair journal.
  bool Reset(const char* table, const char* field, double by) {
    std::error_code ec;
    for (const std::string& f : files_) {
      std::filesystem::copy_file(saved_ + f, dir() + f, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) return false;
    }
    std::filesystem::remove(dir() + "DZNAPRAW.DBF", ec);
    if (field) {
      auto t = xb::Table::Open(dir() + table, {.mode = xb::ShareMode::kExclusive});
      if (!t.ok()) return false;
      const int f = (*t)->FieldIndex(field);
      for (uint32_t r = 1; r <= (*t)->RecCount(); ++r) {
        if (!(*t)->GoTo(r).ok() || !(*t)->Put(f, xb::Value::Num((*t)->GetNumber(f) + by)).ok()) return false;
      }
      if (!(*t)->Close().ok()) return false;
    }
    // The copies are written back now: the journal's first sync would
    // otherwise wait for the hundreds of megabytes just copied, which a
    // station never has behind it.
    ::sync();
    return true;
  }

 private:
  DemoDataSet demo_;
  std::string saved_, error_;
  std::vector<std::string> files_;
};

// A station of the demo's data set "Firma 2025", warehouse month 25.03.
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

// A table of the data set opened shared with its indexes (file names in
// its directory), in order `order`; nullptr when any of it fails.  Every
// open of the module looks through each index it opens for what a change
// cut short by a crash leaves behind, and no check can do without that, so
// the bare passes read them too.
inline std::unique_ptr<xb::Table> OpenWithIndexes(const std::string& path, std::initializer_list<const char*> indexes,
                                                  int order) {
  auto t = xb::Table::Open(path, {.mode = xb::ShareMode::kShared});
  if (!t.ok()) return nullptr;
  const std::string dir = std::filesystem::path(path).parent_path().string() + "/";
  for (const char* ix : indexes) {
    if (!(*t)->OpenIndex(dir + ix).ok()) return nullptr;
  }
  if (data::IndexesStale(**t)) return nullptr;
  if (!(*t)->SetOrder(order).ok()) return nullptr;
  return std::move(*t);
}

}  // namespace bench
