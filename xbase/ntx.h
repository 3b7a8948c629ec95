// NTX index files: one B-tree of fixed-length keys per file, in the layout
// of ntx_format.h.  This class works on raw key bytes; building keys from
// records is the table's business.
//
// Shared mode: every navigation takes the index read lock, checks the header
// version and drops its position cache when another process has changed the
// file (re-finding its place by key and record number); every change takes
// the write lock, writes pages and bumps the version.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/os_file.h"
#include "xbase/status.h"

namespace xb {

struct NtxInfo {
  std::string key_expr;
  std::string for_expr;  // empty when none
  std::string tag;
  uint16_t key_len = 0;
  uint16_t key_dec = 0;
  bool unique = false;
  bool descending = false;
};

class NtxFile {
 public:
  // collated: compare keys through the PL852 collation ranks (character
  // keys under the Polish code page); otherwise byte-wise.
  struct BuildParams {
    NtxInfo info;
    bool collated = false;
  };

  ~NtxFile();

  // Writes a complete index file from `n` keys: keys holds n * key_len
  // bytes, recnos n record numbers, both in record order.  Equal keys stay
  // in record order; under unique only the first of equal keys is kept.
  // progress(done, total) may be called during the build; returning false
  // from it aborts the build.  The file takes its name only when it is
  // complete and on disk: a build that fails, is aborted or is killed
  // leaves the file that was there before (see staged_file.h).
  static Status Build(const std::string& path, const BuildParams& params, std::string keys,
                      std::vector<uint32_t> recnos,
                      const std::function<bool(uint64_t, uint64_t)>& progress = {});

  static Result<std::unique_ptr<NtxFile>> Open(const std::string& path, ShareMode mode,
                                               bool read_only, bool collated);
  Status Close();

  const NtxInfo& info() const { return info_; }
  const std::string& path() const;

  // Navigation.  Each returns the record number at the new position in *rec,
  // or 0 when the position is past either end (eof/bof).
  Status GoTop(uint32_t* rec);
  Status GoBottom(uint32_t* rec);
  Status Next(uint32_t* rec);
  Status Prev(uint32_t* rec);
  // Positions on the first key >= `key` (in index order; a shorter key
  // compares as a prefix).  *found tells whether that key matches `key` on
  // its length.  With last, positions on the last matching key instead.
  Status Seek(std::string_view key, bool last, uint32_t* rec, bool* found);
  // Positions exactly on (key, rec); false in *found when absent.
  Status Locate(std::string_view key, uint32_t rec, bool* found);
  // Key bytes at the current position (empty at eof).
  std::string CurrentKey() const;

  // Changes, each under the index write lock in shared mode.  Insert puts
  // a key after all equal keys; under unique a duplicate is silently not
  // added.  Remove fails with corruption (1012) when the pair is absent.
  // A change killed half way leaves at worst a pair twice, never one
  // missing (see ntx_tree.cc).
  Status Insert(std::string_view key, uint32_t rec);
  Status Remove(std::string_view key, uint32_t rec);
  // Moves record `rec` from old_key to new_key under one hold of the write
  // lock, adding the new pair before removing the old: other processes see
  // the record under exactly one of the keys, and a crash in between leaves
  // it under both, never under none.
  Status Replace(std::string_view old_key, std::string_view new_key, uint32_t rec);

  // Walks the whole tree checking page structure and order; appends every
  // (key, record) pair as met, in index order.  Used by verify tools and
  // tests.  *repeats (when given) counts what a change cut short by a crash
  // leaves behind: a record met a second time (the same pair twice, or one
  // record under two keys) and a page met from a second parent.  Such a
  // tree still finds every key but is stale and should be rebuilt; repeats
  // are left out of the order checks and are no error.
  Status Walk(std::vector<std::pair<std::string, uint32_t>>* out, std::string* problems,
              uint64_t* repeats = nullptr);
  // The repeats of Walk alone, for a check on every open: looks first
  // without the index lock (other processes' writers never wait for it) and
  // takes the read lock for a second look only when the first finds
  // something.  Corruption when the tree is damaged.
  Status CountRepeats(uint64_t* repeats);

 private:
  NtxFile();
  // GoTop (last false) and GoBottom (last true).
  Status GoEnd(bool last, uint32_t* rec);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  NtxInfo info_;
};

}  // namespace xb
