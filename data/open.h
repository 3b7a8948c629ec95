// Opening and closing tables.  Every table is opened by DBFOPEN from its
// dictionary entry: the directory is resolved, a table another station
// holds is waited for, a missing file is created, an outdated structure is
// upgraded and missing or outdated indexes are built, all on the way.
//
// The open mode is a string of letters:
//   O  already open here and structure-checked in this run: succeed at once
//   E  silent: no dialogs; every failure just returns false
//   A  create a missing file from the dictionary's field list
//   P  no questions: create and upgrade without asking
//   X  exclusive          H  shared
//   R  rebuild the file even when its structure is current (implies X)
//   I  rebuild all indexes (implies X)
//   T  exact structure: widths and decimals set to the dictionary's
//   S  skip the structure check     N  open no indexes
//   L  skip the directory-lock test C  close the table again after the open
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/dictionary.h"
#include "xbase/os_file.h"
#include "xbase/table.h"
#include "xbase/status.h"

namespace shell {
class Session;
}

namespace data {

// Replacement file names for VELTOPEN: the table file and its index files.
struct FileNames {
  std::string table;
  std::vector<std::string> indexes;
};

// VELTPREPARE: resolves the entry's directory (variable or default, then
// the directory key, then the caller's directory, ".\" when still none;
// upper case) and applies an alias, file names and directory given.
Entry& VELTPREPARE(shell::Session& session, Entry& entry, std::string_view alias = {},
                   const std::optional<FileNames>& names = std::nullopt, std::string_view directory = {});

// DBFOPEN: opens the entry in the work area of its id.  On success the
// table is the selected area, in its first order, at its first record.
// On failure the area is closed and the failure shown (unless E).
bool DBFOPEN(shell::Session& session, const std::optional<Entry>& entry, std::string_view mode = {});
// The same, and on failure *failure says why (also when the mode is
// silent); it stays OK when the operator gave up.
bool DBFOPEN(shell::Session& session, const std::optional<Entry>& entry, std::string_view mode, xb::Status* failure);
// Opens each entry in turn; stops at the first failure.
bool DBFOPENALL(shell::Session& session, const std::vector<Entry>& entries, std::string_view mode);

// VELTOPEN: looks the id up, prepares the entry and opens it.
bool VELTOPEN(shell::Session& session, int id, std::string_view alias = {}, std::string_view mode = {},
              const std::optional<FileNames>& names = std::nullopt, std::string_view directory = {});
// Opens a list of tables with the mode plus O, freeing file handles first
// when the system could not give enough; asks whether to try again when
// one fails.
bool VELTOPENALL(shell::Session& session, const std::vector<int>& ids, std::string_view mode = {});

// Closing: by id or alias (when open), a list, and every area but the
// shell's own 1 and 3.
void VELTCLOSE(shell::Session& session, int id);
void VELTCLOSE(shell::Session& session, std::string_view alias);
void VELTCLOSEALL(shell::Session& session, const std::vector<std::variant<int, std::string>>& tables);
void DBCLOSEANY(shell::Session& session);

// Checked-files memory: forget every area's checked file; the full name of
// the file checked in `area` ("" when none).
void ERASECHECKED(shell::Session& session);
std::string ERRRETFILE(shell::Session& session, int area);

// SET EXCLUSIVE for opens without X or H; returns the previous setting.
bool SetExclusive(shell::Session& session, bool on);

// --- directory lock -----------------------------------------------------

// The lock a station holds on a data directory: the open file
// "PATHLOCK.$$$" in it.  Opening a table there waits while the file exists
// and cannot be taken over.  Released by closing the handle.
using PathLock = std::shared_ptr<xb::OsFile>;
// LOCKPATH(directory): the directory as the installation writes it.
// Nullptr when the lock file cannot be created or another station holds it.
PathLock LOCKPATH(shell::Session& session, std::string_view directory);
// ISPATHFREE(directory): true when no lock file is there or it can be
// taken over (a lock file left behind is then removed).
bool ISPATHFREE(shell::Session& session, std::string_view directory);

// --- helpers shared by the data layer ------------------------------------

// SETDRVRPATH(key) through the session's hook; "" without one.
std::string DrivePath(shell::Session& session, std::string_view key);
// The host path of a name as the installation writes it; nothing when it
// would lead out of the installation root.
std::optional<std::string> HostPath(shell::Session& session, std::string_view name);
// The system's part of an error message: " " + code + " DOS(" + text + ")",
// or nothing when the error has no system code.
std::string OsPart(const xb::ErrorInfo& e);
// A failure's reason as the module's messages give it: the description,
// then the system's code and text when there is one.
std::string ReasonText(const xb::Status& failure);
// PRNTF / PRNTR in seconds, 5 when the variable is missing.
double WaitSeconds(shell::Session& session, std::string_view variable);
// Runs `attempt` again while another station holds the file (a sharing
// violation): meanwhile the bottom row asks the operator to wait for the
// file shown as `full`, for PRNTF seconds at most, and Esc gives up.  The
// status of the last attempt.
xb::Status WaitWhileHeld(shell::Session& session, std::string_view full, const std::function<xb::Status()>& attempt);
// Opens the table at the host path `host` (shown as `full`), waiting as
// WaitWhileHeld does.
xb::Result<std::unique_ptr<xb::Table>> OpenWaiting(shell::Session& session, const std::string& host,
                                                   std::string_view full, const xb::OpenOptions& opts);

}  // namespace data
