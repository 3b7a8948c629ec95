// Whole reads and writes on a file descriptor: the loops every writer of a
// store, a memory file or a print file needs, retried after signals.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes every byte of `data`.  False on failure, with errno telling why
// (EIO when the system took nothing and said nothing).
bool WriteFully(int fd, std::string_view data);
// Reads from the descriptor's position to the end into `out` (replacing
// it).  False on failure, with errno telling why.
bool ReadToEnd(int fd, std::string* out);

// Makes `data` the whole content of the file at `path`, creating the file
// (0666 less the umask) when it is missing.  A symbolic link at the name is
// not followed: the call fails with ELOOP.  Files in the directories the
// stations share must not let a link planted there turn a write into one
// somewhere else.  Through the fault seam; false with errno on failure.
bool WriteWholeFile(const std::string& path, std::string_view data);

}  // namespace platform
