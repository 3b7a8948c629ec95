// The change of an item index in every data set run by the real program in
// batch on a generated installation whose three data sets, in two
// branches, share items: afterwards no record of any table of any data set
// holds the old index, every table verifies with its indexes, and the undo
// gives back every record; killed amid its writes, the run leaves every
// table whole, and a second run or the undo completes it.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "data/dictionary.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace maintenance {
namespace item_index_all_demo_test {
namespace {

using checks::testing::DemoInstallation;
using checks::testing::Ran;

// The data-set directories of the generated installation: the first data
// set of the first branch, the warehouse data set, the other branch's.
const char* const kDirectories[] = {"ZES1/", "ZES1/ARCH/", "ZES2/", "ZES2/ARCH/", "FIL1/", "FIL1/ARCH/"};
constexpr const char* kJournal = "DZNAPRAW.DBF";
// The module's check report, appended to by every run.
constexpr const char* kReport = "RAPMZKTL.DBF";
// T000001 is in every data set; T000002 in both of the first branch but
// not in the other branch's: its cards are merged there and renamed here.
constexpr const char* kOld = "T000001";
constexpr const char* kNew = "T000002";

const std::vector<std::string> kChange = {"run", "zmiana-indeksu-wszedzie", "--answer", std::string("stary=") + kOld,
                                          "--answer", std::string("nowy=") + kNew, "--apply"};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every table of every data-set directory (host path) but the repair
// journal, with every record as stored.
std::map<std::string, std::vector<std::string>> AllRecords(const DemoInstallation& inst) {
  std::map<std::string, std::vector<std::string>> out;
  for (const char* dir : kDirectories) {
    const std::string host = inst.root() + "/QX/DANE/" + dir;
    for (const auto& entry : std::filesystem::directory_iterator(host)) {
      const std::string name = Upper(entry.path().filename().string());
      if (name.size() < 4 || name.substr(name.size() - 4) != ".DBF" || name == kJournal || name == kReport) continue;
      auto t = xb::Table::Open(entry.path().string(), {.mode = xb::ShareMode::kShared, .read_only = true});
      EXPECT_TRUE(t.ok()) << entry.path() << ": " << t.status().ToString();
      std::vector<std::string>& records = out[std::string(dir) + name];
      for (uint32_t r = 1; t.ok() && r <= (*t)->RecCount(); ++r) {
        EXPECT_TRUE((*t)->GoTo(r).ok());
        records.emplace_back((*t)->RawRecord());
      }
    }
  }
  return out;
}

// The places (table, record, field) whose character field holds `item`,
// deleted records and all.
std::vector<std::string> Holding(const DemoInstallation& inst, const std::string& item) {
  std::vector<std::string> out;
  for (const char* dir : kDirectories) {
    const std::string host = inst.root() + "/QX/DANE/" + dir;
    for (const auto& entry : std::filesystem::directory_iterator(host)) {
      const std::string name = Upper(entry.path().filename().string());
      if (name.size() < 4 || name.substr(name.size() - 4) != ".DBF" || name == kJournal) continue;
      auto t = xb::Table::Open(entry.path().string(), {.mode = xb::ShareMode::kShared, .read_only = true});
      for (uint32_t r = 1; t.ok() && r <= (*t)->RecCount(); ++r) {
        EXPECT_TRUE((*t)->GoTo(r).ok());
        for (size_t f = 0; f < (*t)->fields().size(); ++f) {
          if ((*t)->fields()[f].type != 'C') continue;
          std::string value((*t)->FieldBytes(static_cast<int>(f)));
          value.erase(value.find_last_not_of(' ') + 1);
          if (value == item) out.push_back(std::string(dir) + name + ":" + std::to_string(r) + ":" + (*t)->fields()[f].name);
        }
      }
    }
  }
  return out;
}

// The index files of a table as the dictionary names them.
std::vector<std::string> IndexesOf(const std::string& table) {
  std::vector<std::string> out;
  for (auto group : {data::WarehouseTables(), data::DocumentTables(), data::ClientTables()}) {
    for (const data::TableRow& row : group) {
      if (Upper(row.file) != table || !out.empty()) continue;
      // xbtool knows the key functions of dBASE, not the client tables' own.
      for (const data::IndexRow& ix : row.indexes) {
        if (Upper(ix.key).find("CYFRY(") == std::string::npos) out.push_back(ix.file);
      }
    }
  }
  return out;
}

// xbtool verify of every table of every data-set directory, the journal
// among them, with its indexes: what it says of the faulty ones, else empty.
std::string VerifyAll(const DemoInstallation& inst) {
  std::string faults;
  int verified = 0;
  for (const char* dir : kDirectories) {
    const std::string host = inst.root() + "/QX/DANE/" + dir;
    for (const auto& entry : std::filesystem::directory_iterator(host)) {
      const std::string name = Upper(entry.path().filename().string());
      if (name.size() < 4 || name.substr(name.size() - 4) != ".DBF") continue;
      std::string command = checks::testing::Xbtool() + " verify " + entry.path().string();
      for (const std::string& ntx : IndexesOf(name)) {
        if (xb::FileExistsCi(host + ntx)) command += " " + xb::ResolvePathCi(host + ntx);
      }
      std::string out;
      if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        if (pclose(p) != 0) faults += out;
        ++verified;
      }
    }
  }
  EXPECT_GT(verified, 60) << "every table of the six directories";
  return faults;
}

// The records that differ between two states, by table.
std::vector<std::string> Differences(const std::map<std::string, std::vector<std::string>>& a,
                                     const std::map<std::string, std::vector<std::string>>& b) {
  std::vector<std::string> out;
  for (const auto& [table, records] : a) {
    const auto other = b.find(table);
    if (other == b.end()) {
      out.push_back(table + " missing");
      continue;
    }
    if (other->second.size() != records.size()) out.push_back(table + " count");
    for (size_t r = 0; r < records.size() && r < other->second.size(); ++r) {
      if (records[r] != other->second[r]) {
        out.push_back(table + ":" + std::to_string(r + 1) + "\n" + records[r].substr(0, 140) + "\n" +
                      other->second[r].substr(0, 140));
      }
    }
  }
  for (const auto& [table, records] : b) {
    if (!a.count(table)) out.push_back(table + " added");
  }
  return out;
}

const DemoInstallation& Shared() {
  static const DemoInstallation made(20, 300, 3, 6);
  return made;
}

TEST(ItemIndexAllDemoTest, NoTableOfAnyDataSetKeepsTheOldIndexAndTheUndoGivesEveryRecordBack) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation inst(Shared());
  const auto before = AllRecords(inst);
  const std::vector<std::string> held = Holding(inst, kOld);
  // The old index is in tables of all three data sets, in both branches.
  for (const char* dir : {"ZES1/KM.DBF", "ZES2/KM.DBF", "FIL1/KM.DBF", "ZES1/OBRP.DBF", "FIL1/ARCH/OBRP.DBF"}) {
    EXPECT_NE(std::find_if(held.begin(), held.end(), [&](const std::string& p) { return p.rfind(dir, 0) == 0; }),
              held.end())
        << dir;
  }

