/*
 * Tests compilation and evaluation of expressions through Expr::Compile, with FakeRecord as the
 * binder. Run turns either a compile failure or an evaluation failure into "ERR:" followed by the
 * status, and any other result into a typed text form from Show. The fixture fills one record of
 * character, numeric, date, logical and memo fields, plus two aliased names. It saves the global
 * settings in SetUp and restores them in TearDown, because tests change exact comparison,
 * collation and century. Host functions are registered globally with RegisterFunction, and an
 * expression already compiled keeps the function it was bound to.
 */
#include "xbase/expr.h"

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xbase/dates.h"
#include "xbase/numfmt.h"

namespace xb {
namespace {

// Fields of one record: character fields also live in a record buffer so
// that Slice() can point into it, as a table's fields do.
class FakeRecord : public Binder {
 public:
  // Records the field's offset and length in buffer_ and then appends the text. base_ is refreshed
  // on every call because the append may move the buffer. The value is also stored under the empty
  // alias, so the field resolves with or without "FIELD->".
  void Char(const std::string& name, const std::string& text) {
    offsets_[name] = {static_cast<uint32_t>(buffer_.size()), static_cast<uint32_t>(text.size())};
    buffer_ += text;
    base_ = buffer_.data();
    values_[Key("", name)] = Value::Char(text);
  }
  // Stores a value only. Names added this way have no buffer slice, so AsSlices refuses them.
  void Set(const std::string& alias, const std::string& name, Value v) { values_[Key(alias, name)] = std::move(v); }
  void Set(const std::string& name, Value v) { Set("", name, std::move(v)); }

  // Keys are built from the names exactly as the parser passes them, already upper-cased. An
  // unknown key returns nullptr, which compilation reports as an unknown name.
  std::unique_ptr<NameRef> Resolve(std::string_view alias, std::string_view name) override {
    const std::string key = Key(std::string(alias), std::string(name));
    if (!values_.count(key)) return nullptr;
    return std::make_unique<Ref>(this, key);
  }
  std::string buffer_;

 private:
  // An empty alias gives keys like "->NAME", so only fields of the current record start with "->".
  static std::string Key(const std::string& alias, const std::string& name) { return alias + "->" + name; }
  class Ref : public NameRef {
   public:
    Ref(FakeRecord* r, std::string key) : r_(r), key_(std::move(key)) {}
    // Reads the map on every call, so a Set after compiling changes what the next Eval sees.
    Value Get() const override { return r_->values_.at(key_); }
    // Only empty-alias keys that have a buffer offset give a slice; "KM->SWW" does not. The
    // address of base_ is handed out, not the buffer pointer itself, so a slice stays correct
    // after later appends move the buffer.
    bool Slice(const char* const** base, uint32_t* offset, uint32_t* len) const override {
      auto it = r_->offsets_.find(key_.substr(2));
      if (key_.compare(0, 2, "->") != 0 || it == r_->offsets_.end()) return false;
      *base = &r_->base_;
      *offset = it->second.first;
      *len = it->second.second;
      return true;
    }

   private:
    FakeRecord* r_;
    std::string key_;
  };
  // Current value of every name, keyed by Key().
  std::map<std::string, Value> values_;
  // Offset and length in buffer_ of each character field, keyed by bare name.
  std::map<std::string, std::pair<uint32_t, uint32_t>> offsets_;
  // Start of buffer_, updated after every append in Char.
  const char* base_ = nullptr;
};

// Each result becomes the type letter, a colon and the contents. Numbers show up to ten
// significant digits followed by "/" and their decimal count, and a nil value shows as "U".
std::string Show(const Value& v) {
  switch (v.type()) {
    case Value::Type::kChar: return "C:" + v.str();
    case Value::Type::kMemo: return "M:" + v.str();
    case Value::Type::kNum: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "N:%.10g/%d", v.num(), v.dec());
      return buf;
    }
    case Value::Type::kDate: return "D:" + Dtos(v.date());
    case Value::Type::kLogical: return v.logical() ? "L:T" : "L:F";
    case Value::Type::kNil: break;
  }
  return "U";
}

// Compiles and evaluates; a failure shows as "ERR:" and the status.
std::string Run(std::string_view text, Binder* binder) {
  // Compile errors and evaluation errors both come back as "ERR:" plus the status text.
  auto e = Expr::Compile(text, binder);
  if (!e.ok()) return "ERR:" + e.status().ToString();
  Value v;
  Status st = e->Eval(&v);
  if (!st.ok()) return "ERR:" + st.ToString();
  return Show(v);
}

class ExprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved here and restored in TearDown, because tests change exact, collate_pl852 and century.
    saved_ = GetSettings();
    r_.Char("MAGAZYN", "01");
    r_.Char("SWW", "SWW0002   ");
    r_.Char("NAZWA", "\xa5" "ka zielona      ");  // "ąka zielona"
    r_.Char("WSK_OP", " ");
    r_.Char("TOWAR", "N");
    r_.Char("KLIENT", "K001 ");
    r_.Char("CZAS", "12:30");
    r_.Char("NR", std::string("\x01", 1));
    r_.Char("OPIS", "Opis towaru dlugi na wiecej niz 15 znakow");
    r_.Char("WYR", "W1");
    r_.Char("KRAJP", "PL");
    r_.Char("PRZYROZ", "P");
    r_.Char("NIP", "123-456-78-90");
    // Numeric fields carry 3 decimals, and arithmetic on them keeps 3, as in "N:-0.125/3".
    r_.Set("STANAKT", Value::Num(10, 12, 3));
    r_.Set("REZFA", Value::Num(2, 12, 3));
    r_.Set("REZUM", Value::Num(1.5, 12, 3));
    r_.Set("REZWZ", Value::Num(3, 12, 3));
    r_.Set("REZIN", Value::Num(4, 12, 3));
    r_.Set("REZPZ", Value::Num(0.25, 12, 3));
    r_.Set("REZFD", Value::Num(0.125, 12, 3));
    r_.Set("DATA", Value::Date(JulianFromYmd(2024, 3, 15)));
    // Date 0 is the empty date: DTOS gives eight spaces and EMPTY gives true.
    r_.Set("DATA_AKT", Value::Date(0));
    r_.Set("CENA", Value::Num(-123.4, 8, 2));
    r_.Set("FLAG", Value::Logical(true));
    r_.Set("NOTKA", Value::Memo("memo text"));
    // Aliased names, reached as M->LIMIT, MEMVAR->LIMIT or KM->SWW. Value::Num(5) shows a decimal
    // count of -1.
    r_.Set("M", "LIMIT", Value::Num(5));
    r_.Set("KM", "SWW", Value::Char("KM-SWW"));
  }
  void TearDown() override { GetSettings() = saved_; }
  std::string Run(std::string_view text) { return xb::Run(text, &r_); }

  FakeRecord r_;
  Settings saved_;
};

