// The document files check driven through the headless console on small
// document files: the report, the list of lines without headers, their
// deletion after "Tak", the lines without cards and of another posting
// month.
#include "checks/document_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checks/module.h"
#include "console/text.h"
#include "data/data_testing.h"
#include "data/table_ids.h"
#include "specs/specs_testing.h"
#include "xbase/dates.h"

namespace checks {
namespace document_files_test {
namespace {

using data::testing::C;
using data::testing::Inspect;
using data::testing::MakeCurrent;
using data::testing::N;
using shell::testing::Utf8;

// The work area the check's report table is held in; tests that run the check more than once close
// it between runs so each run starts its own report.
constexpr int kReportArea = 255;

// One document line: `date` is a Julian day number from Day, `dataks` the posting month as year
// and month in four characters (a line dated 15 March 2025 and posted in April has "2504"), and
// `qty` defaults to 1.
struct Line {
  std::string sww;
  int32_t date;
  std::string dataks;
  double qty = 1;
};

// With `header` false only the lines are written, so they form a document without a header in the
// headers file.
struct Doc {
  std::string warehouse, kind, sign, number;
  bool header = true;
  std::vector<Line> lines;
};

int32_t Day(int y, int m, int d) { return xb::JulianFromYmd(y, m, d); }

class DocumentFilesTest : public specs::testing::ModuleFixture {
 protected:
  // Every test starts from empty working and turnover files and cards for items A and B in
  // warehouse 001, and the public MKCMC is set before any run; a test replaces the files it needs.
  DocumentFilesTest() {
    f_.session().vars().Public("MKCMC", xb::Value::Char("2503"));
    Documents(data::ids::kDop, data::ids::kDo, {});
    Documents(data::ids::kObp, data::ids::kOb, {});
    Cards({"A", "B"});
  }

  // The cards of items in warehouse 001.
  void Cards(const std::vector<std::string>& items) {
    std::vector<data::testing::Record> records;
    for (const std::string& i : items) records.push_back({{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C(i)}});
    MakeCurrent(f_, data::ids::kKm, {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0},
                                     {"STANAKT", 'N', 15, 3}},
                records);
  }

  // Writes the headers and lines of `docs` as the current tables `headers_id` and `lines_id`. Both
  // share the identity fields, but only WYR, MAGAZYN, RODZDOK, PRZYROZ and NRDOK are filled, so
  // WYR1 and MAG1 stay blank on both sides and still match. Lines are numbered per document from
  // 1, right-aligned in four characters ("   1"), in the order given, so record numbers follow the
  // order of `docs`.
  void Documents(int lines_id, int headers_id, const std::vector<Doc>& docs) {
    data::testing::Fields identity = {{"WYR", 'C', 1, 0},     {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0},
                                      {"PRZYROZ", 'C', 1, 0}, {"NRDOK", 'C', 10, 0},  {"WYR1", 'C', 1, 0},
                                      {"MAG1", 'C', 3, 0}};
    data::testing::Fields header = identity, line = identity;
    header.insert(header.end(), {{"DATAD", 'D', 8, 0}, {"DATAKS", 'C', 4, 0}, {"OPIS", 'C', 40, 0}});
    line.insert(line.end(), {{"POZYCJA", 'C', 4, 0}, {"SWW", 'C', 10, 0}, {"DATAD", 'D', 8, 0},
                             {"DATAKS", 'C', 4, 0}, {"ILOSC", 'N', 15, 3}});
    std::vector<data::testing::Record> headers, lines;
    for (const Doc& d : docs) {
      const data::testing::Record id = {{"WYR", C("M")},        {"MAGAZYN", C(d.warehouse)}, {"RODZDOK", C(d.kind)},
                                        {"PRZYROZ", C(d.sign)}, {"NRDOK", C(d.number)}};
      if (d.header) headers.push_back(id);
      int pos = 0;
      for (const Line& l : d.lines) {
        data::testing::Record r = id;
        char p[16];
        std::snprintf(p, sizeof p, "%4d", ++pos);
        r.insert(r.end(), {{"POZYCJA", C(p)}, {"SWW", C(l.sww)}, {"DATAD", xb::Value::Date(l.date)},
                           {"DATAKS", C(l.dataks)}, {"ILOSC", N(l.qty)}, {"CENA", N(2.5)}});
        lines.push_back(r);
      }
    }
    // Indexes of the files made before would be stale.
    for (const auto& e : std::filesystem::directory_iterator(f_.Host("\\DANE\\DO1\\"))) {
      if (e.path().extension() == ".NTX") std::filesystem::remove(e.path());
    }
    MakeCurrent(f_, headers_id, header, headers);
    MakeCurrent(f_, lines_id, line, lines);
  }

  std::vector<std::string> Report() { return data::testing::CheckReportLines(f_); }

  // The deletion marks of the lines, in natural order.
  std::string Deleted(const char* file) {
    // Walks records 1 to RecCount by GoTo, so the marks follow record numbers and not any index.
    // If the file cannot be inspected, or has no records, the result is empty.
    auto t = Inspect(f_.File("05_DO1", file));
    std::string marks;
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      marks += t->Deleted() ? '*' : '.';
    }
    return marks;
  }

