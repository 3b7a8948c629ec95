/*
 * Holds the check registry and the default, non-console behaviour of CheckIo. AllChecks builds
 * every CheckSpec once, in menu order, and FindCheck and the menus look checks up there by name.
 * CheckIo's default Options and AskText take answers through the question interface without
 * drawing any screen. RunFromMenu wraps the session's console in a ConsoleCheckIo and hands it to
 * the chosen spec's run.
 */
#include "checks/check.h"

#include <stdexcept>

#include "checks/console_check_io.h"
#include "checks/document_files.h"
#include "checks/duplicates.h"
#include "checks/file_consistency.h"
#include "checks/negative_stocks.h"
#include "checks/two_sided_transfers.h"
#include "maintenance/client_check.h"
#include "maintenance/document_renumbering.h"
#include "maintenance/item_index_all.h"
#include "maintenance/item_index_change.h"
#include "maintenance/item_index_width.h"
#include "maintenance/product_names.h"
#include "maintenance/last_movement.h"
#include "maintenance/serial_number_width.h"
#include "maintenance/turnover_units.h"
#include "maintenance/warehouse_month.h"
#include "specs/lots_from_archive.h"
#include "specs/lots_from_cards.h"
#include "specs/missing_cards.h"
#include "stock/average_prices.h"
#include "stock/book_price.h"
#include "stock/current_stock.h"
#include "stock/full_rebuild.h"
#include "stock/product_cards.h"
#include "stock/rounding_differences.h"
#include "specs/cards_against_lots.h"
#include "specs/orphan_lots.h"
#include "stock/stock_turnovers.h"
#include "stock/turnover_accumulation.h"

namespace checks {

// Linear scan by id; with duplicate ids the first one wins. A missing id throws logic_error,
// because it is a fault in the check's own code, not in the operator's input.
const shell::Question& CheckSpec::question(std::string_view id) const {
  for (const shell::Question& q : questions) {
    if (q.id == id) return q;
  }
  throw std::logic_error("check " + name + " has no question " + std::string(id));
}

bool CheckIo::Options(const std::vector<const shell::Question*>& questions,
                      const std::function<void(size_t, int)>& take, const std::function<bool()>&) {
  // The menu callback is ignored here: each question is asked in order and its answer passed with
  // its index. The result is always true, so the run goes on.
  for (size_t i = 0; i < questions.size(); ++i) take(i, Ask(*questions[i]));
  return true;
}

std::optional<std::string> CheckIo::AskText(const shell::Question&,
                                           const std::function<std::optional<std::string>()>& form) {
  // The question argument is unused; only an interactive io runs the entry box, and otherwise
  // nothing is returned.
  if (interactive()) return form();
  return std::nullopt;
}

const std::vector<CheckSpec>& AllChecks() {
  // A function-local static is built on the first call only, so the pointers FindCheck returns
  // stay valid for the rest of the program.
  static const std::vector<CheckSpec> all = {
      FileConsistencyCheck(),
      stock::ProductCardsCheck(),           stock::MonthlyTurnoversCheck(),       stock::YearlyTurnoversCheck(),     DuplicatesCheck(),    NegativeStocksCheck(),
      TwoSidedTransfersCheck(),
      stock::YearlyAccumulationRepair(),    stock::MonthlyAccumulationRepair(), stock::CurrentStockFromMonthRepair(),
      stock::CurrentStockFromYearRepair(),  stock::ProductCardsRecalculation(),  stock::ProductStockPriceRepair(),  stock::MonthStartStockRepair(),     specs::MissingCardsRepair(),
      specs::CardsAgainstLotsCheck(),       specs::CardsAgainstLotsCorrection(), specs::OrphanLotsRepair(),
      specs::LotsFromCardsRepair(),         specs::LotsFromArchiveRepair(),    specs::LotsToCardStockRepair(), stock::FullRebuildRepair(), DocumentFilesCheck(),
      stock::AveragePricesCheck(),          stock::AveragePricesCorrection(),
      stock::RoundingDifferencesCheck(),    stock::YearEndValuesCheck(),        stock::BookPriceCheck(),
      stock::RoundingDifferencesRepair(),   stock::BookPriceRepair(),
      maintenance::DocumentRenumbering(),   maintenance::DuplicateLines1501(),
      maintenance::ItemIndexChange(),       maintenance::ItemIndexMerge(),   maintenance::ItemIndexChangeEverywhere(),
      maintenance::ItemIndexChangeByList(), maintenance::ItemIndexWidening(),      maintenance::ProductNamesImport(),
      maintenance::WarehouseMonthChange(),  maintenance::TurnoverUnitsRepair(),    maintenance::LastMovementRepair(),
      maintenance::SerialNumberWidthChange(), maintenance::ClientCheck()};
  return all;
}

const CheckSpec* FindCheck(std::string_view name) {
  // Exact, case-sensitive match on name; with duplicate names the earlier one in menu order wins.
  for (const CheckSpec& spec : AllChecks()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

Outcome RunFromMenu(shell::Session& session, const CheckSpec& spec) {
  // The io lives only for this call, so run must not keep a reference to it after it returns.
  ConsoleCheckIo io(session);
  return spec.run(session, io);
}

}  // namespace checks
