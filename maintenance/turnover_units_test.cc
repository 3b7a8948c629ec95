// The units of measure of the turnover lines filled in and corrected from
// the product cards, in each mode, through the repair journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "checks/module.h"
#include "data/data_testing.h"
#include "data/table_ids.h"
#include "maintenance/turnover_units.h"
#include "session/session.h"
#include "xbase/table.h"

namespace maintenance {
namespace {

using data::testing::C;
using data::testing::N;
using data::ids::kKc, data::ids::kObp;

// Each case gets its own data set: a card for item A with units szt (factor 1), op (factor 10) and
// kart (factor 100), and seven turnover lines numbered 1 to 7 in NRDOK.
struct UnitsFixture {
  explicit UnitsFixture(const char* mkc_jm) {
    // The drive path is kept across ConnectModule and put back, and the directory path is set to
    // the same, so both point at the fixture's files.
    const auto dirs = f.session().hooks().drive_path;
    checks::ConnectModule(f.session());
    f.session().hooks().drive_path = dirs;
    f.session().hooks().directory_path = dirs;
    f.session().vars().Public("MKC_JM", C(mkc_jm));
    f.session().vars().Public("NSSS", C(""));
    data::testing::MakeCurrent(f, kKc, {{"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}},
                               {{{"SWW", C("A")}, {"JEDNMIARY", C("szt")}, {"JEDNMIARY2", C("op")},
                                 {"PRZEL_JM2", N(10)}, {"JEDNMIARY3", C("kart")}, {"PRZEL_JM3", N(100)}}});
    const struct {
      const char* item;
      const char* unit;
      double factor;
    } lines[] = {
        {"A", "", 0},      // 1 no unit: filled
        {"A", "kg", 0},    // 2 a unit without a factor: filled, the unit replaced
        {"A", "op", 10},   // 3 the card's second unit: matches
        {"A", "op", 12},   // 4 the second unit with another factor: differs
        {"B", "", 0},      // 5 no card: filled with no unit
        {"A", "szt", 1},   // 6 the basic unit: matches
        {"A", "kart", 100},  // 7 the third unit: matches
    };
    std::vector<data::testing::Record> records;
    // Counting from 1 makes NRDOK match the line numbers in the comments on the lines table.
    int n = 0;
    for (const auto& l : lines) {
      records.push_back({{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"RODZDOK", C("PZ")}, {"PRZYROZ", C("+")},
                         {"NRDOK", C(std::to_string(++n))}, {"SWW", C(l.item)}, {"JEDNW", C(l.unit)},
                         {"PRZEL_JM", N(l.factor)}});
    }
    data::testing::MakeCurrent(f, kObp,
                               {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0},
                                {"PRZYROZ", 'C', 1, 0}, {"NRDOK", 'C', 10, 0}, {"WYR1", 'C', 1, 0}, {"MAG1", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"DATAD", 'D', 8, 0}, {"ILOSC", 'N', 15, 3}},
                               records);
  }
  // "unit/factor" of each line.
  std::vector<std::string> Units() {
    // Reads the table's file directly and not a work area, because the tests expect OBP to be
    // closed after JMAT.
    auto t = data::testing::Inspect(f.File("05_DO1", "OBRP.DBF"));
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      char buf[64];
      // "%g" prints 10 as "10" and 0 as "0", and the spaces of the padded character field are
      // removed, so a line reads "szt/1" or, with no unit, "/0".
      std::snprintf(buf, sizeof buf, "%s/%g", t->Get("JEDNW").str().c_str(), t->Get("PRZEL_JM").num());
      std::string s = buf;
      s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
      out.push_back(s);
    }
    return out;
  }
  data::testing::DataFixture f;
};

TEST(TurnoverUnitsTest, EachModeFillsAndCorrectsWhatItShould) {
  // The table as built, which the cancelled case must leave untouched.
  const std::vector<std::string> unchanged = {"/0", "kg/0", "op/10", "op/12", "/0", "szt/1", "kart/100"};
  const struct {
    const char* name;
    const char* mkc_jm;
    const char* keys;
    std::vector<std::string> units;
    const char* message;
  } cases[] = {
      {"fill only", "N", "{Down}{Down}{Space}{PgDn}{Wait}{Enter}",
       {"szt/1", "szt/1", "op/10", "op/12", "/1", "szt/1", "kart/100"},
       "Uzupełniono jedn.mat. w dokumentach:         3"},
      {"verify without asking: the basic unit", "N", "{Down}{Space}{PgDn}{Wait}{Enter}",
       {"szt/1", "szt/1", "op/10", "szt/1", "/1", "szt/1", "kart/100"},
       "Skorygowano jedn.mat. w dokumentach:         1"},
      {"asking: the third unit chosen", "N", "{PgDn}{Wait}{Down}{Down}{Space}{PgDn}{Wait}{Enter}",
       {"szt/1", "szt/1", "op/10", "kart/100", "/1", "szt/1", "kart/100"},
       "Skorygowano jedn.mat. w dokumentach:         1"},
      {"asking with one unit only: Esc keeps the line's", "T", "{PgDn}{Wait}{Esc}{Wait}{Enter}",
       {"szt/1", "szt/1", "op/10", "op/12", "/1", "szt/1", "kart/100"},
       "Pozostawiono bez zmian pomimo różnicy z KC   1"},
      {"cancelled", "N", "{Esc}", unchanged, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnitsFixture u(c.mkc_jm);
    u.f.shell().Keys(c.keys);
    // JMAT returns false only in the cancelled case, which is the only one without a message.
    EXPECT_EQ(JMAT(u.f.session()), c.message != nullptr);
    EXPECT_EQ(u.Units(), c.units);
    if (c.message) {
      EXPECT_TRUE(u.f.shell().EverShown(c.message)) << u.f.shell().ScreenText(u.f.shell().screen());
    }
    // The OBP work area is closed afterwards in every case, the cancelled one included.
    EXPECT_EQ(u.f.areas().table(kObp), nullptr);
  }
}

TEST(TurnoverUnitsTest, WithOneUnitOnlyTheOperatorChoosesBetweenTheBasicUnitAndTheLines) {
  UnitsFixture u("T");
  u.f.shell().Keys("{PgDn}{Wait}{Esc}{Wait}{Enter}");
  JMAT(u.f.session());
  // In mode "T" the prompt shows the card's basic unit against the line's own unit, and never a
  // second card unit.
  EXPECT_TRUE(u.f.shell().EverShown(" KC-jedn.miary 1: szt    1.000"));
  EXPECT_TRUE(u.f.shell().EverShown(" Obroty: pozycja: op     12.000"));
  EXPECT_FALSE(u.f.shell().EverShown("jedn.miary 2:"));
}

}  // namespace
}  // namespace maintenance
