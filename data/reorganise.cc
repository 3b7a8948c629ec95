#include "data/reorganise.h"

#include <string>
#include <vector>

#include "console/text.h"
#include "data/open.h"
#include "data/work_areas.h"

namespace data {

namespace {

struct Row {
  const char* label;  // as shown, UTF-8 in the source
  int id;             // 0: every table below
};

// Labels and order as the operator knows them; the first row stands for all
// the others.
constexpr Row kRows[] = {
    {"Wszystkie zbiory MZ      ", 0},
    {"Kartoteka Produktów  (kc)", 71},
    {"Kartoteka Magazynowa (km)", 72},
    {"Specyfikacje dostaw  (kmp)", 73},
    {"Rezerwacje           (kmr)", 84},
    {"Obroty    - nagłowki (obrn)", 76},
    {"Obroty    - pozycje  (obrp)", 77},
    {"Dokumenty - nagłowki (dokn)", 78},
    {"Dokumenty - pozycje  (dokp)", 79},
    {"Archiwum - nagłowki  (obrn)", 81},
    {"Archiwum - pozycje   (obrp)", 82},
    {"Magazyny             (jorg)", 83},
    {"Klienci              (klienci)", 33},
    {"Rozmowy              (rozmow1)", 34},
    {"Kontakty             (histor1)", 35},
    {"Rodzaj klienta       (klr)", 63},
    {"Branże               (branze)", 50},
    {"Rodzaje operacji     (rodzop)", 108},
    {"Kody marży           (kodypr)", 75},
    {"Waluty               (waluty)", 15},
};

}  // namespace

void INDZB(shell::Session& session, std::string_view mode) {
  shell::Procedure proc(session, "INDZB", __LINE__);
  WorkAreas& areas = Areas(session);
  shell::Question which{.id = "zbior", .as_list = true, .current = areas.reorganise_choice};
  for (const Row& r : kRows) which.buttons.push_back(console::Text(r.label));
  const int chosen = session.io().Ask(which);
  if (chosen < 1) return;
  areas.reorganise_choice = chosen;
  const Row& row = kRows[chosen - 1];
  if (row.id != 0) {
    VELTOPEN(session, row.id, {}, mode);
    return;
  }
  // A table that fails has been reported by the open; the others still run.
  for (size_t i = 1; i < std::size(kRows); ++i) VELTOPEN(session, kRows[i].id, {}, mode);
}

void ConnectReorganisation(shell::Session& session) {
  session.callbacks().Register("INDZB", [](shell::Session& s, std::vector<xb::Value>& args) {
    const std::string mode = !args.empty() && args[0].is_char() ? args[0].str() : std::string("IC");
    INDZB(s, mode);
    return xb::Value();
  });
}

}  // namespace data
