// NALKMPZPAM run from its procedure on the headless console on a small data
// set: the lots of last year's archived copy, this year's receipts added as
// lots and its issues taken from the oldest lots first; the old table kept
// as KMPZAP.DBF, the run in the repair journal as a table replaced, and a
// second run refused while the kept table is there.
#include "specs/lots_from_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/data_testing.h"
#include "data/repair_journal.h"
#include "specs/lot_keys.h"
#include "specs/specs_testing.h"
#include "xbase/dates.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace specs {
// A namespace of its own: the test files are compiled together in batches.
namespace lots_from_archive_test {
namespace {

using data::testing::C;
using data::testing::Inspect;
using data::testing::MakeCurrent;
using data::testing::N;
using data::testing::Record;

constexpr int kKm = 72, kKmp = 73, kOb = 76, kObp = 77;

const int kArchiveYear = ArchiveYear(xb::Today());
const int kYear = kArchiveYear + 1;

int32_t Day(int year, int month, int day) { return xb::JulianFromYmd(year, month, day); }

struct Lot {
  std::string item;
  double quantity, price;
  int32_t delivered;
};
// A turnover line of warehouse 001: sign, quantity, price, date.
struct Line {
  std::string item, sign;
  double quantity, price;
  int32_t date;
  std::string document;
};

class LotsFromArchiveTest : public testing::ModuleFixture {
 protected:
  std::string Kmp() const { return f_.File("05_BA2", "KMP.DBF"); }
  std::string Archive() const { return f_.File("05_BA2", "pamietaj/" + std::to_string(kArchiveYear) + "/kmp.dbf"); }

  void Lots(const std::vector<Lot>& lots) {
    std::vector<Record> records;
    for (const Lot& l : lots) {
      records.push_back({{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C(l.item)}, {"STANAKT", N(l.quantity)},
                         {"CENAZA", N(l.price)}, {"NRKOL", C(KOD_RMD(l.delivered) + "  1")}});
    }
    std::filesystem::remove(f_.File("05_BA2", "KMP.NTX"));
    std::filesystem::remove(Kmp());
    MakeCurrent(f_, kKmp,
                {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"NRKOL", 'C', 6, 0},
                 {"STANAKT", 'N', 15, 3}, {"DOSTAWCA", 'C', 15, 0}, {"RODZDOK", 'C', 2, 0}, {"POZYCJA", 'C', 4, 0}},
                records);
  }

  // The archived copy holds `archived`, KMP itself `current`.
  void Make(const std::vector<Lot>& archived, const std::vector<Lot>& current, const std::vector<Line>& lines) {
    Lots(archived);
    std::filesystem::create_directories(std::filesystem::path(Archive()).parent_path());
    std::filesystem::copy_file(Kmp(), Archive());
    Lots(current);
    std::vector<Record> km;
    for (const char* item : {"A", "B", "C"}) km.push_back({{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C(item)}});
    MakeCurrent(f_, kKm, {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}}, km);
    const data::testing::Fields document = {{"WYR", 'C', 1, 0},  {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0},
                                            {"PRZYROZ", 'C', 1, 0}, {"NRDOK", 'C', 10, 0}, {"WYR1", 'C', 1, 0},
                                            {"MAG1", 'C', 3, 0},  {"SWW", 'C', 10, 0},   {"DATAD", 'D', 8, 0},
                                            {"ILOSC", 'N', 15, 3}};
    std::vector<Record> obp, ob;
    for (const Line& l : lines) {
      const Record key = {{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"RODZDOK", C("PZ")}, {"PRZYROZ", C(l.sign)},
                          {"NRDOK", C(l.document)}};
      Record line = key;
      for (const auto& v : Record{{"SWW", C(l.item)}, {"DATAD", xb::Value::Date(l.date)}, {"ILOSC", N(l.quantity)},
                                  {"CENA", N(l.price)}, {"CENA1", N(l.price * 2)}}) {
        line.push_back(v);
      }
      obp.push_back(line);
      Record header = key;
      header.push_back({"OPIS", C("Dostawca " + l.document)});
      ob.push_back(header);
    }
    data::testing::Fields header_fields(document.begin(), document.begin() + 7);
    header_fields.push_back({"OPIS", 'C', 30, 0});
    MakeCurrent(f_, kObp, document, obp);
    MakeCurrent(f_, kOb, header_fields, ob);
    // The indexes as the first open builds them.
    for (int id : {kKm, kKmp, kObp, kOb}) {
      EXPECT_TRUE(data::VELTOPEN(f_.session(), id)) << id;
      data::VELTCLOSE(f_.session(), id);
    }
  }

  // Confirmed; the closing message read.
  void Run() { ModuleFixture::Run("NALKMPZPAM", "{Enter}{Wait}{Enter}", {C("N")}); }

