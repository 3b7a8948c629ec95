// The widening of the item index (ZMSWWDL) on an installation of two
// branches and three data sets, run as a batch run runs it: every table of
// every set rebuilt with its records and index files, another module's
// table with the index files it had, and nothing at all when the width is
// refused or a table is held by another station.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "checks/batch_check_io.h"
#include "checks/in_process_batch_testing.h"
#include "checks/module.h"
#include "data/data_testing.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "maintenance/item_index_width.h"
#include "shell/install_fixture.h"
#include "xbase/ntx.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace maintenance {
namespace {

using data::testing::C;
using data::testing::Inspect;
using data::testing::N;
namespace ids = data::ids;

const char* const kWideSets[] = {"\\QX\\DANE\\W1\\", "\\QX\\DANE\\W2\\", "\\QX\\DANE\\W3\\"};

class ItemIndexWidthTest : public ::testing::Test {
 protected:
  ItemIndexWidthTest() : cwd_(dir_.path()) {
    auto directories = f_.session().hooks().drive_path;
    checks::ConnectModule(f_.session());
    f_.session().hooks().drive_path = directories;
    f_.session().vars().Public("NSSS", C(""));
    shell::FixtureInstallation inst = shell::FixtureInstallation::Default();
    for (size_t i = 0; i < inst.sets.size(); ++i) {
      inst.sets[i].dir = kWideSets[i % 3];
      inst.sets[i].keys = {"00_MAG", "05_BA1", "05_BA2", "05_DO1", "01_HDL"};
      inst.sets[i].systems = "1 5";
    }
    std::string error;
    EXPECT_TRUE(shell::BuildInstallation(f_.root(), inst, &error)) << error;
    for (const char* dir : kWideSets) {
      data::testing::MakeTable(Host(dir, "KC.DBF"), {{"SWW", 'C', 20, 0}, {"NAZWA", 'C', 40, 0}, {"STANAKT", 'N', 15, 3}},
                               {{{"SWW", C("A-1")}, {"NAZWA", C("Młotek")}}, {{"SWW", C("B-2")}, {"NAZWA", C("Piła")}}});
      data::testing::MakeTable(Host(dir, "KM.DBF"),
                               {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 20, 0}, {"STANAKT", 'N', 15, 3}},
                               {{{"WYR", C("M")}, {"MAGAZYN", C("M01")}, {"SWW", C("B-2")}, {"STANAKT", N(4)}}});
      for (int id : {ids::kKc, ids::kKm}) {
        EXPECT_TRUE(data::VELTOPEN(f_.session(), id, {}, "EP", std::nullopt, dir)) << id << dir;
        data::VELTCLOSE(f_.session(), id);
      }
    }
    // Invoice lines of the sales module in the first set, with the index
    // file that module keeps beside them.
    data::testing::MakeTable(Host(kWideSets[0], "FAKTURYP.DBF"), {{"NRFAK", 'C', 8, 0}, {"INDEKS", 'C', 20, 0}},
                             {{{"NRFAK", C("F1")}, {"INDEKS", C("B-2")}}, {{"NRFAK", C("F2")}, {"INDEKS", C("A-1")}}});
    {
      auto t = xb::Table::Open(Host(kWideSets[0], "FAKTURYP.DBF"), {.mode = xb::ShareMode::kExclusive});
      EXPECT_TRUE(t.ok());
      xb::IndexOptions opts;
      opts.key_expr = "INDEKS+NRFAK";
      EXPECT_TRUE((*t)->CreateIndex(Host(kWideSets[0], "FAKTURYP.NTX"), opts).ok());
    }
    data::testing::MakeTable(f_.Host("\\QX\\MZ\\MZWZOR.DBF"), {{"SWW", 'C', 20, 0}});
  }

  std::string Host(const std::string& dir, const char* file) { return f_.Host(dir) + file; }

  checks::Outcome Run(std::map<std::string, std::string> answers) {
    checks::BatchSettings settings;
    settings.answers = std::move(answers);
    settings.apply = true;
    checks::testing::InProcessRun ran = checks::testing::RunAsBatch(f_.session(), ItemIndexWidening(), settings);
    told_ = std::move(ran.told);
    report_.clear();
    for (const std::string& l : ran.report) report_ += l + "\n";
    return ran.outcome;
  }

