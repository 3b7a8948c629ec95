// The client group (`BO_KLIENCI`): clients, conversations, contact history,
// kinds of client and trades, as far as this module opens them.
#include "data/dictionary.h"
#include "data/value_rules.h"

namespace data {

namespace {

using rules::Added;
using rules::Text;

// Only the ASCII digits 0 to 9 count.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first bank account written in the account text: the first run of
// digits, blanks and hyphens that holds at least ten digits, as written.
std::string FirstBankAccount(const std::string& text) {
  // A run needs at least ten digits to count as an account. Blanks and hyphens do not count toward
  // the ten.
  constexpr int kMinDigits = 10;
  size_t i = 0;
  while (i < text.size()) {
    // Characters before a run's first digit are skipped one at a time.
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    // A run starts at a digit. last_digit is kept so that blanks and hyphens trailing the run are
    // cut off.
    size_t j = i, last_digit = i;
    int digits = 0;
    while (j < text.size() && (IsDigit(text[j]) || text[j] == ' ' || text[j] == '-')) {
      if (IsDigit(text[j])) {
        ++digits;
        last_digit = j;
      }
      ++j;
    }
    // For "PKO 12 3456-7890 12 x", the run from the first 1 holds 12 digits, so the result is "12
    // 3456-7890 12".
    if (digits >= kMinDigits) return text.substr(i, last_digit - i + 1);
    // A run that is too short is passed over whole, and scanning resumes at the character that
    // ended it.
    i = j;
  }
  // With no long enough run, the result is an empty string.
  return {};
}

// The value is produced only when Added holds for the field, and is otherwise an empty Value.
// KONTO and NRRACHBANK are both 80 wide, so the extracted run always fits.
xb::Value BankAccount(const RuleRecord& r, std::string_view field) {
  if (!Added(r, field)) return {};
  return xb::Value::Char(FirstBankAccount(Text(r, "KONTO")));
}

// Each of these three passes its own constant text to rules::TextFor for the field.
xb::Value Poland(const RuleRecord& r, std::string_view field) { return rules::TextFor(r, field, "POLSKA"); }
xb::Value PriceOnOrder(const RuleRecord& r, std::string_view field) { return rules::TextFor(r, field, "T"); }
xb::Value NoExport(const RuleRecord& r, std::string_view field) { return rules::TextFor(r, field, "N"); }

// The settlement term for corrections starts as the client's own term.
xb::Value TermAsDebt(const RuleRecord& r, std::string_view field) {
  // It copies DNDLUG only when Added holds. Both fields are N 3.0, so the number fits, and a
  // non-numeric DNDLUG gives an empty Value.
  if (!Added(r, field)) return {};
  const xb::Value v = r.Get("DNDLUG");
  return v.is_num() ? xb::Value::Num(v.num()) : xb::Value();
}

// The suite's default client currency belongs to the client parameters,
// which this module does not read; the field stays blank until they come.
xb::Value DefaultClientCurrency(const RuleRecord&, std::string_view) { return {}; }

// --- KL, clients
constexpr IndexRow kKlIndexes[] = {
    {"KLIENCIK.NTX", "FIELD->KLIENT"},
    {"KLIENCIM.NTX", "FIELD->MIASTO+FIELD->KLIENT"},
    {"KLDOSTAW.NTX", "FIELD->KLIENT", "FIELD->DOSTAWCA"},
    {"KLODBIOR.NTX", "FIELD->KLIENT", "FIELD->ODBIORCA"},
    {"KLRODZAJ.NTX", "FIELD->KLRODZAJ+FIELD->KLIENT", "!EMPTY(FIELD->KLRODZAJ)"},
    {"KLNIP.NTX", "cyfry(FIELD->NIP)"},
    {"KLNRKONT.NTX", "FIELD->NUMER_K"},
    {"KLIROZR.NTX", "FIELD->KLIENT", "FIELD->DOROZRACH"},
    {"KLFILIE.NTX", "FIELD->CENTRALA+FIELD->TEAM+FIELD->KLIENT", "!EMPTY(FIELD->CENTRALA)"},
    {"KLOPIEKUN.NTX", "FIELD->TEAM+FIELD->KLIENT"},
    {"KLNRRB1.NTX", "cyfry(FIELD->NRRACHBANK)"},
};
// KLIENT, NAZWA and MIASTO are absent here, though the indexes key on them, because CommonFields
// supplies them for KL. Rows with a fifth member name the rule that fills the field.
constexpr FieldRow kKlFields[] = {
    {"PESEL", 'C', 11, 0},       {"REGON", 'C', 9, 0},        {"NIP", 'C', 14, 0},
    {"ROZRACH", 'C', 1, 0},      {"UWAGI", 'C', 30, 0},       {"NUMER_K", 'C', 13, 0},
    {"KREDYTNA", 'N', 17, 2},    {"KREDYTZO", 'N', 17, 2},    {"DOSTAWCA", 'L', 1, 0},
    {"ODBIORCA", 'L', 1, 0},     {"KLRODZAJ", 'C', 1, 0},     {"TELEFON", 'C', 40, 0},
    {"NRRACHBANK", 'C', 80, 0, BankAccount},                  {"KONTO", 'C', 80, 0},
    {"KOD_RAB", 'C', 2, 0},      {"BEZFAK", 'C', 1, 0},       {"GMINA", 'C', 20, 0},
    {"POWIAT", 'C', 30, 0},      {"TELEX", 'C', 50, 0},       {"WWW", 'C', 40, 0},
    {"OSWODB", 'L', 1, 0},       {"OSWDATA", 'D', 8, 0},      {"OSWDATADO", 'D', 8, 0},
    {"PFRON", 'L', 1, 0},        {"PFRDATA", 'D', 8, 0},      {"PFRDATADO", 'D', 8, 0},
    {"PCHRON", 'L', 1, 0},       {"FORMAZAP", 'C', 3, 0},     {"DOROZRACH", 'L', 1, 0, rules::True},
    {"CENTRALA", 'C', 15, 0},    {"TEAM", 'C', 10, 0},        {"AW_KODPOCZ", 'C', 10, 0},
    {"AW_MIASTO", 'C', 20, 0},   {"AW_ULICA", 'C', 50, 0},    {"KRAJ", 'C', 20, 0, Poland},
    {"WALUTA", 'C', 3, 0, DefaultClientCurrency},             {"UWAGI_SK", 'C', 53, 0},
    {"DNDLUG", 'N', 3, 0},       {"UE_KRAJ", 'C', 2, 0},      {"DNDLUGK", 'N', 3, 0, TermAsDebt},
    {"DATAPOCZ", 'D', 8, 0},     {"ZGODA", 'L', 1, 0},        {"NR_UZYTK1", 'C', 2, 0},
    {"CENANAWZ", 'L', 1, 0, rules::True},                     {"RODZCENY", 'C', 1, 0},
    {"BANKFA", 'C', 3, 0},       {"FORMFA", 'C', 12, 0},      {"NKOPIE", 'N', 2, 0},
    {"KONC1OD", 'D', 8, 0},      {"KONC1DO", 'D', 8, 0},      {"KONC2OD", 'D', 8, 0},
    {"KONC2DO", 'D', 8, 0},      {"KONC3OD", 'D', 8, 0},      {"KONC3DO", 'D', 8, 0},
    {"KONC4OD", 'D', 8, 0},      {"KONC4DO", 'D', 8, 0},      {"ILN", 'C', 13, 0},
    {"SPRZAM", 'C', 1, 0},       {"DOD", 'C', 1, 0},          {"OPKWP", 'C', 2, 0},
    {"OPKWY", 'C', 2, 0},        {"OPBWP", 'C', 2, 0},        {"OPBWY", 'C', 2, 0},
    {"RODZFA", 'C', 2, 0},       {"RODZDO", 'C', 2, 0},       {"CENAPOD", 'C', 1, 0, PriceOnOrder},
    {"EXPORT", 'C', 1, 0, NoExport},                          {"CENAM", 'N', 2, 0, rules::Number<0>},
    {"FAKELOD", 'D', 8, 0},      {"FAKELDO", 'D', 8, 0},      {"DOAKCW", 'L', 1, 0},
    {"ZWAKCW", 'C', 1, 0},       {"NAZWA1", 'C', 45, 0},      {"NAZWA2", 'C', 45, 0},
    {"NAZWA3", 'C', 45, 0},      {"KONC1", 'C', 10, 0},       {"KONC2", 'C', 10, 0},
    {"KONC3", 'C', 10, 0},       {"KONC4", 'C', 10, 0},       {"SRTRAN", 'C', 3, 0},
    {"MKASOWA", 'L', 1, 0},      {"DATZGO", 'D', 8, 0},       {"NRDOWOS", 'C', 10, 0},
    {"OSWUWAGI", 'C', 14, 0},
};

// --- RO, conversations; HI, contact history
constexpr IndexRow kRoIndexes[] = {{"ROZMOW1.NTX", "FIELD->KLIENT+DESCEND(DTOS(FIELD->DATA)+FIELD->CZAS)"}};
// CZAS is part of the ROZMOW1 key. KLIENT and DATA, the rest of that key, come from CommonFields.
constexpr FieldRow kRoFields[] = {
    {"NAZWISKO", 'C', 30, 0}, {"NR_UZYTK", 'C', 2, 0}, {"ZMIENIL", 'C', 2, 0}, {"CZAS", 'C', 4, 0}};
constexpr IndexRow kHiIndexes[] = {{"HISTOR1.NTX", "FIELD->KLIENT+DESCEND(DTOS(FIELD->DATA))"}};
// History has the conversation fields except CZAS, matching its key, which has no time part.
constexpr FieldRow kHiFields[] = {{"NAZWISKO", 'C', 30, 0}, {"NR_UZYTK", 'C', 2, 0}, {"ZMIENIL", 'C', 2, 0}};

// --- KLR, kinds of client; BRANZE, trades
constexpr IndexRow kKlrIndexes[] = {{"KLRRODZA.NTX", "FIELD->KLRODZAJ"}, {"KLRNAZWA.NTX", "FIELD->NAZWA"}};
// CommonFields has no KLR entry, so this list carries both key fields itself.
constexpr FieldRow kKlrFields[] = {{"KLRODZAJ", 'C', 1, 0}, {"NAZWA", 'C', 10, 0}};
// The BRANZA key comes from CommonFields, and the table's own field list is empty.
constexpr IndexRow kBranzeIndexes[] = {{"BRANZE.NTX", "FIELD->BRANZA"}};

// Each row gives the id, the alias, the file, the directory key, the indexes and the fields. KL
// and KLR live under 04_BA0, RO and HI under 04_BA1, and BRANZE under 08_KBR.
constexpr TableRow kClients[] = {
    {33, "KL", nullptr, nullptr, "KLIENCI.DBF", nullptr, "04_BA0", kKlIndexes, kKlFields},
    {34, "RO", nullptr, nullptr, "ROZMOW1.DBF", nullptr, "04_BA1", kRoIndexes, kRoFields},
    {35, "HI", nullptr, nullptr, "HISTOR1.DBF", nullptr, "04_BA1", kHiIndexes, kHiFields},
    {63, "KLR", nullptr, nullptr, "KLRODZAJ.DBF", nullptr, "04_BA0", kKlrIndexes, kKlrFields},
    {50, "BRANZE", nullptr, nullptr, "BRANZE.DBF", nullptr, "08_KBR", kBranzeIndexes, {}},
};

}  // namespace

// The span views a static array, so it stays valid for the life of the program.
std::span<const TableRow> ClientTables() { return kClients; }

}  // namespace data
