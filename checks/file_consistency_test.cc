// The file consistency check on the headless console: the widths of the
// item index across the warehouse tables (a chain), the sales and the
// production modules' tables, and the whole sequence into the report.
#include "checks/file_consistency.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checks/console_check_io.h"
#include "checks/module.h"
#include "console/text.h"
#include "data/data_testing.h"
#include "data/dict_other_modules.h"
#include "data/table_ids.h"
#include "shell/datasets.h"
#include "specs/specs_testing.h"

namespace checks {
namespace file_consistency_test {
namespace {

using data::testing::Inspect;
using data::testing::MakeCurrent;
using shell::testing::Utf8;


class FileConsistencyTest : public specs::testing::ModuleFixture {
 protected:
  FileConsistencyTest() {
    f_.session().vars().Public("MKCMC", xb::Value::Char("2503"));
    std::filesystem::create_directories(f_.Host("\\QX\\HDL\\"));
    std::filesystem::create_directories(f_.Host("\\QX\\PROD\\"));
  }

  // The warehouse tables with these widths of the item index, in the
  // order DOKP, OBRP, KM, KMP, KC; 0 leaves the table out.
  void Warehouse(const std::vector<int>& widths) {
    const int ids[] = {data::ids::kDop, data::ids::kObp, data::ids::kKm, data::ids::kKmp, data::ids::kKc};
    for (const auto& e : std::filesystem::directory_iterator(f_.Host("\\DANE\\"))) {
      for (const auto& f : std::filesystem::directory_iterator(e.path())) std::filesystem::remove(f.path());
    }
    for (size_t i = 0; i < 5; ++i) {
      if (widths[i] == 0) continue;
      data::testing::Fields keys = {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}};
      if (ids[i] == data::ids::kDop || ids[i] == data::ids::kObp) {
        keys.insert(keys.end(), {{"RODZDOK", 'C', 2, 0}, {"PRZYROZ", 'C', 1, 0}, {"NRDOK", 'C', 10, 0},
                                 {"WYR1", 'C', 1, 0}, {"MAG1", 'C', 3, 0}, {"DATAD", 'D', 8, 0},
                                 {"DATAKS", 'C', 4, 0}, {"ILOSC", 'N', 15, 3}});
      }
      keys.push_back({"SWW", 'C', static_cast<uint16_t>(widths[i]), 0});
      keys.push_back({"STANAKT", 'N', 15, 3});
      if (ids[i] == data::ids::kKc) keys = {{"SWW", 'C', static_cast<uint16_t>(widths[i]), 0}, {"STANAKT", 'N', 15, 3}};
      if (ids[i] == data::ids::kKmp) keys.push_back({"NRKOL", 'C', 6, 0});
      MakeCurrent(f_, ids[i], keys);
    }
  }

  // Tables of another module with `field` of these widths; 0 leaves one out.
  void Others(std::span<const data::NamedTable> tables, const char* field, const std::vector<int>& widths) {
    for (size_t i = 0; i < tables.size(); ++i) {
      std::optional<data::Entry> e = data::VELTFILE(f_.session(), tables[i].id);
      ASSERT_TRUE(e);
      data::VELTPREPARE(f_.session(), *e);
      const std::string path = f_.Host(e->directory + e->file);
      std::filesystem::remove(path);
      if (widths[i] == 0) continue;
      data::testing::MakeTable(path, {{field, 'C', static_cast<uint16_t>(widths[i]), 0}, {"NAZWA", 'C', 20, 0}});
    }
  }

  std::string Width(std::string (*check)(shell::Session&, CheckIo&, bool*), std::string_view keys, bool* differ) {
    f_.shell().Keys(keys);
    ConsoleCheckIo io(f_.session());
    return Utf8(check(f_.session(), io, differ));
  }

