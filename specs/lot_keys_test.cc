// The lot order keys: the date code around the ends of years and months,
// read back by the specification window's decoding; the next free key of
// an item and date, and the refusal of a 1000th lot on one date.
#include "specs/lot_keys.h"

#include <gtest/gtest.h>

#include "data/data_testing.h"
#include "specs/card_spec_lines.h"
#include "specs/lots_from_archive.h"
#include "xbase/dates.h"
#include "xbase/table.h"

namespace specs {
namespace {

using data::testing::C;
using data::testing::MakeTable;
using data::testing::N;

TEST(LotKeysTest, DateCodesAroundYearAndMonthEndsSortAndReadBack) {
  struct Case {
    int y, m, d;
    std::string code, shown;
  };
  const Case cases[] = {
      {2023, 12, 31, std::string(1, char(81)) + "Cp", "231231"}, {2024, 1, 1, std::string(1, char(82)) + "1A", "2401 1"},
      {2024, 1, 15, std::string(1, char(82)) + "1O", "240115"},  {2024, 1, 16, std::string(1, char(82)) + "1a", "240116"},
      {2024, 2, 29, std::string(1, char(82)) + "2n", "240229"},  {2024, 9, 30, std::string(1, char(82)) + "9o", "240930"},
      {2024, 10, 1, std::string(1, char(82)) + "AA", "2410 1"},  {2024, 12, 31, std::string(1, char(82)) + "Cp", "241231"},
      {1999, 12, 31, std::string(1, char(57)) + "Cp", "991231"}, {2000, 1, 1, std::string(1, char(58)) + "1A", "0001 1"},
  };
  std::string previous;
  for (const Case& c : cases) {
    const std::string code = KOD_RMD(xb::JulianFromYmd(c.y, c.m, c.d));
    EXPECT_EQ(code, c.code) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(DeliveryDate(code), c.shown) << c.y << "-" << c.m << "-" << c.d;
  }
  // Every day of two years codes above the day before: the lots sort by date.
  for (int32_t day = xb::JulianFromYmd(2023, 1, 1); day < xb::JulianFromYmd(2025, 1, 1); ++day) {
    const std::string code = KOD_RMD(day);
    EXPECT_LT(previous, code) << day;
    previous = code;
  }
  EXPECT_EQ(KOD_RMD(0), "   ");
}

TEST(LotKeysTest, ArchiveYearIsThatOfAYearAgo) {
  EXPECT_EQ(ArchiveYear(xb::JulianFromYmd(2024, 12, 31)), 2024);  // leap year: 365 days back is 1 January
  EXPECT_EQ(ArchiveYear(xb::JulianFromYmd(2025, 12, 31)), 2024);
  EXPECT_EQ(ArchiveYear(xb::JulianFromYmd(2025, 1, 1)), 2024);
  EXPECT_EQ(ArchiveYear(xb::JulianFromYmd(2025, 3, 1)), 2024);
}

class NextKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() + "/KMP.DBF";
    const int32_t day = xb::JulianFromYmd(2024, 3, 5);
    code_ = KOD_RMD(day);
    std::vector<data::testing::Record> records = {
        {{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C("A")}, {"NRKOL", C(code_ + "  1")}},
        {{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C("A")}, {"NRKOL", C(code_ + "  2")}},
        {{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C("B")}, {"NRKOL", C(code_ + "998")}},
        {{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C("AB")}, {"NRKOL", C(code_ + "  7")}},
    };
    MakeTable(path_, {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"NRKOL", 'C', 6, 0},
                      {"STANAKT", 'N', 15, 3}},
              records);
    xb::OpenOptions opts;
    opts.mode = xb::ShareMode::kExclusive;
    auto t = xb::Table::Open(path_, opts);
    ASSERT_TRUE(t.ok());
    table_ = std::move(*t);
    xb::IndexOptions order;
    order.key_expr = "WYR+MAGAZYN+SWW+NRKOL";
    ASSERT_TRUE(table_->CreateIndex(dir_.path() + "/KMP.NTX", order).ok());
    ASSERT_TRUE(table_->SetOrder(1).ok());
    day_ = day;
  }

  std::string Prefix(const std::string& item) {
    std::string s = "M001" + item;
    s.resize(14, ' ');
    return s;
  }

  xb::testing::TempDir dir_;
  std::string path_, code_;
  int32_t day_ = 0;
  std::unique_ptr<xb::Table> table_;
};

