// The open procedure's check of the index files: one that holds a record
// twice (a change another station did not finish before it died) is stale
// and is built anew, like one of another key.
#include <gtest/gtest.h>

#include "data/data_testing.h"
#include "data/open.h"
#include "xbase/ntx.h"

namespace data {
namespace {

using testing::C;
using testing::DataFixture;
using testing::MakeTable;
using xb::testing::ReadAll;

constexpr int kKlr = 63;

TEST(IndexCheckTest, AStaleIndexIsBuiltAnewOnOpen) {
  const struct {
    const char* what;
    bool same_key;  // a second entry of record 1: under its own key, or another
    bool stale;
  } cases[] = {{"sound", false, false}, {"a pair twice", true, true}, {"a record under two keys", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataFixture f;
    MakeTable(f.File("04_BA0", "KLRODZAJ.DBF"), {{"KLRODZAJ", 'C', 1, 0}, {"NAZWA", 'C', 10, 0}},
              {{{"KLRODZAJ", C("B")}, {"NAZWA", C("Hurt")}}, {{"KLRODZAJ", C("A")}, {"NAZWA", C("Detal")}}});
    ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "C"));  // builds the indexes
    const std::string ntx = f.File("04_BA0", "KLRNAZWA.NTX");
    if (c.stale) {
      auto file = xb::NtxFile::Open(ntx, xb::ShareMode::kShared, false, false);
      ASSERT_TRUE(file.ok());
      std::vector<std::pair<std::string, uint32_t>> pairs;
      ASSERT_TRUE((*file)->Walk(&pairs, nullptr).ok());
      std::string key = pairs.at(0).first;
      const uint32_t rec = pairs.at(0).second;
      if (!c.same_key) key[0] = 'Z';
      ASSERT_TRUE((*file)->Insert(key, rec).ok());
    }
    const std::string before = ReadAll(ntx);
    ASSERT_TRUE(VELTOPEN(f.session(), kKlr));
    EXPECT_EQ(ReadAll(ntx) != before, c.stale);
    xb::Table* t = f.areas().table(kKlr);
    ASSERT_NE(t, nullptr);
    for (int n = 1; n <= t->OrderCount(); ++n) {
      std::vector<std::pair<std::string, uint32_t>> pairs;
      uint64_t repeats = 0;
      ASSERT_TRUE(t->OrderFile(n)->Walk(&pairs, nullptr, &repeats).ok());
      EXPECT_EQ(repeats, 0u) << t->OrderPath(n);
      EXPECT_EQ(pairs.size(), 2u) << t->OrderPath(n);
    }
  }
}

}  // namespace
}  // namespace data
