// Numbering of documents from the registry: successors over carries,
// letters and widths, the overflow question, typed numbers, issuing,
// giving back and recording numbers.
#include "maintenance/document_numbers.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "data/open.h"
#include "maintenance/document_numbers_testing.h"
#include "xbase/table_testing.h"

namespace maintenance {
namespace {

using data::testing::DataFixture;
using testing::Document;
using testing::Header;
using testing::MakeNumbering;
using testing::RegistryRows;
using testing::Series;

// Tests of the numbering routines, each run against a fresh data fixture whose scripted keys
// answer any question shown. The registry, pending and posted headers are built in areas 80, 78
// and 76 by MakeNumbering, and Document sets the caller's series. Each case then reads the
// registry back as "key|number" rows through RegistryRows. kEsc, the single character kNoNumber,
// is what NOWY_NR returns whenever issuing stops.
const std::string kEsc(1, kNoNumber);

// One successor case: step is +1 or -1, and keys script the operator's answers to the overflow
// question.
struct NextCase {
  std::string number;
  int step;
  std::string keys;  // the operator's answers
  std::string next;
  std::string shown;  // a text the question shows ("" for no question)
};

// The blanks in "PZ  12" become zeros, giving "PZ0013". A number without digits ("ABC") comes back
// unchanged with no question. On overflow the slash is dropped and the width may reach ten
// characters: "15/9999999" is proposed as "1500000001".
TEST(DocumentNumbersTest, NextNumberOverCarriesLettersWidthsAndOverflow) {
  const NextCase cases[] = {
      {"15/0000123", 1, "", "15/0000124", ""},
      {"15/0000199", 1, "", "15/0000200", ""},
      {"PZ  12", 1, "", "PZ0013", ""},
      {"15/0000124", -1, "", "15/0000123", ""},
      {"15/0000100", -1, "", "15/0000099", ""},
      {"A0099B/X", 1, "", "A0100B/X", ""},
      {"12345     ", 1, "", "12346     ", ""},
      {"ABC", 1, "", "ABC", ""},
      {"99", 1, "A", "100", "Proponuję nowy numer: 100"},
      {"999", 1, "A", "1000", "Proponuję nowy numer: 1000"},
      {"15/9999999", 1, "A", "1500000001", "Proponuję nowy numer: 1500000001"},
      {"9999999999", 1, "A", "A000000001", "Proponuję nowy numer: A000000001"},
      {"999ABCD", 1, "R", "999ABCD", "Zaproponuj nowy numer"},
      {"15/9999999", 1, "R", "15/9999999", "Przepełnienie numeracji: 15/9999999"},
      {"99", 1, "{Esc}", "99", "Przepełnienie numeracji: 99"},
      // Modified: Enter keeps what the box holds, Esc the old number.
      {"99", 1, "M{Wait}{Enter}", "100", "Nowy numer początkowy:"},
      {"99", 1, "M{Home}AB123{Wait}{Enter}", "AB123", "Nowy numer początkowy:"},
      {"99", 1, "M{Wait}{Esc}", "99", "Nowy numer początkowy:"},
  };
  for (const NextCase& c : cases) {
    SCOPED_TRACE(c.number + " " + c.keys);
    DataFixture f(c.keys);
    EXPECT_EQ(NAST_NUM(f.session(), console::Text(c.number), c.step), c.next);
    // A case with no expected text must not have shown any wait screen at all; otherwise the last
    // screen is printed to help diagnose a failure.
    if (c.shown.empty()) EXPECT_TRUE(f.shell().waits().empty());
    else EXPECT_TRUE(f.shell().EverShown(c.shown)) << f.shell().ScreenText(f.shell().WaitScreen(-1));
  }
  // Without a proposal ("999ABCD"), the question only asks for a new number. Trailing blanks are
  // ignored, so "99        " is proposed as "100".
  EXPECT_EQ(OverflowProposal("999ABCD"), std::nullopt);
  EXPECT_EQ(OverflowProposal("99        "), "100");
}

// "A1B2C3" holds three digits but not in a row, so it fails; an empty or all-blank number gets the
// "must be filled" message instead.
TEST(DocumentNumbersTest, TypedNumberNeedsThreeDigitsInARow) {
  const struct {
    std::string number;
    bool ok;
    std::string message;
  } cases[] = {
      {"AB123", true, ""},
      {"123/15", true, ""},
      {"A1B2C3", false, "minimum 3 cyfry"},
      {"12", false, "minimum 3 cyfry"},
      {"", false, "Nr dokumentu musi być wypełniony."},
      {"          ", false, "Nr dokumentu musi być wypełniony."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    DataFixture f("{Enter}");
    EXPECT_EQ(F_NRDOK1(f.session(), c.number), c.ok);
    if (!c.message.empty()) EXPECT_TRUE(f.shell().EverShown(c.message));
    else EXPECT_TRUE(f.shell().waits().empty());
  }
}

// The registry key is "M", warehouse "  1", the type and a direction the code derives from the
// type and the document's own sign. For example, PZ with "-" gives "+", WZ with "+" gives "-", and
// MM maps "-" to a blank.
TEST(DocumentNumbersTest, SeriesKeyFollowsTheType) {
  const struct {
    std::string type, own, direction;
  } cases[] = {{"PZ", "-", "+"}, {"MW", " ", "+"}, {"WZ", "+", "-"}, {"RS", " ", "-"}, {"MM", "+", "+"},
               {"MM", "-", " "}, {"PC", "+", " "}, {"IN", "-", "-"}, {"IW", "+", "+"}, {"NK", "-", "-"}};
  for (const auto& c : cases) {
    DataFixture f;
    Document(f.session(), c.type, c.own);
    const maintenance::Series s = UST_KLNR(f.session());
    EXPECT_EQ(s.key, "M  1" + c.type + c.direction) << c.type << c.own;
    EXPECT_EQ(s.direction, c.direction) << c.type << c.own;
  }
}

// tm_year counts from 1900, so 2025 gives 125, and 125 % 100 prints as "25".
std::string YearDigits() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", local.tm_year % 100);
  return buf;
}

// An empty registry starts the series at year/0000001 and appends a record with flag N.
TEST(DocumentNumbersTest, NewSeriesStartsAtTheYearOrTheWarehouseMonth) {
  {
    DataFixture f;
    MakeNumbering(f, {});
    Document(f.session(), "PZ", "+");
    EXPECT_EQ(NOWY_NR(f.session()), YearDigits() + "/0000001");
    EXPECT_EQ(RegistryRows(f), std::vector<std::string>{"M  1PZ+N|" + YearDigits() + "/0000001"});
  }
  {
    // The seeded record is deleted and blanked, and its index file is removed. With MKCMC "2503",
    // the number starts from the month's first two digits, "25".
    DataFixture f;
    // A deleted record first in the index is taken again.
    MakeNumbering(f, {Series("", "", "", "")});
    {
      auto t = xb::Table::Open(f.File("05_DO1", "DOKNR.DBF"), xb::testing::kExclusive);
      ASSERT_TRUE(t.ok());
      ASSERT_TRUE((*t)->GoTo(1).ok() && (*t)->Put("WYR", data::testing::C("")).ok() && (*t)->Delete().ok());
      ASSERT_TRUE((*t)->Close().ok());
      std::filesystem::remove(f.File("05_DO1", "DOKNR.NTX"));
    }
    Document(f.session(), "IW", "-");
    f.session().vars().Public("MKCMC", data::testing::C("2503"));
    EXPECT_EQ(NOWY_NR(f.session()), "25/0000001");
    EXPECT_EQ(RegistryRows(f), std::vector<std::string>{"M  1IW-N|25/0000001"});
  }
}

// The registry holds 4, a pending PZ+ carries 5 and a posted one carries 6, so issuing walks
// 4→5→6→7. The pending WZ carrying 7 is of another series and does not block it.
TEST(DocumentNumbersTest, IssuingSkipsNumbersDocumentsCarryAndLeavesTheCallerWhereItWas) {
  DataFixture f;
  MakeNumbering(f, {Series("PZ", "+", "15/0000004"), Series("PZ", "+", "15/0000002", "Z")},
                {Header("PZ", "+", "15/0000005"), Header("WZ", "-", "15/0000007"), Header("MM", "-", "15/0000021")},
                {Header("PZ", "+", "15/0000006"), Header("MM", " ", "15/0000020")});
  Document(f.session(), "PZ", "+");
  // The caller's area and record position are set here and must be the same after NOWY_NR returns.
  ASSERT_TRUE(data::VELTOPEN(f.session(), 78));
  ASSERT_TRUE(f.areas().table(78)->GoTo(2).ok());
  EXPECT_EQ(NOWY_NR(f.session()), "15/0000007");
  EXPECT_EQ(RegistryRows(f), (std::vector<std::string>{"M  1PZ+N|15/0000007", "M  1PZ+Z|15/0000002"}));
  EXPECT_EQ(f.areas().selected(), 78);
  EXPECT_EQ(f.areas().table(78)->RecNo(), 2u);
  EXPECT_EQ(f.areas().table(80), nullptr) << "the registry is closed again when the caller had it closed";
  // A series key given by the caller.
  EXPECT_EQ(NOWY_NR(f.session(), "M  1PZ+"), "15/0000008");
  // Posted documents first for a caller on the turnovers; an MM issue is
  // also looked for under a blank direction.
  f.session().vars().Public("RODZ_DOK", data::testing::C("O"));
  // SPR_NUM returns true only for a free number. Here 20 is posted as MM with a blank direction
  // and 21 is pending MM "-", so 22 is the first free number.
  Document(f.session(), "MM", "-");
  EXPECT_FALSE(SPR_NUM(f.session(), "15/0000020"));
  EXPECT_FALSE(SPR_NUM(f.session(), "15/0000021"));
  EXPECT_TRUE(SPR_NUM(f.session(), "15/0000022"));
}

// "R" declines the overflow and Enter dismisses the message; in both cases the stored number must
// stay as it was.
TEST(DocumentNumbersTest, IssuingStopsWithTheRegistryUnchanged) {
  const struct {
    std::string name;
    std::string stored;
    std::string keys;
    std::string message;
  } cases[] = {
      {"no digits", "ABC", "{Enter}", "Zła struktura numeru: ABC"},
      {"declined overflow", "15/9999999", "R{Enter}", "Zła struktura numeru: 15/9999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataFixture f(c.keys);
    MakeNumbering(f, {Series("PZ", "+", c.stored)});
    Document(f.session(), "PZ", "+");
    EXPECT_EQ(NOWY_NR(f.session()), kEsc);
    EXPECT_TRUE(f.shell().EverShown(c.message));
    EXPECT_EQ(RegistryRows(f), std::vector<std::string>{"M  1PZ+N|" + c.stored});
  }
}

// The index still files the record under warehouse "  1" while the record now says "  2", so the
// key check fails and issuing stops. The registry keeps the edited record untouched.
TEST(DocumentNumbersTest, DamagedSeriesKeyStopsIssuing) {
  DataFixture f("{Enter}");
  MakeNumbering(f, {Series("PZ", "+", "15/0000004")});
  {
    // The record changes behind the index's back.
    auto t = xb::Table::Open(f.File("05_DO1", "DOKNR.DBF"), xb::testing::kExclusive);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE((*t)->GoTo(1).ok() && (*t)->Put("MAGAZYN", data::testing::C("  2")).ok());
    ASSERT_TRUE((*t)->Close().ok());
  }
  Document(f.session(), "PZ", "+");
  EXPECT_EQ(NOWY_NR(f.session()), kEsc);
  EXPECT_TRUE(f.shell().EverShown("Błąd w numeracji. Przeindeksuj zbiory!"));
  EXPECT_EQ(RegistryRows(f), std::vector<std::string>{"M  2PZ+N|15/0000004"});
}

// The child process locks the whole registry file and sends 'h' only once it holds the lock. The
// operator waits twice and then presses Esc; 'q' lets the child release the file and exit with 0.
TEST(DocumentNumbersTest, EscWhileAnotherStationHoldsTheRegistry) {
  DataFixture f("{Wait}{Wait}{Esc}");
  MakeNumbering(f, {Series("PZ", "+", "15/0000004")});
  const std::string path = f.File("05_DO1", "DOKNR.DBF");
  xb::testing::ChildProcess holder([path](xb::testing::Channel& ch) {
    auto t = xb::Table::Open(path);
    auto locked = t.ok() ? (*t)->LockFile() : xb::Result<bool>(false);
    ch.Send(locked.ok() && *locked ? 'h' : 'x');
    ch.Wait();
    return 0;
  });
  ASSERT_EQ(holder.channel().Wait(), 'h');
  Document(f.session(), "PZ", "+");
  EXPECT_EQ(NOWY_NR(f.session()), kEsc);
  EXPECT_TRUE(f.shell().EverShown("Proszę czekać na dostęp do zbioru"));
  holder.channel().Send('q');
  EXPECT_EQ(holder.Join(), 0);
  EXPECT_EQ(RegistryRows(f), std::vector<std::string>{"M  1PZ+N|15/0000004"});
}

TEST(DocumentNumbersTest, GivingBackAndRecordingNumbers) {
  DataFixture f;
  MakeNumbering(f, {Series("PZ", "+", "15/0000007")});
  Document(f.session(), "PZ", "+");
  // Only the registry's current number is given back: 6 is below 7 and changes nothing, and an
  // empty number is ignored.
  ZWR_NR(f.session(), "15/0000006");  // not the last: nothing
  ZWR_NR(f.session(), "");
  EXPECT_EQ(RegistryRows(f), std::vector<std::string>{"M  1PZ+N|15/0000007"});
  ZWR_NR(f.session(), "15/0000007");
  EXPECT_EQ(RegistryRows(f), std::vector<std::string>{"M  1PZ+N|15/0000006"});

  // A registry past the old number (6 over 5) is left as it is, while one below it (6 under 7)
  // moves to the new number, 10. A series with no record yet, here WZ-, gets a new record.
  ZMIEN_NR(f.session(), "15/0000005", "15/0000003");  // the registry is further on
  ZMIEN_NR(f.session(), "", "15/0000003");
  EXPECT_EQ(RegistryRows(f), std::vector<std::string>{"M  1PZ+N|15/0000006"});
  ZMIEN_NR(f.session(), "15/0000007", "15/0000010");
  EXPECT_EQ(RegistryRows(f), std::vector<std::string>{"M  1PZ+N|15/0000010"});
  Document(f.session(), "WZ", "-");
  ZMIEN_NR(f.session(), "15/0000001", "15/0000002");
  EXPECT_EQ(RegistryRows(f), (std::vector<std::string>{"M  1PZ+N|15/0000010", "M  1WZ-N|15/0000002"}));
}

TEST(DocumentNumbersTest, OperationsAreFoundByName) {
  DataFixture f;
  // Registering exposes the seven routines by name, so the callback call with a character and a
  // numeric argument runs NAST_NUM: "15/0000124" stepped by -1 gives "15/0000123".
  ConnectDocumentNumbers(f.session());
  for (const char* name : {"NAST_NUM", "NOWY_NR", "SPR_NUM", "ZWR_NR", "ZMIEN_NR", "UST_KLNR", "F_NRDOK1"})
    EXPECT_TRUE(f.session().callbacks().Has(name)) << name;
  std::vector<xb::Value> args = {data::testing::C("15/0000124"), data::testing::N(-1)};
  EXPECT_EQ(f.session().callbacks().Find("NAST_NUM")->operator()(f.session(), args).str(), "15/0000123");
}

}  // namespace
}  // namespace maintenance
