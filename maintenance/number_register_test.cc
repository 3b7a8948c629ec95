/*
 * Drives the number register with scripted keys on a test station, then checks the registry file,
 * the repair journal and the change register. RegistryStation builds the registry and JORG tables,
 * connects the callbacks and runs EWNR on a key script. It reads the results back as plain
 * strings: raw records, journal rows and change-register rows. Each test, and each case of the
 * table-driven test, builds a fresh station, so no two share files. Every script has to leave the
 * register with Z, because Edit fails the test when the keys run out before the register ends.
 */
#include "maintenance/number_register.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/data_testing.h"
#include "data/repair_journal.h"
#include "data/table_ids.h"
#include "reports/wydruk.h"
#include "util/record_list.h"
#include "xbase/table_testing.h"

namespace maintenance {
namespace number_register_test {

using data::testing::C;
using data::testing::DataFixture;
using data::testing::Record;
using xb::Value;

// Table id under which the test creates and opens the registry.
constexpr int kRegistry = 80;

// One registry record's fields apart from WYR, which Registry always sets to "M".
struct Series {
  std::string magazyn, rodzdok, przyroz, wsk, numer;
};

// A station with a registry of its own, running the register.
class RegistryStation {
 public:
  // Builds the registry from the given series, plus a JORG of three entries; the pick-list test
  // expects "Sklep" never to be offered.
  void Registry(const std::vector<Series>& series) {
    std::vector<Record> records;
    for (const Series& r : series) {
      records.push_back({{"WYR", C("M")}, {"MAGAZYN", C(r.magazyn)}, {"RODZDOK", C(r.rodzdok)},
                         {"PRZYROZ", C(r.przyroz)}, {"WSK", C(r.wsk)}, {"NUMER", C(r.numer)}});
    }
    data::testing::MakeCurrent(f_, kRegistry,
                               {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0},
                                {"PRZYROZ", 'C', 1, 0}, {"WSK", 'C', 1, 0}},
                               records);
    data::testing::MakeCurrent(f_, data::ids::kJorg, {{"KOD", 'C', 4, 0}, {"NAZWA", 'C', 40, 0}},
                               {{{"KOD", C("M  1")}, {"NAZWA", C("Magazyn główny")}},
                                {{"KOD", C("M  2")}, {"NAZWA", C("Magazyn drugi")}},
                                {{"KOD", C("S  1")}, {"NAZWA", C("Sklep")}}});
  }

  void Edit(std::string_view script) {
    // Callbacks and output are connected before the keys are queued and EWNR runs; the register
    // consumes the script through its own reads.
    ConnectNumberRegister(f_.session());
    reports::ConnectOutput(f_.session());
    f_.shell().Keys(script);
    EWNR(f_.session());
    // ran_dry means the keys were exhausted while the register still waited; the failure message
    // then shows the first screen it waited on.
    EXPECT_FALSE(f_.shell().term().ran_dry()) << "the script ended before the register"
                                              << (f_.shell().waits().empty() ? std::string() : f_.shell().ScreenText(f_.shell().waits().front()));
  }

  // Each record as key + number, "*" before a deleted one.
  std::vector<std::string> Stored() {
    auto t = data::testing::Inspect(f_.File("05_DO1", "DOKNR.DBF"));
    std::vector<std::string> rows;
    if (!t) return rows;
    // Deleted records are made visible for this walk, and the setting is switched back afterwards
    // so later reads see them hidden again.
    xb::GetSettings().deleted_hidden = false;
    for (uint32_t r = 1; r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      // substr(1) drops the record's deletion-flag byte; a deleted record is marked with a leading
      // "*" instead.
      rows.push_back((t->Deleted() ? "*" : "") + std::string(t->RawRecord().substr(1)));
    }
    xb::GetSettings().deleted_hidden = true;
    return rows;
  }

  // The journal's rows of the register's hand edits: kind, record, field,
  // value after.
  std::vector<std::string> Journal() {
    std::vector<std::string> rows;
    auto runs = data::ListRepairRuns(f_.session());
    EXPECT_TRUE(runs.ok());
    if (!runs.ok()) return rows;
    for (const data::RunSummary& run : *runs) {
      // Every run listed must carry the register's code "EN".
      EXPECT_EQ(run.repair, "EN");
      auto listed = data::ListRepairRun(f_.session(), run.run);
      if (!listed.ok()) continue;
      for (const data::JournalRow& r : *listed) {
        std::string after = r.new_value;
        // Trailing blanks are trimmed, so a field blanked out reads "Z2 WYR=". Kind, record
        // number, field and new value give rows like "Z3 NUMER=A/001".
        after.erase(after.find_last_not_of(' ') + 1);
        rows.push_back(std::string(1, static_cast<char>(r.kind)) + std::to_string(r.recno) + " " + r.field + "=" +
                       after);
      }
    }
    return rows;
  }

