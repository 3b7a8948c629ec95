#include "checks/console_check_io.h"

#include "reports/check_report.h"
#include "session/session.h"

namespace checks {

ConsoleCheckIo::ConsoleCheckIo(shell::Session& session)
    : session_(session), base_(session.io()), keys_(session.console()) {}

void ConsoleCheckIo::Paint(const std::function<void(console::Screen&)>& paint) { paint(session_.screen()); }

// The record in hand is only drawn into the screen's cells here; the
// console decides how often they reach the terminal.
bool ConsoleCheckIo::Step(uint64_t, uint64_t, const std::function<void(console::Screen&)>& paint) {
  paint(session_.screen());
  return keys_.Stop();
}

void ConsoleCheckIo::Finding(const std::function<void(console::Screen&)>& show) { show(session_.screen()); }

void ConsoleCheckIo::Browse(xb::Table&, const std::function<void()>& browse) { browse(); }

void ConsoleCheckIo::Report(std::string_view line) { reports::DOPISZRAP(session_, line); }

}  // namespace checks
