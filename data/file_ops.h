// File-level steps of opening and rebuilding tables: names, directory
// listings and flushes, the temporary "$" + seconds names, and the journal
// that marks a rebuild in progress.  The steps themselves are the engine's
// (xbase/table_replace.h), shared with PACK; here they report their failures
// the way the module does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"
#include "xbase/table_replace.h"

namespace data {

// Host-path pieces: "/d/KM.DBF" → "/d", "KM.DBF", "DBF".
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
std::string Extension(std::string_view name);
// The path with another extension, in the letter case of the one it had
// (upper when it had none).
std::string WithExtension(const std::string& path, std::string_view ext);

std::vector<std::string> ListDirectory(const std::string& dir);
// Makes the directory's entries (creations, renames, removals) durable.
xb::Status SyncDirectory(const std::string& dir);
// Erases every file of `dir` whose name is `stem` with any extension
// (letter case ignored), except `keep`.
xb::Status EraseStem(const std::string& dir, std::string_view stem, const std::string& keep = {});
// `copy` becomes a second name of `path`, or a copy of it flushed to disk
// where the file system has no links.
xb::Status KeepCopy(const std::string& path, const std::string& copy);
// The failure of a file operation, as the module reports it.
xb::Status FileOpError(const std::string& path, int err);
// A failed file step of the engine, reported the same way.
xb::Status AsFileOpError(const xb::Status& s);

// "$" followed by the seconds since midnight.
std::string SecondsName();
// Proves that files can be made in `dir` by creating and erasing one.
xb::Status ProveWritable(const std::string& dir);

// True when the failure is another holder's share lock on the file (another
// station, or another table of this process): the one failure worth waiting
// for, and the only one to put down to another station.
bool HeldElsewhere(const xb::Status& s);

// Erases the file at `path` (found without regard to letter case) while
// holding its exclusive share lock.  Linux lets a name be removed while
// another station has the file open, and that station would then go on
// writing into a file nobody can find; taken under the lock, the name goes
// only when nobody holds the file.  The lock is taken through a descriptor
// open for writing when `writable`, so that a file this station may not
// change stays as well; read-only otherwise.  Ok when the file is gone or
// was never there; else what kept it: a sharing violation (HeldElsewhere),
// or the system's error of the open or of the erase.
xb::Status EraseWhenFree(const std::string& path, bool writable, int sub_code);

// The journal of one rebuild, "$n.$$J" beside the table: names the table
// and its memo file, and is held locked while its process lives.
using RebuildJournal = xb::ReplaceJournal;

}  // namespace data
