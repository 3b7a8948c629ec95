// DBFOPEN and the functions around it: modes, the directory lock, the
// shared-open loop, index verification, opening and closing groups.
#include "data/open.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <filesystem>

#include "data/data_testing.h"
#include "data/file_ops.h"
#include "data/table_ids.h"

namespace data {
namespace {

using testing::C;
using testing::DataFixture;
using testing::FieldOf;
using testing::Inspect;
using testing::MakeCurrent;
using testing::MakeTable;
using testing::ReadOnly;
using testing::WithoutOverride;
using xb::testing::ChildProcess;
using xb::testing::Channel;
using xb::testing::ReadAll;

using data::ids::kBranze, data::ids::kJorg, data::ids::kKlr;

// Name, type, width and decimals of each field of the KLRODZAJ.DBF file that MakeKlr writes.
const testing::Fields kKlrFields = {{"KLRODZAJ", 'C', 1, 0}, {"NAZWA", 'C', 10, 0}};

void MakeKlr(DataFixture& f) {
  MakeTable(f.File("04_BA0", "KLRODZAJ.DBF"), kKlrFields,
            {{{"KLRODZAJ", C("B")}, {"NAZWA", C("Hurt")}}, {{"KLRODZAJ", C("A")}, {"NAZWA", C("Detal")}}});
}

TEST(OpenTest, AxeCreatesAWorkTableSilently) {
  DataFixture f;
  BuiltEntry work;
  work.alias = "ROBKK";
  work.directory = "\\DANE\\BA2\\";
  work.file = "ROBKK.DBF";
  work.fields = {FieldSpec{"MAGAZYN", 'C', 3}, FieldSpec{"SWW", 'C', 11}, FieldSpec{"STANAKT", 'N', 17, {}, 3},
                 FieldSpec{"NREK", 'N', 10}};
  // VELTFILE places the built entry under id 251, and that id is the work area where the table is
  // found afterwards.
  ASSERT_TRUE(DBFOPEN(f.session(), VELTFILE(f.session(), 251, work), "AXE"));
  EXPECT_TRUE(f.shell().waits().empty());
  xb::Table* t = f.areas().table(251);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->alias(), "ROBKK");
  EXPECT_EQ(t->mode(), xb::ShareMode::kExclusive);
  EXPECT_EQ(FieldOf(*t, "SWW")->len, 11);
  EXPECT_EQ(FieldOf(*t, "STANAKT")->dec, 3);
  EXPECT_TRUE(std::filesystem::exists(f.File("05_BA2", "ROBKK.DBF")));
}

// Three runs with scripted keys. "T" answers the creation question yes. "N{Enter}" declines it and
// then dismisses the open error. With no script and mode E, nothing may be asked.
TEST(OpenTest, AMissingFileIsCreatedAfterTheQuestion) {
  {
    DataFixture f("T");
    ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "A"));
    EXPECT_TRUE(f.shell().EverShown("Stworzyć brakujący zbiór \\DANE\\KL\\KLRODZAJ.DBF"));
    xb::Table* t = f.areas().table(kKlr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fields().size(), 2u);
    // Two orders show that the indexes are built as soon as the file is created, not on a later
    // open.
    EXPECT_EQ(t->OrderCount(), 2) << "a new file gets its indexes";
  }
  {
    DataFixture f("N{Enter}");
    EXPECT_FALSE(VELTOPEN(f.session(), kKlr, {}, "A"));
    EXPECT_TRUE(f.shell().EverShown("Błąd otwarcia zbioru \\DANE\\KL\\KLRODZAJ.DBF"));
    // Declining the question must leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(f.File("04_BA0", "KLRODZAJ.DBF")));
  }
  {
    DataFixture f;
    EXPECT_FALSE(VELTOPEN(f.session(), kKlr, {}, "E"));
    EXPECT_TRUE(f.shell().waits().empty()) << "silent";
  }
}