// The key expressions and FOR conditions of the warehouse tables.
TEST_F(ExprTest, WarehouseKeysAndConditions) {
  // Registered in lower case but called as "cyfry(", which the parser upper-cases before lookup.
  // Either way the call still resolves.
  RegisterFunction("cyfry", 1, 1, [](std::span<const Value> args, Value* out) {
    if (!args[0].is_char()) return Status::Error(GenCode::kArg, sub::kExprArgType, "CYFRY needs text");
    std::string d;
    for (char c : args[0].str())
      if (c >= '0' && c <= '9') d += c;
    *out = Value::Char(d);
    return Status::Ok();
  });
  // A host function with the same width-5 formatting as STR(x, 5, 0).
  RegisterFunction("SSS", 1, 1, [](std::span<const Value> args, Value* out) {
    *out = Value::Char(Str(args[0].num(), 5, 0));
    return Status::Ok();
  });
  // DESCEND on text replaces each byte c with 256 - c. The expected key is built the same way from
  // the DTOS text.
  const std::string descend_date = [] {
    std::string s = "20240315";
    for (char& c : s) c = static_cast<char>(256 - static_cast<uint8_t>(c));
    return s;
  }();
  std::string descend_date_time = "20240315" "12:30";
  // Built over the joined date and time, which shows that DESCEND applies to the whole
  // concatenated string.
  for (char& c : descend_date_time) c = static_cast<char>(256 - static_cast<uint8_t>(c));
  // Worked example for the stock formula: 10 - 2 - 1.5 - 3 - 4 + 0.25 + 0.125 = -0.125, so the ">
  // 0" form is false. The empty DATA_AKT contributes eight spaces to the key that ends in "P".
  const std::pair<const char*, std::string> cases[] = {
      {"FIELD->MAGAZYN+FIELD->SWW", "C:01SWW0002   "},
      {"UPPER(FIELD->NAZWA)", "C:\xa4KA ZIELONA      "},
      {"!EMPTY(FIELD->WSK_OP)", "L:F"},
      {"FIELD->TOWAR==\"N\".OR.FIELD->STANAKT>0", "L:T"},
      {"(FIELD->STANAKT-FIELD->REZFA-FIELD->REZUM-FIELD->REZWZ-FIELD->REZIN+FIELD->REZPZ+FIELD->REZFD)>0",
       "L:F"},
      {"FIELD->STANAKT-FIELD->REZFA-FIELD->REZUM-FIELD->REZWZ-FIELD->REZIN+FIELD->REZPZ+FIELD->REZFD",
       "N:-0.125/3"},
      {"FIELD->KLIENT+DESCEND(DTOS(FIELD->DATA))", "C:K001 " + descend_date},
      {"FIELD->KLIENT+DESCEND(DTOS(FIELD->DATA)+FIELD->CZAS)", "C:K001 " + descend_date_time},
      {"FIELD->NR==\"\x01\"", "L:T"},
      {"FIELD->NR==\"\x02\"", "L:F"},
      {"SUBSTR(FIELD->OPIS,1,15)+FIELD->WYR", "C:Opis towaru dluW1"},
      {"FIELD->SWW+KRAJP+NR", "C:SWW0002   PL\x01"},
      {"FIELD->MAGAZYN+FIELD->SWW+DTOS(FIELD->DATA_AKT)+FIELD->PRZYROZ", "C:01SWW0002           P"},
      {"cyfry(FIELD->NIP)", "C:1234567890"},
      {"SSS(3)", "C:    3"},
      {"M->LIMIT+1", "N:6/0"},
      {"KM->SWW", "C:KM-SWW"},
      {"memvar->limit", "N:5/-1"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(Run(text), want) << text;
}

// Precedence follows the levels of the parser. Date arithmetic shows that 2024-03-15 minus 15 days
// is 2024-02-29, and the difference from 2024-01-01 is 31 + 29 + 14 = 74 days. Text minus moves
// the left side's trailing blanks to the end: 'ab  ' - 'cd' gives "abcd  ". Division and modulo by
// zero give 0 rather than an error. "1.AND.2" compiles, because the point belongs to .AND., and
// fails only at evaluation.
TEST_F(ExprTest, OperatorsAndPrecedence) {
  const std::pair<const char*, const char*> cases[] = {
      {"1+2*3", "N:7/0"},
      {"(1+2)*3", "N:9/0"},
      {"2**3**2", "N:64/2"},  // left to right
      {"2^10", "N:1024/2"},
      {"-2**2", "N:4/2"},     // unary minus binds tighter than **
      {"-(2**2)", "N:-4/2"},
      {"7%3", "N:1/0"},
      {"-7%3", "N:-1/0"},
      {"1/4", "N:0.25/2"},
      {"1.5*2.25", "N:3.375/3"},
      {"10.50-0.5", "N:10/2"},
      {"1/0", "N:0/2"},
      {"5%0", "N:0/0"},
      {"+5", "N:5/0"},
      {"--5", "N:5/0"},
      {"'ab '+'cd'", "C:ab cd"},
      {"'ab  '-'cd'", "C:abcd  "},
      {"'    '-'cd'", "C:cd    "},
      {"[x]+\"y\"+'z'", "C:xyz"},
      {"CTOD('24.03.15')+1", "D:20240316"},
      {"1+CTOD('24.03.15')", "D:20240316"},
      {"CTOD('24.03.15')-15", "D:20240229"},
      {"CTOD('24.03.15')-CTOD('24.01.01')", "N:74/0"},
      {".T. .AND. .F. .OR. .T.", "L:T"},
      {".T. .OR. .F. .AND. .F.", "L:T"},
      {".NOT. .T. .OR. .T.", "L:T"},
      {"!.F. .AND. .F.", "L:F"},
      {"!1=2", "L:T"},
      {".y. == .t.", "L:T"},
      {".n.", "L:F"},
      {"1 < 2 .and. 'b' > 'a' .and. 2 >= 2 .and. 1 <= 1 .and. 1 # 2 .and. 1 <> 2 .and. 1 != 2", "L:T"},
      {"CTOD('24.01.01') < CTOD('24.01.02')", "L:T"},
      {".F. < .T.", "L:T"},
      {"'ell' $ 'hello'", "L:T"},
      {"'' $ 'hello'", "L:F"},
      {"'x' $ 'hello'", "L:F"},
      {"5.", "N:5/0"},
      {".5+.25", "N:0.75/2"},
      {"1.AND.2", "ERR"},  // the point belongs to .AND.: an argument error
  };
  for (const auto& [text, want] : cases) {
    const std::string got = Run(text);
    // For an "ERR" entry only the prefix is checked, so compile and evaluation failures both pass.
    if (std::string(want) == "ERR") EXPECT_EQ(got.substr(0, 4), "ERR:") << text;
    else EXPECT_EQ(got, want) << text;
  }
}

// With exact off, text "=" compares only up to the length of the right side, so 'abc' = '' is
// true. With exact on, trailing blanks are ignored on both sides, so 'ab' = 'ab  ' is true. "=="
// gives the same answer under both settings.
TEST_F(ExprTest, TextComparisonFollowsExactAndCollation) {
  struct Case {
    const char* text;
    const char* exact_off;
    const char* exact_on;
  } cases[] = {
      {"'abc' = 'ab'", "L:T", "L:F"},
      {"'ab' = 'abc'", "L:F", "L:F"},
      {"'abc' = ''", "L:T", "L:F"},
      {"'' = ''", "L:T", "L:T"},
      {"'ab  ' = 'ab'", "L:T", "L:T"},
      {"'ab' = 'ab  '", "L:F", "L:T"},
      {"'ab' < 'ab  '", "L:T", "L:F"},
      {"'ab  ' > 'ab'", "L:F", "L:F"},
      {"'ab\x01' < 'ab'", "L:F", "L:T"},
      {"'abc' != 'ab'", "L:F", "L:T"},
      {"'abc' == 'ab'", "L:F", "L:F"},
      {"'ab ' == 'ab'", "L:F", "L:F"},
      {"'abc' <= 'ab'", "L:T", "L:F"},
      {"'abc' > 'ab'", "L:F", "L:T"},
      {"'ab' < 'abc'", "L:T", "L:T"},
  };
  // Every case runs twice, once with each setting.
  for (const auto& c : cases) {
    GetSettings().exact = false;
    EXPECT_EQ(Run(c.text), c.exact_off) << c.text;
    GetSettings().exact = true;
    EXPECT_EQ(Run(c.text), c.exact_on) << c.text << " (exact)";
  }
  // Reset so the collation checks below run with exact off.
  GetSettings().exact = false;
  // Ą sorts right after A under PL852, after every ASCII letter in byte order.
  GetSettings().collate_pl852 = true;
  EXPECT_EQ(Run("'Z' < '\xa4'"), "L:F");
  EXPECT_EQ(Run("'\xa4' < 'B'"), "L:T");
  // MAX ranks text with the same collation as the comparison operators.
  EXPECT_EQ(Run("MAX('\xa4', 'B')"), "C:B");
  GetSettings().collate_pl852 = false;
  EXPECT_EQ(Run("'Z' < '\xa4'"), "L:T");
  EXPECT_EQ(Run("'\xa4' < 'B'"), "L:F");
}

TEST_F(ExprTest, Functions) {
  using namespace std::string_literals;
  // STR(123456, 3) overflows its width and gives stars. CHR(321) gives "A", since 321 - 256 = 65.
  // A negative SUBSTR start counts from the end. DOW counts from Sunday, so the Friday 2024-03-15
  // gives 6. The IIF cases show that the branch not taken is never evaluated, even when it holds
  // 1/0 or a type error.
  const std::pair<const char*, std::string> cases[] = {
      {"upper('za\xbf\xbe\x88 g\xa9\xab')", "C:ZA\xbf\xbd\x9d G\xa8\x8d"},
      {"LOWER('ZA\xbd\x9d G\xa8\x8d \x90')", "C:za\xbe\x88 g\xa9\xab \x90"},
      {"UPPER(NOTKA)", "C:MEMO TEXT"},
      {"STR(12)", "C:        12"},
      {"STR(12.50)", "C:        12.50"},
      {"STR(CENA)", "C: -123.40"},
      {"STR(CENA, 10, 1)", "C:    -123.4"},
      {"STR(3.14159, 5)", "C:    3"},
      {"STR(123456, 3)", "C:***"},
      {"STR(1.005, 6, 2)", "C:  1.01"},
      {"STRZERO(42, 5)", "C:00042"},
      {"STRZERO(-5, 5)", "C:-0005"},
      {"STRZERO(1.5, 6, 2)", "C:001.50"},
      {"DTOS(DATA)", "C:20240315"},
      {"DTOS(DATA_AKT)", "C:        "},
      {"DTOC(DATA)", "C:24.03.15"},
      {"CTOD('2024.02.30')", "D:        "},
      {"SUBSTR('abcdef', 2, 3)", "C:bcd"},
      {"SUBSTR('abcdef', 4)", "C:def"},
      {"SUBSTR('abcdef', 0, 2)", "C:ab"},
      {"SUBSTR('abcdef', -2)", "C:ef"},
      {"SUBSTR('abcdef', 10)", "C:"},
      {"SUBSTR('abcdef', 2, -1)", "C:"},
      {"LEFT('abc', 2)", "C:ab"},
      {"LEFT('abc', 5)", "C:abc"},
      {"LEFT('abc', -1)", "C:"},
      {"RIGHT('abc', 2)", "C:bc"},
      {"RIGHT('abc', 9)", "C:abc"},
      {"TRIM('  a b  ')", "C:  a b"},
      {"RTRIM('   ')", "C:"},
      {"LTRIM('  a b  ')", "C:a b  "},
      {"ALLTRIM('  a b  ')", "C:a b"},
      {"EMPTY('   ')", "L:T"},
      {"EMPTY('')", "L:T"},
      {"EMPTY(' x ')", "L:F"},
      {"EMPTY(0)", "L:T"},
      {"EMPTY(0.001)", "L:F"},
      {"EMPTY(DATA_AKT)", "L:T"},
      {"EMPTY(DATA)", "L:F"},
      {"EMPTY(.F.)", "L:T"},
      {"EMPTY(FLAG)", "L:F"},
      {"DESCEND(5)", "N:-5/0"},
      {"DESCEND(DATA)", "N:2771423/0"},
      {"DESCEND(.T.)", "L:F"},
      {"DESCEND(CHR(0)+CHR(1)+CHR(255))", "C:\x00\xff\x01"s},
      {"VAL('  12.50')", "N:12.5/2"},
      {"VAL('12a4')", "N:12/0"},
      {"VAL('-3.125x')", "N:-3.125/3"},
      {"VAL('')", "N:0/0"},
      {"IIF(.T., 'a', 1/0)", "C:a"},
      {"IF(1>2, 'a', 'b')", "C:b"},
      {"IIF(.F., UPPER(1), 2)", "N:2/0"},  // the branch not taken is not evaluated
      {"CHR(65)+CHR(321)", "C:AA"},
      {"ASC('A')", "N:65/0"},
      {"ASC('')", "N:0/0"},
      {"ASC('\xa5')", "N:165/0"},
      {"LEN('abc')", "N:3/0"},
      {"LEN(NOTKA)", "N:9/0"},
      {"YEAR(DATA)", "N:2024/0"},
      {"MONTH(DATA)", "N:3/0"},
      {"DAY(DATA)", "N:15/0"},
      {"YEAR(DATA_AKT)", "N:0/0"},
      {"DOW(DATA)", "N:6/0"},
      {"REPLICATE('ab', 3)", "C:ababab"},
      {"REPLICATE('ab', -3)", "C:"},
      {"SPACE(3)", "C:   "},
      {"PADL('ab', 4)", "C:  ab"},
      {"PADR('ab', 4, '*')", "C:ab**"},
      {"PADC('ab', 5, '-')", "C:-ab--"},
      {"PADL('abcdef', 3)", "C:def"},
      {"PADR('abcdef', 3)", "C:abc"},
      {"PADL(42, 5)", "C:   42"},
      {"PADR(DATA, 10)", "C:24.03.15  "},
      {"ROUND(2.675, 2)", "N:2.68/2"},
      {"ROUND(-2.5, 0)", "N:-3/0"},
      {"ROUND(1234.5678, -2)", "N:1200/0"},
      {"INT(-3.7)", "N:-3/0"},
      {"ABS(CENA)", "N:123.4/2"},
      {"MAX(1, 2)", "N:2/0"},
      {"MIN(DATA, DATA_AKT)", "D:        "},
      {"MAX('a', 'b')", "C:b"},
      {"AT('lo', 'hello')", "N:4/0"},
      {"AT('x', 'hello')", "N:0/0"},
      {"AT('', 'hello')", "N:0/0"},
      {"SUBS('abc', 2)", "ERR"},
  };
  for (const auto& [text, want] : cases) {
    const std::string got = Run(text);
    if (want == "ERR") EXPECT_EQ(got.substr(0, 4), "ERR:") << text;
    else EXPECT_EQ(got, want) << text;
  }
  // Compared against Today(), so the two could differ only when the test runs across midnight.
  EXPECT_EQ(Run("DATE()"), "D:" + Dtos(Today()));
  // Century on switches DTOC to four-digit years. TearDown restores the setting.
  GetSettings().century = true;
  EXPECT_EQ(Run("DTOC(DATA)"), "C:2024.03.15");
}

// Every case compiles and fails only at evaluation, with kArg, the fixed description "Argument
// error", and an operation naming the operator or function. For the nil argument of DESCEND the
// operation is not checked.
TEST_F(ExprTest, TypeErrorsNameTheOperator) {
  const std::pair<const char*, const char*> cases[] = {
      {"1+'a'", "+"},          {"'a'-1", "-"},         {"DATA+DATA", "+"},     {"'a'*2", "*"},
      {"-'a'", "-"},           {".NOT. 1", ".NOT."},    {"1 .AND. .T.", ".AND."}, {".F. .OR. 1", ".OR."},
      {"1 < 'a'", "<"},        {"DATA = 1", "="},       {"1 $ 'a'", "$"},       {"UPPER(1)", "UPPER"},
      {"SUBSTR('a', 'b')", "SUBSTR"}, {"IIF(1, 2, 3)", "IIF"}, {"DTOS('x')", "DTOS"},
      {"MAX(1, 'a')", "MAX"},  {"DESCEND(M->NOTHING)", "x"},
  };
  // Added as a nil value, so "M->NOTHING" resolves at compile time.
  r_.Set("M", "NOTHING", Value());
  for (const auto& [text, op] : cases) {
    auto e = Expr::Compile(text, &r_);
    ASSERT_TRUE(e.ok()) << text << " " << e.status().ToString();
    Value v;
    Status st = e->Eval(&v);
    ASSERT_FALSE(st.ok()) << text;
    EXPECT_EQ(st.gen_code(), GenCode::kArg) << text;
    EXPECT_EQ(st.info().description, "Argument error");
    if (std::string(op) != "x") {
      EXPECT_EQ(st.info().operation, op) << text;
    }
  }
  // A condition must be logical.
  auto e = Expr::Compile("FIELD->STANAKT", &r_);
  // EvalBool requires a logical result and gives kDataType for a number.
  ASSERT_TRUE(e.ok());
  bool b = true;
  EXPECT_EQ(e->EvalBool(&b).gen_code(), GenCode::kDataType);
  auto c = Expr::Compile("FIELD->STANAKT > 5", &r_);
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c->EvalBool(&b).ok());
  EXPECT_TRUE(b);
}

// Positions are 1-based. A failure at the end reports the text length plus one ("1 +" gives 4,
// "FIELD->" gives 8). Unknown names point at the start of the first identifier, and arity errors
// point at the function name.
TEST_F(ExprTest, CompileErrors) {
  struct Case {
    const char* text;
    GenCode gen;
    const char* position;  // expected in the description
  } cases[] = {
      {"", GenCode::kSyntax, "position 1"},
      {"1 +", GenCode::kSyntax, "position 4"},
      {"(1", GenCode::kSyntax, "position 3"},
      {"1)", GenCode::kSyntax, "position 2"},
      {"'abc", GenCode::kSyntax, "position 1"},
      {"1 @ 2", GenCode::kSyntax, "position 3"},
      {"a .XOR. b", GenCode::kSyntax, "position 3"},
      {"FIELD->", GenCode::kSyntax, "position 8"},
      {"UPPER('a',)", GenCode::kSyntax, "position 11"},
      {"UPPER('a' 'b')", GenCode::kSyntax, "position 11"},
      {"NOSUCH", GenCode::kNoVar, "position 1"},
      {"MAGAZYN + KM->NOSUCH", GenCode::kNoVar, "position 11"},
      {"NOSUCHFN(1)", GenCode::kNoFunc, "position 1"},
      {"UPPER()", GenCode::kArg, "position 1"},
      {"SUBSTR('a',1,2,3)", GenCode::kArg, "position 1"},
  };
  for (const auto& c : cases) {
    auto e = Expr::Compile(c.text, &r_);
    ASSERT_FALSE(e.ok()) << c.text;
    EXPECT_EQ(e.status().gen_code(), c.gen) << c.text << ": " << e.status().ToString();
    EXPECT_NE(e.status().info().description.find(c.position), std::string::npos)
        << c.text << ": " << e.status().ToString();
  }
  // Without a binder every name is unknown.
  EXPECT_EQ(Expr::Compile("MAGAZYN", nullptr).status().gen_code(), GenCode::kNoVar);
  // An expression that was never compiled fails instead of crashing.
  Expr empty;
  // A default-constructed Expr is invalid, and Eval on it returns an error status.
  Value v;
  EXPECT_FALSE(empty.valid());
  EXPECT_FALSE(empty.Eval(&v).ok());
}

// Paren, NOT, minus and call nesting of thousands of levels exceed the parser's nesting count. The
// 10001-term chain never recurses per operator but is stopped by the tree-depth check. All of them
// fail with kLimit.
TEST_F(ExprTest, HostileInputsFailCleanly) {
  const std::string deep_parens = std::string(10000, '(') + "1" + std::string(10000, ')');
  const std::string deep_not = std::string(10000, '!') + ".T.";
  const std::string deep_minus = std::string(10000, '-') + "1";
  std::string long_chain = "1";
  for (int i = 0; i < 10000; ++i) long_chain += "+1";
  std::string deep_calls;
  for (int i = 0; i < 5000; ++i) deep_calls += "UPPER(";
  deep_calls += "'a'" + std::string(5000, ')');
  for (const std::string& text : {deep_parens, deep_not, deep_minus, long_chain, deep_calls}) {
    auto e = Expr::Compile(text, &r_);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.status().gen_code(), GenCode::kLimit) << e.status().ToString();
  }
  // Moderate nesting is fine, and so is a chain just inside the depth limit.
  EXPECT_EQ(Run(std::string(100, '(') + "1" + std::string(100, ')')), "N:1/0");
  // 500 terms stays within the depth limit and evaluates to 500.
  std::string chain = "1";
  for (int i = 1; i < 500; ++i) chain += "+1";
  EXPECT_EQ(Run(chain), "N:500/0");
  // String results are capped.
  for (const char* text : {"REPLICATE('abc', 100000)", "REPLICATE('x', 10**300)", "SPACE(70000)",
                           "PADL('a', 65536)", "SPACE(40000)+SPACE(40000)", "SPACE(40000)-SPACE(40000)"}) {
    auto e = Expr::Compile(text, &r_);
    ASSERT_TRUE(e.ok()) << text;
    Value v;
    Status st = e->Eval(&v);
    EXPECT_EQ(st.gen_code(), GenCode::kLimit) << text << " " << st.ToString();
  }
  EXPECT_EQ(Run("LEN(SPACE(65535))"), "N:65535/0");
  // Non-finite numbers go through every function without trouble.
  for (const char* text : {"STR(10**400)", "CHR(0*(10**400))", "SPACE(-(10**400))", "SUBSTR('abc', 10**400)",
                           "ROUND(10**400, 2)", "INT(-(10**400))", "CTOD('')+(10**400)"})
    EXPECT_NE(Run(text).substr(0, 4), "ERR:") << text;
}

