// For tests on a demo installation: the weighted average price of every
// stock card replayed from the table files themselves, in whole grosze, with
// nothing of the module's.  The demo's quantities are whole numbers, so a
// line's value and every average of whole grosze are exact.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "xbase/dates.h"
#include "xbase/table.h"

namespace stock::testing {

// "MAG/SWW" of every stock card whose CENAAKT is not its replayed average
// (an average of nothing is never one): the rule "srednia".
inline std::set<std::string> CardsOffTheirAverage(const std::string& dir) {
  const auto open = [](const std::string& path) {
    auto t = xb::Table::Open(path, {.mode = xb::ShareMode::kShared, .read_only = true});
    return t.ok() ? std::move(*t) : nullptr;
  };
  const auto trim = [](std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
  };
  // Half a grosz away from zero, as a quotient of whole numbers.
  const auto divide = [](int64_t value, int64_t quantity) {
    const int64_t q = (2 * std::llabs(value) + std::llabs(quantity)) / (2 * std::llabs(quantity));
    return (value < 0) != (quantity < 0) ? -q : q;
  };
  struct Line {
    std::tuple<std::string, std::string, std::string, std::string> order;  // date, sign, kind, number
    uint32_t record;
    char sign;
    int64_t quantity, price;  // pieces, grosze
  };
  std::map<std::string, std::vector<Line>> lines;
  std::set<std::string> out;
  auto obp = open(dir + "OBRP.DBF");
  auto km = open(dir + "KM.DBF");
  if (!obp || !km) return {"cannot open KM.DBF or OBRP.DBF"};
  for (uint32_t r = 1; r <= obp->RecCount(); ++r) {
    if (!obp->GoTo(r).ok() || obp->Deleted()) continue;
    const std::string sign = obp->Get("PRZYROZ").str();
    lines[obp->Get("MAGAZYN").str() + "/" + trim(obp->Get("SWW").str())].push_back(
        {{xb::Dtos(obp->Get("DATA_AKT").date()), sign, obp->Get("RODZDOK").str(), obp->Get("NRDOK").str()},
         r,
         sign.empty() ? ' ' : sign[0],
         std::llround(obp->Get("ILOSC").num()),
         std::llround(obp->Get("CENA").num() * 100)});
  }
  for (auto& [card, list] : lines) {
    std::sort(list.begin(), list.end(),
              [](const Line& a, const Line& b) { return std::tie(a.order, a.record) < std::tie(b.order, b.record); });
  }
  for (uint32_t r = 1; r <= km->RecCount(); ++r) {
    if (!km->GoTo(r).ok() || km->Deleted()) continue;
    const std::string card = km->Get("MAGAZYN").str() + "/" + trim(km->Get("SWW").str());
    int64_t quantity = std::llround(km->Get("STANR_IL").num()), value = std::llround(km->Get("STANR_WAR").num() * 100);
    int64_t price = quantity == 0 ? 0 : divide(value, quantity);
    for (const Line& l : lines[card]) {
      if (l.sign == '+') {
        quantity += l.quantity;
        value += l.quantity * l.price;
        if (quantity != 0) price = divide(value, quantity);
      } else if (l.sign == '-') {
        value -= l.quantity * price;
        quantity -= l.quantity;
      }
    }
    if (quantity != 0) price = divide(value, quantity);
    if (price != 0 && price != std::llround(km->Get("CENAAKT").num() * 100)) out.insert(card);
  }
  return out;
}

}  // namespace stock::testing
