/*
 * Exercises index orders on a Table: building orders, navigating by key in both directions,
 * seeking, hiding deleted records, keeping orders current while keys change, FOR, unique and
 * descending options, scoped builds, progress callbacks, reopening index files, PACK and ZAP, name
 * binding, and a randomized run of edits. ExpectedKeys and ExpectOrderAgrees check an order by
 * comparing what its file holds with the keys the table computes from every record. Visit and
 * VisitBackwards record the record numbers that navigation passes through. Each test gets a fresh
 * four-field table, opened exclusively in its own temporary directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "xbase/ntx.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace xb {
namespace {

using testing::TempDir;
using testing::kExclusive;

// "ŁOŚ" in code page 852.
const char* const kLos = "\x9DO\x97";

using Pairs = std::vector<std::pair<std::string, uint32_t>>;

// Every (key, record) the order should hold, computed from the table.
Pairs ExpectedKeys(Table& t, int order) {
  Pairs out;
  Expr cond;
  // The order's FOR text is compiled against the table and its value taken unchecked, so it must
  // compile; with no FOR, cond stays invalid and every record counts.
  if (!t.OrderFor(order).empty()) cond = std::move(t.Compile(t.OrderFor(order)).value());
  const uint32_t n = t.RecCount();
  // Records run from 1 to RecCount inclusive, and deleted ones are not skipped, so the expected
  // set includes them.
  for (uint32_t r = 1; r <= n; ++r) {
    EXPECT_TRUE(t.GoTo(r).ok());
    bool in = true;
    if (cond.valid()) {
      EXPECT_TRUE(cond.EvalBool(&in).ok());
    }
    if (in) out.emplace_back(t.CurrentKey(order).value(), r);
  }
  return out;
}

// The order's walk against the table: same pairs, structure sound.
void ExpectOrderAgrees(Table& t, int order) {
  Pairs walked;
  std::string problems;
  // Walk reports every (key, record) pair the index file holds, and describes in `problems`
  // anything wrong with its structure.
  ASSERT_TRUE(t.OrderFile(order)->Walk(&walked, &problems).ok());
  EXPECT_EQ(problems, "") << t.OrderPath(order);
  Pairs want = ExpectedKeys(t, order);
  // Sorting both sides makes the comparison ignore the order of equal keys and whether the order
  // is descending.
  std::sort(walked.begin(), walked.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(walked, want) << t.OrderPath(order);
}

// Record numbers in the controlling order, as navigation sees them.
std::vector<uint32_t> Visit(Table& t) {
  std::vector<uint32_t> out;
  EXPECT_TRUE(t.GoTop().ok());
  while (!t.Eof()) {
    out.push_back(t.RecNo());
    EXPECT_TRUE(t.Skip().ok());
  }
  return out;
}

// Walks from the bottom up; stopping on Eof as well as Bof ends at once on an empty order, and the
// reversal lets the result be compared with Visit's.
std::vector<uint32_t> VisitBackwards(Table& t) {
  std::vector<uint32_t> out;
  EXPECT_TRUE(t.GoBottom().ok());
  while (!t.Bof() && !t.Eof()) {
    out.push_back(t.RecNo());
    EXPECT_TRUE(t.Skip(-1).ok());
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Every test starts from a fresh table; global settings are restored afterwards because some tests
// change deleted_hidden.
class OrdersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetSettings();
    path_ = dir_.File("stock.dbf");
    // ID is numeric of width 5, MAG and NAME are 2 and 6 characters, QTY is numeric of width 8
    // with 2 decimals, so a MAG+NAME key is 8 characters.
    ASSERT_TRUE(Table::Create(path_, {{"ID", 'N', 5}, {"MAG", 'C', 2}, {"NAME", 'C', 6}, {"QTY", 'N', 8, 2}}).ok());
    auto t = Table::Open(path_, kExclusive);
    ASSERT_TRUE(t.ok()) << t.status().ToString();
    t_ = std::move(t).value();
  }
  void TearDown() override { GetSettings() = saved_; }

  void Add(const std::string& mag, const std::string& name, double qty) {
    ASSERT_TRUE(t_->Append().ok());
    // ID holds the number of the record just appended.
    ASSERT_TRUE(t_->Put("ID", Value::Num(t_->RecNo())).ok());
    ASSERT_TRUE(t_->Put("MAG", Value::Char(mag)).ok());
    ASSERT_TRUE(t_->Put("NAME", Value::Char(name)).ok());
    ASSERT_TRUE(t_->Put("QTY", Value::Num(qty)).ok());
  }

  // The file is named without an extension; a non-additive CreateIndex closes the orders already
  // open, and the new order becomes the controlling one.
  Status Index(const std::string& file, const std::string& key, IndexOptions o = {}) {
    o.key_expr = key;
    return t_->CreateIndex(dir_.File(file), o);
  }

  // Records 1..6: MAG+NAME keys with a duplicate pair (2 and 5).
  void Standard() {
    // MAG+NAME keys: 1 01PEAR, 2 01APPLE, 3 02APPLE, 4 01ŁOŚ, 5 01APPLE, 6 02MELON; QTY order is
    // 6, 2, 3, 5, 1, 4.
    Add("01", "PEAR", 5);
    Add("01", "APPLE", -2);
    Add("02", "APPLE", 0);
    Add("01", kLos, 7);  // PL852: after L, before M
    Add("01", "APPLE", 3);
    Add("02", "MELON", -10.5);
  }

  TempDir dir_;
  Settings saved_;
  std::string path_;
  std::unique_ptr<Table> t_;
};

TEST_F(OrdersTest, BuildAndNavigateInKeyOrder) {
  Standard();
  ASSERT_TRUE(Index("magname", "MAG+NAME").ok());
  EXPECT_EQ(t_->Order(), 1);
  EXPECT_EQ(t_->OrderKey(1), "MAG+NAME");
  // The equal keys of records 2 and 5 come in record-number order.
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{2, 5, 4, 1, 3, 6}));
  EXPECT_EQ(VisitBackwards(*t_), (std::vector<uint32_t>{2, 5, 4, 1, 3, 6}));
  ExpectOrderAgrees(*t_, 1);
  ASSERT_TRUE(Index("qty", "QTY").ok());
  EXPECT_EQ(t_->OrderCount(), 1);  // not additive: the other order is closed
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{6, 2, 3, 5, 1, 4}));
  ASSERT_TRUE(t_->SetOrder(0).ok());
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  // With one order open, order 2 does not exist.
  EXPECT_EQ(t_->SetOrder(2).sub_code(), sub::kInvalidOrder);
}

TEST_F(OrdersTest, SeekExactSoftPrefixAndLast) {
  Standard();
  ASSERT_TRUE(Index("magname", "MAG+NAME").ok());
  // "01" matches as a prefix; "01B" has no exact match, so a hard seek goes to eof, while a soft
  // seek lands on the next key, 01ŁOŚ (record 4). "03" is past every key and "00" is before all of
  // them.
  struct Case {
    std::string key;
    bool soft, last;
    bool found;
    // Eof is shown as record 7, one past RecCount.
    uint32_t recno;  // 7 = eof
  } cases[] = {
      {"01APPLE", false, false, true, 2},  {"01APPLE", false, true, true, 5},
      {"01", false, false, true, 2},       {"01", false, true, true, 1},
      {"01B", false, false, false, 7},     {"01B", true, false, false, 4},
      {"03", true, false, false, 7},       {"00", true, false, false, 2},
      {"02MELON XX", false, false, true, 6},  // cut to the key length
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(t_->Seek(Value::Char(c.key), c.soft, c.last).ok()) << c.key;
    EXPECT_EQ(t_->Found(), c.found) << c.key;
    EXPECT_EQ(t_->RecNo(), c.recno) << c.key;
    EXPECT_EQ(t_->Eof(), c.recno == 7) << c.key;
  }
  ASSERT_TRUE(t_->Seek(Value::Char("01APPLE")).ok());
  // Skipping clears Found.
  ASSERT_TRUE(t_->Skip().ok());
  EXPECT_EQ(t_->RecNo(), 5u);  // skipping on from a seek follows the order
  EXPECT_FALSE(t_->Found());
  // A numeric value cannot be a key for a character order.
  EXPECT_EQ(t_->Seek(Value::Num(1)).sub_code(), sub::kInvalidKey);

  ASSERT_TRUE(Index("qty", "QTY").ok());
  ASSERT_TRUE(t_->Seek(Value::Num(-10.5)).ok());
  EXPECT_TRUE(t_->Found());
  EXPECT_EQ(t_->RecNo(), 6u);
  // A soft seek for 1 lands on the smallest key at or above it: QTY 3, which is record 5.
  ASSERT_TRUE(t_->Seek(Value::Num(1), true).ok());
  EXPECT_EQ(t_->RecNo(), 5u);

  ASSERT_TRUE(t_->SetOrder(0).ok());
  // Natural order has no index to seek in.
  EXPECT_EQ(t_->Seek(Value::Num(1)).sub_code(), sub::kNotIndexed);
}

TEST_F(OrdersTest, DeletedRecordsHiddenInOrderAndSeek) {
  Standard();
  ASSERT_TRUE(Index("magname", "MAG+NAME").ok());
  for (uint32_t r : {2u, 6u}) {
    ASSERT_TRUE(t_->GoTo(r).ok());
    ASSERT_TRUE(t_->Delete().ok());
  }
  GetSettings().deleted_hidden = true;
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{5, 4, 1, 3}));
  EXPECT_EQ(VisitBackwards(*t_), (std::vector<uint32_t>{5, 4, 1, 3}));
  // Record 2 is hidden, so the seek finds the remaining 01APPLE, record 5.
  ASSERT_TRUE(t_->Seek(Value::Char("01APPLE")).ok());
  EXPECT_TRUE(t_->Found());
  EXPECT_EQ(t_->RecNo(), 5u);
  ASSERT_TRUE(t_->GoTo(5).ok());
  ASSERT_TRUE(t_->Delete().ok());
  ASSERT_TRUE(t_->Seek(Value::Char("01APPLE")).ok());
  EXPECT_FALSE(t_->Found());
  EXPECT_TRUE(t_->Eof());
  // With both APPLE records hidden, a soft seek lands on the next visible key, 01ŁOŚ.
  ASSERT_TRUE(t_->Seek(Value::Char("01APPLE"), true, true).ok());
  EXPECT_FALSE(t_->Found());
  EXPECT_EQ(t_->RecNo(), 4u);
  ASSERT_TRUE(t_->Seek(Value::Char("02MELON"), true).ok());
  EXPECT_TRUE(t_->Eof());  // the only match is deleted and nothing follows
  GetSettings().deleted_hidden = false;
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{2, 5, 4, 1, 3, 6}));
}

TEST_F(OrdersTest, ChangedKeysMoveRecords) {
  Standard();
  // Additive builds keep qty open as order 1, and the newest order, magname, becomes order 2.
  ASSERT_TRUE(Index("qty", "QTY", {.additive = true}).ok());
  ASSERT_TRUE(Index("magname", "MAG+NAME", {.additive = true}).ok());
  EXPECT_EQ(t_->OrderCount(), 2);
  EXPECT_EQ(t_->Order(), 2);
  ASSERT_TRUE(t_->GoTo(1).ok());
  ASSERT_TRUE(t_->Put("NAME", Value::Char("AAA")).ok());
  ASSERT_TRUE(t_->Put("QTY", Value::Num(-99)).ok());
  // Record 1's key is now 01AAA, the first in the order, so the skip reaches record 2.
  ASSERT_TRUE(t_->Skip().ok());  // written here; the skip follows the new place
  EXPECT_EQ(t_->RecNo(), 2u);
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{1, 2, 5, 4, 3, 6}));
  // An equal key written later goes after the ones already there.
  ASSERT_TRUE(t_->GoTo(3).ok());
  // Record 3 gets the same key as record 1 and is placed after it.
  ASSERT_TRUE(t_->Put("MAG", Value::Char("01")).ok());
  ASSERT_TRUE(t_->Put("NAME", Value::Char("AAA")).ok());
  ASSERT_TRUE(t_->Commit().ok());
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{1, 3, 2, 5, 4, 6}));
  ASSERT_TRUE(t_->SetOrder(1).ok());
  // QTY order now starts with record 1 at -99, ahead of -10.5 (record 6).
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{1, 6, 2, 3, 5, 4}));
  for (int o : {1, 2}) ExpectOrderAgrees(*t_, o);
}

TEST_F(OrdersTest, ForConditionUniqueAndDescending) {
  Standard();
  // QTY > 0 admits records 1, 4 and 5, which in NAME order are APPLE (5), ŁOŚ (4) and PEAR (1).
  ASSERT_TRUE(Index("pos", "NAME", {.for_expr = "QTY > 0"}).ok());
  EXPECT_EQ(t_->OrderFor(1), "QTY > 0");
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{5, 4, 1}));
  ASSERT_TRUE(t_->GoTo(3).ok());  // enters
  ASSERT_TRUE(t_->Put("QTY", Value::Num(1)).ok());
  ASSERT_TRUE(t_->GoTo(1).ok());  // leaves
  ASSERT_TRUE(t_->Put("QTY", Value::Num(0)).ok());
  // Skipping from a record the order does not hold goes to the next key.
  ASSERT_TRUE(t_->Skip().ok());
  EXPECT_TRUE(t_->Eof());  // no key after PEAR
  // Record 3's key went in after the equal key already there.
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{5, 3, 4}));
  ExpectOrderAgrees(*t_, 1);
  ASSERT_TRUE(t_->GoTo(2).ok());  // APPLE, not in the order (QTY -2)
  ASSERT_TRUE(t_->Skip().ok());
  EXPECT_EQ(t_->RecNo(), 5u);  // the first key at or after its own
  ASSERT_TRUE(t_->GoTo(2).ok());
  // Nothing comes before APPLE, so the skip sets Bof and stays on the first key, record 5.
  ASSERT_TRUE(t_->Skip(-1).ok());
  EXPECT_TRUE(t_->Bof());
  EXPECT_EQ(t_->RecNo(), 5u);

  // The unique order keeps the first record for each name: APPLE 2, ŁOŚ 4, MELON 6, PEAR 1.
  ASSERT_TRUE(Index("uniq", "NAME", {.unique = true}).ok());
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{2, 4, 6, 1}));
  Add("01", "PEAR", 1);  // a duplicate is not added
  ASSERT_TRUE(t_->Commit().ok());
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{2, 4, 6, 1}));

  ASSERT_TRUE(Index("desc", "NAME", {.descending = true}).ok());
  // Descending by name: PEAR (1, 7), MELON, ŁOŚ, APPLE (2, 3, 5); equal keys still come in record
  // order.
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{1, 7, 6, 4, 2, 3, 5}));
  EXPECT_TRUE(t_->OrderFile(1)->info().descending);
  // A soft seek for "M" in the descending order lands on MELON, record 6.
  ASSERT_TRUE(t_->Seek(Value::Char("M"), true).ok());
  EXPECT_EQ(t_->RecNo(), 6u);
  ExpectOrderAgrees(*t_, 1);
}

TEST_F(OrdersTest, EmptyTableScopesProgressAndReopen) {
  ASSERT_TRUE(Index("empty", "NAME").ok());
  // An order over an empty table is at both Eof and Bof.
  EXPECT_TRUE(t_->Eof() && t_->Bof());
  Standard();  // appended keys go in as the records are written
  ASSERT_TRUE(t_->Commit().ok());
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{2, 3, 5, 4, 6, 1}));
  ExpectOrderAgrees(*t_, 1);

  // NEXT 3 from record 2 in natural order; WHILE stops at the first false.
  ASSERT_TRUE(t_->SetOrder(0).ok());
  ASSERT_TRUE(t_->GoTo(2).ok());
  // NEXT 3 starts at the current record, and the ID key keeps record order, so it holds 2, 3 and
  // 4.
  ASSERT_TRUE(Index("next", "ID", {.next = 3}).ok());
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{2, 3, 4}));
  ASSERT_TRUE(t_->SetOrder(0).ok());
  ASSERT_TRUE(t_->GoTo(3).ok());
  // The WHILE scope starts at record 3; QTY is 0, 7 and 3, then record 6's -10.5 ends it.
  ASSERT_TRUE(Index("while", "ID", {.while_expr = "QTY >= 0"}).ok());
  EXPECT_EQ(Visit(*t_), (std::vector<uint32_t>{3, 4, 5}));

  std::vector<std::pair<uint64_t, uint64_t>> calls;
  auto count = [&](uint64_t d, uint64_t n) { calls.emplace_back(d, n); return true; };
  ASSERT_TRUE(Index("prog", "ID", {.progress = count, .progress_every = 2}).ok());
  ASSERT_FALSE(calls.empty());
  // The final call reports all 6 records done out of 6.
  EXPECT_EQ(calls.back(), std::make_pair(uint64_t{6}, uint64_t{6}));
  // A callback that returns false stops the build, and no index file is left behind.
  Status aborted = Index("stop", "ID", {.progress = [](uint64_t, uint64_t) { return false; }});
  EXPECT_FALSE(aborted.ok());
  EXPECT_FALSE(std::ifstream(dir_.File("stop.ntx")).good());

  ASSERT_TRUE(t_->Close().ok());
  auto t = Table::Open(path_, kExclusive);
  ASSERT_TRUE(t.ok());
  // One name is given with an extension and one without; both open.
  ASSERT_TRUE((*t)->OpenIndex(dir_.File("PROG.NTX")).ok());
  ASSERT_TRUE((*t)->OpenIndex(dir_.File("empty")).ok());
  // The first index opened is the controlling order, and the second is order 2.
  EXPECT_EQ((*t)->Order(), 1);
  EXPECT_EQ((*t)->OrderKey(2), "NAME");
  ASSERT_TRUE((*t)->SetOrder(2).ok());
  EXPECT_EQ(Visit(**t), (std::vector<uint32_t>{2, 3, 5, 4, 6, 1}));
  EXPECT_EQ((*t)->OpenIndex(dir_.File("nothere")).sub_code(), sub::kOpenIndex);

  // An index whose key names a field this table lacks.
  ASSERT_TRUE(Table::Create(dir_.File("other"), {{"OTHER", 'C', 3}}).ok());
  auto other = Table::Open(dir_.File("other"), kExclusive);
  ASSERT_TRUE(other.ok());
  IndexOptions o;
  o.key_expr = "OTHER";
  ASSERT_TRUE((*other)->CreateIndex(dir_.File("foreign"), o).ok());
  ASSERT_TRUE((*other)->Close().ok());
  // The key names a field this table lacks, so opening fails with kInvalidKey.
  EXPECT_EQ((*t)->OpenIndex(dir_.File("foreign")).sub_code(), sub::kInvalidKey);
}

TEST_F(OrdersTest, PackAndZapRebuildOrders) {
  Standard();
  ASSERT_TRUE(Index("magname", "MAG+NAME", {.additive = true}).ok());
  ASSERT_TRUE(Index("qty", "QTY", {.for_expr = "QTY <> 0", .additive = true}).ok());
  // After records 1 and 4 are deleted, Pack leaves 4 records, renumbered, and both orders must
  // match the new numbers.
  for (uint32_t r : {1u, 4u}) {
    ASSERT_TRUE(t_->GoTo(r).ok());
    ASSERT_TRUE(t_->Delete().ok());
  }
  ASSERT_TRUE(t_->Pack().ok());
  EXPECT_EQ(t_->RecCount(), 4u);
  for (int o : {1, 2}) ExpectOrderAgrees(*t_, o);
  ASSERT_TRUE(t_->Reindex().ok());
  for (int o : {1, 2}) ExpectOrderAgrees(*t_, o);
  ASSERT_TRUE(t_->Zap().ok());
  Pairs walked;
  std::string problems;
  // After Zap, order 1's file still opens and walks empty.
  ASSERT_TRUE(t_->OrderFile(1)->Walk(&walked, &problems).ok());
  EXPECT_TRUE(walked.empty());
}

TEST_F(OrdersTest, BinderResolvesThisTablesNames) {
  Standard();
  ASSERT_TRUE(t_->GoTo(4).ok());
  // A bare name, FIELD->, and the table's own alias in either case all resolve to the same field.
  for (const char* text : {"NAME", "FIELD->NAME", "STOCK->NAME", "stock->name"}) {
    auto e = t_->Compile(text);
    ASSERT_TRUE(e.ok()) << text << ": " << e.status().ToString();
    Value v;
    ASSERT_TRUE(e->Eval(&v).ok());
    // NAME is 6 wide; kLos is 3 bytes, so 3 spaces pad it.
    EXPECT_EQ(v.str(), std::string(kLos) + "   ") << text;
  }
  // Both an unknown alias and an unknown field fail to compile.
  EXPECT_FALSE(t_->Compile("OTHER->NAME").ok());
  EXPECT_FALSE(t_->Compile("NOFIELD").ok());
}

// Random appends, changes, deletions and recalls with three orders open;
// afterwards every order holds exactly the keys the table computes.
TEST_F(OrdersTest, RandomChangesKeepEveryOrderRight) {
  // All three orders stay open, and c, the last built, controls navigation at the start.
  ASSERT_TRUE(Index("a", "MAG+NAME", {.additive = true}).ok());
  ASSERT_TRUE(Index("b", "QTY", {.for_expr = "MAG = '01'", .additive = true}).ok());
  ASSERT_TRUE(Index("c", "NAME", {.descending = true, .additive = true}).ok());
  // The fixed seed makes the run repeatable.
  std::mt19937 rng(7);
  // Returns a value from 0 to n-1.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  // The empty name gives an all-blank key.
  const char* names[] = {"A", "B", "C", kLos, "ZED", ""};
  for (int step = 0; step < 3000; ++step) {
    const int op = pick(10);
    // About 3 steps in 10 append, and every step appends while the table is empty, since the other
    // steps need a record to move to.
    if (op < 3 || t_->RecCount() == 0) {
      Add(pick(2) ? "01" : "02", names[pick(6)], pick(100) - 50);
      continue;
    }
    // Natural order or any of the three orders may control the moves and edits.
    ASSERT_TRUE(t_->SetOrder(pick(4)).ok());
    if (op < 5) {
      ASSERT_TRUE(t_->GoTo(1 + static_cast<uint32_t>(pick(static_cast<int>(t_->RecCount())))).ok());
    } else {
      // Skips from -2 to 2 in the controlling order; a step that reaches eof makes no edit.
      ASSERT_TRUE(t_->Skip(pick(5) - 2).ok());
      if (t_->Eof()) continue;
    }
    // Each edit must keep all three orders current, including b's FOR condition when MAG changes.
    switch (pick(4)) {
      case 0: ASSERT_TRUE(t_->Put("NAME", Value::Char(names[pick(6)])).ok()); break;
      case 1: ASSERT_TRUE(t_->Put("MAG", Value::Char(pick(2) ? "01" : "02")).ok()); break;
      case 2: ASSERT_TRUE(t_->Put("QTY", Value::Num(pick(100) - 50)).ok()); break;
      case 3: ASSERT_TRUE((pick(2) ? t_->Delete() : t_->Recall()).ok()); break;
    }
  }
  // Commit writes the last pending record before the orders are compared.
  ASSERT_TRUE(t_->Commit().ok());
  for (int o : {1, 2, 3}) ExpectOrderAgrees(*t_, o);
}

}  // namespace
}  // namespace xb
