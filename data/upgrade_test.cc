// Structure upgrades on open: fields added and widened with their value
// rules, the question before an upgrade, refusals, and mode R.
#include <gtest/gtest.h>

#include "data/data_testing.h"
#include "data/open.h"
#include "data/restructure.h"
#include "data/table_ids.h"

namespace data {
namespace {

using testing::C;
using testing::Column;
using testing::DataFixture;
using testing::FieldOf;
using testing::Inspect;
using testing::L;
using testing::MakeTable;
using testing::N;
using xb::testing::ReadAll;

using data::ids::kAr, data::ids::kKc, data::ids::kKm, data::ids::kKmp, data::ids::kKodypr, data::ids::kObp;

// The file's STANAKT is 14.4, and the quantity fields of the entry take STANAKT's width, so they
// end up 14.4 whatever they were; the fixture's Enter answers the upgrade question.
TEST(UpgradeTest, StockCardQuantitiesFollowTheWidthOfTheCurrentStock) {
  DataFixture f("{Enter}");
  const std::string km = f.File("05_BA2", "KM.DBF");
  MakeTable(km,
            {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 8, 0}, {"STANAKT", 'N', 14, 4},
             {"STANMIN", 'N', 10, 2}},
            {{{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C("A1")}, {"STANAKT", N(5)}, {"STANMIN", N(12.5)}},
             {{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C("B2")}, {"STANAKT", N(-1.25)}, {"STANMIN", N(3)}}});
  ASSERT_TRUE(VELTOPEN(f.session(), kKm));
  // Question names the file by its shown path, not the host path.
  EXPECT_TRUE(f.shell().EverShown("Nieaktualna struktura zbioru \\DANE\\BA2\\KM.DBF"));

  xb::Table* t = f.areas().table(kKm);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(f.areas().selected(), kKm);
  // STANMIN was 10.2 in the file and the other three were missing; all four come out 14.4.
  for (const char* name : {"STANMIN", "STANMAX", "REZPZ", "STANR_IL"}) {
    const xb::FieldDef* d = FieldOf(*t, name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->len, 14) << name;
    EXPECT_EQ(d->dec, 4) << name;
  }
  EXPECT_EQ(FieldOf(*t, "CENAAKT")->len, 17);
  EXPECT_EQ(t->RecCount(), 2u);
  // The rebuild erased the index files, so the open built all four anew.
  EXPECT_EQ(t->OrderCount(), 4);
  EXPECT_EQ(t->Order(), 1);
  // In the first order, at the first record: B2 sorts after A1.
  EXPECT_EQ(t->Get("SWW").str(), "A1      ");
  // 12.5 carried from a 10.2 field into the 14.4 one unchanged.
  EXPECT_DOUBLE_EQ(t->Get("STANMIN").num(), 12.5);
  ASSERT_TRUE(t->Skip(1).ok());
  EXPECT_DOUBLE_EQ(t->Get("STANMIN").num(), 3);
  EXPECT_DOUBLE_EQ(t->Get("STANAKT").num(), -1.25);
  // Shown name of the file open in the area.
  EXPECT_EQ(ERRRETFILE(f.session(), kKm), "\\DANE\\BA2\\KM.DBF");

