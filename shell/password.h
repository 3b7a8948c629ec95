// The check value of an operator's password as the users table keeps it in
// `HASLO` (N 9).  The suite's other programs compare this number only with
// itself, so the module is free in how it is made: a slow, salted key
// derivation, so that a stolen users table does not give the passwords
// away cheaply.
//
// The salt is made of the upper-cased identifier, so two operators with the
// same password get different values, and of 16 random bytes of the
// installation, kept in "UZYTK.SOL" beside the users table: without them a
// value such as ADMIN's empty password could be worked out once for every
// installation.  Installations made before they had their own bytes hold
// values of the identifier alone (the fixed salt); those still match, and
// the login stores the value anew once it knows the password.
//
// A password never leaves this module in the clear: it is not logged, not
// stored and not kept longer than the comparison needs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Largest value the N 9 field holds, plus one.
constexpr int64_t kCheckValueRange = 1000000000;

// The longest password the masked box takes when the memory variable
// MAXHASLO does not say otherwise.
constexpr int kDefaultMaxPassword = 25;

// The name of the installation's salt file, in the users table's directory.
inline constexpr char kSaltFile[] = "UZYTK.SOL";

struct InstallationSalt {
  std::array<unsigned char, 16> bytes{};
};

// The salt of the installation whose users table lies in `dir`.  With
// `create`, a missing one is made: random bytes written to a file of this
// user only (0600) under a name of its own, never through a symbolic link,
// and linked in under the final name only if no other station got there
// first, so that every station ends up with the same bytes.  nullopt when
// there is none and it cannot be made, or when the file is not 16 bytes.
std::optional<InstallationSalt> LoadInstallationSalt(const std::string& dir, bool create);

// Makes `salt` the installation's, replacing one that is there: for
// installations made from a fixed description, such as demo data, which
// must come out the same byte for byte.  Written under a name of its own and
// renamed in, so a link at the name is replaced, never followed.  False with
// errno when it cannot be written.
bool ReplaceInstallationSalt(const std::string& dir, const InstallationSalt& salt);

// The check value of `password` (CP852) for the operator `ident` (blanks
// around it ignored, letter case ignored), 0 .. kCheckValueRange - 1.
// Without a salt, the value of the fixed salt of older installations.
int64_t PasswordCheckValue(const InstallationSalt* salt, std::string_view ident, std::string_view password);

enum class PasswordMatch {
  kNo,
  kYes,
  // Matches the value of the fixed salt: right, but worth storing anew.
  kYesFixedSalt,
};

// Whether `password` gives `stored`, with the installation's salt or else
// the fixed one; the comparison takes the same time wherever the values
// differ.
PasswordMatch MatchPassword(const InstallationSalt* salt, std::string_view ident, std::string_view password,
                            int64_t stored);

// Whether the operator has no password: the stored value is that of the
// empty password.
inline PasswordMatch HasNoPassword(const InstallationSalt* salt, std::string_view ident, int64_t stored) {
  return MatchPassword(salt, ident, "", stored);
}

}  // namespace shell