// Random token soup: whatever compiles must evaluate without crashing.
TEST_F(ExprTest, RandomInputsNeverCrash) {
  // Some pieces are half tokens, such as a lone quote, "->" or ".", so lexer errors are exercised
  // too.
  const char* pieces[] = {"(", ")", ",", "+", "-", "*", "/", "%", "**", "^", "=", "==", "!=", "<", ">", "$",
                          "!", ".AND.", ".OR.", ".NOT.", ".T.", ".F.", "1", "2.5", "0", "'ab'", "[x]", "\"\"",
                          "MAGAZYN", "FIELD->STANAKT", "DATA", "NOTKA", "FLAG", "M->LIMIT", "UPPER(", "STR(",
                          "SUBSTR(", "IIF(", "DESCEND(", "DTOS(", "CTOD(", "VAL(", "REPLICATE(", "PADC(", "MAX(",
                          "EMPTY(", "ROUND(", "STRZERO(", "AT(", "-10**400", "'\xff'", "\x01", "->", ".", "'"};
  // A fixed seed makes every run produce the same inputs.
  std::mt19937 rng(1234);
  int compiled = 0;
  for (int i = 0; i < 30000; ++i) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
    auto e = Expr::Compile(text, &r_);
    if (!e.ok()) continue;
    ++compiled;
    Value v;
    (void)e->Eval(&v);
    (void)e->Eval(&v);  // scratch values left by the first run must not matter
  }
  // Shows that the token soup compiles often enough for evaluation to be exercised, not just parse
  // failures.
  EXPECT_GT(compiled, 500);
  // Raw bytes as well.
  for (int i = 0; i < 20000; ++i) {
    // Up to 19 random bytes, zero bytes included.
    std::string text(rng() % 20, '\0');
    for (char& c : text) c = static_cast<char>(rng());
    auto e = Expr::Compile(text, &r_);
    if (e.ok()) {
      Value v;
      (void)e->Eval(&v);
    }
  }
}

