// The units of turnover lines, the dates of the last movement and the width
// of the serial-number field, each run by the real program in batch on a
// demo installation: the records afterwards are those a plain pass over the
// table files computes, every table touched verifies with its indexes, and
// the undo of a journalled run gives back every record byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "maintenance/stored_table_testing.h"
#include "shell/memfile.h"
#include "xbase/dates.h"
#include "xbase/table.h"

namespace maintenance {
namespace other_functions_demo_test {
namespace {

using checks::testing::DemoInstallation;
using checks::testing::LastRun;
using checks::testing::Planted;
using checks::testing::Ran;
using maintenance::testing::Stored;

const DemoInstallation::Files kLines = {{"OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}}};
const DemoInstallation::Files kCards = {{"KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}},
                                        {"KC.DBF", {"KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"}}};

// The line's key as FAULTS.txt names it.
std::string LineKey(const Stored& t, size_t r) {
  return t.Text(r, "MAGAZYN") + "/" + t.Text(r, "RODZDOK") + t.Text(r, "PRZYROZ") + "/" + t.Text(r, "NRDOK") + "/" +
         t.Raw(r, "POZYCJA");
}

// The turnover lines as the units repair without questions leaves them: a
// line without a unit or factor, or in none of its product card's units
// with the card's factor, in the card's basic unit by 1; `mended` the keys
// of those lines.
Stored UnitsMended(const DemoInstallation& inst, std::set<std::string>* mended) {
  const Stored kc(inst.data() + "KC.DBF");
  std::map<std::string, std::vector<std::pair<std::string, double>>> units;
  for (size_t r = 0; r < kc.records.size(); ++r) {
    if (kc.Deleted(r) || units.count(kc.Text(r, "SWW"))) continue;
    units[kc.Text(r, "SWW")] = {{kc.Text(r, "JEDNMIARY"), 1},
                                {kc.Text(r, "JEDNMIARY2"), kc.Number(r, "PRZEL_JM2")},
                                {kc.Text(r, "JEDNMIARY3"), kc.Number(r, "PRZEL_JM3")}};
  }
  Stored obp(inst.data() + "OBRP.DBF");
  for (size_t r = 0; r < obp.records.size(); ++r) {
    if (obp.Deleted(r)) continue;
    const auto card = units.find(obp.Text(r, "SWW"));
    const std::string unit = obp.Text(r, "JEDNW");
    const double factor = obp.Number(r, "PRZEL_JM");
    bool known = false;
    for (int i = 0; card != units.end() && i < 3; ++i) {
      known = known || (card->second[i].first == unit && std::fabs(card->second[i].second - factor) < 0.00005);
    }
    if (!unit.empty() && factor != 0 && known) continue;
    obp.Set(r, "JEDNW", card == units.end() ? "" : card->second[0].first);
    obp.SetNumber(r, "PRZEL_JM", 1);
    mended->insert(LineKey(obp, r));
  }
  return obp;
}

TEST(OtherFunctionsOnDemoTest, UnitsOfTurnoverLinesAsComputedAndUndone) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation inst(80, 1500);
  const std::vector<std::string> before = inst.Records("OBRP.DBF");
  std::set<std::string> mended;
  const Stored expected = UnitsMended(inst, &mended);
  std::set<std::string> planted = Planted(inst.root(), "jmbrak");
  for (const std::string& k : Planted(inst.root(), "jmkc")) planted.insert(k);
  EXPECT_EQ(mended, planted);
  ASSERT_GE(mended.size(), 4u);

  const Ran ran = inst.Batch({"run", "jednostki-obroty", "--answer", "tryb=bez-komunikatu", "--apply"});
  ASSERT_EQ(ran.code, 1) << ran.out << ran.err;
  EXPECT_EQ(inst.Records("OBRP.DBF"), expected.records);
  EXPECT_EQ(inst.Verify(kLines), "");

  const Ran undone = inst.Batch({"undo", LastRun(inst), "--apply"});
  ASSERT_EQ(undone.code, 0) << undone.err;
  EXPECT_EQ(inst.Records("OBRP.DBF"), before);
  EXPECT_EQ(inst.Verify(kLines), "");
}

// The cards as the last movement leaves them: a stock card's dates moved
// forward to its last receipt and issue lines, a product card's to its
// stock cards' so moved.  `all`: MEMWRUCH on.
std::map<std::string, Stored> DatesMoved(const DemoInstallation& inst, bool all) {
  const Stored obp(inst.data() + "OBRP.DBF");
  std::map<std::string, std::pair<std::string, std::string>> last;  // card -> DTOS of receipt, issue
  for (size_t r = 0; r < obp.records.size(); ++r) {
    if (obp.Deleted(r)) continue;
    const std::string kind = obp.Text(r, "RODZDOK"), date = obp.Date(r, "DATAD");
    auto& l = last[obp.Text(r, "MAGAZYN") + "/" + obp.Text(r, "SWW")];
    if (kind == "PZ" || (all && (kind == "MM" || kind == "PW"))) l.first = std::max(l.first, date);
    if (kind == "WZ" || (all && (kind == "RS" || kind == "MM" || kind == "RW"))) l.second = std::max(l.second, date);
  }
  std::map<std::string, Stored> out = {{"KM.DBF", Stored(inst.data() + "KM.DBF")},
                                       {"KC.DBF", Stored(inst.data() + "KC.DBF")}};
  Stored& km = out.at("KM.DBF");
  std::map<std::string, std::pair<std::string, std::string>> by_item;
  for (size_t r = 0; r < km.records.size(); ++r) {
    if (km.Deleted(r)) continue;
    const auto& l = last[km.Text(r, "MAGAZYN") + "/" + km.Text(r, "SWW")];
    const std::string received = std::max(km.Date(r, "DATAPRZY"), l.first);
    const std::string issued = std::max(km.Date(r, "DATAROZ"), l.second);
    km.Set(r, "DATAPRZY", received.empty() ? std::string(8, ' ') : received);
    km.Set(r, "DATAROZ", issued.empty() ? std::string(8, ' ') : issued);
    auto& item = by_item[km.Text(r, "SWW")];
    item = {std::max(item.first, received), std::max(item.second, issued)};
  }
  Stored& kc = out.at("KC.DBF");
  for (size_t r = 0; r < kc.records.size(); ++r) {
    const auto item = by_item.find(kc.Text(r, "SWW"));
    if (kc.Deleted(r) || item == by_item.end()) continue;
    const std::string received = std::max(kc.Date(r, "DATAPRZY"), item->second.first);
    const std::string issued = std::max(kc.Date(r, "DATAROZ"), item->second.second);
    kc.Set(r, "DATAPRZY", received.empty() ? std::string(8, ' ') : received);
    kc.Set(r, "DATAROZ", issued.empty() ? std::string(8, ' ') : issued);
  }
  return out;
}

TEST(OtherFunctionsOnDemoTest, LastMovementDatesAsComputedWithTheOptionOffAndOnAndUndone) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation demo(80, 1500);
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "MEMWRUCH on" : "no mzmem.mem");
    const DemoInstallation inst(demo);
    if (all) {
      ASSERT_TRUE(shell::WriteMemFile(inst.data() + "mzmem.mem", {{"MEMWRUCH", xb::Value::Logical(true)}}).ok());
    }
    std::map<std::string, std::vector<std::string>> before;
    for (const auto& [table, indexes] : kCards) before[table] = inst.Records(table);
    std::map<std::string, Stored> expected = DatesMoved(inst, all);
    if (!all) {
      // The planted cards are among those the dates move on.
      for (const std::string& card : Planted(inst.root(), "ruchkm")) {
        const Stored& km = expected.at("KM.DBF");
        bool moved = false;
        for (size_t r = 0; r < km.records.size(); ++r) {
          moved = moved || (km.Text(r, "MAGAZYN") + "/" + km.Text(r, "SWW") == card &&
                            km.records[r] != before["KM.DBF"][r]);
        }
        EXPECT_TRUE(moved) << card;
      }
    }

    const Ran ran = inst.Batch({"run", "ostatni-ruch", "--answer", "potwierdzenie=wykonaj", "--apply"});
    ASSERT_EQ(ran.code, 1) << ran.out << ran.err;
    for (const auto& [table, indexes] : kCards) EXPECT_EQ(inst.Records(table), expected.at(table).records) << table;
    EXPECT_EQ(inst.Verify(kCards), "");

    const Ran undone = inst.Batch({"undo", LastRun(inst), "--apply"});
    ASSERT_EQ(undone.code, 0) << undone.err;
    for (const auto& [table, indexes] : kCards) EXPECT_EQ(inst.Records(table), before[table]) << table;
    EXPECT_EQ(inst.Verify(kCards), "");
  }
}

// The tables of the serial-number list this system keeps, with their
// indexes, as the data directory of the demo holds them.
const DemoInstallation::Files kSerialTables = {
    {"OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}},
    {"DOKP.DBF", {"DOKP.NTX", "DOKP1.NTX", "DOKP2.NTX", "DOKPL.NTX"}},
    {"ARCH/OBRP.DBF", {"ARCH/OBRP.NTX", "ARCH/OBRP1.NTX", "ARCH/OBRP2.NTX", "ARCH/OBRPL.NTX"}},
    {"KMP.DBF", {"KMP.NTX"}},
};

// Gives every seventh record of each table a serial number.
void WriteSerialNumbers(const DemoInstallation& inst) {
  for (const auto& [table, indexes] : kSerialTables) {
    auto t = xb::Table::Open(inst.data() + table, {.mode = xb::ShareMode::kExclusive});
    ASSERT_TRUE(t.ok()) << table;
    for (uint32_t r = 1; r <= (*t)->RecCount(); r += 7) {
      ASSERT_TRUE((*t)->GoTo(r).ok());
      ASSERT_TRUE((*t)->Put("NRSER", xb::Value::Char("SN" + std::to_string(r * 7919))).ok());
    }
    ASSERT_TRUE((*t)->Close().ok());
  }
}

TEST(OtherFunctionsOnDemoTest, SerialNumberWidthRebuildsEachTableWithEveryValueKept) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation inst(60, 800);
  WriteSerialNumbers(inst);
  if (HasFatalFailure()) return;
  std::map<std::string, Stored> before;
  for (const auto& [table, indexes] : kSerialTables) before.emplace(table, Stored(inst.data() + table));

  const Ran ran = inst.Batch({"run", "dl-nrser", "--answer", "dlugosc=20", "--apply"});
  ASSERT_EQ(ran.code, 1) << ran.out << ran.err;
  EXPECT_NE(ran.err.find("Zmieniono w plikach - OBRP,DOKP,ARCHP,KMP"), std::string::npos) << ran.err;
  for (const auto& [table, indexes] : kSerialTables) {
    SCOPED_TRACE(table);
    const Stored& was = before.at(table);
    const Stored now(inst.data() + table);
    ASSERT_EQ(now.fields.size(), was.fields.size());
    for (size_t i = 0; i < was.fields.size(); ++i) {
      EXPECT_EQ(now.fields[i].name, was.fields[i].name);
      EXPECT_EQ(now.fields[i].type, was.fields[i].type);
      EXPECT_EQ(now.fields[i].len, was.fields[i].name == "NRSER" ? 20 : was.fields[i].len) << was.fields[i].name;
      EXPECT_EQ(now.fields[i].dec, was.fields[i].dec);
    }
    // The rebuild drops deleted records; the demo has none in these.
    ASSERT_EQ(now.records.size(), was.records.size());
    for (size_t r = 0; r < was.records.size(); ++r) {
      EXPECT_EQ(now.records[r][0], was.records[r][0]);
      for (const xb::FieldDef& f : was.fields) {
        std::string value = was.Raw(r, f.name);
        if (f.name == "NRSER") value.resize(20, ' ');
        EXPECT_EQ(now.Raw(r, f.name), value) << "record " << r + 1 << " " << f.name;
      }
    }
  }
  EXPECT_EQ(inst.Verify(kSerialTables), "");
}

}  // namespace
}  // namespace other_functions_demo_test
}  // namespace maintenance
