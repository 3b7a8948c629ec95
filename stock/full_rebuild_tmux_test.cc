// The full rebuild of the cards from the operator's chair: build/mzktl in
// tmux on a demo installation, from the repairs menu through every step's
// questions to the print question, and back; afterwards the report holds
// the whole chain and the product cards add up to the stock cards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "console/tmux_testing.h"
#include "data/data_testing.h"
#include "xbase/cp852.h"
#include "xbase/table.h"

namespace stock {
namespace full_rebuild_tmux_test {
namespace {

using checks::testing::Answer;
using console::testing::TmuxSession;

// A longer wait in milliseconds (one minute), given to Answer only for the three prompts that come
// up after a step has finished its computing; the other prompts use Answer's own wait.
constexpr int kStepMs = 60000;

// Reads the report table RAPMZKTL.DBF from the data directory, shared and read-only, in record
// order from 1 to RecCount. It takes field POLE from each record, strips its trailing blanks and
// converts it from CP852 to UTF-8, so the expectations can be plain UTF-8 literals. If the open
// fails, the EXPECT records it and the t.ok() guard leaves the vector empty.
std::vector<std::string> ReportLines(const std::string& dir) {
  std::vector<std::string> out;
  auto t = xb::Table::Open(dir + "RAPMZKTL.DBF", {.mode = xb::ShareMode::kShared, .read_only = true});
  EXPECT_TRUE(t.ok());
  for (uint32_t r = 1; t.ok() && r <= (*t)->RecCount(); ++r) {
    EXPECT_TRUE((*t)->GoTo(r).ok());
    std::string line = (*t)->Get("POLE").str();
    // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // line is erased and an empty string is pushed.
    line.erase(line.find_last_not_of(' ') + 1);
    out.push_back(xb::cp852::ToUtf8(line));
  }
  return out;
}

// Drives the menus as an operator would, in a tmux session on a fresh demo installation. Each
// prompt is waited for before its keys are sent, so the order of Answer calls must follow the
// order in which the chain asks its questions. The screen capture is attached to every failure.
TEST(FullRebuildInTmuxTest, RunsTheWholeChainFromTheRepairsMenu) {
  if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const checks::testing::DemoInstallation inst(30, 300, 5);
  // The check run in batch mode must report differences before the rebuild, so the final zero exit
  // code shows the rebuild's work and not a demo that already agreed.
  EXPECT_EQ(inst.Batch({"run", "kp-kontrola"}).code, 1) << "the demo plants product cards that disagree";

  const auto terminal = inst.Terminal("mz-full-rebuild-test");
  TmuxSession& tmux = *terminal;
  // A fatal assertion inside a helper only returns from that helper, so the test checks
  // HasFatalFailure itself before sending further keys.
  checks::testing::LogInToTheMainMenu(tmux);
  if (HasFatalFailure()) return;
  tmux.Keys("2");
  ASSERT_TRUE(tmux.WaitForText("2 Pe\xc5\x82ne odtworzenie kartotek")) << tmux.Capture();
  tmux.Keys("2");
  // "Right Enter" moves one button to the right before confirming; the other prompts are confirmed
  // on the button already highlighted.
  ASSERT_TRUE(Answer(tmux, "Czy poindeksowa\xc4\x87 zbiory MZ ?", "Right Enter")) << tmux.Capture();
  ASSERT_TRUE(Answer(tmux, "Funkcja na pocz\xc4\x85tku naliczy", "Enter")) << tmux.Capture();
  ASSERT_TRUE(Answer(tmux, "Wszystkie", "Enter")) << tmux.Capture();
  ASSERT_TRUE(Answer(tmux, "Naliczono obroty roczne", "Enter", kStepMs)) << tmux.Capture();
  ASSERT_TRUE(Answer(tmux, "Funkcja na podstawie wszystkich kartotek magazynowych", "Enter")) << tmux.Capture();
  ASSERT_TRUE(Answer(tmux, "wstawi\xc4\x87 wyliczon\xc4\x85 cen\xc4\x99?", "Enter")) << tmux.Capture();
  ASSERT_TRUE(Answer(tmux, "Ilo\xc5\x9b\xc4\x87 zweryfikowanych kartotek:", "Enter", kStepMs)) << tmux.Capture();
  ASSERT_TRUE(Answer(tmux, "Korekta zbioru specyfikacji dostaw KMP", "Enter")) << tmux.Capture();
  // The literal is split after \x9b because a following "c" is a hex digit and would otherwise be
  // read as part of the same escape. The same holds at the two report expectations below.
  ASSERT_TRUE(Answer(tmux, "zmienia\xc4\x87 gdy s\xc4\x85 r\xc3\xb3\xc5\xbcnice warto\xc5\x9b" "ci", "Enter"))
      << tmux.Capture();
  ASSERT_TRUE(Answer(tmux, "Czy naliczy\xc4\x87 \xc5\x9bredni\xc4\x85 cen\xc4\x99 w KM", "Enter")) << tmux.Capture();
  ASSERT_TRUE(Answer(tmux, "Specyfikacje poprawiono dla:", "Enter", kStepMs)) << tmux.Capture();
  // The print question is answered by hand so that WaitWithout can confirm the dialog has closed
  // before the submenu text is looked for again.
  ASSERT_TRUE(tmux.WaitForText("Czy wydrukow\xc4\x87 raport?")) << tmux.Capture();
  tmux.Keys("Right Enter");
  ASSERT_TRUE(tmux.WaitWithout("Czy wydrukow\xc4\x87 raport?")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("2 Pe\xc5\x82ne odtworzenie kartotek")) << tmux.Capture();
  checks::testing::LeaveFromASubmenu(tmux, "2 Pe\xc5\x82ne odtworzenie kartotek");
  if (HasFatalFailure()) return;

  // The chain's closing step must leave its two-line message as the report's last lines, so only
  // the tail is compared.
  const std::vector<std::string> report = ReportLines(inst.data());
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[report.size() - 2], "Skorygowano KMP wg KM; tzn.je\xc5\x9bli by\xc5\x82y niezgodno\xc5\x9b" "ci");
  EXPECT_EQ(report.back(), "to utworzono jedn\xc4\x85 specyfikacj\xc4\x99 dostaw wg KM z cen\xc4\x85 \xc5\x9bredni\xc4\x85");
  EXPECT_EQ(inst.Batch({"run", "kp-kontrola"}).code, 0) << "the product cards add up to the stock cards";
}

}  // namespace
}  // namespace full_rebuild_tmux_test
}  // namespace stock
