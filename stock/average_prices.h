// The current prices of the stock cards against their turnover lines: each
// card's moving weighted average replayed from its start of the year and
// every line of its warehouse and item in the order the lines were entered
// (KONTR_CE), and with correction the replayed price, and on request the
// replayed value, written into the card (KONTR_CE(.T.)).
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace stock {

// The moving weighted average of one card, grosz by grosz as the warehouse
// programs keep it: every receipt re-averages, every issue leaves the stock
// at the price of the moment.
class WeightedAverage {
 public:
  // The start of the year: quantity and value.
  WeightedAverage(double quantity, double value);
  // A line of the card: "+" a receipt at `price`, "-" an issue at the
  // average; any other sign changes nothing.
  void Line(char sign, double quantity, double price);
  // The price at the end: the value over the quantity, or the last average
  // while the stock is none.
  double Price() const;
  double value() const { return value_; }

 private:
  double quantity_, value_, price_;
};

checks::CheckSpec AveragePricesCheck();
checks::CheckSpec AveragePricesCorrection();

// KONTR_CE: the check, or with `correct` the correction.
void KONTR_CE(shell::Session& session, bool correct = false);

// Registers KONTR_CE.
void ConnectAveragePrices(shell::Session& session);

}  // namespace stock
