// Files of one run of one station in a directory that the stations of a
// data set share: a check's temporary index and its findings.  Two stations
// running the same check at once must never build into, read or erase each
// other's files, and a run that was killed must not leave its files behind
// for good.
//
// A run claims a name of its own, "<stem><process id>" (then "_1", "_2",
// ... should another station's process carry the same id), by the claim
// file "<name>.$$L", which it holds under an exclusive share lock for as
// long as it uses the name.  The claim appears under its name already
// locked: it is made under a name of the run's own ("<name>.$$N") and
// linked to the claim's name, which fails when the name is taken.  The
// system lets go of the lock when the process ends, however it ends, so a
// claim file that can be taken exclusively belongs to a run that is gone:
// its files are leftovers, and the next run of the same stem erases them.
// A file of the stem's names without a claim is a leftover too (a run
// erases its claim last), erased unless somebody holds it open.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "xbase/os_file.h"
#include "xbase/status.h"

namespace data {

class PrivateFiles {
 public:
  // Erases the leftovers of the stem's names in `dir` (host path), then
  // claims a free name.  Fails when `dir` takes no new file.
  static xb::Result<std::unique_ptr<PrivateFiles>> Claim(const std::string& dir, std::string_view stem);
  // Erases every file of the name, the claim last.
  ~PrivateFiles();
  PrivateFiles(const PrivateFiles&) = delete;
  PrivateFiles& operator=(const PrivateFiles&) = delete;

  // The name ("DUP4711") and the host path of its file with `extension`.
  const std::string& name() const { return name_; }
  std::string Path(std::string_view extension) const;

  // Erases the files of the stem's names whose runs are gone; the files of
  // live runs stay.
  static void EraseLeftovers(const std::string& dir, std::string_view stem);

 private:
  PrivateFiles() = default;

  std::string dir_, name_, stem_;
  std::shared_ptr<xb::OsFile> claim_;
};

}  // namespace data
