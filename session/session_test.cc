/*
 * Tests the session's variable scoping, its callback registry and its call stack, each on a fresh
 * ShellFixture session. Procedure objects serve as scope guards. Constructing one pushes a frame;
 * destroying it pops that frame and the privates declared while it was current. Nested blocks here
 * therefore stand for nested calls.
 */
#include "session/session.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/shell_testing.h"

namespace shell {
namespace {

using testing::ShellFixture;
using xb::Value;

TEST(VariablesTest, PrivatesLiveInTheirProcedureAndAreSeenByCallees) {
  ShellFixture f;
  Session& s = f.session();
  Variables& v = s.vars();
  v.Public("s_pub", Value::Char("publiczna"));
  {
    Procedure outer(s, "ZEWN");
    v.Private("WSK_KON", Value::Logical(true));
    v.Set("nowa", Value::Num(1));  // undeclared: a private of ZEWN
    {
      Procedure inner(s, "WEWN");
      EXPECT_TRUE(v.Logical("wsk_kon")) << "the caller's private is visible";
      v.Set("WSK_KON", Value::Logical(false));  // assigns the caller's
      v.Private("NOWA", Value::Num(2));          // hides it for a while
      EXPECT_EQ(v.Get("nowa").num(), 2);
      v.Set("S_PUB", Value::Char("zmieniona"));
    }
    EXPECT_FALSE(v.Logical("WSK_KON", true));
    EXPECT_EQ(v.Get("NOWA").num(), 1) << "the hiding private died with WEWN";
  }
  // Once ZEWN's frame is gone, both its privates are gone too. The public that WEWN changed keeps
  // its new value, and a missing name reads as nil or as the given default. Depth returns to 1
  // with no Procedure alive.
  EXPECT_FALSE(v.Exists("WSK_KON"));
  EXPECT_FALSE(v.Exists("NOWA"));
  EXPECT_EQ(v.Text("S_PUB"), "zmieniona");
  EXPECT_TRUE(v.Get("BRAK").is_nil());
  EXPECT_EQ(v.Text("BRAK", "x"), "x");
  EXPECT_EQ(v.depth(), 1u);
}

TEST(CallbacksTest, FoundByNameInAnyCaseAndChangeTheirArguments) {
  ShellFixture f;
  Session& s = f.session();
  s.callbacks().Register("Ds_Robkk", [](Session&, std::vector<Value>& args) {
    args[0] = Value::Num(args[0].num() + 1);
    return Value::Logical(true);
  });
  // Registered as "Ds_Robkk" and found as "DS_ROBKK", so lookup ignores case. The callback gets
  // the argument vector by reference, so 41 comes back as 42.
  const Callback* fn = s.callbacks().Find("DS_ROBKK");
  ASSERT_NE(fn, nullptr);
  std::vector<Value> args = {Value::Num(41)};
  EXPECT_TRUE((*fn)(s, args).logical());
  EXPECT_EQ(args[0].num(), 42);
  EXPECT_FALSE(s.callbacks().Has("Ds_Inna"));
}

TEST(ProcedureTest, CallStackAndTheStackOfAnUnwindingException) {
  ShellFixture f;
  Session& s = f.session();
  try {
    Procedure a(s, "mzktl3", 10);
    Procedure b(s, "KONTROLE", 20);
    b.At(25);
    ASSERT_EQ(s.call_stack().size(), 2u);
    EXPECT_EQ(s.call_stack()[0].name, "MZKTL3");
    EXPECT_EQ(s.call_stack()[1].line, 25);
    Procedure c(s, "SPOJ", 30);
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  // The throw unwinds c, b and a, which empties the call stack. The fault stack keeps all three
  // frames in call order, SPOJ last, until the next Procedure starts.
  EXPECT_TRUE(s.call_stack().empty());
  ASSERT_EQ(s.fault_stack().size(), 3u) << "kept as it stood at the throw";
  EXPECT_EQ(s.fault_stack()[2].name, "SPOJ");
  Procedure next(s, "NEXT");
  EXPECT_TRUE(s.fault_stack().empty()) << "a procedure starting means the exception was handled";
}

}  // namespace
}  // namespace shell
