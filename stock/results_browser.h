// The results browser of the card-by-card stock checks: the findings of
// the last check (ROB) in a list window from which they are printed, and
// from which the operator looks, for the finding under the cursor, at the
// card's turnover lines (current or archived), at its balances beside the
// product card's, and at its delivery specification.
#pragma once

#include <optional>
#include <string_view>

#include "console/screen.h"

namespace shell {
class Session;
}

namespace stock {

// PRZEGLROB: the browser, opened on the last page of the findings; mode
// "r" (the yearly check) offers the archived turnovers in the hint line.
// With no findings the operator reads "Brak danych do przeglądania".
void PRZEGLROB(shell::Session& session, std::string_view mode);

// OBSKLAW: the browser's keys (the list window's ZN).  2 stays in the
// browser, 1 Enter, 0 Esc; after every key ROB is selected again on the
// finding that was current and the screen is as it was before the key.
int OBSKLAW(shell::Session& session);

// DS_ROB: the current finding on screen row `row`, in `colour` (the
// standard one when none is given).
void DS_ROB(shell::Session& session, int row, std::optional<console::Attr> colour = std::nullopt);

// WYDRROB: the findings printed through WYDRUK, without a screen preview.
void WYDRROB(shell::Session& session);

// OKNOOBR: the card of the current finding and its turnover lines, of the
// year's table or of the archive.
enum class TurnoverTable { kCurrent, kArchive };
void OKNOOBR(shell::Session& session, TurnoverTable table);
// DS_OBR: the current turnover line on row `row`; the highlighted one
// also shows the item's receipts totals on the bottom row.
void DS_OBR(shell::Session& session, int row, bool highlighted);

// OKNOKM: the balances of the finding's stock card beside its product
// card's; OKNOKC shows the same.
void OKNOKM(shell::Session& session);
inline void OKNOKC(shell::Session& session) { OKNOKM(session); }

// Registers the browser, its windows, its row displays and the print
// callbacks of the list "ROB".
void ConnectResultsBrowser(shell::Session& session);

}  // namespace stock