  // KM3 holds only the cards with free stock.
  ASSERT_TRUE(t->SetOrder(3).ok());
  ASSERT_TRUE(t->GoTop().ok());
  EXPECT_EQ(t->Get("SWW").str(), "A1      ");
  ASSERT_TRUE(t->Skip(1).ok());
  EXPECT_TRUE(t->Eof());
}

TEST(UpgradeTest, ValueRulesOfProductCards) {
  DataFixture f;
  const std::string kc = f.File("05_BA1", "KC.DBF");
  // ZMCEN narrower than 10: five characters kept, then zeros.  P_TONA is
  // missing: 1 for every record.  OPAK follows the item index.
  MakeTable(kc, {{"SWW", 'C', 6, 0}, {"NAZWA", 'C', 40, 0}, {"ZMCEN", 'C', 7, 0}, {"TOWAR", 'C', 1, 0},
                 {"STANAKT", 'N', 12, 3}},
            {{{"SWW", C("T1")}, {"ZMCEN", C("1234567")}}, {{"SWW", C("T2")}, {"ZMCEN", C("AB")}}});
  ASSERT_TRUE(VELTOPEN(f.session(), kKc, {}, "P"));
  // The fixture has no keys, so a question would have run the terminal dry.
  EXPECT_FALSE(f.shell().term().ran_dry()) << "no question under P";
  xb::Table* t = f.areas().table(kKc);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(FieldOf(*t, "ZMCEN")->len, 10);
  EXPECT_EQ(FieldOf(*t, "OPAK")->len, 6);
  EXPECT_EQ(FieldOf(*t, "P_TONA")->dec, 4);
  // "1234567" keeps its first five characters and gets five zeros to reach 10; "AB" stays padded
  // to five, then the zeros.
  EXPECT_EQ(Column(*t, "ZMCEN"), (std::vector<std::string>{"1234500000", "AB   00000"}));
  EXPECT_EQ(Column(*t, "P_TONA"), (std::vector<std::string>{"1.000000", "1.000000"}));
  EXPECT_EQ(Column(*t, "NAZWA1"), (std::vector<std::string>(2, std::string(40, ' '))));
  EXPECT_EQ(t->OrderCount(), 6);
}

// Without an old ZMCEN the keep-five-then-zeros rule has no content to work on, so the field stays
// 10 blanks.
TEST(UpgradeTest, AnAddedFieldWithoutOldContentStaysBlank) {
  DataFixture f;
  const std::string kc = f.File("05_BA1", "KC.DBF");
  MakeTable(kc, {{"SWW", 'C', 6, 0}, {"NAZWA", 'C', 40, 0}, {"TOWAR", 'C', 1, 0}, {"STANAKT", 'N', 12, 3}},
            {{{"SWW", C("T1")}}});
  ASSERT_TRUE(VELTOPEN(f.session(), kKc, {}, "P"));
  EXPECT_EQ(Column(*f.areas().table(kKc), "ZMCEN"), (std::vector<std::string>{std::string(10, ' ')}));
}

TEST(UpgradeTest, RulesFromOtherFields) {
  DataFixture f;
  MakeTable(f.Host("\\QX\\MZ\\KODYPR.DBF"), {{"KOD", 'C', 2, 0}, {"PROCENT", 'N', 9, 2}},
            {{{"KOD", C("A")}, {"PROCENT", N(23)}}, {{"KOD", C("B")}, {"PROCENT", N(22.99)}}});
  ASSERT_TRUE(VELTOPEN(f.session(), kKodypr, {}, "P"));
  // Record with PROCENT 23 gets T and the one with 22.99 gets F.
  EXPECT_EQ(Column(*f.areas().table(kKodypr), "DOMYSLNY"), (std::vector<std::string>{"T", "F"}));

  // The archive's recipient: a blank, then the description.
  MakeTable(f.File("09_MAG", "OBRN.DBF"),
            {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0}, {"PRZYROZ", 'C', 1, 0},
             {"NRDOK", 'C', 10, 0}, {"WYR1", 'C', 1, 0}, {"MAG1", 'C', 3, 0}, {"OPIS", 'C', 30, 0}},
            {{{"OPIS", C("Odbiorca Sp. z o.o. w Gdansku")}}});
  ASSERT_TRUE(VELTOPEN(f.session(), kAr, {}, "P"));
  // One blank, then the first 14 characters of OPIS fill the 15-character field.
  EXPECT_EQ(Column(*f.areas().table(kAr), "ODBIORCA"), (std::vector<std::string>{" Odbiorca Sp. z"}));
}

// Line files with three-character line numbers.
void MakeOldLines(const std::string& path) {
  // Old line numbers are three characters wide: "12 " and "  7".
  MakeTable(path,
            {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0}, {"PRZYROZ", 'C', 1, 0},
             {"NRDOK", 'C', 10, 0}, {"WYR1", 'C', 1, 0}, {"MAG1", 'C', 3, 0}, {"POZYCJA", 'C', 3, 0},
             {"SWW", 'C', 8, 0}, {"DATAD", 'D', 8, 0}, {"ILOSC", 'N', 12, 3}},
            {{{"POZYCJA", C("12 ")}, {"ILOSC", N(2)}}, {{"POZYCJA", C("  7")}, {"ILOSC", N(1.5)}}});
}

TEST(UpgradeTest, LineNumbersWidenWithALeadingBlank) {
  DataFixture f("{Enter}");
  const std::string obrp = f.File("05_DO1", "OBRP.DBF");
  MakeOldLines(obrp);
  ASSERT_TRUE(VELTOPEN(f.session(), kObp));
  xb::Table* t = f.areas().table(kObp);
  EXPECT_EQ(FieldOf(*t, "POZYCJA")->len, 4);
  // Widening to four puts the blank in front and keeps the old text: " 12 ", "   7".
  EXPECT_EQ(Column(*t, "POZYCJA"), (std::vector<std::string>{" 12 ", "   7"}));
  EXPECT_EQ(Column(*t, "ILOSC"), (std::vector<std::string>{"2.000000", "1.500000"}));
  // KONTO4's width is given as KONTOPRZEC, a field that is itself added in this rebuild.
  EXPECT_EQ(FieldOf(*t, "KONTO4")->len, 5) << "as KONTOPRZEC, added before it in the same pass";
}

