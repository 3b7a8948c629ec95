/*
 * Tests the dictionary of table entries looked up by numeric id in a fixture session. Each test
 * builds its own DataFixture. VELTFILE returns a separate copy of an entry, and the helpers
 * VELTDBF, VELTCLASS, VELTNTX and VELTDBT derive names from that same entry. The tests also cover
 * that every stored index key compiles, how the key functions format values, entries the caller
 * builds for ids above 250, field widths read from another table, and how VELTPREPARE settles the
 * directory, alias and file names.
 */
#include "data/dictionary.h"

#include <gtest/gtest.h>

#include "data/data_testing.h"
#include "xbase/expr.h"

namespace data {
namespace {

using testing::DataFixture;
using testing::MakeTable;

// Each row of the table below is compared field by field with the entry VELTFILE returns for that
// id.
TEST(DictionaryTest, CatalogueEntries) {
  DataFixture f;
  // Rows with empty var and dir expect the entry's dir_var and default_dir to be empty as well;
  // indexes is the number of index files the entry lists.
  const struct {
    int id;
    const char* alias;
    const char* file;
    const char* key;
    const char* var;
    const char* dir;
    size_t indexes;
  } cases[] = {
      {71, "KC", "KC.DBF", "05_BA1", "", "", 6},
      {72, "KM", "KM.DBF", "05_BA2", "", "", 4},
      {73, "KMP", "KMP.DBF", "05_BA2", "DIRKM", "\\QX\\MZ\\", 1},
      {84, "KMR", "KMR.DBF", "05_BA2", "DIRKM", "\\QX\\MZ\\", 3},
      {18, "KCNAZWY", "KCNAZWY.DBF", "05_BA2", "", "", 2},
      {85, "IM", "INWENT.DBF", "05_BA2", "DIRKM", "\\QX\\MZ\\", 1},
      {83, "JORG", "JORG.DBF", "08_KJO", "DIRJO", "\\QX\\MZ\\", 4},
      {75, "KODYPR", "KODYPR.DBF", "08_KPR", "DIRKP", "\\QX\\MZ\\", 1},
      {108, "OP", "RODZOP.DBF", "08_KOP", "DIROP", "\\QX\\MZ\\", 2},
      {80, "NR", "DOKNR.DBF", "05_DO1", "DIRMZ", "\\QX\\MZ\\", 1},
      {76, "OB", "OBRN.DBF", "05_DO1", "DIROB", "\\QX\\MZ\\", 3},
      {77, "OBP", "OBRP.DBF", "05_DO1", "DIROB", "\\QX\\MZ\\", 4},
      {78, "DO", "DOKN.DBF", "05_DO1", "DIRRO", "\\QX\\MZ\\", 3},
      {79, "DOP", "DOKP.DBF", "05_DO1", "DIRRO", "\\QX\\MZ\\", 4},
      {81, "AR", "OBRN.DBF", "09_MAG", "DIRAR", "\\QX\\MZ\\", 3},
      {82, "ARP", "OBRP.DBF", "09_MAG", "DIRAR", "\\QX\\MZ\\", 4},
      {15, "WKD", "WALUTY.DBF", "05_WAL", "", "", 1},
      {33, "KL", "KLIENCI.DBF", "04_BA0", "", "", 11},
      {34, "RO", "ROZMOW1.DBF", "04_BA1", "", "", 1},
      {35, "HI", "HISTOR1.DBF", "04_BA1", "", "", 1},
      {63, "KLR", "KLRODZAJ.DBF", "04_BA0", "", "", 2},
      {50, "BRANZE", "BRANZE.DBF", "08_KBR", "", "", 1},
      {1, "VELTHELP", "VELTHELP.DBF", "", "DIRINST", "\\QX\\INSTAL\\", 1},
      {3, "UZ", "UZYTK.DBF", "", "DIRINST", "\\QX\\INSTAL\\", 3},
      {13, "ERR", "ERRORLOG.DBF", "", "DIRINST", "\\QX\\INSTAL\\", 0},
      {20, "HEAD", "SETHEADS.DBF", "", "DIRINST", "\\QX\\INSTAL\\", 2},
      {24, "DEPTS", "SETDEPTS.DBF", "", "DIRINST", "\\QX\\INSTAL\\", 2},
  };
  for (const auto& c : cases) {
    auto e = VELTFILE(f.session(), c.id);
    ASSERT_TRUE(e) << c.id;
    EXPECT_EQ(e->id, c.id);
    EXPECT_EQ(e->alias, c.alias) << c.id;
    EXPECT_EQ(e->file, c.file) << c.id;
    EXPECT_EQ(e->dir_key, c.key) << c.id;
    EXPECT_EQ(e->dir_var, c.var) << c.id;
    EXPECT_EQ(e->default_dir, c.dir) << c.id;
    EXPECT_EQ(e->indexes.size(), c.indexes) << c.id;
    // VELTDBF and VELTCLASS must agree with the entry's file and dir_key, so all three name-giving
    // paths are checked together.
    EXPECT_EQ(VELTDBF(f.session(), c.id), c.file);
    EXPECT_EQ(VELTCLASS(f.session(), c.id), c.key);
  }
  // Gaps in the numbering and ids past the catalogue give no entry; 251 fails here because no
  // caller-built entry is passed (see CallerBuiltEntries).
  for (int unknown : {0, -1, 2, 200, 250, 251, 999}) EXPECT_FALSE(VELTFILE(f.session(), unknown)) << unknown;
  EXPECT_EQ(VELTDBF(f.session(), 999), "");
  EXPECT_TRUE(VELTNTX(f.session(), 999).empty());
  // Entry 84 lists three indexes above, and VELTNTX returns their file names in the entry's order;
  // an unknown id gives an empty list.
  EXPECT_EQ(VELTNTX(f.session(), 84), (std::vector<std::string>{"KMRI.NTX", "KMRK.NTX", "KMRM.NTX"}));
  // For id 1 the memo name is the table name with the DBT extension; for id 72 it is empty.
  EXPECT_EQ(VELTDBT(f.session(), 1), "VELTHELP.DBT");
  EXPECT_EQ(VELTDBT(f.session(), 72), "");
}

TEST(DictionaryTest, EntriesQuoteKeysConditionsWidthsAndRules) {
  DataFixture f;
  auto km = VELTFILE(f.session(), 72);
  ASSERT_TRUE(km);
  EXPECT_EQ(km->indexes[2].file, "KM3.NTX");
  // Index keys are stored with every field name qualified by FIELD->.
  EXPECT_EQ(km->indexes[2].key, "FIELD->MAGAZYN+FIELD->SWW");
  EXPECT_EQ(km->indexes[2].for_cond,
            "(FIELD->STANAKT-FIELD->REZFA-FIELD->REZUM-FIELD->REZWZ-FIELD->REZIN+FIELD->REZPZ+FIELD->REZFD)>0");
  EXPECT_EQ(km->fields[2].name, "STANMIN");
  // width_as and dec_as name the field whose width and decimals STANMIN takes over.
  EXPECT_EQ(km->fields[2].width_as, "STANAKT");
  EXPECT_EQ(km->fields[2].dec_as, "STANAKT");
  EXPECT_EQ(km->fields.size(), 45u);

  auto kcn = VELTFILE(f.session(), 18);
  ASSERT_TRUE(kcn);
  EXPECT_EQ(kcn->indexes[0].for_cond, "FIELD->NR==\"\x01\"");

  auto obp = VELTFILE(f.session(), 77);
  auto dop = VELTFILE(f.session(), 79);
  ASSERT_TRUE(obp && dop);
  EXPECT_EQ(obp->indexes[1].key,
            "FIELD->WYR+FIELD->MAGAZYN+FIELD->SWW+DTOS(FIELD->DATAD)+FIELD->PRZYROZ+FIELD->RODZDOK+FIELD->NRDOK");
  EXPECT_EQ(dop->indexes[1].file, "DOKP1.NTX");
  // The second index of DOP has the same key as that of OBP, and both entries have the same number
  // of fields.
  EXPECT_EQ(dop->indexes[1].key, obp->indexes[1].key);
  ASSERT_EQ(obp->fields.size(), dop->fields.size());
  EXPECT_EQ(obp->fields[9].name, "POZYCJA");
  // POZYCJA is the tenth field and carries a non-null rule.
  EXPECT_NE(obp->fields[9].rule, nullptr);

  // Each lookup is a fresh record the caller may change.
  km->alias = "CHANGED";
  km->fields.clear();
  EXPECT_EQ(VELTFILE(f.session(), 72)->alias, "KM");
  EXPECT_EQ(VELTFILE(f.session(), 72)->fields.size(), 45u);
}

// Every stored key and condition is valid dBASE: it compiles with the
// suite's functions, whatever the fields turn out to be.
TEST(DictionaryTest, EveryKeyAndConditionCompiles) {
  // Resolves every name to a character value "X", so compiling a key or condition cannot fail on a
  // field name.
  struct AnyName : xb::Binder {
    struct Ref : xb::NameRef {
      xb::Value Get() const override { return xb::Value::Char("X"); }
    };
    std::unique_ptr<xb::NameRef> Resolve(std::string_view, std::string_view) override {
      return std::make_unique<Ref>();
    }
  } binder;
  // Registered before compiling, so the suite's functions used in keys (SSS, CYFRY) are known to
  // the compiler.
  RegisterKeyFunctions();
  int checked = 0;
  // Walks the raw rows of all four table groups, not the looked-up entries.
  for (auto group : {InstallationTables(), ClientTables(), WarehouseTables(), DocumentTables()}) {
    for (const TableRow& row : group) {
      for (const IndexRow& i : row.indexes) {
        auto key = xb::Expr::Compile(i.key, &binder);
        EXPECT_TRUE(key.ok()) << row.alias << " " << i.file << ": " << key.status().ToString();
        // A row without a FOR condition has only its key compiled.
        if (i.for_cond) {
          auto cond = xb::Expr::Compile(i.for_cond, &binder);
          EXPECT_TRUE(cond.ok()) << row.alias << " " << i.file << ": " << cond.status().ToString();
        }
        ++checked;
      }
    }
  }
  // Guards against empty groups making the test pass with nothing compiled.
  EXPECT_GT(checked, 60);
}

TEST(DictionaryTest, KeyFunctions) {
  RegisterKeyFunctions();
  // The cases use literals only, so no name needs resolving.
  struct NoNames : xb::Binder {
    std::unique_ptr<xb::NameRef> Resolve(std::string_view, std::string_view) override { return nullptr; }
  } binder;
  // SSS right-aligns a number in six places: 5 becomes five spaces and "5", 2.6 rounds to 3, and
  // 1234567 does not fit, giving six asterisks. CYFRY keeps only the digits and pads with spaces
  // to the argument's length: "12-34 5" has 7 characters, giving "12345" and two spaces.
  const std::pair<const char*, std::string> cases[] = {
      {"SSS(5)", "     5"},          {"SSS(123456)", "123456"},  {"SSS(1234567)", "******"},
      {"SSS(2.6)", "     3"},        {"cyfry(\"12-34 5\")", "12345  "}, {"CYFRY(\"abc\")", "   "},
      {"cyfry(\"PL 10 20\")", "1020    "},
  };
  for (const auto& [text, want] : cases) {
    auto e = xb::Expr::Compile(text, &binder);
    ASSERT_TRUE(e.ok()) << text;
    xb::Value v;
    ASSERT_TRUE(e->Eval(&v).ok()) << text;
    EXPECT_EQ(v.str(), want) << text;
  }
}

// Id 251 with a BuiltEntry gets no alias, the current directory ".\\", and the caller's file and
// fields.
TEST(DictionaryTest, CallerBuiltEntries) {
  DataFixture f;
  BuiltEntry b;
  b.file = "ROBKK.DBF";
  b.fields = {FieldSpec{"SWW", 'C', 8}};
  auto e = VELTFILE(f.session(), 251, b);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, 251);
  EXPECT_EQ(e->alias, "");
  EXPECT_EQ(e->directory, ".\\");
  EXPECT_EQ(e->file, "ROBKK.DBF");
  ASSERT_EQ(e->fields.size(), 1u);
  // Only ids above 250 are built by the caller.
  auto km = VELTFILE(f.session(), 72, b);
  ASSERT_TRUE(km);
  // A catalogue id ignores the BuiltEntry and keeps its own file.
  EXPECT_EQ(km->file, "KM.DBF");
  // Without a file name the caller-built entry is refused.
  b.file.clear();
  EXPECT_FALSE(VELTFILE(f.session(), 251, b));
}

TEST(DictionaryTest, ItemDescriptionsTakeTheItemWidthOfTheProductCards) {
  DataFixture f;
  // Without product cards the width is 5.
  auto e = VELTFILE(f.session(), 18);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->fields[0].name, "SWW");
  EXPECT_EQ(e->fields[0].width, 5);

