// Temporary indexes: an extra index file built on the fly over the selected
// table (in an order none of its permanent indexes gives, perhaps
// restricted by a FOR or WHILE condition or a scope), added to the table's
// open index list as the controlling order, and later taken off the list
// again.  The list is kept as the file names of the open index files, in
// order; the order number of an index is its place in the list.
//
//   if (!data::ADDINDEX(s, {.file = path, .key = "MAGAZYN+SWW"})) return false;
//   ... walk the table in the new order ...
//   data::DELINDEX(s, path);   // the file stays; the caller erases it
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class Session;
}

namespace data {

struct TempIndex {
  std::string file;        // the index file (a host path, or a name in the current directory)
  std::string key;         // key expression
  std::string while_expr;  // empty: none
  std::string for_expr;    // empty: none
  int64_t next = -1;       // scope: the next records from the current one (-1: all)
  bool rest = false;       // scope: from the current record on
  bool descending = false;
  bool unique = false;
};

// Builds the index over the selected table with the progress box, then
// reopens the table's index list with the new file at its end, as the
// controlling order, at its first record.  A file of that name that cannot
// be erased (another station holds it) or a build that fails is told to the
// operator; the table is then left with its indexes, order and record as
// they were.
bool ADDINDEX(shell::Session& session, const TempIndex& index);

// Takes the first index whose file name (path or bare name) begins with
// `name` (letter case ignored) off the selected table's list and reopens the
// rest; a name that matches none reopens the list unchanged.  True when the
// list could be opened again.
bool DELINDEX(shell::Session& session, std::string_view name);

// The open index list of the selected table.
std::vector<std::string> INFOIND(shell::Session& session);

// Reopens exactly these index files on the selected table, in order; the
// first becomes the controlling order.
bool RESTIND(shell::Session& session, const std::vector<std::string>& list);

// The number of open indexes of the selected table, 1 when there are none.
int LASTINDEX(shell::Session& session);

}  // namespace data
