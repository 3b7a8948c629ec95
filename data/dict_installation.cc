// The suite's own entries: the installation tables (help texts, operators,
// error log, data sets and their directories) in the installation directory
// `DIRINST`, and the currencies.
#include "data/dictionary.h"
#include "data/value_rules.h"

namespace data {

namespace {

using rules::Added;
using rules::Text;

// Name of the memory variable holding the installation directory; every row here except WKD reads
// its directory from it.
constexpr const char* kDirInst = "DIRINST";
// Default directory of those rows, used when the DIRINST variable does not exist.
constexpr const char* kInstal = "\\QX\\INSTAL\\";

// Zloty currencies are the suite's own; every other is foreign.
xb::Value CurrencyKind(const RuleRecord& r, std::string_view field) {
  // Unless Added reports the field as new to the file, nil leaves the copied content in place.
  if (!Added(r, field)) return {};
  const std::string w = Text(r, "WALUTA");
  // WALUTA is compared exactly as Text returns it: "ZLS" or "ZLN" gives "S", and any other text,
  // an empty code included, gives "P".
  return xb::Value::Char(w == "ZLS" || w == "ZLN" ? "S" : "P");
}

// An operator's print permissions start with everything allowed.
xb::Value AllPrints(const RuleRecord& r, std::string_view field) {
  // Twenty-six '1' characters, one for each position of the 26-wide WYDRUK field that carries this
  // rule.
  return rules::TextFor(r, field, std::string(26, '1'));
}

// --- VELTHELP, help texts
constexpr IndexRow kHelpIndexes[] = {{"VELTHELP.NTX", "FIELD->POLE+STR(FIELD->SYSTEM,2,0)"}};
// TEKST is a memo field, which is why the VELTHELP row names VELTHELP.DBT; the numeric SYSTEM
// enters the index key through STR as two characters, so a key is the 10 characters of POLE plus
// 2.
constexpr FieldRow kHelpFields[] = {
    {"POLE", 'C', 10, 0}, {"SYSTEM", 'N', 2, 0}, {"LINIA", 'C', 80, 0}, {"TEKST", 'M', 10, 0}};

// --- UZ, operators
constexpr IndexRow kUsersIndexes[] = {
    {"UZYTKA.NTX", "FIELD->NR_UZYTK", "FIELD->AKTYWNY"},
    {"UZYTKID.NTX", "FIELD->IDENT"},
    {"UZYTKALL.NTX", "FIELD->NR_UZYTK"},
};
constexpr FieldRow kUsersFields[] = {
    {"NR_UZYTK", 'C', 2, 0},    {"IDENT", 'C', 8, 0},     {"NAZWISKO", 'C', 20, 0},
    {"KATALOG", 'C', 40, 0},    {"HASLO", 'N', 9, 0},     {"UPR", 'C', 20, 0},
    {"SETS", 'C', 100, 0},      {"GROUPS", 'C', 100, 0},  {"KASAZAPLA", 'C', 3, 0},
    {"DR_FISK", 'C', 30, 0},    {"WYDRUK", 'C', 26, 0, AllPrints},
    {"AKTYWNY", 'L', 1, 0, rules::True},                  {"NRMOD", 'N', 2, 0},
};

// --- ERR, error log
constexpr FieldRow kErrorLogFields[] = {
    {"NS", 'C', 3, 0},        {"DATE", 'D', 8, 0},       {"TIME", 'C', 8, 0},   {"ERROR", 'C', 20, 0},
    {"LOCATION", 'C', 20, 0}, {"OPERATION", 'C', 40, 0}, {"MEMO", 'M', 10, 0},
};

// --- WKD, currencies
constexpr IndexRow kCurrencyIndexes[] = {{"WALUTY.NTX", "FIELD->WALUTA"}};
// TYP_WAL gets its value from WALUTA through CurrencyKind; KURS keeps four decimals and P_EURO
// eight.
constexpr FieldRow kCurrencyFields[] = {
    {"WALUTA", 'C', 3, 0}, {"NAZWA", 'C', 20, 0}, {"SKROT", 'C', 10, 0},  {"KRAJ", 'C', 20, 0},
    {"KURS", 'N', 11, 4},  {"DATA", 'D', 8, 0},   {"P_EURO", 'N', 16, 8}, {"TYP_WAL", 'C', 1, 0, CurrencyKind},
    {"JEDNOSTKA", 'N', 5, 0, rules::Number<1>},
};

// --- data sets, their directories, branches and departments
constexpr IndexRow kHeadIndexes[] = {
    {"SETHNAME.NTX", "UPPER(FIELD->SETGROUP+FIELD->SYMBOL+FIELD->NAME)"},
    {"SETHSET.NTX", "SSS(FIELD->SET)"},
};
// SET is numeric; SETHSET.NTX passes it through SSS, which makes six right-aligned characters, the
// same form every set, class and group number key in this file uses.
constexpr FieldRow kHeadFields[] = {
    {"SET", 'N', 6, 0}, {"NAME", 'C', 40, 0}, {"SYSTEMS", 'C', 40, 0}, {"SYMBOL", 'C', 4, 0},
    {"SETGROUP", 'C', 15, 0}};

// The set number comes first and TYPE after it: set 42 with type 05_BA1 gives the key "
// 4205_BA1".
constexpr IndexRow kItemIndexes[] = {
    {"SETISET.NTX", "SSS(FIELD->SET)+FIELD->TYPE"},
    {"SETICLAS.NTX", "SSS(FIELD->CLASS)"},
};
constexpr FieldRow kItemFields[] = {{"SET", 'N', 6, 0}, {"CLASS", 'N', 6, 0}, {"TYPE", 'C', 6, 0}};

// SETCTDZI.NTX holds only the classes whose TYPE occurs, by dBASE's $ substring test, within the
// text listing the three type codes.
constexpr IndexRow kClassIndexes[] = {
    {"SETCCLAS.NTX", "SSS(FIELD->CLASS)"},
    {"SETCTYPE.NTX", "FIELD->TYPE+UPPER(FIELD->NAME)"},
    {"SETCTPAT.NTX", "FIELD->TYPE+FIELD->PATH"},
    {"SETCTDZI.NTX", "FIELD->TYPE+UPPER(FIELD->NAME)", "FIELD->TYPE$\"03_BA1|03_BA2|03_BA5\""},
};
constexpr FieldRow kClassFields[] = {
    {"CLASS", 'N', 6, 0}, {"NAME", 'C', 40, 0}, {"TYPE", 'C', 6, 0}, {"PATH", 'C', 40, 0}};

constexpr IndexRow kGroupIndexes[] = {
    {"SETGGROU.NTX", "FIELD->SETGROUP+FIELD->NAME"},
    {"SETGNUM.NTX", "SSS(FIELD->GROUP)"},
};
// Of these 35 fields only SETGROUP, NAME and GROUP enter an index.
constexpr FieldRow kGroupFields[] = {
    {"SETGROUP", 'C', 15, 0}, {"NAME", 'C', 20, 0},     {"PREFIX", 'C', 4, 0},    {"ACCOUNT", 'C', 4, 0},
    {"GROUP", 'N', 6, 0},     {"PATH", 'C', 30, 0},     {"NAZWA1", 'C', 35, 0},   {"NAZWA2", 'C', 35, 0},
    {"NAZWA3", 'C', 35, 0},   {"KOD_POCZ", 'C', 10, 0}, {"MIASTO", 'C', 20, 0},   {"ULICA", 'C', 50, 0},
    {"TELEFON", 'C', 20, 0},  {"FAX", 'C', 20, 0},      {"NIP", 'C', 14, 0},      {"NAZWAF1", 'C', 60, 0},
    {"NAZWAF2", 'C', 60, 0},  {"NAZWAF3", 'C', 60, 0},  {"NAZWAF4", 'C', 60, 0},  {"NAZWAF5", 'C', 60, 0},
    {"NAZWAF6", 'C', 60, 0},  {"NAZWAF7", 'C', 60, 0},  {"WALUTA", 'C', 3, 0},    {"REGON", 'C', 14, 0},
    {"WOJ", 'C', 20, 0},      {"POWIAT", 'C', 20, 0},   {"GMINA", 'C', 20, 0},    {"ULICA1", 'C', 50, 0},
    {"NRDOMU", 'C', 10, 0},   {"NRLOKALU", 'C', 10, 0}, {"POCZTA", 'C', 20, 0},   {"KODUS", 'C', 4, 0},
    {"PATHJPK", 'C', 50, 0},  {"MAIL", 'C', 50, 0},     {"KRS", 'C', 10, 0},
};

// DEPT is upper-cased in the key, so codes differing only in case sort together, and TYPE then
// orders them.
constexpr IndexRow kDeptsIndexes[] = {
    {"SETDDEPT.NTX", "UPPER(FIELD->DEPT)+FIELD->TYPE"},
    {"SETDCLAS.NTX", "SSS(FIELD->CLASS)"},
};
constexpr FieldRow kDeptsFields[] = {
    {"TYPE", 'C', 1, 0}, {"DEPT", 'C', 6, 0},     {"NAME", 'C', 20, 0},
    {"CLASS", 'N', 6, 0}, {"BACCOUNT", 'C', 5, 0}, {"STATE", 'C', 1, 0}};

// The installation group is searched first, so an id listed here wins over the same id in any
// other group. WKD alone names neither a directory variable nor a default directory and carries
// only the key 05_WAL; ERR names no index files.
constexpr TableRow kInstallation[] = {
    {1, "VELTHELP", kDirInst, kInstal, "VELTHELP.DBF", "VELTHELP.DBT", nullptr, kHelpIndexes, kHelpFields},
    {3, "UZ", kDirInst, kInstal, "UZYTK.DBF", nullptr, nullptr, kUsersIndexes, kUsersFields},
    {13, "ERR", kDirInst, kInstal, "ERRORLOG.DBF", "ERRORLOG.DBT", nullptr, {}, kErrorLogFields},
    {15, "WKD", nullptr, nullptr, "WALUTY.DBF", nullptr, "05_WAL", kCurrencyIndexes, kCurrencyFields},
    {20, "HEAD", kDirInst, kInstal, "SETHEADS.DBF", nullptr, nullptr, kHeadIndexes, kHeadFields},
    {21, "ITEM", kDirInst, kInstal, "SETITEMS.DBF", nullptr, nullptr, kItemIndexes, kItemFields},
    {22, "CLASS", kDirInst, kInstal, "SETCLASS.DBF", nullptr, nullptr, kClassIndexes, kClassFields},
    {23, "GROUP", kDirInst, kInstal, "SETGROUP.DBF", nullptr, nullptr, kGroupIndexes, kGroupFields},
    {24, "DEPTS", kDirInst, kInstal, "SETDEPTS.DBF", nullptr, nullptr, kDeptsIndexes, kDeptsFields},
};

}  // namespace

// The span refers to the static array, so it stays valid for the whole run; lookups copy rows out
// of it rather than handing them out.
std::span<const TableRow> InstallationTables() { return kInstallation; }

}  // namespace data
