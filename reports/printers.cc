#include "reports/printers.h"

#include "shell/session.h"

namespace reports {

std::vector<std::string> SystemPrinters() { return {}; }
std::optional<std::string> SystemDefaultPrinter() { return std::nullopt; }

PrintState& Printing(shell::Session& session) {
  if (!session.printing) session.printing = std::make_shared<PrintState>();
  return *session.printing;
}

const PrinterConfig& CurrentPrinter(shell::Session& session) { return Printing(session).current; }
void ReloadDefaultPrinter(shell::Session&) {}
void UsePrinterForList(shell::Session&, std::string_view) {}
xb::Status SendToPrinter(const PrinterConfig&, const std::string&) { return xb::Status::Ok(); }
bool ChoosePrinter(shell::Session&) { return false; }
void RememberPrinterForList(shell::Session&, std::string_view) {}
void SETUP(shell::Session&) {}
void ConnectPrinters(shell::Session&) {}

}  // namespace reports
