// The rounding differences, the year-end values and the book price on a
// demo installation with its planted faults: each finds what a plain pass
// over the table files works out, which is what the generator planted for
// its rule, and after the repairs their checks find nothing of what they
// mend.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "checks/module.h"
#include "data/data_testing.h"
#include "shell/shell_testing.h"

namespace stock {
namespace values_and_prices_demo_test {
namespace {

using data::testing::C;
using data::testing::Inspect;

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
  return s;
}

long Cents(double v) { return std::lround(v * 100); }

// The keys of `rule` on the lines of FAULTS.txt of fault `kind`.
std::set<std::string> PlantedOfKind(const std::string& root, const std::string& kind, const std::string& rule) {
  std::set<std::string> out;
  std::ifstream faults(root + "/FAULTS.txt");
  for (std::string line; std::getline(faults, line);) {
    if (line.rfind(kind + "\t", 0) != 0) continue;
    for (size_t at = line.find("\t" + rule + "="); at != std::string::npos; at = line.find("\t" + rule + "=", at + 1)) {
      const size_t from = at + rule.size() + 2;
      out.insert(line.substr(from, line.find('\t', from) - from));
    }
  }
  return out;
}

class ValuesAndPricesOnDemoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::access(checks::testing::Mzdemo().c_str(), X_OK) == 0) made_ = new checks::testing::DemoInstallation(40, 600, 7);
  }
  static void TearDownTestSuite() { delete made_; }

  void SetUp() override {
    if (!made_) GTEST_SKIP() << "mzdemo is not built";
    demo_ = std::make_unique<checks::testing::DemoInstallation>(*made_);
  }

  std::string Data() const { return demo_->data(); }

  // Runs `procedure` with the text argument `mode` at the console of a
  // station of the demo's data set; the report's lines after it, and the
  // report erased.
  std::vector<std::string> Run(const char* procedure, const char* mode, const std::string& script) {
    checks::testing::RunOnDemo(demo_->root(), procedure, script, {}, {C(mode)}, {{"MKCMC", C("2503")}, {"NSSS", C("")}});
    std::vector<std::string> lines;
    if (auto t = Inspect(Data() + "RAPMZKTL.DBF")) {
      for (std::string l : data::testing::Column(*t, "POLE")) lines.push_back(Trim(l));
    }
    std::filesystem::remove(Data() + "RAPMZKTL.DBF");
    return lines;
  }

  // The cards of RAPZAOK's and RAPZKART's finding lines: warehouse and
  // item, as "MAG/SWW".
  static std::set<std::string> FoundCards(const std::vector<std::string>& report) {
    std::set<std::string> out;
    for (const std::string& l : report) {
      if (l.size() > 24 && std::isdigit(static_cast<unsigned char>(l[0])) && l[3] == ' ') {
        out.insert(l.substr(0, 3) + "/" + Trim(l.substr(4, 20)));
      }
    }
    return out;
  }

  // What the plain pass over KM and the lines of the year finds.
  struct Plain {
    std::set<std::string> rounding, year_end, book_cards, book_products;
    // The book price findings as the report names them: item and price.
    std::set<std::string> book_lines;
  };

  Plain PlainPass() {
    std::map<std::string, std::pair<double, double>> year;  // card -> quantity, value
    for (const std::string& file : {Data() + "OBRP.DBF", Data() + "ARCH/OBRP.DBF"}) {
      auto t = Inspect(file);
      for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
        EXPECT_TRUE(t->GoTo(r).ok());
        const std::string m = t->Get("DATAKS").str();
        if (t->Deleted() || t->Get("WYR").str() != "M" || m < "2501" || m > "2599") continue;
        const double sign = t->Get("PRZYROZ").str() == "+" ? 1 : -1, q = sign * t->Get("ILOSC").num();
        auto& y = year[t->Get("MAGAZYN").str() + "/" + Trim(t->Get("SWW").str())];
        y.first += q;
        y.second += std::round(q * t->Get("CENA").num() * 100) / 100;
      }
    }
    Plain p;
    std::map<std::string, std::vector<std::pair<std::string, double>>> by_item;  // warehouse order
    auto km = Inspect(Data() + "KM.DBF");
    for (uint32_t r = 1; km && r <= km->RecCount(); ++r) {
      EXPECT_TRUE(km->GoTo(r).ok());
      const std::string item = Trim(km->Get("SWW").str()), card = km->Get("MAGAZYN").str() + "/" + item;
      auto n = [&](const char* f) { return km->Get(f).num(); };
      const auto& y = year[card];
      if (std::lround((n("STANR_IL") + y.first - n("STANAKT")) * 100) == 0 &&
          Cents(n("STANR_WAR") + y.second) != Cents(n("WARTAKT"))) {
        p.rounding.insert(card);
      }
      if (std::lround((n("STANR_IL") + n("PRZYR_IL") - n("ROZR_IL")) * 10000) == 0 &&
          std::lround((n("STANR_WAR") + n("PRZYR_WAR") - n("ROZR_WAR")) * 10000) != 0) {
        p.year_end.insert(card);
      }
      auto& cards = by_item[item];
      auto at = cards.begin();
      while (at != cards.end() && at->first <= km->Get("MAGAZYN").str()) ++at;
      cards.insert(at, {km->Get("MAGAZYN").str(), n("CENAAKT")});
    }
    for (const auto& [item, cards] : by_item) {
      for (const auto& [warehouse, price] : cards) {
        if (Cents(price) == Cents(cards[0].second)) continue;
        p.book_cards.insert(warehouse + "/" + item);
        char b[64];
        std::snprintf(b, sizeof b, "%s %.2f", item.c_str(), price);
        p.book_lines.insert(b);
      }
    }
    auto kc = Inspect(Data() + "KC.DBF");
    for (uint32_t r = 1; kc && r <= kc->RecCount(); ++r) {
      EXPECT_TRUE(kc->GoTo(r).ok());
      const std::string item = Trim(kc->Get("SWW").str());
      const auto cards = by_item.find(item);
      if (cards == by_item.end() || kc->Get("STANAKT").num() == 0) continue;
      if (Cents(kc->Get("CENAAKT").num()) != Cents(cards->second[0].second)) p.book_products.insert(item);
    }
    return p;
  }

  // CENAE's lines of stock cards ("item price") and of product cards (the
  // item, once).
  static void BookFindings(const std::vector<std::string>& report, std::set<std::string>* cards,
                           std::set<std::string>* products) {
    for (const std::string& l : report) {
      if (l.rfind("KM ", 0) == 0) {
        cards->insert(Trim(l.substr(3, 20)) + " " + Trim(l.substr(l.find(" n:") + 3)));
      } else if (l.rfind("KC ", 0) == 0) {
        products->insert(Trim(l.substr(3, 20)));
      }
    }
  }

  static checks::testing::DemoInstallation* made_;
  std::unique_ptr<checks::testing::DemoInstallation> demo_;
};

