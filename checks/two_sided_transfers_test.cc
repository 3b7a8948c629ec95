// The two-sided transfer check driven through the headless console on small
// tables of warehouses, transfer headers and their lines: the warehouse
// dialog and its pick list, the report's lines and the closing message.
#include "checks/two_sided_transfers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checks/module.h"
#include "data/data_testing.h"
#include "data/table_ids.h"

namespace checks {
namespace two_sided_transfers_test {

using data::testing::C;
using data::testing::DataFixture;
using data::testing::MakeCurrent;
using data::testing::N;
using shell::testing::InDirectory;
using shell::testing::Utf8;
using xb::testing::TempDir;

using data::ids::kJorg, data::ids::kOb, data::ids::kObp;
// The work area the test closes before deleting the report file, so that each run starts a new
// report.
constexpr int kReportArea = 255;

// One half of a transfer: its warehouse, direction and number, the other
// warehouse and the number it names there, and its lines (item, quantity).
struct Half {
  // counterpart is written into NRFAKTURY; an empty one makes a header that the check passes over.
  std::string warehouse, direction, number, other, counterpart;
  std::vector<std::pair<std::string, double>> lines;
  // False writes only the half's lines, with no header record.
  bool header = true;
};

class TwoSidedTransfersTest : public ::testing::Test {
 protected:
  // The fixture's directory hooks are saved across ConnectModule and put back, so the tables stay
  // in the temporary directory whatever the module connects.
  TwoSidedTransfersTest() : cwd_(dir_.path()) {
    auto directories = f_.session().hooks().drive_path;
    ConnectModule(f_.session());
    f_.session().hooks().drive_path = directories;
  }

  // Rewrites JORG, OB and OBP from the halves: each half gives one header when header is set and
  // one line per item, all carrying the seven key fields.
  void MakeTables(const std::vector<Half>& halves, const std::vector<std::string>& warehouses = {"001", "002", "003"}) {
    // The indexes of the case before would not fit the new tables.
    for (const char* key : {"05_DO1", "08_KJO"}) {
      for (const auto& e : std::filesystem::directory_iterator(f_.File(key, ""))) std::filesystem::remove(e.path());
    }
    // A unit X001 that is not a warehouse leads the register, so the pick list and the pass must
    // skip it.
    std::vector<data::testing::Record> units = {{{"KOD", C("X001")}, {"NAZWA", C("Dzial sprzedazy")}}};
    for (const std::string& w : warehouses) units.push_back({{"KOD", C("M" + w)}, {"NAZWA", C("Magazyn " + w)}});
    MakeCurrent(f_, kJorg, {{"KOD", 'C', 4, 0}, {"NAZWA", 'C', 30, 0}}, units);
    const data::testing::Fields keys = {{"WYR", 'C', 1, 0},    {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0},
                                        {"PRZYROZ", 'C', 1, 0}, {"NRDOK", 'C', 10, 0},  {"WYR1", 'C', 1, 0},
                                        {"MAG1", 'C', 3, 0}};
    data::testing::Fields header_fields = keys, line_fields = keys;
    // NRFAKTURY is fourteen characters against NRDOK's ten, which is why the check cuts it and why
    // the missing line shows trailing blanks.
    header_fields.push_back({"NRFAKTURY", 'C', 14, 0});
    header_fields.push_back({"OPIS", 'C', 40, 0});
    for (const xb::FieldDef& f : std::vector<xb::FieldDef>{
             {"POZYCJA", 'C', 4, 0}, {"SWW", 'C', 10, 0}, {"ILOSC", 'N', 15, 3}, {"DATAD", 'D', 8, 0}})
      line_fields.push_back(f);
    std::vector<data::testing::Record> headers, lines;
    for (const Half& h : halves) {
      const data::testing::Record key = {{"WYR", C("M")},          {"MAGAZYN", C(h.warehouse)}, {"RODZDOK", C("MM")},
                                         {"PRZYROZ", C(h.direction)}, {"NRDOK", C(h.number)},    {"WYR1", C("M")},
                                         {"MAG1", C(h.other)}};
      if (h.header) {
        data::testing::Record r = key;
        r.push_back({"NRFAKTURY", C(h.counterpart)});
        headers.push_back(r);
      }
      int pos = 0;
      for (const auto& [item, quantity] : h.lines) {
        data::testing::Record r = key;
        char p[16];
        // Positions are numbered per half from 1, right-aligned in four characters.
        std::snprintf(p, sizeof p, "%4d", ++pos);
        r.push_back({"POZYCJA", C(p)});
        r.push_back({"SWW", C(item)});
        r.push_back({"ILOSC", N(quantity)});
        lines.push_back(r);
      }
    }
    // An issue to a customer among them, which the check passes over.
    headers.push_back({{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"RODZDOK", C("WZ")}, {"PRZYROZ", C("-")},
                       {"NRDOK", C("25/0001")}, {"NRFAKTURY", C("FV 1")}});
    MakeCurrent(f_, kOb, header_fields, headers);
    MakeCurrent(f_, kObp, line_fields, lines);
  }

