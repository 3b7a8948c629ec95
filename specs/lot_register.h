// AKTUKMP: the register of delivery lots (KMP) in the register window,
// register code "KMPX".  The operator corrects the quantity and purchase
// price of a lot, adds lots and deletes them; the stock cards are left as
// they are (the operator brings them into line afterwards with the rebuild
// of the cards from the lots).  Every change is a hand edit of the repair
// journal, as the register window makes it.
#pragma once

#include <cstdint>
#include <string_view>

namespace shell {
class Session;
}

namespace specs {

// RKOD_D: the delivery date the first three characters of an order key
// code (the inverse of KOD_RMD), read back through a text with a two-digit
// year, so the year falls into the program's hundred years (the epoch of
// the settings): a lot of 2030 reads as 1930.  0 (the empty date) when the
// month or the day is not a code or the date does not exist.
int32_t RKOD_D(std::string_view code);

void AKTUKMP(shell::Session& session);

// Registers AKTUKMP, RKOD_D and the register's role and printing functions
// by name.
void ConnectLotRegister(shell::Session& session);

}  // namespace specs
