// The data sets of every branch of the installation, as the installation's
// tables (SETGROUP, SETHEADS, SETITEMS, SETCLASS) list them: the functions
// that work across all data sets (the item index everywhere, the clients
// check) walk this list instead of switching the current data set.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {
class Session;
}

namespace maintenance {

struct CatalogueDataSet {
  std::string branch;   // SETGROUP of the branch, as stored
  int number = 0;       // SET
  std::string name;     // NAME, as stored
  std::string systems;  // SYSTEMS, the number list as stored
  // (directory key, path as the installation writes it) of every item of
  // the set whose directory exists with the same key, in item order; a key
  // may come twice.
  std::vector<std::pair<std::string, std::string>> directories;

  // The path of `key`: the later item wins, as when the set is chosen.  ""
  // when the set has no such key.
  std::string Directory(std::string_view key) const;
};

// Every data set of every branch: branches in the order of their table,
// a branch's sets in the order of theirs.  Empty when an installation
// table cannot be opened.
std::vector<CatalogueDataSet> DataSetCatalogue(shell::Session& session);

}  // namespace maintenance
