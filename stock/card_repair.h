// What the recalculations of the stock cards share: the choice of one
// warehouse or all of them, the confirmation before a pass, the card in
// hand on the screen, the guarded numbers they write, and the pass over the
// stock cards of the chosen warehouse.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/check.h"
#include "checks/repair_run.h"
#include "checks/table_pass.h"
#include "data/repair_journal.h"

namespace shell {
class Session;
}

namespace stock {

// "Wybierz magazyn": a list of "Wszystkie" and one entry per warehouse.
// Its batch values: "wszystkie", or a warehouse code (the run's list of
// warehouses holds the codes, trimmed).
shell::Question WarehouseQuestion();

// Opens the warehouses table (JORG, left open), lists "Wszystkie" (after
// as many blanks as the code is wide) and each warehouse in code order
// (its code without the kind of unit, a blank and its name) and asks with
// the first entry chosen.  The code of the warehouse chosen; blank for
// all of them; nothing after Esc or when the table cannot be opened (the
// opening told why).
std::optional<std::string> ChooseWarehouse(shell::Session& session, checks::CheckIo& io);

// The confirmation before a recalculation: `text` with "Wykonać" and
// "Rezygnacja".  A batch run confirms by running the repair.
shell::Question Confirmation(std::string_view text);

// A month of the 1990s: the recalculations refuse it with `message`.
bool NinetiesMonth(const std::string& month);

// The new values of one card.  A number is clamped, with the message of a
// field overflowed, when its integer part does not fit the field, and is
// taken as the field will hold it (rounded to its decimals), so that a
// figure worked out from it is the one the card then holds.  Only the
// fields whose value changes are kept: a card the pass finds right is not
// planned at all, and the journal formats no field that stays.
struct CardValues {
  checks::CheckIo& io;
  const xb::Table& card;  // on the card in hand
  std::vector<data::FieldValue> values;

  // Sets a numeric field; the number as the field holds it.
  double Set(const char* field, double value);
  // Sets a character field.
  void SetText(const char* field, const std::string& text);
};

// The card in hand: its warehouse at row 20 and its item at row 21, from
// column 15.
void ShowRepairCard(console::Screen& screen, shell::Session& session, std::string_view warehouse,
                    std::string_view item);

// One stock card of the pass: its warehouse and item as stored.
struct CardInHand {
  uint32_t recno = 0;
  std::string_view warehouse, item;
};

// The pass over the stock cards (KM, open and selected) of `warehouse`
// (blank: all of them) in the order of warehouse and item.  `each` gets
// every card, with the pass to read its numbers strictly; false from it
// ends the pass as failed (it has told why).  The keyboard and the
// progress go through CheckIo after each card.  A pass that did not
// reach the end of the cards has been told (with the report's lines).
checks::PassEnd PassCards(shell::Session& session, checks::CheckIo& io, const std::string& warehouse,
                          const std::function<bool(const CardInHand&, checks::TablePass&)>& each);

// The current turnover lines opened under the alias DOP in their
// warehouse-item-date order, the stock cards, and with `archive` the
// archived lines in that order too.  False when one of them cannot be
// opened (the opening told why): all of them are closed again.
bool OpenCardsAndLines(shell::Session& session, bool archive);
void CloseCardsAndLines(shell::Session& session);

// The cards a recalculation leaves as they are because a number it needs
// cannot be read, on the card or in its lines: named in the check report
// after the pass.
class UnreadCards {
 public:
  void Add(const CardInHand& card);
  // The report's lines, under `title`; nothing when no card was left.
  void Report(checks::CheckIo& io, std::string_view title) const;
  uint64_t count() const { return count_; }

 private:
  static constexpr size_t kListed = 100;
  uint64_t count_ = 0;
  std::vector<std::string> listed_;
};

// The journal's run of a recalculation over the cards and lines opened by
// OpenCardsAndLines; when it cannot be had (told) they are closed again.
std::unique_ptr<checks::RepairRun> StartRun(shell::Session& session, checks::CheckIo& io, std::string_view repair);

// The text of the cards a run had to leave, as a line of a message (it
// starts with ';'), empty when it left none.
std::string LeftLine(const checks::RepairRun& run);

// The end of a recalculation's pass: the journal's run finished, the
// cards left unread named and a stop noted in the report under `title`.
// Its outcome: failed when the pass or the journal did (told), else as the
// pass ended and what it changed.
checks::Outcome EndPass(checks::CheckIo& io, checks::RepairRun& run, const UnreadCards& unread,
                        checks::PassEnd end, const std::string& title);

}  // namespace stock
