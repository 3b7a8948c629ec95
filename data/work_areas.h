// The work areas of a session: 1 to 255, each holding at most one open
// table under its alias, the selected area, and for each area the full name
// of the file whose structure was checked there in this run.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/table.h"

namespace shell {
class Session;
}

namespace data {

class WorkAreas {
 public:
  static constexpr int kFirst = 1;
  static constexpr int kLast = 255;
  static bool Valid(int area) { return area >= kFirst && area <= kLast; }

  WorkAreas() = default;
  ~WorkAreas();
  WorkAreas(const WorkAreas&) = delete;
  WorkAreas& operator=(const WorkAreas&) = delete;

  // The table open in `area`, or nullptr.
  xb::Table* table(int area) const;
  // The alias of the table open in `area`; empty when none.
  std::string alias(int area) const;
  // The area whose table has this alias (any letter case); 0 when none.
  int Find(std::string_view alias) const;

  int selected() const { return selected_; }
  void Select(int area);
  // The selected area's table, or nullptr.
  xb::Table* current() const { return table(selected_); }

  // Puts an open table into `area`, closing what was there.
  void Put(int area, std::unique_ptr<xb::Table> table);
  // Takes the table out of `area` without closing it.
  std::unique_ptr<xb::Table> Take(int area);
  // Closes the table of `area`; the status of the close.
  xb::Status Close(int area);

  // Checked-files memory (ERRRETFILE / ERASECHECKED).
  const std::string& checked(int area) const;
  void set_checked(int area, std::string full_name);
  void EraseChecked();

  // One line per open table, for the error report.
  std::vector<std::string> Describe() const;

  // SET EXCLUSIVE: tables opened without X or H are opened exclusively
  // while this is on.  The module's environment switches it off.
  bool exclusive = false;
  // OPUM: whether the sales-document groups take part in the lookup.
  bool sales_groups = false;
  // The row of the indexing/reorganisation list chosen last in this run.
  int reorganise_choice = 1;

 private:
  std::array<std::unique_ptr<xb::Table>, kLast + 1> tables_{};
  std::array<std::string, kLast + 1> checked_{};
  int selected_ = 1;
};

// The session's work areas, made on first use; the session's table hooks
// (closing every table, listing the open ones) are wired to them then.
WorkAreas& Areas(shell::Session& session);

}  // namespace data
