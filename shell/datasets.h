// The branches and data sets of the installation and the current data set:
// its record, the directory of every directory key, the remembered choice
// "LAST_005.CFG" and the module parameters "MZMEM.MEM" read with it.
//
// Directory paths are kept as the installation writes them ("\QX\DANE\");
// a path that would climb above the installation root makes the data set
// unreadable, so no table path can reach outside the installation.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "session/session.h"
#include "xbase/value.h"

namespace shell {

// A number list (SETS, GROUPS, SYSTEMS): numbers separated by blanks, or
// the marker 0x01 0xF6 0x02 at the start for every value.  `value` is the
// number as text; leading blanks are ignored and an empty value is in no
// list.
bool InNumberList(std::string_view list, std::string_view value);
bool InNumberList(std::string_view list, int value);

struct DirectoryEntry {
  std::string path;  // trimmed, as the installation writes it
  int number = 0;
  std::string name;
  std::string key;
};

// The current data set record; `par` holds SETDRVRPAR(1..26) except 6.
struct DataSetRecord {
  std::map<int, xb::Value> par;
  std::map<std::string, DirectoryEntry> directories;
  int set() const;
  int branch() const;
};

struct DataSetState {
  DataSetRecord current;
  // DEPT and STATE of the directories of keys "03_BA1" and "03_BA2".
  std::map<std::string, std::pair<std::string, std::string>> departments;
  // Whether the operator could choose from one branch and one set only.
  bool one_choice = false;
};

DataSetState& DataSets(Session& session);

// SETDRVRGET(key, automatic): the choice and reading of the data set.
bool SETDRVRGET(Session& session, std::string_view key, bool automatic);

// The choice of a run nobody attends: the branch and data set the run
// names (by number, else the branch by its code and the set by its name,
// in any letter case; CP852), among those the logged-in operator
// may use, read as the dialog's choice is read ("MZMEM.MEM" restored).  A
// name left empty takes the only branch or set there is.  The remembered
// choice is neither read nor written: it is the console's proposal.
struct NamedChoice {
  enum Result {
    kChosen,
    kBranchUnknown,  // no branch of that name the operator may use
    kBranchNeeded,   // none named, and there are several
    kSetUnknown,
    kSetNeeded,
    kFailed,  // the installation tables or the set cannot be read (told)
  };
  Result result = kFailed;
  // The code of the branch taken, once one is (CP852).
  std::string branch;
  // For the results of a name unknown or needed: the labels of the
  // branches, or of the chosen branch's sets, the operator may use (CP852).
  std::vector<std::string> offered;
};
NamedChoice SETDRVRNAMED(Session& session, std::string_view branch, std::string_view set);

// SETDRVRPATH(key) and GETFILEPATH(key): "" when the data set has no such
// key or none is chosen.
std::string SETDRVRPATH(Session& session, std::string_view key);
std::string GETFILEPATH(Session& session, std::string_view key);
// SETDRVRPAR(n); nil for 6 (the directories are DataSets().current) and
// for numbers outside 1..26.
xb::Value SETDRVRPAR(Session& session, int n);

// The remembered choice of this system's data set, "LAST_" + system number
// in three digits + ".CFG" in the current directory.
std::string RememberedChoiceFile(const Session& session);

// The filters of a choice: the operator's permitted branches and sets and
// the module's system (0: every system).
struct ChoiceFilter {
  std::string groups;
  std::string sets;
  int system = 0;
  bool Branch(int number) const { return InNumberList(groups, number); }
  bool Set(int number, std::string_view systems) const;
};

// SETDCCHOOSE: the operator chooses a branch and a set among those the
// filter admits, starting from the proposals.  True with the choice in
// `branch` and `set`; the proposals stay when nothing is chosen.
bool SETDCCHOOSE(Session& session, const ChoiceFilter& filter, int* branch, int* set, bool* one_choice);

// SETDRVRREAD: a branch and set read into `record` (with `filter` when
// given), and "MZMEM.MEM" of the new "00_MAG" directory restored.
bool SETDRVRREAD(Session& session, int branch, int set, const ChoiceFilter* filter, DataSetRecord* record,
                 std::map<std::string, std::pair<std::string, std::string>>* departments);

// WYBZEST (and WYBZEST1): another branch and data set chosen in the main
// menu, with the warehouse and client parameters of the new set and the
// frame's month.
bool WYBZEST(Session& session);
void RegisterWybzest(Session& session);

// Wires SETDRVRPATH into the session's directory hooks, the choice at the
// start of work, and the cleanup that follows a chosen data set.
void ConnectDataSets(Session& session);

}  // namespace shell
