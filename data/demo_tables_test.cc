// The generated demo installation holds every table of the dictionary where
// the module looks for it, so that the functions that open them all (the
// reindexing of all warehouse files above all) run on it without an error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "data/data_testing.h"
#include "data/dictionary.h"
#include "data/indexes.h"
#include "data/open.h"
#include "data/reorganise.h"
#include "shell/datasets.h"
#include "xbase/cp852.h"

namespace data {
namespace {

// The demo's warehouse data set, chosen the way the start of work chooses
// it: its record read from the installation's data-set tables.
void ChooseWarehouseDataSet(shell::Session& s) {
  shell::ConnectDataSets(s);
  for (int id : {20, 21, 22, 23}) ASSERT_TRUE(VELTOPEN(s, id)) << id;
  shell::DataSetState& sets = shell::DataSets(s);
  ASSERT_TRUE(shell::SETDRVRREAD(s, 1, 2, nullptr, &sets.current, &sets.departments));
  ASSERT_EQ(shell::SETDRVRPATH(s, "05_BA2"), "\\QX\\DANE\\ZES2\\");
  DBCLOSEANY(s);
}

TEST(DemoTablesTest, EveryDictionaryTableIsThereAndAllReindexWithoutError) {
  const std::string mzdemo = MZ_BUILD_DIR "/mzdemo";
  ASSERT_EQ(::access(mzdemo.c_str(), X_OK), 0) << mzdemo << " not built";
  xb::testing::TempDir root;
  ASSERT_EQ(std::system((mzdemo + " --root " + root.path() + " --seed 3 --cards 20 --lines 100 >/dev/null").c_str()),
            0);
  // What the generator made, before any open builds what it left out.
  std::set<std::string> made;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root.path()))
    if (e.is_regular_file()) made.insert(xb::cp852::Upper(e.path().string()));
  auto was_made = [&made](const std::string& path) { return made.count(xb::cp852::Upper(path)) != 0; };

  shell::testing::ShellFixture station("{Enter}", root.path());
  shell::Session& s = station.session();
  ChooseWarehouseDataSet(s);

  for (auto group : {InstallationTables(), WarehouseTables(), DocumentTables(), ClientTables()}) {
    for (const TableRow& row : group) {
      std::optional<Entry> e = VELTFILE(s, row.id);
      ASSERT_TRUE(e) << row.id;
      VELTPREPARE(s, *e);
      SCOPED_TRACE(e->directory + e->file);
      const auto table = HostPath(s, e->directory + e->file);
      ASSERT_TRUE(table);
      EXPECT_TRUE(was_made(*table));
      for (const IndexSpec& i : e->indexes) EXPECT_TRUE(was_made(IndexPath(*table, i))) << i.file;
      // Opened by the module as a check opens it: found, of a structure it
      // accepts, with indexes of the dictionary's keys.
      EXPECT_TRUE(VELTOPEN(s, row.id, {}, "E"));
      VELTCLOSE(s, row.id);
    }
  }

  // "Wszystkie zbiory MZ": every table reindexed, no message on the way.
  INDZB(s, "IC");
  EXPECT_EQ(station.waits().size(), 1u) << "the list only; then " << station.ScreenText(station.WaitScreen(-1));
  EXPECT_FALSE(station.EverShown("Błąd"));
}

}  // namespace
}  // namespace data