  // The lots of KMP in key order: "item quantity@price delivery-date-code
  // supplier" (the supplier only where there is one).
  std::vector<std::string> Lots() {
    auto t = Inspect(Kmp());
    std::vector<std::pair<std::string, std::string>> out;
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      if (t->Deleted()) continue;
      const std::string item = t->Get("SWW").str().substr(0, 1), nrkol = t->Get("NRKOL").str();
      std::string supplier = t->Get("DOSTAWCA").str();
      supplier.erase(supplier.find_last_not_of(' ') + 1);
      char b[96];
      std::snprintf(b, sizeof b, "%s %g@%.2f %s%s%s", item.c_str(), t->Get("STANAKT").num(), t->Get("CENAZA").num(),
                    nrkol.substr(0, 3).c_str(), supplier.empty() ? "" : " ", supplier.c_str());
      out.push_back({item + nrkol, b});
    }
    std::sort(out.begin(), out.end());
    std::vector<std::string> lots;
    for (const auto& [key, text] : out) lots.push_back(text);
    return lots;
  }
};

// The code of a delivery date in a lot's order key.
std::string Date(int year, int month, int day) { return KOD_RMD(Day(year, month, day)); }

TEST_F(LotsFromArchiveTest, RebuildsTheLotsFromTheArchiveAndThisYearsTurnovers) {
  const int y0 = kArchiveYear, y1 = kYear;
  Make(
      {{"A", 4, 2, Day(y0, 1, 5)}, {"A", 4, 2, Day(y0, 3, 20)}, {"A", 5, 3, Day(y0, 12, 31)}, {"C", 2, 1, Day(y0, 6, 1)}},
      {{"A", 99, 1, Day(y0, 1, 1)}},
      {
          // Receipts are added before any issue is taken, whatever the dates.
          {"A", "-", 10, 0, Day(y1, 1, 10), "1"},
          {"A", "+", 6, 4, Day(y1, 2, 10), "2"},
          {"A", "-", 2, 0, Day(y1, 4, 1), "3"},
          {"A", "+", 100, 9, Day(y0, 12, 30), "4"},  // last year's: in the archive already
          // A return booked as a receipt of less than nothing is an issue;
          // what exceeds the item's lots is dropped.
          {"B", "+", 3, 1, Day(y1, 3, 1), "5"},
          {"B", "+", -5, 1, Day(y1, 3, 2), "6"},
          {"C", "-", -1, 7, Day(y1, 3, 3), "7"},  // an issue of less than nothing is a receipt
      });
  const std::string old_bytes = xb::testing::ReadAll(Kmp());
  Run();
  EXPECT_EQ(Lots(), (std::vector<std::string>{
                        "A 1@3.00 " + Date(y0, 12, 31),
                        "A 6@4.00 " + Date(y1, 2, 10) + " Dostawca 2",
                        "C 2@1.00 " + Date(y0, 6, 1),
                        "C 1@7.00 " + Date(y1, 3, 3) + " Dostawca 7",
                    }));
  EXPECT_EQ(xb::testing::ReadAll(f_.File("05_BA2", "KMPZAP.DBF")), old_bytes) << "the old table kept whole";
  EXPECT_TRUE(f_.shell().EverShown("Zakończono naliczanie KMP.dbf na bazie"));

  // The run is in the journal as a table replaced; its undo says how to
  // take it back by hand.
  auto runs = data::ListRepairRuns(f_.session());
  ASSERT_TRUE(runs.ok());
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ(runs->front().repair, "NALKMPZPAM");
  auto rows = data::ListRepairRun(f_.session(), runs->front().run);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().kind, data::ChangeKind::kReplaced);
  EXPECT_EQ(rows->front().table, "KMP");
  EXPECT_EQ(rows->front().old_value.substr(0, 10), "KMPZAP.DBF");
  EXPECT_NE(rows->front().new_value.find("pamietaj"), std::string::npos);
  auto undo = data::UndoRepairRun(f_.session(), runs->front().run);
  ASSERT_FALSE(undo.ok());
  EXPECT_NE(undo.status().info().description.find("copy KMPZAP.DBF over KMP.DBF"), std::string::npos)
      << undo.status().info().description;

  // A second run is refused while the kept table is there, and changes
  // nothing.
  const std::string rebuilt = xb::testing::ReadAll(Kmp());
  Run();
  EXPECT_TRUE(f_.shell().EverShown("Wykonywano już naliczanie kmp"));
  EXPECT_EQ(xb::testing::ReadAll(Kmp()), rebuilt);
}

TEST_F(LotsFromArchiveTest, WithoutTheArchivedCopyNothingChanges) {
  Make({}, {{"A", 3, 1, Day(kArchiveYear, 1, 1)}}, {});
  std::filesystem::remove(Archive());
  const std::string old_bytes = xb::testing::ReadAll(Kmp());
  Run();
  EXPECT_TRUE(f_.shell().EverShown("Brak zbioru"));
  EXPECT_EQ(xb::testing::ReadAll(Kmp()), old_bytes);
  EXPECT_FALSE(std::filesystem::exists(f_.File("05_BA2", "KMPZAP.DBF")));
}

}  // namespace
}  // namespace lots_from_archive_test
}  // namespace specs
