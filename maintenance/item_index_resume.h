// The merges of cards that an earlier run of an item-index function left
// half done.  A merge is two records written one after the other: the
// remaining card with the merged card's quantities added, then the merged
// card blanked and deleted.  A run killed between the two leaves the sums
// in the remaining card and the merged card as it was; run again, the
// function must only blank and delete the merged card, not add its
// quantities a second time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {
class Session;
}
namespace xb {
class Table;
}

namespace maintenance {

class HalfMerges {
 public:
  // Read from the repair journal: the merges of the runs of `repair`
  // ("ZMSWW3", "RAZEMSWW").  None when there is no journal.
  static HalfMerges Read(shell::Session& session, std::string_view repair);

  // Whether merging record `from` into record `into` of `table` (its
  // dictionary alias, in `directory` as the installation writes it; empty
  // for the current data set) was begun and not finished: `into` holds
  // exactly what such a run wrote into it, and `from` is still as that run
  // read it.  Moves the table.
  bool Begun(xb::Table& table, std::string_view alias, std::string_view directory, uint32_t into,
             uint32_t from) const;

 private:
  struct Merge {
    std::string alias, directory;
    uint32_t into = 0, from = 0;
    std::vector<std::pair<std::string, std::string>> into_after, from_before;  // field, bytes
  };
  std::vector<Merge> merges_;
};

}  // namespace maintenance
