// The console side of the operator's input and output: the dialogs, the
// countdown on the bottom row and the progress box the operator knows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "session/operator_io.h"

namespace shell {

class Session;

class ConsoleIo : public OperatorIo {
 public:
  explicit ConsoleIo(Session& session) : session_(session) {}

  bool interactive() const override { return true; }
  int Ask(const Question& question) override;
  void Tell(std::string_view text, std::string_view button, bool is_error) override;
  void BeginWait() override;
  bool GiveUpTypedAhead() override;
  bool WaitStep(std::string_view line, bool bell, int step_ms) override;
  void EndWait() override;
  void Progress(std::string_view title, std::string_view text, uint64_t total, uint64_t done) override;
  void EndProgress() override;
  void Status(std::string_view line) override;

 private:
  Session& session_;
  // The bottom row under a wait, and the keys typed ahead during it, given
  // back when it ends (read back at once, they would cut the countdown
  // short without waiting).
  std::optional<console::SavedRegion> wait_bottom_;
  std::vector<console::Event> typed_;
  std::optional<console::SavedRegion> progress_screen_;
};

// Makes the console the session's way of talking to the operator.
void UseConsole(Session& session);

// The progress box: title, text, and a bar of the fraction done.
void ODOMETER1(Session& session, std::string_view title, std::string_view text, uint64_t total, uint64_t done);

}  // namespace shell