  // The first screen at a wait whose row 3 begins with `text`.
  const console::Screen* At(std::string_view row3) {
    // Returns the first matching screen in the order the shell recorded its waits; the rfind at
    // position 0 is a prefix test. The pointer is into the shell's list of waits.
    for (const console::Screen& s : f_.shell().waits()) {
      if (Utf8(s.RowText(3)).rfind(row3, 0) == 0) return &s;
    }
    return nullptr;
  }
};

// The report line for a file without headerless lines: index 0 for the working documents, index 1
// for the turnovers.
const char* const kNoHeaders[] = {"Wszystkie pozycje mają nagłówki w zbiorze dokumentów roboczych",
                                  "Wszystkie pozycje mają nagłówki w zbiorze dokumentów obrotowych"};

// Besides the four report lines, the temporary tables in 05_BA2 must be gone and every table the
// check opened must be closed once it ends.
TEST_F(DocumentFilesTest, WithoutFaultsTheReportHoldsFourLines) {
  Documents(data::ids::kObp, data::ids::kOb, {{"001", "PZ", "+", "25/0000001", true, {{"A", Day(2025, 3, 3), "2503"}}}});
  Run("OBR_KONTR", "{Enter}{Enter}{PgDn}{Enter}{Enter}{Enter}{Esc}");
  EXPECT_EQ(Report(), (std::vector<std::string>{"*Kontrola spójności zbiorów dokumentów", kNoHeaders[0], kNoHeaders[1],
                                                "*Koniec kontroli zbiorów dokumentów"}));
  for (const char* f : {"ROBOBR.DBF", "ROBKM.DBF", "ROBOBR1.DBF"})
    EXPECT_FALSE(std::filesystem::exists(f_.File("05_BA2", f))) << f;
  for (int id : {data::ids::kDop, data::ids::kDo, data::ids::kObp, data::ids::kOb, data::ids::kKm, 251, 252, 253})
    EXPECT_EQ(f_.areas().table(id), nullptr) << id;
}

// A document without its header, of three lines, in either file: listed
// line by line in the report and in the list; "Tak" deletes all three and
// nothing else, "Nie" none.
TEST_F(DocumentFilesTest, LinesOfADocumentWithoutHeaderDeletedAllAfterTakNoneAfterNie) {
  // `working` picks which file holds the documents and the other one is left empty; `yes` picks
  // the answer to the deletion question.
  struct Case {
    bool working;
    bool yes;
  };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(std::string(c.working ? "DOKP " : "OBRP ") + (c.yes ? "Tak" : "Nie"));
    (void)f_.areas().Close(kReportArea);
    // Removing the report file as well as closing its area lets each case's report start empty.
    std::filesystem::remove(f_.File("05_BA2", "RAPMZKTL.DBF"));
    // Record numbers follow this order: the PZ line is record 1, the three lines of WZ 25/0000007
    // (no header) records 2 to 4, and the WZ 25/0000008 line record 5.
    const std::vector<Doc> docs = {
        {"001", "PZ", "+", "25/0000001", true, {{"A", Day(2025, 3, 3), "2503"}}},
        {"001", "WZ", "-", "25/0000007", false,
         {{"A", Day(2025, 3, 4), "2503", 1}, {"B", Day(2025, 3, 4), "2503", 2}, {"A", Day(2025, 3, 4), "2503", 3}}},
        {"001", "WZ", "-", "25/0000008", true, {{"B", Day(2025, 3, 5), "2503"}}},
    };
    Documents(data::ids::kDop, data::ids::kDo, c.working ? docs : std::vector<Doc>{});
    Documents(data::ids::kObp, data::ids::kOb, c.working ? std::vector<Doc>{} : docs);
    // Enter takes the default "Tak", while Right then Enter takes "Nie"; after "Tak" one more
    // Enter is pressed.
    const std::string answer = c.yes ? "{Enter}" : "{Right}{Enter}";
    const std::string found = "{Esc}" + answer + (c.yes ? "{Enter}" : "");
    // The keys of the working pass come right after the first Enter, and those of the turnover
    // pass come after PgDn, so the answers are given at the list of whichever file holds the
    // documents.
    Run("OBR_KONTR", c.working ? "{Enter}" + found + "{PgDn}{Enter}{Enter}{Enter}{Esc}"
                               : "{Enter}{Enter}{PgDn}{Enter}" + found + "{Enter}{Esc}");

    const std::string shown = c.working ? "roboczych" : "obrotowych";
    const console::Screen* list = At("Pozycje bez nagłówków w zbiorze dokumentów " + shown + " Dalej->Esc");
    ASSERT_TRUE(list);
    EXPECT_EQ(Utf8(list->RowText(4)).substr(1, 77),
              "MAG.DOKUMENT     POZ.MAG1 INDEKS                         ILOSC           CENA");
    // The selected row starts with the '>' cursor in place of the first character of "001".
    EXPECT_EQ(Utf8(list->RowText(5)).substr(1, 76),
              ">01 WZ-25/0000007   1     A                             1.0000          2.50");
    EXPECT_EQ(Utf8(list->RowText(7)).substr(1, 30), "001 WZ-25/0000007   3     A   ");
    EXPECT_EQ(Utf8(list->RowText(6)).substr(1, 30), "001 WZ-25/0000007   2     B   ");
    // A blank row 8 shows that only the three headerless lines are listed.
    EXPECT_EQ(Utf8(list->RowText(8)).substr(1, 20), std::string(20, ' '));

    // The working pass reports first, so in the turnover case the working file's "no headers" line
    // comes before the turnover list.
    std::vector<std::string> expected = {"*Kontrola spójności zbiorów dokumentów"};
    if (!c.working) expected.push_back(kNoHeaders[0]);
    expected.push_back("Pozycje bez nagłówków w zbiorze dokumentów " + shown);
    expected.push_back("Mag.Dokument       Poz. Sww       Nr Rek");
    // The last column is the record number, 2 to 4, as laid out in `docs`.
    expected.push_back("001 WZ- 25/0000007    1 A                   2");
    expected.push_back("001 WZ- 25/0000007    2 B                   3");
    expected.push_back("001 WZ- 25/0000007    3 A                   4");
    if (c.yes) expected.push_back("Skasowano wszystkie rekordy");
    if (c.working) expected.push_back(kNoHeaders[1]);
    expected.push_back("*Koniec kontroli zbiorów dokumentów");
    EXPECT_EQ(Report(), expected);
    // Only records 2 to 4 are marked: after "Tak" the headerless document's lines are deleted and
    // both documents with headers stay whole.
    EXPECT_EQ(Deleted(c.working ? "DOKP.DBF" : "OBRP.DBF"), c.yes ? ".***." : ".....");
    // The other file was written without records, so it shows no marks.
    EXPECT_EQ(Deleted(c.working ? "OBRP.DBF" : "DOKP.DBF"), "");
  }
}