// The dictionary lists neither the item index nor the stock of the cards:
// a table created where it is missing takes them with the data set's
// widths (the product cards', the item index 5 wide without them), so that
// its indexes can be built.
TEST(OpenTest, AMissingTableTakesTheFieldsItsIndexesAreBuiltOn) {
  // Each case gives the table id and whether product cards (kKc) exist first, with SWW 12 wide and
  // STANAKT 14 wide with 4 decimals. It then gives the expected order count, the SWW width, the
  // quantity field's width and decimals, and SWW's index in the field list. With product cards
  // present, their widths are copied: 12 and 14,4. Without them, the defaults are 5 and 15,3.
  const struct {
    const char* name;
    bool with_product_cards;
    int id;
    int orders, sww, qty, qty_dec;
    size_t sww_at;
  } cases[] = {
      {"stock cards beside product cards", true, data::ids::kKm, 4, 12, 14, 4, 0},
      {"delivery lots without product cards", false, data::ids::kKmp, 1, 5, 15, 3, 2},
      {"turnover lines", true, data::ids::kObp, 4, 12, 14, 4, 8},
      {"the product cards themselves", false, data::ids::kKc, 6, 5, 15, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataFixture f;
    if (c.with_product_cards) MakeCurrent(f, data::ids::kKc, {{"SWW", 'C', 12, 0}, {"STANAKT", 'N', 14, 4}});
    f.session().vars().Public("BLAD", xb::Value::Num(0));
    // APE: create the file, ask nothing and show nothing.
    ASSERT_TRUE(VELTOPEN(f.session(), c.id, {}, "APE"));
    EXPECT_EQ(f.session().vars().Get("BLAD").num(), 0) << "the look at missing product cards is no failure";
    xb::Table* t = f.areas().table(c.id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->OrderCount(), c.orders);
    EXPECT_EQ(FieldOf(*t, "SWW")->len, c.sww);
    // Turnover lines carry their quantity as ILOSC; the other tables carry it as STANAKT.
    const xb::FieldDef* qty = FieldOf(*t, c.id == data::ids::kObp ? "ILOSC" : "STANAKT");
    ASSERT_NE(qty, nullptr);
    EXPECT_EQ(qty->len, c.qty);
    EXPECT_EQ(qty->dec, c.qty_dec);
    // The pointer comparison proves SWW's position. It is the first field for most tables and the
    // ninth (index 8) for turnover lines.
    EXPECT_EQ(FieldOf(*t, "SWW"), &t->fields()[c.sww_at]) << "in front of the dictionary's list";
    if (c.id != data::ids::kKc) {
      EXPECT_EQ(f.areas().table(data::ids::kKc), nullptr) << "the product cards read are closed";
    }
  }
}

// An unknown id shows its message and waits for ENTER or ESC, which the "{Enter}" script supplies.
// With E the same failure records no wait.
TEST(OpenTest, UnknownTables) {
  DataFixture f("{Enter}");
  EXPECT_FALSE(VELTOPEN(f.session(), 999));
  EXPECT_TRUE(f.shell().EverShown("Próba otwarcia nieznanego zbioru !"));
  EXPECT_TRUE(f.shell().EverShown("Naciśnij ENTER lub ESC"));
  DataFixture silent;
  EXPECT_FALSE(VELTOPEN(silent.session(), 999, {}, "E"));
  EXPECT_TRUE(silent.shell().waits().empty());
}

// After a plain open and one skip, O must return the same Table object at the same record. It must
// select kKlr again even though area 5 was selected meanwhile, draw nothing, and leave both the
// DBF and NTX bytes unchanged.
TEST(OpenTest, ModeOTouchesNothingOnceTheTableIsOpenAndChecked) {
  DataFixture f;
  MakeKlr(f);
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr));
  xb::Table* first = f.areas().table(kKlr);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->Skip(1).ok());
  const uint32_t at = first->RecNo();
  f.areas().Select(5);
  f.shell().con().Flush();
  const std::string dbf = ReadAll(f.File("04_BA0", "KLRODZAJ.DBF"));
  const std::string ntx = ReadAll(f.File("04_BA0", "KLRRODZA.NTX"));

  ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "O"));
  EXPECT_EQ(f.areas().table(kKlr), first) << "not reopened";
  EXPECT_EQ(first->RecNo(), at) << "not moved";
  EXPECT_EQ(f.areas().selected(), kKlr);
  EXPECT_FALSE(f.shell().screen().HasDamage());
  EXPECT_EQ(ReadAll(f.File("04_BA0", "KLRODZAJ.DBF")), dbf);
  EXPECT_EQ(ReadAll(f.File("04_BA0", "KLRRODZA.NTX")), ntx);

  // Forgotten checks make O open and check again.
  ERASECHECKED(f.session());
  // Once the checks are forgotten, ERRRETFILE gives "" for the area. O then opens a new Table and
  // records the full shown name as checked.
  EXPECT_EQ(ERRRETFILE(f.session(), kKlr), "");
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "O"));
  EXPECT_NE(f.areas().table(kKlr), first);
  EXPECT_EQ(ERRRETFILE(f.session(), kKlr), "\\DANE\\KL\\KLRODZAJ.DBF");
  // Mode C: checked, indexed and closed again.
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "IC"));
  EXPECT_EQ(f.areas().table(kKlr), nullptr);
}

