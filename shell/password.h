// The check value of an operator's password as the users table keeps it in
// `HASLO` (N 9).  The suite's other programs compare this number only with
// itself, so the module is free in how it is made: a slow, salted key
// derivation, so that a stolen users table does not give the passwords
// away cheaply.  The salt comes from the upper-cased identifier, so two
// operators with the same password get different values.
//
// A password never leaves this module in the clear: it is not logged, not
// stored and not kept longer than the comparison needs.
#pragma once

#include <cstdint>
#include <string_view>

namespace shell {

// Largest value the N 9 field holds, plus one.
constexpr int64_t kCheckValueRange = 1000000000;

// The longest password the masked box takes when the memory variable
// MAXHASLO does not say otherwise.
constexpr int kDefaultMaxPassword = 25;

// The check value of `password` (CP852) for the operator `ident` (blanks
// around it ignored, letter case ignored), 0 .. kCheckValueRange - 1.
int64_t PasswordCheckValue(std::string_view ident, std::string_view password);

// Whether `password` gives `stored`; the comparison takes the same time
// wherever the values differ.
bool PasswordMatches(std::string_view ident, std::string_view password, int64_t stored);

// Whether the operator has no password: the stored value is that of the
// empty password.
bool HasNoPassword(std::string_view ident, int64_t stored);

}  // namespace shell
