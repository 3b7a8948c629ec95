// The duplicate check on a generated installation: for each table it finds
// exactly the duplicates the generator planted (and not the "PC"
// correction), the same as a plain pass over the table finds them, and the
// batch run lists what the menu's list window shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "checks/duplicates.h"
#include "checks/module.h"
#include "data/data_testing.h"
#include "shell/shell_testing.h"
#include "xbase/dates.h"

namespace checks {
namespace duplicates_demo_test {
namespace {

using checks::testing::CsvRows;
using checks::testing::DemoInstallation;
using checks::testing::Planted;
using data::testing::Inspect;
using shell::testing::InDirectory;
using shell::testing::Utf8;

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s.erase(0, s.find_first_not_of(' '));
}

struct Table {
  const char* answer;  // the batch's answer for the table
  const char* file;
  const char* rule;  // what FAULTS.txt calls a planted duplicate of it
};
constexpr Table kTables[] = {{"kc", "KC.DBF", "dupkc"},
                             {"km", "KM.DBF", "dupkm"},
                             {"ob", "OBRN.DBF", "dupob"},
                             {"obp", "OBRP.DBF", "duplicate"}};

// A finding as "later|first|name", the name as FAULTS.txt gives it.
using Finding = std::string;

std::string Field(xb::Table& t, const char* name) { return std::string(t.FieldBytes(t.FieldIndex(name))); }

// The plain pass: every record's key in the check's order (the key, then
// the record number), each group of equal keys paired once, the second
// record with the first, unless the second line of a "PC" document cancels
// the first.
std::set<Finding> PlainPass(const std::string& path, int choice) {
  auto t = Inspect(path);
  EXPECT_TRUE(t);
  std::map<std::string, std::vector<uint32_t>> groups;
  std::map<uint32_t, std::string> names;
  std::map<uint32_t, double> quantity;
  for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
    EXPECT_TRUE(t->GoTo(r).ok());
    if (t->Deleted()) continue;
    std::string key, name;
    const std::string doc =
        Field(*t, "MAGAZYN") + "/" + Field(*t, "RODZDOK") + Field(*t, "PRZYROZ") + "/" + Trim(Field(*t, "NRDOK"));
    if (choice == 1) key = name = Trim(Field(*t, "SWW"));
    if (choice == 2) key = name = Field(*t, "MAGAZYN") + "/" + Trim(Field(*t, "SWW"));
    if (choice == 3) {
      key = Field(*t, "WYR") + Field(*t, "MAGAZYN") + Field(*t, "RODZDOK") + Field(*t, "PRZYROZ") + Field(*t, "NRDOK") +
            Field(*t, "WYR1") + Field(*t, "MAG1");
      name = doc;
    }
    if (choice == 4) {
      key = Field(*t, "MAGAZYN") + xb::Dtos(t->Get("DATAD").date()) + Field(*t, "PRZYROZ") + Field(*t, "RODZDOK") +
            Field(*t, "NRDOK") + Field(*t, "SWW") + Field(*t, "POZYCJA") + Field(*t, "NRKOL");
      name = doc + "/" + Field(*t, "POZYCJA");
      quantity[r] = t->Get("ILOSC").num();
    }
    groups[key].push_back(r);
    names[r] = name;
  }
  std::set<Finding> out;
  for (const auto& [key, records] : groups) {
    if (records.size() < 2) continue;
    const uint32_t first = records[0], later = records[1];
    if (choice == 4 && key.substr(3 + 8 + 1, 2) == "PC" && std::fabs(quantity[first] + quantity[later]) < 1e-9)
      continue;
    out.insert(std::to_string(later) + "|" + std::to_string(first) + "|" + names[later]);
  }
  return out;
}

// The batch's rows as findings: the key column turned back into the name
// FAULTS.txt gives.
std::set<Finding> FromBatch(const std::string& csv, int choice) {
  std::set<Finding> out;
  const auto rows = CsvRows(csv);
  EXPECT_FALSE(rows.empty());
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& r = rows[i];
    EXPECT_EQ(r.size(), 5u);
    if (r.size() < 5) continue;
    std::string name = r[2];
    if (choice == 2) name = r[1] + "/" + r[2];
    if (choice >= 3) {
      // kind, direction, number (10), then " " and the line number
      name = r[1] + "/" + r[2].substr(0, 3) + "/" + Trim(r[2].substr(3, 10));
      if (choice == 4) name += "/" + r[2].substr(14, 4);
    }
    out.insert(r[3] + "|" + r[4] + "|" + name);
  }
  return out;
}

std::set<std::string> Names(const std::set<Finding>& findings) {
  std::set<std::string> out;
  for (const Finding& f : findings) out.insert(f.substr(f.rfind('|') + 1));
  return out;
}

TEST(DuplicatesOnDemoTest, EachTableGivesThePlantedDuplicatesInBatchAndOnTheMenu) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation inst(30, 300, 7);
  for (int choice = 1; choice <= 4; ++choice) {
    const Table& table = kTables[choice - 1];
    SCOPED_TRACE(table.file);
    const std::set<std::string> planted = Planted(inst.root(), table.rule);
    ASSERT_EQ(planted.size(), 1u);
    const std::set<Finding> plain = PlainPass(inst.data() + table.file, choice);
    EXPECT_EQ(Names(plain), planted);

    const auto ran =
        inst.Batch({"run", "duplikaty", "--answer", std::string("tabela=") + table.answer, "--format", "csv"});
    EXPECT_EQ(ran.code, 1) << ran.err;
    EXPECT_EQ(FromBatch(ran.out, choice), plain) << ran.out;

    // The menu's list window: one row, with the record numbers the batch
    // gave.
    InDirectory cwd(inst.work());
    shell::testing::ShellFixture station("", inst.root());
    std::string keys;
    for (int i = 1; i < choice; ++i) keys += "{Down}";
    station.Keys(keys + "{Enter}{Wait}{Esc}");
    ConnectModule(station.session());
    station.session().hooks().drive_path = [](std::string_view) { return std::string("\\QX\\DANE\\ZES2\\"); };
    SZUK_DUP(station.session());
    const console::Screen& list = station.WaitScreen(-1);
    const Finding& only = *plain.begin();
    const std::string later = only.substr(0, only.find('|'));
    const std::string first = only.substr(only.find('|') + 1, only.rfind('|') - only.find('|') - 1);
    EXPECT_EQ(Trim(Utf8(list.RowText(5).substr(30, 10))), later);
    EXPECT_EQ(Trim(Utf8(list.RowText(5).substr(41, 10))), first);
    EXPECT_EQ(Trim(Utf8(list.RowText(6).substr(30, 21))).find_first_of("0123456789"), std::string::npos)
        << "one finding only";
    // Nothing of the runs is left in the data directory.
    for (const auto& e : std::filesystem::directory_iterator(inst.data()))
      EXPECT_NE(e.path().filename().string().rfind("DUP", 0), 0u) << e.path();
  }
}

}  // namespace
}  // namespace duplicates_demo_test
}  // namespace checks