TEST_F(ExprTest, EvaluatesRepeatedlyWithChangingValues) {
  // With FLAG true the result is UPPER(NAZWA); with FLAG false it is STR(STANAKT), where 10 with 3
  // decimals at width 12 gives "      10.000".
  auto e = Expr::Compile("IIF(FLAG, UPPER(NAZWA), STR(STANAKT)) + '|'", &r_);
  ASSERT_TRUE(e.ok());
  Value v;
  ASSERT_TRUE(e->Eval(&v).ok());
  EXPECT_EQ(v.str(), "\xa4KA ZIELONA      |");
  r_.Set("FLAG", Value::Logical(false));
  ASSERT_TRUE(e->Eval(&v).ok());
  EXPECT_EQ(v.str(), "      10.000|");
  // Moving an Expr keeps it usable.
  Expr moved = std::move(e.value());
  // Only the moved-to object is used from here on, and it keeps its source text.
  ASSERT_TRUE(moved.Eval(&v).ok());
  EXPECT_EQ(moved.text(), "IIF(FLAG, UPPER(NAZWA), STR(STANAKT)) + '|'");
}

// AsSlices succeeds only for a single character field or a "+" concatenation of them that
// FakeRecord can slice. Literals, functions, text minus, aliased fields, numbers and comparisons
// all make it fail. A failed call leaves the vector empty even when it held entries before.
TEST_F(ExprTest, AsSlicesOnlyForConcatenatedCharacterFields) {
  auto e = Expr::Compile("FIELD->MAGAZYN+FIELD->SWW", &r_);
  ASSERT_TRUE(e.ok());
  std::vector<Expr::Slice> slices;
  ASSERT_TRUE(e->AsSlices(&slices));
  ASSERT_EQ(slices.size(), 2u);
  std::string joined;
  // base points to the buffer's start pointer, so it is read at use time.
  for (const auto& s : slices) joined.append(*s.base + s.offset, s.len);
  EXPECT_EQ(joined, "01SWW0002   ");

  ASSERT_TRUE(Expr::Compile("KLIENT", &r_)->AsSlices(&slices));
  EXPECT_EQ(slices.size(), 1u);
  for (const char* text : {"UPPER(FIELD->NAZWA)", "FIELD->MAGAZYN+'x'", "MAGAZYN-SWW", "KM->SWW+MAGAZYN",
                           "MAGAZYN+DTOS(DATA)", "STANAKT+REZFA", "(MAGAZYN+SWW)=MAGAZYN"}) {
    auto x = Expr::Compile(text, &r_);
    ASSERT_TRUE(x.ok()) << text;
    slices.assign(3, Expr::Slice{});
    EXPECT_FALSE(x->AsSlices(&slices)) << text;
    EXPECT_TRUE(slices.empty()) << text;
  }
}

