/*
 * Checks that each identity accessor ignores values that are not text, takes text and keeps it in
 * the session identity, and that registration finds the procedures by name without replacing
 * procedures registered earlier.
 */
#include "shell/config.h"

#include <gtest/gtest.h>

#include "shell/shell_testing.h"

namespace shell {
namespace {

using testing::ShellFixture;
using xb::Value;

TEST(ConfigTest, AnAccessorTakesOnlyAValueOfItsOwnType) {
  ShellFixture f;
  Session& s = f.session();
  using Accessor = Value (*)(Session&, const Value&);
  const struct {
    Accessor fn;
    const char* now;
  } accessors[] = {{GCFGNS, "MZ"},          {GCFGNSS, "MZKTL"},      {GCFGNSSS, "SKLAD-PRZEGLAD"},
                   {GCFGNSSSS, ""},         {GCFGINTERNAL, "810.034"}, {GCFGDATETIME, "18.12.14 15:10"}};
  for (const auto& a : accessors) {
    SCOPED_TRACE(a.now);
    // Number, logical, date and nil must each leave the starting value unchanged and still return
    // text.
    for (const Value& other : {Value::Num(5), Value::Logical(true), Value::Date(2460385), Value()}) {
      const Value got = a.fn(s, other);
      ASSERT_TRUE(got.is_char());
      EXPECT_EQ(got.str(), a.now);
    }
    EXPECT_EQ(a.fn(s, Value::Char("NEW")).str(), "NEW");
    // An empty call reads back the text just set, so every accessor ends holding NEW.
    EXPECT_EQ(a.fn(s, {}).str(), "NEW");
  }
  EXPECT_EQ(s.identity().module_code, "NEW") << "the identity is the store";
  EXPECT_EQ(GCFGLIBINTERNAL(s).str(), "810.031");
  EXPECT_EQ(GCFGLIBDATETIME(s).str(), "19.06.25 10:55");
}

TEST(ConfigTest, AccessorsAreFoundByName) {
  ShellFixture f;
  Session& s = f.session();
  RegisterConfigProcedures(s);
  // The lower-case name must find the procedure registered in upper case.
  const Callback* gcfgnss = s.callbacks().Find("gcfgnss");
  ASSERT_NE(gcfgnss, nullptr);
  std::vector<Value> args = {Value::Num(5)};
  EXPECT_EQ((*gcfgnss)(s, args).str(), "MZKTL");
  args = {Value::Char("M-C 15.01")};
  EXPECT_EQ((*s.callbacks().Find("GCFGNSSSS"))(s, args).str(), "M-C 15.01");
  args.clear();
  EXPECT_EQ((*s.callbacks().Find("GCFGLIBINTERNAL"))(s, args).str(), "810.031");

  // A procedure another part registered first is not replaced.
  ShellFixture g;
  // Registered before RegisterConfigProcedures runs, so the later registration must leave this one
  // answering 7.
  g.session().callbacks().Register("GCFGINFO", [](Session&, std::vector<Value>&) { return Value::Num(7); });
  RegisterConfigProcedures(g.session());
  EXPECT_EQ((*g.session().callbacks().Find("GCFGINFO"))(g.session(), args).num(), 7);
}

}  // namespace
}  // namespace shell
