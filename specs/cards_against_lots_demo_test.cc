// The cards against their lots on a generated installation, run by name as
// the menus run them: the findings are what a plain pass over the table
// files works out and exactly the cards the generator planted; after the
// correction the check finds nothing; the lots without a card are the
// planted ones, and after their deletion there are none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "checks/demo_installation_testing.h"
#include "checks/module.h"
#include "data/data_testing.h"
#include "xbase/table_testing.h"

namespace specs {
// A namespace of its own: the test files are compiled together in batches.
namespace cards_against_lots_demo_test {
namespace {

using data::testing::Inspect;
using shell::testing::InDirectory;
using xb::testing::TempDir;

std::string Trim(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

class CardsAgainstLotsOnDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kMzdemo, X_OK) != 0) GTEST_SKIP() << "mzdemo is not built";
    ASSERT_EQ(std::system((std::string(kMzdemo) + " --root " + root_.path() +
                           " --seed 7 --cards 200 --lines 2000 >/dev/null")
                              .c_str()),
              0);
    data_ = root_.path() + "/QX/DANE/ZES2/";
  }

  // Runs `procedure` (with its mode, when given) as the menu does.
  void Run(const char* procedure, const char* mode, std::string_view script) {
    InDirectory cwd(root_.path());
    shell::testing::ShellFixture station(script, root_.path());
    checks::ConnectModule(station.session());
    station.session().hooks().drive_path = [](std::string_view) { return std::string("\\QX\\DANE\\ZES2\\"); };
    station.session().vars().Public("MKCKMCENA", xb::Value::Char("R"));
    const shell::Callback* run = station.session().callbacks().Find(procedure);
    ASSERT_NE(run, nullptr);
    std::vector<xb::Value> args;
    if (mode) args.push_back(xb::Value::Char(mode));
    (*run)(station.session(), args);
    shown_ = station.EverShown("Wszystkie specyfikacje dostaw mają swoje kartoteki");
  }

  // The cards whose stock (at 3 decimals) or value (at 2) is not what their
  // lots give, each lot's value rounded to the grosz; and the lots'
  // warehouse and item without a card.
  void PlainPass(std::set<std::string>* disagreeing, std::set<std::string>* orphans) {
    std::map<std::string, std::pair<double, double>> sums;
    auto kmp = Inspect(data_ + "KMP.DBF");
    ASSERT_TRUE(kmp);
    for (uint32_t r = 1; r <= kmp->RecCount(); ++r) {
      ASSERT_TRUE(kmp->GoTo(r).ok());
      if (kmp->Deleted() || kmp->Get("WYR").str() != "M") continue;
      const double q = kmp->Get("STANAKT").num(), p = kmp->Get("CENAZA").num();
      auto& s = sums[kmp->Get("MAGAZYN").str() + "/" + Trim(kmp->Get("SWW").str())];
      s.first += q;
      s.second += std::round(q * p * 100) / 100;
    }
    auto km = Inspect(data_ + "KM.DBF");
    ASSERT_TRUE(km);
    std::set<std::string> cards;
    for (uint32_t r = 1; r <= km->RecCount(); ++r) {
      ASSERT_TRUE(km->GoTo(r).ok());
      const std::string card = km->Get("MAGAZYN").str() + "/" + Trim(km->Get("SWW").str());
      cards.insert(card);
      const auto s = sums[card];
      if (std::llround(km->Get("STANAKT").num() * 1000) != std::llround(s.first * 1000) ||
          std::llround(km->Get("WARTAKT").num() * 100) != std::llround(s.second * 100)) {
        disagreeing->insert(card);
      }
    }
    for (const auto& [card, s] : sums) {
      if (!cards.count(card)) orphans->insert(card);
    }
  }

  std::set<std::string> Found() {
    std::set<std::string> out;
    auto t = Inspect(data_ + "RAPKMKMP.DBF");
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      out.insert(t->Get("MAGAZYN").str() + "/" + Trim(t->Get("SWW").str()));
    }
    return out;
  }

  std::set<std::string> Planted(const std::string& rule) { return checks::testing::Planted(root_.path(), rule); }

  static constexpr const char* kMzdemo = MZ_BUILD_DIR "/mzdemo";
  TempDir root_;
  std::string data_;
  bool shown_ = false;
};

TEST_F(CardsAgainstLotsOnDemoTest, FindsThePlantedCardsAndNothingAfterTheCorrection) {
  std::set<std::string> disagreeing, orphans;
  PlainPass(&disagreeing, &orphans);
  const std::set<std::string> planted = Planted("kmp");
  ASSERT_GE(planted.size(), 4u);
  EXPECT_EQ(disagreeing, planted);
  EXPECT_EQ(orphans, Planted("orphan"));

  Run("KM_Z_KMP", "K", "{Enter}{Wait}{Enter}");
  EXPECT_EQ(Found(), planted);

  Run("KM_Z_KMP", "N", "{Enter}{Wait}{Enter}");
  disagreeing.clear();
  orphans.clear();
  PlainPass(&disagreeing, &orphans);
  EXPECT_TRUE(disagreeing.empty()) << ::testing::PrintToString(disagreeing);
  Run("KM_Z_KMP", "K", "{Enter}{Wait}{Enter}");
  EXPECT_TRUE(Found().empty());
}

TEST_F(CardsAgainstLotsOnDemoTest, DeletesThePlantedLotsWithoutACard) {
  const std::set<std::string> planted = Planted("orphan");
  ASSERT_EQ(planted.size(), 1u);
  // The information, the two lots one after the other, "Tak".
  Run("KOKMP", nullptr, "{Enter}{Wait}{Enter}{Wait}{Enter}{Wait}{Enter}");
  std::set<std::string> disagreeing, orphans;
  PlainPass(&disagreeing, &orphans);
  EXPECT_TRUE(orphans.empty()) << ::testing::PrintToString(orphans);
  EXPECT_EQ(disagreeing, Planted("kmp")) << "no lot of a card was deleted";
  Run("KOKMP", nullptr, "{Enter}{Wait}{Enter}");
  EXPECT_TRUE(shown_);
}

}  // namespace
}  // namespace cards_against_lots_demo_test
}  // namespace specs
