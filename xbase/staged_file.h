// A file written whole under a temporary name beside the file it replaces,
// and moved over it in one step once it is complete and on disk, so that a
// process killed at any point leaves the old file (or none) under the name,
// never a file half written.  Index builds write their files this way.
//
// Locks: the file under the name, when there is one, is held exclusively
// for the whole time, as a writer of it in place would hold it; so the
// replacement fails, as such a writer would, while another process has it
// open.  The temporary file "<name>.$$B" is created new (never through a
// link planted at its name) and held exclusively too; one that a killed
// writer left behind, which nobody holds, is taken over, and one that a
// live writer holds makes the replacement fail as a file in use.
#pragma once

#include <memory>
#include <string>

#include "xbase/os_file.h"
#include "xbase/status.h"

namespace xb {

class StagedFile {
 public:
  // Holds the file at `target` (letter case ignored) and creates the
  // temporary file.  `sub_code` is the driver sub-code of failures.
  static Result<std::unique_ptr<StagedFile>> Begin(const std::string& target, int sub_code);
  // Erases the temporary file unless Commit moved it over the target.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // The file to write.
  OsFile* file() { return file_.get(); }
  const std::string& target() const { return target_; }

  // Flushes the new file, moves it over the target and makes the change of
  // name durable.  On failure the target is as it was.
  Status Commit();

  // The temporary name of a target's replacement.
  static std::string TemporaryName(const std::string& target);

 private:
  StagedFile() = default;
  void Abandon();

  std::string target_, temp_;
  int sub_code_ = 0;
  std::shared_ptr<OsFile> old_;   // the file under the name, held
  std::shared_ptr<OsFile> file_;  // the new file
  bool committed_ = false;
};

}  // namespace xb
