/*
 * Tests the parameter files against a temporary installation: how the definitions are seeded, how
 * values are routed to the operator or to the system, and how writes that are undefined or hold a
 * line end are refused.
 */
#include "shell/wpar.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shell/ini.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

using testing::Installation;
using testing::ShellFixture;
using xb::testing::ReadAll;

class WparTest : public ::testing::Test {
 protected:
  // inst_ is declared before f_, so the installation exists before the fixture is built on its
  // root.
  WparTest() : f_("", inst_.root()) {}
  Session& s() { return f_.session(); }
  Installation inst_;
  ShellFixture f_;
};

TEST_F(WparTest, AMissingDefinitionsFileIsCreatedWithTheTenParameters) {
  ASSERT_TRUE(EnsureParameterDefinitions(s()));
  const std::optional<IniFile> ini = ReadIniFile(inst_.File("WPARDEF.INI"));
  ASSERT_TRUE(ini.has_value());
  EXPECT_EQ(ini->Sections(), (std::vector<std::string>{"CARD", "MENU", "PARAMS", "CALEND", "MAIL", "SHORT",
                                                        "PRINTERS", "PASSWORDS", "WINFONT", "PRNRAP"}));
  const std::string text = ReadAll(inst_.File("WPARDEF.INI"));
  // The first section is checked byte for byte: CRLF line ends, an empty WARTOSC and a blank line
  // before the next section.
  EXPECT_EQ(text.substr(0, text.find("[MENU]")), "[CARD]\r\nPOZIOM=U\r\nUPRAWNIENIA=5\r\nTYP_DANYCH=A\r\nWARTOSC=\r\n\r\n");
  EXPECT_NE(text.find("[PASSWORDS]\r\nPOZIOM=S\r\nUPRAWNIENIA=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("[PRNRAP]\r\nPOZIOM=UH\r\n"), std::string::npos);

  // An installation's own definitions are left as they are.
  std::ofstream(inst_.File("WPARDEF.INI"), std::ios::trunc) << "[CARD]\r\nPOZIOM=S\r\n";
  ASSERT_TRUE(EnsureParameterDefinitions(s()));
  EXPECT_EQ(ReadAll(inst_.File("WPARDEF.INI")), "[CARD]\r\nPOZIOM=S\r\n");
}

TEST_F(WparTest, ValuesGoToTheOperatorOrToTheSystem) {
  ASSERT_TRUE(EnsureParameterDefinitions(s()));
  // The lower-case "adam" lands in "UZYTK_ADAM", because the section name is upper-cased.
  ASSERT_TRUE(WriteParameter(s(), "PRINTERS", "A1 C4 LPT1", "adam"));
  ASSERT_TRUE(WriteParameter(s(), "printers", "A1 C4 LPT2"));
  ASSERT_TRUE(WriteParameter(s(), "PASSWORDS", "A0 ", "ADAM"));  // kept system-wide
  // The operator's section comes first in the file because it was the first one written. PASSWORDS
  // sits in SYSTEM even though "ADAM" was given.
  EXPECT_EQ(ReadAll(inst_.File("WPARVAL.INI")),
            "[UZYTK_ADAM]\r\nPRINTERS=A1 C4 LPT1\r\n\r\n[SYSTEM]\r\nPRINTERS=A1 C4 LPT2\r\nPASSWORDS=A0 \r\n");

  EXPECT_EQ(ReadParameter(s(), "PRINTERS", "ADAM"), "A1 C4 LPT1");
  EXPECT_EQ(ReadParameter(s(), "PRINTERS", "EWA"), "A1 C4 LPT2") << "the system's value";
  EXPECT_EQ(ReadParameter(s(), "PRINTERS"), "A1 C4 LPT2");
  EXPECT_EQ(ReadParameter(s(), "MENU", "ADAM"), "") << "the definition's WARTOSC";
  EXPECT_FALSE(ReadParameter(s(), "NOSUCH").has_value());
  // "Adam" finds the same section, and the keys come back as they are written in the file.
  EXPECT_EQ(ReadOperatorParameters(s(), "Adam"), (std::map<std::string, std::string>{{"PRINTERS", "A1 C4 LPT1"}}));
}

TEST_F(WparTest, WritingAnUndefinedParameterIsRefused) {
  ASSERT_TRUE(EnsureParameterDefinitions(s()));
  // The Enter key is queued before the write, so the alert raised by the refusal can be dismissed.
  f_.Keys("{Enter}");
  EXPECT_FALSE(WriteParameter(s(), "PRINTER", "A0 ", "ADAM"));
  EXPECT_TRUE(f_.EverShown("Próba zapisu niezdefiniowanego parametru: PRINTER"));
  // The refusal happens before the values file is touched, so the file is never even created.
  EXPECT_FALSE(std::filesystem::exists(inst_.File("WPARVAL.INI")));

  // A line end would start a key or a section of its own for every reader.
  EXPECT_FALSE(WriteParameter(s(), "CARD", "A1 C3 a\r\n[SYSTEM]", "ADAM"));
  EXPECT_FALSE(std::filesystem::exists(inst_.File("WPARVAL.INI")));
}

}  // namespace
}  // namespace shell
