// The sales and production groups of the dictionary, as far as this module
// reads them (dict_other_modules.h).
#include "data/dict_other_modules.h"

#include "data/dictionary.h"

namespace data {

namespace {

// Default directories of the rows below, used when their variables DIRHDL, DIRPROD, DIRZAK and
// DIRCEN do not exist.
constexpr const char* kSalesDir = "\\QX\\HDL\\";
constexpr const char* kProductionDir = "\\QX\\PROD\\";
constexpr const char* kPurchaseDir = "\\QX\\ZAK\\";
constexpr const char* kPriceListDir = "\\QX\\CEN\\";

// Every row leaves indexes and fields empty, so opening one never checks or builds another
// module's file. These rows are searched after the installation, client, warehouse and document
// groups, so an id already used there is never found here.
constexpr TableRow kSalesTables[] = {
    {110, "OPAKWS", "DIRHDL", kSalesDir, "OPAKWS.DBF", nullptr, "01_HDL", {}, {}},
    {111, "OPAKWZ", "DIRHDL", kSalesDir, "OPAKWZ.DBF", nullptr, "01_HDL", {}, {}},
    {112, "OPAKZS", "DIRHDL", kSalesDir, "OPAKZS.DBF", nullptr, "01_HDL", {}, {}},
    {224, "OPAKZZ", "DIRHDL", kSalesDir, "OPAKZZ.DBF", nullptr, "01_HDL", {}, {}},
    {47, "FAKORP", "DIRHDL", kSalesDir, "FAKORP.DBF", nullptr, "01_HDL", {}, {}},
    {37, "FAKTURYP", "DIRHDL", kSalesDir, "FAKTURYP.DBF", nullptr, "01_HDL", {}, {}},
    {216, "KL_CEN", "DIRHDL", kSalesDir, "KL_CEN.DBF", nullptr, "01_HDL", {}, {}},
    {217, "KL_RAB", "DIRHDL", kSalesDir, "KL_RAB.DBF", nullptr, "01_HDL", {}, {}},
    {43, "ZAMOWP", "DIRHDL", kSalesDir, "ZAMOWP.DBF", nullptr, "01_HDL", {}, {}},
    {14, "OPAKZLE", "DIRHDL", kSalesDir, "OPAKZLE.DBF", nullptr, "01_HDL", {}, {}},
    // The purchase module and the price list: the tables the item-index
    // functions change.
    {41, "DOSTAWYP", "DIRZAK", kPurchaseDir, "DOSTAWYP.DBF", nullptr, "02_ZAK", {}, {}},
    {45, "DOKORP", "DIRZAK", kPurchaseDir, "DOKORP.DBF", nullptr, "02_ZAK", {}, {}},
    {39, "UMOWYP", "DIRZAK", kPurchaseDir, "UMOWYP.DBF", nullptr, "02_ZAK", {}, {}},
    {51, "KC_KLI", "DIRZAK", kPurchaseDir, "KC_KLI.DBF", nullptr, "02_ZAK", {}, {}},
    {170, "CENNIK", "DIRCEN", kPriceListDir, "CENNIK.DBF", nullptr, "08_CEN", {}, {}},
};

// The two commented runs must stay in step with kProductionSymbol and kProductionItem below, which
// repeat their ids and aliases.
constexpr TableRow kProductionTables[] = {
    // By the product's symbol.
    {180, "PLANY", "DIRPROD", kProductionDir, "PLANY.DBF", nullptr, "13_PRD", {}, {}},
    {181, "PLANYP", "DIRPROD", kProductionDir, "PLANYP.DBF", nullptr, "13_PRD", {}, {}},
    {182, "KALK", "DIRPROD", kProductionDir, "KALK.DBF", nullptr, "13_PRD", {}, {}},
    {183, "KALKP", "DIRPROD", kProductionDir, "KALKP.DBF", nullptr, "13_PRD", {}, {}},
    {184, "KALKK", "DIRPROD", kProductionDir, "KALKK.DBF", nullptr, "13_PRD", {}, {}},
    {185, "RAPPR", "DIRPROD", kProductionDir, "RAPPR.DBF", nullptr, "13_PRD", {}, {}},
    {186, "RAPPRK", "DIRPROD", kProductionDir, "RAPPRK.DBF", nullptr, "13_PRD", {}, {}},
    // By the item index.
    {187, "RAPPRP", "DIRPROD", kProductionDir, "RAPPRP.DBF", nullptr, "13_PRD", {}, {}},
    {188, "KARTYP", "DIRPROD", kProductionDir, "KARTYP.DBF", nullptr, "13_PRD", {}, {}},
    {189, "ELEM", "DIRPROD", kProductionDir, "ELEM.DBF", nullptr, "13_PRD", {}, {}},
    {190, "ZLECP", "DIRPROD", kProductionDir, "ZLECP.DBF", nullptr, "13_PRD", {}, {}},
    {191, "TECHN", "DIRPROD", kProductionDir, "TECHN.DBF", nullptr, "13_PRD", {}, {}},
    {192, "TECHNP", "DIRPROD", kProductionDir, "TECHNP.DBF", nullptr, "13_PRD", {}, {}},
    {193, "TECHNO", "DIRPROD", kProductionDir, "TECHNO.DBF", nullptr, "13_PRD", {}, {}},
    {194, "INSTR", "DIRPROD", kProductionDir, "INSTR.DBF", nullptr, "13_PRD", {}, {}},
    {195, "INSTRP", "DIRPROD", kProductionDir, "INSTRP.DBF", nullptr, "13_PRD", {}, {}},
};

// Each pair repeats the id and alias of a row in kSalesTables: the id selects the dictionary
// entry, and the name only labels the table. ZAMOWP, OPAKZLE and the purchase and price-list rows
// are not listed, so a changed id or alias in either place must be changed in both.
constexpr NamedTable kSalesItem[] = {
    {110, "OPAKWS"}, {111, "OPAKWZ"}, {112, "OPAKZS"},   {224, "OPAKZZ"},
    {47, "FAKORP"},  {37, "FAKTURYP"}, {216, "KL_CEN"}, {217, "KL_RAB"},
};
// Ids 180 to 186, the first seven production rows.
constexpr NamedTable kProductionSymbol[] = {
    {180, "PLANY"}, {181, "PLANYP"}, {182, "KALK"}, {183, "KALKP"}, {184, "KALKK"}, {185, "RAPPR"}, {186, "RAPPRK"},
};
// Ids 187 to 195, the remaining nine production rows.
constexpr NamedTable kProductionItem[] = {
    {187, "RAPPRP"}, {188, "KARTYP"}, {189, "ELEM"},   {190, "ZLECP"}, {191, "TECHN"},
    {192, "TECHNP"}, {193, "TECHNO"}, {194, "INSTR"}, {195, "INSTRP"},
};

}  // namespace

// The last two groups VELTFILE searches, after the documents.
std::span<const TableRow> SalesTables() { return kSalesTables; }
std::span<const TableRow> ProductionTables() { return kProductionTables; }

// The NamedTable lists carry no directory or file; those come from the dictionary entry of the
// same id.
std::span<const NamedTable> SalesItemTables() { return kSalesItem; }
std::span<const NamedTable> ProductionSymbolTables() { return kProductionSymbol; }
std::span<const NamedTable> ProductionItemTables() { return kProductionItem; }

}  // namespace data
