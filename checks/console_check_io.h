// The console side of the check interface: the session's dialogs for what
// the data layer asks, the check's own screen for its pass.
#pragma once

#include "checks/check.h"
#include "util/pass_keys.h"

namespace checks {

class ConsoleCheckIo : public CheckIo {
 public:
  explicit ConsoleCheckIo(shell::Session& session);

  bool interactive() const override { return true; }
  int Ask(const shell::Question& question) override { return base_.Ask(question); }
  void Tell(std::string_view text, std::string_view button, bool is_error) override {
    base_.Tell(text, button, is_error);
  }
  void BeginWait() override { base_.BeginWait(); }
  bool GiveUpTypedAhead() override { return base_.GiveUpTypedAhead(); }
  bool WaitStep(std::string_view line, bool bell, int step_ms) override { return base_.WaitStep(line, bell, step_ms); }
  void EndWait() override { base_.EndWait(); }
  void Progress(std::string_view title, std::string_view text, uint64_t total, uint64_t done) override {
    base_.Progress(title, text, total, done);
  }
  void EndProgress() override { base_.EndProgress(); }
  void Status(std::string_view line) override { base_.Status(line); }

  void Paint(const std::function<void(console::Screen&)>& paint) override;
  bool Step(uint64_t done, uint64_t total, const std::function<void(console::Screen&)>& paint) override;
  void Finding(const std::function<void(console::Screen&)>& show) override;
  void Browse(xb::Table& findings, const std::function<void()>& browse) override;
  void Report(std::string_view line) override;
  bool Options(const std::vector<const shell::Question*>&, const std::function<void(size_t, int)>&,
               const std::function<bool()>& menu) override {
    return menu();
  }

 private:
  shell::Session& session_;
  // The session's own way of talking to the operator (the console's).
  shell::OperatorIo& base_;
  util::PassKeys keys_;
};

}  // namespace checks
