/*
 * Checks that an IniFile parsed from mixed CRLF and LF text finds sections and keys without regard
 * to case, keeps each key to its own section, and keeps comments and blank lines through Set,
 * Remove and RemoveSection, writing every line back with CRLF.
 */
#include "shell/ini.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(IniTest, ChangesKeepTheRestOfTheFile) {
  IniFile ini = IniFile::Parse("; register\r\n[A*MZKTL]\r\n1-24.03.15 10:00:00=ADAM\r\n\r\n[Other]\nkey = value \n");
  EXPECT_EQ(ini.Get("a*mzktl", "1-24.03.15 10:00:00"), "ADAM");
  EXPECT_EQ(ini.Get("OTHER", "KEY"), "value");
  EXPECT_FALSE(ini.Get("OTHER", "missing").has_value());
  EXPECT_FALSE(ini.Get("A*MZKTL", "key").has_value()) << "keys belong to their section";

  ini.Set("A*MZKTL", "2-24.03.15 10:01:00", "EWA");
  ini.Set("other", "KEY", "new");
  ini.Set("New", "x", "1");
  // A changed key is rewritten as key=value without spaces, a new key follows the section's last
  // key before its blank line, and a new section comes last after a blank line.
  EXPECT_EQ(ini.Text(),
            "; register\r\n[A*MZKTL]\r\n1-24.03.15 10:00:00=ADAM\r\n2-24.03.15 10:01:00=EWA\r\n\r\n"
            "[Other]\r\nkey=new\r\n\r\n[New]\r\nx=1\r\n");

  EXPECT_TRUE(ini.Remove("a*mzktl", "1-24.03.15 10:00:00"));
  EXPECT_FALSE(ini.Remove("a*mzktl", "1-24.03.15 10:00:00"));
  EXPECT_TRUE(ini.RemoveSection("OTHER"));
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"A*MZKTL", "New"}));
  EXPECT_EQ(ini.Keys("A*MZKTL"), std::vector<std::string>{"2-24.03.15 10:01:00"});
  EXPECT_EQ(ini.Text(), "; register\r\n[A*MZKTL]\r\n2-24.03.15 10:01:00=EWA\r\n\r\n[New]\r\nx=1\r\n");
}

}  // namespace
}  // namespace shell
