// A check's pass over an index that another program damaged after the
// table was opened (the open's own look at the index came before), and
// over indexes that lead to fewer records than the table holds by design.
#include "checks/table_pass.h"

#include <gtest/gtest.h>

#include <functional>

#include "checks/console_check_io.h"
#include "data/data_testing.h"
#include "xbase/table.h"

namespace checks {
namespace {

using data::testing::C;
using data::testing::DataFixture;
using shell::testing::Utf8;

constexpr uint32_t kRecords = 100;

uint32_t PageWord(const std::string& b, uint32_t off) {
  uint32_t v = 0;
  for (uint32_t i = 4; i-- > 0;) v = v << 8 | static_cast<uint8_t>(b[off + i]);
  return v;
}
void SetPageWord(std::string* b, uint32_t off, uint32_t v) {
  for (uint32_t i = 0; i < 4; ++i) (*b)[off + i] = static_cast<char>(v >> (8 * i));
}
// The child of item i of the page at `page` (its first four bytes).
uint32_t ChildSlot(const std::string& b, uint32_t page, uint32_t i) {
  return page + (PageWord(b, page + 2 + 2 * i) & 0xFFFF);
}

class TablePassTest : public ::testing::Test {
 protected:
  // A hundred records, the fourth deleted, with an index of the given
  // options; the index left changed by `damage`, then opened.
  std::unique_ptr<xb::Table> Open(xb::IndexOptions index, const std::function<void(std::string*)>& damage = {}) {
    const std::string dbf = f_.File("05_BA2", "T.DBF"), ntx = f_.File("05_BA2", "T.NTX");
    std::vector<data::testing::Record> records;
    for (uint32_t i = 0; i < kRecords; ++i) records.push_back({{"SWW", C("I" + std::to_string(1000 + i % 90))}});
    data::testing::MakeTable(dbf, {{"SWW", 'C', 10, 0}}, records, {4});
    {
      auto t = xb::Table::Open(dbf, {.mode = xb::ShareMode::kExclusive});
      EXPECT_TRUE(t.ok() && (*t)->CreateIndex(ntx, index).ok() && (*t)->Close().ok());
    }
    if (damage) {
      std::string b = xb::testing::ReadAll(ntx);
      damage(&b);
      xb::testing::WriteAll(ntx, b);
    }
    auto t = xb::Table::Open(dbf);
    EXPECT_TRUE(t.ok());
    EXPECT_TRUE((*t)->OpenIndex(ntx).ok());
    return std::move(*t);
  }

  // The records the pass showed the check, and how it ended.
  PassEnd Run(xb::Table& t, uint32_t* shown) {
    ConsoleCheckIo io(f_.session());
    TablePass pass(io, t, "T");
    *shown = 0;
    for (bool more = pass.First(); more; more = pass.Next()) ++*shown;
    return pass.Finish();
  }

  bool Told(std::string_view text) { return f_.shell().EverShown(text); }

  DataFixture f_;
};

// The second child of the root made the first one again: the first leaf's
// records come twice and the second leaf's never, the same number in all.
TEST_F(TablePassTest, AnIndexLeadingToARecordTwiceIsDamaged) {
  xb::IndexOptions index;
  index.key_expr = "SWW";
  auto t = Open(index, [](std::string* b) {
    const uint32_t root = PageWord(*b, 4);
    SetPageWord(b, ChildSlot(*b, root, 1), PageWord(*b, ChildSlot(*b, root, 0)));
  });
  uint32_t shown = 0;
  EXPECT_EQ(Run(*t, &shown), PassEnd::kFailed);
  EXPECT_LT(shown, kRecords);
  EXPECT_TRUE(Told("Indeks T.NTX zbioru T jest uszkodzony:")) << f_.shell().ScreenText(f_.shell().WaitScreen(-1));
  EXPECT_TRUE(Told("więcej niż raz."));
}

// A FOR condition or UNIQUE leaves records out by design; a deleted
// record is passed over without counting as missing.
TEST_F(TablePassTest, IndexesOfSomeRecordsAreNotDamage) {
  struct Case {
    const char* name;
    const char* for_expr;
    bool unique;
    uint32_t shown;
  };
  for (const Case& c : {Case{"every record", "", false, kRecords - 1}, Case{"FOR", "SWW < 'I1050'", false, 59},
                        Case{"UNIQUE", "", true, 89}}) {
    SCOPED_TRACE(c.name);
    xb::IndexOptions index;
    index.key_expr = "SWW";
    index.for_expr = c.for_expr;
    index.unique = c.unique;
    auto t = Open(index);
    uint32_t shown = 0;
    EXPECT_EQ(Run(*t, &shown), PassEnd::kComplete);
    EXPECT_EQ(shown, c.shown);
  }
  EXPECT_FALSE(Told("Kontrola nie została zakończona"));
}

}  // namespace
}  // namespace checks