// Turnover lines: one dated in March and posted in April, one of this year
// and one of last year without their cards.  The month is looked at only
// when the box is ticked; last year's line without card is not listed.
TEST_F(DocumentFilesTest, PostingMonthOnlyWhenTickedAndCardsOnlyForThisYear) {
  // Record 1 (item A) is dated 15 March 2025 but posted in "2504"; record 2 (item X) is from 2024
  // and has no card; record 3 (item Y, quantity 4) is from 2025 and has no card. Only A and B have
  // cards.
  Documents(data::ids::kObp, data::ids::kOb,
            {{"001", "PZ", "+", "25/0000001", true, {{"A", Day(2025, 3, 15), "2504"}}},
             {"001", "PZ", "+", "24/0000009", true, {{"X", Day(2024, 12, 1), "2412"}}},
             {"001", "PZ", "+", "25/0000002", true, {{"Y", Day(2025, 3, 2), "2503", 4}}}});
  for (const bool ticked : {false, true}) {
    SCOPED_TRACE(ticked);
    (void)f_.areas().Close(kReportArea);
    // When ticked, Space marks the posting month box before PgDn, and the run presses one more
    // Enter after the lists.
    Run("OBR_KONTR", std::string("{Enter}{Enter}") + (ticked ? "{Space}" : "") +
                         "{PgDn}{Enter}{Enter}{Enter}{Esc}" + (ticked ? "{Enter}" : "") + "{Enter}{Esc}");
    std::vector<std::string> expected = {"*Kontrola spójności zbiorów dokumentów", kNoHeaders[0], kNoHeaders[1],
                                         "Pozycje z bieżącego roku, które nie mają swoich kartotek",
                                         "Mag.Sww        Dokument            Ilość       Cena   Nr rek.",
                                         "001 Y          PZ+25/0000002      4.0000       2.50         3"};
    if (ticked) {
      expected.push_back("Pozycje z bieżącego roku, które mają m-c blokowania inny niż data dokumentu");
      expected.push_back("Mag.Dokument     Data     Mks  Indeks     Poz.   Nr rek.");
      // The date shows as 25.03.15 beside its posting month 2504, so this line's month differs
      // from its date.
      expected.push_back("001 PZ25/0000001+25.03.15 2504 A             1          1");
    }
    expected.push_back("*Koniec kontroli zbiorów dokumentów");
    EXPECT_EQ(Report(), expected);
    const console::Screen* list = At("Pozycje bez Kartoteki w zbiorze obrotów");
    ASSERT_TRUE(list);
    // The item column is narrow, so the list row shows the document number cut short before Y, and
    // then the quantity, price and record number 3.
    EXPECT_EQ(Utf8(list->RowText(5)).substr(1, 78),
              ">01   PZ+25/00000Y                             4.0000           2.500        3");
  }
}

}  // namespace
}  // namespace document_files_test
}  // namespace checks
