// For tests that run the real program in batch on a demo installation of
// their own: the installation made by the generator (mzdemo of the build),
// copies of it, the program run on it, xbtool verify of its tables, the
// records of a table as stored, and the CSV output read back.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "checks/batch_testing.h"
#include "checks/module.h"
#include "console/tmux_testing.h"
#include "shell/shell_testing.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace checks::testing {

inline const std::string& Mzdemo() {
  static const std::string path = MZ_BUILD_DIR "/mzdemo";
  return path;
}
inline const std::string& Xbtool() {
  static const std::string path = MZ_BUILD_DIR "/xbtool";
  return path;
}

// Whether the programs these tests run are built.
inline bool ToolsBuilt() {
  for (const std::string& p : {Mzktl(), Mzdemo(), Xbtool()}) {
    if (::access(p.c_str(), X_OK) != 0) return false;
  }
  return true;
}

// A demo installation ("Firma 2025" of branch CENTRALA) of its own.
class DemoInstallation {
 public:
  // A table of the data directory with the index files to verify with it.
  using Files = std::vector<std::pair<std::string, std::vector<std::string>>>;

  // Made by the generator with `cards` product cards and `lines` lines;
  // `shared_items` of them are in the other data sets too; `options` are
  // the generator's further options ("--repeated-1501 1").
  DemoInstallation(int cards, int lines, int seed = 11, int shared_items = 0, const std::string& options = {}) {
    const std::string command = Mzdemo() + " --root " + root_.path() + " --seed " + std::to_string(seed) +
                                " --cards " + std::to_string(cards) + " --lines " + std::to_string(lines) +
                                " --shared-items " + std::to_string(shared_items) + " " + options + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::filesystem::create_directories(work());
  }
  // A copy of another.
  DemoInstallation(const DemoInstallation& from) {
    std::filesystem::copy(from.root(), root_.path(), std::filesystem::copy_options::recursive);
  }
  DemoInstallation& operator=(const DemoInstallation&) = delete;

  const std::string& root() const { return root_.path(); }
  std::string work() const { return root_.path() + "/work"; }
  std::string data() const { return root_.path() + "/QX/DANE/ZES2/"; }

  // The program in batch on the data set, as ADMIN, with `command` and
  // `env` set; killed by the watchdog when it does not end.
  Ran Batch(const std::vector<std::string>& command, const std::map<std::string, std::string>& env = {}) const {
    std::vector<std::string> args = {"--batch", "--root", root()};
    args.insert(args.end(), command.begin(), command.end());
    for (const char* a : {"--operator", "ADMIN", "--branch", "CENTRALA", "--set", "Firma 2025"}) args.push_back(a);
    return RunModule(work(), args, env, {}, kWatchdogMs);
  }

  // The program at the terminal of a tmux session named `name`, started
  // on the installation; the session's window shows "EXIT" and the status
  // once it ends.
  std::unique_ptr<console::testing::TmuxSession> Terminal(const std::string& name) const {
    return std::make_unique<console::testing::TmuxSession>(
        name, "cd " + root() + " && env TERM=tmux-256color LC_ALL=C.UTF-8 MZ_REGISTRY=" + root() + "/registry " +
                  Mzktl() + " --root " + root() + "; echo EXIT $?; sleep 30");
  }
  // xbtool verify of each table with its indexes, and of the repair
  // journal when there is one: its output when it finds a fault, else
  // empty.
  std::string Verify(const Files& tables) const {
    std::string faults;
    const auto verify = [&](const std::string& table, const std::vector<std::string>& indexes) {
      std::string command = Xbtool() + " verify " + data() + table;
      for (const std::string& i : indexes) command += " " + data() + i;
      std::string out;
      if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        if (pclose(p) != 0) faults += out;
      }
    };
    for (const auto& [table, indexes] : tables) verify(table, indexes);
    if (std::filesystem::exists(data() + "DZNAPRAW.DBF")) verify("DZNAPRAW.DBF", {});
    return faults;
  }

  // Every record of a table of the data directory as stored, deletion mark
  // and all.
  std::vector<std::string> Records(const std::string& table) const {
    std::vector<std::string> out;
    auto t = xb::Table::Open(data() + table, {.mode = xb::ShareMode::kShared, .read_only = true});
    EXPECT_TRUE(t.ok()) << table << ": " << t.status().ToString();
    for (uint32_t r = 1; t.ok() && r <= (*t)->RecCount(); ++r) {
      EXPECT_TRUE((*t)->GoTo(r).ok());
      out.emplace_back((*t)->RawRecord());
    }
    return out;
  }

 private:
  static constexpr int kWatchdogMs = 240000;
  xb::testing::TempDir root_;
};

