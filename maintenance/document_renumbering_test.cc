// The renumbering of documents (NRDOKUM) and the removal of repeated lines
// of month 1501 (KAS1501) on a small data set, run as a batch run runs them
// (and KAS1501 from its menu item), then the tables read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "checks/batch_check_io.h"
#include "checks/module.h"
#include "data/data_testing.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "maintenance/document_numbers_testing.h"
#include "maintenance/document_renumbering.h"
#include "shell/shell_testing.h"
#include "stock/card_repair_testing.h"
#include "xbase/table_testing.h"

namespace maintenance {
namespace document_renumbering_test {
namespace {

using data::testing::C;
using data::testing::Inspect;
using data::testing::MakeCurrent;
using data::testing::N;
using data::testing::Record;
namespace ids = data::ids;

// The lines' fields: the document key (WYR through NRDOK), the counterpart's WYR1 and MAG1, the
// position, and the values KAS1501 compares.
const data::testing::Fields& LineKeys() {
  static const data::testing::Fields keys = {
      {"WYR", 'C', 1, 0},  {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0}, {"PRZYROZ", 'C', 1, 0},
      {"NRDOK", 'C', 10, 0}, {"WYR1", 'C', 1, 0},  {"MAG1", 'C', 3, 0},    {"POZYCJA", 'C', 4, 0},
      {"SWW", 'C', 10, 0}, {"ILOSC", 'N', 15, 4},  {"DATAKS", 'C', 4, 0}, {"DATAD", 'D', 8, 0}};
  return keys;
}

// A header: warehouse, type, direction, number, its MAG1 and NRFAKTURY.
Record Header(const char* wh, const char* type, const char* sign, const char* number, const char* mag1 = "",
              const char* reference = "") {
  // WYR and WYR1 are always "M"; MAG1 and NRFAKTURY stay empty unless the header is half of a
  // transfer.
  return {{"WYR", C("M")},          {"MAGAZYN", C(wh)}, {"RODZDOK", C(type)},        {"PRZYROZ", C(sign)},
          {"NRDOK", C(number)},     {"WYR1", C("M")},   {"MAG1", C(mag1)},           {"NRFAKTURY", C(reference)}};
}

Record Line(const char* wh, const char* type, const char* sign, const char* number, const char* pos,
            const char* mag1 = "") {
  // Every line has quantity 1 and month 2503, so none of them is a line of month 1501.
  return {{"WYR", C("M")},      {"MAGAZYN", C(wh)}, {"RODZDOK", C(type)}, {"PRZYROZ", C(sign)}, {"NRDOK", C(number)},
          {"WYR1", C("M")},     {"MAG1", C(mag1)},  {"POZYCJA", C(pos)},  {"SWW", C("A")},       {"ILOSC", N(1)},
          {"DATAKS", C("2503")}};
}

std::string Trimmed(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

class RenumberingTest : public ::testing::Test {
 protected:
  // drive_path is saved and put back around ConnectModule, so connecting the module does not
  // replace the directories the fixture set.
  RenumberingTest() : cwd_(dir_.path()) {
    auto directories = f_.session().hooks().drive_path;
    checks::ConnectModule(f_.session());
    f_.session().hooks().drive_path = directories;
    f_.session().vars().Public("NSSS", C(""));
  }

  // The case's tables, none of the last case's files left.
  void Make(const std::vector<Record>& registry, const std::vector<Record>& headers, const std::vector<Record>& lines) {
    // Every file in the tables' directory, indexes included, is removed, so a case never sees the
    // files of the one before it; the lines' table is closed first.
    data::VELTCLOSE(f_.session(), ids::kObp);
    const std::string dir = std::filesystem::path(File(ids::kOb)).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove(entry.path());
    MakeCurrent(f_, ids::kNr, testing::RegistryKeys(), registry);
    MakeCurrent(f_, ids::kOb, testing::HeaderKeys(), headers);
    MakeCurrent(f_, ids::kObp, LineKeys(), lines);
    // Each table must open in mode "E"; it is closed again so the run under test opens it itself.
    for (int id : {ids::kNr, ids::kOb, ids::kObp}) {
      EXPECT_TRUE(data::VELTOPEN(f_.session(), id, {}, "E")) << id;
      data::VELTCLOSE(f_.session(), id);
    }
  }

  // Runs the check as a batch run with --apply and these answers.
  checks::Outcome Run(const checks::CheckSpec& spec, std::map<std::string, std::string> answers, bool apply = true) {
    checks::BatchSettings settings;
    settings.answers = std::move(answers);
    settings.apply = apply;
    // A wait of 0 seconds keeps the run from waiting on a record another station holds.
    settings.wait_seconds = 0;
    // What the batch I/O writes to its error stream is gathered in a temporary file and read back
    // into told_ after the run.
    std::FILE* err = std::tmpfile();
    // The data layer and the numbering ask through the session, as in a
    // batch run of the program.
    io_ = std::make_shared<checks::BatchCheckIo>(f_.session(), spec, settings, err, nullptr);
    f_.session().set_io(io_);
    const checks::Outcome outcome = spec.run(f_.session(), *io_);
    std::rewind(err);
    char buf[4096];
    told_.clear();
    while (std::fgets(buf, sizeof buf, err)) told_ += buf;
    std::fclose(err);
    report_ = io_->result().report;
    return outcome;
  }

  checks::Outcome Renumber(const char* wh, const char* type, const char* sign, const char* from, const char* to,
                           const char* start, std::map<std::string, std::string> more = {}) {
    // The answers are given under the names of the check's prompts. Because insert keeps keys
    // already present, extra answers such as przepelnienie can only add prompts, never replace
    // these.
    std::map<std::string, std::string> answers = {{"typ", type}, {"znak", sign}, {"magazyn", wh},
                                                  {"od", from},  {"do", to},     {"nowy", start}};
    answers.insert(more.begin(), more.end());
    return Run(DocumentRenumbering(), answers);
  }

  // The host path of a table's file. The entry is prepared before its directory is read, and the
  // id must be known, as the optional is dereferenced.
  std::string File(int id) {
    std::optional<data::Entry> e = data::VELTFILE(f_.session(), id);
    data::VELTPREPARE(f_.session(), *e);
    return f_.Host(e->directory + e->file);
  }

  // Each record as "[*]MAG/TYPE+/NUMBER[/rest]", the rest being NRFAKTURY
  // of a header (when filled) and POZYCJA of a line.
  std::vector<std::string> Rows(int id) {
    std::vector<std::string> out;
    auto t = Inspect(File(id));
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      std::string s = (t->Deleted() ? "*" : "") + shell::Trim(t->Get("MAGAZYN").str()) + "/" +
                      t->Get("RODZDOK").str() + t->Get("PRZYROZ").str() + "/" + Trimmed(t->Get("NRDOK").str());
      // A header's rest is NRFAKTURY and a line's rest is POZYCJA; an empty rest adds no trailing
      // '/'.
      const std::string rest = id == ids::kOb ? Trimmed(t->Get("NRFAKTURY").str()) : shell::Trim(t->Get("POZYCJA").str());
      if (!rest.empty()) s += "/" + rest;
      out.push_back(s);
    }
    return out;
  }

  // True when any line of the check's report contains the text.
  bool Reported(const std::string& text) const {
    for (const std::string& l : report_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The report followed by what was written to the error stream, shown when an expectation fails.
  std::string ReportText() const {
    std::string all;
    for (const std::string& l : report_) all += l + "\n";
    return all + told_;
  }

  // Members are built in the order declared: the temporary directory first, then cwd_ enters it,
  // and only then the data fixture is created inside it.
  xb::testing::TempDir dir_;
  shell::testing::InDirectory cwd_;
  data::testing::DataFixture f_;
  std::shared_ptr<checks::BatchCheckIo> io_;
  std::string told_;
  std::vector<std::string> report_;
};

TEST_F(RenumberingTest, RangesRenumberedPassingOverTakenNumbersAndSettingTheRegistry) {
  const struct {
    const char* name;
    std::vector<Record> headers, lines;
    const char *wh, *type, *sign, *from, *to, *start;
    std::vector<std::string> after_headers, after_lines;
    const char* registry;  // NUMER of the series afterwards
  } cases[] = {
      {"the example: 102 taken, the second keeps its number, a number lower than the registry's",
       {Header("  1", "WZ", "-", "15/0000001"), Header("  1", "WZ", "-", "15/0000002"),
        Header("  1", "WZ", "-", "15/0000003"), Header("  1", "WZ", "-", "15/0000102")},
       {Line("  1", "WZ", "-", "15/0000001", "   1"), Line("  1", "WZ", "-", "15/0000001", "   2"),
        Line("  1", "WZ", "-", "15/0000002", "   1"), Line("  1", "WZ", "-", "15/0000003", "   1"),
        Line("  1", "WZ", "-", "15/0000102", "   1")},
       "1", "WZ", "-", "15/0000001", "15/0000003", "15/0000101",
       {"1/WZ-/15/0000101", "1/WZ-/15/0000002", "1/WZ-/15/0000103", "1/WZ-/15/0000102"},
       {"1/WZ-/15/0000101/1", "1/WZ-/15/0000101/2", "1/WZ-/15/0000002/1", "1/WZ-/15/0000103/1",
        "1/WZ-/15/0000102/1"},
       "15/0000103"},
      {"across a carry of the digits, old and new, a number without a document left free",
       {Header("  1", "PZ", "+", "15/0000998"), Header("  1", "PZ", "+", "15/0001000"),
        Header("  1", "PZ", "+", "15/0001001"), Header("  1", "PW", "+", "15/0000999")},
       {Line("  1", "PZ", "+", "15/0000998", "   1"), Line("  1", "PZ", "+", "15/0001001", "   1")},
       "1", "PZ", "+", "15/0000998", "15/0001001", "15/0000098",
       {"1/PZ+/15/0000098", "1/PZ+/15/0000100", "1/PZ+/15/0000101", "1/PW+/15/0000999"},
       {"1/PZ+/15/0000098/1", "1/PZ+/15/0000101/1"},
       "15/0000101"},
      {"numbers shorter than the field, moved down over their own old numbers",
       {Header("  1", "RW", "-", "A0101"), Header("  1", "RW", "-", "A0102")},
       {Line("  1", "RW", "-", "A0102", "   1")},
       "1", "RW", "-", "A0101", "A0102", "A0100",
       {"1/RW-/A0100", "1/RW-/A0101"},
       {"1/RW-/A0101/1"},
       "A0101"},
      {"moved up by one: a document is not moved on again to the next number",
       {Header("  1", "WZ", "-", "15/0000001"), Header("  1", "WZ", "-", "15/0000004")},
       {Line("  1", "WZ", "-", "15/0000001", "   1")},
       "1", "WZ", "-", "15/0000001", "15/0000004", "15/0000002",
       {"1/WZ-/15/0000002", "1/WZ-/15/0000005"},
       {"1/WZ-/15/0000002/1"},
       "15/0000005"},
      {"the issuing half of a transfer: the receiving half takes its new number",
       {Header("  1", "MM", "-", "15/0000001", "  2", "15/0000007"),
        Header("  2", "MM", "+", "15/0000007", "  1", "15/0000001XY")},
       {Line("  1", "MM", "-", "15/0000001", "   1", "  2"), Line("  2", "MM", "+", "15/0000007", "   1", "  1")},
       "1", "MM", "-", "15/0000001", "15/0000001", "15/0000050",
       {"1/MM-/15/0000050/15/0000007", "2/MM+/15/0000007/15/0000050XY"},
       {"1/MM-/15/0000050/1", "2/MM+/15/0000007/1"},
       "15/0000050"},
      {"the receiving half of a transfer: the issuing half takes its new number",
       {Header("  1", "MM", "-", "15/0000001", "  2", "15/0000007"),
        Header("  2", "MM", "+", "15/0000007", "  1", "15/0000001")},
       {Line("  2", "MM", "+", "15/0000007", "   1", "  1")},
       "2", "MM", "+", "15/0000007", "15/0000007", "15/0000020",
       {"1/MM-/15/0000001/15/0000020", "2/MM+/15/0000020/15/0000001"},
       {"2/MM+/15/0000020/1"},
       "15/0000020"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The series record gets the case's warehouse in its second field, padded to three characters
    // as the registry shows it.
    Record series = testing::Series(c.type, c.sign, "15/0000200");
    series[1].second = C(std::string("  ") + c.wh);
    // The PW+ series of the same warehouse has to come out unchanged, which the registry
    // comparison below checks.
    Make({series, testing::Series("PW", "+", "15/0000999")}, c.headers, c.lines);
    EXPECT_EQ(Renumber(c.wh, c.type, c.sign, c.from, c.to, c.start), checks::Outcome::kFound) << ReportText();
    EXPECT_EQ(Rows(ids::kOb), c.after_headers);
    EXPECT_EQ(Rows(ids::kObp), c.after_lines);
    // Case two (998 to 1001, start 098): 999 belongs to PW, so 099 stays free, 1000 becomes 100
    // and 1001 becomes 101; each old number keeps its offset from the start.
    EXPECT_EQ(testing::RegistryRows(f_),
              (std::vector<std::string>{std::string("M  ") + c.wh + c.type + c.sign + "N|" + c.registry,
                                        "M  1PW+N|15/0000999"}));
  }
}

// Declined: 1 becomes 9999998; 2 would become 9999999, which is taken, so it keeps its number; no
// number follows 9999999, so the rest of the range stays as it was. When the proposal is accepted,
// document 3 takes the proposed number, and so does the registry.
TEST_F(RenumberingTest, AnOverflowDeclinedEndsTheRunAndAcceptedGoesOnWithTheProposal) {
  const std::vector<Record> headers = {Header("  1", "WZ", "-", "15/0000001"), Header("  1", "WZ", "-", "15/0000002"),
                                       Header("  1", "WZ", "-", "15/0000003"), Header("  1", "WZ", "-", "15/9999999")};
  const struct {
    const char* name;
    const char *from, *to, *start, *answer;
    std::vector<std::string> after;
    const char* registry;
    const char* reported;
  } cases[] = {
      {"the new number overflows, declined", "15/0000001", "15/0000003", "15/9999998", "nie",
       {"1/WZ-/15/9999998", "1/WZ-/15/0000002", "1/WZ-/15/0000003", "1/WZ-/15/9999999"}, "15/9999999",
       "Nie wyznaczono numeru następnego po 15/9999999: nie przenumerowano dokumentów po nr 15/0000002 do nr "
       "15/0000003"},
      {"the new number overflows, the proposal accepted", "15/0000001", "15/0000003", "15/9999998", "tak",
       {"1/WZ-/15/9999998", "1/WZ-/15/0000002", "1/WZ-/1500000001", "1/WZ-/15/9999999"}, "1500000001",
       "15/0000002: nr 15/9999999 zajęty - pozostawiono nr"},
      {"the old number overflows, declined", "15/9999999", "16/0000001", "17/0000001", "nie",
       {"1/WZ-/15/0000001", "1/WZ-/15/0000002", "1/WZ-/15/0000003", "1/WZ-/17/0000001"}, "17/0000001",
       "Nie wyznaczono numeru następnego po 15/9999999: nie przenumerowano dokumentów po nr 15/9999999 do nr "
       "16/0000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old number 9999999 is the case with no next old number: after that document becomes
    // 17/0000001, the range cannot be followed further and the run stops there.
    Make({testing::Series("WZ", "-", "15/0000001")}, headers, {});
    EXPECT_EQ(Renumber("1", "WZ", "-", c.from, c.to, c.start, {{"przepelnienie", c.answer}}), checks::Outcome::kFound);
    EXPECT_EQ(Rows(ids::kOb), c.after);
    EXPECT_EQ(testing::RegistryRows(f_), std::vector<std::string>{std::string("M  1WZ-N|") + c.registry});
    EXPECT_TRUE(Reported(c.reported)) << ReportText();
  }
}

// With start 10, if document 1 is held it keeps its number and document 2 becomes 11; if document
// 2's counterpart (record 4) is held, document 2 keeps its number and document 1 becomes 10.
TEST_F(RenumberingTest, ADocumentWhoseHeaderLineOrCounterpartAnotherStationHoldsKeepsItsNumberWhole) {
  const std::vector<Record> headers = {Header("  1", "MM", "-", "15/0000001", "  2", "15/0000007"),
                                       Header("  1", "MM", "-", "15/0000002", "  2", "15/0000008"),
                                       Header("  2", "MM", "+", "15/0000007", "  1", "15/0000001"),
                                       Header("  2", "MM", "+", "15/0000008", "  1", "15/0000002")};
  const std::vector<Record> lines = {Line("  1", "MM", "-", "15/0000001", "   1", "  2"),
                                     Line("  1", "MM", "-", "15/0000001", "   2", "  2"),
                                     Line("  1", "MM", "-", "15/0000002", "   1", "  2")};
  const struct {
    const char* name;
    int table;
    uint32_t recno;
    std::vector<std::string> after_headers, after_lines;
    const char* reported;
  } cases[] = {
      {"the header",
       ids::kOb,
       1,
       {"1/MM-/15/0000001/15/0000007", "1/MM-/15/0000011/15/0000008", "2/MM+/15/0000007/15/0000001",
        "2/MM+/15/0000008/15/0000011"},
       {"1/MM-/15/0000001/1", "1/MM-/15/0000001/2", "1/MM-/15/0000011/1"},
       "Dok. 1/MM-/15/0000001 zablokowany - pozostawiono nr"},
      {"its second line",
       ids::kObp,
       2,
       {"1/MM-/15/0000001/15/0000007", "1/MM-/15/0000011/15/0000008", "2/MM+/15/0000007/15/0000001",
        "2/MM+/15/0000008/15/0000011"},
       {"1/MM-/15/0000001/1", "1/MM-/15/0000001/2", "1/MM-/15/0000011/1"},
       "Dok. 1/MM-/15/0000001 poz.2 zablokowana - pozostawiono nr"},
      {"the counterpart",
       ids::kOb,
       4,
       {"1/MM-/15/0000010/15/0000007", "1/MM-/15/0000002/15/0000008", "2/MM+/15/0000007/15/0000010",
        "2/MM+/15/0000008/15/0000002"},
       {"1/MM-/15/0000010/1", "1/MM-/15/0000010/2", "1/MM-/15/0000002/1"},
       "Dok. 1/MM-/15/0000002 MM przeciwstawna 2/MM+/15/0000008 zablokowana - pozostawiono nr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make({testing::Series("MM", " ", "15/0000002")}, headers, lines);
    // The record stays held until Release, so the whole run sees it locked.
    stock::testing::RecordHeld held(File(c.table), c.recno);
    ASSERT_TRUE(held.held());
    EXPECT_EQ(Renumber("1", "MM", "-", "15/0000001", "15/0000002", "15/0000010"), checks::Outcome::kFound);
    held.Release();
    EXPECT_EQ(Rows(ids::kOb), c.after_headers);
    EXPECT_EQ(Rows(ids::kObp), c.after_lines);
    EXPECT_TRUE(Reported(c.reported)) << ReportText();
    // In each case exactly one document is left out, and the summary on the error stream counts
    // it.
    EXPECT_NE(told_.find("Nie przenumerowano dokumentów: 1"), std::string::npos) << told_;
  }
}

TEST_F(RenumberingTest, ADryRunChangesNothingAndEscAtTheStartNothingEither) {
  const std::vector<Record> headers = {Header("  1", "WZ", "-", "15/0000001")};
  Make({testing::Series("WZ", "-", "15/0000001")}, headers, {Line("  1", "WZ", "-", "15/0000001", "   1")});
  // Passing false as the last argument makes this a run without --apply, which still reports what
  // it found.
  EXPECT_EQ(Run(DocumentRenumbering(),
                {{"typ", "WZ"}, {"znak", "-"}, {"magazyn", "1"}, {"od", "15/0000001"}, {"do", "15/0000001"},
                 {"nowy", "15/0000005"}},
                false),
            checks::Outcome::kFound);
  EXPECT_EQ(Rows(ids::kOb), std::vector<std::string>{"1/WZ-/15/0000001"});
  EXPECT_EQ(Rows(ids::kObp), std::vector<std::string>{"1/WZ-/15/0000001/1"});
  EXPECT_EQ(testing::RegistryRows(f_), std::vector<std::string>{"M  1WZ-N|15/0000001"});
  // Without the range a batch run does nothing.
  EXPECT_EQ(Run(DocumentRenumbering(), {{"typ", "WZ"}}), checks::Outcome::kStopped);
  EXPECT_NE(told_.find("to be given: magazyn od do nowy"), std::string::npos) << told_;
}

// --- KAS1501

class DuplicateLinesTest : public RenumberingTest {
 protected:
  // A PZ+ line with position 1 and the given quantity, price, lot and booking month.
  static Record L(const char* number, const char* month, double quantity, double price, const char* lot = "250101") {
    Record r = Line("  1", "PZ", "+", number, "   1");
    r.push_back({"ILOSC", N(quantity)});
    r.push_back({"CENA", N(price)});
    r.push_back({"NRKOL", C(lot)});
    r.push_back({"DATAKS", C(month)});
    return r;
  }
  // The deletion marks of the lines in record order.
  std::string Marks() {
    std::string out;
    auto t = Inspect(File(ids::kObp));
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      out += t->Deleted() ? '*' : '.';
    }
    return out;
  }
};

TEST_F(DuplicateLinesTest, ALineRepeatingTheOneBeforeItIsDeletedOneDifferingInAStoredValueIsKept) {
  const struct {
    const char* name;
    std::vector<Record> lines;
    const char* marks;
  } cases[] = {
      {"three alike in a row: the second goes, the third is compared with the line after it",
       {L("A1", "1501", 2, 10), L("A1", "1501", 2, 10), L("A1", "1501", 2, 10)}, ".*."},
      {"four alike: the second and the fourth",
       {L("A1", "1501", 2, 10), L("A1", "1501", 2, 10), L("A1", "1501", 2, 10), L("A1", "1501", 2, 10)}, ".*.*"},
      {"the lot differs", {L("A1", "1501", 2, 10), L("A1", "1501", 2, 10, "250102")}, ".."},
      {"the quantity differs in its third decimal", {L("A1", "1501", 2.001, 10), L("A1", "1501", 2.002, 10)}, ".."},
      {"quantities equal to three decimals", {L("A1", "1501", 2.0011, 10), L("A1", "1501", 2.0014, 10)}, ".*"},
      {"prices of 10000 and more differing by a grosz", {L("A1", "1501", 2, 10000), L("A1", "1501", 2, 10000.01)}, ".."},
      {"prices of 10000 and more alike", {L("A1", "1501", 2, 12345.67), L("A1", "1501", 2, 12345.67)}, ".*"},
      {"quantities of a million and more differing in the third decimal",
       {L("A1", "1501", 1000000.001, 1), L("A1", "1501", 1000000.002, 1)}, ".."},
      {"another document", {L("A1", "1501", 2, 10), L("A2", "1501", 2, 10)}, ".."},
      {"another month", {L("A1", "1412", 2, 10), L("A1", "1412", 2, 10)}, ".."},
      {"a line of another month after one of 1501", {L("A1", "1501", 2, 10), L("A1", "1502", 2, 10)}, ".."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make({}, {}, c.lines);
    // In each case the only line that can be deleted is the second, so the expected outcome
    // follows from its mark.
    EXPECT_EQ(Run(DuplicateLines1501(), {}), c.marks[1] == '*' ? checks::Outcome::kFound : checks::Outcome::kNothingFound);
    EXPECT_EQ(Marks(), c.marks);
  }
}

TEST_F(DuplicateLinesTest, TheMenuItemTellsHowManyWereDeletedAndAHeldLineStays) {
  Make({}, {}, {L("A1", "1501", 2, 10), L("A1", "1501", 2, 10), L("A2", "1501", 2, 10), L("A2", "1501", 2, 10)});
  stock::testing::RecordHeld held(File(ids::kObp), 4);
  ASSERT_TRUE(held.held());
  // The wait for the held line runs out at the {Wait}s.
  f_.shell().Keys("{Wait}{Wait}{Wait}{Wait}{Enter}");
  KAS1501(f_.session());
  held.Release();
  EXPECT_EQ(Marks(), ".*..");
  EXPECT_TRUE(f_.shell().EverShown("skasowano rek.:         1")) << f_.shell().ScreenText(f_.shell().screen());
  // After the menu item no work area holds the lines' table.
  EXPECT_EQ(f_.areas().table(ids::kObp), nullptr);
}

}  // namespace
}  // namespace document_renumbering_test
}  // namespace maintenance
