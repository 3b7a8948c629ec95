// Marks of unfinished index changes.
//
// A record write whose keys change is two writes to two files: the record,
// then its keys (and an append is three: the blank record, its contents,
// its keys).  A process killed between them leaves an index that names the
// record under its old key, or not at all, and nothing in either file
// tells: the index is well formed, and no record is in it twice.  So before
// such a write a process sets its mark in the table's marks file (the
// table's name with the extension .ixm, beside it) and clears the mark once
// every open index holds the record's keys again.  A mark left set by a
// process that is gone means the table's indexes may miss a change and must
// be built anew; the open looks for one.
//
// Layout: one byte per process, its slot; 1 while a change is under way, 0
// otherwise.  A process holds an open-file-description write lock on its
// slot's byte for as long as it keeps the slot, and takes only a slot whose
// byte is 0, so a set byte whose lock nobody holds is a dead process's
// unfinished change.  Other programs of the suite neither read nor write
// the file; a change they leave half done stays as undetected as before.
//
// Invariants:
//  * A process has at most one slot (one IndexMark) per table: the tables
//    of the process that name the same file share it, and it is set while
//    any of them is midway.
//  * A byte is set before the first write of a change reaches the table or
//    an index, and cleared only after the last one has (a SIGKILL never
//    leaves a change unmarked; no sync is needed, since only the process
//    dies and the page cache stays).
//  * Only the slot's owner clears its byte, except that the marks of
//    processes that are gone are cleared after the indexes have been built
//    anew under the table's file lock, when nobody can be midway.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "xbase/status.h"

namespace xb {

inline constexpr uint32_t kIndexMarkSlots = 4096;

// The marks file of the table at `table_path` (the extension in the case of
// the table's own).
std::string IndexMarksPath(const std::string& table_path);

// One process's slot in one table's marks file.
class IndexMark {
 public:
  // The process's slot for the table, shared with the process's other
  // tables of the same file; the marks file is made when missing.
  // `remove_when_clean`: the table is open exclusively, so nobody else
  // uses the file: it goes when the slot does, unless a byte is set.
  static Result<std::shared_ptr<IndexMark>> Take(const std::string& table_path, bool remove_when_clean);

  IndexMark(const IndexMark&) = delete;
  IndexMark& operator=(const IndexMark&) = delete;
  ~IndexMark();  // gives the slot up; its byte stays as it is

  // Nested: the byte is written by the first Set and the last Clear.
  Status Set();
  Status Clear();

 private:
  IndexMark(std::string path, int fd, uint32_t slot, bool remove_when_clean)
      : path_(std::move(path)), fd_(fd), slot_(slot), remove_when_clean_(remove_when_clean) {}
  Status Write(uint8_t value);

  std::string path_;
  int fd_;
  uint32_t slot_;
  bool remove_when_clean_;
  int depth_ = 0;
};

// True when a process that is gone left its mark set on the table: its
// indexes may miss a change.  No marks file: false.
Result<bool> IndexChangeInterrupted(const std::string& table_path);

// After every index of the table has been built anew, by a holder of the
// table's file lock or of the table exclusively: clears the marks of
// processes that are gone.  Slots in use are left alone.
Status ForgetInterruptedIndexChanges(const std::string& table_path);

}  // namespace xb
