// The working set of the stock and price checks.
#pragma once

namespace shell {
class Session;
}

namespace checks {

// OTW_ZBIORY: the working set of the checks: the frame, the turnover lines
// and headers, product and stock cards and delivery specifications opened
// shared, and the work table ROBSPR.DBF made anew in area 251.  On failure
// every table is closed.  Leaves the stock cards selected.
bool OTW_ZBIORY(shell::Session& session);

// The area of that work table, ROB: the card checks keep their findings in it.
inline constexpr int kFindingsArea = 251;

}  // namespace checks