  // `warehouse` typed into the dialog (empty for all), the closing
  // message acknowledged.
  void Run(std::string_view warehouse) {
    // Enter confirms the dialog; after the wait, the second Enter acknowledges the closing
    // message.
    f_.shell().Keys(std::string(warehouse) + "{Enter}{Wait}{Enter}");
    KONTR_MM(f_.session());
  }

  std::vector<std::string> Report() { return data::testing::CheckReportLines(f_); }

  // The closing message as the last wait showed it, its rows joined.
  std::string Message() {
    // WaitScreen(-1) is the last screen shown at a wait, where the closing message stands.
    const console::Screen& s = f_.shell().WaitScreen(-1);
    std::string out;
    for (int r = 0; r < s.rows(); ++r) {
      std::string row = Utf8(s.RowText(r));
      // Only rows with words of the message are kept, so the blank first row and the frame's own
      // rows drop out.
      if (row.find("Znaleziono") != std::string::npos || row.find("W magazynie") != std::string::npos ||
          row.find("liczba pozycji") != std::string::npos || row.find("brak") != std::string::npos) {
        // Strips blanks and the frame's double bar from both ends before the rows are joined with
        // |.
        row = row.substr(row.find_first_not_of(" ║"));
        row.erase(row.find_last_not_of(" ║") + 1);
        out += (out.empty() ? "" : "|") + row;
      }
    }
    return out;
  }

