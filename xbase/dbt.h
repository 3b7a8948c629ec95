// The DBT memo file of a table: memos are appended at the next free block
// and never rewritten in place (the file has no free list; PACK rebuilds it).
//
// Shared mode: appends take the memo lock (byte 0) and re-read the next free
// block under it; reads take no lock, as in other xBase programs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xbase/os_file.h"
#include "xbase/status.h"

namespace xb {

// The block number an M field holds.  10 spaces (or a field starting with
// NUL) is 0, "no memo"; anything but spaces followed by digits is damage
// (1012).
Result<uint32_t> ParseMemoField(std::string_view field, const std::string& filename);
// Writes the 10 bytes of an M field: 0 gives spaces.
void FormatMemoField(uint32_t block, char* out10);

class DbtFile {
 public:
  ~DbtFile();
  DbtFile(const DbtFile&) = delete;
  DbtFile& operator=(const DbtFile&) = delete;

  // Creates (or empties) a memo file: a 512-byte header with next free 1,
  // written and synced.
  static Status Create(const std::string& path);
  static Result<std::unique_ptr<DbtFile>> Open(const std::string& path, ShareMode mode,
                                               bool read_only);
  Status Close();

  const std::string& path() const;

  // The memo starting at `block`: its bytes up to the first 0x1A.  Block 0
  // is the empty memo.  A block beyond the end of the file is a bad pointer,
  // and a memo whose terminator is missing below the next free block (or
  // the end of the file) is damaged (both 1012).
  Status Read(uint32_t block, std::string* out);
  // Writes `text` at the next free block and returns that block (0 for an
  // empty text, which needs no block).  Text holding 0x1A cannot be stored.
  Result<uint32_t> Append(std::string_view text);
  // Back to an empty memo file (ZAP).
  Status Reset();
  Status Sync();

 private:
  DbtFile();
  Status NextFree(uint32_t* next);
  std::shared_ptr<OsFile> file_;
  uint32_t cached_next_ = 0;  // exclusive mode only; 0 = not read yet
};

// Writes a fresh memo file the way PACK lays it out: memos one after another
// in the order added, each with a single terminator, each starting on a block
// boundary.  Finish() writes the header and syncs; the caller renames the
// file into place.  The file stays open, held exclusively, until the
// rebuilder goes.
class DbtRebuilder {
 public:
  ~DbtRebuilder();
  static Result<std::unique_ptr<DbtRebuilder>> Create(const std::string& path);
  // Block number of the memo in the new file (0 for an empty text).
  Result<uint32_t> Add(std::string_view text);
  Status Finish();

 private:
  DbtRebuilder() = default;
  Status FlushBuffer();
  std::shared_ptr<OsFile> file_;
  std::string buffer_;      // bytes not yet written, starting at buffer_off_
  uint64_t buffer_off_ = 0;
  uint32_t next_ = 1;       // next free block
  uint64_t end_ = 0;        // file length so far (after the last terminator)
};

}  // namespace xb
