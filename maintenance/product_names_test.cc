// New product names from a hand-made file (NEWNAME), run as a batch run
// runs it: the same lines in UTF-8 and in code page 852 rename the same
// cards, every line that cannot be taken is reported and changes nothing,
// a file in another encoding or no regular file changes nothing, and the
// run is undone from the journal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "checks/batch_check_io.h"
#include "checks/in_process_batch_testing.h"
#include "checks/module.h"
#include "data/data_testing.h"
#include "data/open.h"
#include "data/repair_journal.h"
#include "data/table_ids.h"
#include "maintenance/product_names.h"
#include "shell/shell_testing.h"
#include "xbase/cp852.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace maintenance {
namespace {

using data::testing::C;

class ProductNamesTest : public ::testing::Test {
 protected:
  // Members are set up in declaration order, so dir_ exists before cwd_ makes it the working
  // directory, and both exist before the data fixture.
  ProductNamesTest() : cwd_(dir_.path()) {
    // The drive_path hook is saved before the module is connected and put back afterwards, so the
    // tables are looked up in the fixture's directories whatever the module sets.
    const auto dirs = f_.session().hooks().drive_path;
    checks::ConnectModule(f_.session());
    f_.session().hooks().drive_path = dirs;
    f_.session().vars().Public("NSSS", C(""));
    // Four cards, in record order A-1, B-2, C-3 and A-10, which is the order Names() returns them
    // in. A-1 and A-10 share the start "A-", so the line with index "A-" shows that only a whole
    // index finds a card.
    data::testing::MakeCurrent(f_, data::ids::kKc, {{"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}},
                               {{{"SWW", C("A-1")}, {"NAZWA", C("Stara A")}},
                                {{"SWW", C("B-2")}, {"NAZWA", C("Stara B")}},
                                {{"SWW", C("C-3")}, {"NAZWA", C("Stara C")}},
                                {{"SWW", C("A-10")}, {"NAZWA", C("Stara A10")}}});
  }

  // Binary mode keeps the bytes exactly as given, with CR LF line ends and code page 852 letters
  // unchanged.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_.path() + "/" + name, std::ios::binary) << bytes;
  }

  // The file is run as a batch run with the answer "plik" and apply set, so the changes are
  // written. report_ is rebuilt for each run, one line per report line, so the finds below see
  // only this run.
  checks::Outcome Run(const std::string& file) {
    checks::BatchSettings settings;
    settings.answers = {{"plik", file}};
    settings.apply = true;
    const checks::testing::InProcessRun ran = checks::testing::RunAsBatch(f_.session(), ProductNamesImport(), settings);
    report_.clear();
    for (const std::string& l : ran.report) report_ += l + "\n";
    return ran.outcome;
  }

  // NAZWA + "|" + NAZWA1 of every card, in UTF-8, trimmed.
  std::vector<std::string> Names() {
    // Reads KC.DBF of key 05_BA1 record by record. For an all-blank field, find_last_not_of gives
    // npos, npos + 1 wraps to 0 and erase empties the string. Both fields are converted from code
    // page 852, so the expectations can be written in UTF-8.
    std::vector<std::string> out;
    auto t = data::testing::Inspect(f_.File("05_BA1", "KC.DBF"));
    // When Inspect yields nothing, the `t &&` test stops the loop at once and the result is empty.
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      std::string a = t->Get("NAZWA").str(), b = t->Get("NAZWA1").str();
      a.erase(a.find_last_not_of(' ') + 1);
      b.erase(b.find_last_not_of(' ') + 1);
      out.push_back(xb::cp852::ToUtf8(a) + "|" + xb::cp852::ToUtf8(b));
    }
    return out;
  }

