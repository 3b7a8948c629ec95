// The frame the card-by-card stock checks share: the findings table ROB
// (made by checks::OTW_ZBIORY) with its lines on the screen, the column line and
// the place of the card in hand, the options menu of the comparisons, and
// the captions the printed list of the findings is headed with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checks/check.h"
#include "console/screen.h"

namespace shell {
class Session;
}

namespace stock {

// The captions of the last card check's printed findings: its title, its
// period, and the columns of the stored and of the computed figure.  Kept
// for the whole run of the program, empty at its start.
struct FindingCaptions {
  std::string title, period, stored, computed;
};
FindingCaptions& Captions();

// CZYWSK: the state of a switch as the options menu shows it; both texts
// are nine characters wide.
std::string CZYWSK(bool on);

// One comparison of a card check: the question that switches it (by its
// stable id in a batch run), its line in the options menu and its label
// in the findings.
struct Comparison {
  const char* id;
  const char* line;   // UTF-8, without the state
  const char* label;  // UTF-8
  bool quantity;      // compared at 3 decimals rounded, else at 2
};
// The six comparisons of the stock checks, in the order they run; the
// quantities are on at the start, the values off.
const std::vector<Comparison>& StockComparisons();
// Their questions (tak / nie), for the check's list of parameters.
std::vector<shell::Question> ComparisonQuestions();

// An extra line of the options menu that holds a month typed in place
// ("9999"); its batch form is a question whose values are the months of
// the warehouse year, "01" to "12".
struct MonthOption {
  const char* id;
  const char* line;  // UTF-8, the month follows it
  std::string* month;
};

// The options menu at row 7, column 20: "1 Wykonaj" and a line per
// comparison with its state; choosing a line toggles it (or edits the
// month) and shows the menu again on the same line.  False when the
// operator left by Esc.  A batch run answers the questions instead.
bool ChooseComparisons(shell::Session& session, checks::CheckIo& io, const checks::CheckSpec& spec, std::vector<bool>* on,
                       const MonthOption* month = nullptr);

// The findings of one card check: ROB, and the lines on the screen under
// the column line (rows 5 to 22, the last one scrolling).
class CardFindings {
 public:
  CardFindings(shell::Session& session, checks::CheckIo& io, int item_width);

  // ZAPISZROB: one record of ROB for the card of `warehouse` and `item`,
  // the numbers guarded against overflowing their fields.
  void ZAPISZROB(std::string_view warehouse, std::string_view item, double stored, double computed,
                 std::string_view label, uint32_t record_no);
  // WYDRI (quantities) and WYDRW (values and prices) are one: the finding
  // recorded and its line shown.
  void WYDRI(std::string_view warehouse, std::string_view item, double stored, double computed,
             std::string_view label, uint32_t record_no);
  void WYDRW(std::string_view warehouse, std::string_view item, double stored, double computed,
             std::string_view label, uint32_t record_no) {
    WYDRI(warehouse, item, stored, computed, label, record_no);
  }

  uint64_t count() const { return count_; }

 private:
  // WYDRM: the next screen line of a finding, with its card.
  void WYDRM(console::Screen& screen, std::string_view warehouse, std::string_view item);

  shell::Session& session_;
  checks::CheckIo& io_;
  int width_;
  int row_ = 4;  // ROBL
  uint64_t count_ = 0;
};

// The column line (row 4) of a card check's findings and the caption of
// the card in hand (row 24); sets the captions of the two figures.
void ShowCardColumns(shell::Session& session, checks::CheckIo& io, int item_width);
// The card in hand after that caption.
void ShowCardInHand(shell::Session& session, console::Screen& screen, std::string_view warehouse,
                    std::string_view item);

// The end of a card check: the findings browser (PRZEGLROB, when the
// module has one, in `mode`), else the findings stay on the screen; with no
// findings the operator reads "Brak danych do przeglądania".
void BrowseFindings(shell::Session& session, checks::CheckIo& io, std::string_view mode);

}  // namespace stock
