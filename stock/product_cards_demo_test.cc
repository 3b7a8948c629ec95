// The product cards against the stock cards on a generated installation:
// the check finds what a plain pass over the two table files works out and
// exactly the product cards the generator planted; after the
// recalculation neither finds anything.  The same from the menu on the
// headless console and in batch from the real program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "checks/demo_installation_testing.h"
#include "data/data_testing.h"

namespace stock {
// A namespace of its own: the test files are compiled together in batches.
namespace product_cards_demo_test {
namespace {

using checks::testing::DemoInstallation;
using checks::testing::Planted;
using data::testing::Inspect;

const char* const kQuantityFields[] = {"STANAKT", "STANM_IL", "PRZYM_IL", "ROZM_IL", "STANR_IL", "PRZYR_IL", "ROZR_IL"};

std::string TrimmedItem(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

// The items whose product card holds other quantities (in grosze of a
// unit) than its stock cards add up to, and those whose product card holds
// quantities while no stock card has the item.
void PlainPass(const std::string& data, std::set<std::string>* differing, std::set<std::string>* without_cards) {
  std::map<std::string, std::array<long long, 7>> sums;
  auto km = Inspect(data + "KM.DBF");
  ASSERT_TRUE(km);
  for (uint32_t r = 1; r <= km->RecCount(); ++r) {
    ASSERT_TRUE(km->GoTo(r).ok());
    if (km->Deleted()) continue;
    auto& s = sums[TrimmedItem(km->Get("SWW").str())];
    for (size_t i = 0; i < 7; ++i) s[i] += std::llround(km->Get(kQuantityFields[i]).num() * 100);
  }
  auto kc = Inspect(data + "KC.DBF");
  ASSERT_TRUE(kc);
  for (uint32_t r = 1; r <= kc->RecCount(); ++r) {
    ASSERT_TRUE(kc->GoTo(r).ok());
    if (kc->Deleted()) continue;
    const std::string item = TrimmedItem(kc->Get("SWW").str());
    const auto found = sums.find(item);
    for (size_t i = 0; i < 7; ++i) {
      const long long held = std::llround(kc->Get(kQuantityFields[i]).num() * 100);
      if (found == sums.end() && held != 0) without_cards->insert(item);
      if (found != sums.end() && held != found->second[i]) differing->insert(item);
    }
  }
}

// KC_NAL in `mode` as its menu item runs it; the items of the findings its
// browse showed and of the product cards it found without stock cards.
struct Seen {
  std::set<std::string> browsed, without_cards;
  bool nothing = false;
};

Seen RunKcNal(const DemoInstallation& inst, const char* mode, std::string_view keys) {
  Seen seen;
  shell::testing::InDirectory cwd(inst.root());
  shell::testing::ShellFixture station(keys, inst.root());
  checks::ConnectModule(station.session());
  station.session().hooks().drive_path = [](std::string_view) { return std::string("\\QX\\DANE\\ZES2\\"); };
  const shell::Callback* run = station.session().callbacks().Find("KC_NAL");
  if (!run) {
    ADD_FAILURE() << "KC_NAL";
    return seen;
  }
  std::vector<xb::Value> args = {xb::Value::Char(mode)};
  (*run)(station.session(), args);
  for (const console::Screen& shown : station.waits()) {
    const bool browse = shell::testing::Utf8(shown.RowText(4)).find("Ilość w Kart.Prod.") != std::string::npos;
    for (int row = 0; row < shown.rows(); ++row) {
      const std::string text = shell::testing::Utf8(shown.RowText(row));
      const std::string item = TrimmedItem(std::string(shown.RowText(row)).substr(2, 10));
      if (browse && row >= 6 && row <= 22 && !item.empty()) seen.browsed.insert(item);
      const std::string missing = "Brak Kartoteki Magazynowej dla KC:";
      if (const size_t at = text.find(missing); at != std::string::npos) {
        const std::string rest = text.substr(at + missing.size());
        seen.without_cards.insert(rest.substr(0, rest.find(' ')));
      }
    }
  }
  seen.nothing = station.EverShown("Ilość znalezionych błędów:    0");
  return seen;
}

TEST(ProductCardsOnDemoTest, FindsThePlantedProductCardsAndNothingAfterTheRecalculation) {
  if (::access(checks::testing::Mzdemo().c_str(), X_OK) != 0) GTEST_SKIP() << "mzdemo is not built";
  const DemoInstallation inst(200, 2000, 7);
  const std::set<std::string> planted = Planted(inst.root(), "kc"), without = Planted(inst.root(), "kcbezkm");
  ASSERT_GE(planted.size(), 2u);
  ASSERT_EQ(without.size(), 1u);
  std::set<std::string> differing, without_cards;
  PlainPass(inst.data(), &differing, &without_cards);
  std::set<std::string> all = differing;
  all.insert(without_cards.begin(), without_cards.end());
  EXPECT_EQ(all, planted);
  EXPECT_EQ(without_cards, without);

  // Confirmed; the card without stock cards; the count; the browse left.
  const Seen checked = RunKcNal(inst, "K", "{Enter}{Wait}{Enter}{Wait}{Enter}{Wait}{Esc}");
  EXPECT_EQ(checked.browsed, differing);
  EXPECT_EQ(checked.without_cards, without);

  // Confirmed, "Nie" for the price, the count.
  (void)RunKcNal(inst, "N", "{Enter}{Enter}{Wait}{Enter}");
  differing.clear();
  without_cards.clear();
  PlainPass(inst.data(), &differing, &without_cards);
  EXPECT_TRUE(differing.empty()) << ::testing::PrintToString(differing);
  EXPECT_TRUE(without_cards.empty()) << ::testing::PrintToString(without_cards);
  const Seen again = RunKcNal(inst, "K", "{Enter}{Wait}{Enter}");
  EXPECT_TRUE(again.nothing);
  EXPECT_TRUE(again.without_cards.empty());
  EXPECT_EQ(inst.Verify({{"KC.DBF", {"KC.NTX"}}, {"KM.DBF", {"KM.NTX", "KMI.NTX"}}}), "");
}

// The program in batch: the check lists the planted items; the dry run of
// the recalculation changes nothing; applied, it leaves nothing to find.
TEST(ProductCardsOnDemoTest, BatchRunsOfTheCheckAndTheRecalculation) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation inst(120, 1200, 5);
  const checks::testing::Ran checked = inst.Batch({"run", "kp-kontrola", "--format", "csv"});
  EXPECT_EQ(checked.code, 1) << checked.err;
  for (const std::string& item : Planted(inst.root(), "kc")) {
    EXPECT_NE((checked.out + checked.err).find(item), std::string::npos) << item << "\n" << checked.out;
  }
  const std::vector<std::string> kc_before = inst.Records("KC.DBF"), km_before = inst.Records("KM.DBF");
  const checks::testing::Ran dry = inst.Batch({"run", "kp-naliczenie", "--format", "csv"});
  EXPECT_EQ(dry.code, 1) << dry.err;
  EXPECT_EQ(inst.Records("KC.DBF"), kc_before);
  EXPECT_EQ(inst.Records("KM.DBF"), km_before);
  const checks::testing::Ran applied = inst.Batch({"run", "kp-naliczenie", "--apply", "--format", "csv"});
  EXPECT_EQ(applied.code, 1) << applied.err;
  EXPECT_EQ(inst.Records("KM.DBF").size(), km_before.size() + 1) << "a stock card for the product card without one";
  const checks::testing::Ran clean = inst.Batch({"run", "kp-kontrola"});
  EXPECT_EQ(clean.code, 0) << clean.out << clean.err;
  EXPECT_EQ(inst.Verify({{"KC.DBF", {"KC.NTX"}}, {"KM.DBF", {"KM.NTX", "KMI.NTX"}}}), "");

  // The run undone: every product card as it was; the stock card it made
  // marked deleted, the others as they were.
  const checks::testing::Ran undone = inst.Batch({"undo", checks::testing::LastRun(inst), "--apply"});
  EXPECT_EQ(undone.code, 0) << undone.err << undone.out;
  EXPECT_EQ(inst.Records("KC.DBF"), kc_before);
  std::vector<std::string> km_after = inst.Records("KM.DBF");
  ASSERT_EQ(km_after.size(), km_before.size() + 1);
  EXPECT_EQ(km_after.back()[0], '*');
  km_after.pop_back();
  EXPECT_EQ(km_after, km_before);
}

}  // namespace
}  // namespace product_cards_demo_test
}  // namespace stock
