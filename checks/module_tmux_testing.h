// The module in tmux for end-to-end tests: build/mzktl started on an
// installation, and the way from its login to the main menu.
#pragma once

#include <string>

#include "console/tmux_testing.h"

namespace checks::testing {

// The shell command that runs the module on the installation at `root`
// and, once it ends, shows its exit status.
inline std::string ModuleInTmux(const std::string& root) {
  return "cd " + root + " && env TERM=tmux-256color LC_ALL=C.UTF-8 MZ_REGISTRY=" + root + "/registry " MZ_BUILD_DIR
         "/mzktl --root " + root + "; echo EXIT $?; sleep 30";
}

// Waits for `text`, then sends `keys`; false when the text never came.
inline bool Answer(console::testing::TmuxSession& tmux, const std::string& text, const std::string& keys,
                   int timeout_ms = 5000) {
  if (!tmux.WaitForText(text, timeout_ms)) return false;
  tmux.Keys(keys);
  return true;
}

// As ADMIN, with the branch and the data set the module proposes, up to
// the main menu.
inline bool LogInToMainMenu(console::testing::TmuxSession& tmux) {
  return Answer(tmux, "Podaj identyfikator", "ADMIN Enter") && Answer(tmux, "Wybierz oddział", "Enter") &&
         Answer(tmux, "Wybierz zestaw danych", "Enter") && tmux.WaitForText("F1-POMOC");
}

}  // namespace checks::testing
