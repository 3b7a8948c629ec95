// A small installation made from nothing: the data-set tables, the users
// table, the data directories with their parameter files.  Tests build one
// per case; the demo generator builds the installation part of its demo
// data with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/password.h"

namespace shell {

struct FixtureBranch {
  int number = 0;
  std::string code;  // SETGROUP, UTF-8
  std::string name;  // UTF-8
  std::string company = "Hurtownia Przykładowa Sp. z o.o.";
};

struct FixtureDataSet {
  int number = 0;
  std::string name;         // UTF-8
  std::string branch_code;  // the branch's SETGROUP
  std::string systems = "5";
  // The directory of every key of the set, as the installation writes it
  // ("\QX\DANE\Z1\"); empty: "\QX\DANE\Z" + number + "\".
  std::string dir;
  std::vector<std::string> keys = {"00_MAG", "05_BA1", "05_BA2", "04_BA0"};
  bool module_parameters = true;  // "MZMEM.MEM" in the "00_MAG" directory
  std::string month = "2501";     // MKCMC of "kcmem.mem"
  // SYMBOL: within a branch the choice lists its sets by symbol, then name.
  std::string symbol;
};

struct FixtureUser {
  std::string number;  // " 0"
  std::string ident;
  std::string name;  // UTF-8
  std::string password;
  std::string rights = "55555";
  std::string sets;    // number list
  std::string groups;  // number list
  bool active = true;
};

// The marker that admits every value into a number list.
inline const std::string kAllValues = "\x01\xF6\x02";

struct FixtureInstallation {
  std::vector<FixtureBranch> branches;
  std::vector<FixtureDataSet> sets;
  std::vector<FixtureUser> users;
  // Check values as an installation made before installations had a
  // password salt of their own: of the fixed salt, without the salt file.
  bool fixed_salt = false;
  // The installation's password salt as given, replacing the one there
  // (installations that must come out the same byte for byte); empty: the
  // one there, or else a new random one.
  std::optional<InstallationSalt> salt;

  // Two branches, three data sets (two in the first branch), the operators
  // " 0" ADMIN without a password and " 1" JAN with the password "demo",
  // both allowed everything and level 5 for system 5.
  static FixtureInstallation Default();
};

// Writes the installation under `root` (the directory that stands for the
// drive): tables in ROOT/QX/INSTAL, data directories with "MZMEM.MEM" and
// "kcmem.mem", the password salt beside the users table (as given, else
// kept when there and made when missing).  Existing tables are replaced.  False with the reason in
// `error` when a file cannot be written.
bool BuildInstallation(const std::string& root, const FixtureInstallation& inst, std::string* error);

}  // namespace shell
