// The register of running modules, "\QX\INSTAL\RejStart.ini": one entry
// per running module process of the suite, on every station.
//
//   [<program file>*<module code>]
//   <pid>-<yy.mm.dd> <hh:mm:ss>=<operator identifier>
//
// The entry is written at the end of a successful start of work and
// removed when the module ends through its end of work; a process that was
// killed leaves its entry behind.  A register that cannot be written is
// skipped without a message.
#pragma once

#include <ctime>
#include <string>

#include "session/session.h"

namespace shell {

// The section of this process: the full path of the program file, "*",
// the module code.
std::string RegisterSection(Session& session);
// The key of process `pid` started at `when` (local time).
std::string RegisterKey(long pid, std::time_t when);

// Enters this process, started at `started`, with the identifier of the
// operator logged in (empty when there is none).
bool RegisterModule(Session& session, std::time_t started);
inline bool RegisterModule(Session& session) { return RegisterModule(session, std::time(nullptr)); }
// Removes this process's entry (every entry of its process id in its
// section: an older one of the same id can only be a killed process's).
bool UnregisterModule(Session& session);

}  // namespace shell
