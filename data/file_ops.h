// File-level steps of opening and rebuilding tables: names, directory
// listings and flushes, the temporary "$" + seconds names, and the journal
// that marks a rebuild in progress.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"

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

// "$" followed by the seconds since midnight.
std::string SecondsName();
// Proves that files can be made in `dir` by creating and erasing one.
xb::Status ProveWritable(const std::string& dir);

// The journal of one rebuild, "$n.$$J" beside the table: names the table
// and its memo file, and is held locked while its process lives.
class RebuildJournal {
 public:
  // Claims a free temporary base name in `dir` for a rebuild of `table`
  // (file name) whose memo file will be `memo` ("" when none).
  static xb::Result<RebuildJournal> Claim(const std::string& dir, const std::string& table, const std::string& memo);
  // Takes over the journal at `path` when its process is gone; not
  // adopted() when a live process still holds it or it has vanished.
  static xb::Result<RebuildJournal> Adopt(const std::string& path);

  RebuildJournal(RebuildJournal&& other) noexcept;
  RebuildJournal& operator=(RebuildJournal&& other) noexcept;
  RebuildJournal(const RebuildJournal&) = delete;
  RebuildJournal& operator=(const RebuildJournal&) = delete;
  ~RebuildJournal();

  bool adopted() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // The path without its extension: "/d/$4711".
  std::string stem() const;
  const std::string& table() const { return table_; }
  const std::string& memo() const { return memo_; }
  // Erases the journal and lets go of it.
  xb::Status Remove();

 private:
  RebuildJournal() = default;
  int fd_ = -1;
  std::string path_, table_, memo_;
};

}  // namespace data
