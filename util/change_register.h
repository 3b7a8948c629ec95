// The change register: when "\QX\INSTAL\REJZMIA.dbf" exists, the hand
// changes made through a register window to a table of the data set are
// written to it, one record per entry (an addition, a deletion, one changed
// field).  Updates are recorded only for the tables named in
// "\QX\INSTAL\listaZbA.txt" (every table when that list is missing or
// empty); additions and deletions for every table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xbase/table.h"
#include "xbase/value.h"

namespace shell {
class Session;
}

namespace util {

class ChangeRegister {
 public:
  // Opens the register when its file exists; otherwise nothing is written.
  explicit ChangeRegister(shell::Session& session);
  ~ChangeRegister();
  ChangeRegister(const ChangeRegister&) = delete;
  ChangeRegister& operator=(const ChangeRegister&) = delete;

  bool active() const { return file_ != nullptr; }

  // After an addition / before a deletion of record `recno` of `table`.
  void Added(xb::Table& table, uint32_t recno);
  void Deleted(xb::Table& table, uint32_t recno);
  // After an update: one entry per field whose value changed.
  void Updated(xb::Table& table, uint32_t recno, const std::vector<xb::Value>& before,
               const std::vector<xb::Value>& after);

 private:
  struct Entry {
    std::string field, before, after;
  };
  void Write(xb::Table& table, uint32_t recno, const std::vector<Entry>& entries);
  bool Watched(const xb::Table& table) const;

  shell::Session& session_;
  xb::Table* file_ = nullptr;  // in its work area while the object lives
  std::vector<std::string> updates_watched_;  // lower case; empty: every table
};

// The register's text of a value: numbers with 4 decimals in 15
// characters, dates as shown, logicals "T"/"N", texts as they are.
std::string ChangeText(const xb::Value& v);

// The table's name as the register keeps it: its file name without the
// extension.
std::string TableFileName(const xb::Table& table);

}  // namespace util
