// The batch side of the check interface: a run from a script or a nightly
// job.  It draws nothing and never reads a key.  A question takes the
// answer the run's options give it by its id, else its unattended answer;
// a wait for what another station holds lasts at most the run's bound; a
// message goes to standard error, and an error among them is remembered;
// the findings and the check report's lines are collected for the output.
// A signal to end (the flag the runner's handler sets) stops the pass as
// Esc stops it at the console.
#pragma once

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "checks/batch_output.h"
#include "checks/check.h"
#include "platform/progress_bar.h"

namespace checks {

struct BatchSettings {
  // Question id -> the value word of the answer.
  std::map<std::string, std::string> answers;
  // The longest wait for a table or record another station holds.
  double wait_seconds = 30;
  // Repairs change records only when this is given; else a dry run.
  bool apply = false;
};

class BatchCheckIo : public CheckIo {
 public:
  // `stop` holds the number of the signal that asks the run to end (0:
  // none yet); nullptr when nothing can ask.  Messages go to `err`.
  BatchCheckIo(shell::Session& session, const CheckSpec& spec, BatchSettings settings, std::FILE* err,
               const volatile std::sig_atomic_t* stop);

  bool interactive() const override { return false; }
  int Ask(const shell::Question& question) override;
  std::optional<std::string> AskText(const shell::Question& question,
                                     const std::function<std::optional<std::string>()>& form) override;
  void Tell(std::string_view text, std::string_view button, bool is_error) override;
  void BeginWait() override;
  bool GiveUpTypedAhead() override { return stop_signal() != 0; }
  bool WaitStep(std::string_view line, bool bell, int step_ms) override;
  void EndWait() override;
  void Progress(std::string_view title, std::string_view text, uint64_t total, uint64_t done) override;
  void EndProgress() override;
  void Status(std::string_view) override {}

  void Paint(const std::function<void(console::Screen&)>&) override {}
  bool Step(uint64_t done, uint64_t total, const std::function<void(console::Screen&)>& paint) override;
  void Finding(const std::function<void(console::Screen&)>&) override {}
  void Browse(xb::Table& findings, const std::function<void()>& browse) override;
  void BrowseList(std::string_view list, xb::Table& findings, const std::function<void()>& browse) override;
  void Report(std::string_view line) override;
  bool dry_run() const override { return !settings_.apply; }
  void Changes(const std::vector<data::JournalRow>& rows, const std::vector<data::NotApplied>& left) override;
  bool lists_changes() const override { return true; }

  // A dialog some code put on the screen itself instead of asking here:
  // nobody can answer it (the console answers Esc), so its text goes to
  // standard error as an error.
  void UnattendedDialog(const console::Screen& shown);

  // A message of the run itself (UTF-8), on standard error.
  void Note(std::string_view utf8, bool is_error);

  // Wipes a progress bar before other text reaches the terminal.
  void ClearBars();

  int stop_signal() const { return stop_ ? static_cast<int>(*stop_) : 0; }
  bool error_told() const { return error_told_; }
  BatchResult& result() { return result_; }

 private:
  shell::Session& session_;
  const CheckSpec& spec_;
  BatchSettings settings_;
  std::FILE* err_;
  const volatile std::sig_atomic_t* stop_;
  bool error_told_ = false;
  BatchResult result_;
  std::unique_ptr<platform::ProgressBar> pass_bar_, work_bar_;
  // The wait in progress: when it began, and whether it was announced.
  double wait_started_ = 0;
  bool wait_announced_ = false;
};

}  // namespace checks
