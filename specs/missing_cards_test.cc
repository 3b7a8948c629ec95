// The stock cards missing for this year's turnover lines, created from the
// menu's procedure on small tables: which lines make a card, the new card's
// fields, and the report.
#include "specs/missing_cards.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "stock/card_repair_testing.h"
#include "xbase/dates.h"
#include "xbase/table.h"

namespace specs {
// A namespace of its own: the test files are compiled together in batches.
namespace missing_cards_test {
namespace {

using stock::testing::CardRepairFixture;
using stock::testing::kObp;
using stock::testing::Line;

// The confirmation, then the report's print: no output, and the report
// kept ("NIE KASOWAĆ").
constexpr const char* kKeys = "{Enter}{Esc}{Right}{Enter}";

struct Year {
  int year;
  std::string yyyy, yy, last_yy;
};

Year ThisYear() {
  int y = 0, m = 0, d = 0;
  (void)xb::YmdFromJulian(xb::Today(), &y, &m, &d);
  char b[8], last[8];
  std::snprintf(b, sizeof b, "%04d", y);
  std::snprintf(last, sizeof last, "%02d", (y - 1) % 100);
  return {y, b, std::string(b).substr(2), last};
}

// Every card of the file: its whole record but the deletion mark, trimmed
// of the blanks of fields left empty, as "WYR MAGAZYN SWW" and whether
// every other field is empty.
std::vector<std::string> CardKeys(CardRepairFixture& t) {
  std::vector<std::string> out;
  auto km = stock::testing::Inspect(t.f().File("05_BA2", "KM.DBF"));
  for (uint32_t r = 1; km && r <= km->RecCount(); ++r) {
    EXPECT_TRUE(km->GoTo(r).ok());
    std::string key;
    bool empty = true;
    for (size_t f = 0; f < km->fields().size(); ++f) {
      const std::string& name = km->fields()[f].name;
      const std::string_view bytes = km->FieldBytes(static_cast<int>(f));
      if (name == "WYR" || name == "MAGAZYN" || name == "SWW") {
        std::string b(bytes);
        key += (key.empty() ? "" : " ") + b.erase(b.find_last_not_of(' ') + 1);
      } else {
        const xb::Value v = km->Get(static_cast<int>(f));
        empty = empty && (v.is_num() ? v.num() == 0 : bytes.find_first_not_of(' ') == std::string_view::npos);
      }
    }
    out.push_back(key + (empty ? "" : " (filled)"));
  }
  return out;
}

// Lines of this year make the cards that are missing, once each; a line
// booked in last year's month, or dated last year, makes none, and nor
// does a line of a card that is there.
TEST(MissingCardsTest, ThisYearsLinesMakeTheMissingCardsOnce) {
  CardRepairFixture t;
  const Year y = ThisYear();
  t.Cards({{.wh = "001", .item = "HAVE", .stanakt = 3}});
  t.Lines(kObp, {
                    {"001", "NEW1", y.yy + "03", "+", 1, 1, y.yyyy + "0305"},
                    {"001", "NEW1", y.yy + "04", "-", 1, 1, y.yyyy + "0401"},
                    {"001", "LASTMON", y.last_yy + "12", "+", 1, 1, y.yyyy + "0102"},
                    {"001", "LASTDAY", y.yy + "01", "+", 1, 1, std::to_string(y.year - 1) + "1230"},
                    {"001", "HAVE", y.yy + "02", "+", 1, 1, y.yyyy + "0202"},
                    {"002", "NEW2", y.yy + "02", "+", 1, 1, y.yyyy + "0210"},
                });
  t.Run("UZUPKM", -1, kKeys);
  EXPECT_EQ(CardKeys(t), (std::vector<std::string>{"M 001 HAVE (filled)", "M 001 NEW1", "M 002 NEW2"}));
  const std::string today = shell::testing::Utf8(xb::Dtoc(xb::Today(), xb::GetSettings()));
  EXPECT_EQ(t.Report(), (std::vector<std::string>{"Utworzone brakujące kartoteki w KM (są obroty tegoroczne)  dn:" + today,
                                                  "Mag:001 Indeks:NEW1", "Mag:002 Indeks:NEW2",
                                                  "Koniec dopisywania do KM"}));

  // Nothing missing now: the report holds its title and its end.
  const std::string km = xb::testing::ReadAll(t.f().File("05_BA2", "KM.DBF"));
  t.Run("UZUPKM", -1, kKeys);
  EXPECT_EQ(xb::testing::ReadAll(t.f().File("05_BA2", "KM.DBF")), km);
  EXPECT_EQ(t.Report(), (std::vector<std::string>{"Utworzone brakujące kartoteki w KM (są obroty tegoroczne)  dn:" + today,
                                                  "Koniec dopisywania do KM"}));
  EXPECT_TRUE(t.f().shell().EverShown("Utworzy brakujące kartoteki w KM gdy są obroty tegoroczne"));
}

// "Rezygnacja" changes nothing and writes no report.
TEST(MissingCardsTest, DeclinedChangesNothing) {
  CardRepairFixture t;
  const Year y = ThisYear();
  t.Cards({});
  t.Lines(kObp, {{"001", "NEW1", y.yy + "03", "+", 1, 1, y.yyyy + "0305"}});
  t.Run("UZUPKM", -1, "{Right}{Enter}");
  EXPECT_EQ(CardKeys(t), std::vector<std::string>{});
  EXPECT_EQ(t.Report(), std::vector<std::string>{});
}

}  // namespace
}  // namespace missing_cards_test
}  // namespace specs
