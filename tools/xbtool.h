// xbtool: the administrator's command-line tool for the tables.  Each
// command lives in its own file; they share the exit codes and the helpers
// declared here.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"
#include "xbase/table.h"

namespace xbtool {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;  // verify found damage
constexpr int kExitError = 2;     // an operation failed
constexpr int kExitUsage = 64;

using Args = std::vector<std::string>;

int CmdInfo(const Args& args);
int CmdCreate(const Args& args);
int CmdDump(const Args& args);
int CmdLoad(const Args& args);
int CmdIndex(const Args& args);
int CmdKeys(const Args& args);
int CmdVerify(const Args& args);
int CmdCount(const Args& args);

// Prints the usage of one command (or of all when empty) to stderr and
// returns kExitUsage.
int Usage(std::string_view command = {});

// Prints "xbtool: <status>" to stderr and returns kExitError.
int Fail(const xb::Status& status);
int Fail(const std::string& message);

// Opens a table whose name may be spelled in any letter case.
xb::Result<std::unique_ptr<xb::Table>> OpenTable(const std::string& path, xb::ShareMode mode,
                                                 bool read_only);

// Raw field bytes of the current record: fields[i] within RawRecord().
std::string_view FieldBytes(std::string_view record, const std::vector<xb::FieldDef>& fields,
                            size_t i);

// Text shown to people: CP852 to UTF-8, bytes below 0x20 as \xNN.
std::string Printable(std::string_view cp852);

std::string TrimRight(std::string_view s);
std::string Trim(std::string_view s);

}  // namespace xbtool
