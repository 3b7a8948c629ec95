// Temporary indexes over the stock cards opened with their four indexes:
// built with a key, a condition or a scope, put at the end of the index
// list as the controlling order and taken off it again; a build that cannot
// be done leaves the table as it stood.
#include "data/temp_indexes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/data_testing.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "xbase/os_file.h"

namespace data {
namespace temp_indexes_test {
namespace {

using data::ids::kKm;
using data::testing::C;
using data::testing::DataFixture;
using data::testing::MakeCurrent;
using data::testing::N;
using shell::testing::InDirectory;
using xb::testing::TempDir;
using xb::testing::WriteAll;

class TempIndexesTest : public ::testing::Test {
 protected:
  TempIndexesTest() : cwd_(dir_.path()) {}

  // Stock cards 1 to 4: 002/A 5, 001/B 0, 001/A -1, 003/C 2.
  void OpenCards(bool empty = false) {
    std::vector<data::testing::Record> records;
    if (!empty) {
      for (auto [warehouse, item, stock] : {std::tuple{"002", "A", 5.0}, std::tuple{"001", "B", 0.0},
                                            std::tuple{"001", "A", -1.0}, std::tuple{"003", "C", 2.0}})
        records.push_back({{"WYR", C("M")}, {"MAGAZYN", C(warehouse)}, {"SWW", C(item)}, {"STANAKT", N(stock)}});
    }
    MakeCurrent(f_, kKm, {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}},
                records);
    ASSERT_TRUE(VELTOPEN(f_.session(), kKm));
    table_ = f_.areas().table(kKm);
    permanent_ = INFOIND(f_.session());
    ASSERT_EQ(permanent_.size(), 4u);
  }

  // The records in the controlling order from the current one.
  std::vector<uint32_t> Walk() {
    std::vector<uint32_t> out;
    while (!table_->Eof()) {
      out.push_back(table_->RecNo());
      if (!table_->Skip(1).ok()) break;
    }
    return out;
  }

  TempDir dir_;
  InDirectory cwd_;
  DataFixture f_;
  xb::Table* table_ = nullptr;
  std::vector<std::string> permanent_;
};

TEST_F(TempIndexesTest, TheNewIndexIsTheLastAndControllingOrderUntilTakenOff) {
  struct Case {
    const char* name;
    TempIndex index;
    std::vector<uint32_t> order;
  };
  const Case cases[] = {
      {"a key", {.file = "KMX.NTX", .key = "SWW+MAGAZYN"}, {3, 1, 2, 4}},
      {"a FOR condition", {.file = "kmx", .key = "SWW", .for_expr = "STANAKT>0"}, {1, 4}},
      {"descending", {.file = "KMX.NTX", .key = "MAGAZYN+SWW", .descending = true}, {4, 1, 2, 3}},
      // The scopes run from the first record of the controlling order,
      // warehouse and item.
      {"a WHILE condition", {.file = "KMX.NTX", .key = "SWW", .while_expr = "MAGAZYN=='001'"}, {3, 2}},
      {"the next two records", {.file = "KMX.NTX", .key = "STANAKT", .next = 2}, {3, 2}},
  };
  OpenCards();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(table_->GoTop().ok());
    ASSERT_TRUE(ADDINDEX(f_.session(), c.index));
    std::vector<std::string> list = INFOIND(f_.session());
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + 4), permanent_);
    EXPECT_EQ(std::filesystem::path(list[4]).filename(), "KMX.NTX");
    EXPECT_EQ(LASTINDEX(f_.session()), 5);
    EXPECT_EQ(table_->Order(), 5);
    EXPECT_EQ(Walk(), c.order);

    ASSERT_TRUE(DELINDEX(f_.session(), "kmx"));
    EXPECT_EQ(INFOIND(f_.session()), permanent_);
    EXPECT_EQ(table_->Order(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/KMX.NTX")) << "the caller erases the file";
  }
  // A name no index has reopens the list as it was.
  ASSERT_TRUE(DELINDEX(f_.session(), "NOSUCH"));
  EXPECT_EQ(INFOIND(f_.session()), permanent_);
  ASSERT_TRUE(RESTIND(f_.session(), {permanent_[1]}));
  EXPECT_EQ(INFOIND(f_.session()), std::vector<std::string>{permanent_[1]});
  ASSERT_TRUE(RESTIND(f_.session(), {}));
  EXPECT_EQ(LASTINDEX(f_.session()), 1);
}

TEST_F(TempIndexesTest, AnEmptyTableGetsAnEmptyIndex) {
  OpenCards(true);
  ASSERT_TRUE(ADDINDEX(f_.session(), {.file = "KMX.NTX", .key = "SWW"}));
  EXPECT_EQ(table_->Order(), 5);
  EXPECT_TRUE(table_->Eof());
}

// A build that cannot be done is told, and the table keeps its indexes, its
// order and its record.
TEST_F(TempIndexesTest, AFailedBuildLeavesTheTableAsItStood) {
  OpenCards();
  WriteAll(dir_.path() + "/KMX.NTX", "held");
  struct Case {
    const char* name;
    TempIndex index;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {"a key of no field",
       {.file = "KMY.NTX", .key = "NOSUCH+SWW", .while_expr = "", .for_expr = "STANAKT>0"},
       {"STANAKT>0;", "Unknown name NOSUCH", "(DOS 0)", "Naciśnij ENTER lub ESC"}},
      {"a file another station holds",
       {.file = "KMX.NTX", .key = "SWW"},
       {"Skasowanie starego zbioru indeksowego;", "KMX.NTX nie jest możliwe;", "Prawdopodobnie zbiór w użyciu;",
        "z innego stanowiska.", "(DOS 32)"}},
  };
  auto held = xb::OsFile::Open(dir_.path() + "/KMX.NTX", xb::ShareMode::kShared, true, xb::sub::kOpenIndex);
  ASSERT_TRUE(held.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(table_->SetOrder(2).ok());
    ASSERT_TRUE(table_->GoTo(3).ok());
    const size_t waits = f_.shell().waits().size();
    f_.shell().Keys("{Enter}{Enter}");
    EXPECT_FALSE(ADDINDEX(f_.session(), c.index));
    std::string told;
    for (size_t w = waits; w < f_.shell().waits().size(); ++w) told += f_.shell().ScreenText(f_.shell().waits()[w]);
    for (const std::string& text : c.told) {
      std::string flat = told;
      EXPECT_NE(flat.find(text.back() == ';' ? text.substr(0, text.size() - 1) : text), std::string::npos)
          << text << "\n"
          << told;
    }
    EXPECT_EQ(INFOIND(f_.session()), permanent_);
    EXPECT_EQ(table_->Order(), 2);
    EXPECT_EQ(table_->RecNo(), 3u);
    EXPECT_EQ(f_.areas().selected(), kKm);
  }
  EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/KMX.NTX"));
}

}  // namespace
}  // namespace temp_indexes_test
}  // namespace data