TEST(UpgradeTest, DecliningTheUpgradeLeavesTheFileAndFailsSilently) {
  // "R" is the answer that declines the upgrade.
  DataFixture f("R");
  const std::string obrp = f.File("05_DO1", "OBRP.DBF");
  MakeOldLines(obrp);
  const std::string before = ReadAll(obrp);
  f.session().vars().Public("BLAD", N(0));
  EXPECT_FALSE(VELTOPEN(f.session(), kObp));
  ASSERT_EQ(f.shell().waits().size(), 1u) << "the question only";
  EXPECT_NE(f.shell().WaitRow(0, 11).find("Nieaktualna struktura zbioru \\DANE\\DO1\\OBRP.DBF"), std::string::npos)
      << f.shell().ScreenText(f.shell().WaitScreen(0));
  // Byte-for-byte identical: declining writes nothing, and no index is built either.
  EXPECT_EQ(ReadAll(obrp), before);
  EXPECT_EQ(f.areas().table(kObp), nullptr);
  EXPECT_FALSE(xb::FileExistsCi(f.File("05_DO1", "OBRP.NTX")));
  // Declining is not an error, so BLAD keeps the 0 set before the open.
  EXPECT_EQ(f.session().vars().Get("BLAD").num(), 0) << "no error, just declined";
}

