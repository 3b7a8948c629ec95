// The one shape of every check and repair: a short stable name, the
// questions whose answers are its parameters, and a run that talks to the
// operator only through CheckIo.  The console side of CheckIo shows the
// check's own screens; the batch side draws nothing, takes the answers from
// the command line and writes the findings to standard output.  Every check
// is listed once in AllChecks(); the menus and the batch runner find it
// there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/operator_io.h"

namespace console {
class Screen;
}
namespace shell {
class Session;
}
namespace xb {
class Table;
}
namespace data {
struct JournalRow;
struct NotApplied;
}

namespace checks {

// How a run ended; the batch runner's exit status follows from it.
enum class Outcome {
  kNothingFound,  // the whole pass found nothing
  kFound,         // findings were made (the whole pass, or up to a stop)
  kStopped,       // the operator (or a signal) stopped the pass, nothing found before
  kFailed,        // the check could not run or its pass was cut short; the
                  // reason has been told through CheckIo
};

// The check interface: the operator's input and output of the data layer,
// and what a pass over the tables shows and asks.
class CheckIo : public shell::OperatorIo {
 public:
  // The check's own screen (its title, frame, column line, the place of
  // the record in hand): `paint` runs on the console's screen, never in a
  // batch run.
  virtual void Paint(const std::function<void(console::Screen&)>& paint) = 0;

  // After each record of a pass: `done` of `total` records are behind.
  // `paint` shows the record in hand on the console; a batch run shows its
  // progress bar on a terminal.  True when the pass is to stop: Esc (the
  // space bar pauses on the console), or a signal to end.
  virtual bool Step(uint64_t done, uint64_t total, const std::function<void(console::Screen&)>& paint) = 0;

  // A live finding: on the console `show` puts it into the check's list of
  // findings on the screen; a batch run has its findings from the work
  // table (Browse).
  virtual void Finding(const std::function<void(console::Screen&)>& show) = 0;

  // The findings browser over the work table `findings`, at its first
  // record: on the console `browse` runs the check's list window; a batch
  // run takes every record of the table for its standard output.
  virtual void Browse(xb::Table& findings, const std::function<void()>& browse) = 0;
  // The same for one of several lists of a run (each document file has its
  // lines without headers, without cards, of another month): a batch run
  // gives the records of all of them as one table of findings, each row
  // under the name of its `list`, and the repair's changes under "zmiany".
  virtual void BrowseList(std::string_view list, xb::Table& findings, const std::function<void()>& browse) {
    (void)list;
    Browse(findings, browse);
  }

  // A line of the check report, as the report gets it from the menu too; a
  // batch run also writes it to its output.
  virtual void Report(std::string_view line) = 0;

  // A repair run as a dry run changes nothing and reports what it would
  // change: a batch run without its option to apply.  The console's
  // repairs apply what the operator confirmed.
  virtual bool dry_run() const { return false; }

  // What a repair changed, or in a dry run would change: the journal's
  // rows of the records written, and the records it had to leave as they
  // were (held or changed by another station).  The console has told the
  // operator in the repair's own words and the report names the records
  // left; a batch run lists both as its findings.
  virtual void Changes(const std::vector<data::JournalRow>& rows, const std::vector<data::NotApplied>& left) {
    (void)rows;
    (void)left;
  }
  // Whether Changes lists the rows: a repair keeps them only then.
  virtual bool lists_changes() const { return false; }

  // A repair run as one step of a chain of repairs: its journal rows go
  // under the chain's run id and name, so that the administrator lists and
  // takes back the whole chain as one run.  Null for a repair on its own.
  struct RunChain {
    std::string run;     // the journal's run id
    std::string repair;  // the name the rows carry, at most 10 characters
  };
  virtual const RunChain* chain() const { return nullptr; }

  // Parameters the console sets on a menu of the check's own (switches
  // toggled on a list, a value typed in place): there `menu` runs it and
  // says whether the operator went on (false after Esc).  Elsewhere each
  // of `questions` is asked by its id and its answer (0 for none) handed
  // to `take` with its position, and the run goes on.
  virtual bool Options(const std::vector<const shell::Question*>& questions,
                       const std::function<void(size_t, int)>& take, const std::function<bool()>& menu);

  // A value the operator types (an item index): at the console `form`
  // runs the check's entry box and gives the text typed (CP852), nothing
  // after Esc.  Elsewhere the answer given by the question's id, in CP852
  // (a batch run takes any text for a question with open values); nothing
  // when none was given.
  virtual std::optional<std::string> AskText(const shell::Question& question,
                                             const std::function<std::optional<std::string>()>& form);
};

struct CheckSpec {
  // Short, stable, ASCII: the batch runner's name of the check.
  std::string name;
  // The menu items that lead to it (CP852, as the menus show them without
  // the trailing blanks), outermost first, and the procedure the last one
  // runs.  A batch run asks of the operator what these items ask.
  std::vector<std::string> menu_path;
  std::string procedure;
  // A repair changes records (through the repair journal); a check only
  // reads them.
  bool repair = false;
  // What the operator is asked before the pass (the parameters) and during
  // it, each by its stable id; a batch run answers them by those ids.
  std::vector<shell::Question> questions;
  // What the run is, in a line of ASCII, for the batch runner's help.
  std::string summary;
  std::function<Outcome(shell::Session&, CheckIo&)> run;

  // The question of that id; a fault of the program when there is none.
  const shell::Question& question(std::string_view id) const;
};

// Every check and repair of the module, in menu order.
const std::vector<CheckSpec>& AllChecks();
// The check of that name; nullptr when there is none.
const CheckSpec* FindCheck(std::string_view name);

// Runs a check from its menu item: the console side of CheckIo over the
// session's console.
Outcome RunFromMenu(shell::Session& session, const CheckSpec& spec);

}  // namespace checks
