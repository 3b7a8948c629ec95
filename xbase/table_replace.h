// Replacing a table and its memo file by new ones (PACK, a change of
// structure) so that whatever moment a crash picks, the table is found
// either with its old memo file or with its new one, never with the other's.
//
// The new table (and memo) are written completely under a temporary base
// name "$" + seconds since midnight beside the table, flushed to disk, and
// only then moved over the old names with rename(), which replaces a file
// in one step.  A journal file "$n.$$J", held locked (flock) by the
// replacing process for the whole time, names the table and its memo file;
// before the memo is replaced the old memo is kept as "$n.$$T".  What a
// crash leaves:
//   * before the new table is complete: the old files, untouched, and "$n.*"
//     leftovers;
//   * after the memo was replaced but before the table: the old table, the
//     new memo, and the old memo as "$n.$$T";
//   * after the table was replaced: the new table and memo, and leftovers.
// The next open of the table finds the journal unlocked (its process is
// gone) and recovers: while "$n.DBF" still exists the old table is current,
// so the old memo is put back and "$n.*" erased; once it is gone the new
// files are current and only the leftovers are erased.  The table's index
// files are erased before anything is replaced (they describe the old record
// numbers) and rebuilt ones, if any, take their names only after the table:
// whatever a crash leaves, an index is right or missing, never stale, and a
// missing one is built anew.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/status.h"

namespace xb {

// Host-path pieces: "/d/KM.DBF" → "/d" and "KM.DBF"; "KM.DBF" → ".".
std::string DirectoryOf(const std::string& path);
std::string FileNameOf(const std::string& path);

std::vector<std::string> ListDirectory(const std::string& dir);
// Makes the directory's entries (creations, renames, removals) durable.
Status SyncDirectory(const std::string& dir);
// Erases every file of `dir` whose name is `stem` with any extension
// (letter case ignored), except `keep`.
Status EraseStem(const std::string& dir, std::string_view stem, const std::string& keep = {});
// `copy` becomes a second name of `path`, or, where the file system has no
// links, a copy of it flushed to disk (written under a name nobody trusts
// and renamed, since recovery takes `copy` for the real file).
Status KeepCopy(const std::string& path, const std::string& copy);

// "$" followed by the seconds since midnight.
std::string SecondsName();

// The journal of one replacement, "$n.$$J" beside the table: names the
// table and its memo file, and is held locked while its process lives.
class ReplaceJournal {
 public:
  // Claims a free temporary base name in `dir` for a replacement of `table`
  // (file name) whose new pair has the memo file `memo` ("" when none).
  static Result<ReplaceJournal> Claim(const std::string& dir, const std::string& table, const std::string& memo);
  // Takes over the journal at `path` when its process is gone; not
  // adopted() when it has vanished or a live process still holds it (then
  // table() still names the table it is replacing, when it can be read).
  static Result<ReplaceJournal> Adopt(const std::string& path);

  ReplaceJournal(ReplaceJournal&& other) noexcept;
  ReplaceJournal& operator=(ReplaceJournal&& other) noexcept;
  ReplaceJournal(const ReplaceJournal&) = delete;
  ReplaceJournal& operator=(const ReplaceJournal&) = delete;
  ~ReplaceJournal();

  bool adopted() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // The path without its extension: "/d/$4711".  The new files are
  // stem() + ".DBF" and ".DBT".
  std::string stem() const;
  const std::string& table() const { return table_; }
  const std::string& memo() const { return memo_; }
  // Erases the journal and lets go of it.
  Status Remove();
  // Erases every file of the temporary base name and then the journal:
  // what a replacement that failed before its first rename leaves.
  Status Discard();

 private:
  ReplaceJournal() = default;
  int fd_ = -1;
  std::string path_, table_, memo_;
};

// Steps a test may stop a replacement at: "memo" (the memo was replaced,
// the table not yet), "renamed" (the table was replaced, the leftovers not
// yet erased).
using ReplaceProbe = std::function<void(std::string_view step)>;

struct Replacement {
  std::string table_path;  // the table to replace, as on disk
  // Files that describe the old records (the table's index files): erased
  // before anything is replaced.
  std::vector<std::string> stale;
  // (new file, name): files under the journal's base name that take their
  // names once the table is replaced (the table's rebuilt index files).
  std::vector<std::pair<std::string, std::string>> rebuilt;
  ReplaceProbe probe;
};

// Moves the journal's new files over the table and its memo file.  The new
// table, and the new memo when the journal names one, must be complete and
// their data flushed to disk (their names are flushed here).  *replaced tells whether the new
// table took the name; when it did not, the old files are in place under
// their names (and the journal is gone, or left for the next open to
// recover when even putting the old memo back failed).  A failure after the
// replacement (its flush, a rebuilt file that could not take its name,
// leftovers that could not be erased) is still reported; the journal then
// stays where the next open needs it.
Status ReplaceTableFiles(ReplaceJournal& journal, const Replacement& r, bool* replaced);

// Finishes or undoes what a dead process left of a replacement of the table
// at `table_path` (host path).  Replacements still running elsewhere are left
// alone; *busy (when given) tells whether one of them is replacing this table.
Status RecoverTableReplace(const std::string& table_path, bool* busy = nullptr);

}  // namespace xb
