// The tables that refer to an item by its index, in the groups the data
// set's systems bring in, and the work every item-index function does on
// them: open them all exclusively (or refuse before anything changes), find
// the records of an item, give them another index through the repair
// journal, and add one item's cards to another's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/check.h"
#include "xbase/status.h"

namespace shell {
class Session;
}
namespace xb {
class Table;
}
namespace checks {
class RepairRun;
}

namespace maintenance {

// One table of a group: how the records of an item are found in it.
struct ItemTable {
  int id = 0;
  std::string label;  // in the summary ("KC", "OBRP")
  std::string field;  // SWW, INDEKS or SYMBOL
  int order = 0;      // an order whose key begins with the field; 0: every record read
  bool required = true;
  // Only the records of the item's warehouses with a stock card (the
  // delivery specifications).
  bool by_cards = false;
  // A table of the production system (its own line of the summary).
  bool production = false;
};

// The installed suite version: the value WERSJA of section [SYSTEM] of
// WPARVAL.INI in the installation directory; nothing when it is not given.
std::optional<std::string> SuiteVersion(shell::Session& session);
// The version condition: the first characters of the installed version, as
// many as `least` has, compared as text.  With no version given the table
// takes part when its file is there (it counts as optional).
bool VersionAtLeast(const std::optional<std::string>& version, std::string_view least);

// Whether the data set's systems (SETDRVRPAR(22)) include `system`.
bool DataSetHasSystem(shell::Session& session, int system);

// The tables of one data set an item-index change goes through, in the
// order of the change; the merge (`merge`) leaves out the optional tables
// and the production system, as its list of tables says.
std::vector<ItemTable> ChangeTables(shell::Session& session, bool merge);

// The item index's width in the product cards (KC): the width of SWW.
int ItemWidth(xb::Table& kc);

// The tables of a run, opened exclusively in their work areas; closed again
// at the end of the run.
class OpenedTables {
 public:
  explicit OpenedTables(shell::Session& session) : s_(session) {}
  ~OpenedTables();
  OpenedTables(const OpenedTables&) = delete;
  OpenedTables& operator=(const OpenedTables&) = delete;

  // Opens each table exclusively.  An optional table that cannot be opened
  // (missing, or held elsewhere) is left out; a required one ends the
  // opening: false, with its label in *failed and the reason in *why.
  bool Open(const std::vector<ItemTable>& tables, std::string* failed, xb::Status* why);
  const std::vector<ItemTable>& tables() const { return open_; }
  xb::Table* table(int id) const;
  // The directory a table was opened from, as the installation writes it.
  std::string Directory(int id) const;
  void CloseAll();

 private:
  shell::Session& s_;
  std::vector<ItemTable> open_;
};

// The records of `table` whose `field` holds `item`, in record order; with
// a warehouse given, only that warehouse's (its code as stored).
xb::Result<std::vector<uint32_t>> RecordsOf(xb::Table& table, const ItemTable& spec, std::string_view item,
                                            std::string_view warehouse = {});

// The number of records one table had changed, for the summary.
struct TableCount {
  std::string label;
  std::string directory;
  uint64_t count = 0;
};

// Gives every record of `item` in `table` the index `to`, through the run
// (planned one after the other: each written whole under its lock).  The
// number of records.
xb::Result<uint64_t> Rekey(checks::RepairRun& run, xb::Table& table, const ItemTable& spec, std::string_view item,
                           std::string_view to, std::string_view warehouse = {});

// The quantities added from a merged product card, and with the values
// from a merged stock card.
const std::vector<std::string>& ProductCardSums();
const std::vector<std::string>& StockCardSums();

// Adds the `sums` of record `from` to record `into` of `table`, then
// blanks `from` (every field emptied) and marks it deleted: all through the
// run, each record in one write.  With `sums_in` (an earlier run killed
// amid the merge, see HalfMerges) `into` has them already: only `from` is
// blanked and deleted.
xb::Status AddAndRemove(checks::RepairRun& run, checks::CheckIo& io, xb::Table& table, uint32_t into,
                        uint32_t from, const std::vector<std::string>& sums, bool sums_in = false);

// The summary's entry of one table: label, "(" directory ")" and the count
// in 4 positions.
std::string SummaryEntry(std::string_view label, std::string_view directory, uint64_t count);
// A count right-aligned in `width` positions.
std::string Counted(uint64_t n, int width);
// The text cut into lines of `width` characters, at most `lines` of them.
std::vector<std::string> CutLines(std::string_view text, size_t width, size_t lines);

// The entry box of an item index, with the pick list of the product cards
// (PODPKC): the index typed (CP852, padded to `width`), nothing after Esc.
std::optional<std::string> EnterItem(shell::Session& session, std::string_view message, std::string_view prompt,
                                     int width);

// An item index typed by the operator or given to a batch run, as a
// question of the check.
shell::Question ItemQuestion(std::string id, std::string text);

}  // namespace maintenance