  // KC.DBF is the file of entry 71; entry 18 takes its SWW width from it, 12 here.
  MakeTable(f.File("05_BA1", "KC.DBF"), {{"SWW", 'C', 12, 0}, {"NAZWA", 'C', 40, 0}});
  // Work area 5 is selected first, to show that the lookup leaves both the selection and area 71
  // as they were.
  f.areas().Select(5);
  EXPECT_EQ(VELTFILE(f.session(), 18)->fields[0].width, 12);
  EXPECT_EQ(f.areas().table(71), nullptr) << "closed again";
  EXPECT_EQ(f.areas().selected(), 5);
  EXPECT_EQ(ERRRETFILE(f.session(), 71), "") << "read without a structure check";
  EXPECT_FALSE(f.shell().term().ran_dry()) << "silently";
}

// A caller's directory wins and is upper-cased. A text variable named by dir_var is used trimmed
// and upper-cased. A key the data set knows gives its directory. Otherwise default_dir applies,
// and with none of these ".\\" does.
TEST(DictionaryTest, PrepareResolvesTheDirectory) {
  DataFixture f;
  shell::Variables& v = f.session().vars();
  // Works on a copy of the entry, with no alias and no file names, and returns only the prepared
  // directory.
  auto prepared = [&](int id, std::string_view dir = {}) {
    Entry e = *VELTFILE(f.session(), id);
    return VELTPREPARE(f.session(), e, {}, std::nullopt, dir).directory;
  };
  EXPECT_EQ(prepared(72), "\\DANE\\BA2\\") << "the key decides";
  EXPECT_EQ(prepared(75), "\\QX\\MZ\\") << "a key the data set lacks falls back to the default";
  v.Public("DIRKP", xb::Value::Char(" \\inne\\kody\\ "));
  EXPECT_EQ(prepared(75), "\\INNE\\KODY\\") << "the variable, trimmed and upper-cased";
  v.Public("DIRKP", xb::Value::Num(5));
  EXPECT_EQ(prepared(75), "\\QX\\MZ\\") << "a variable that is not text is ignored";
  EXPECT_EQ(prepared(72, "c:\\tmp\\"), "C:\\TMP\\") << "the caller's directory overrides";
  EXPECT_EQ(prepared(34), ".\\") << "nothing at all: the current directory";
  EXPECT_EQ(prepared(1), "\\QX\\INSTAL\\");

  Entry e = *VELTFILE(f.session(), 84);
  // The alias is trimmed and upper-cased; the FileNames replace the table file and the index files
  // in order, and indexes beyond the list keep their own names, so the third stays KMRM.NTX.
  VELTPREPARE(f.session(), e, " kmx ", FileNames{"KMR2.DBF", {"A.NTX", "B.NTX"}});
  EXPECT_EQ(e.alias, "KMX");
  EXPECT_EQ(e.file, "KMR2.DBF");
  EXPECT_EQ(e.indexes[0].file, "A.NTX");
  EXPECT_EQ(e.indexes[1].file, "B.NTX");
  EXPECT_EQ(e.indexes[2].file, "KMRM.NTX");
}

}  // namespace
}  // namespace data
