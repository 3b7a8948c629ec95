// The product cards against their stock cards on small data sets: KC_NAL
// and KP_Z_KM run from their procedures on the headless console with a key
// script, then the product cards, the stock cards, the screen and the check
// report read back.
#include "stock/product_cards.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "reports/check_report.h"
#include "shell/menus.h"
#include "stock/card_repair_testing.h"
#include "xbase/table_testing.h"

namespace stock {
// A namespace of its own: the test files are compiled together in batches.
namespace product_cards_test {
namespace {

using data::testing::C;
using data::testing::Inspect;
using data::testing::N;
using testing::Card;

constexpr int kKc = data::ids::kKc;

// A product card: the seven quantities in the check's order, the price.
struct Product {
  std::string item;
  std::array<double, 7> q{};
  double price = 0;
};

const char* const kQuantities[] = {"STANAKT", "STANM_IL", "PRZYM_IL", "ROZM_IL", "STANR_IL", "PRZYR_IL", "ROZR_IL"};

// The stock card's quantities as the product card's order has them.
std::array<double, 7> Quantities(const Card& c) {
  return {c.stanakt, c.stanm_il, c.przym_il, c.rozm_il, c.stanr_il, c.przyr_il, c.rozr_il};
}

class ProductCardsTest : public ::testing::Test, protected testing::CardRepairFixture {
 protected:
  void Products(const std::vector<Product>& products) {
    std::vector<data::testing::Record> records;
    for (const Product& p : products) {
      data::testing::Record r = {{"SWW", C(p.item)}, {"CENAAKT", N(p.price)}, {"TOWAR", C("T")}};
      for (size_t i = 0; i < 7; ++i) r.push_back({kQuantities[i], N(p.q[i])});
      records.push_back(std::move(r));
    }
    for (const char* name : {"KC.DBF", "KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"}) {
      std::filesystem::remove(f().File("05_BA1", name));
    }
    data::testing::Fields fields = {{"SWW", 'C', 10, 0}};
    for (const char* q : kQuantities) fields.push_back({q, 'N', 15, 3});
    data::testing::MakeCurrent(f(), kKc, fields, records);
  }

  // The product cards as stored, in record order: "item q0/q1/.../q6 @price".
  std::vector<std::string> StoredProducts() {
    std::vector<std::string> out;
    auto t = Inspect(f().File("05_BA1", "KC.DBF"));
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      std::string s = t->Get("SWW").str();
      s.erase(s.find_last_not_of(' ') + 1);
      for (size_t i = 0; i < 7; ++i) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%g", i == 0 ? " " : "/", t->Get(kQuantities[i]).num());
        s += b;
      }
      char b[32];
      std::snprintf(b, sizeof b, " @%.2f", t->Get("CENAAKT").num());
      out.push_back(s + b + (t->Get("TOWAR").str() == "T" ? "" : " towar?"));
    }
    return out;
  }

  void KcNal(char mode, std::string_view keys) {
    f().shell().Keys(keys);
    const shell::Callback* p = session().callbacks().Find("KC_NAL");
    ASSERT_NE(p, nullptr);
    std::vector<xb::Value> args = {C(std::string(1, mode))};
    (*p)(session(), args);
  }

