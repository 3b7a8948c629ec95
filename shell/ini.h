// INI files of the installation directory ("RejStart.ini", "WPARDEF.INI",
// "WPARVAL.INI"), shared by every program of the suite on every station.
//
// Sections and keys ignore letter case, as the system's profile functions
// do; values are trimmed.  A change keeps every other line as it was
// (comments, blank lines, the order, the spelling of names), and the lines
// the module writes end in CR LF.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class IniFile {
 public:
  static IniFile Parse(std::string_view text);
  std::string Text() const;

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Replaces the key's value, or adds the key at the end of its section
  // (the section at the end of the file when it is new).
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // True when something was removed.
  bool Remove(std::string_view section, std::string_view key);
  bool RemoveSection(std::string_view section);

  bool HasSection(std::string_view section) const;
  std::vector<std::string> Sections() const;
  // The keys of a section in file order, as spelled there.
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Line {
    std::string raw;      // as read, without its line end
    std::string section;  // the section it belongs to (for a header: its own)
    std::string key;      // empty for headers and other lines
    bool header = false;
  };
  std::vector<Line> lines_;
};

// The file read whole; an empty file when it does not exist, nothing when
// it exists and cannot be read.
std::optional<IniFile> ReadIniFile(const std::string& path);

// Changes the file under an exclusive lock held from the read to the end
// of the write, so changes of several processes do not overwrite each
// other.  `change` returns whether it changed anything (nothing is written
// otherwise).  False, with the reason in `error`, when the file cannot be
// opened, locked or written.
bool UpdateIniFile(const std::string& path, const std::function<bool(IniFile&)>& change,
                   std::string* error = nullptr);

}  // namespace shell
