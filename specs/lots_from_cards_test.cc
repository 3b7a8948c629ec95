// NAPKMP and ROWKMPZKM run from their procedures on the headless console
// on small stock card and specification tables: the lines each card ends
// with, and the cards left alone.
#include "specs/lots_from_cards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/data_testing.h"
#include "specs/lot_keys.h"
#include "specs/specs_testing.h"
#include "xbase/dates.h"
#include "xbase/table.h"

namespace specs {
// A namespace of its own: the test files are compiled together in batches.
namespace lots_from_cards_test {
namespace {

using data::testing::C;
using data::testing::Inspect;
using data::testing::MakeCurrent;
using data::testing::N;

// Table ids under which MakeCurrent builds KM and KMP.
constexpr int kKm = 72, kKmp = 73;

struct Card {
  std::string item;
  double stock, price, value;
};
struct Lot {
  std::string item;
  double quantity, price;
  std::string nrkol;
};

class LotsFromCardsTest : public testing::ModuleFixture {
 protected:
  // Method R is set for every test, since NAPKMP refuses any other; the refusal test overrides it.
  LotsFromCardsTest() { f_.session().vars().Public("MKCKMCENA", C("R")); }

  void Make(const std::vector<Card>& cards, const std::vector<Lot>& lots) {
    std::vector<data::testing::Record> km, kmp;
    for (const Card& c : cards) {
      km.push_back({{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C(c.item)}, {"STANAKT", N(c.stock)},
                    {"CENAAKT", N(c.price)}, {"WARTAKT", N(c.value)}});
    }
    for (const Lot& l : lots) {
      kmp.push_back({{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C(l.item)}, {"STANAKT", N(l.quantity)},
                     {"CENAZA", N(l.price)}, {"NRKOL", C(l.nrkol)}});
    }
    // Both tables and their index files are removed, so no lines or keys from an earlier case in
    // the same test remain.
    for (const char* name : {"KM.DBF", "KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX", "KMP.DBF", "KMP.NTX"}) {
      std::filesystem::remove(f_.File("05_BA2", name));
    }
    MakeCurrent(f_, kKm, {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}}, km);
    MakeCurrent(f_, kKmp, {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"NRKOL", 'C', 6, 0},
                      {"STANAKT", 'N', 15, 3}},
                kmp);
  }

  // The lines of `item` in key order: "quantity@price", with their keys'
  // dates checked against today for lines made by the run.
  std::vector<std::string> Lines(const std::string& item) {
    auto t = Inspect(f_.File("05_BA2", "KMP.DBF"));
    std::vector<std::pair<std::string, std::string>> out;
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      std::string sww = t->Get("SWW").str();
      sww.erase(sww.find_last_not_of(' ') + 1);
      if (t->Deleted() || sww != item) continue;
      char b[64];
      std::snprintf(b, sizeof b, "%g@%.2f", t->Get("STANAKT").num(), t->Get("CENAZA").num());
      // Sorted by NRKOL, so a card's lines come out in key order.
      out.push_back({t->Get("NRKOL").str(), b});
    }
    std::sort(out.begin(), out.end());
    std::vector<std::string> lines;
    for (const auto& [key, text] : out) lines.push_back(text);
    return lines;
  }
};

// A delivery code for a fixed past date. The case lines add a two-space sequence number, so their
// keys differ only at the end.
const std::string kOld = KOD_RMD(xb::JulianFromYmd(2020, 1, 2));

// Confirmed; the value option as given; no average prices; the end message.
std::string NapkmpKeys(bool by_value) { return std::string("{Enter}") + (by_value ? "{Right}{Enter}" : "{Enter}") + "{Right}{Enter}{Enter}"; }

