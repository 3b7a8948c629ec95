// Where the installation's Windows-style paths land on this machine.
//
// The suite writes its paths as a Windows program does: "\QX\INSTAL\",
// "C:\QX\INSTAL\VELTHELP.DBF", "DANE\05_BA2\".  Here one directory, the
// installation root, stands for the drive: an absolute path (with or
// without a drive letter; every letter names the same root) lands under it,
// backslashes become slashes, and every component that does not exist as
// spelled is matched without regard to letter case, because the tables were
// made on a file system that ignores it.  A relative path stays relative to
// the current directory, as it did there.
//
// The root comes from the option `--root DIR` of the program, else from the
// environment variable MZ_ROOT, else it is "/".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The root setting: `option` when not empty, else MZ_ROOT, else "/".  The
// result has no trailing slash unless it is "/" itself.
std::string InstallRootFrom(std::string_view option);

// The host path of `path` as the installation writes it.  A trailing
// separator is kept, so a directory path can be joined with a file name by
// plain concatenation.  Nothing when ".." parts would climb above the root
// (or, for a relative path, above the current directory): a path taken from
// a table or a configuration file must not reach outside the installation.
std::optional<std::string> MapPath(std::string_view root, std::string_view path);

}  // namespace platform
