// The warehouse group (`BO_MAGAZYN`): product cards, stock cards, delivery
// specifications, reservations, item descriptions, stock-taking lines and
// the registers of warehouses, margin codes and kinds of operation.
#include <cmath>

#include "data/dictionary.h"
#include "data/value_rules.h"

namespace data {

namespace {

using rules::Added;
using rules::Text;

// A price-change code keeps the first five characters of its old content;
// the rest of the wider code starts at zero.
xb::Value PriceChangeCode(const RuleRecord& r, std::string_view field) {
  // When Added reports the field as new, nil leaves it blank; otherwise the existing code is
  // rewritten for the wider field.
  if (Added(r, field)) return {};
  // At most five characters are kept and five zeros appended: an old code "12345" becomes
  // "1234500000", the ten characters of ZMCEN.
  return xb::Value::Char(Text(r, field).substr(0, 5) + "00000");
}

// The default margin is the one of 23 per cent.
xb::Value DefaultMargin(const RuleRecord& r, std::string_view field) {
  // Unlike the price-change code, this rule acts only on an added field; for an existing DOMYSLNY
  // nil keeps the copied flag.
  if (!Added(r, field)) return {};
  const xb::Value p = r.Get("PROCENT");
  // Rounding to whole hundredths avoids float error: 23.00 and 22.996 both give 2300 and mark the
  // code as default, while a non-numeric PROCENT counts as 0 and gives false.
  const double cents = p.is_num() ? std::round(p.num() * 100) : 0;
  return xb::Value::Logical(cents == 2300);
}

// Default directory of the rows that name a directory variable; KC, KM and KCNAZWY name none and
// carry only their directory keys.
constexpr const char* kQxMz = "\\QX\\MZ\\";

// --- KC, product cards
constexpr IndexRow kKcIndexes[] = {
    {"KC.NTX", "FIELD->SWW"},
    {"KCN.NTX", "UPPER(FIELD->NAZWA)"},
    {"KCS.NTX", "FIELD->SIGP"},
    {"KCO.NTX", "FIELD->SWW", "!EMPTY(FIELD->WSK_OP)"},
    {"KC5.NTX", "FIELD->SWW", "FIELD->TOWAR==\"N\".OR.FIELD->STANAKT>0"},
    {"KC6.NTX", "UPPER(FIELD->NAZWA)", "FIELD->TOWAR==\"N\".OR.FIELD->STANAKT>0"},
};
// ZMCEN is 10 wide to match what PriceChangeCode builds; OPAK takes both width and decimals from
// SWW in the existing file, so it follows the installation's item-index width.
constexpr FieldRow kKcFields[] = {
    {"RODZT", 'C', 10, 0},      {"KONTOMAT", 'C', 3, 0},   {"NAZWA", 'C', 40, 0},
    {"NAZWA1", 'C', 40, 0},     {"DATAPOCZ", 'D', 8, 0},   {"DATAROZ", 'D', 8, 0},
    {"DATAPRZY", 'D', 8, 0},    {"CENAZA", 'N', 17, 2},    {"CENAHB", 'N', 17, 2},
    {"CENAH", 'N', 17, 2},      {"CENAD", 'N', 17, 2},     {"CENAAKT", 'N', 17, 2},
    {"CENA_ZL", 'N', 17, 2},    {"K_POB", 'C', 2, 0},      {"K_VAT", 'C', 2, 0},
    {"UWAGI", 'C', 30, 0},      {"CENA_WAL", 'N', 13, 2},  {"WALUTA", 'C', 3, 0},
    {"TOWAR", 'C', 1, 0},       {"SWW_KU", 'C', 14, 0},    {"K_MAD", 'C', 2, 0},
    {"K_MAH", 'C', 2, 0},       {"SIGP", 'C', 25, 0},      {"DOSTAWCA", 'C', 15, 0},
    {"JEDNMIARY", 'C', 6, 0},   {"JEDNMIARY2", 'C', 6, 0}, {"JEDNMIARY3", 'C', 6, 0},
    {"PRZEL_JM2", 'N', 9, 4},   {"PRZEL_JM3", 'N', 9, 4},  {"WSK_MIG", 'L', 1, 0},
    {"CENAM", 'N', 17, 2},      {"DATZMCEN", 'D', 8, 0},   {"ZMCEN", 'C', 10, 0, PriceChangeCode},
    {"K_MAM", 'C', 2, 0},       {"WSK_OP", 'L', 1, 0},     {"OPAK", 'C', "SWW", "SWW"},
    {"IL_OPAK", 'N', 4, 0},     {"WAGA", 'N', 12, 3},      {"KUBATURA", 'N', 12, 3},
    {"AKTYWNY", 'L', 1, 0},     {"KODCN", 'C', 8, 0},      {"KRAJPOCH", 'C', 2, 0},
    {"JMUE", 'C', 1, 0},        {"KCKONTO4", 'C', 13, 0},  {"DOD", 'C', 5, 0},
    {"BEZRAB", 'N', 6, 2},      {"K_FUN", 'C', 2, 0},      {"P_AKCW", 'N', 9, 4},
    {"P_TONA", 'N', 9, 4, rules::Number<1>},               {"VATOO", 'L', 1, 0},
    {"KONCES", 'L', 1, 0},      {"TOWARUE", 'L', 1, 0},    {"LASTUZ", 'C', 2, 0},
    {"DATZMIA", 'D', 8, 0},     {"VATOOLIM", 'L', 1, 0},   {"CENAJP", 'N', 17, 2},
    {"ILOSCJP", 'N', 13, 3},    {"SKROTJP", 'C', 6, 0},    {"UWAGI_SK", 'C', 53, 0},
};

// --- KM, stock cards: every quantity column follows the installation's
// width of the current stock.
constexpr const char* kQty = "STANAKT";
// Free stock is STANAKT less the FA, UM, WZ and IN reservations plus the PZ and FD columns;
// STANAKT 10, REZFA 4, REZWZ 6 and the rest 0 give 0, which keeps the record out of KM3.NTX and
// KM4.NTX. REZPROD is not part of the sum.
constexpr const char* kFreeStock =
    "(FIELD->STANAKT-FIELD->REZFA-FIELD->REZUM-FIELD->REZWZ-FIELD->REZIN+FIELD->REZPZ+FIELD->REZFD)>0";
// KM3 and KM4 repeat the keys of KM and KMI and add the free-stock filter.
constexpr IndexRow kKmIndexes[] = {
    {"KM.NTX", "FIELD->MAGAZYN+FIELD->SWW"},
    {"KMI.NTX", "FIELD->SWW+FIELD->MAGAZYN"},
    {"KM3.NTX", "FIELD->MAGAZYN+FIELD->SWW", kFreeStock},
    {"KM4.NTX", "FIELD->SWW+FIELD->MAGAZYN", kFreeStock},
};
// Each quantity and reservation column takes width and decimals from STANAKT in the existing file,
// so that file must already have STANAKT; prices and values keep a fixed 17.2.
constexpr FieldRow kKmFields[] = {
    {"WYR", 'C', 1, 0},          {"MAGAZYN", 'C', 3, 0},      {"STANMIN", 'N', kQty, kQty},
    {"STANMAX", 'N', kQty, kQty}, {"DATAROZ", 'D', 8, 0},      {"DATAPRZY", 'D', 8, 0},
    {"STANM_IL", 'N', kQty, kQty}, {"PRZYM_IL", 'N', kQty, kQty}, {"ROZM_IL", 'N', kQty, kQty},
    {"DATAPOCZ", 'D', 8, 0},     {"STANPOCZ", 'N', kQty, kQty}, {"STANFAKT", 'N', kQty, kQty},
    {"INWENT", 'L', 1, 0},       {"STANR_IL", 'N', kQty, kQty}, {"PRZYR_IL", 'N', kQty, kQty},
    {"ROZR_IL", 'N', kQty, kQty}, {"PRZEC", 'L', 1, 0},        {"WSK_OBR", 'C', 1, 0},
    {"CENAAKT", 'N', 17, 2},     {"CENA_NOWA", 'N', 17, 2},   {"WARTAKT", 'N', 17, 2},
    {"WARTPOCZ", 'N', 17, 2},    {"STANM_WAR", 'N', 17, 2},   {"STANR_WAR", 'N', 17, 2},
    {"PRZYM_WAR", 'N', 17, 2},   {"ROZM_WAR", 'N', 17, 2},    {"PRZYR_WAR", 'N', 17, 2},
    {"ROZR_WAR", 'N', 17, 2},    {"JEDNMIARY", 'C', 6, 0},    {"LOKALIZ", 'C', 6, 0},
    {"MINDOK", 'N', 13, 2},      {"MAXDOK", 'N', 13, 2},      {"REALCZAS", 'N', 3, 0},
    {"ZAMOWCZAS", 'N', 2, 0},    {"POZUF", 'N', 1, 0},        {"UWAGI", 'C', 30, 0},
    {"REZFA", 'N', kQty, kQty},  {"REZWZ", 'N', kQty, kQty},  {"REZIN", 'N', kQty, kQty},
    {"REZPROD", 'N', kQty, kQty}, {"REZUM", 'N', kQty, kQty},  {"REZFD", 'N', kQty, kQty},
    {"REZPZ", 'N', kQty, kQty},  {"LASTUZ", 'C', 2, 0},       {"DATZMIA", 'D', 8, 0},
};

// --- KMP, delivery specifications
constexpr IndexRow kKmpIndexes[] = {
    {"KMP.NTX", "FIELD->WYR+FIELD->MAGAZYN+FIELD->SWW+FIELD->NRKOL"},
};
// The index key uses WYR, MAGAZYN, SWW and NRKOL, none of which this list requires; they come from
// the existing file.
constexpr FieldRow kKmpFields[] = {
    {"CENAZA", 'N', 17, 2}, {"CENAD", 'N', 17, 2},    {"JEDNW", 'C', 6, 0},      {"PRZEL_JM", 'N', 9, 4},
    {"NRDOK", 'C', 10, 0},  {"WAZNYDO", 'D', 8, 0},   {"LOKALIZ", 'C', 6, 0},    {"NRSER", 'C', 10, 0},
    {"PARTIA", 'C', 10, 0}, {"NOWE1", 'C', 15, 0},    {"NRFAKTURY", 'C', 14, 0}, {"LASTUZ", 'C', 2, 0},
    {"DATZMIA", 'D', 8, 0},
};

// --- KMR, reservations
constexpr IndexRow kKmrIndexes[] = {
    {"KMRI.NTX", "FIELD->SWW+FIELD->WYR+FIELD->MAGAZYN+FIELD->KLIENT"},
    {"KMRK.NTX", "FIELD->KLIENT+FIELD->SWW+FIELD->WYR+FIELD->MAGAZYN"},
    {"KMRM.NTX", "FIELD->WYR+FIELD->MAGAZYN+FIELD->SWW+FIELD->KLIENT"},
};
// IL_REZ has a fixed 13.3, unlike the reservation columns of KM, which follow STANAKT.
constexpr FieldRow kKmrFields[] = {
    {"IL_REZ", 'N', 13, 3}, {"JEDNW", 'C', 6, 0}, {"PRZEL_JM", 'N', 9, 4},
    {"LASTUZ", 'C', 2, 0},  {"DATZMIA", 'D', 8, 0},
};

// --- KCNAZWY, item descriptions per country; only the records whose NR is
// the character 1 are in the first index.
constexpr IndexRow kKcnazwyIndexes[] = {
    {"KCNAZWY.NTX", "FIELD->SWW+KRAJP+NR", "FIELD->NR==\"\x01\""},
    {"KCNAZW2.NTX", "FIELD->SWW+KRAJP+NR"},
};
// SWW's width is computed by DLIND at every lookup of this entry: a KC whose SWW is 14 wide
// requires 14 here, and a KC that cannot be opened gives 5.
constexpr FieldRow kKcnazwyFields[] = {
    {"SWW", 'C', DLIND, 0}, {"KRAJP", 'C', 2, 0}, {"NR", 'C', 1, 0}, {"OPISPOZ", 'C', 50, 0},
};

// --- IM, stock-taking lines
constexpr IndexRow kImIndexes[] = {
    {"INWENT.NTX", "FIELD->NR_REMAN+FIELD->WYR+FIELD->MAGAZYN+FIELD->SWW"},
};
// Only the two price columns are required; the fields of the index key come from the existing
// INWENT.DBF.
constexpr FieldRow kImFields[] = {{"CENAAKT", 'N', 17, 2}, {"WARTAKT", 'N', 17, 2}};

// --- IWKMP, the lots of the stock-taking lines, beside INWENT.DBF
constexpr IndexRow kIwkmpIndexes[] = {
    {"IWKMP.NTX", "FIELD->WYR+FIELD->MAGAZYN+FIELD->SWW+FIELD->NR_REMAN"},
};
// SWW follows DLIND as in KCNAZWY; the shared DIRKM variable and default directory put this file
// in the same directory as INWENT.DBF.
constexpr FieldRow kIwkmpFields[] = {
    {"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', DLIND, 0}, {"NR_REMAN", 'C', 6, 0}, {"NRKOL", 'C', 6, 0},
};

// --- JORG, organisational units
constexpr IndexRow kJorgIndexes[] = {
    {"JORG.NTX", "FIELD->KOD"},
    {"JORGN.NTX", "FIELD->NAZWA"},
    {"JORGS.NTX", "FIELD->KOD", "FIELD->SPRZEDAZ"},
    {"JORGO.NTX", "FIELD->KOD", "FIELD->ZWROTOPAK"},
};
// SPRZEDAZ and ZWROTOPAK are the filters of JORGS.NTX and JORGO.NTX, and both carry rules::True as
// their value rule.
constexpr FieldRow kJorgFields[] = {
    {"UZYT", 'C', 30, 0},
    {"MAGOP", 'C', 3, 0},
    {"BLOK", 'L', 1, 0},
    {"SPRZEDAZ", 'L', 1, 0, rules::True},
    {"ZWROTOPAK", 'L', 1, 0, rules::True},
    {"APSION", 'L', 1, 0},
    {"UWAGI", 'C', 50, 0},
    {"DOMYSLNY", 'L', 1, 0},
};

// --- KODYPR, margin codes
constexpr IndexRow kKodyprIndexes[] = {{"KODYPR.NTX", "FIELD->KOD"}};
// PROCENT is required beside DOMYSLNY because DefaultMargin reads it from the rebuilt record.
constexpr FieldRow kKodyprFields[] = {
    {"PROCENT", 'N', 9, 2},
    {"DOMYSLNY", 'L', 1, 0, DefaultMargin},
    {"KLIENT", 'C', 15, 0},
};

// --- OP, kinds of operation
constexpr IndexRow kOpIndexes[] = {
    {"RODZOP.NTX", "FIELD->RODZOP"},
    {"RODZOPD.NTX", "FIELD->RODZDOK+FIELD->PRZYROZ+FIELD->RODZOP"},
};
// KONTO4 takes both its width and its decimals from KONTOPRZEC in the existing file.
constexpr FieldRow kOpFields[] = {
    {"KONTO4", 'C', "KONTOPRZEC", "KONTOPRZEC"},
    {"RODZOP", 'C', 4, 0},
};

// KC's id 71 is the constant DLIND opens to read the SWW width, so renumbering KC here alone would
// break every width computed from it. IM's alias differs from its file name INWENT.DBF.
constexpr TableRow kWarehouse[] = {
    {71, "KC", nullptr, nullptr, "KC.DBF", nullptr, "05_BA1", kKcIndexes, kKcFields},
    {72, "KM", nullptr, nullptr, "KM.DBF", nullptr, "05_BA2", kKmIndexes, kKmFields},
    {73, "KMP", "DIRKM", kQxMz, "KMP.DBF", nullptr, "05_BA2", kKmpIndexes, kKmpFields},
    {84, "KMR", "DIRKM", kQxMz, "KMR.DBF", nullptr, "05_BA2", kKmrIndexes, kKmrFields},
    {18, "KCNAZWY", nullptr, nullptr, "KCNAZWY.DBF", nullptr, "05_BA2", kKcnazwyIndexes, kKcnazwyFields},
    {85, "IM", "DIRKM", kQxMz, "INWENT.DBF", nullptr, "05_BA2", kImIndexes, kImFields},
    {86, "IWKMP", "DIRKM", kQxMz, "IWKMP.DBF", nullptr, "05_BA2", kIwkmpIndexes, kIwkmpFields},
    {83, "JORG", "DIRJO", kQxMz, "JORG.DBF", nullptr, "08_KJO", kJorgIndexes, kJorgFields},
    {75, "KODYPR", "DIRKP", kQxMz, "KODYPR.DBF", nullptr, "08_KPR", kKodyprIndexes, kKodyprFields},
    {108, "OP", "DIROP", kQxMz, "RODZOP.DBF", nullptr, "08_KOP", kOpIndexes, kOpFields},
};

}  // namespace

// Searched by BO_MAGAZYN, which VELTFILE calls after the installation and client groups.
std::span<const TableRow> WarehouseTables() { return kWarehouse; }

}  // namespace data
