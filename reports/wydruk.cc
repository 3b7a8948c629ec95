#include "reports/wydruk.h"

namespace reports {

void WYDRUK(shell::Session&, const ExportAction&, std::string_view) {}
void N_POCZ(shell::Session&, int, std::string_view, std::string_view, std::string_view) {}
void ConnectOutput(shell::Session&) {}

}  // namespace reports
