/*
 * Tests of the process-wide start: the defaults with no "DODPAR.MEM", its options replacing
 * defaults only when of the same type, a damaged options file raising a RuntimeError, the error
 * report reading the registry store through its hook, and the start of work of a module. Each
 * EnvironmentTest makes its own temporary directory current, so the options file it writes is the
 * one the session finds.
 */
#include "shell/environment.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "shell/errors.h"
#include "shell/memfile.h"
#include "shell/menus.h"
#include "shell/shell_testing.h"
#include "xbase/expr.h"

namespace shell {
namespace {

using testing::InDirectory;
using testing::ShellFixture;
using xb::Value;

// Renders a value as the expected strings spell it; numbers are cut to whole numbers through long,
// so 25.0 shows as "25".
std::string Show(const Value& v) {
  if (v.is_char()) return "\"" + v.str() + "\"";
  if (v.is_logical()) return v.logical() ? ".T." : ".F.";
  if (v.is_num()) return std::to_string(static_cast<long>(v.num()));
  return "NIL";
}

class EnvironmentTest : public ::testing::Test {
 protected:
  // dir_ is declared before cwd_, so it is built first and its path exists when cwd_ enters it.
  EnvironmentTest() : cwd_(dir_.path()) {}
  void WriteOptions(const std::vector<MemVariable>& vars) {
    ASSERT_TRUE(WriteMemFile(dir_.File("DODPAR.MEM"), vars).ok());
  }
  std::string Var(Session& s, const char* name) { return Show(s.vars().Get(name)); }

  xb::testing::TempDir dir_;
  InDirectory cwd_;
};

TEST_F(EnvironmentTest, DefaultsWithoutOptions) {
  // The settings are put at other values first (EPOCH 1900, not 1930), so the checks below show
  // that the start of work set them.
  xb::GetSettings() = xb::Settings{false, true, true, 1900, true};
  ShellFixture f;
  Session& s = f.session();
  const struct {
    const char* name;
    const char* value;
  } want[] = {
      {"S", "\"Kelvora\""},       {"MEMMEMO", ".F."},        {"MAXHASLO", "25"},          {"IND", "\"NTX\""},
      {"PRNBELL", "1"},           {"PRNDW", "\"W\""},        {"PRNELITE", "\"chr(27)+\"M\"\""},
      {"PRNKONDE", "\"chr(15)\""}, {"PRNLW", "65"},          {"PRNNORMA", "\"chr(18)\""}, {"PRNPAP", "\"C\""},
      {"PRNPRN", "\"LPT1\""},     {"PRNPRZER", "2"},         {"PRNTF", "5"},              {"PRNTR", "5"},
      {"PRNWYS", ".T."},          {"DODMOUSEBTN", "1002"},   {"DODMOUSEBTNREV", "1004"},  {"DODMOUSEMOVE", ".T."},
      {"DODMOUSEDBL", "1006"},    {"DODMOUSEDBLREV", "1007"}, {"FLAGMTEWID", ".F."},      {"FLAGPRNDFLT", ".T."},
  };
  for (const auto& w : want) EXPECT_EQ(Var(s, w.name), w.value) << w.name;
  const xb::Settings& st = xb::GetSettings();
  EXPECT_TRUE(st.deleted_hidden);
  EXPECT_FALSE(st.exact);
  EXPECT_FALSE(st.century);
  EXPECT_EQ(st.epoch, 1930);
  // Publics: they outlive every procedure.
  { Procedure p(s, "X"); }
  EXPECT_EQ(Var(s, "PRNTR"), "5");
}

TEST_F(EnvironmentTest, OptionsOfDodparReplaceTheirDefaultsWhenOfTheSameType) {
  WriteOptions({{"DODBELL", Value::Num(3)},
                {"DODPRZER", Value::Num(0)},
                {"DODTF", Value::Num(30)},
                {"DODTR", Value::Char("10")},  // not seconds: ignored
                {"DODMTEWID", Value::Logical(true)},
                {"DODPRNDFLT", Value::Logical(false)},
                {"DODINNE", Value::Char("x")}});
  ShellFixture f;
  Session& s = f.session();
  EXPECT_EQ(Var(s, "PRNBELL"), "3");
  EXPECT_EQ(Var(s, "PRNPRZER"), "0");
  EXPECT_EQ(Var(s, "PRNTF"), "30");
  EXPECT_EQ(Var(s, "PRNTR"), "5");
  EXPECT_EQ(Var(s, "FLAGMTEWID"), ".T.");
  EXPECT_EQ(Var(s, "FLAGPRNDFLT"), ".F.");
  EXPECT_EQ(Var(s, "DODINNE"), "\"x\"");
}

TEST_F(EnvironmentTest, ADamagedOptionsFileIsARunTimeError) {
  // Twenty 'D' bytes under a lowercase name; the expected throw shows the file is still found as
  // the options file.
  std::ofstream(dir_.File("dodpar.mem"), std::ios::binary) << std::string(20, 'D');
  // Building the fixture runs the start of work, which reads the options file.
  EXPECT_THROW(ShellFixture f, RuntimeError);
}

// The error report lists the user's registry store, values that are not
// text as "?".
TEST_F(EnvironmentTest, TheErrorReportSeesTheRegistryStore) {
  ShellFixture f;
  platform::Registry registry(platform::Registry::DefaultPath());
  ASSERT_TRUE(registry.WriteText("WINDOWS\\MZKTL", "A0 "));
  ASSERT_TRUE(registry.WriteOther("PRINTERS\\MZ", std::string("\x01\x02", 2)));
  // Connected after the two values are written; they come back in the order written, the non-text
  // one as "?".
  ConnectConfiguration(f.session());
  ASSERT_TRUE(f.session().hooks().registry_values);
  const std::vector<RegistryValue> listed = f.session().hooks().registry_values();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name + "=" + listed[0].value, "WINDOWS\\MZKTL=A0 ");
  EXPECT_EQ(listed[1].name + "=" + listed[1].value, "PRINTERS\\MZ=?");
}

// The start of work of the running module: the system's start hook once,
// the module code set from the system code when empty, the parameter
// definitions created.
TEST(StartOfWorkTest, TheModuleStarts) {
  testing::Installation inst;
  InDirectory cwd(inst.root());
  ShellFixture f("{Wait}{Esc}T", inst.root());
  Session& s = f.session();
  int starts = 0;
  s.callbacks().Register("XXSTART", [&starts](Session&, std::vector<Value>&) {
    ++starts;
    return Value();
  });
  s.identity().system_code = "XX";
  s.identity().module_code = "";
  // The second start returns false, and the counter shows the "XXSTART" hook ran only once.
  ASSERT_TRUE(StartOfWork(s));
  EXPECT_FALSE(StartOfWork(s));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(s.identity().module_code, "XX");
  EXPECT_TRUE(std::filesystem::exists(inst.File("WPARDEF.INI")));
  EXPECT_EQ(f.Line(0).substr(0, 2), "XX");
}

}  // namespace
}  // namespace shell