  // Every file of the data directories and of \QX\MZ\, byte for byte.
  std::map<std::string, std::string> Contents() {
    std::map<std::string, std::string> out;
    for (const char* dir : {kWideSets[0], kWideSets[1], kWideSets[2], "\\QX\\MZ\\"}) {
      for (const auto& e : std::filesystem::directory_iterator(f_.Host(dir))) {
        if (e.is_regular_file()) out[e.path().string()] = xb::testing::ReadAll(e.path().string());
      }
    }
    return out;
  }
  // The names of the files whose bytes differ from `before` (or that came
  // or went).
  std::vector<std::string> Changed(const std::map<std::string, std::string>& before) {
    std::vector<std::string> out;
    const auto now = Contents();
    for (const auto& [name, bytes] : now) {
      const auto was = before.find(name);
      if (was == before.end() || was->second != bytes) out.push_back(name);
    }
    for (const auto& [name, bytes] : before) {
      if (!now.count(name)) out.push_back(name);
    }
    return out;
  }

  int Width(const std::string& path, const char* field) {
    auto t = Inspect(path);
    const xb::FieldDef* f = t ? data::testing::FieldOf(*t, field) : nullptr;
    return f ? f->len : 0;
  }

  // The records' values, trimmed, field after field.
  std::vector<std::string> Values(const std::string& path) {
    std::vector<std::string> out;
    auto t = Inspect(path);
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      std::string line;
      for (const xb::FieldDef& f : t->fields()) {
        std::string v(t->FieldBytes(t->FieldIndex(f.name)));
        v.erase(v.find_last_not_of(' ') + 1);
        line += v + "|";
      }
      out.push_back(line);
    }
    return out;
  }

  xb::testing::TempDir dir_;
  shell::testing::InDirectory cwd_;
  data::testing::DataFixture f_;
  std::string told_, report_;
};

TEST_F(ItemIndexWidthTest, AWidthBelowTheCurrentOrBeyondTwentyFiveIsRefusedBeforeAnythingChanges) {
  const struct {
    const char* width;
    const char* told;
  } cases[] = {
      {"19", "Za krÓtki!!!"},
      {"5", "Za krÓtki!!!"},
      {"26", "Długość indeksu od 1 do 25"},
      {"0", "Długość indeksu od 1 do 25"},
      {"2a", "Długość indeksu od 1 do 25"},
  };
  const auto before = Contents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(Run({{"dlugosc", c.width}}), checks::Outcome::kFailed);
    EXPECT_NE(told_.find(c.told), std::string::npos) << told_;
    EXPECT_EQ(Changed(before), std::vector<std::string>{});
  }
}