// The next sequence of the date; the first of a date without lots; the
// keys given out count (a dry run appends nothing); the table stays on its
// record; the 1000th lot of a date is refused.
TEST_F(NextKeyTest, NextFreeKeyOfTheDate) {
  LotKeys keys;
  const auto next = [&](const std::string& item, int32_t day) {
    auto key = keys.Next(*table_, Prefix(item), day);
    return key.ok() ? *key : key.status().ToString();
  };
  ASSERT_TRUE(table_->GoTo(3).ok());
  EXPECT_EQ(next("A", day_), code_ + "  3");
  EXPECT_EQ(table_->RecNo(), 3u);
  EXPECT_EQ(next("A", day_), code_ + "  4");
  EXPECT_EQ(next("A", day_ + 1), KOD_RMD(day_ + 1) + "  1");
  EXPECT_EQ(next("C", day_), code_ + "  1");
  EXPECT_EQ(next("B", day_), code_ + "999");
  const auto full = keys.Next(*table_, Prefix("B"), day_);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.status().gen_code(), xb::GenCode::kLimit);
  EXPECT_EQ(table_->RecNo(), 3u);
}

}  // namespace
}  // namespace specs

namespace specs {
namespace {

// KMPMINUS: an issue taken from the oldest lots first, across lots and
// dates; a lot used up is deleted; what exceeds the last lot is dropped.
TEST_F(NextKeyTest, IssuesAreTakenFromTheOldestLotsFirst) {
  struct Case {
    const char* what;
    std::vector<double> lots;  // oldest first, of item "F"
    double issue;
    std::vector<double> after;  // the lots left, oldest first
  };
  const std::vector<Case> cases = {
      {"10 against 4, 4 and 5", {4, 4, 5}, 10, {3}},
      {"exactly the first", {4, 4, 5}, 4, {4, 5}},
      {"part of the first", {4, 4, 5}, 1.5, {2.5, 4, 5}},
      {"more than all", {4, 4}, 20, {}},
      {"an issue given negative", {4, 4}, -5, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string prefix = Prefix("F");
    for (size_t i = 0; i < c.lots.size(); ++i) {
      ASSERT_TRUE(table_->Append().ok());
      ASSERT_TRUE(table_->Put("WYR", C("M")).ok());
      ASSERT_TRUE(table_->Put("MAGAZYN", C("001")).ok());
      ASSERT_TRUE(table_->Put("SWW", C("F")).ok());
      // Older dates for the first lots: the order is by date, not by record.
      ASSERT_TRUE(table_->Put("NRKOL", C(KOD_RMD(day_ - 10 + static_cast<int32_t>(i)) + "  1")).ok());
      ASSERT_TRUE(table_->Put("STANAKT", N(c.lots[i])).ok());
    }
    ASSERT_TRUE(ConsumeLots(*table_, prefix, c.issue).ok());
    std::vector<double> left;
    ASSERT_TRUE(table_->SeekRaw(prefix).ok());
    for (; !table_->Eof() && table_->Get("SWW").str().rfind("F ", 0) == 0; (void)table_->Skip(1)) {
      if (table_->Deleted()) continue;
      left.push_back(table_->Get("STANAKT").num());
      ASSERT_TRUE(table_->Delete().ok());  // out of the next case's way
    }
    EXPECT_EQ(left, c.after);
  }
}

}  // namespace
}  // namespace specs