  // The change register; an older one without the values before and after.
  void MakeChangeRegister(bool with_values = true) {
    data::testing::Fields fields = {{"NAZWAZB", 'C', 8, 0}, {"SYMBOL", 'C', 20, 0}, {"MAG", 'C', 3, 0},
                                    {"POZYCJA", 'C', 5, 0}, {"DATA_ZM", 'D', 8, 0}, {"GODZ_ZM", 'C', 8, 0},
                                    {"UZYTKC", 'C', 2, 0},  {"POLE", 'C', 20, 0},   {"INFO", 'C', 40, 0},
                                    {"NRREK", 'N', 8, 0}};
    // PRZED and PO are inserted before the last field, so NRREK stays last in both layouts.
    if (with_values) fields.insert(fields.end() - 1, {{"PRZED", 'C', 40, 0}, {"PO", 'C', 40, 0}});
    data::testing::MakeTable(f_.root() + "/QX/INSTAL/REJZMIA.dbf", fields);
  }

  // The change register's entries: table, record, field, before, after.
  std::vector<std::string> Changes() {
    auto t = data::testing::Inspect(f_.root() + "/QX/INSTAL/REJZMIA.dbf");
    std::vector<std::string> rows;
    if (!t) return rows;
    const auto trimmed = [&t](std::string_view field) {
      std::string s = t->Get(field).str();
      return s.erase(s.find_last_not_of(' ') + 1);
    };
    for (uint32_t r = 1; r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      // A row reads like "DOKNR 3 NUMER A/001>15/0000009"; entries without a field show an empty
      // PRZED and PO around the ">".
      rows.push_back(trimmed("NAZWAZB") + " " + std::to_string(static_cast<int>(t->Get("NRREK").num())) + " " +
                     trimmed("POLE") + " " + trimmed("PRZED") + ">" + trimmed("PO"));
    }
    return rows;
  }

  DataFixture f_;
};

// Fixture for the tests that need a single station.
class NumberRegisterTest : public ::testing::Test, public RegistryStation {};

// Two series of warehouse 1 whose keys differ only in type and direction.
const std::vector<Series> kTwoSeries = {{"  1", "PZ", "+", "N", "15/0000007"}, {"  1", "WZ", "-", "N", "15/0000003"}};

// The keys of one whole form: warehouse, type, direction, flag, number.
std::string Form(std::string_view warehouse, std::string_view type, std::string_view direction,
                 std::string_view flag, std::string_view number) {
  // Each field's keys end with Enter, so the Enter after the number completes the form.
  return std::string(warehouse) + "{Enter}" + std::string(type) + "{Enter}" + std::string(direction) + "{Enter}" +
         std::string(flag) + "{Enter}" + std::string(number) + "{Enter}";
}

TEST(NumberRegister, HandEditsChangeTheRegistryAndGoThroughTheJournal) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> stored;
    std::vector<std::string> journal;
  };
  // The expected journals log only changed fields: the second added record has no PRZYROZ row
  // because a blank direction changes nothing, and a deletion first blanks every field (Z2 rows)
  // before its K2 row.
  const std::vector<Case> cases = {
      {"adding two in a series",
       "D" + Form("2", "RW", "-", "N", "A/001") + Form("12", "IW", " ", "Z", "X1") + "{Esc}Z",
       {"M  1PZ+N15/0000007", "M  1WZ-N15/0000003", "M  2RW-NA/001     ", "M 12IW ZX1        "},
       {"D3 =", "Z3 WYR=M", "Z3 MAGAZYN=  2", "Z3 RODZDOK=RW", "Z3 PRZYROZ=-", "Z3 WSK=N", "Z3 NUMER=A/001",
        "D4 =", "Z4 WYR=M", "Z4 MAGAZYN= 12", "Z4 RODZDOK=IW", "Z4 WSK=Z", "Z4 NUMER=X1"}},
      {"changing the number of the first",
       "A{Enter}{Enter}{Enter}{Enter}15/0000009{Enter}Z",
       {"M  1PZ+N15/0000009", "M  1WZ-N15/0000003"},
       {"Z1 NUMER=15/0000009"}},
      {"an update that changes nothing",
       "A{Enter}{Enter}{Enter}{Enter}{Enter}Z",
       {"M  1PZ+N15/0000007", "M  1WZ-N15/0000003"},
       {}},
      {"deleting the second",
       "{Down}K{Up}{Enter}Z",
       {"M  1PZ+N15/0000007", "*                  "},
       {"Z2 WYR=", "Z2 MAGAZYN=", "Z2 RODZDOK=", "Z2 PRZYROZ=", "Z2 WSK=", "Z2 NUMER=", "K2 =*"}},
      {"an unknown document type is refused and the form left",
       "D1{Enter}XX{Enter}{Esc}Z",
       {"M  1PZ+N15/0000007", "M  1WZ-N15/0000003"},
       {}},
      {"a flag other than N or Z is refused",
       "D1{Enter}PW{Enter}+{Enter}X{Enter}{Esc}Z",
       {"M  1PZ+N15/0000007", "M  1WZ-N15/0000003"},
       {}},
      {"deletion declined", "K{Enter}Z", {"M  1PZ+N15/0000007", "M  1WZ-N15/0000003"}, {}},
      {"deletion left with Esc", "K{Esc}Z", {"M  1PZ+N15/0000007", "M  1WZ-N15/0000003"}, {}},
  };
  // A fresh station per case keeps one case's edits out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryStation station;
    station.Registry(kTwoSeries);
    station.Edit(c.script);
    EXPECT_EQ(station.Stored(), c.stored);
    EXPECT_EQ(station.Journal(), c.journal);
  }
}