  TempDir dir_;
  InDirectory cwd_;
  DataFixture f_;
};

// The report as the check writes it: the two heading lines, the findings, then the closing line.
std::vector<std::string> Framed(std::vector<std::string> findings, const std::string& end) {
  std::vector<std::string> out = {"Kontrola MM dwustronnych", "Mg  Nr dok A     Poz.   Mg  Nr dok B"};
  out.insert(out.end(), findings.begin(), findings.end());
  out.push_back(end);
  return out;
}

// The cases of one pair of halves each, the issue in 001 and its
// receipt in 002.
TEST_F(TwoSidedTransfersTest, CasesOfOnePair) {
  using Lines = std::vector<std::pair<std::string, double>>;
  // Each case is one issue from 001 and its receipt in 002, the warehouse typed, the report's
  // findings, its closing line and the message rows.
  const struct Case {
    const char* name;
    const char* warehouse;  // typed
    Half a, b;
    // In the both-warehouses case each header is compared on its own: from 001, X 5 meets X 4 at
    // place 1 of A, and from 002, X is at place 2, so one mismatch counts twice.
    std::vector<std::string> findings;
    // The closing line uses Str4's four columns; when halves differ in length, the lengths summary
    // is the last finding before it.
    const char* end;
    // The message's rows as Message joins them, with W magazynie only when one warehouse was
    // typed; 009 is not in the register and gives zero counts.
    const char* message;
  } cases[] = {
      {"an empty counterpart number is neither compared nor counted", "",
       {"001", "-", "25/0001", "002", "", Lines{{"X", 5}}},
       {"002", "+", "25/0007", "001", "", Lines{{"X", 4}}},
       {},
       "Koniec; Znaleziono    0 różnic; brak    0 przeciwstawnych MM",
       "Znaleziono 0 różnic|brak 0 przeciwstawnych MM"},
      {"the same items in another order are no difference", "",
       {"001", "-", "25/0001", "002", "25/0007", Lines{{"X", 5}, {"Y", 3}, {"Z", 1.5}}},
       {"002", "+", "25/0007", "001", "25/0001", Lines{{"Z", 1.5}, {"X", 5}, {"Y", 3}}},
       {},
       "Koniec; Znaleziono    0 różnic; brak    0 przeciwstawnych MM",
       "Znaleziono 0 różnic|brak 0 przeciwstawnych MM"},
      {"X 5 / Y 3 against X 4 / Y 3: line 1 of A", "001",
       {"001", "-", "25/0001", "002", "25/0007", Lines{{"X", 5}, {"Y", 3}}},
       {"002", "+", "25/0007", "001", "25/0001", Lines{{"X", 4}, {"Y", 3}}},
       {"001 25/0001   -    1   002 5/0007   +"},
       "Koniec; Znaleziono    1 różnic; brak    0 przeciwstawnych MM",
       "W magazynie 001|Znaleziono 1 różnic|brak 0 przeciwstawnych MM"},
      {"both warehouses: each half finds the other's line", "",
       {"001", "-", "25/0001", "002", "25/0007", Lines{{"X", 5}, {"Y", 3}}},
       {"002", "+", "25/0007", "001", "25/0001", Lines{{"Y", 3}, {"X", 4}}},
       {"001 25/0001   -    1   002 5/0007   +", "002 25/0007   +    2   001 5/0001   -"},
       "Koniec; Znaleziono    2 różnic; brak    0 przeciwstawnych MM",
       "Znaleziono 2 różnic|brak 0 przeciwstawnych MM"},
      {"an item of A that B lacks is no difference", "001",
       {"001", "-", "25/0001", "002", "25/0007", Lines{{"X", 5}, {"Y", 3}}},
       {"002", "+", "25/0007", "001", "25/0001", Lines{{"X", 5}, {"W", 3}}},
       {},
       "Koniec; Znaleziono    0 różnic; brak    0 przeciwstawnych MM",
       "W magazynie 001|Znaleziono 0 różnic|brak 0 przeciwstawnych MM"},
      {"a counterpart header without lines is missing", "001",
       {"001", "-", "25/0001", "002", "25/0007", Lines{{"X", 5}}},
       {"002", "+", "25/0007", "001", "25/0001", Lines{}},
       {"001 25/0001   -        002 25/0007   + brak dok.B: (00225/0007       )"},
       "Koniec; Znaleziono    0 różnic; brak    1 przeciwstawnych MM",
       "W magazynie 001|Znaleziono 0 różnic|brak 1 przeciwstawnych MM"},
      {"lines of the counterpart without its header still count", "001",
       {"001", "-", "25/0001", "002", "25/0007", Lines{{"X", 5}}},
       {"002", "+", "25/0007", "001", "25/0001", Lines{{"X", 5}}, false},
       {},
       "Koniec; Znaleziono    0 różnic; brak    0 przeciwstawnych MM",
       "W magazynie 001|Znaleziono 0 różnic|brak 0 przeciwstawnych MM"},
      {"halves of different lengths get their own line and count", "",
       {"001", "-", "25/0001", "002", "25/0007", Lines{{"X", 5}, {"Y", 3}}},
       {"002", "+", "25/0007", "001", "25/0001", Lines{{"X", 4}}},
       {"001 25/0001   -        002 25/0007   + różna liczba pozycji: (2/1)",
        "002 25/0007   +        001 25/0001   - różna liczba pozycji: (1/2)",
        "Różna liczba pozycji w    2 dokumentach MM"},
       "Koniec; Znaleziono    0 różnic; brak    0 przeciwstawnych MM",
       "Znaleziono 0 różnic|brak 0 przeciwstawnych MM|Różna liczba pozycji w 2 dokumentach MM"},
      {"a warehouse not in the register: 0 and 0", "009",
       {"001", "-", "25/0001", "002", "25/0007", Lines{{"X", 5}}},
       {"002", "+", "25/0007", "001", "25/0001", Lines{}},
       {},
       "Koniec; Znaleziono    0 różnic; brak    0 przeciwstawnych MM",
       "W magazynie 009|Znaleziono 0 różnic|brak 0 przeciwstawnych MM"},
  };
  // Each case starts from a fresh report: its area is closed and the file removed before the
  // tables are rebuilt.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)f_.areas().Close(kReportArea);
    std::filesystem::remove(f_.File("05_BA2", "RAPMZKTL.DBF"));
    MakeTables({c.a, c.b});
    Run(c.warehouse);
    EXPECT_EQ(Report(), Framed(c.findings, c.end));
    EXPECT_EQ(Message(), c.message);
    // Every table the check opened must be closed again after the run.
    for (int id : {kJorg, kOb, kObp}) EXPECT_EQ(f_.areas().table(id), nullptr) << id;
  }
}

// The field's pick list offers the warehouses of the register (no other
// kind of unit) and the one chosen is checked; Esc at the dialog checks
// nothing and leaves the report alone.
TEST_F(TwoSidedTransfersTest, PickListAndEsc) {
  // 002's 25/0009 names 003's 25/0003, which has no lines at all, so it is the only missing
  // counterpart; 002's 25/0007 names none and is passed over.
  MakeTables({{"001", "-", "25/0001", "002", "25/0007", {{"X", 5}}}, {"002", "+", "25/0007", "001", "", {{"X", 5}}},
              {"002", "-", "25/0009", "003", "25/0003", {{"X", 1}}}});
  // The keys open the field's pick list, take its second entry, 002, then confirm the dialog and
  // the closing message.
  f_.shell().Keys("{Tab}{Wait}{Down}{Enter}{Wait}{Enter}{Wait}{Enter}");
  KONTR_MM(f_.session());
  // WaitScreen(0) is the first wait, the one showing the pick list.
  const console::Screen& pick = f_.shell().WaitScreen(0);
  std::string shown;
  for (int r = 0; r < pick.rows(); ++r) shown += Utf8(pick.RowText(r)) + "\n";
  EXPECT_NE(shown.find("Podpowiedź dla pola Magazyn"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Mag.Nazwa"), std::string::npos) << shown;
  EXPECT_NE(shown.find("001 Magazyn 001"), std::string::npos) << shown;
  EXPECT_NE(shown.find("003 Magazyn 003"), std::string::npos) << shown;
  // Dzial sprzedazy is the X001 unit, which must not be offered.
  EXPECT_EQ(shown.find("Dzial sprzedazy"), std::string::npos) << shown;
  EXPECT_EQ(Report(), Framed({"002 25/0009   -        003 25/0003   + brak dok.B: (00325/0003       )"},
                             "Koniec; Znaleziono    0 różnic; brak    1 przeciwstawnych MM"));
  EXPECT_EQ(Message(), "W magazynie 002|Znaleziono 0 różnic|brak 1 przeciwstawnych MM");

  (void)f_.areas().Close(kReportArea);
  std::filesystem::remove(f_.File("05_BA2", "RAPMZKTL.DBF"));
  // Esc at the dialog: no report file appears and the tables are closed again.
  f_.shell().Keys("{Esc}");
  KONTR_MM(f_.session());
  EXPECT_FALSE(std::filesystem::exists(f_.File("05_BA2", "RAPMZKTL.DBF")));
  for (int id : {kJorg, kOb, kObp}) EXPECT_EQ(f_.areas().table(id), nullptr) << id;
}

}  // namespace two_sided_transfers_test
}  // namespace checks