  std::vector<std::string> Report() { return data::testing::CheckReportLines(f_); }
};

// The widths of the five warehouse tables are compared as a chain: each
// with the one before it; a table that cannot be opened breaks it.
TEST_F(FileConsistencyTest, WarehouseWidthsAsAChain) {
  struct Case {
    std::vector<int> widths;
    std::string keys;
    std::string result;
    bool differ;
  };
  const Case cases[] = {
      {{6, 6, 6, 6, 6}, "{Enter}", "Dł.sww w zbiorach: dokp,obrp,km,kc,kmp taka sama", false},
      {{6, 6, 6, 8, 6},
       "{Enter}",
       "Dł.sww w DOKP.dbf= 6;Dł.sww w OBRP.dbf= 6;Dł.sww w KM.dbf= 6;Dł.sww w KMP.dbf= 8;Dł.sww w KC.dbf= 6",
       true},
      {{6, 6, 6, 6, 0},
       "{Enter}{Enter}",
       "Dł.sww w DOKP.dbf= 6;Dł.sww w OBRP.dbf= 6;Dł.sww w KM.dbf= 6;Dł.sww w KMP.dbf= 6",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    Warehouse(c.widths);
    bool differ = !c.differ;
    EXPECT_EQ(Width(DL_SWW, c.keys, &differ), c.result);
    EXPECT_EQ(differ, c.differ);
    EXPECT_TRUE(f_.shell().EverShown("Trwa kontrola długości pola indeksu"));
    for (int id : {data::ids::kDop, data::ids::kObp, data::ids::kKm, data::ids::kKmp, data::ids::kKc})
      EXPECT_EQ(f_.areas().table(id), nullptr) << id;
  }
}

// The sales tables against the first of them: a missing table is left out
// of the comparison; a missing first one makes the reference 0.
TEST_F(FileConsistencyTest, SalesWidthsAgainstTheFirstTable) {
  struct Case {
    std::vector<int> widths;
    std::string keys;
    std::string result;
  };
  const std::string all = " Dł.indeks w OPAKWS.dbf=20 Dł.indeks w OPAKWZ.dbf=20 Dł.indeks w OPAKZS.dbf=20"
                          " Dł.indeks w OPAKZZ.dbf=20 Dł.indeks w FAKORP.dbf=20";
  const Case cases[] = {
      {{20, 20, 20, 20, 20, 20, 20, 20}, "{Enter}", "Dł.indeksu w zbiorach: HDL  taka sama"},
      {{20, 20, 20, 20, 20, 20, 20, 0}, "{Enter}{Enter}", "Dł.indeksu w zbiorach: HDL  taka sama"},
      {{20, 20, 20, 20, 20, 25, 20, 20},
       "{Enter}",
       "Dł.indeksu w zbiorach: HDL  NIE jest taka sama;" + all +
           " Dł.indeks w FAKTURYP.dbf=25 Dł.indeks w KL_CEN.dbf=20 Dł.indeks w KL_RAB.dbf=20"},
      {{0, 20, 20, 20, 20, 20, 20, 20},
       "{Enter}{Enter}",
       "Dł.indeksu w zbiorach: HDL  NIE jest taka sama; Dł.indeks w OPAKWZ.dbf=20 Dł.indeks w OPAKZS.dbf=20"
       " Dł.indeks w OPAKZZ.dbf=20 Dł.indeks w FAKORP.dbf=20 Dł.indeks w FAKTURYP.dbf=20"
       " Dł.indeks w KL_CEN.dbf=20 Dł.indeks w KL_RAB.dbf=20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    Others(data::SalesItemTables(), "INDEKS", c.widths);
    bool differ = false;
    EXPECT_EQ(Width(DL_SWWHDL, c.keys, &differ), c.result);
    EXPECT_EQ(differ, c.result.find("NIE") != std::string::npos);
  }
}

// Without the production module in the data set's systems nothing is
// examined and the result is empty; with it, the symbols and the item
// indexes of its tables are compared with the first plan's symbol.
TEST_F(FileConsistencyTest, ProductionOnlyWhenTheDataSetUsesIt) {
  bool differ = true;
  EXPECT_EQ(Width(DL_SWWPROD, "", &differ), "");
  EXPECT_FALSE(differ);

  shell::DataSets(f_.session()).current.par[22] = xb::Value::Char("5 13");
  Others(data::ProductionSymbolTables(), "SYMBOL", {15, 15, 15, 15, 15, 15, 15});
  Others(data::ProductionItemTables(), "SWW", {15, 15, 15, 15, 15, 15, 15, 15, 15});
  EXPECT_EQ(Width(DL_SWWPROD, "{Enter}", &differ), "Dł.sww w zbiorach: Produkcji taka sama");
  EXPECT_FALSE(differ);
  Others(data::ProductionItemTables(), "SWW", {15, 15, 15, 15, 15, 15, 15, 15, 20});
  const std::string result = Width(DL_SWWPROD, "{Enter}", &differ);
  EXPECT_TRUE(differ);
  EXPECT_EQ(result.rfind("Dł.sww w zbiorach: Produkcji NIE jest taka sama; Dł.symbol w PLANY.dbf=15", 0), 0u)
      << result;
  EXPECT_NE(result.find(" Dł.sww w TECHNO.dbf=15 Dł.sww w INSTR.dbf=15 Dł.sww w INSTRP.dbf=20"), std::string::npos)
      << result;
}

// The whole sequence: the three width lines (the third empty without the
// production module), the delivery lots, both document files.
TEST_F(FileConsistencyTest, TheSequenceIntoANewReport) {
  Warehouse({6, 6, 6, 6, 6});
  Others(data::SalesItemTables(), "INDEKS", {6, 6, 6, 6, 6, 6, 6, 6});
  f_.session().vars().Public("MKCKMCENA", xb::Value::Char("R"));
  for (int id : {data::ids::kDo, data::ids::kOb}) {
    MakeCurrent(f_, id, {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0}, {"PRZYROZ", 'C', 1, 0},
                         {"NRDOK", 'C', 10, 0}, {"WYR1", 'C', 1, 0}, {"MAG1", 'C', 3, 0}, {"DATAD", 'D', 8, 0},
                         {"OPIS", 'C', 40, 0}});
  }
  // widths, sales, lots (function, none), DOKP (function, none), OBRP (the same), end, output.
  Run("SPOJ", "{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Esc}");
  const std::vector<std::string> report = Report();
  ASSERT_GE(report.size(), 6u);
  EXPECT_EQ(report[0], "*Kontrola spójności zbiorów");
  EXPECT_EQ(report[1], "Dł.sww w zbiorach: dokp,obrp,km,kc,kmp taka sama");
  EXPECT_EQ(report[2], "Dł.indeksu w zbiorach: HDL  taka sama");
  EXPECT_EQ(report[3], "");
  EXPECT_EQ(report[4].substr(0, 5), "Data:");
  EXPECT_EQ(report.end()[-4], "Wszystkie specyfikacje dostaw mają swoje kartoteki");
  EXPECT_EQ(report.end()[-3], "Wszystkie pozycje mają nagłówki w zbiorze dokumentów roboczych");
  EXPECT_EQ(report.end()[-2], "Wszystkie pozycje mają nagłówki w zbiorze dokumentów obrotowych");
  EXPECT_EQ(report.end()[-1], "*Koniec kontroli spójności zbiorów");
}

}  // namespace
}  // namespace file_consistency_test
}  // namespace checks
