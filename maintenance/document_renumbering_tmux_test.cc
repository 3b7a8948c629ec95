// The renumbering of documents from the operator's chair: build/mzktl in
// tmux on a demo installation, from "2 Funkcje odbudowy bazy" and
// "1 Częściowe odtwarzanie kartotek" to item G, its notice and its box of
// six fields; afterwards the transfers issued from warehouse 001 carry
// their new numbers, their counterparts the references to them, the
// registry the last one, and the journal the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "console/tmux_testing.h"
#include "xbase/table.h"

namespace maintenance {
namespace document_renumbering_tmux_test {
namespace {

using console::testing::TmuxSession;

constexpr const char* kMenuItem = "G Przenumerowanie dokumentów";

std::string Trim(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

// "WH/TYPE+/NUMBER>REFERENCE" of every live header of transfers.
std::vector<std::string> Transfers(const checks::testing::DemoInstallation& inst) {
  auto t = xb::Table::Open(inst.data() + "OBRN.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
  EXPECT_TRUE(t.ok());
  std::vector<std::string> out;
  for (uint32_t r = 1; t.ok() && r <= (*t)->RecCount(); ++r) {
    EXPECT_TRUE((*t)->GoTo(r).ok());
    if ((*t)->Deleted() || (*t)->Get("RODZDOK").str() != "MM") continue;
    out.push_back((*t)->Get("MAGAZYN").str() + "/MM" + (*t)->Get("PRZYROZ").str() + "/" +
                  Trim((*t)->Get("NRDOK").str()) + ">" + Trim((*t)->Get("NRFAKTURY").str().substr(0, 10)));
  }
  return out;
}

TEST(DocumentRenumberingInTmuxTest, RenumbersTheTransfersOfAWarehouseWithTheirCounterparts) {
  if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const checks::testing::DemoInstallation inst(40, 400, 11);
  const std::vector<std::string> before = Transfers(inst);
  // What the run is to make of them: 001's issues 1 to 5 become 101 to 105,
  // and the receipts in the other warehouse that name them follow.
  std::vector<std::string> expected;
  const auto moved = [](const std::string& number) {
    return number >= "25/0000001" && number <= "25/0000005" ? "25/00001" + number.substr(8) : number;
  };
  for (const std::string& t : before) {
    const size_t to = t.find('>');
    const std::string head = t.substr(0, 8), number = t.substr(8, to - 8), reference = t.substr(to + 1);
    if (head == "001/MM-/") expected.push_back(head + moved(number) + ">" + reference);
    else expected.push_back(head + number + ">" + reference);
  }
  ASSERT_GE(before.size(), 5u);

  const auto terminal = inst.Terminal("mz-renumbering-test");
  TmuxSession& tmux = *terminal;
  checks::testing::LogInToTheMainMenu(tmux);
  if (HasFatalFailure()) return;
  tmux.Keys("2");
  ASSERT_TRUE(tmux.WaitForText("2 Pełne odtworzenie kartotek")) << tmux.Capture();
  tmux.Keys("1");
  ASSERT_TRUE(tmux.WaitForText(kMenuItem)) << tmux.Capture();
  tmux.Keys("G");
  ASSERT_TRUE(tmux.WaitForText("Funkcja przenumeruje dokumenty z podanego zakresu")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("typ dok.:")) << tmux.Capture();
  for (const char* label : {"znak:", "magazyn:", "od numeru:", "do numeru:", "nowy nr:"}) {
    EXPECT_NE(tmux.Capture().find(label), std::string::npos) << label << "\n" << tmux.Capture();
  }
  tmux.Keys("mm Enter - Enter 001 Enter 25/0000001 Enter 25/0000005 Enter 25/0000101 Enter");
  ASSERT_TRUE(tmux.WaitWithout("nowy nr:")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText(kMenuItem)) << tmux.Capture();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout(kMenuItem)) << tmux.Capture();
  checks::testing::LeaveFromASubmenu(tmux, "2 Pełne odtworzenie kartotek");
  if (HasFatalFailure()) return;

  const std::vector<std::string> after = Transfers(inst);
  ASSERT_EQ(after.size(), before.size());
  size_t renumbered = 0, told = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    const std::string head = before[i].substr(0, 8);
    if (head == "001/MM-/") {
      EXPECT_EQ(after[i], expected[i]);
      renumbered += after[i] != before[i] ? 1 : 0;
      // Its counterpart names the new number.
      const std::string number = after[i].substr(8, after[i].find('>') - 8);
      const std::string old = before[i].substr(8, before[i].find('>') - 8);
      for (size_t j = 0; j < before.size(); ++j) {
        if (before[j].compare(0, 8, "001/MM-/") == 0 || before[j].compare(4, 3, "MM+") != 0) continue;
        if (before[j].substr(before[j].find('>') + 1) == old && after[j] != before[j]) {
          EXPECT_EQ(after[j].substr(after[j].find('>') + 1), number) << after[j];
          ++told;
        }
      }
    } else if (before[i].compare(4, 3, "MM+") != 0) {
      EXPECT_EQ(after[i], before[i]);
    }
  }
  EXPECT_EQ(renumbered, 5u);
  EXPECT_GT(told, 0u) << "the receiving halves follow";
  EXPECT_EQ(inst.Verify({{"OBRN.DBF", {"OBRN.NTX", "OBRNK.NTX", "OBRNO.NTX"}},
                         {"OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}},
                         {"DOKNR.DBF", {"DOKNR.NTX"}}}),
            "");
  const std::string run = checks::testing::LastRun(inst);
  ASSERT_FALSE(run.empty());
  const checks::testing::Ran runs = inst.Batch({"journal", "--format", "csv"});
  EXPECT_NE(runs.out.find(",NRDOKUM,"), std::string::npos) << runs.out;
}

}  // namespace
}  // namespace document_renumbering_tmux_test
}  // namespace maintenance
