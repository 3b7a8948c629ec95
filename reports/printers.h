// Printers: the system's print queues (CUPS), the configuration of each
// printer as the print run needs it, the current and default printer, the
// printer remembered per list, and the printer set-up of the main menu.
//
// Jobs go to the queue through `lp` run directly (never through a shell),
// so no printer or file name can change the command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"

namespace shell {
class Session;
}

namespace reports {

// What a print run needs to know of a printer.
struct PrinterConfig {
  std::string name;          // the queue name ("" for none)
  int page_length = 66;      // lines per page
  int page_width = 80;       // characters per line
  bool continuous = true;    // false: "Proszę założyć papier..." before every page
  // Control sequences sent before a line of normal width and before a wider
  // (condensed) one; empty by default, as print queues take plain text.
  std::string normal_sequence;
  std::string condensed_sequence;
  // The character set the queue is sent: "UTF-8" (default) or "CP852".
  std::string charset = "UTF-8";
};

// The system's printers and its default, as `lpstat` reports them; empty
// when the machine has no print system.
std::vector<std::string> SystemPrinters();
std::optional<std::string> SystemDefaultPrinter();

// The printer state of the session: the current printer (the default
// unless a choice is in force).
struct PrintState {
  PrinterConfig current;
  bool loaded = false;
};
PrintState& Printing(shell::Session& session);

// The configuration of the current printer, loaded on first use.
const PrinterConfig& CurrentPrinter(shell::Session& session);
// Reinstates the default printer (the system's default with its stored
// configuration); forgets the current one when there is no default.
void ReloadDefaultPrinter(shell::Session& session);
// The printer remembered for a list, else the default; becomes current.
void UsePrinterForList(shell::Session& session, std::string_view identity);

// Sends a finished print file (CP852 text) to the queue of `printer`,
// converted to its character set.  An error when there is no such queue or
// `lp` fails.
xb::Status SendToPrinter(const PrinterConfig& printer, const std::string& path);

// "Drukarki...": the operator chooses a printer and its properties; true
// when one was chosen (it is then current).
bool ChoosePrinter(shell::Session& session);
// "Dostosowanie...": the printer remembered for the list `identity`.
void RememberPrinterForList(shell::Session& session, std::string_view identity);

// SETUP(code): the printer choice of the main menu.
void SETUP(shell::Session& session);

// Registers SETUP by name.
void ConnectPrinters(shell::Session& session);

}  // namespace reports