// Runs `procedure` as its menu item does, with `args`, on the data set of
// the demo installation at `root` (last year's archive in its own
// directory) with the key `script` and the memory variables `vars` set;
// `look` sees the station before it goes.
inline void RunOnDemo(const std::string& root, const char* procedure, std::string_view script,
                      const std::function<void(shell::testing::ShellFixture&)>& look = {},
                      std::vector<xb::Value> args = {},
                      const std::vector<std::pair<std::string, xb::Value>>& vars = {}) {
  shell::testing::InDirectory cwd(root);
  shell::testing::ShellFixture station(script, root);
  ConnectModule(station.session());
  station.session().hooks().drive_path = [](std::string_view key) {
    return std::string(key == "09_MAG" ? "\\QX\\DANE\\ZES2\\ARCH\\" : "\\QX\\DANE\\ZES2\\");
  };
  for (const auto& [name, value] : vars) station.session().vars().Public(name, value);
  const shell::Callback* run = station.session().callbacks().Find(procedure);
  ASSERT_NE(run, nullptr) << procedure;
  (*run)(station.session(), args);
  if (look) look(station);
}

// The rows of a CSV output (no field of these holds a comma or a quote).
inline std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream l(line);
    while (std::getline(l, cell, ',')) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.push_back("");
    rows.push_back(cells);
  }
  return rows;
}

// The cards, lots or documents the generator planted a fault in that
// `rule` is to find: the values of "rule=..." in FAULTS.txt.
inline std::set<std::string> Planted(const std::string& root, const std::string& rule) {
  std::set<std::string> out;
  std::ifstream faults(root + "/FAULTS.txt");
  for (std::string line; std::getline(faults, line);) {
    for (size_t at = line.find("\t" + rule + "="); at != std::string::npos; at = line.find("\t" + rule + "=", at + 1)) {
      const size_t from = at + rule.size() + 2;
      out.insert(line.substr(from, line.find('\t', from) - from));
    }
  }
  return out;
}

// The run id of the newest run in the journal; empty when there is none.
inline std::string LastRun(const DemoInstallation& inst) {
  const Ran runs = inst.Batch({"journal", "--format", "csv"});
  EXPECT_EQ(runs.code, 0) << runs.err;
  const auto rows = CsvRows(runs.out);
  return rows.size() > 1 ? rows.back()[0] : std::string();
}

