// Printers: the system's print queues (CUPS), the configuration of each
// printer as the print run needs it, the current and default printer, the
// printer remembered per list, and the printer set-up of the main menu.
//
// Jobs go to the queue through `lp` run directly (never through a shell),
// so no printer or file name can change the command (platform/print_queue.h).
//
// What is kept, in the user's registry store (platform/registry.h), under
// the suite's key:
//
//   DRUKARKI\<queue>\DLUGOSC        page length in lines ("66")
//   DRUKARKI\<queue>\SZEROKOSC      page width in characters ("80")
//   DRUKARKI\<queue>\CIAGLY         continuous paper, "T" or "F"
//   DRUKARKI\<queue>\KODOWANIE      "UTF-8" or "CP852"
//   DRUKARKI\<queue>\SUROWY         "T": the job goes with "-o raw", for a
//                                   printer that takes its own control codes
//   DRUKARKI\<queue>\NORMALNY       control sequences as decimal byte
//   DRUKARKI\<queue>\SKONDENSOWANY  codes separated by commas ("27,77")
//   ZESTAWIENIE-DRUKARKA\<list>      the queue remembered for a list
//
// A value that is missing or cannot be read gives the default.  A "\" in
// a queue or list name is kept as "/", so the name stays one key.
//
// The printer remembered for a list goes, when the registry store cannot be
// used, to "\QX\INSTAL\WPRNRAP.INI", section "ZESTAWIENIE-DRUKARKA", key
// <list>; it is looked for there too when the store has none.  <list> is
// the list's identity, followed by "_" and the number of the current data
// set when the logical memory variable FLAGPRNZEST is true (the
// installation keeps printer choices per data set; absent means no).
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
  // Sent with "-o raw", past the queue's filters.
  bool raw = false;
};

// "UTF-8" or "CP852" for the spellings of either; "" for any other.
std::string NormalCharset(std::string_view charset);

// The stored configuration of a queue, defaults where nothing is stored.
PrinterConfig LoadPrinterConfig(std::string_view queue);
// Stores it under the queue's name; an error when the store cannot be
// written (or the config names no queue).
xb::Status SavePrinterConfig(const PrinterConfig& printer);

// The name under which the printer of a list is remembered (see above).
std::string ListPrinterKey(shell::Session& session, std::string_view identity);
// The queue remembered for a list; nothing when none is.
std::optional<std::string> RememberedPrinter(shell::Session& session, std::string_view identity);
// Remembers `queue` for the list; an empty queue forgets the choice, so the
// list prints on the default printer again.
xb::Status StorePrinterForList(shell::Session& session, std::string_view identity, std::string_view queue);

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
// when one was chosen (it is then current, and its properties are stored).
bool ChoosePrinter(shell::Session& session);
// How the choice ended: a printer chosen (current, not yet stored); the
// properties left with Esc, which takes the operator back to the list; the
// list left with Esc, or no printer in the system (a message said so).
enum class PrinterChoice { kChosen, kBack, kLeft };
PrinterChoice ChoosePrinterOnce(shell::Session& session);
// "Dostosowanie...": the printer remembered for the list `identity`.
void RememberPrinterForList(shell::Session& session, std::string_view identity);

// SETUP(code): the printer choice of the main menu, shown again while it
// ends without a printer and without the operator leaving it (Esc in the
// properties goes back to the list; Esc in the list, or a system without
// printers, ends it).  After every round, when the system has no default
// printer, the current one is forgotten and, while FLAGPRNDFLT is true, the
// operator is told.  Then the chosen printer's configuration is stored and
// the default printer reloaded.
void SETUP(shell::Session& session);

// Registers SETUP by name.
void ConnectPrinters(shell::Session& session);

}  // namespace reports
