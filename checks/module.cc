/*
 * Connects the whole module to one session. ConnectModule passes that session to each area's
 * Connect function in turn. The order is: the shell's login and data sets, data reorganisation,
 * the report output (printers, output, check report), the numeric and record-list helpers, then
 * the checks, stock, specification and maintenance procedures. Each call is given the session
 * only. The negative-stock check's call, for example, registers its menu procedure and its list
 * and print callbacks under fixed names in the session's callbacks, so the module can find them by
 * name.
 */
#include "checks/module.h"

#include "checks/document_files.h"
#include "checks/duplicates.h"
#include "checks/file_consistency.h"
#include "checks/negative_stocks.h"
#include "checks/two_sided_transfers.h"
#include "specs/card_spec_lines.h"
#include "specs/cards_against_lots.h"
#include "specs/orphan_lots.h"
#include "specs/lots_from_archive.h"
#include "specs/lots_from_cards.h"
#include "specs/lot_register.h"
#include "stock/results_browser.h"
#include "specs/missing_cards.h"
#include "stock/average_prices.h"
#include "stock/book_price.h"
#include "stock/current_stock.h"
#include "stock/full_rebuild.h"
#include "stock/product_cards.h"
#include "stock/rounding_differences.h"
#include "stock/stock_turnovers.h"
#include "stock/turnover_accumulation.h"
#include "data/reorganise.h"
#include "maintenance/document_numbers.h"
#include "maintenance/client_check.h"
#include "maintenance/document_renumbering.h"
#include "maintenance/item_index_all.h"
#include "maintenance/item_index_change.h"
#include "maintenance/item_index_width.h"
#include "maintenance/product_names.h"
#include "maintenance/last_movement.h"
#include "maintenance/number_register.h"
#include "maintenance/serial_number_width.h"
#include "maintenance/turnover_units.h"
#include "maintenance/warehouse_month.h"
#include "reports/check_report.h"
#include "reports/printers.h"
#include "reports/wydruk.h"
#include "shell/datasets.h"
#include "shell/login.h"
#include "util/numeric.h"
#include "util/record_list.h"

namespace checks {

// Must run on a session before the module looks any procedure up by name. It returns nothing and
// has no failure path, so each Connect call is made whatever the ones before it did.
void ConnectModule(shell::Session& session) {
  // Login and data-set selection come first; the tmux tests go through ADMIN's identifier, the
  // branch and the data set before they reach the main menu.
  shell::ConnectLogin(session);
  shell::ConnectDataSets(session);
  data::ConnectReorganisation(session);
  // The printer, output and check-report procedures that the checks below use at run time, such as
  // OTW_RAPORT and WYDRUK in the negative-stock check.
  reports::ConnectPrinters(session);
  reports::ConnectOutput(session);
  reports::ConnectCheckReport(session);
  util::ConnectNumeric(session);
  util::ConnectRecordList(session);
  ConnectDuplicates(session);
  ConnectNegativeStocks(session);
  ConnectDocumentFiles(session);
  // The file consistency check, item 1 of the checks menu.
  ConnectFileConsistency(session);
  ConnectTwoSidedTransfers(session);
  stock::ConnectStockTurnovers(session);
  stock::ConnectResultsBrowser(session);
  specs::ConnectCardSpecLines(session);
  stock::ConnectTurnoverAccumulation(session);
  stock::ConnectFullRebuild(session);
  stock::ConnectCurrentStock(session);
  stock::ConnectProductCards(session);
  stock::ConnectAveragePrices(session);
  specs::ConnectMissingCards(session);
  specs::ConnectCardsAgainstLots(session);
  specs::ConnectOrphanLots(session);
  specs::ConnectLotsFromCards(session);
  specs::ConnectLotsFromArchive(session);
  specs::ConnectLotRegister(session);
  stock::ConnectRoundingDifferences(session);
  stock::ConnectBookPrice(session);
  maintenance::ConnectDocumentNumbers(session);
  maintenance::ConnectNumberRegister(session);
  maintenance::ConnectItemIndexChange(session);
  maintenance::ConnectItemIndexChangeEverywhere(session);
  maintenance::ConnectItemIndexWidening(session);
  maintenance::ConnectProductNames(session);
  maintenance::ConnectWarehouseMonth(session);
  maintenance::ConnectTurnoverUnits(session);
  maintenance::ConnectLastMovement(session);
  maintenance::ConnectSerialNumberWidth(session);
  maintenance::ConnectClientCheck(session);
  maintenance::ConnectDocumentRenumbering(session);
}

}  // namespace checks
