#include "shell/arraytext.h"

#include <gtest/gtest.h>

#include "xbase/dates.h"

namespace shell {
namespace {

using xb::Value;

Item Arr(std::vector<Item> e) { return Item::Array(std::move(e)); }

TEST(ArrayTextTest, ValuesAreWrittenWithTheirTypeLetters) {
  const struct {
    Item item;
    const char* text;
  } cases[] = {
      {Arr({Value::Char("AB"), Value::Num(12), Value::Logical(true)}), "A3 C2 ABN2 12LT"},
      {Value::Num(25), "N2 25"},
      {Value::Num(-7.5, -1, 2), "N5 -7.50"},
      {Value::Num(1234.5, 17, 2), "N7 1234.50"},  // a field's own width
      {Value::Num(0.25), "N4 0.25"},              // computed here, decimals unknown
      {Value::Num(12345678901.0), "N11 12345678901"},
      {Value::Char(""), "C0 "},
      {Value::Date(xb::JulianFromYmd(2024, 3, 15)), "D2024.03.15"},
      {Value::Date(0), "D    .  .  "},
      {Value::Logical(false), "LF"},
      {Item(), "U"},
      {Arr({}), "A0 "},
      {Arr({Arr({Value::Num(0), Value::Num(0)}), Value::Char("x y")}), "A2 A2 N1 0N1 0C3 x y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(A2S(c.item), c.text);
    EXPECT_EQ(S2A(c.text), c.item) << c.text;
    EXPECT_EQ(A2S(S2A(c.text)), c.text) << "round trip of " << c.text;
  }
}

TEST(ArrayTextTest, TextsKeepEveryByte) {
  // Lengths count bytes; a text may hold the letters and digits of the
  // form itself, blanks at both ends and CP852 letters.
  const std::string odd = " N2 12 A1 \xA5\xBE\x00x ";
  const Item a = Arr({Value::Char(std::string(odd.data(), 13)), Value::Num(3)});
  EXPECT_EQ(S2A(A2S(a)), a);
  EXPECT_EQ(S2A(A2S(a)).at(0).value.str().size(), 13u);
}

TEST(ArrayTextTest, DamagedTextsReadAsFarAsTheyGo) {
  const struct {
    const char* text;
    Item want;
  } cases[] = {
      {"", Item()},
      {"X", Item()},                                               // unknown letter
      {"A3 C2 ABXLT", Arr({Value::Char("AB"), Item(), Value::Logical(true)})},
      {"C10 abc", Value::Char("abc")},                           // length past the end
      {"A9999999999999999999 N1 5", Arr({Value::Num(5)})},     // count past the end
      {"D2024.13.45", Value::Date(0)},
      {"N3 1.5", Value::Num(1.5)},
  };
  for (const auto& c : cases) EXPECT_EQ(S2A(c.text), c.want) << c.text;
  // Nesting without end does not spend the stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "A1 ";
  EXPECT_TRUE(S2A(deep).is_array);
}

TEST(ArrayTextTest, ElementsPastTheEndReadAsNoValue) {
  const Item a = S2A("A2 N1 1C1 x");
  EXPECT_EQ(a.at(0).value.num(), 1);
  EXPECT_EQ(a.at(1).value.str(), "x");
  EXPECT_TRUE(a.at(2).value.is_nil());
  EXPECT_TRUE(a.at(0).at(0).value.is_nil());
}

}  // namespace
}  // namespace shell