TEST(OpenTest, IndexesAreCheckedAgainstTheDictionary) {
  const struct {
    const char* key;
    const char* for_cond;
    bool rebuilt;
  } cases[] = {
      {"field->kod", "field->sprzedaz", false},  // letter case only
      {"FIELD->KOD", "FIELD->SPRZEDAZ", false},
      {"FIELD->NAZWA", "FIELD->SPRZEDAZ", true},  // another key
      {"FIELD->KOD", "", true},                   // the dictionary's FOR is missing
      {"FIELD->KOD", "FIELD->ZWROTOPAK", true},   // another FOR
  };
  for (const auto& c : cases) {
    DataFixture f;
    MakeCurrent(f, kJorg, {{"KOD", 'C', 4, 0}, {"NAZWA", 'C', 30, 0}},
                {{{"KOD", C("M001")}, {"SPRZEDAZ", xb::Value::Logical(true)}},
                 {{"KOD", C("M002")}, {"SPRZEDAZ", xb::Value::Logical(false)}}});
    // Every index current but the one under test, JORGS.NTX.
    ASSERT_TRUE(VELTOPEN(f.session(), kJorg, {}, "C"));
    const std::string jorgs = f.File("08_KJO", "JORGS.NTX");
    {
      auto t = xb::Table::Open(f.File("08_KJO", "JORG.DBF"));
      ASSERT_TRUE(t.ok());
      xb::IndexOptions o;
      o.key_expr = c.key;
      o.for_expr = c.for_cond;
      ASSERT_TRUE((*t)->CreateIndex(jorgs, o).ok());
    }
    // The bytes taken here, compared after the open, tell whether JORGS.NTX was rewritten.
    const std::string before = ReadAll(jorgs);
    ASSERT_TRUE(VELTOPEN(f.session(), kJorg)) << c.key << " for " << c.for_cond;
    xb::Table* t = f.areas().table(kJorg);
    // Four orders, of which order 3 is JORGS.
    EXPECT_EQ(t->OrderCount(), 4);
    EXPECT_EQ(ReadAll(jorgs) != before, c.rebuilt) << c.key << " for " << c.for_cond;
    if (c.rebuilt) {
      EXPECT_EQ(t->OrderKey(3), "FIELD->KOD");
      EXPECT_EQ(t->OrderFor(3), "FIELD->SPRZEDAZ");
    }
    ASSERT_TRUE(t->SetOrder(3).ok());
    ASSERT_TRUE(t->GoTop().ok());
    EXPECT_EQ(t->Get("KOD").str(), "M001");
    ASSERT_TRUE(t->Skip(1).ok());
    // With FOR SPRZEDAZ, only M001 (true) is in the order, so one skip reaches Eof.
    EXPECT_TRUE(t->Eof()) << "only the warehouses that sell";
  }
}

