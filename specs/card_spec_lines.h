// The delivery specification lines (KMP) behind one stock card, in a list
// window under a finding of the stock checks: OKNOKMP, with DS_KMP1
// drawing one line.
#pragma once

#include <string>
#include <string_view>

namespace shell {
class Session;
}

namespace specs {

// The delivery date a lot order key (NRKOL) codes in its first three
// characters, as the window shows it: two digits of the year (the first
// character's code + 1942), two of the month ("1".."9", "A".."C") and the
// day right-aligned in two ("A".."O" days 1 to 15, "a".."p" 16 to 31, 0
// for any other character).  Six characters, no separators.
std::string DeliveryDate(std::string_view nrkol);

// OKNOKMP: the lines of the warehouse's item ("M" + warehouse + item) in a
// framed list in rows 12 to 22; "Brak pozycji." when it has none.  The
// table stays as it was found (opened for the window only when nobody had
// it open), and so does the selected work area.
void OKNOKMP(shell::Session& session, std::string_view warehouse, std::string_view item);

// DS_KMP1: the current line of KMP on screen row `row`.
void DS_KMP1(shell::Session& session, int row);

// Registers OKNOKMP (on the finding under ROB's cursor, or on the
// warehouse and item it is given) and DS_KMP1.
void ConnectCardSpecLines(shell::Session& session);

}  // namespace specs
