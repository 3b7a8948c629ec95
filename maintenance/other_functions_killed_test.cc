// The units of turnover lines and the last movement dates killed amid
// their record writes, and the width of the serial-number field killed amid
// its rebuilds, by the real program in batch on a demo installation: every
// table verifies, each record is as it was or as a whole run leaves it (each
// table in its old structure or its new one, every value kept), and the
// undo or a second run completes what was begun.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "maintenance/stored_table_testing.h"
#include "xbase/table.h"

namespace maintenance {
namespace other_functions_killed_test {
namespace {

using checks::testing::DemoInstallation;
using checks::testing::Ran;
using maintenance::testing::Stored;

struct Journalled {
  const char* repair;
  std::vector<std::string> answers;
  const char* table;
  std::vector<std::string> indexes;
  const char* spoilt_field;  // emptied in every record, so that the run writes each
};

void Empty(const DemoInstallation& inst, const Journalled& c) {
  auto t = xb::Table::Open(inst.data() + c.table, {.mode = xb::ShareMode::kExclusive});
  ASSERT_TRUE(t.ok());
  const xb::Value empty = c.spoilt_field == std::string("JEDNW") ? xb::Value::Char("") : xb::Value::Date(0);
  for (uint32_t r = 1; r <= (*t)->RecCount(); ++r) {
    ASSERT_TRUE((*t)->GoTo(r).ok());
    ASSERT_TRUE((*t)->Put(c.spoilt_field, empty).ok());
  }
  ASSERT_TRUE((*t)->Close().ok());
}

TEST(OtherFunctionsKilledTest, KilledAmidTheirWritesUnitsAndDatesLeaveWholeRecords) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const Journalled cases[] = {
      {"jednostki-obroty",
       {"--answer", "tryb=bez-komunikatu"},
       "OBRP.DBF",
       {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"},
       "JEDNW"},
      {"ostatni-ruch", {"--answer", "potwierdzenie=wykonaj"}, "KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"},
       "DATAPRZY"},
  };
  const DemoInstallation demo(150, 1500, 7);
  for (const Journalled& c : cases) {
    SCOPED_TRACE(c.repair);
    const DemoInstallation made(demo);
    Empty(made, c);
    if (HasFatalFailure()) return;
    std::vector<std::string> run = {"run", c.repair, "--apply"};
    run.insert(run.end(), c.answers.begin(), c.answers.end());
    checks::testing::ExpectKilledRepairCompletedOrUndone(made, run, c.table, c.indexes);
    if (HasFatalFailure()) return;
  }
}

// The tables of the serial-number list this system keeps, with their
// indexes.
const DemoInstallation::Files kSerialTables = {
    {"OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}},
    {"DOKP.DBF", {"DOKP.NTX", "DOKP1.NTX", "DOKP2.NTX", "DOKPL.NTX"}},
    {"ARCH/OBRP.DBF", {"ARCH/OBRP.NTX", "ARCH/OBRP1.NTX", "ARCH/OBRP2.NTX", "ARCH/OBRPL.NTX"}},
    {"KMP.DBF", {"KMP.NTX"}},
};

// Each table with the index files it has: a rebuild erases a table's
// indexes before it replaces the table, and the next open builds them.
DemoInstallation::Files Present(const DemoInstallation& inst) {
  DemoInstallation::Files out;
  for (const auto& [table, indexes] : kSerialTables) {
    out.push_back({table, {}});
    for (const std::string& i : indexes) {
      if (std::filesystem::exists(inst.data() + i)) out.back().second.push_back(i);
    }
  }
  return out;
}

// The table holds every record of `was` with every value, NRSER at the
// width it has now, one of `widths`; that width.
int ExpectWhole(const Stored& was, const Stored& now, std::vector<int> widths) {
  const int width = now.Def("NRSER").len;
  EXPECT_NE(std::find(widths.begin(), widths.end(), width), widths.end()) << width;
  EXPECT_EQ(now.fields.size(), was.fields.size());
  EXPECT_EQ(now.records.size(), was.records.size());
  for (size_t r = 0; r < std::min(was.records.size(), now.records.size()); ++r) {
    for (const xb::FieldDef& f : was.fields) {
      std::string value = was.Raw(r, f.name);
      if (f.name == "NRSER") value.resize(static_cast<size_t>(width), ' ');
      EXPECT_EQ(now.Raw(r, f.name), value) << "record " << r + 1 << " " << f.name;
    }
  }
  return width;
}

// A kill amid the copy into the new file of the first table, at the rename
// that puts it in place, amid its rebuilt indexes, and at the second
// table's rename.
// The new product names of every card, killed amid its writes into the
// product cards.
TEST(OtherFunctionsKilledTest, KilledAmidItsWritesTheNewNamesLeaveWholeCards) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation made(150, 1500, 7);
  {
    auto kc = xb::Table::Open(made.data() + "KC.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
    ASSERT_TRUE(kc.ok());
    std::ofstream names(made.work() + "/NAZWY.TXT", std::ios::binary | std::ios::trunc);
    for (uint32_t r = 1; r <= (*kc)->RecCount(); ++r) {
      ASSERT_TRUE((*kc)->GoTo(r).ok());
      if ((*kc)->Deleted()) continue;
      std::string item = (*kc)->Get("SWW").str();
      item.erase(item.find_last_not_of(' ') + 1);
      names << item << "\tTowar po przeglądzie numer " << r << "\n";
    }
    ASSERT_TRUE(names.good());
  }
  checks::testing::ExpectKilledRepairCompletedOrUndone(made, {"run", "nowe-nazwy", "--apply", "--answer", "plik=NAZWY.TXT"},
                                                       "KC.DBF",
                                                       {"KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"});
}

TEST(OtherFunctionsKilledTest, SerialNumberWidthKilledAmidItsRebuildsLeavesEachTableWhole) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation demo(60, 800);
  {
    // Serial numbers in some records, to be carried over.
    for (const auto& [table, indexes] : kSerialTables) {
      auto t = xb::Table::Open(demo.data() + table, {.mode = xb::ShareMode::kExclusive});
      ASSERT_TRUE(t.ok()) << table;
      for (uint32_t r = 1; r <= (*t)->RecCount(); r += 5) {
        ASSERT_TRUE((*t)->GoTo(r).ok());
        ASSERT_TRUE((*t)->Put("NRSER", xb::Value::Char("S" + std::to_string(r * 104729))).ok());
      }
      ASSERT_TRUE((*t)->Close().ok());
    }
  }
  std::map<std::string, Stored> before;
  for (const auto& [table, indexes] : kSerialTables) before.emplace(table, Stored(demo.data() + table));
  const std::vector<std::string> run = {"run", "dl-nrser", "--answer", "dlugosc=20", "--apply"};
  for (const char* fault : {"write:5:kill:$", "rename:1:kill", "write:3:kill:.NTX", "rename:2:kill"}) {
    SCOPED_TRACE(fault);
    const DemoInstallation inst(demo);
    const Ran ran = inst.Batch(run, {{"MZ_FAULT", fault}});
    ASSERT_EQ(ran.code, 128 + SIGKILL) << ran.err;
    EXPECT_EQ(inst.Verify(Present(inst)), "");
    for (const auto& [table, indexes] : kSerialTables) {
      SCOPED_TRACE(table);
      ExpectWhole(before.at(table), Stored(inst.data() + table), {10, 20});
    }

    const Ran again = inst.Batch(run);
    EXPECT_EQ(again.code, 1) << again.err;
    for (const auto& [table, indexes] : kSerialTables) {
      SCOPED_TRACE(table);
      EXPECT_EQ(ExpectWhole(before.at(table), Stored(inst.data() + table), {20}), 20);
    }
    EXPECT_EQ(inst.Verify(kSerialTables), "") << "every index built again";
  }
}

}  // namespace
}  // namespace other_functions_killed_test
}  // namespace maintenance