TEST(OpenTest, AnIndexInUseElsewhereCannotBeRebuilt) {
  DataFixture f("{Enter}");
  MakeKlr(f);
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "C"));
  const std::string ntx = f.File("04_BA0", "KLRNAZWA.NTX");
  ChildProcess other([&](Channel& ch) {
    auto held = xb::OsFile::Open(ntx, xb::ShareMode::kShared, true, xb::sub::kOpenIndex);
    if (!held.ok()) return 1;
    ch.Send('o');
    ch.Wait();
    return 0;
  });
  ASSERT_EQ(other.channel().Wait(), 'o');
  EXPECT_FALSE(VELTOPEN(f.session(), kKlr, {}, "I"));
  EXPECT_TRUE(f.shell().EverShown("Błąd tworzenia indeksów zbioru \\DANE\\KL\\KLRODZAJ.DBF"));
  EXPECT_TRUE(f.shell().EverShown("Skasowanie starego zbioru indeksowego"));
  EXPECT_TRUE(f.shell().EverShown("\\DANE\\KL\\KLRNAZWA.NTX nie jest możliwe"));
  EXPECT_TRUE(f.shell().EverShown("Prawdopodobnie zbiór w użyciu"));
  EXPECT_TRUE(std::filesystem::exists(ntx));
  EXPECT_EQ(f.areas().table(kKlr), nullptr);
  other.channel().Send('x');
  EXPECT_EQ(other.Join(), 0);
}

// An index file that stays for another reason than another station's hold
// (a read-only file or directory) is reported with the system's reason; the
// operator would otherwise look for a station that is not there.
TEST(OpenTest, AnIndexThatCannotBeErasedForAnotherReasonSaysWhy) {
  // Runs twice: with the index file read-only and with its directory read-only. WithoutOverride
  // sets aside root's power to erase anyway, and the test is skipped when that cannot be done. The
  // reason follows OsPart's format: code 13, then the text in DOS(...). No hint of another station
  // may appear.
  struct Case {
    const char* name;
    bool directory;
  };
  for (const Case& c : {Case{"read-only index file", false}, Case{"read-only directory", true}}) {
    SCOPED_TRACE(c.name);
    DataFixture f("{Enter}");
    MakeKlr(f);
    ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "C"));
    const std::string ntx = f.File("04_BA0", "KLRNAZWA.NTX");
    ReadOnly locked(c.directory ? DirName(ntx) : ntx);
    ASSERT_TRUE(locked.ok());
    WithoutOverride rights;
    if (!rights.ok()) GTEST_SKIP() << "root's power over file rights cannot be set aside here";
    EXPECT_FALSE(VELTOPEN(f.session(), kKlr, {}, "I"));
    EXPECT_TRUE(f.shell().EverShown("Błąd tworzenia indeksów zbioru \\DANE\\KL\\KLRODZAJ.DBF"));
    EXPECT_TRUE(f.shell().EverShown("Skasowanie starego zbioru indeksowego"));
    EXPECT_TRUE(f.shell().EverShown("Błąd systemu 13 DOS(Permission denied)"));
    EXPECT_FALSE(f.shell().EverShown("Prawdopodobnie zbiór w użyciu"));
    EXPECT_FALSE(f.shell().EverShown("z innego stanowiska"));
    EXPECT_TRUE(std::filesystem::exists(ntx));
    EXPECT_EQ(f.areas().table(kKlr), nullptr);
  }
}