TEST_F(NumberRegisterTest, AddingTakesADeletedRecordFirst) {
  Registry({{"  1", "PZ", "+", "N", "15/0000007"}, {"", "", "", "", ""}, {"  1", "WZ", "-", "N", "15/0000003"}});
  {
    // Before the register runs, record 2 is blanked and deleted through an exclusive open of the
    // file.
    auto t = xb::Table::Open(f_.File("05_DO1", "DOKNR.DBF"), {.mode = xb::ShareMode::kExclusive});
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE((*t)->GoTo(2).ok());
    ASSERT_TRUE((*t)->Put("WYR", Value::Char("")).ok());
    ASSERT_TRUE((*t)->Delete().ok());
    ASSERT_TRUE((*t)->Close().ok());
  }
  Edit("D" + Form("3", "MM", " ", "N", "M/1") + "{Esc}Z");
  EXPECT_EQ(Stored(), (std::vector<std::string>{"M  1PZ+N15/0000007", "M  3MM NM/1       ", "M  1WZ-N15/0000003"}));
  const std::vector<std::string> journal = Journal();
  ASSERT_FALSE(journal.empty());
  // The P row for record 2 comes first: the adding reuses the deleted record instead of appending.
  EXPECT_EQ(journal.front(), "P2 =") << "taken back from the deleted";
}

TEST_F(NumberRegisterTest, ADuplicateKeyIsRefusedAndTheFormStaysOpen) {
  Registry(kTwoSeries);
  // The first form repeats the PZ series; after the message the form comes
  // back with what was typed, and the flag changed to Z makes it a new key.
  Edit("D" + Form("1", "PZ", "+", "N", "15/0000100") + "{Enter}" +
      "{Enter}{Enter}{Enter}Z{Enter}{Enter}{Esc}Z");
  // The refused form is saved only after the flag changes, so exactly one new record appears.
  EXPECT_TRUE(f_.shell().EverShown("D U P L I K A T !!!"));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"M  1PZ+N15/0000007", "M  1WZ-N15/0000003", "M  1PZ+Z15/0000100"}));
}

TEST_F(NumberRegisterTest, ChangingToTheKeyOfAnotherRecordIsADuplicate) {
  Registry(kTwoSeries);
  // Updating the PZ record to type WZ and direction "-" gives the key of record 2, so it is
  // refused and both records stay unchanged.
  Edit("A{Enter}WZ{Enter}-{Enter}{Enter}{Enter}{Enter}{Esc}Z");
  EXPECT_TRUE(f_.shell().EverShown("D U P L I K A T !!!"));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"M  1PZ+N15/0000007", "M  1WZ-N15/0000003"}));
}

