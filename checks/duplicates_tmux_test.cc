// The duplicate check from the operator's chair: build/mzktl in tmux on a
// demo installation, from the checks menu through the choice of the
// document lines to the list window, a print of the list into a file, and
// back; afterwards no file of the run is left in the data directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "console/tmux_testing.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace checks {
namespace duplicates_tmux_test {
namespace {

using console::testing::TmuxSession;

constexpr int kCheckMs = 30000;

std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The records of the planted line written twice ("001/WZ-/25/0000010/   1"),
// in record order.
std::vector<uint32_t> RecordsOf(const std::string& obrp, const std::string& line) {
  std::vector<uint32_t> out;
  auto t = xb::Table::Open(obrp, {.mode = xb::ShareMode::kShared, .read_only = true});
  EXPECT_TRUE(t.ok());
  for (uint32_t r = 1; t.ok() && r <= (*t)->RecCount(); ++r) {
    EXPECT_TRUE((*t)->GoTo(r).ok());
    const auto f = [&](const char* name) { return std::string((*t)->FieldBytes((*t)->FieldIndex(name))); };
    if (f("MAGAZYN") + "/" + f("RODZDOK") + f("PRZYROZ") + "/" + Trimmed(f("NRDOK")) + "/" + f("POZYCJA") == line)
      out.push_back(r);
  }
  return out;
}

TEST(DuplicatesInTmuxTest, ListsThePlantedLineAndPrintsIt) {
  if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const checks::testing::DemoInstallation inst(30, 300, 7);
  const std::string dir = inst.data();
  const std::string& root = inst.root();

  std::string planted;
  {
    std::ifstream faults(root + "/FAULTS.txt");
    for (std::string line; std::getline(faults, line);) {
      if (line.rfind("DUPLIKAT\tduplicate=", 0) == 0) planted = line.substr(19, line.find('\t', 19) - 19);
    }
  }
  ASSERT_FALSE(planted.empty());
  const std::vector<uint32_t> records = RecordsOf(dir + "OBRP.DBF", planted);
  ASSERT_EQ(records.size(), 2u);
  // The row from column 2: warehouse, kind, direction, number, line number,
  // the later record and the first.
  std::string document = planted.substr(4, 3) + planted.substr(8, planted.rfind('/') - 8);
  document.resize(13, ' ');
  char row[96];
  std::snprintf(row, sizeof row, "%-5s  %-20s %10u %10u", planted.substr(0, 3).c_str(),
                (document + " " + planted.substr(planted.size() - 4)).c_str(), records[1], records[0]);

  const auto terminal = inst.Terminal("mz-duplicates-test");
  TmuxSession& tmux = *terminal;
  checks::testing::LogInToTheMainMenu(tmux);
  if (HasFatalFailure()) return;

  tmux.Keys("1");
  ASSERT_TRUE(tmux.WaitForText("7 Kontrola duplikatów")) << tmux.Capture();
  tmux.Keys("7");
  ASSERT_TRUE(tmux.WaitForText("4.Pozycje dokumentów")) << tmux.Capture();
  tmux.Keys("Down Down Down Enter");
  ASSERT_TRUE(tmux.WaitForText("W - wydruk", kCheckMs)) << tmux.Capture();
  const std::string shown = tmux.Capture();
  EXPECT_NE(tmux.LineOf(shown, 4).find("Magazyn Dokument" + std::string(15, ' ') + "Nr rek.1   Nr rek.2"),
            std::string::npos)
      << shown;
  EXPECT_NE(tmux.LineOf(shown, 5).find(row), std::string::npos) << row << "\n" << shown;
  EXPECT_EQ(tmux.LineOf(shown, 6).find_first_of("0123456789"), std::string::npos) << "one finding\n" << shown;
  EXPECT_NE(shown.find("Strzałki, Home, End, PgUp ,PgDn - przeglądanie"), std::string::npos) << shown;
  // A run of its own: its findings and temporary index meanwhile.
  int own = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    own += e.path().filename().string().rfind("DUP", 0) == 0;
  EXPECT_GE(own, 3) << "the claim, the findings and the index";

  tmux.Keys("W");
  ASSERT_TRUE(tmux.WaitForText("Drukarka")) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find("Ekran"), std::string::npos) << tmux.Capture();
  tmux.Keys("Down Enter");
  ASSERT_TRUE(tmux.WaitForText("chcesz skierować wydruk")) << tmux.Capture();
  tmux.Keys("DUPY Enter");
  ASSERT_TRUE(tmux.WaitForText("Drukarka")) << tmux.Capture();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout("Drukarka")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("W - wydruk")) << "the list stays\n" << tmux.Capture();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout("W - wydruk")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("7 Kontrola duplikatów")) << tmux.Capture();
  checks::testing::LeaveFromASubmenu(tmux, "7 Kontrola duplikatów");
  if (HasFatalFailure()) return;

  const std::string printed = xb::testing::ReadAll(root + "/DUPY.PRN");
  EXPECT_NE(printed.find("Duplikaty"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\r\n  " + std::string(row) + "\r\n"), std::string::npos) << printed;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string().rfind("DUP", 0), 0u) << e.path();
}

}  // namespace
}  // namespace duplicates_tmux_test
}  // namespace checks