// A repair (`run`, a batch command line) killed at its tenth write into
// `table` of `made`: every record of the table is as it was or as a whole
// run leaves it, the table verifies with its `indexes`, a second run
// completes the repair and the undo of the killed run gives back every
// record.  The repair is to mend many records of `made`.
inline void ExpectKilledRepairCompletedOrUndone(const DemoInstallation& made, const std::vector<std::string>& run,
                                                const std::string& table, const std::vector<std::string>& indexes) {
  const std::vector<std::string> original = made.Records(table);
  std::vector<std::string> mended;
  {
    const DemoInstallation whole(made);
    const Ran ran_whole = whole.Batch(run);
    ASSERT_EQ(ran_whole.code, 1) << ran_whole.err;
    mended = whole.Records(table);
  }
  size_t changed = 0;
  for (size_t i = 0; i < mended.size(); ++i) changed += mended[i] != original[i] ? 1 : 0;
  ASSERT_GT(changed, 20u) << "the repair mends many records";

  const DemoInstallation killed(made);
  const Ran ran = killed.Batch(run, {{"MZ_FAULT", "write:10:kill:" + table}});
  ASSERT_EQ(ran.code, 128 + SIGKILL) << ran.err;
  const DemoInstallation::Files files = {{table, indexes}};
  EXPECT_EQ(killed.Verify(files), "");
  const std::vector<std::string> records = killed.Records(table);
  ASSERT_EQ(records.size(), original.size());
  size_t written = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_TRUE(records[i] == original[i] || records[i] == mended[i]) << "record " << i + 1 << " half-written";
    written += records[i] != original[i] ? 1 : 0;
  }
  EXPECT_LT(written, changed) << "killed before the end";

  const DemoInstallation again(killed);
  EXPECT_EQ(again.Batch(run).code, 1);
  EXPECT_TRUE(again.Records(table) == mended) << "a second run completes the repair";
  const Ran undone = killed.Batch({"undo", LastRun(killed), "--apply"});
  EXPECT_EQ(undone.code, 0) << undone.err;
  EXPECT_TRUE(killed.Records(table) == original) << "the undo gives back every record written";
  EXPECT_EQ(killed.Verify(files), "");
}

// The demo's administrator may only look (level 5); the registers' and
// some repairs' changes need level 4, which this gives ADMIN.
inline void GrantWrites(const DemoInstallation& inst) {
  auto t = xb::Table::Open(inst.root() + "/QX/INSTAL/UZYTK.DBF", {.mode = xb::ShareMode::kExclusive});
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  for (uint32_t r = 1; r <= (*t)->RecCount(); ++r) {
    ASSERT_TRUE((*t)->GoTo(r).ok());
    if ((*t)->Get("IDENT").str().rfind("ADMIN", 0) == 0) {
      ASSERT_TRUE((*t)->Put("UPR", xb::Value::Char("44444")).ok());
    }
  }
  ASSERT_TRUE((*t)->Close().ok());
}

// The shell command that runs the module on the installation at `root`
// and, once it ends, shows its exit status.
inline std::string ModuleInTmux(const std::string& root) {
  return "cd " + root + " && env TERM=tmux-256color LC_ALL=C.UTF-8 MZ_REGISTRY=" + root + "/registry " MZ_BUILD_DIR
         "/mzktl --root " + root + "; echo EXIT $?; sleep 30";
}

// Waits for `text`, then sends `keys`; false when the text never came.
inline bool Answer(console::testing::TmuxSession& tmux, const std::string& text, const std::string& keys,
                   int timeout_ms = 5000) {
  if (!tmux.WaitForText(text, timeout_ms)) return false;
  tmux.Keys(keys);
  return true;
}

// Logs in at the terminal as ADMIN, into the branch and the data set the
// program proposes, up to the main menu; a fatal failure when it does not
// get there.
inline void LogInToTheMainMenu(console::testing::TmuxSession& tmux) {
  ASSERT_TRUE(tmux.WaitForText("Podaj identyfikator")) << tmux.Capture();
  tmux.Keys("ADMIN Enter");
  ASSERT_TRUE(tmux.WaitForText("Wybierz oddział")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Wybierz zestaw danych")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("F1-POMOC")) << tmux.Capture();
}

// Leaves the program from the main menu's submenu `menu_item` is shown in.
inline void LeaveFromASubmenu(console::testing::TmuxSession& tmux, const std::string& menu_item) {
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout(menu_item)) << tmux.Capture();
  tmux.Keys("0");
  ASSERT_TRUE(tmux.WaitForText("Koniec pracy modułu MZKTL ?")) << tmux.Capture();
  tmux.Keys("T");
  ASSERT_TRUE(tmux.WaitForText("EXIT 0")) << tmux.Capture();
}

}  // namespace checks::testing