TEST_F(NumberRegisterTest, TheListShowsTheColumnsAndTheMenuOfTheRights) {
  Registry(kTwoSeries);
  Edit("{Wait}Z");
  const auto& w = f_.shell();
  // The titles start at column 2, as NAGEN writes them; the highlighted row carries ">" in column
  // 1.
  EXPECT_EQ(w.WaitLine(0, 4), "  Wyr Magazyn Rodz.Dok. Przyroz Wsk Numer");
  EXPECT_EQ(w.WaitLine(0, 5), " >M     1     PZ        +       N   15/0000007") << "the highlighted record";
  EXPECT_EQ(w.WaitLine(0, 6), "  M     1     WZ        -       N   15/0000003");
  EXPECT_EQ(w.WaitLine(0, 23), "Następny Poprzedni Dopisz Aktualizuj Kasuj Wydrukuj Zakończ");
}

TEST_F(NumberRegisterTest, WithoutWriteRightsTheMenuOnlyBrowsesAndPrints) {
  Registry(kTwoSeries);
  // Only right 4 is refused, which takes Dopisz, Aktualizuj and Kasuj out of the menu; the D, A
  // and K keys of the script then change nothing.
  f_.session().hooks().user_right = [](int n) { return n != 4; };
  Edit("{Wait}DAKZ");
  EXPECT_EQ(f_.shell().WaitLine(0, 23), "Następny Poprzedni Wydrukuj Zakończ");
  EXPECT_EQ(Stored(), (std::vector<std::string>{"M  1PZ+N15/0000007", "M  1WZ-N15/0000003"}));
}

TEST_F(NumberRegisterTest, TheWarehouseFieldOffersTheWarehousesOfJorg) {
  Registry(kTwoSeries);
  // Tab on the warehouse field: the second warehouse of the list.
  Edit("D{Tab}{Down}{Enter}{Enter}PW{Enter}+{Enter}N{Enter}1{Enter}{Esc}Z");
  EXPECT_TRUE(f_.shell().EverShown("M A G A Z Y N Y"));
  EXPECT_TRUE(f_.shell().EverShown("Magazyn drugi"));
  EXPECT_FALSE(f_.shell().EverShown("Sklep")) << "only warehouses are offered";
  const std::vector<std::string> stored = Stored();
  ASSERT_EQ(stored.size(), 3u);
  // The second listed entry's code is stored right-aligned in the 3-character MAGAZYN.
  EXPECT_EQ(stored[2], "M  2PW+N1         ");
  // EWNR opened JORG itself, so it closes JORG again on leaving.
  EXPECT_EQ(data::Areas(f_.session()).table(data::ids::kJorg), nullptr) << "JORG is closed with the register";
}

TEST_F(NumberRegisterTest, ARecordHeldByAnotherStationIsNotChanged) {
  Registry(kTwoSeries);
  // The registry is opened and closed once through VELTOPEN before another handle holds record 1
  // of the same file.
  ASSERT_TRUE(data::VELTOPEN(f_.session(), kRegistry));
  data::VELTCLOSE(f_.session(), kRegistry);
  xb::testing::HeldRecord holder(f_.File("05_DO1", "DOKNR.DBF"), 1);
  ASSERT_TRUE(holder.held());
  // "Aktualizuj" waits, asks whether to try again, and the answer is no;
  // then "Kasuj" the same.
  Edit("A{Wait}{Wait}{Wait}{Esc}K{Wait}{Wait}{Wait}{Esc}Z");
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_TRUE(f_.shell().EverShown("Rekord chwilowo niedostępny"));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"M  1PZ+N15/0000007", "M  1WZ-N15/0000003"}));
  // Neither the update nor the deletion got the record, so no journal run has rows.
  EXPECT_EQ(Journal(), std::vector<std::string>{});
}

TEST_F(NumberRegisterTest, ARecordDeletedElsewhereCannotBeChanged) {
  Registry(kTwoSeries);
  // Another station deletes the first record while the list shows it.
  f_.session().callbacks().Register("STARTFUN", [this](shell::Session&, std::vector<Value>& args) {
    if (args.empty() || args[0].str() != "A") return Value();
    xb::OpenOptions opts;
    auto t = xb::Table::Open(f_.File("05_DO1", "DOKNR.DBF"), opts);
    EXPECT_TRUE(t.ok());
    EXPECT_TRUE((*t)->GoTo(1).ok());
    EXPECT_TRUE((*t)->LockRecord(1).ok());
    EXPECT_TRUE((*t)->Delete().ok());
    EXPECT_TRUE((*t)->Close().ok());
    return Value();
  });
  Edit("A{Enter}Z");
  EXPECT_TRUE(f_.shell().EverShown("Rekord skasowany."));
  // The record stays deleted, and its data is unchanged by the register.
  EXPECT_EQ(Stored(), (std::vector<std::string>{"*M  1PZ+N15/0000007", "M  1WZ-N15/0000003"}));
  EXPECT_EQ(Journal(), std::vector<std::string>{});
}

