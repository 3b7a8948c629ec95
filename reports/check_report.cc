#include "reports/check_report.h"

namespace reports {

bool OTW_RAPORT(shell::Session&, bool) { return false; }
void DOPISZRAP(shell::Session&, std::string_view) {}
void WYDRAP(shell::Session&) {}
void WYDRAP1(shell::Session&) {}
bool OTW_ZBRAP(shell::Session&, bool) { return false; }
void DOPZBRAP(shell::Session&, double, std::string_view, std::string_view, double, double, double, double, double,
              double) {}
void ConnectCheckReport(shell::Session&) {}

}  // namespace reports
