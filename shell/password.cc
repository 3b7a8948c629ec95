#include "shell/password.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/fd_io.h"
#include "xbase/cp852.h"
#include "xbase/env.h"
#include "xbase/os_file.h"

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

using Salt = std::array<unsigned char, crypto_pwhash_SALTBYTES>;

// The salt of the key derivation.  The fixed form must stay exactly as it
// was: the users tables of older installations hold its values.
Salt DerivationSalt(const InstallationSalt* installation, const std::string& id) {
  static constexpr char kContext[] = "MZKTL-HASLO";
  Salt salt{};
  crypto_generichash_state st;
  if (installation) {
    crypto_generichash_init(&st, installation->bytes.data(), installation->bytes.size(), salt.size());
  } else {
    crypto_generichash_init(&st, nullptr, 0, salt.size());
  }
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(kContext), sizeof kContext);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(id.data()), id.size());
  crypto_generichash_final(&st, salt.data(), salt.size());
  return salt;
}

bool SameValue(int64_t x, int64_t y) {
  unsigned char a[8], b[8];
  for (int i = 0; i < 8; ++i) {
    a[i] = static_cast<unsigned char>(static_cast<uint64_t>(x) >> (8 * i));
    b[i] = static_cast<unsigned char>(static_cast<uint64_t>(y) >> (8 * i));
  }
  return sodium_memcmp(a, b, sizeof a) == 0;
}

// --- the salt file ----------------------------------------------------------

// The file's bytes; nullopt with errno when it cannot be read.  A link at
// the name is not followed: the salt must be the installation's own file.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  const bool ok = platform::ReadToEnd(fd, &bytes);
  const int err = errno;
  ::close(fd);
  errno = err;
  if (!ok) return std::nullopt;
  return bytes;
}

// Makes a new file of exactly these bytes at `path`, which must not exist,
// synced before it is closed.  Readable by all: a salt is no secret, it only
// makes this installation's check values its own, and a station working
// under another system user who could not read it would lock its operators
// out.
bool WriteNewFile(const std::string& path, const InstallationSalt& salt) {
  const int fd = xb::env::OpenFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = xb::env::WriteAll(fd, salt.bytes.data(), salt.bytes.size()) && xb::env::Fsync(fd) == 0;
  const int err = errno;
  if (xb::env::CloseFile(fd) != 0 && ok) return false;
  errno = err;
  return ok;
}

// The name must outlive a crash before any check value made with it does.
void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)xb::env::Fsync(fd);
  ::close(fd);
}

// A name of this process's own beside `path`; stations on other machines
// may share the process id.
std::string TempName(const std::string& path) {
  return path + ".$" + std::to_string(::getpid()) + "-" + std::to_string(randombytes_random());
}

// Writes fresh bytes under a name of their own and links them in: the link
// fails when another station was first, and a reader never sees a half
// written file.  Where the file system has no hard links the file is made
// in place instead, and a reader may then briefly find it short.
void CreateSalt(const std::string& dir, const std::string& path) {
  InstallationSalt fresh;
  randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
  const std::string temp = TempName(path);
  if (WriteNewFile(temp, fresh)) {
    const bool linked = xb::env::Link(temp, path) == 0;
    const int err = errno;
    (void)xb::env::Unlink(temp);
    if (!linked && err != EEXIST) (void)WriteNewFile(path, fresh);
    SyncDirectory(dir);
  }
  sodium_memzero(fresh.bytes.data(), fresh.bytes.size());
}

}  // namespace

bool ReplaceInstallationSalt(const std::string& dir, const InstallationSalt& salt) {
  InitOnce();
  const std::string path = xb::ResolvePathCi(dir + "/" + kSaltFile);
  const std::string temp = TempName(path);
  if (!WriteNewFile(temp, salt)) return false;
  if (xb::env::Rename(temp, path) != 0) {
    const int err = errno;
    (void)xb::env::Unlink(temp);
    errno = err;
    return false;
  }
  SyncDirectory(dir);
  return true;
}

std::optional<InstallationSalt> LoadInstallationSalt(const std::string& dir, bool create) {
  InitOnce();
  const std::string path = xb::ResolvePathCi(dir + "/" + kSaltFile);
  std::optional<std::string> bytes = ReadSmallFile(path);
  if (!bytes && errno == ENOENT && create) {
    CreateSalt(dir, path);
    bytes = ReadSmallFile(path);
  }
  // A station that made the file in place may still be writing it.
  for (int wait = 0; bytes && bytes->size() < sizeof(InstallationSalt::bytes) && wait < 20; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bytes = ReadSmallFile(path);
  }
  InstallationSalt salt;
  if (!bytes || bytes->size() != salt.bytes.size()) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), salt.bytes.begin());
  return salt;
}

int64_t PasswordCheckValue(const InstallationSalt* installation, std::string_view ident, std::string_view password) {
  InitOnce();
  const Salt salt = DerivationSalt(installation, NormalIdent(ident));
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

PasswordMatch MatchPassword(const InstallationSalt* salt, std::string_view ident, std::string_view password,
                            int64_t stored) {
  if (salt && SameValue(PasswordCheckValue(salt, ident, password), stored)) return PasswordMatch::kYes;
  if (SameValue(PasswordCheckValue(nullptr, ident, password), stored)) return PasswordMatch::kYesFixedSalt;
  return PasswordMatch::kNo;
}

}  // namespace shell