// Four scenarios for the directory lock. The first script is Enter on "Powtórz", then Right and
// Enter on "Przerwij". That makes three waits, each showing the question.
TEST(OpenTest, ALockedDirectoryIsAskedAboutUntilFreeOrGivenUp) {
  const std::string question = "Brak dostępu do katalogu zbioru: \\DANE\\KL\\KLRODZAJ.DBF";
  {
    // Held by another station: "Powtórz" asks again, "Przerwij" gives up.
    DataFixture f("{Enter}{Right}{Enter}");
    MakeKlr(f);
    ChildProcess other([&](Channel& ch) {
      PathLock lock = LOCKPATH(f.session(), "\\DANE\\KL\\");
      if (!lock) return 1;
      ch.Send('o');
      ch.Wait();
      return 0;
    });
    ASSERT_EQ(other.channel().Wait(), 'o');
    EXPECT_FALSE(ISPATHFREE(f.session(), "\\DANE\\KL\\"));
    EXPECT_FALSE(VELTOPEN(f.session(), kKlr));
    ASSERT_EQ(f.shell().waits().size(), 3u);
    for (int w = 0; w < 3; ++w) EXPECT_NE(f.shell().ScreenText(f.shell().WaitScreen(w)).find(question), std::string::npos);
    EXPECT_EQ(f.areas().table(kKlr), nullptr);
    // Skipping the lock test opens all the same.
    EXPECT_TRUE(VELTOPEN(f.session(), kKlr, {}, "L"));
    other.channel().Send('x');
    EXPECT_EQ(other.Join(), 0);
  }
  {
    // Released while the question is up: "Powtórz" opens.
    DataFixture f("{Enter}");
    MakeKlr(f);
    PathLock lock = LOCKPATH(f.session(), "\\DANE\\KL\\");
    ASSERT_TRUE(lock);
    // The lock is dropped the moment the question first waits. The Enter on "Powtórz" then finds
    // the directory free, and the unheld lock file is removed.
    f.shell().term().set_on_wait([&lock](const console::Screen&) { lock.reset(); });
    EXPECT_TRUE(VELTOPEN(f.session(), kKlr));
    EXPECT_FALSE(std::filesystem::exists(f.File("04_BA0", "PATHLOCK.$$$"))) << "the lock left behind goes";
  }
  {
    // A lock file nobody holds is no lock.
    DataFixture f;
    MakeKlr(f);
    // A lock file that no handle holds, written in lower case, raises no question.
    xb::testing::WriteAll(f.File("04_BA0", "pathlock.$$$"), "");
    EXPECT_TRUE(VELTOPEN(f.session(), kKlr));
    EXPECT_TRUE(f.shell().waits().empty());
  }
  {
    DataFixture f;
    MakeKlr(f);
    PathLock lock = LOCKPATH(f.session(), "\\DANE\\KL\\");
    // The lock held by this same session still blocks the open, and E fails without a dialog.
    EXPECT_FALSE(VELTOPEN(f.session(), kKlr, {}, "E")) << "silent: fails at once";
    EXPECT_TRUE(f.shell().waits().empty());
  }
}

TEST(OpenTest, ATableHeldExclusivelyElsewhereIsWaitedForThenReported) {
  // PRNTF is 1 s here. The countdown waits at 1, 0.5 and 0 s left, and the error follows, for 4
  // waits. Esc gives up at once, so only it and the error are counted. WaitLine(0, 24) reads the
  // bottom row of the first wait.
  const struct {
    const char* script;
    size_t waits;  // the countdown's steps, then the error
  } cases[] = {
      {"{Wait}{Wait}{Wait}{Enter}", 4},  // PRNTF of 1 s: at 1, 0.5 and 0 s left
      {"{Esc}{Enter}", 2},              // Esc gives up at once
  };
  for (const auto& c : cases) {
    DataFixture f(c.script);
    MakeKlr(f);
    const std::string dbf = f.File("04_BA0", "KLRODZAJ.DBF");
    ChildProcess other([&](Channel& ch) {
      xb::OpenOptions x;
      x.mode = xb::ShareMode::kExclusive;
      auto t = xb::Table::Open(dbf, x);
      if (!t.ok()) return 1;
      ch.Send('o');
      ch.Wait();
      return 0;
    });
    ASSERT_EQ(other.channel().Wait(), 'o');
    EXPECT_FALSE(VELTOPEN(f.session(), kKlr));
    ASSERT_EQ(f.shell().waits().size(), c.waits) << c.script;
    EXPECT_NE(f.shell().WaitLine(0, 24).find("Proszę czekać na dostęp do zbioru \\DANE\\KL\\KLRODZAJ.DBF ..."),
              std::string::npos);
    EXPECT_NE(f.shell().ScreenText(f.shell().WaitScreen(-1)).find("Błąd otwarcia zbioru \\DANE\\KL\\KLRODZAJ.DBF"),
              std::string::npos);
    // Row 24 must be empty again once the waiting ends.
    EXPECT_EQ(f.shell().Line(24), "") << "the bottom row is put back";
    other.channel().Send('x');
    EXPECT_EQ(other.Join(), 0);
  }
}