  bool Shown(std::string_view text) { return f().shell().EverShown(text); }
};

// Confirmed, the price question answered, the closing message.
std::string Recalculate(bool price) { return std::string("{Enter}") + (price ? "{Right}{Enter}" : "{Enter}") + "{Enter}"; }

TEST_F(ProductCardsTest, RecalculationTakesTheSumsAndThePriceFromTheStockCards) {
  struct Case {
    const char* what;
    std::vector<Card> cards;
    Product product;
    bool price_question;
    std::string after;
    const char* message;
  };
  Card a1{"001", "A"}, a2{"002", "A"};
  a1.stanakt = 5, a1.wartakt = 50, a1.cenaakt = 10, a1.stanr_il = 2, a1.przyr_il = 3;
  a2.stanakt = 7, a2.wartakt = 91, a2.cenaakt = 13, a2.przym_il = 7, a2.stanm_il = 0, a2.przyr_il = 7;
  // No stock anywhere; prices 3.10, 0 and 2.90 in warehouse order.
  Card z1{"001", "Z"}, z2{"002", "Z"}, z3{"003", "Z"};
  z1.cenaakt = 3.10, z3.cenaakt = 2.90, z2.rozr_il = 4, z2.stanr_il = 4;
  Card e1{"001", "E"};
  e1.stanakt = 4, e1.wartakt = 10, e1.cenaakt = 2.5;
  const std::vector<Case> cases = {
      {"two warehouses", {a1, a2}, {"A", {}, 1.00}, false, "A 12/0/7/0/2/10/0 @11.75", "Ilość zweryfikowanych kartotek:    1"},
      {"no stock: the last non-zero price", {z1, z2, z3}, {"Z", {1}, 9.99}, false, "Z 0/0/0/0/4/0/4 @2.90",
       "Ilość zweryfikowanych kartotek:    1"},
      {"no stock, equal, price on", {z1, z2, z3}, {"Z", {0, 0, 0, 0, 4, 0, 4}, 9.99}, true, "Z 0/0/0/0/4/0/4 @2.90",
       "Ilość zweryfikowanych kartotek:    0"},
      {"equal quantities, price off", {e1}, {"E", Quantities(e1), 9.99}, false, "E 4/0/0/0/0/0/0 @9.99",
       "Ilość zweryfikowanych kartotek:    0"},
      {"equal quantities, price on", {e1}, {"E", Quantities(e1), 9.99}, true, "E 4/0/0/0/0/0/0 @2.50",
       "Ilość zweryfikowanych kartotek:    0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cards(c.cards);
    Products({c.product});
    KcNal('N', Recalculate(c.price_question));
    EXPECT_EQ(StoredProducts(), std::vector<std::string>{c.after});
    EXPECT_TRUE(Shown(c.message));
    EXPECT_FALSE(std::filesystem::exists(f().File("05_BA2", "ROBKOM.DBF")));
  }
}

TEST_F(ProductCardsTest, RecalculationMakesTheMissingCardsOfBothKinds) {
  // Item N has stock cards and no product card; item P a product card with
  // quantities and no stock card; item Q nothing at all anywhere but zeros.
  Card n1{"002", "N"}, n2{"003", "N"}, b{"001", "B"};
  n1.stanakt = 2, n1.wartakt = 8, n1.cenaakt = 0;
  n2.stanakt = 1, n2.wartakt = 5, n2.cenaakt = 5;
  b.stanakt = 1, b.wartakt = 1, b.cenaakt = 1;
  Cards({n1, b, n2});
  Products({{"B", Quantities(b), 1}, {"P", {3, 0, 0, 0, 3}, 4}, {"Q", {}, 0}});
  ASSERT_TRUE(reports::OTW_RAPORT(session()));
  // From the main menu: the rebuilds, the partial rebuild, its item 4; then
  // back out of the menus and the end of work confirmed.
  f().shell().Keys("2{Wait}1{Wait}4" + Recalculate(false) + "{Wait}{Esc}{Wait}{Esc}{Wait}{Esc}T");
  shell::MZKTL0(session(), true, -1, 0, 0);
  EXPECT_TRUE(Shown("4 Naliczenie KP z KM"));
  EXPECT_EQ(StoredProducts(), (std::vector<std::string>{"B 1/0/0/0/0/0/0 @1.00", "P 0/0/0/0/0/0/0 @0.00",
                                                        "Q 0/0/0/0/0/0/0 @0.00", "N 3/0/0/0/0/0/0 @4.33"}));
  // The stock card made for P goes to the first warehouse of the cards.
  const std::vector<Card> stored = Stored();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(testing::Describe(stored[3]), "001/P");
  EXPECT_EQ(Report(), (std::vector<std::string>{"Dopisano Kartotekę Magazynową dla KC:P" + std::string(9, ' ') + "magazyn:001",
                                                "Dopisano rekord w Kartotece Produktów N"}));
  EXPECT_TRUE(Shown("Ilość zweryfikowanych kartotek:    2"));
  // Now the check finds nothing.
  KcNal('K', "{Enter}{Enter}");
  EXPECT_TRUE(Shown("Ilość znalezionych błędów:    0"));
}

TEST_F(ProductCardsTest, CheckListsEachQuantityThatDiffersAndTheCardsWithoutStockCards) {
  Card a{"001", "A"}, ok{"001", "OK"};
  a.stanakt = 5, a.przyr_il = 5;
  ok.stanakt = 1;
  Cards({a, ok});
  Products({{"A", {6, 0, 0, 0, 0, 5.001, 1}}, {"OK", {1}}, {"P", {0, 0, 2}}, {"Z", {}}});
  ASSERT_TRUE(reports::OTW_RAPORT(session()));
  const std::vector<std::string> before = StoredProducts();
  // Confirmed; the message of the card without stock cards; the count;
  // the browse left.
  KcNal('K', "{Enter}{Enter}{Enter}{Esc}");
  EXPECT_EQ(StoredProducts(), before);
  EXPECT_TRUE(Shown("Brak Kartoteki Magazynowej dla KC:P"));
  EXPECT_FALSE(Shown("Brak Kartoteki Magazynowej dla KC:Z"));
  EXPECT_TRUE(Shown("Ilość znalezionych błędów:    2"));
  EXPECT_EQ(Report(), std::vector<std::string>{"Brak Kartoteki Magazynowej dla KC:P"});
  // The browse: its head and the two findings, each in its column.
  const auto& waits = f().shell().waits();
  ASSERT_FALSE(waits.empty());
  const int w = static_cast<int>(waits.size()) - 1;
  const std::string head = f().shell().WaitLine(w, 4);
  EXPECT_EQ(head.find("Indeks"), std::string("│ ").size()) << head;
  EXPECT_NE(head.find("Ilość w Kart.Prod.   Suma il.w K.M. Opis pola     Nr rek."), std::string::npos) << head;
  // The record in hand is marked at the left.
  const auto row = [](const char* mark, const char* label, const char* card, const char* sum) {
    std::string l = std::string(label);
    const size_t width = std::string(label) == "Rozchód roczny" ? 15 + 1 : 15;  // "ó" is two bytes here
    l.resize(width, ' ');
    return "│" + std::string(mark) + "A" + std::string(19, ' ') + std::string(10, ' ') + card + "  " + std::string(10, ' ') + sum + " " + l +
           "     1│";
  };
  EXPECT_EQ(f().shell().WaitLine(w, 6), row(">", "Stan aktualny", "6.0000", "5.0000"));
  EXPECT_EQ(f().shell().WaitLine(w, 7), row(" ", "Rozchód roczny", "1.0000", "0.0000"));
  EXPECT_FALSE(std::filesystem::exists(f().File("05_BA2", "ROBKOM.DBF")));
}

TEST_F(ProductCardsTest, CheckOnConsistentDataShowsNoBrowse) {
  Card a{"001", "A"};
  a.stanakt = 5;
  Cards({a});
  Products({{"A", {5}}, {"Z", {}}});
  KcNal('K', "{Enter}{Enter}");
  EXPECT_TRUE(Shown("Ilość znalezionych błędów:    0"));
  EXPECT_FALSE(Shown("Ilość w Kart.Prod."));
  EXPECT_FALSE(Shown("Brak Kartoteki"));
}

TEST_F(ProductCardsTest, DeclinedRunsChangeNothing) {
  Card a{"001", "A"};
  a.stanakt = 5;
  Cards({a});
  Products({{"A", {4}}, {"P", {1}}});
  const std::vector<std::string> before = StoredProducts();
  const size_t cards = Stored().size();
  KcNal('N', "{Right}{Enter}");
  KcNal('N', "{Esc}");
  KcNal('K', "{Right}{Enter}");
  f().shell().Keys("{Right}{Enter}");
  std::vector<xb::Value> none;
  (*session().callbacks().Find("KP_Z_KM"))(session(), none);
  EXPECT_EQ(StoredProducts(), before);
  EXPECT_EQ(Stored().size(), cards);
  EXPECT_FALSE(Shown("Ilość"));
}

// Esc during the pass (the keyboard is looked at every 64 records): what
// was rewritten stays, the work file goes, and no count is shown.
TEST_F(ProductCardsTest, EscStopsTheRecalculationAndKeepsWhatItRewrote) {
  std::vector<Card> cards;
  std::vector<Product> products;
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    Card c{"001", "A" + std::to_string(i)};
    c.stanakt = 1, c.wartakt = 2;
    cards.push_back(c);
    products.push_back({c.item, {}, 0});
    expected.push_back(c.item + " 1/0/0/0/0/0/0 @2.00");
  }
  for (int i = 0; i < 80; ++i) {
    products.push_back({"Z" + std::to_string(10 + i), {}, 0});
    expected.push_back(products.back().item + " 0/0/0/0/0/0/0 @0.00");
  }
  Cards(cards);
  Products(products);
  KcNal('N', "{Enter}{Enter}{Esc}");
  EXPECT_EQ(StoredProducts(), expected);
  EXPECT_FALSE(Shown("Ilość zweryfikowanych kartotek"));
  EXPECT_FALSE(std::filesystem::exists(f().File("05_BA2", "ROBKOM.DBF")));
}

TEST_F(ProductCardsTest, StockAndPriceFromTheStockCards) {
  Card a1{"001", "A"}, a2{"002", "A"}, e{"001", "E"};
  a1.stanakt = 5, a1.wartakt = 50;
  a2.stanakt = 7, a2.wartakt = 91;
  e.stanakt = 2, e.wartakt = 7;
  Cards({a1, a2, e});
  // D's stock cards are gone (quantity 4, now nothing); E agrees and keeps
  // its price; A takes the sums' quantity and price, its other figures stay.
  Products({{"A", {1, 0, 0, 0, 6}, 3}, {"D", {4, 1}, 7}, {"E", {2}, 9}});
  f().shell().Keys("{Enter}{Enter}");
  std::vector<xb::Value> none;
  (*session().callbacks().Find("KP_Z_KM"))(session(), none);
  EXPECT_EQ(StoredProducts(), (std::vector<std::string>{"A 12/0/0/0/6/0/0 @11.75", "D 0/1/0/0/0/0/0 @0.00",
                                                        "E 2/0/0/0/0/0/0 @9.00"}));
  EXPECT_TRUE(Shown("Skorygowano    2 kartotek w KP"));
}

TEST_F(ProductCardsTest, ACardAnotherStationHoldsIsLeftAndNotCounted) {
  Card a{"001", "A"}, b{"001", "B"};
  a.stanakt = 5, a.wartakt = 5;
  b.stanakt = 2, b.wartakt = 4;
  Cards({a, b});
  Products({{"A", {1}, 1}, {"B", {1}, 1}});
  Index();
  EXPECT_TRUE(data::VELTOPEN(session(), kKc));
  data::VELTCLOSE(session(), kKc);
  const std::string path = f().File("05_BA1", "KC.DBF");
  xb::testing::ChildProcess holder([&](xb::testing::Channel& ch) {
    auto t = xb::Table::Open(path, {});
    if (!t.ok()) return 1;
    auto locked = (*t)->LockRecord(1);
    if (!locked.ok() || !*locked) return 2;
    ch.Send('o');
    ch.Wait();
    return 0;
  });
  ASSERT_EQ(holder.channel().Wait(), 'o');
  KcNal('N', Recalculate(true));
  holder.channel().Send('x');
  EXPECT_EQ(holder.Join(), 0);
  EXPECT_EQ(StoredProducts(), (std::vector<std::string>{"A 1/0/0/0/0/0/0 @1.00", "B 2/0/0/0/0/0/0 @2.00"}));
  EXPECT_TRUE(Shown("Ilość zweryfikowanych kartotek:    1"));
}

}  // namespace
}  // namespace product_cards_test
}  // namespace stock