TEST_F(ItemIndexWidthTest, EveryTableOfEveryDataSetIsWidenedWithItsRecordsAndIndexes) {
  std::map<std::string, std::vector<std::string>> values;
  for (const char* dir : kWideSets) {
    for (const char* file : {"KC.DBF", "KM.DBF"}) values[Host(dir, file)] = Values(Host(dir, file));
  }
  values[Host(kWideSets[0], "FAKTURYP.DBF")] = Values(Host(kWideSets[0], "FAKTURYP.DBF"));

  ASSERT_EQ(Run({{"dlugosc", "24"}}), checks::Outcome::kFound) << told_ << report_;
  for (const char* dir : kWideSets) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(Width(Host(dir, "KC.DBF"), "SWW"), 24);
    EXPECT_EQ(Width(Host(dir, "KC.DBF"), "OPAK"), 24) << "the packaging index of the card";
    EXPECT_EQ(Width(Host(dir, "KM.DBF"), "SWW"), 24);
    // The product cards' indexes were built anew: a seek of the wider key
    // finds the card.
    ASSERT_TRUE(data::VELTOPEN(f_.session(), ids::kKc, {}, "E", std::nullopt, dir));
    xb::Table& kc = *f_.areas().table(ids::kKc);
    EXPECT_EQ(kc.OrderFile(1)->info().key_len, 24);
    ASSERT_TRUE(kc.SeekRaw(std::string("B-2") + std::string(21, ' '), false).ok());
    ASSERT_FALSE(kc.Eof());
    EXPECT_EQ(kc.RecNo(), 2u);
    data::VELTCLOSE(f_.session(), ids::kKc);
  }
  for (const auto& [path, records] : values) EXPECT_EQ(Values(path), records) << path;
  EXPECT_EQ(Width(f_.Host("\\QX\\MZ\\MZWZOR.DBF"), "SWW"), 24);
  EXPECT_EQ(CurrentItemWidth(f_.session()), 24);

  // The sales module's index file is there again, with its key, over the
  // wider field.
  EXPECT_EQ(Width(Host(kWideSets[0], "FAKTURYP.DBF"), "INDEKS"), 24);
  {
    auto t = xb::Table::Open(Host(kWideSets[0], "FAKTURYP.DBF"), {.mode = xb::ShareMode::kShared, .read_only = true});
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE((*t)->OpenIndex(Host(kWideSets[0], "FAKTURYP.NTX")).ok());
    EXPECT_EQ((*t)->OrderFile(1)->info().key_expr, "INDEKS+NRFAK");
    EXPECT_EQ((*t)->OrderFile(1)->info().key_len, 32);
    ASSERT_TRUE((*t)->GoTop().ok());
    EXPECT_EQ((*t)->RecNo(), 2u) << "A-1 comes first";
  }
  for (const char* dir : kWideSets) {
    for (const auto& e : std::filesystem::directory_iterator(f_.Host(dir))) {
      EXPECT_NE(e.path().extension(), ".$IW") << e.path();
    }
  }
  EXPECT_NE(report_.find("start zmiany d"), std::string::npos) << report_;
  EXPECT_NE(report_.find("KC.DBF"), std::string::npos) << report_;
  EXPECT_NE(report_.find("koniec"), std::string::npos) << report_;

  // The same width again opens every table and changes none.
  const auto after = Contents();
  EXPECT_EQ(Run({{"dlugosc", "24"}}), checks::Outcome::kNothingFound) << told_;
  EXPECT_EQ(Changed(after), std::vector<std::string>{});
}

TEST_F(ItemIndexWidthTest, ATableHeldByAnotherStationRefusesTheWholeChange) {
  const auto before = Contents();
  {
    // The last data set's stock cards: the tables of the sets before it
    // are taken first, and must not have been rebuilt.
    xb::testing::HeldRecord held(Host(kWideSets[2], "KM.DBF"), 1);
    ASSERT_TRUE(held.held());
    EXPECT_EQ(Run({{"dlugosc", "22"}}), checks::Outcome::kFailed);
  }
  EXPECT_NE(report_.find("W3\\KM.DBF"), std::string::npos) << report_;
  EXPECT_EQ(Changed(before), std::vector<std::string>{});
  // Once it is free the change goes through.
  EXPECT_EQ(Run({{"dlugosc", "22"}}), checks::Outcome::kFound) << told_;
  EXPECT_EQ(Width(Host(kWideSets[2], "KM.DBF"), "SWW"), 22);
}

// From the menu: the box shows the width now, the field takes no more
// than 25, and a narrower width is refused before anything changes.
TEST_F(ItemIndexWidthTest, TheMenusBoxTakesAWidthUpToTwentyFiveAndNoLessThanTheCurrent) {
  const struct {
    const char* keys;
    const char* shown;  // besides the box
    int width;          // of KC afterwards
  } cases[] = {
      {"{Wait}26{Enter}{Wait}{Esc}", "", 20},
      {"{Wait}19{Enter}{Wait}{Enter}", "Za krÓtki!!!", 20},
      {"{Wait}23{Enter}{Wait}{Esc}{Wait}{Esc}{Wait}{Esc}", "", 23},
  };
  const shell::Callback* run = f_.session().callbacks().Find("ZMSWWDL");
  ASSERT_NE(run, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    const auto before = Contents();
    f_.shell().Keys(c.keys);
    std::vector<xb::Value> args;
    (*run)(f_.session(), args);
    EXPECT_TRUE(f_.shell().EverShown("Aktualna dł. indeksu: 20"));
    if (*c.shown) {
      EXPECT_TRUE(f_.shell().EverShown(c.shown));
    }
    // 26 never left the field: the run's own refusal was not needed.
    EXPECT_FALSE(f_.shell().EverShown("Długość indeksu od 1 do 25"));
    EXPECT_EQ(Width(Host(kWideSets[1], "KC.DBF"), "SWW"), c.width);
    if (c.width == 20) {
      EXPECT_EQ(Changed(before), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace maintenance
