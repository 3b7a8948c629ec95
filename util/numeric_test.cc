/*
 * Tests the numeric helpers. They check that EQ, GT and GE compare after normalising to decimals
 * and that XROUND rounds half away from zero with its tolerance and limits. They also check that
 * the quick paths of XROUND and of normalisation give exactly what the picture paths give, over
 * repeatable pseudo-random inputs and chosen edge values. Further tests run the functions as
 * compiled expressions, and check that NRREPL clamps values to each field's width and shows or
 * suppresses its message boxes.
 */
#include "util/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "data/data_testing.h"
#include "shell/frame.h"
#include "xbase/expr.h"

namespace util {
namespace {

using data::testing::DataFixture;
using data::testing::MakeTable;
using data::testing::N;

// One comparison: op selects EQ, GT or otherwise GE, and an empty decimals means the default of
// two places.
struct CompareCase {
  const char* op;
  double a, b;
  std::optional<double> decimals;
  bool expected;
};

bool Apply(const CompareCase& c) {
  const std::string op = c.op;
  if (op == "EQ") return EQ(c.a, c.b, c.decimals);
  if (op == "GT") return GT(c.a, c.b, c.decimals);
  return GE(c.a, c.b, c.decimals);
}

TEST(Compare, NormalisedToDecimalsBeforeComparing) {
  // Normalising goes through the rounded text, so 1.005 at two places reads back as 1.01, and 0.5
  // and -0.5 at no places become 1 and -1. 1e21 needs more than twenty integer places, formats as
  // asterisks and reads back as 0, hence equal to 0 and not greater than 1.
  const std::vector<CompareCase> cases = {
      {"EQ", 1.004, 1.0, std::nullopt, true},  // two decimals unless told
      {"EQ", 1.004, 1.0, 3, false},
      {"EQ", 1.005, 1.01, std::nullopt, true},  // half away from zero on the decimal text
      {"EQ", 0.5, 1, 0, true},
      {"EQ", -0.5, 0, 0, false},  // -1 against 0
      {"EQ", 1.4, 1, -2, true},   // decimals <= 0: whole numbers
      {"GE", -1, -0.9999999, 5, true},
      {"GE", -1, -0.9999, 5, false},
      {"GT", 1.006, 1.0, std::nullopt, true},
      {"GT", 1.004, 1.0, std::nullopt, false},
      {"GT", 0.1 + 0.2, 0.3, 15, false},  // representation error gone at 15 places
      {"EQ", 12345678901234567890.0, 0, std::nullopt, false},  // twenty digits still fit
      {"EQ", 1e21, 0, std::nullopt, true},  // more than twenty cannot be formatted: 0
      {"GT", 1e21, 1, std::nullopt, false},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(Apply(c), c.expected) << c.op << "(" << c.a << ", " << c.b << ", "
                                    << (c.decimals ? std::to_string(*c.decimals) : "none") << ")";
  }
}

TEST(Xround, HalfAwayFromZeroWithTolerance) {
  struct Case {
    double value, decimals, expected;
  };
  // 2.675 * 100 + 0.5 is 267.99999999999997, which the tolerance lifts to 268, giving 2.68.
  // Decimals of 20 are capped at 16: 5e-17 scales to 0.5 and rounds to 1e-16, while 4e-17 scales
  // to 0.4 and gives 0. Decimals of -2 round 1234.5 to 1200 and 1250 to 1300.
  const std::vector<Case> cases = {
      {2.675, 2, 2.68},  {-2.675, 2, -2.68}, {2.665, 2, 2.67},  {1.005, 2, 1.01},
      {0.0, 2, 0.0},     {2.5, 0, 3},        {-2.5, 0, -3},     {2.4999, 0, 2},
      {1234.5, -2, 1200}, {1250, -2, 1300},  {-1250, -2, -1300}, {1.23456, 20, 1.23456},
      {5e-17, 20, 1e-16},  // at most 16 places
      {4e-17, 20, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(XROUND(c.value, c.decimals), c.expected) << "XROUND(" << c.value << ", " << c.decimals << ")";
  }
}

// The quick path of XROUND gives what the pictures give: line values
// (quantities of three decimals times prices of two), values near the
// halves and the tolerance, and the edges of its range.
TEST(Xround, QuickPathAgreesWithThePictures) {
  std::vector<std::pair<double, double>> cases;
  // A fixed seed for the xorshift generator below makes every run test the same inputs.
  uint64_t seed = 88172645463325252ULL;
  const auto next = [&seed] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  for (int i = 0; i < 200000; ++i) {
    // Quantities have three decimals up to 9999.999 and prices two decimals up to 99999.99; line
    // values alternate in sign.
    const double quantity = static_cast<double>(next() % 10000000) / 1000;
    const double price = static_cast<double>(next() % 10000000) / 100;
    cases.push_back({(i % 2 ? -1 : 1) * quantity * price, 2});
    // Values in [-1000, 1000] shifted by 0.0005, so they sit on halves at three places, rounded to
    // 0 through 4 decimals.
    cases.push_back({static_cast<double>(next() % 2000001) / 1000 - 1000 + 0.0005, static_cast<double>(next() % 5)});
  }
  // Halves, values near the tolerance, 2^50/100 on either side of the quick path's limit on the
  // whole number, and 1e300 beyond it. The decimals include fractions, 20 above the cap, and
  // negatives, which go straight to the pictures.
  for (double v : {0.5, 1.5, 2.675, 1.005, 0.125, 0.999995, 0.0000049999, 1e15 / 7, 5e-17, 1e300, -1e300,
                   0x1p50 / 100, 0x1p50 / 100 + 1, -0.004, -0.005}) {
    for (double d : {0.0, 0.5, 1.0, 2.0, 3.0, 4.0, 16.0, 20.0, -0.001, -1.0}) cases.push_back({v, d});
  }
  for (const auto& [value, decimals] : cases) {
    const double quick = XROUND(value, decimals), pictures = XroundByPictures(value, decimals);
    // The sign bit is compared too, because == cannot tell -0 from +0.
    ASSERT_TRUE(quick == pictures && std::signbit(quick) == std::signbit(pictures))
        << "XROUND(" << value << ", " << decimals << "): " << quick << " against " << pictures;
  }
}

// The quick path of the comparisons' normalisation gives what the picture
// gives: sums of quantities and values, and values at and near halves.
TEST(Normalise, QuickPathAgreesWithThePicture) {
  uint64_t seed = 2463534242ULL;
  const auto next = [&seed] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  std::vector<std::pair<double, std::optional<double>>> cases;
  for (int i = 0; i < 200000; ++i) {
    double sum = 0;
    // A sum of three values with three decimals, each in [-1000, 1000), compared at the default of
    // two places.
    for (int k = 0; k < 3; ++k) sum += static_cast<double>(next() % 2000000) / 1000 - 1000;
    cases.push_back({sum, std::nullopt});
    // Dividing by 7 gives fractions that do not end, normalised at 0 through 5 places.
    cases.push_back({sum / 7, static_cast<double>(next() % 6)});
  }
  // 4294967295.5 lies at the quick path's 2^32 limit; 17 decimals are above 16 and take the
  // picture path.
  for (double v : {0.005, -0.005, 0.015, 2.675, 1.005, 0.125, -0.125, 0.0049999, 1e300, 4294967295.5, 1e9 + 0.5}) {
    for (std::optional<double> d : {std::optional<double>(), std::optional<double>(0), std::optional<double>(-1),
                                    std::optional<double>(2), std::optional<double>(3), std::optional<double>(17)}) {
      cases.push_back({v, d});
    }
  }
  for (const auto& [v, d] : cases) {
    // -99 marks an empty decimals in the failure message.
    ASSERT_EQ(Normalised(v, d), NormalisedByPictures(v, d)) << v << " at " << (d ? *d : -99);
  }
}

TEST(Numeric, ExpressionFunctionsServeConditions) {
  DataFixture f;
  ConnectNumeric(f.session());
  struct Case {
    const char* text;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{{"EQ(1.004, 1)", true},
                                         {"EQ(1.004, 1, 3)", false},
                                         {"GT(2, 1) .AND. GE(1, 1)", true},
                                         {"XROUND(2.675, 2) = 2.68", true}}) {
    // The nullptr context suffices because these expressions name no fields.
    auto e = xb::Expr::Compile(c.text, nullptr);
    ASSERT_TRUE(e.ok()) << c.text << ": " << e.status().ToString();
    bool result = false;
    ASSERT_TRUE(e->EvalBool(&result).ok()) << c.text;
    EXPECT_EQ(result, c.expected) << c.text;
  }
}

// A table with the field shapes the guarded write is about, selected in
// area 1 with its one record current.
class NrreplTest : public ::testing::Test {
 protected:
  // The message tests pass two {Enter}, as many as the boxes they expect to open.
  explicit NrreplTest(std::string_view script = "") : f_(script) {}

  void SetUp() override {
    const std::string path = f_.File("05_BA2", "KARTY.DBF");
    // STAN (17, 3) leaves 13 integer positions, ILE (5, 0) five, JEDEN (1, 0) one and CENA (6, 2)
    // three. The table has one record.
    MakeTable(path, {{"STAN", 'N', 17, 3}, {"ILE", 'N', 5, 0}, {"JEDEN", 'N', 1, 0}, {"CENA", 'N', 6, 2}},
              {{{"STAN", N(0)}}});
    xb::OpenOptions opts;
    opts.mode = xb::ShareMode::kExclusive;
    auto t = xb::Table::Open(path, opts);
    ASSERT_TRUE(t.ok());
    f_.areas().Put(1, std::move(*t));
    f_.areas().Select(1);
    ASSERT_TRUE(table().GoTop().ok());
  }

  xb::Table& table() { return *f_.areas().current(); }
  double Stored(std::string_view field) { return table().Get(shell::Trim(field)).num(); }
  std::string Raw(std::string_view field) {
    return std::string(table().FieldBytes(table().FieldIndex(shell::Trim(field))));
  }

  DataFixture f_;
};

TEST_F(NrreplTest, ClampsToWhatTheFieldHolds) {
  struct Case {
    const char* field;
    double value;
    bool fits;
    double stored;
  };
  // 1e13 needs 14 digits in STAN and clamps to 10^13 - 1, while negatives lose a position to the
  // minus sign, giving -(10^12 - 1) and -9999 in ILE. JEDEN's 9.6 rounds to 10 and clamps to 9,
  // and CENA's 999.995 rounds to 1000.00 and clamps to 999.
  const std::vector<Case> cases = {
      {"STAN", 9999999999999, true, 9999999999999},
      {"STAN", 1e13, false, 9999999999999},
      {"STAN", -1e13, false, -999999999999},
      {"stan ", 12.3456, true, 12.346},  // names trimmed, any case
      {"ILE", -12345, false, -9999},
      {"ILE", -9999, true, -9999},
      {"JEDEN", 0.5, true, 1},
      {"JEDEN", 9, true, 9},
      // Rounded to the field's places it no longer fits: clamped, never "*".
      {"JEDEN", 9.6, false, 9},
      {"CENA", 999.995, false, 999},
      {"CENA", 999.99, true, 999.99},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NRREPL(f_.session(), c.field, c.value, false), c.fits) << c.field << " " << c.value;
    EXPECT_DOUBLE_EQ(Stored(c.field), c.stored) << c.field << " " << c.value;
    // Clamping keeps the field's bytes free of the overflow asterisks.
    EXPECT_EQ(Raw(c.field).find('*'), std::string::npos) << c.field << " " << c.value;
  }
  EXPECT_TRUE(f_.shell().waits().empty()) << "no box without the message flag";
}

class NrreplMessageTest : public NrreplTest {
 protected:
  NrreplMessageTest() : NrreplTest("{Enter}{Enter}") {}
};

TEST_F(NrreplMessageTest, TellsTheOperatorWhatWentWrong) {
  // 123456 is over ILE's five positions, so 99999 is stored and one box is shown.
  EXPECT_FALSE(NRREPL(f_.session(), "ile", 123456));
  EXPECT_DOUBLE_EQ(Stored("ILE"), 99999);
  ASSERT_EQ(f_.shell().waits().size(), 1u);
  EXPECT_TRUE(f_.shell().EverShown("Przekroczenie zakresu pola: ILE w: KARTY"));

  EXPECT_FALSE(NRREPL(f_.session(), "brak", 1));
  ASSERT_EQ(f_.shell().waits().size(), 2u);
  EXPECT_TRUE(f_.shell().EverShown("Brak pola: BRAK w: KARTY"));

  // A fitting value says nothing.
  EXPECT_TRUE(NRREPL(f_.session(), "ILE", 5));
  EXPECT_EQ(f_.shell().waits().size(), 2u);
}

TEST_F(NrreplMessageTest, CallbackByNameTakesOnlyFalseAsSilence) {
  ConnectNumeric(f_.session());
  // The callback is registered as "NRREPL" and found here under "nrrepl".
  const shell::Callback* nrrepl = f_.session().callbacks().Find("nrrepl");
  ASSERT_NE(nrrepl, nullptr);
  std::vector<xb::Value> silent = {xb::Value::Char("BRAK"), N(1), xb::Value::Logical(false)};
  EXPECT_FALSE((*nrrepl)(f_.session(), silent).logical());
  EXPECT_TRUE(f_.shell().waits().empty());
  // A numeric third argument is not logical false, so the message is still shown.
  std::vector<xb::Value> shown = {xb::Value::Char("BRAK"), N(1), N(0)};
  EXPECT_FALSE((*nrrepl)(f_.session(), shown).logical());
  EXPECT_EQ(f_.shell().waits().size(), 1u);
}

}  // namespace
}  // namespace util
