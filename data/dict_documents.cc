// The document group (`BO_OBROTY`): the document-number registry, the
// turnovers of the current period, the working documents and the archive of
// turnovers.  Headers and lines of the three kinds share their layout; only
// the files, the directories and the recipient rule of the headers differ.
#include "data/dictionary.h"
#include "data/value_rules.h"

namespace data {

namespace {

using rules::Added;
using rules::Text;

// This is the width of ODBIORCA, and the same 15 that SUBSTR(FIELD->ODBIORCA,1,15) takes in the
// recipient index.
constexpr int kRecipientWidth = 15;

// Cut only truncates. A shorter string is returned unpadded.
std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// Turnover headers: the recipient is the document's description.
xb::Value RecipientFromDescription(const RuleRecord& r, std::string_view field) {
  // Only a newly added ODBIORCA is filled. A 20-character description gives its first 15
  // characters.
  if (!Added(r, field)) return {};
  return xb::Value::Char(Cut(Text(r, "OPIS"), kRecipientWidth));
}

// Working documents: only an issue to a customer names its recipient in the
// description.
xb::Value RecipientOfIssue(const RuleRecord& r, std::string_view field) {
  if (!Added(r, field)) return {};
  // The whole RODZDOK text is compared with "WZ". Any other kind gets a blank recipient.
  const bool issue = Text(r, "RODZDOK") == "WZ";
  return xb::Value::Char(issue ? Cut(Text(r, "OPIS"), kRecipientWidth) : std::string());
}

// Archived headers: the description after a blank.
xb::Value RecipientAfterBlank(const RuleRecord& r, std::string_view field) {
  if (!Added(r, field)) return {};
  // "ABC" becomes " ABC". A 15-character description loses its last character to the added blank.
  return xb::Value::Char(Cut(" " + Text(r, "OPIS"), kRecipientWidth));
}

// A line number of three characters becomes four with a blank in front, so
// that "12 " becomes " 12 ".
xb::Value WiderLineNumber(const RuleRecord& r, std::string_view field) {
  // Unlike the other rules, this one acts only on a field the file already had, widening its old
  // value. A newly added POZYCJA gets an empty Value.
  if (Added(r, field)) return {};
  return xb::Value::Char(" " + Text(r, field));
}

// All seven document tables share this module directory.
constexpr const char* kModuleDir = "\\QX\\MZ\\";

// The header key is the seven identity fields that CommonFields gives headers and lines, 21
// characters in all.
constexpr const char* kDocKey =
    "FIELD->WYR+FIELD->MAGAZYN+FIELD->RODZDOK+FIELD->PRZYROZ+FIELD->NRDOK+FIELD->WYR1+FIELD->MAG1";
// This index orders headers by the first 15 characters of the description, then by the document
// key.
constexpr const char* kDocByDescription =
    "SUBSTR(FIELD->OPIS,1,15)+FIELD->WYR+FIELD->MAGAZYN+FIELD->RODZDOK+FIELD->PRZYROZ+FIELD->NRDOK+FIELD->WYR1+"
    "FIELD->MAG1";
// This index orders headers by recipient, then by the document key.
constexpr const char* kDocByRecipient =
    "SUBSTR(FIELD->ODBIORCA,1,15)+FIELD->WYR+FIELD->MAGAZYN+FIELD->RODZDOK+FIELD->PRZYROZ+FIELD->NRDOK+"
    "FIELD->WYR1+FIELD->MAG1";
// The line key is the header key plus POZYCJA, so a document's lines sort together in line order.
constexpr const char* kLineKey =
    "FIELD->WYR+FIELD->MAGAZYN+FIELD->RODZDOK+FIELD->PRZYROZ+FIELD->NRDOK+FIELD->WYR1+FIELD->MAG1+"
    "FIELD->POZYCJA";
// DTOS turns the date into YYYYMMDD, so lines of an item in one warehouse sort by date.
constexpr const char* kLineByItemDate =
    "FIELD->WYR+FIELD->MAGAZYN+FIELD->SWW+DTOS(FIELD->DATAD)+FIELD->PRZYROZ+FIELD->RODZDOK+FIELD->NRDOK";
// With SWW first, this index groups an item's lines across all warehouses.
constexpr const char* kLineByItemFirst =
    "FIELD->SWW+FIELD->WYR+FIELD->MAGAZYN+DTOS(FIELD->DATAD)+FIELD->PRZYROZ+FIELD->RODZDOK+FIELD->NRDOK";
// This index orders a document's lines by LOKALIZ instead of by line number.
constexpr const char* kLineByPlace =
    "FIELD->WYR+FIELD->MAGAZYN+FIELD->RODZDOK+FIELD->PRZYROZ+FIELD->NRDOK+FIELD->WYR1+FIELD->MAG1+"
    "FIELD->LOKALIZ";

// --- NR, document-number registry
constexpr IndexRow kNrIndexes[] = {
    {"DOKNR.NTX", "FIELD->WYR+FIELD->MAGAZYN+FIELD->RODZDOK+FIELD->PRZYROZ+FIELD->WSK"},
};
// The registry's key fields come from CommonFields, so its own list has only NUMER.
constexpr FieldRow kNrFields[] = {{"NUMER", 'C', 10, 0}};

// --- headers
constexpr IndexRow kObIndexes[] = {
    {"OBRN.NTX", kDocKey}, {"OBRNK.NTX", kDocByDescription}, {"OBRNO.NTX", kDocByRecipient}};
// These are the header key expressions again, under the file names of the working documents.
constexpr IndexRow kDoIndexes[] = {
    {"DOKN.NTX", kDocKey}, {"DOKNK.NTX", kDocByDescription}, {"DOKNO.NTX", kDocByRecipient}};

// OB and DO share this header list, which differs only in the rule that fills ODBIORCA.
#define MZ_HEADER_FIELDS(RECIPIENT_RULE)                                                            \
  {"WARTFAKT", 'N', 17, 2}, {"KONTO4N", 'C', 13, 0}, {"KONTOPRZEN", 'C', 13, 0},                      \
      {"RODZOPN", 'C', 4, 0}, {"WALUTA", 'C', 3, 0}, {"NRFAKTURY", 'C', 14, 0}, {"NRZAM", 'C', 15, 0}, \
      {"NRZLEC", 'C', 14, 0}, {"NRPROF", 'C', 14, 0}, {"NRDOK", 'C', 10, 0}, {"LASTUZ", 'C', 2, 0},    \
      {"DATZMIA", 'D', 8, 0}, {"ODBIORCA", 'C', 15, 0, RECIPIENT_RULE}, {"NRFAKDOS", 'C', 20, 0},      \
      {"NRRAP", 'C', 8, 0}, {"DRUK", 'L', 1, 0}, {"APSIONIE", 'C', 1, 0}, {"NRDOKMM", 'C', 10, 0},     \
      {"DRUKIL", 'N', 2, 0}, {"NROFER", 'C', 14, 0}, {"DATEX", 'D', 8, 0}

constexpr FieldRow kObFields[] = {MZ_HEADER_FIELDS(RecipientFromDescription)};
constexpr FieldRow kDoFields[] = {MZ_HEADER_FIELDS(RecipientOfIssue)};
#undef MZ_HEADER_FIELDS

// The archive's header list lacks WALUTA, NRZLEC and APSIONIE, and names
// the kind of operation before the accounts.
constexpr FieldRow kArFields[] = {
    {"WARTFAKT", 'N', 17, 2},  {"RODZOPN", 'C', 4, 0},    {"KONTO4N", 'C', 13, 0},
    {"KONTOPRZEN", 'C', 13, 0}, {"NRFAKTURY", 'C', 14, 0}, {"NRZAM", 'C', 15, 0},
    {"NRPROF", 'C', 14, 0},    {"NRDOK", 'C', 10, 0},     {"LASTUZ", 'C', 2, 0},
    {"DATZMIA", 'D', 8, 0},    {"ODBIORCA", 'C', 15, 0, RecipientAfterBlank},
    {"NRFAKDOS", 'C', 20, 0},  {"NRRAP", 'C', 8, 0},      {"DRUK", 'L', 1, 0},
    {"NRDOKMM", 'C', 10, 0},   {"DRUKIL", 'N', 2, 0},     {"NROFER", 'C', 14, 0},
    {"DATEX", 'D', 8, 0},
};

// --- lines
constexpr IndexRow kObpIndexes[] = {
    {"OBRP.NTX", kLineKey}, {"OBRP1.NTX", kLineByItemDate}, {"OBRP2.NTX", kLineByItemFirst},
    {"OBRPL.NTX", kLineByPlace}};
// These are the line key expressions again, under the file names of the working documents.
constexpr IndexRow kDopIndexes[] = {
    {"DOKP.NTX", kLineKey}, {"DOKP1.NTX", kLineByItemDate}, {"DOKP2.NTX", kLineByItemFirst},
    {"DOKPL.NTX", kLineByPlace}};
// OBP, DOP and ARP share this list. The KONTO4 row names KONTOPRZEC where other rows give a width
// and decimals.
constexpr FieldRow kLineFields[] = {
    {"NRKOL", 'C', 6, 0},       {"DATA_AKT", 'D', 8, 0},  {"WSK_REZ", 'C', 1, 0},
    {"CENA", 'N', 17, 2},       {"CENA1", 'N', 17, 2},    {"UWAGIP", 'C', 20, 0},
    {"JEDNW", 'C', 6, 0},       {"PRZEL_JM", 'N', 9, 4},  {"CENAW", 'N', 19, 4},
    {"POZYCJA", 'C', 4, 0, WiderLineNumber},              {"KODPASKOWY", 'C', 13, 0},
    {"NRDOK", 'C', 10, 0},      {"RODZOP", 'C', 4, 0},    {"KONTOPRZEC", 'C', 5, 0},
    {"KONTO4", 'C', "KONTOPRZEC", "KONTOPRZEC"},          {"LASTUZ", 'C', 2, 0},
    {"DATZMIA", 'D', 8, 0},     {"WAZNYDO", 'D', 8, 0},   {"LOKALIZ", 'C', 6, 0},
    {"NRSER", 'C', 10, 0},      {"PARTIA", 'C', 10, 0},   {"KCKONTO4", 'C', 13, 0},
    {"UPPOS", 'N', 6, 2},       {"UPPOSKW", 'N', 17, 2},  {"NOWE1", 'C', 15, 0},
    {"NRFAKTURY", 'C', 14, 0},  {"WAGA", 'N', 12, 3},
};

// AR and ARP reuse the OB and OBP file names and index lists. They are told apart only by DIRAR
// and the 09_MAG directory key, so the same index files exist in two directories.
constexpr TableRow kDocuments[] = {
    {80, "NR", "DIRMZ", kModuleDir, "DOKNR.DBF", nullptr, "05_DO1", kNrIndexes, kNrFields},
    {76, "OB", "DIROB", kModuleDir, "OBRN.DBF", nullptr, "05_DO1", kObIndexes, kObFields},
    {77, "OBP", "DIROB", kModuleDir, "OBRP.DBF", nullptr, "05_DO1", kObpIndexes, kLineFields},
    {78, "DO", "DIRRO", kModuleDir, "DOKN.DBF", nullptr, "05_DO1", kDoIndexes, kDoFields},
    {79, "DOP", "DIRRO", kModuleDir, "DOKP.DBF", nullptr, "05_DO1", kDopIndexes, kLineFields},
    {81, "AR", "DIRAR", kModuleDir, "OBRN.DBF", nullptr, "09_MAG", kObIndexes, kArFields},
    {82, "ARP", "DIRAR", kModuleDir, "OBRP.DBF", nullptr, "09_MAG", kObpIndexes, kLineFields},
};

}  // namespace

// The span views a static array, so it stays valid for the life of the program.
std::span<const TableRow> DocumentTables() { return kDocuments; }

}  // namespace data
