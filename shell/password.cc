#include "shell/password.h"

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <string>

#include "xbase/cp852.h"

namespace shell {

namespace {

// About a tenth of a second on an ordinary workstation: slow enough to make
// guessing expensive, short enough not to be felt at login.
constexpr unsigned long long kOpsLimit = 2;
constexpr size_t kMemLimit = 32u * 1024u * 1024u;

void InitOnce() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();  // without a working library no password can be checked
}

std::string NormalIdent(std::string_view ident) {
  size_t b = ident.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = ident.find_last_not_of(' ');
  return xb::cp852::Upper(ident.substr(b, e - b + 1));
}

}  // namespace

int64_t PasswordCheckValue(std::string_view ident, std::string_view password) {
  InitOnce();
  const std::string id = NormalIdent(ident);
  std::array<unsigned char, crypto_pwhash_SALTBYTES> salt{};
  static constexpr char kContext[] = "MZKTL-HASLO";
  crypto_generichash_state st;
  crypto_generichash_init(&st, nullptr, 0, salt.size());
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(kContext), sizeof kContext);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(id.data()), id.size());
  crypto_generichash_final(&st, salt.data(), salt.size());

  std::array<unsigned char, 16> key{};
  if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(), kOpsLimit, kMemLimit,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    std::abort();  // out of memory: nothing sensible can be compared
  }
  uint64_t n = 0;
  for (int i = 0; i < 8; ++i) n = (n << 8) | key[static_cast<size_t>(i)];
  sodium_memzero(key.data(), key.size());
  return static_cast<int64_t>(n % static_cast<uint64_t>(kCheckValueRange));
}

bool PasswordMatches(std::string_view ident, std::string_view password, int64_t stored) {
  const int64_t got = PasswordCheckValue(ident, password);
  unsigned char a[8], b[8];
  for (int i = 0; i < 8; ++i) {
    a[i] = static_cast<unsigned char>(static_cast<uint64_t>(got) >> (8 * i));
    b[i] = static_cast<unsigned char>(static_cast<uint64_t>(stored) >> (8 * i));
  }
  return sodium_memcmp(a, b, sizeof a) == 0;
}

bool HasNoPassword(std::string_view ident, int64_t stored) { return PasswordMatches(ident, "", stored); }

}  // namespace shell