// The calls counter shows that each call in the text runs exactly once: 4*2 + 1*3 = 11. The type
// check inside the function surfaces as an evaluation error, while wrong argument counts fail at
// compile time.
TEST_F(ExprTest, HostFunctions) {
  int calls = 0;
  RegisterFunction("twice", 1, 2, [&calls](std::span<const Value> args, Value* out) {
    ++calls;
    if (!args[0].is_num()) return Status::Error(GenCode::kArg, sub::kExprArgType, "TWICE needs a number");
    *out = Value::Num(args[0].num() * (args.size() > 1 ? args[1].num() : 2));
    return Status::Ok();
  });
  EXPECT_EQ(Run("TWICE(4)+Twice(1, 3)"), "N:11/0");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Run("TWICE('x')").substr(0, 4), "ERR:");
  EXPECT_EQ(Expr::Compile("TWICE()", &r_).status().gen_code(), GenCode::kArg);
  EXPECT_EQ(Expr::Compile("TWICE(1,2,3)", &r_).status().gen_code(), GenCode::kArg);

  // A compiled expression keeps the function it was compiled with.
  auto e = Expr::Compile("TWICE(5)", &r_);
  // Compiled before the new registration, so it still doubles 5 to 10. A fresh compile picks up
  // the new function, whose result is -1.
  ASSERT_TRUE(e.ok());
  RegisterFunction("TWICE", 1, 1, [](std::span<const Value>, Value* out) {
    *out = Value::Num(-1);
    return Status::Ok();
  });
  Value v;
  ASSERT_TRUE(e->Eval(&v).ok());
  EXPECT_EQ(v.num(), 10);
  EXPECT_EQ(Run("TWICE(5)"), "N:-1/-1");

  // The thrown exception comes back from Run as an error status instead of escaping the test.
  RegisterFunction("THROWS", 0, 0, [](std::span<const Value>, Value*) -> Status { throw 42; });
  EXPECT_EQ(Run("THROWS()").substr(0, 4), "ERR:");
}

}  // namespace
}  // namespace xb
