// The check report RAPMZKTL.DBF (alias RAPORT, area 255) that every check
// appends its lines to, and the table of stock cards against delivery
// specifications RAPKMKMP.DBF.
#pragma once

#include <string_view>

namespace shell {
class Session;
}

namespace reports {

// Each station holds the report shared from its first check of the session
// on, until the report is erased from the menu or the program ends: the
// stations working on one data set add their lines side by side (under the
// table's append lock), and none can erase or empty the report under another
// that is filling it; every line is in the file once DOPISZRAP returns.
// Whenever the report cannot be had the operator is told why (another
// station holding it, or the system's reason).
//
// OTW_RAPORT: the start of a check's use of the report: makes it when
// missing and opens it (kept when this station holds it already), selected.
// `clear` empties it first, which needs it exclusively: when another
// station holds it the operator is told, after the wait, and the check's
// lines go after those already there.  False (the operator told) when it
// cannot be written; the check's lines are then skipped.
bool OTW_RAPORT(shell::Session& session, bool clear = false);
// Adds a line (cut to 80 characters) when the check has the report; the
// selected area stays.  A line that cannot be written is told once, and the
// check's further lines are skipped.
void DOPISZRAP(shell::Session& session, std::string_view text);
// Prints the report, then offers to erase it: this station's hold ends, and
// the file goes unless another station holds it (the operator is told).
void WYDRAP(shell::Session& session);
// Prints the report (held only while printing when this station did not
// hold it); false (the operator told) when it cannot be read.
bool WYDRAP1(shell::Session& session);
bool OTW_ZBRAP(shell::Session& session, bool clear = false);
void DOPZBRAP(shell::Session& session, double record_no, std::string_view warehouse, std::string_view item,
              double stock, double price, double value, double spec_stock, double spec_price, double spec_value);

// Registers the report's procedures and its "RAP" list callbacks.
void ConnectCheckReport(shell::Session& session);

}  // namespace reports
