// The check report RAPMZKTL.DBF (alias RAPORT, area 255) that every check
// appends its lines to, and the table of stock cards against delivery
// specifications RAPKMKMP.DBF.
#pragma once

#include <string_view>

namespace shell {
class Session;
}

namespace reports {

bool OTW_RAPORT(shell::Session& session, bool clear = false);
void DOPISZRAP(shell::Session& session, std::string_view text);
void WYDRAP(shell::Session& session);
void WYDRAP1(shell::Session& session);
bool OTW_ZBRAP(shell::Session& session, bool clear = false);
void DOPZBRAP(shell::Session& session, double record_no, std::string_view warehouse, std::string_view item,
              double stock, double price, double value, double spec_stock, double spec_price, double spec_value);

// Registers the report's procedures and its "RAP" list callbacks.
void ConnectCheckReport(shell::Session& session);

}  // namespace reports
