// The change of an item index in every data set of every branch (ZMSWW3).
#pragma once

#include <string>
#include <vector>

#include "checks/check.h"

namespace shell {
class Session;
}

namespace maintenance {

// A table of the change and the directory it lies in, as the installation
// writes it.
struct TableInDirectory {
  int id = 0;
  std::string directory;
};

// Every (table, directory) of the change: for every branch, data set, and
// directory of the set, the tables its systems keep there, by table id and
// without repeats (data sets may share directories).
std::vector<TableInDirectory> AllDataSetTables(shell::Session& session);

// A table wanted from every data set whose systems include `system`.
struct SystemTable {
  int id = 0;
  int system = 0;
};
// The same walk of the data-set tables for any list of tables.
std::vector<TableInDirectory> DataSetTables(shell::Session& session, const std::vector<SystemTable>& wanted);

checks::CheckSpec ItemIndexChangeEverywhere();
// The same for the pairs of the list file ROBSWW.dbf, in record order.
checks::CheckSpec ItemIndexChangeByList();

// Registers ZMSWW3.
void ConnectItemIndexChangeEverywhere(shell::Session& session);

}  // namespace maintenance