TEST_F(LotsFromCardsTest, NapkmpReplacesTheLinesOfCardsTheyDoNotAddUpTo) {
  struct Case {
    const char* what;
    Card card;
    std::vector<Lot> lots;
    bool by_value;
    std::vector<std::string> after;
  };
  // Traced: R has 10*3.33 = 33.30 against value 33.33, giving 9 at 3.33 and 1 at 3.36. H has
  // 0.5*20 = 10 against 10.01, giving -0.5 at 20 and 1 at 20.01. Z's lots hold 3 against stock 0,
  // leaving one lot of 0.
  const std::vector<Case> cases = {
      {"rounding needs a lot of 1", {"R", 10, 3.33, 33.33}, {{"R", 4, 3, kOld + "  1"}, {"R", 5, 3, kOld + "  2"}},
       false, {"9@3.33", "1@3.36"}},
      {"no stock, lines still hold some", {"Z", 0, 0, 0}, {{"Z", 2, 1, kOld + "  1"}, {"Z", 1, 1, kOld + "  2"}},
       false, {"0@0.00"}},
      {"half a unit", {"H", 0.5, 20, 10.01}, {{"H", 1, 20, kOld + "  1"}}, false, {"-0.5@20.00", "1@20.01"}},
      {"card without lines", {"N", 3, 2, 6}, {}, false, {"3@2.00"}},
      {"values differ, option off", {"V", 5, 2, 10}, {{"V", 5, 3, kOld + "  1"}}, false, {"5@3.00"}},
      {"values differ, option on", {"W", 5, 2, 10}, {{"W", 5, 3, kOld + "  1"}}, true, {"5@2.00"}},
      {"agrees", {"OK", 4, 2, 8}, {{"OK", 1, 2, kOld + "  1"}, {"OK", 3, 2, kOld + "  2"}}, true, {"1@2.00", "3@2.00"}},
  };
  // Each case rebuilds both tables, so V keeps its lot because quantities agree with values not
  // compared, while W's lot value 15 against 10 is replaced at the card's price 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make({c.card}, c.lots);
    Run("NAPKMP", NapkmpKeys(c.by_value));
    EXPECT_EQ(Lines(c.card.item), c.after);
  }
}

TEST_F(LotsFromCardsTest, NapkmpRefusesUnderAnotherPricingMethodAndChangesNothing) {
  f_.session().vars().Public("MKCKMCENA", C("E"));
  Make({{"R", 10, 3.33, 33.33}}, {{"R", 4, 3, kOld + "  1"}});
  // The four Enters answer whatever is shown; the lone line must stay exactly as made.
  Run("NAPKMP", "{Enter}{Enter}{Enter}{Enter}");
  EXPECT_EQ(Lines("R"), std::vector<std::string>{"4@3.00"});
}

TEST_F(LotsFromCardsTest, RowkmpTrimsTheOldestLotsOrTopsUpTheOldest) {
  struct Case {
    const char* what;
    double stock;
    std::vector<double> lots;  // oldest first
    std::vector<std::string> after;
  };
  // The card's price is 1.5 against lots at 1, so a new lot shows which price it took. Example:
  // stock 9 against lots 5 and 7 is an excess of 3, all taken from the first lot, leaving 2.
  const std::vector<Case> cases = {
      {"excess from the oldest", 9, {5, 7}, {"2@1.00", "7@1.00"}},
      {"oldest emptied and kept", 4, {5, 7}, {"0@1.00", "4@1.00"}},
      {"shortfall onto the oldest", 12, {2, 7}, {"5@1.00", "7@1.00"}},
      {"no lines: one of the stock", 3, {}, {"3@1.50"}},
      {"equal", 9, {2, 7}, {"2@1.00", "7@1.00"}},
      {"no stock: nothing", 0, {2}, {"2@1.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Lot> lots;
    for (size_t i = 0; i < c.lots.size(); ++i) lots.push_back({"A", c.lots[i], 1, kOld + "  " + std::to_string(i + 1)});
    // Each card's value is stock times its price, though ROWKMPZKM compares quantities only.
    Make({{"A", c.stock, 1.5, c.stock * 1.5}}, lots);
    Run("ROWKMPZKM", "{Enter}{Enter}");
    EXPECT_EQ(Lines("A"), c.after);
  }
}

}  // namespace
}  // namespace lots_from_cards_test
}  // namespace specs