  xb::testing::TempDir dir_;
  shell::testing::InDirectory cwd_;
  data::testing::DataFixture f_;
  std::string report_;
};

// The lines of the file, in UTF-8; `cp852` gives the file in code page 852.
std::string NamesFile(bool cp852) {
  const std::string long_name = "Wiertarka udarowa z regulacją obrotów i zestawem wierteł do betonu";
  const std::string too_long = long_name + " oraz walizką transportową i zapasowym akumulatorem";
  std::string text = "  A-1 \tMłotek ślusarski żółty  \r\n"  // renamed, blanks trimmed
                     "B-2 Piła bez tabulatora\r\n"           // no TAB
                     "ZZZ\tNieznany towar\r\n"               // no such card
                     "A-\tZa krótki indeks\r\n"              // only the start of A-1's index
                     "C-3\t" + too_long + "\r\n"             // beyond NAZWA and NAZWA1
                     "\r\n"
                     "B-2\t" + long_name + "\r\n";           // over two lines at a word
  text += cp852 ? "C-3\tKabel\x01" "zasilający\r\n" : "C-3\tKabel 5€ zasilający\r\n";
  // The whole text, CR LF ends included, is converted, so both files hold the same lines in their
  // own encoding.
  return cp852 ? xb::cp852::FromUtf8(text) : text;
}

class ProductNamesEncodingTest : public ProductNamesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProductNamesEncodingTest, EachLineIsTakenOrReportedAlikeInBothEncodings) {
  {
    const bool cp852 = GetParam();
    const std::string file = cp852 ? "NAZWY852.TXT" : "NAZWYUTF.TXT";
    Write(file, NamesFile(cp852));
    ASSERT_EQ(Run(file), checks::Outcome::kFound) << report_;
    EXPECT_EQ(Names(), (std::vector<std::string>{"Młotek ślusarski żółty|",
                                                 "Wiertarka udarowa z regulacją obrotów i|zestawem wierteł do betonu",
                                                 "Stara C|", "Stara A10|"}));
    for (const char* line : {"Wiersz 2: brak znaku TAB", "Wiersz 3: brak kartoteki indeksu ZZZ",
                             "Wiersz 4: brak kartoteki indeksu A-", "Wiersz 5: nazwa nie mieści się",
                             "Wiersz 8: znaki spoza strony kodowej 852",
                             "Zmieniono nazwy dla          2 produktów"}) {
      EXPECT_NE(report_.find(line), std::string::npos) << line << "\n" << report_;
    }
    EXPECT_EQ(report_.find("Wiersz 1:"), std::string::npos) << report_;
    EXPECT_EQ(report_.find("Wiersz 6:"), std::string::npos) << "an empty line is no error\n" << report_;
  }
}

// false writes the UTF-8 file and true the code page 852 one; the cases are named Utf8 and Cp852.
INSTANTIATE_TEST_SUITE_P(Encodings, ProductNamesEncodingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Cp852" : "Utf8"; });

// Every case must end with kNothingFound, a count of 0 and the same names. The cases are a file in
// another encoding, a file with NUL bytes, a missing file, a directory, a FIFO and a path leading
// out of the directory.
TEST_F(ProductNamesTest, NoFileInAnotherEncodingOrThatIsNoRegularFileChangesAName) {
  const std::vector<std::string> before = Names();
  // "Młotek żółty" in Windows-1250.
  Write("WIN1250.TXT", "A-1\tM\xB3otek \xBF\xF3\xB3ty\r\nB-2\tPi\xB3" "a\r\n");
  // The length 12 is given because the literal holds NUL bytes and a const char* constructor would
  // stop at the first one: 2 + 4 + 6 bytes.
  Write("UTF16.TXT", std::string("\xFF\xFE" "A\0-\0" "1\0\t\0X\0", 12));
  std::filesystem::create_directory(dir_.path() + "/KATALOG");
  // A FIFO is no regular file, and opening one for reading waits for a writer. The run has to
  // report it as unreadable.
  ASSERT_EQ(::mkfifo((dir_.path() + "/KOLEJKA").c_str(), 0600), 0);
  const struct {
    const char* file;
    const char* reported;
  } cases[] = {
      {"WIN1250.TXT", "nie jest zapisany w UTF-8 ani w stronie kodowej 852"},
      {"UTF16.TXT", "nie jest zapisany w UTF-8 ani w stronie kodowej 852"},
      {"BRAK.TXT", "Nie można odczytać zbioru BRAK.TXT"},
      {"KATALOG", "Nie można odczytać zbioru KATALOG"},
      {"KOLEJKA", "Nie można odczytać zbioru KOLEJKA"},
      {"../../etc/passwd", "Nie można odczytać zbioru"},
  };
  // The same fixture serves all cases, so each run is checked against the names taken once before
  // the first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Run(c.file), checks::Outcome::kNothingFound) << report_;
    EXPECT_NE(report_.find(c.reported), std::string::npos) << report_;
    EXPECT_NE(report_.find("Zmieniono nazwy dla          0 produktów"), std::string::npos) << report_;
    EXPECT_EQ(Names(), before);
  }
}