checks::testing::DemoInstallation* ValuesAndPricesOnDemoTest::made_ = nullptr;

TEST_F(ValuesAndPricesOnDemoTest, RoundingDifferencesAreThePlantedOnesAndTheRepairMendsThem) {
  const Plain plain = PlainPass();
  const std::set<std::string> found = FoundCards(Run("RAPZAOK", "K", "{Enter}{Esc}"));
  EXPECT_EQ(found, plain.rounding);
  // The cards whose value alone is off; the rule also covers faults of the
  // card's own turnover figures, which the lines do not show.
  const std::set<std::string> grosz = PlantedOfKind(demo_->root(), "ZAOKRAGLENIE", "value");
  ASSERT_FALSE(grosz.empty());
  EXPECT_EQ(found, grosz);
  for (const std::string& card : found) EXPECT_TRUE(checks::testing::Planted(demo_->root(), "value").count(card)) << card;

  const std::vector<std::string> repaired = Run("RAPZAOK", "N", "{Enter}{Right}{Enter}{Esc}");
  EXPECT_EQ(FoundCards(repaired), found);
  EXPECT_TRUE(FoundCards(Run("RAPZAOK", "K", "{Enter}{Esc}")).empty());
  EXPECT_TRUE(PlainPass().rounding.empty());
}

TEST_F(ValuesAndPricesOnDemoTest, YearEndValuesAreThePlantedOnes) {
  const std::set<std::string> found = FoundCards(Run("RAPZKART", "K", "{Enter}{Esc}"));
  EXPECT_FALSE(found.empty());
  EXPECT_EQ(found, PlainPass().year_end);
  EXPECT_EQ(found, checks::testing::Planted(demo_->root(), "koniecroku"));
}

TEST_F(ValuesAndPricesOnDemoTest, BookPricesAreThePlantedOnesAndTheRepairMendsTheProductCards) {
  const Plain plain = PlainPass();
  EXPECT_EQ(plain.book_cards, checks::testing::Planted(demo_->root(), "cenae"));
  EXPECT_EQ(plain.book_products, checks::testing::Planted(demo_->root(), "cenaekc"));
  EXPECT_FALSE(plain.book_cards.empty());
  EXPECT_FALSE(plain.book_products.empty());
  std::set<std::string> cards, products;
  BookFindings(Run("CENAE", "K", "{Enter}"), &cards, &products);
  EXPECT_EQ(cards, plain.book_lines);
  EXPECT_EQ(products, plain.book_products);

  std::set<std::string> cards_mended, products_mended;
  BookFindings(Run("CENAE", "N", "{Enter}"), &cards_mended, &products_mended);
  EXPECT_EQ(products_mended, plain.book_products);
  cards.clear(), products.clear();
  BookFindings(Run("CENAE", "K", "{Enter}"), &cards, &products);
  EXPECT_TRUE(products.empty());
  EXPECT_EQ(cards, plain.book_lines) << "the stock cards are not the repair's to change";
  EXPECT_TRUE(PlainPass().book_products.empty());
}

}  // namespace
}  // namespace values_and_prices_demo_test
}  // namespace stock