TEST(UpgradeTest, RefusedStructuresNameTheField) {
  // Each case breaks one rule: STANMIN of the wrong type, or STANMIN whose width refers to a
  // missing STANAKT.
  const struct {
    xb::FieldDef stanmin;
    bool with_stanakt;
    const char* message;
  } cases[] = {
      {{"STANMIN", 'C', 10, 0}, true, "Niezgodność typu pola STANMIN z wzorcem"},
      {{"STANMIN", 'N', 10, 2}, false, "Błędne odwołanie do pola STANAKT (LEN)"},
  };
  for (const auto& c : cases) {
    // Fresh fixture for each case, so the shown messages and BLAD belong to that case alone.
    DataFixture f("{Enter}");
    const std::string km = f.File("05_BA2", "KM.DBF");
    testing::Fields fields = {{"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 8, 0}, c.stanmin};
    if (c.with_stanakt) fields.push_back({"STANAKT", 'N', 12, 3});
    MakeTable(km, fields, {{{"SWW", C("X")}}});
    const std::string before = ReadAll(km);
    f.session().vars().Public("BLAD", N(0));
    EXPECT_FALSE(VELTOPEN(f.session(), kKm)) << c.message;
    EXPECT_TRUE(f.shell().EverShown("Błąd kontroli struktury zbioru \\DANE\\BA2\\KM.DBF")) << c.message;
    EXPECT_TRUE(f.shell().EverShown(c.message)) << f.shell().ScreenText(f.shell().WaitScreen(-1));
    EXPECT_EQ(ReadAll(km), before);
    EXPECT_EQ(f.areas().table(kKm), nullptr);
    // A refused structure sets BLAD to 1, unlike a declined upgrade.
    EXPECT_EQ(f.session().vars().Get("BLAD").num(), 1);
  }
}

TEST(UpgradeTest, ModeRRebuildsACurrentFileAndDropsDeletedRecords) {
  DataFixture f;
  const std::string kmp = f.File("05_BA2", "KMP.DBF");
  testing::Fields fields = {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 8, 0}, {"NRKOL", 'C', 6, 0}};
  // Fields taken from the dictionary entry itself, so the structure already matches.
  const Entry entry = *VELTFILE(f.session(), kKmp);
  for (const FieldSpec& s : entry.fields) {
    fields.push_back({s.name, s.type, static_cast<uint16_t>(s.width), static_cast<uint8_t>(s.dec)});
  }
  // Records 2 and 4 are made deleted.
  MakeTable(kmp, fields,
            {{{"NRKOL", C("000001")}}, {{"NRKOL", C("000002")}}, {{"NRKOL", C("000003")}}, {{"NRKOL", C("000004")}}},
            {2, 4});
  // An ordinary open finds the structure current and keeps the records.
  ASSERT_TRUE(VELTOPEN(f.session(), kKmp));
  EXPECT_EQ(f.areas().table(kKmp)->RecCount(), 4u);
  // Mode R rebuilds even a current file, without asking, and leaves the table exclusive.
  ASSERT_TRUE(VELTOPEN(f.session(), kKmp, {}, "R"));
  EXPECT_FALSE(f.shell().term().ran_dry()) << "no question under R";
  xb::Table* t = f.areas().table(kKmp);
  EXPECT_EQ(t->mode(), xb::ShareMode::kExclusive);
  // Deleted records 2 and 4 are gone.
  EXPECT_EQ(Column(*t, "NRKOL"), (std::vector<std::string>{"000001", "000003"}));
  EXPECT_EQ(t->OrderCount(), 1);
  // Nothing of the rebuild is left in the directory.
  for (const auto& e : std::filesystem::directory_iterator(f.Host("\\DANE\\BA2\\"))) {
    // Temporary files of a rebuild begin with '$'.
    EXPECT_NE(e.path().filename().string()[0], '$') << e.path();
  }
}

// Widening never narrows what a numeric column could hold.
TEST(UpgradeTest, WideningKeepsTheLargerIntegerPartAndDecimals) {
  // For numbers the integer part is length minus decimals minus the point: 15.4 holds 10 digits,
  // 17.2 holds 14; the larger part and the larger decimals give 14+4+1 = 19.
  const std::vector<xb::FieldDef> existing = {{"CENAAKT", 'N', 15, 4}, {"WAGA", 'N', 12, 0}, {"OPIS", 'C', 5, 0}};
  std::vector<FieldSpec> dict = {{"CENAAKT", 'N', 17, {}, 2}, {"WAGA", 'N', 12, {}, 3}, {"OPIS", 'C', 8}};
  auto change = CompareStructure(existing, dict, false);
  ASSERT_TRUE(change.ok());
  EXPECT_TRUE(change->needed);
  EXPECT_EQ(change->fields[0].len, 19);  // 14 integer digits of 17.2, 4 decimals of 15.4
  EXPECT_EQ(change->fields[0].dec, 4);
  // WAGA 12.0 has 12 integer digits and no point; adding 3 decimals gives 12+3+1 = 16.
  EXPECT_EQ(change->fields[1].len, 16);  // 12 integer digits kept, 3 decimals added
  EXPECT_EQ(change->fields[1].dec, 3);
  EXPECT_EQ(change->fields[2].len, 8);
  // Exact structure (T) takes the dictionary's in either direction.
  auto exact = CompareStructure(existing, dict, true);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->fields[0].len, 17);
  EXPECT_EQ(exact->fields[0].dec, 2);
  // Nothing to do for a file at least as wide.
  auto current = CompareStructure({{"CENAAKT", 'N', 19, 4}}, {{"CENAAKT", 'N', 17, {}, 2}}, false);
  ASSERT_TRUE(current.ok());
  EXPECT_FALSE(current->needed);
}

TEST(UpgradeTest, AnUpgradeWaitsForTheTableToBeFreeAndFailsWhileAnotherStationHasIt) {
  // Enter answers the upgrade question; the keys after it answer the waiting that follows while
  // the other process holds the file.
  DataFixture f("{Enter}{Wait}{Wait}{Wait}{Wait}{Enter}");
  const std::string obrp = f.File("05_DO1", "OBRP.DBF");
  MakeOldLines(obrp);
  const std::string before = ReadAll(obrp);
  // Child keeps OBRP.DBF open with default options until the test sends it a character.
  xb::testing::ChildProcess other([&](xb::testing::Channel& ch) {
    auto t = xb::Table::Open(obrp, {});
    if (!t.ok()) return 1;
    ch.Send('o');
    ch.Wait();
    return 0;
  });
  ASSERT_EQ(other.channel().Wait(), 'o');
  EXPECT_FALSE(VELTOPEN(f.session(), kObp));
  EXPECT_TRUE(f.shell().EverShown("Proszę czekać na dostęp do zbioru \\DANE\\DO1\\OBRP.DBF ..."));
  EXPECT_TRUE(f.shell().EverShown("Błąd aktualizacj zbioru \\DANE\\DO1\\OBRP.DBF"));
  // The failed upgrade leaves the file as it was.
  EXPECT_EQ(ReadAll(obrp), before);
  // Releases the child, which then returns 0.
  other.channel().Send('x');
  EXPECT_EQ(other.Join(), 0);
}

}  // namespace
}  // namespace data
