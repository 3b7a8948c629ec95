// The check interface of one step of a chain of repairs (the full rebuild
// of the cards runs three repairs in turn).  Everything goes to the chain's
// own CheckIo, with two differences: each step's questions are asked under
// the step's prefix, so that a batch run answers the same question of two
// steps apart ("kp-potwierdzenie", "kmp-potwierdzenie"), and every step's
// repair journal rows go under the chain's one run.
#pragma once

#include <string>
#include <vector>

#include "checks/check.h"

namespace checks {

class StepIo : public CheckIo {
 public:
  StepIo(CheckIo& chain_io, const RunChain& chain, std::string prefix)
      : io_(chain_io), chain_(chain), prefix_(std::move(prefix)) {}

  // The questions of a step as the chain lists them.
  static std::vector<shell::Question> Prefixed(const std::vector<shell::Question>& questions,
                                               const std::string& prefix);

  bool interactive() const override { return io_.interactive(); }
  int Ask(const shell::Question& question) override;
  void Tell(std::string_view text, std::string_view button, bool is_error) override {
    io_.Tell(text, button, is_error);
  }
  void BeginWait() override { io_.BeginWait(); }
  bool GiveUpTypedAhead() override { return io_.GiveUpTypedAhead(); }
  bool WaitStep(std::string_view line, bool bell, int step_ms) override { return io_.WaitStep(line, bell, step_ms); }
  void EndWait() override { io_.EndWait(); }
  void Progress(std::string_view title, std::string_view text, uint64_t total, uint64_t done) override {
    io_.Progress(title, text, total, done);
  }
  void EndProgress() override { io_.EndProgress(); }
  void Status(std::string_view line) override { io_.Status(line); }

  void Paint(const std::function<void(console::Screen&)>& paint) override { io_.Paint(paint); }
  bool Step(uint64_t done, uint64_t total, const std::function<void(console::Screen&)>& paint) override {
    return io_.Step(done, total, paint);
  }
  void Finding(const std::function<void(console::Screen&)>& show) override { io_.Finding(show); }
  void Browse(xb::Table& findings, const std::function<void()>& browse) override { io_.Browse(findings, browse); }
  void BrowseList(std::string_view list, xb::Table& findings, const std::function<void()>& browse) override {
    io_.BrowseList(list, findings, browse);
  }
  void Report(std::string_view line) override { io_.Report(line); }
  bool dry_run() const override { return io_.dry_run(); }
  void Changes(const std::vector<data::JournalRow>& rows, const std::vector<data::NotApplied>& left) override {
    io_.Changes(rows, left);
  }
  bool lists_changes() const override { return io_.lists_changes(); }
  bool Options(const std::vector<const shell::Question*>& questions, const std::function<void(size_t, int)>& take,
               const std::function<bool()>& menu) override;
  std::optional<std::string> AskText(const shell::Question& question,
                                     const std::function<std::optional<std::string>()>& form) override {
    return io_.AskText(Renamed(question), form);
  }
  const RunChain* chain() const override { return &chain_; }

 private:
  shell::Question Renamed(const shell::Question& question) const;

  CheckIo& io_;
  const RunChain& chain_;
  std::string prefix_;
};

}  // namespace checks
