// The registry store: the values the suite keeps under
// "HKCU\SOFTWARE\WINVELT\" (window geometry, the shell's register of
// logged-in operators, printer choices per list), held here in one file per
// user.
//
// The file lives at $MZ_REGISTRY, else $XDG_CONFIG_HOME/mzktl/registry,
// else ~/.config/mzktl/registry.  It holds operator records, so it is the
// owner's alone: created with mode 0600 in a directory made 0700; a file
// that group or others may read is brought back to 0600 before use, and a
// file (or a symbolic link) that belongs to someone else is not used at all.
//
// Several copies of the module run at once for one user.  Every change
// takes an exclusive lock on a companion file, reads the store afresh,
// writes the whole store to a new file, syncs it and renames it over the
// old one, so a reader never sees half a store and two writers never lose
// each other's values.  Reads need no lock.
//
// A value is named by its key path and value name, "WINDOWS\MZKTL" or
// "SHELL<mark>\USERS\DATA", with or without the prefix
// "HKCU\SOFTWARE\WINVELT\"; names ignore letter case and keep the spelling
// of their first writing.  A value is text or "other" (bytes the suite's
// programs wrote in another registry type; kept, not interpreted).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Registry {
 public:
  enum class Kind { kText, kOther };
  struct Entry {
    std::string name;  // relative to the suite's key, "WINDOWS\MZKTL"
    Kind kind = Kind::kText;
    std::string data;
  };

  // Where this user's store lives (see above); empty when no home is known.
  static std::string DefaultPath();

  explicit Registry(std::string path);
  const std::string& path() const { return path_; }

  // The text of a value; nothing when it is absent, is not text, or the
  // store cannot be used (`error` says why, empty for a plain absence).
  std::optional<std::string> ReadText(std::string_view name, std::string* error = nullptr) const;
  std::optional<Entry> Read(std::string_view name, std::string* error = nullptr) const;

  // False, with the reason in `error`, when the name lies outside the
  // suite's key or the store cannot be written.
  bool WriteText(std::string_view name, std::string_view value, std::string* error = nullptr);
  bool WriteOther(std::string_view name, std::string_view data, std::string* error = nullptr);
  // Removes a value; true also when there was none.
  bool Delete(std::string_view name, std::string* error = nullptr);
  // Removes a key with every value and key under it.
  bool DeleteKey(std::string_view key, std::string* error = nullptr);

  // Every value, in the order of first writing.  Empty when the store
  // cannot be read.
  std::vector<Entry> List(std::string* error = nullptr) const;

  // The name relative to the suite's key with the key prefix removed and
  // separators tidied; nothing for a name outside the suite's key or one
  // without a value name.
  static std::optional<std::string> RelativeName(std::string_view name);

 private:
  bool Change(std::string_view name, const Entry* replacement, bool whole_key, std::string* error);

  std::string path_;
};

}  // namespace platform
