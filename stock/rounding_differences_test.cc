// Rounding differences of the stock values from the menu's procedures on
// small card and line tables: the cards listed and the report's lines, the
// correction of the opening values with and without confirmation, the
// year-end values, and the batch runs of the same.
#include "stock/rounding_differences.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "checks/batch_check_io.h"
#include "reports/check_report.h"
#include "stock/card_repair_testing.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace stock {
namespace rounding_differences_test {
namespace {

using testing::Card;
using testing::CardRepairFixture;
using testing::Describe;
using testing::kArp;
using testing::kObp;
using testing::Line;

std::string Today() { return shell::testing::Utf8(xb::Dtoc(xb::Today(), xb::GetSettings())); }

const char* const kHeading = "Mag.Indeks                    Różnica    Wart.w KM   Wart.w OBR";

// The end of RAPZAOK's report: the total of differences and the last line.
std::vector<std::string> Closing(const char* total, const char* mode) {
  return {std::string(25, ' ') + std::string(12, '-'), std::string(25, ' ') + total,
          std::string("KONIEC: ") + mode + " wyrównania zaokrąglenia wartości"};
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A batch run of the check in the fixture's session, its outcome as expected.
checks::BatchResult Batch(CardRepairFixture& t, const checks::CheckSpec& spec, const checks::BatchSettings& settings,
                          checks::Outcome outcome) {
  std::FILE* err = std::tmpfile();
  checks::BatchCheckIo io(t.session(), spec, settings, err, nullptr);
  EXPECT_EQ(spec.run(t.session(), io), outcome);
  std::fclose(err);
  // The output keeps the lines' trailing blanks; the report's reader does
  // not.
  checks::BatchResult result = io.result();
  for (std::string& line : result.report) line.erase(line.find_last_not_of(' ') + 1);
  return result;
}

class RoundingDifferencesTest : public ::testing::Test {
 protected:
  // One card per rule: the worked example (3 at 10.00 and three lines of 1
  // at 3.33 against a stored 20.00), a quantity that disagrees, a line
  // posted after the warehouse month, an issue, the archive with a line of
  // last year, and a card that agrees.
  void SetUp() override {
    t_.Cards({
        {.wh = "001", .item = "EXAMPLE", .stanm_war = 10, .stanakt = 6, .wartakt = 20, .stanr_il = 3, .stanr_war = 10},
        {.wh = "001", .item = "QTYOFF", .stanakt = 7, .wartakt = 20, .stanr_il = 3, .stanr_war = 10},
        {.wh = "001", .item = "LATER", .stanm_war = 1, .stanakt = 2, .wartakt = 5.01, .stanr_war = 1},
        {.wh = "002", .item = "ISSUE", .stanm_war = 50, .stanakt = 3, .wartakt = 43.35, .stanr_il = 5, .stanr_war = 50},
        {.wh = "002", .item = "ARCHIVE", .stanakt = 4, .wartakt = 8, .stanr_il = 2, .stanr_war = 4},
        {.wh = "002", .item = "AGREES", .stanakt = 1, .wartakt = 3.33, .stanr_il = 0, .stanr_war = 0},
    });
    t_.Lines(kObp, {
                       {"001", "EXAMPLE", "2501", "+", 1, 3.33},
                       {"001", "EXAMPLE", "2502", "+", 1, 3.33},
                       {"001", "EXAMPLE", "2503", "+", 1, 3.33},
                       {"001", "QTYOFF", "2501", "+", 3, 3.33},
                       // Months after the warehouse month count; 3000 and
                       // above never do.
                       {"001", "LATER", "2507", "+", 2, 2},
                       {"001", "LATER", "3001", "+", 9, 1},
                       {"002", "ISSUE", "2502", "-", 2, 3.33},
                       {"002", "AGREES", "2503", "+", 1, 3.33},
                   });
    t_.Lines(kArp, {{"002", "ARCHIVE", "2412", "+", 9, 9}, {"002", "ARCHIVE", "2501", "+", 2, 2.01}});
    // The delivery specifications are opened with the rest.
    data::testing::MakeCurrent(t_.f(), data::ids::kKmp, {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0},
                                                          {"NRKOL", 'C', 6, 0}});
  }

  xb::Value Rapzaok(const char* mode, std::string_view keys) {
    t_.f().shell().Keys(keys);
    std::vector<xb::Value> args = {xb::Value::Char(mode)};
    return (*t_.session().callbacks().Find("RAPZAOK"))(t_.session(), args);
  }

  CardRepairFixture t_;
};

// The findings in both modes: the quantity that disagrees is never listed;
// the repair without confirmation moves each difference into the opening
// values of the year and of the month, and a second check finds nothing.
TEST_F(RoundingDifferencesTest, ListsAndCorrectsTheDifferencesOfCardsWhoseQuantityAgrees) {
  const std::vector<std::string> findings = {
      "001 EXAMPLE                      0.01        20.00        19.99",
      "001 LATER                        0.01         5.01         5.00",
      "002 ARCHIVE                     -0.02         8.00         8.02",
      "002 ISSUE                        0.01        43.35        43.34",
  };
  // The message, then the printing dialog of the report, left.
  EXPECT_TRUE(Rapzaok("K", "{Enter}{Esc}").is_logical());
  EXPECT_EQ(t_.Report(), Joined(Joined({"Wyrównanie zaokrąglenia wartości: Kontrola", kHeading}, findings),
                                Closing("        0.01", "Kontroli")));
  EXPECT_TRUE(t_.f().shell().EverShown("Wykonane zostanie naliczenie obrotów od początku bieżącego roku"));

  const std::vector<Card> before = t_.Stored();
  // "Nie" to the confirmation of each card.
  EXPECT_TRUE(Rapzaok("N", "{Enter}{Right}{Enter}{Esc}").is_logical());
  EXPECT_TRUE(t_.f().shell().EverShown("Wartość na początek roku i m-ca zostanie skorygowana o wyliczoną różnicę"));
  std::vector<std::string> changed;
  for (const std::string& f : findings) changed.push_back(f + " zmieniono");
  EXPECT_EQ(t_.Report(), Joined(Joined({"Wyrównanie zaokrąglenia wartości: NAPRAWA dn." + Today(), kHeading}, changed),
                                Closing("        0.01", "Naprawy")));
  std::vector<Card> expected = before;
  const double moved[] = {0.01, 0, 0.01, 0.01, -0.02, 0};  // in record order
  for (size_t i = 0; i < expected.size(); ++i) {
    expected[i].stanr_war += moved[i];
    expected[i].stanm_war += moved[i];
  }
  EXPECT_EQ(testing::Described(t_.Stored()), testing::Described(expected));
  for (int id : {testing::kKm, kObp, kArp, 73}) EXPECT_EQ(t_.f().areas().table(id), nullptr) << id;

  Rapzaok("K", "{Enter}{Esc}");
  EXPECT_EQ(t_.Report(), Joined({"Wyrównanie zaokrąglenia wartości: Kontrola", kHeading}, Closing("        0.00", "Kontroli")));
}

// The repair with confirmation: the question of each card; "Nie" and Esc
// leave a card as it was with its line saying so; a card another station
// holds past the wait gets no line, and its difference is in the total.
TEST_F(RoundingDifferencesTest, ConfirmationAndAHeldCardDecideWhatChanges) {
  t_.Index();
  const std::vector<Card> before = t_.Stored();
  const std::string km_file = t_.f().File("05_BA2", "KM.DBF");
  testing::RecordHeld held(km_file, 3);  // LATER
  ASSERT_TRUE(held.held());
  // "Tak" to confirming; EXAMPLE changed, the wait for LATER runs out,
  // "Nie" for ARCHIVE, Esc for ISSUE, the printing dialog left.
  Rapzaok("N", "{Enter}{Enter}{Enter}{Wait}{Wait}{Right}{Enter}{Esc}{Esc}");
  held.Release();
  EXPECT_TRUE(t_.f().shell().EverShown("Czy potwierdzać korektę przy każdej niezgodności?"));
  EXPECT_TRUE(t_.f().shell().EverShown("001 EXAMPLE              różnica:        0.01"));
  EXPECT_TRUE(t_.f().shell().EverShown("wart.w KM        20.00 wart.obl.:       19.99"));
  EXPECT_EQ(t_.Report(),
            Joined({"Wyrównanie zaokrąglenia wartości: NAPRAWA dn." + Today(), kHeading,
                    "001 EXAMPLE                      0.01        20.00        19.99 zmieniono",
                    "002 ARCHIVE                     -0.02         8.00         8.02 nie zmieniono",
                    "002 ISSUE                        0.01        43.35        43.34 nie zmieniono"},
                   Closing("        0.01", "Naprawy")));
  std::vector<Card> expected = before;
  expected[0].stanr_war += 0.01;
  expected[0].stanm_war += 0.01;
  EXPECT_EQ(testing::Described(t_.Stored()), testing::Described(expected));
}

// Declining the message touches nothing, not even the report.
TEST_F(RoundingDifferencesTest, DecliningTheMessageLeavesTheReport) {
  ASSERT_TRUE(reports::OTW_RAPORT(t_.session()));
  reports::DOPISZRAP(t_.session(), "earlier");
  const std::string km = xb::testing::ReadAll(t_.f().File("05_BA2", "KM.DBF"));
  for (const char* mode : {"K", "N"}) EXPECT_TRUE(Rapzaok(mode, "{Esc}").is_nil()) << mode;
  t_.Run("RAPZKART", -1, "{Esc}");
  EXPECT_EQ(t_.Report(), std::vector<std::string>{"earlier"});
  EXPECT_EQ(xb::testing::ReadAll(t_.f().File("05_BA2", "KM.DBF")), km);
}

// The year-end values: a quantity counts as 0 only when it is 0 at four
// decimals, and a value of less than half a ten-thousandth is none.
TEST(YearEndValuesTest, ListsCardsWithNoStockButAValueAtTheYearsEnd) {
  CardRepairFixture t;
  t.Cards({
              {.wh = "001", .item = "ZERO", .stanr_il = 2, .stanr_war = 10, .przyr_il = 1, .przyr_war = 5.01,
               .rozr_il = 3, .rozr_war = 15},
              {.wh = "001", .item = "TINY", .stanr_il = 0.00001, .stanr_war = 0.02},
              {.wh = "001", .item = "NOTTINY", .stanr_il = 0.0001, .stanr_war = 0.02},
              {.wh = "002", .item = "NOVALUE", .stanr_il = 1, .stanr_war = 2, .rozr_il = 1, .rozr_war = 2},
              {.wh = "002", .item = "STOCK", .stanr_il = 1, .stanr_war = 0},
          },
          5);
  t.Run("RAPZKART", -1, "{Enter}{Esc}");
  const std::vector<std::string> report = t.Report();
  EXPECT_EQ(Batch(t, YearEndValuesCheck(), {}, checks::Outcome::kFound).report, report);
  EXPECT_EQ(report, (std::vector<std::string>{
                        "Wyrównanie zaokrąglenia wartości: Kontrola " + Today(),
                        "Mag.Indeks                Ilość          Wartość",
                        "                              na koniec roku",
                        "001 TINY                 0.0000           0.0200",
                        "001 ZERO                 0.0000           0.0100",
                        "                             -------------------",
                        "                         Razem:           0.0300",
                    }));
}

// The batch runs: the report's lines are the findings, a repair without
// --apply changes nothing, and the confirmation is an answer.
TEST_F(RoundingDifferencesTest, BatchRunsReportTheSameAndApplyOnlyWhenTold) {
  t_.Index();
  const std::string km_file = t_.f().File("05_BA2", "KM.DBF");
  const std::string km = xb::testing::ReadAll(km_file);
  struct Case {
    const char* name;
    checks::CheckSpec spec;
    checks::BatchSettings settings;
    checks::Outcome outcome;
    const char* suffix;  // of the finding lines
    bool changes;
  };
  std::vector<Case> cases = {
      {"check", RoundingDifferencesCheck(), {}, checks::Outcome::kFound, "", false},
      {"dry run", RoundingDifferencesRepair(), {}, checks::Outcome::kFound, " zmieniono", false},
      {"confirmed", RoundingDifferencesRepair(),
       {.answers = {{"potwierdzac", "tak"}, {"zmienic", "nie"}}, .apply = true}, checks::Outcome::kFound,
       " nie zmieniono", false},
      {"applied", RoundingDifferencesRepair(), {.apply = true}, checks::Outcome::kFound, " zmieniono", true},
      {"after", RoundingDifferencesCheck(), {}, checks::Outcome::kNothingFound, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const checks::BatchResult result = Batch(t_, c.spec, c.settings, c.outcome);
    const std::vector<std::string> report = t_.Report();
    EXPECT_EQ(result.report, report);
    ASSERT_EQ(report.size(), c.outcome == checks::Outcome::kFound ? 9u : 5u);
    if (c.outcome == checks::Outcome::kFound) {
      EXPECT_EQ(report[5], "002 ISSUE                        0.01        43.35        43.34" + std::string(c.suffix));
    }
    EXPECT_EQ(xb::testing::ReadAll(km_file) != km, c.changes);
  }
}

}  // namespace
}  // namespace rounding_differences_test
}  // namespace stock
