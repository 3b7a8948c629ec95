/*
 * Answers the check's questions from the run's settings by id, or else with each question's
 * unattended answer, and records every answer in the result. Messages, wait notices and dialogs
 * nobody can answer each become one UTF-8 line on err and are kept in the result, and any error
 * among them is remembered. Waits sleep in steps until the run's bound passes or a stop signal
 * arrives. The pass and work progress bars are wiped before each message and dropped when findings
 * or changes are collected or the work ends. Changes handed over more than once are merged
 * according to what the result already holds.
 */
#include "checks/batch_check_io.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "checks/batch_journal.h"
#include "console/screen.h"
#include "reports/check_report.h"
#include "xbase/cp852.h"
#include "xbase/table.h"

namespace checks {

namespace {

// Seconds on the steady clock; only differences are used, so its starting point does not matter.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A message of the module (CP852, ';' between its lines) on one line of
// UTF-8.
std::string OneLine(std::string_view cp852) {
  // Each ';'-separated part is trimmed of spaces, dropped if blank, converted and joined with " -
  // ", so " File busy;; try later " gives "File busy - try later".
  std::string out;
  size_t from = 0;
  // The <= lets the part after the last ';' through; a trailing ';' leaves an empty part, which is
  // dropped.
  while (from <= cp852.size()) {
    size_t to = cp852.find(';', from);
    if (to == std::string_view::npos) to = cp852.size();
    std::string_view part = cp852.substr(from, to - from);
    const size_t b = part.find_first_not_of(' ');
    if (b != std::string_view::npos) {
      part = part.substr(b, part.find_last_not_of(' ') - b + 1);
      out += (out.empty() ? "" : " - ") + xb::cp852::ToUtf8(part);
    }
    from = to + 1;
  }
  return out;
}

// The text of a screen nobody sees: each row with something on it, box
// lines taken out.
std::string ScreenLines(const console::Screen& shown) {
  std::string out;
  for (int r = 0; r < shown.rows(); ++r) {
    std::string row = xb::cp852::ToUtf8(shown.RowText(r));
    std::string kept;
    for (size_t i = 0; i < row.size();) {
      const unsigned char c = static_cast<unsigned char>(row[i]);
      // The UTF-8 lead byte gives the character's length: below 0x80 one byte, below 0xE0 two,
      // below 0xF0 three, otherwise four.
      const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      const std::string ch = row.substr(i, len);
      // U+2500 to U+259F: box drawing, blocks and shades.
      const bool box = len == 3 && c == 0xE2 && (static_cast<unsigned char>(row[i + 1]) & 0xFC) == 0x94;
      // The mask tests for lead 0xE2 with a second byte of 0x94 to 0x97, e.g. U+2500 is E2 94 80;
      // such a character becomes one space.
      kept += box ? " " : ch;
      i += len;
    }
    const size_t b = kept.find_first_not_of(' ');
    // A row holding only spaces and box lines adds nothing; the other rows are trimmed and joined
    // with " - ".
    if (b == std::string::npos) continue;
    out += (out.empty() ? "" : " - ") + kept.substr(b, kept.find_last_not_of(' ') - b + 1);
  }
  return out;
}

}  // namespace

BatchCheckIo::BatchCheckIo(shell::Session& session, const CheckSpec& spec, BatchSettings settings, std::FILE* err,
                           const volatile std::sig_atomic_t* stop)
    : session_(session), spec_(spec), settings_(std::move(settings)), err_(err), stop_(stop) {
  // The check's name is set at once, so a run that ends early still names its check.
  result_.check = spec.name;
}

void BatchCheckIo::ClearBars() {
  if (pass_bar_) pass_bar_->Clear();
  if (work_bar_) work_bar_->Clear();
}

void BatchCheckIo::Note(std::string_view utf8, bool is_error) {
  ClearBars();
  std::fprintf(err_, "mzktl: %.*s\n", static_cast<int>(utf8.size()), utf8.data());
  // Each message is flushed so its line is out before the check goes on.
  std::fflush(err_);
  result_.messages.push_back({std::string(utf8), is_error});
  error_told_ = error_told_ || is_error;
}

int BatchCheckIo::Ask(const shell::Question& question) {
  // Without a given answer, the question's unattended answer stands whatever its number; a given
  // value picks its 1-based place, so "nie" among {tak, nie} gives 2.
  int answer = question.unattended;
  const auto given = settings_.answers.find(question.id);
  if (given != settings_.answers.end()) {
    const auto at = std::find(question.values.begin(), question.values.end(), given->second);
    if (at != question.values.end()) {
      answer = static_cast<int>(at - question.values.begin()) + 1;
    } else {
      // A choice from the data that the data do not have: nothing is
      // chosen, rather than what the run did not ask for.
      answer = 0;
      std::string values;
      for (const std::string& v : question.values) values += (values.empty() ? "" : " | ") + v;
      Note("--answer " + question.id + "=" + given->second + ": not among " + values, true);
    }
  }
  const bool valued = answer >= 1 && static_cast<size_t>(answer) <= question.values.size();
  // The answer is recorded by its value word, or as empty when it is 0 or outside the values.
  result_.answers.emplace_back(question.id, valued ? question.values[static_cast<size_t>(answer - 1)] : "");
  // The check's own parameters are the run's to give; a question of the
  // data layer on the way is worth a line in the log with what it got.
  const bool parameter = std::any_of(spec_.questions.begin(), spec_.questions.end(),
                                     [&](const shell::Question& q) { return q.id == question.id; });
  // Only questions not among the spec's own are logged, e.g. "Table busy: Retry (unattended)",
  // with Esc when the answer names no button.
  if (!parameter) {
    std::string text = OneLine(question.text);
    const bool buttoned = answer >= 1 && static_cast<size_t>(answer) <= question.buttons.size();
    text += std::string(text.empty() ? "" : ": ") +
            (buttoned ? xb::cp852::ToUtf8(question.buttons[static_cast<size_t>(answer - 1)]) : std::string("Esc")) +
            " (unattended)";
    Note(text, false);
  }
  return answer;
}

std::optional<std::string> BatchCheckIo::AskText(const shell::Question& question,
                                                 const std::function<std::optional<std::string>()>&) {
  const auto given = settings_.answers.find(question.id);
  // No answer, or an empty one, gives no text and is recorded as empty; the form callback is never
  // run.
  if (given == settings_.answers.end() || given->second.empty()) {
    result_.answers.emplace_back(question.id, "");
    return std::nullopt;
  }
  result_.answers.emplace_back(question.id, given->second);
  // The text is recorded in UTF-8 and handed back in CP852.
  return xb::cp852::FromUtf8(given->second);
}

void BatchCheckIo::Tell(std::string_view text, std::string_view, bool is_error) { Note(OneLine(text), is_error); }

void BatchCheckIo::BeginWait() {
  wait_started_ = Now();
  wait_announced_ = false;
}

bool BatchCheckIo::WaitStep(std::string_view line, bool, int step_ms) {
  // False means give up: on a stop signal, or once wait_seconds have passed since BeginWait.
  if (stop_signal() != 0) return false;
  const double left = settings_.wait_seconds - (Now() - wait_started_);
  if (left <= 0) return false;
  if (!wait_announced_) {
    wait_announced_ = true;
    char bound[32];
    // %g prints 30 as "30" and 2.5 as "2.5".
    std::snprintf(bound, sizeof bound, "%g", settings_.wait_seconds);
    Note("waiting up to " + std::string(bound) + " s: " + OneLine(line), false);
  }
  // A signal cuts the sleep short.
  const double step = std::min(left, step_ms / 1000.0);
  // The sleep is at most what is left: with 30 s allowed, 29.8 s gone and step_ms 500, it sleeps
  // 0.2 s. nanosleep writes the remainder back into ts, so an interrupted sleep resumes.
  timespec ts{static_cast<time_t>(step), static_cast<long>((step - static_cast<time_t>(step)) * 1e9)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    if (stop_signal() != 0) return false;
  }
  return stop_signal() == 0;
}

void BatchCheckIo::EndWait() { wait_announced_ = false; }

void BatchCheckIo::Progress(std::string_view title, std::string_view text, uint64_t total, uint64_t done) {
  // The bar is made on the first call with its label and total; later titles are ignored until
  // EndProgress drops it.
  if (!work_bar_) {
    std::string label = OneLine(title);
    const std::string what = OneLine(text);
    if (!what.empty()) label += (label.empty() ? "" : ": ") + what;
    work_bar_ = std::make_unique<platform::ProgressBar>(label, total);
  }
  work_bar_->Update(done, total);
}

void BatchCheckIo::EndProgress() { work_bar_.reset(); }

bool BatchCheckIo::Step(uint64_t done, uint64_t total, const std::function<void(console::Screen&)>&) {
  if (!pass_bar_) pass_bar_ = std::make_unique<platform::ProgressBar>(spec_.name, total);
  pass_bar_->Update(done, total);
  // True tells the pass to stop, as Esc does at the console.
  return stop_signal() != 0;
}

void BatchCheckIo::Browse(xb::Table& findings, const std::function<void()>&) {
  pass_bar_.reset();
  CollectFindings(findings, &result_);
}

void BatchCheckIo::BrowseList(std::string_view list, xb::Table& findings, const std::function<void()>&) {
  pass_bar_.reset();
  CollectListed(list, findings, &result_);
}

void BatchCheckIo::Changes(const std::vector<data::JournalRow>& rows, const std::vector<data::NotApplied>& left) {
  // The pass is over once changes arrive, so its bar goes first.
  pass_bar_.reset();
  // A run of several lists keeps them: the changes become one more.
  if (result_.listed && !result_.columns.empty() && result_.columns[0].name == "list") {
    BatchResult changes;
    CollectChanges(rows, left, settings_.apply, &changes);
    MergeListed("zmiany", changes.columns, changes.rows, &result_);
    return;
  }
  // The steps of a chain of repairs each hand over their own changes: the
  // run's are all of them, in the order the steps made them.
  const bool earlier_changes = result_.listed && !result_.columns.empty() && result_.columns[0].name == "status";
  BatchResult changes;
  CollectChanges(rows, left, settings_.apply, &changes);
  if (earlier_changes) {
    for (auto& row : changes.rows) result_.rows.push_back(std::move(row));
    return;
  }
  // Otherwise the result takes these changes in place of what it held.
  result_.listed = changes.listed;
  result_.columns = std::move(changes.columns);
  result_.rows = std::move(changes.rows);
}

void BatchCheckIo::Report(std::string_view line) {
  // The line is written to the session's report in CP852 and kept in the result in UTF-8.
  reports::DOPISZRAP(session_, line);
  result_.report.push_back(xb::cp852::ToUtf8(line));
}

void BatchCheckIo::UnattendedDialog(const console::Screen& shown) {
  const std::string text = ScreenLines(shown);
  // This is always an error; an empty screen gets a fixed text instead.
  Note(text.empty() ? std::string("a dialog nobody can answer was left with Esc") : text + " (left with Esc)", true);
}

}  // namespace checks
