// Every item of every menu from the operator's chair: build/mzktl in tmux
// on a demo installation, each item chosen by its key from the main menu,
// its function's first screen looked for, and Esc (with "Nie" where a
// question asks) back to the main menu.  No item may answer "Funkcja w
// przygotowaniu.".
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "console/tmux_testing.h"
#include "shell/menus.h"
#include "xbase/table.h"

namespace checks {
namespace menu_walk_tmux_test {
namespace {

using console::testing::TmuxSession;

// An item: the keys from the main menu (the last one runs the item; "End"
// reaches "10", whose key "1" would take item 1) and a text of the first
// screen of its function.
struct Item {
  std::vector<const char*> keys;
  const char* shows;
};

const Item kItems[] = {
    {{"4"}, "Wybierz oddział"},
    {{"5"}, "Brak drukarek w systemie."},
    {{"I"}, "Moduł: SKLAD-PRZEGLAD"},
    {{"1", "1"}, "Kontrola spójności zbiorów"},
    {{"1", "2"}, "Funkcja porówna stan aktualny KM ze specyfikacjami dostaw"},
    {{"1", "3"}, "Kontrola Kartoteki Produktów z Kartotekami Magazynowymi"},
    {{"1", "4"}, "Kontrola stanów z obrotami miesięcznymi"},
    {{"1", "5"}, "Czy tegoroczne obroty są też w archiwum?"},
    {{"1", "6"}, "Kontrola cen w KM z obrotami"},
    {{"1", "7"}, "1.Kartoteka Produktów"},
    {{"1", "8"}, "Kontrola stanów ujemnych w KM"},
    {{"1", "9"}, "Wykonane zostanie naliczenie obrotów od początku bieżącego roku"},
    {{"1", "A"}, "Wykonane zostanie sprawdzenie stanu i wart. na koniec roku"},
    {{"1", "B"}, "Funkcja sprawdza, czy wszystkie pozycje mają swoje nagłówki"},
    {{"1", "C"}, "Podaj magazyn (puste pole oznacza wszystkie):"},
    {{"1", "F"}, "indeks: T"},
    {{"2", "2"}, "Czy poindeksować zbiory MZ ?"},
    {{"2", "1", "1"}, "Funkcja naliczy na podstawie zbioru obrotów obroty roczne"},
    {{"2", "1", "2"}, "Funkcja naliczy na podstawie zbioru obrotów obroty miesięczne"},
    {{"2", "1", "4"}, "Funkcja na podstawie wszystkich kartotek magazynowych"},
    {{"2", "1", "5"}, "Funkcja porówna stan aktualny KM ze specyfikacjami dostaw"},
    {{"2", "1", "6"}, "Funkcja porówna stan aktualny i cenę w Kart.Produktów"},
    {{"2", "1", "7"}, "Funkcja obliczy stan początkowy m-ca w KM wg wzoru:"},
    {{"2", "1", "8"}, "Korekta zbioru specyfikacji dostaw KMP"},
    {{"2", "1", "9"}, "Wykonane zostanie naliczenie obrotów od początku bieżącego roku"},
    {{"2", "1", "A"}, "Aktualizuj wartości [ ]"},
    {{"2", "1", "B"}, "Funkcja naliczy KMP.dbf na bazie"},
    {{"2", "1", "C"}, "Funkcja oblicza ilość w zbiorze KMP i porównuje ze stanem w KM"},
    {{"2", "1", "D"}, "Funkcja umożliwia aktualizację, tworzenie oraz kasowanie pozycji KMP"},
    {{"2", "1", "E"}, "Utworzy brakujące kartoteki w KM gdy są obroty tegoroczne"},
    {{"2", "1", "F"}, "indeks: T"},
    {{"2", "1", "G"}, "Funkcja przenumeruje dokumenty z podanego zakresu od-do"},
    {{"2", "1", "H"}, "skasowano rek.:"},
    {{"2", "1", "3", "1"}, "Funkcja obliczy stan aktualny w KM wg wzoru:"},
    {{"2", "1", "3", "2"}, "Funkcja obliczy stan aktualny w KM wg wzoru:"},
    {{"3", "1"}, "Rodz.Dok."},
    {{"3", "2"}, "Zmiana miesiąca magazynowego"},
    {{"3", "4"}, "Funkcja wstawi jednostkę miary do dokumentów,"},
    {{"3", "5"}, "Wszystkie zbiory MZ"},
    {{"3", "6"}, "Wszystkie zbiory MZ"},
    {{"3", "7"}, "wg symbolu  wg NIP"},
    {{"3", "8"}, "Wstawienie daty ostatniego ruchu na kartotekach wg dokum. obrotowych"},
    {{"3", "9"}, "Brak drukarki"},
    {{"3", "End", "Enter"}, "Podaj dl. nr seryjnego"},
    {{"3", "3", "1"}, "Indeks zostanie zmieniony w zbiorach:"},
    {{"3", "3", "2"}, "Funkcja do kartotek z indeksem głównym dodaje"},
    {{"3", "3", "3"}, "Wybierz indeks:"},
    {{"3", "3", "4"}, "Funkcja zmienia indeksy wg zbioru ROBSWW"},
    {{"3", "3", "5"}, "Aktualna dł. indeksu: 20"},
    {{"3", "3", "6"}, "Podaj nazwe zbioru"},
};

bool AtTheMainMenu(TmuxSession& tmux) {
  const std::string screen = tmux.Capture();
  return TmuxSession::LineOf(screen, 3).rfind("  ╔", 0) == 0 &&
         TmuxSession::LineOf(screen, 4).rfind("  ║ 0 Zakończenie pracy modułu", 0) == 0;
}

// Esc until the main menu is active again; a question to end the work is
// declined.
bool BackToTheMainMenu(TmuxSession& tmux) {
  for (int i = 0; i < 20; ++i) {
    if (tmux.WaitFor([&](const std::string&) { return AtTheMainMenu(tmux); }, 400)) return true;
    if (tmux.Capture().find("Koniec pracy modułu MZKTL ?") != std::string::npos) {
      tmux.Keys("N");
    } else {
      tmux.Keys("Escape");
    }
  }
  return AtTheMainMenu(tmux);
}

// The walk holds every item of the seven menus but their first ("0 ...")
// and the six that open a submenu.
TEST(MenuWalkTest, TheWalkHoldsEveryItem) {
  size_t items = 0;
  for (const char* menu : {"MZKTL0", "KONTROLE", "NAPRAWA", "NALSUB", "STAKT", "INNE", "ZMIND"})
    items += shell::MenuTexts(menu).size() - 1;
  EXPECT_EQ(std::size(kItems), items - 6);
}

// The items of one item of the main menu (a key; "" for the main menu's
// own), each group in a terminal of its own so that they run side by side.
class MenuWalkInTmuxTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MenuWalkInTmuxTest, EveryItemLeadsToItsFunction) {
  if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  if (!testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const std::string group = GetParam();
  const testing::DemoInstallation inst(10, 60, 5);
  checks::testing::GrantWrites(inst);
  if (HasFatalFailure()) return;

  const auto terminal = inst.Terminal("mz-menu-walk-test");
  TmuxSession& tmux = *terminal;
  testing::LogInToTheMainMenu(tmux);
  if (HasFatalFailure()) return;

  for (const Item& item : kItems) {
    if ((item.keys.size() > 1 ? item.keys.front() : "") != group) continue;
    std::string route;
    for (const char* k : item.keys) {
      route += std::string(route.empty() ? "" : " ") + k;
      tmux.Keys(k);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    const bool shown = tmux.WaitForText(item.shows, 8000);
    const std::string screen = tmux.Capture();
    EXPECT_TRUE(shown) << route << ": " << item.shows << "\n" << screen;
    EXPECT_EQ(screen.find("Funkcja w przygotowaniu."), std::string::npos) << route << "\n" << screen;
    ASSERT_TRUE(BackToTheMainMenu(tmux)) << "after " << route << "\n" << tmux.Capture();
  }

  tmux.Keys("0");
  ASSERT_TRUE(tmux.WaitForText("Koniec pracy modułu MZKTL ?")) << tmux.Capture();
  tmux.Keys("T");
  ASSERT_TRUE(tmux.WaitForText("EXIT 0")) << tmux.Capture();
}

INSTANTIATE_TEST_SUITE_P(Menus, MenuWalkInTmuxTest, ::testing::Values("", "1", "2", "3"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           const std::string key = param.param;
                           return key.empty() ? std::string("MainMenu") : "Item" + key;
                         });

}  // namespace
}  // namespace menu_walk_tmux_test
}  // namespace checks
