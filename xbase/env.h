// The file-system calls that change what is on disk (write, sync, truncate,
// rename, link, unlink, create), behind one seam.  Production code calls
// these wrappers instead of the system calls, so that a test can make the
// n-th call of a kind fail with an error, or kill the process just before
// it, and then look at what a crash at that point leaves behind.
//
// A fault is armed in the process itself (ArmFault) or, for a real program
// started by a test, through the environment variable MZ_FAULT read at the
// first call:  MZ_FAULT=<call>:<n>[:<errno>|kill][:<path part>][,<another>]
// e.g. "write:3:kill", "rename:1:28", "link:1:1:.DBT".  Counting starts at 1
// and counts only calls of that kind (on paths containing the path part,
// for the calls that name a path or a descriptor opened through OpenFile).
//
// The wrappers keep the system calls' contracts: -1 and errno on failure.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace xb::env {

enum class Call { kWrite, kSync, kTruncate, kRename, kLink, kUnlink, kCreate, kCount };

const char* CallName(Call c);

struct Fault {
  Call call = Call::kWrite;
  uint64_t nth = 1;       // the n-th call of that kind from now on
  int err = 0;            // errno to fail with; 0: SIGKILL before the call
  std::string path_part;  // only calls whose path contains this (empty: all)
};

// Arms one fault, replacing any other; DisarmFault drops them all.  Counters
// of every kind restart at zero.  AddFault arms one more beside those armed
// (each counts its own calls), e.g. links that fail and a kill later on.
void ArmFault(const Fault& f);
void AddFault(const Fault& f);
void DisarmFault();
// Parses the MZ_FAULT form; false when it is malformed.
bool ParseFault(const std::string& text, Fault* out);
// Calls of each kind (matching the path part of the first fault armed) since the last ArmFault/ResetCounts: tests use it to learn how many
// steps an operation takes before killing it at each one.
uint64_t CallCount(Call c);
void ResetCounts();

// Descriptors whose path the seam knows (for path-filtered faults on writes
// and syncs); OpenFile registers, CloseFile forgets.
int OpenFile(const std::string& path, int flags, unsigned mode = 0);
int CloseFile(int fd);

ssize_t Pwrite(int fd, const void* buf, size_t n, off_t off);
ssize_t Write(int fd, const void* buf, size_t n);
int Fsync(int fd);
int Fdatasync(int fd);
int Ftruncate(int fd, off_t size);
int Rename(const std::string& from, const std::string& to);
int Link(const std::string& from, const std::string& to);
int Unlink(const std::string& path);

// Whole-buffer helpers over the wrappers (EINTR and short writes handled).
bool PwriteAll(int fd, const void* buf, size_t n, off_t off);
bool WriteAll(int fd, const void* buf, size_t n);

}  // namespace xb::env