// The first list is expected to succeed and leave KLR open despite the unknown 999. The other two
// lists fail. Along the way, the failure message and the retry question must both appear.
TEST(OpenTest, OpenAllAsksToTryAgain) {
  DataFixture f("{Enter}N");
  MakeKlr(f);
  ASSERT_TRUE(VELTOPENALL(f.session(), {kKlr, 999}));
  EXPECT_NE(f.areas().table(kKlr), nullptr);
  EXPECT_FALSE(VELTOPENALL(f.session(), {999}));
  EXPECT_FALSE(VELTOPENALL(f.session(), {kKlr, kBranze}));
  EXPECT_TRUE(f.shell().EverShown("Niepoprawne otwarcie zbiorów danych!"));
  EXPECT_TRUE(f.shell().EverShown("Ponowić próbę?"));
}

// Short of file handles, the tables not asked for are closed first.
TEST(OpenTest, OpenAllFreesFileHandles) {
  DataFixture f;
  MakeKlr(f);
  MakeTable(f.File("08_KJO", "JORG.DBF"), {{"KOD", 'C', 4, 0}, {"NAZWA", 'C', 30, 0}, {"SPRZEDAZ", 'L', 1, 0},
                                           {"ZWROTOPAK", 'L', 1, 0}, {"UZYT", 'C', 30, 0}, {"MAGOP", 'C', 3, 0},
                                           {"BLOK", 'L', 1, 0}, {"APSION", 'L', 1, 0}, {"UWAGI", 'C', 50, 0},
                                           {"DOMYSLNY", 'L', 1, 0}});
  ASSERT_TRUE(VELTOPEN(f.session(), kJorg, {}, "C"));  // its indexes exist from now on
  ChildProcess child([&](Channel&) {
    if (!VELTOPEN(f.session(), kKlr)) return 1;
    // Room for five more descriptors: JORG and its four indexes need six.
    int limit = 0;
    // Scans descriptors from 0 upwards and counts the unused ones. The limit ends one past the
    // fifth free descriptor. For example, with 0–9 in use, 10 to 14 are free and the limit becomes
    // 15.
    for (int fd = 0, free = 0; free < 5; ++fd) {
      if (::fcntl(fd, F_GETFD) < 0) ++free;
      limit = fd + 1;
    }
    struct rlimit lim {};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = static_cast<rlim_t>(limit);
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return 2;
    if (!VELTOPENALL(f.session(), {kJorg}, "E")) return 3;
    if (f.areas().table(kKlr) != nullptr) return 4;
    return f.areas().table(kJorg) ? 0 : 5;
  });
  EXPECT_EQ(child.Join(), 0);
}

// Area 1 holds the shell's own help table from \QX\INSTAL. Closing by alias ignores letter case.
// The close_tables hook closes KLR but keeps area 1. VELTCLOSEALL closes area 1 by id and passes
// over an alias that is not open.
TEST(OpenTest, ClosingKeepsTheShellsAreas) {
  DataFixture f;
  MakeKlr(f);
  MakeTable(f.Host("\\QX\\INSTAL\\VELTHELP.DBF"),
            {{"POLE", 'C', 10, 0}, {"SYSTEM", 'N', 2, 0}, {"LINIA", 'C', 80, 0}, {"TEKST", 'M', 10, 0}});
  ASSERT_TRUE(VELTOPEN(f.session(), 1));
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr, "RODZ"));
  EXPECT_EQ(f.areas().Find("rodz"), kKlr);
  VELTCLOSE(f.session(), "rodz");
  EXPECT_EQ(f.areas().table(kKlr), nullptr);
  ASSERT_TRUE(VELTOPEN(f.session(), kKlr));
  ASSERT_TRUE(f.session().hooks().close_tables);
  f.session().hooks().close_tables();
  EXPECT_EQ(f.areas().table(kKlr), nullptr);
  EXPECT_NE(f.areas().table(1), nullptr);
  VELTCLOSEALL(f.session(), {1, std::string("nothing")});
  EXPECT_EQ(f.areas().table(1), nullptr);
}

}  // namespace
}  // namespace data
