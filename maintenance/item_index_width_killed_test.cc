// The widening of the item index run by the real program in batch on a
// demo installation of three data sets, killed at several steps of its
// table rebuilds and index builds: every table is whole afterwards (xbtool
// verify), and a second run completes the change with every record as it
// was and every index file agreeing with its table.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "xbase/table.h"

namespace maintenance {
namespace item_index_width_killed_test {
namespace {

using checks::testing::DemoInstallation;
using checks::testing::Ran;

const char* const kDirs[] = {"ZES1/", "ZES2/", "FIL1/"};

struct Table {
  const char* file;
  std::vector<std::string> indexes;  // verified once the change is complete
};

const std::vector<Table>& Tables() {
  static const std::vector<Table> tables = {
      {"KC.DBF", {"KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"}},
      {"KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}},
      {"OBRP.DBF", {}},
      {"KMP.DBF", {}},
      {"DOKP.DBF", {}},
  };
  return tables;
}

std::string Dir(const DemoInstallation& inst, const char* dir) { return inst.root() + "/QX/DANE/" + dir; }

// xbtool verify of the tables of every data set, with their index files
// or without: the faults it finds.
std::string VerifyAll(const DemoInstallation& inst, bool with_indexes) {
  std::string faults;
  for (const char* dir : kDirs) {
    for (const Table& t : Tables()) {
      std::string command = checks::testing::Xbtool() + " verify " + Dir(inst, dir) + t.file;
      if (with_indexes) {
        for (const std::string& i : t.indexes) command += " " + Dir(inst, dir) + i;
      }
      std::string out;
      if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        if (pclose(p) != 0) faults += out;
      }
    }
  }
  return faults;
}

// Every record of every table, its values trimmed (the width aside), and
// the width of SWW.
std::vector<std::string> Contents(const DemoInstallation& inst, std::vector<int>* widths) {
  std::vector<std::string> out;
  for (const char* dir : kDirs) {
    for (const Table& table : Tables()) {
      auto t = xb::Table::Open(Dir(inst, dir) + table.file, {.mode = xb::ShareMode::kShared, .read_only = true});
      EXPECT_TRUE(t.ok()) << dir << table.file;
      if (!t.ok()) continue;
      const int sww = (*t)->FieldIndex("SWW");
      if (widths) widths->push_back(sww < 0 ? 0 : (*t)->fields()[static_cast<size_t>(sww)].len);
      for (uint32_t r = 1; r <= (*t)->RecCount(); ++r) {
        EXPECT_TRUE((*t)->GoTo(r).ok());
        std::string line = std::string(dir) + table.file + (((*t)->Deleted()) ? "*" : " ");
        for (size_t f = 0; f < (*t)->fields().size(); ++f) {
          std::string v((*t)->FieldBytes(static_cast<int>(f)));
          v.erase(v.find_last_not_of(' ') + 1);
          line += "|" + v;
        }
        out.push_back(line);
      }
    }
  }
  return out;
}

TEST(ItemIndexWidthKilledTest, KilledAmidItsRebuildsTheWideningLeavesWholeTablesAndASecondRunCompletesIt) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation demo(40, 400, 5);
  const std::vector<std::string> run = {"run", "dlugosc-indeksu", "--apply", "--answer", "dlugosc=24"};
  const std::vector<std::string> before = Contents(demo, nullptr);
  // The first table's replacement, a later one's, an index file erased, an
  // index being written, files being made well into the run.
  for (const char* fault : {"rename:1:kill", "rename:9:kill", "unlink:2:kill", "write:3:kill:.NTX", "create:12:kill",
                            "write:40:kill:.DBF"}) {
    SCOPED_TRACE(fault);
    const DemoInstallation killed(demo);
    const Ran ran = killed.Batch(run, {{"MZ_FAULT", fault}});
    ASSERT_EQ(ran.code, 128 + SIGKILL) << ran.err;
    EXPECT_EQ(VerifyAll(killed, false), "");

    const Ran again = killed.Batch(run);
    ASSERT_EQ(again.code, 1) << again.out << again.err;
    EXPECT_EQ(VerifyAll(killed, true), "");
    std::vector<int> widths;
    EXPECT_EQ(Contents(killed, &widths), before);
    for (int w : widths) EXPECT_EQ(w, 24);
  }
}

}  // namespace
}  // namespace item_index_width_killed_test
}  // namespace maintenance
