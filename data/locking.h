// Record and file locks and appends on the selected table, each with the
// timed retry: while the lock (or the append) is refused and time remains,
// the bottom row counts the seconds down with a tone, and Esc gives up;
// when the time is used up the operator may be asked whether to try again.
// Waits are bounded by PRNTR (records, appends) and PRNTF (whole files).
#pragma once

#include <functional>
#include <string_view>

#include "xbase/status.h"

namespace shell {
class Session;
}

namespace data {

// The timed retry of `attempt`.  `waiting` is the bottom-row text, `seconds`
// the budget, `final_message` the question's text when `ask`.  True as soon
// as the attempt succeeds.
bool TimedRetry(shell::Session& session, const std::function<bool()>& attempt, std::string_view waiting,
                double seconds, bool ask, std::string_view final_message);

// Locks the current record of the selected table.  With `skip_deleted` a
// deleted record fails (with a message when `ask`).  Other record locks are
// released unless `keep_others`.
bool LOCKREC(shell::Session& session, bool ask = false, bool skip_deleted = false, bool keep_others = false);
// Locks the whole selected table.
bool LOCKFILE(shell::Session& session, bool ask = false);
// Appends a blank record and makes it current (locked).  On failure the
// table is back at the record that was current, and `failure` (when given)
// holds the last attempt's error.
bool ADDREC(shell::Session& session, bool ask = false, bool keep_others = false, xb::Status* failure = nullptr);
// As ADDREC, but first reuses a deleted record that can be locked: it is
// recalled and blanked.  Removed records are blanked, so their empty keys
// put them first in every order.
bool ADDRECALL(shell::Session& session, bool ask = false, bool keep_others = false);
// Locks the current record, blanks it and deletes it.
bool REMOVEREC(shell::Session& session, bool ask = false, bool keep_others = false);
// Blanks the current record: numbers 0, logicals false, dates and texts
// empty.  The record must be writable (locked, or the table exclusive).
bool CZYSCREK(shell::Session& session);

}  // namespace data
