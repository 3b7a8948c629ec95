// Help texts of menu items and dialog entries: the one-line hint shown on
// the last row and the long text behind F1, kept in "VELTHELP.DBF" of the
// installation directory under a ten-character key and a system number (0
// for help common to all systems).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace xb {
class Table;
}

namespace shell {

class Session;

struct HelpItem {
  std::string hint;    // the record's LINIA, trimmed
  uint32_t recno = 0;  // the record holding a long text; 0 when TEKST is empty
};

class HelpBook {
 public:
  explicit HelpBook(Session& session);
  ~HelpBook();
  HelpBook(const HelpBook&) = delete;
  HelpBook& operator=(const HelpBook&) = delete;

  // The help of `key` for the module's system, else the common help.  A
  // LINIA beginning with "#" names another key, looked up once more.
  // Nothing when there is no record, and from the first time the table
  // cannot be opened on, for the rest of the run.
  std::optional<HelpItem> Lookup(std::string_view key);

  // The long text of a record, with every "#" + ten-character key replaced
  // by that key's long text and every "$" + name by the value registered
  // under that name.  Inserted texts are not expanded again, so two records
  // naming each other cannot loop.
  std::string LongText(uint32_t recno);

  void RegisterValue(std::string_view name, std::string value);
  bool enabled() const { return enabled_; }

  // The seek key of a help key: anything up to "->" dropped, CR, LF and
  // bell characters removed, padded or cut to ten characters, upper case.
  static std::string NormalizeKey(std::string_view key);

 private:
  bool Open();
  std::optional<HelpItem> Find(const std::string& key10);
  std::string Memo(uint32_t recno);

  Session& session_;
  std::unique_ptr<xb::Table> table_;
  bool enabled_ = true;
  std::map<std::string, std::string> values_;
};

// Shows the long help of an item read-only at the bottom of the screen until
// Esc; arrows scroll.  The screen is put back afterwards.
void ShowLongHelp(Session& session, const HelpItem& item);

}  // namespace shell
