// The one way the code under the screens talks to whoever runs the module:
// the operator at the console, or a batch run with its options and output
// streams.  The data layer asks its questions (create a missing table? bring
// a table to its current structure?), waits for what another station holds
// and shows the progress of long work through it; so do the checks and
// repairs, through the richer interface built on this one.
//
// The console side shows exactly the dialogs the operator knows.  The batch
// side draws nothing and never reads a key: a question takes the answer the
// run's options give it by the question's name, else its unattended answer,
// which never changes data; a wait lasts at most the run's bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A question put to the operator.  The answer is the number of the chosen
// button counted from 1, or 0 for Esc.
struct Question {
  // The stable name a batch run answers it by ("tabela", "aktualizacja").
  std::string id;
  // The text as the dialog shows it, CP852, lines separated by ';'.  Empty
  // for a bare choice of buttons.
  std::string text;
  // The buttons (CP852) and, for each, the ASCII word a batch run gives for
  // it ("km", "tak").  `values` may be empty for a question that is never
  // answered in batch otherwise than by `unattended`.
  std::vector<std::string> buttons;
  std::vector<std::string> values;
  // What else a batch run may answer, for a question whose choices come
  // from the data (a warehouse code): the description its list of answers
  // shows ("KOD").  The question asked at run time lists those choices among
  // its values, in UTF-8 as a command line gives them; an answer that is
  // none of them is refused there.
  std::string open_values;
  // The answer of a run nobody attends and whose options say nothing: 0
  // (Esc) unless a button is harmless.  Never an answer that changes data.
  int unattended = 0;
  // Shown as a vertical list of choices instead of a row of buttons, with
  // entry `current` highlighted at the start.
  bool as_list = false;
  int current = 1;
};

class OperatorIo {
 public:
  virtual ~OperatorIo() = default;

  // True when an operator sits at the console.
  virtual bool interactive() const = 0;

  virtual int Ask(const Question& question) = 0;
  // A message the operator acknowledges (with `button` when given, else the
  // dialog's usual one).  A batch run writes it to standard error; it is
  // remembered as the run's error when `is_error`.
  virtual void Tell(std::string_view text, std::string_view button = {}, bool is_error = true) = 0;

  // --- waits for what another station holds
  // One step of a wait of `step_ms`: `line` on the bottom row, a tone when
  // `bell`.  False when the wait is to end now: the operator pressed Esc,
  // or a batch run used up its bound (counted from BeginWait).
  virtual void BeginWait() = 0;
  // True when the operator already asked to give up: an Esc typed ahead,
  // taken from the keyboard (other keys stay).  A countdown looks before
  // it shows its next step.
  virtual bool GiveUpTypedAhead() = 0;
  virtual bool WaitStep(std::string_view line, bool bell, int step_ms) = 0;
  // Restores what the wait covered.
  virtual void EndWait() = 0;

  // --- progress of long work (index builds, table rebuilds)
  // The box with `title`, `text` and the bar at done/total; shown again on
  // every call.  The batch side reports to standard error when that is a
  // terminal.
  virtual void Progress(std::string_view title, std::string_view text, uint64_t total, uint64_t done) = 0;
  // Takes the box away and restores what it covered.
  virtual void EndProgress() = 0;

  // A line of status on the bottom row while work goes on (empty clears it).
  virtual void Status(std::string_view line) = 0;
};

}  // namespace shell