TEST_F(ProductNamesTest, TheRunIsUndoneFromTheJournal) {
  const std::vector<std::string> before = Names();
  // The line ends here are LF only. A-1 is named twice, so the second line must overwrite the
  // first within one run.
  Write("N.TXT", "A-1\tNowa A\nA-1\tNowsza A\nC-3\tNowa C\n");
  ASSERT_EQ(Run("N.TXT"), checks::Outcome::kFound) << report_;
  EXPECT_EQ(Names(), (std::vector<std::string>{"Nowsza A|", "Stara B|", "Nowa C|", "Stara A10|"}))
      << "a later line of the same item wins";
  auto runs = data::ListRepairRuns(f_.session());
  // The whole file is one repair run, even with two writes to the same card.
  ASSERT_TRUE(runs.ok() && runs->size() == 1);
  auto undone = data::UndoRepairRun(f_.session(), runs->front().run);
  ASSERT_TRUE(undone.ok()) << undone.status().ToString();
  EXPECT_TRUE(undone->refused.empty());
  EXPECT_EQ(Names(), before);
}

// From the menu: the name typed in the box (in capitals, as its picture
// makes it) finds the file whatever the case of its name.
TEST_F(ProductNamesTest, TheMenusBoxTakesTheFileName) {
  // The file name is in lower case while the box gives capitals. The queued keys type the name,
  // confirm it and then confirm the closing message.
  Write("nowe.txt", "B-2\tNowa B\r\n");
  f_.shell().Keys("{Wait}nowe.txt{Enter}{Wait}{Enter}");
  // The callback is called directly with an empty argument list, as a menu call would make it.
  const shell::Callback* run = f_.session().callbacks().Find("NEWNAME");
  ASSERT_NE(run, nullptr);
  std::vector<xb::Value> args;
  (*run)(f_.session(), args);
  EXPECT_TRUE(f_.shell().EverShown("Podaj nazwe zbioru"));
  EXPECT_TRUE(f_.shell().EverShown("Zmieniono nazwy dla          1 produktów"));
  // Index 1 is the second card, B-2.
  EXPECT_EQ(Names()[1], "Nowa B|");
}

TEST(ProductNamesSplitTest, NamesWrapAtWordsAndRowsSplitAtTabs) {
  // With width 6, "ala ma" fills one line exactly. "abcdefghij", longer than 4, is cut into "abcd"
  // and "efgh", and "ij x" fits in the last 4. All blanks give no lines.
  EXPECT_EQ(WrapWords("ala ma kota", 6), (std::vector<std::string>{"ala ma", "kota"}));
  EXPECT_EQ(WrapWords("abcdefghij x", 4), (std::vector<std::string>{"abcd", "efgh", "ij x"}));
  EXPECT_EQ(WrapWords("   ", 4), std::vector<std::string>{});
  // The first line loses its leading " \t " and keeps the final TAB, because only blanks are
  // trimmed at the end. Split at TABs it gives "A", "b c" and an empty last field.
  EXPECT_EQ(SplitRows(" \t A \t b c \t\r\nX\t\n"),
            (std::vector<std::vector<std::string>>{{"A", "b c", ""}, {"X", ""}}));
  // The source is UTF-8, so "Zwykły" has a valid character beyond ASCII. Plain ASCII counts as
  // code page 852. The last bytes are the Windows-1250 letters of the comment above.
  EXPECT_EQ(DetectEncoding("A\tZwykły"), TextEncoding::kUtf8);
  EXPECT_EQ(DetectEncoding(xb::cp852::FromUtf8("A\tZwykły łąka")), TextEncoding::kCp852);
  EXPECT_EQ(DetectEncoding("A\tplain"), TextEncoding::kCp852);
  EXPECT_EQ(DetectEncoding("A\tM\xB3otek \xBF\xF3\xB3ty"), TextEncoding::kOther);
}

}  // namespace
}  // namespace maintenance