  const Ran ran = inst.Batch(kChange);
  ASSERT_EQ(ran.code, 1) << ran.out << ran.err;
  EXPECT_EQ(Holding(inst, kOld), std::vector<std::string>{});
  EXPECT_EQ(VerifyAll(inst), "");
  const auto after = AllRecords(inst);
  // Merged where the new index had cards, renamed where it had none.
  EXPECT_EQ(after.at("ZES1/KC.DBF").size(), before.at("ZES1/KC.DBF").size());
  EXPECT_EQ(after.at("ZES1/KC.DBF")[0][0], '*') << "the old card merged and deleted";
  EXPECT_EQ(after.at("FIL1/KC.DBF")[0].substr(1, 7), kNew) << "the old card renamed";
  EXPECT_GT(Differences(before, after).size(), 60u);

  const std::string run = checks::testing::LastRun(inst);
  ASSERT_FALSE(run.empty());
  const Ran undone = inst.Batch({"undo", run, "--apply"});
  EXPECT_EQ(undone.code, 0) << undone.out << undone.err;
  EXPECT_EQ(Differences(before, AllRecords(inst)), std::vector<std::string>{});
  EXPECT_EQ(VerifyAll(inst), "");
}

// Killed at writes into tables of each data set and into the journal
// (between the two writes of a merge among them): the tables open and
// verify, a second run ends where an uninterrupted run ends, and the undo of
// the killed run gives back every record.  The merge of one data set
// (RAZEMSWW) likewise.
TEST(ItemIndexAllDemoTest, KilledAmidItsWritesTheChangeIsCompletedOrUndone) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const std::vector<std::string> merge = {"run", "laczenie-indeksow", "--answer", std::string("glowny=") + kNew,
                                          "--answer", std::string("dolaczany=") + kOld, "--apply"};
  struct Case {
    const std::vector<std::string>* command;
    const char* kill;
  };
  const Case cases[] = {
      {&kChange, "write:2:kill:FIL1/KM.DBF"},     {&kChange, "write:2:kill:ZES1/KC.DBF"},
      {&kChange, "write:2:kill:ZES2/KM.DBF"},     {&kChange, "write:12:kill:ZES1/OBRP.DBF"},
      {&kChange, "write:1:kill:ARCH/OBRP.DBF"},   {&kChange, "write:7:kill:DZNAPRAW.DBF"},
      {&merge, "write:2:kill:ZES2/KC.DBF"},       {&merge, "write:2:kill:ZES2/KM.DBF"},
  };
  const auto before = AllRecords(Shared());
  std::map<const std::vector<std::string>*, std::map<std::string, std::vector<std::string>>> whole;
  for (const std::vector<std::string>* command : {&kChange, &merge}) {
    const DemoInstallation once(Shared());
    const Ran ran = once.Batch(*command);
    ASSERT_EQ(ran.code, 1) << ran.out << ran.err;
    whole[command] = AllRecords(once);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kill);
    SCOPED_TRACE((*c.command)[1]);
    const DemoInstallation killed(Shared());
    const Ran ran = killed.Batch(*c.command, {{"MZ_FAULT", c.kill}});
    ASSERT_EQ(ran.code, 128 + SIGKILL) << ran.out << ran.err;
    EXPECT_EQ(VerifyAll(killed), "");
    const auto cut = AllRecords(killed);
    EXPECT_NE(Differences(before, cut), std::vector<std::string>{}) << "killed after some writes";
    EXPECT_NE(Differences(whole[c.command], cut), std::vector<std::string>{}) << "killed before the end";

    const DemoInstallation again(killed);
    const Ran second = again.Batch(*c.command);
    EXPECT_EQ(second.code, 1) << second.out << second.err;
    EXPECT_EQ(Differences(whole[c.command], AllRecords(again)), std::vector<std::string>{})
        << "a second run completes it";
    EXPECT_EQ(VerifyAll(again), "");

    const std::string run = checks::testing::LastRun(killed);
    ASSERT_FALSE(run.empty());
    const Ran undone = killed.Batch({"undo", run, "--apply"});
    EXPECT_EQ(undone.code, 0) << undone.out << undone.err;
    EXPECT_EQ(Differences(before, AllRecords(killed)), std::vector<std::string>{}) << "the undo gives back every record";
    EXPECT_EQ(VerifyAll(killed), "");
  }
}

}  // namespace
}  // namespace item_index_all_demo_test
}  // namespace maintenance
