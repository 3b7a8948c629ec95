/*
 * Checks key formats taken from blank-record values, the exact key bytes of each type, and that
 * numeric keys sort in numeric order and decode back to their values. Fixed N(8,2) expectations
 * pin the byte layout, a seeded random pass checks ordering across signs and widths, and the seek
 * tests cover prefix keys.
 */
#include "xbase/keys.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xbase/dates.h"

namespace xb {
namespace {

// Starts from a non-empty string, so a key that kept stale bytes instead of replacing them would
// show.
std::string Key(const Value& v, const KeyFormat& f) {
  std::string k = "garbage";
  Status st = MakeKey(v, f, &k);
  EXPECT_TRUE(st.ok()) << st.ToString();
  return k;
}

// Num(0, -1, 2) has no width of its own: ten integer positions, the point and two decimals make
// 13.
TEST(KeyFormatOf, FromPhantomValue) {
  struct Case {
    Value v;
    char type;
    int len, dec;
  } cases[] = {
      {Value::Char("ABC   "), 'C', 6, 0},
      {Value::Memo("xy"), 'C', 2, 0},
      {Value::Char(std::string(256, ' ')), 'C', 256, 0},
      {Value::Num(0, 8, 2), 'N', 8, 2},
      {Value::Num(0), 'N', 10, 0},
      {Value::Num(0, -1, 2), 'N', 13, 2},
      {Value::Date(0), 'D', 8, 0},
      {Value::Logical(false), 'L', 1, 0},
  };
  for (const auto& c : cases) {
    auto f = KeyFormatOf(c.v);
    ASSERT_TRUE(f.ok()) << f.status().ToString();
    EXPECT_EQ(f->type, c.type);
    EXPECT_EQ(f->len, c.len);
    EXPECT_EQ(f->dec, c.dec);
  }
  // An empty key and one a byte past kMaxCharKeyLen are both refused as a length fault.
  EXPECT_EQ(KeyFormatOf(Value::Char("")).status().sub_code(), sub::kKeyLength);
  EXPECT_EQ(KeyFormatOf(Value::Char(std::string(257, 'x'))).status().sub_code(), sub::kKeyLength);
  EXPECT_FALSE(KeyFormatOf(Value()).ok());
}

// The keys an index on an N(8,2) field holds, as other xBase programs write them.
TEST(MakeKey, NumericKeysOfAnN82Field) {
  const KeyFormat f{'N', 8, 2};
  const std::pair<double, const char*> cases[] = {
      {-123.40, ",,+*).(,"}, {-5.25, ",,,,'.*'"}, {-0.01, ",,,,,.,+"}, {0, "00000.00"},
      {0.01, "00000.01"},    {5.25, "00005.25"},  {99999.99, "99999.99"}, {123456.78, "********"},
      {-0.004, "00000.00"}};
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(Key(Value::Num(v), f), text) << v;
    if (text[0] != '*') {
      // -0.004 rounds away at two decimals and keys as plain zero, so it decodes to 0 rather than
      // to itself.
      EXPECT_DOUBLE_EQ(DecodeNumericKey(text), v == -0.004 ? 0 : v) << text;
    }
  }
  // Here the sign takes the first position itself: '-' becomes ',' and each 9 becomes '#', the
  // lowest digit byte.
  EXPECT_EQ(Key(Value::Num(-99999.99), KeyFormat{'N', 9, 2}), ",#####.##");
  EXPECT_EQ(DecodeNumericKey("********"), 0);
  // With -7, digit 7 becomes byte 44 - 7, which is '%'.
  EXPECT_EQ(Key(Value::Num(-7), KeyFormat{'N', 5, 0}), ",,,,%");
}

// Byte order of numeric keys is numeric order, whatever the signs.
TEST(MakeKey, NumericKeysSortNumerically) {
  std::mt19937 rng(3);
  const KeyFormat f{'N', 10, 3};
  std::vector<std::pair<std::string, double>> keys;
  for (int i = 0; i < 2000; ++i) {
    // Values in [-1000, 1000] with three decimals; every third one is scaled by 100 so that
    // negatives reach the full ten-byte width.
    const double v = (static_cast<int>(rng() % 2000001) - 1000000) / 1000.0 * (i % 3 ? 1 : 100);
    keys.emplace_back(Key(Value::Num(v), f), v);
  }
  // Sorting the key strings bytewise must also leave the values in order.
  std::sort(keys.begin(), keys.end());
  for (size_t i = 1; i < keys.size(); ++i) {
    ASSERT_LE(keys[i - 1].second, keys[i].second) << keys[i - 1].first << " " << keys[i].first;
    ASSERT_DOUBLE_EQ(DecodeNumericKey(keys[i].first), keys[i].second);
  }
}

TEST(MakeKey, CharacterDateLogical) {
  const KeyFormat c5{'C', 5, 0};
  EXPECT_EQ(Key(Value::Char("AB"), c5), "AB   ");
  EXPECT_EQ(Key(Value::Char("ABCDEFG"), c5), "ABCDE");
  // A memo value keys like a character value.
  EXPECT_EQ(Key(Value::Memo("A"), c5), "A    ");
  const KeyFormat d{'D', 8, 0};
  EXPECT_EQ(Key(Value::Date(JulianFromYmd(2024, 3, 15)), d), "20240315");
  // A Date(0) value keys as eight blanks.
  EXPECT_EQ(Key(Value::Date(0), d), "        ");
  const KeyFormat l{'L', 1, 0};
  EXPECT_EQ(Key(Value::Logical(true), l), "T");
  EXPECT_EQ(Key(Value::Logical(false), l), "F");
}

TEST(MakeKey, TypeMismatchIsAnError) {
  std::string out;
  const std::pair<Value, KeyFormat> cases[] = {
      {Value::Num(1), {'C', 5, 0}},  {Value::Char("1"), {'N', 5, 0}}, {Value::Char("x"), {'D', 8, 0}},
      {Value::Date(1), {'L', 1, 0}}, {Value(), {'C', 5, 0}},          {Value::Char("x"), {'X', 1, 0}},
  };
  // A nil value and an unknown key type fail the same way as a type mismatch.
  for (const auto& [v, f] : cases) {
    Status st = MakeKey(v, f, &out);
    EXPECT_EQ(st.sub_code(), sub::kInvalidKey) << v.type_letter() << f.type;
    EXPECT_EQ(st.gen_code(), GenCode::kDataType);
  }
}

TEST(MakeSeekKey, ShortTextStaysShortLongTextIsCut) {
  const KeyFormat f{'C', 10, 0};
  std::string out;
  ASSERT_TRUE(MakeSeekKey(Value::Char("002"), f, &out).ok());
  EXPECT_EQ(out, "002");
  ASSERT_TRUE(MakeSeekKey(Value::Char("002SWW0002XYZ"), f, &out).ok());
  EXPECT_EQ(out, "002SWW0002");
  ASSERT_TRUE(MakeSeekKey(Value::Char(""), f, &out).ok());
  EXPECT_EQ(out, "");
  // Numeric seek keys are full-width, like stored ones.
  ASSERT_TRUE(MakeSeekKey(Value::Num(-5.25), KeyFormat{'N', 8, 2}, &out).ok());
  EXPECT_EQ(out, ",,,,'.*'");
  EXPECT_FALSE(MakeSeekKey(Value::Num(1), f, &out).ok());
}

}  // namespace
}  // namespace xb