TEST_F(NumberRegisterTest, TheChangeRegisterIsWrittenOnlyWhenItExists) {
  const std::string script = "D" + Form("2", "RW", "-", "N", "A/001") + "{Esc}" +
                             "A{Enter}{Enter}{Enter}{Enter}15/0000009{Enter}" + "{Up}K{Up}{Enter}Z";
  {
    // First, a station with no change register runs the same script.
    RegistryStation without;
    without.Registry(kTwoSeries);
    without.Edit(script);
    EXPECT_FALSE(std::filesystem::exists(without.f_.root() + "/QX/INSTAL/REJZMIA.dbf"))
        << "nothing makes the register";
    // Stored counts deleted records too, so after the add there are three either way.
    EXPECT_EQ(without.Stored().size(), 3u);
  }
  Registry(kTwoSeries);
  MakeChangeRegister();
  Edit(script);
  // The added record stays current; the one above it (WZ) is deleted.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"DOKNR 3 DOPISANO >", "DOKNR 3 NUMER A/001>15/0000009",
                                                 "DOKNR 2 SKASOWANO >"}));
}

TEST_F(NumberRegisterTest, AnOlderChangeRegisterIsBroughtToItsStructure) {
  Registry(kTwoSeries);
  MakeChangeRegister(false);
  Edit("A{Enter}{Enter}{Enter}{Enter}15/0000009{Enter}Z");
  // The older layout still receives the values before and after the change.
  EXPECT_EQ(Changes(), std::vector<std::string>{"DOKNR 1 NUMER 15/0000007>15/0000009"});
}

TEST_F(NumberRegisterTest, UpdatesAreRecordedOnlyForTheListedTables) {
  Registry(kTwoSeries);
  MakeChangeRegister();
  // A list naming only other tables, one per CRLF line.
  std::ofstream(f_.root() + "/QX/INSTAL/listaZbA.txt") << "kc\r\nkm\r\n";
  Edit("A{Enter}{Enter}{Enter}{Enter}15/0000009{Enter}Z");
  EXPECT_EQ(Changes(), std::vector<std::string>{});
  // The update itself is still stored; only its entry in the change register is left out.
  EXPECT_EQ(Stored()[0], "M  1PZ+N15/0000009");
}

TEST_F(NumberRegisterTest, PrintingListsTheSeriesUnderTheRegistersHead) {
  Registry(kTwoSeries);
  // Runs in the station's root, so the file output NUMERY.PRN is written there.
  shell::testing::InDirectory here(f_.root());
  // The output menu: Ekran, Drukarka, Zbiór...; into the file NUMERY; once
  // printed, Esc leaves the output menu and Z the register.
  Edit("W{Down}{Down}{Enter}NUMERY{Enter}{Wait}{Esc}Z");
  // Converted to UTF-8 before searching for the Polish titles.
  const std::string printed = shell::testing::Utf8(xb::testing::ReadAll(f_.root() + "/NUMERY.PRN"));
  EXPECT_NE(printed.find("Zbiór numerów"), std::string::npos) << printed;
  EXPECT_NE(printed.find(" dokumentów"), std::string::npos) << printed;
  // Each printed line ends in CR LF; the record lines follow the dashed rule in the screen layout.
  EXPECT_NE(printed.find("\r\nWyr Magazyn Rodz.Dok. Przyroz Wsk Numer\r\n" + std::string(60, '-') + "\r\n" +
                         "  M     1     PZ        +       N   15/0000007\r\n" +
                         "  M     1     WZ        -       N   15/0000003\r\n"),
            std::string::npos)
      << printed;
}

TEST_F(NumberRegisterTest, ThePreviewShowsTheScreensHeaderAndLines) {
  Registry(kTwoSeries);
  // Enter takes the first output choice, the screen.
  Edit("W{Enter}{Wait}{Esc}{Esc}Z");
  bool seen = false;
  // Any screen the register waited on may be the preview page; one must show the header, a record
  // line and the preview's menu.
  for (const console::Screen& screen : f_.shell().waits()) {
    const std::string text = f_.shell().ScreenText(screen);
    if (text.find("Rodz.Dok.") != std::string::npos && text.find("15/0000003") != std::string::npos &&
        text.find("Zakończ_przeglądanie") != std::string::npos) {
      seen = true;
    }
  }
  EXPECT_TRUE(seen) << "the preview's page: the register's header and lines";
}

}  // namespace number_register_test
}  // namespace maintenance
