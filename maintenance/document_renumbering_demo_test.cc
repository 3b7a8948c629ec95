// The renumbering of documents and the removal of repeated lines of month
// 1501 run by the real program in batch on a generated installation: their
// effect against a computation of its own from the table files, the tables
// and indexes verified, the journal's undo giving every record back, and a
// renumbering killed amid its writes completed by a second run.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "xbase/table.h"

namespace maintenance {
namespace document_renumbering_demo_test {
namespace {

using checks::testing::DemoInstallation;
using checks::testing::Ran;

// The headers, lines and number registry, each with the index files that inst.Verify checks
// against it; every test expects Verify to return an empty string after each run and each undo.
const DemoInstallation::Files& DocumentFiles() {
  static const DemoInstallation::Files files = {
      {"OBRN.DBF", {"OBRN.NTX", "OBRNK.NTX", "OBRNO.NTX"}},
      {"OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}},
      {"DOKNR.DBF", {"DOKNR.NTX"}}};
  return files;
}

// Opens the table shared and read-only, so the check's tables are never written here; on failure
// it records a failed expectation and returns nullptr, which the looping helpers test before
// reading.
std::unique_ptr<xb::Table> Open(const DemoInstallation& inst, const std::string& table) {
  auto t = xb::Table::Open(inst.data() + table, {.mode = xb::ShareMode::kShared, .read_only = true});
  EXPECT_TRUE(t.ok()) << table;
  return t.ok() ? std::move(*t) : nullptr;
}

// The field's bytes as stored, padding included, so a test such as MAGAZYN == "001" or DATAKS ==
// "1501" compares the whole field width.
std::string Bytes(xb::Table& t, const char* field) { return std::string(t.FieldBytes(t.FieldIndex(field))); }

// Strips trailing spaces only; a field of spaces alone gives npos + 1 == 0 and so becomes the
// empty string.
std::string Trim(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

// The lines KAS1501 is to delete, by a pass of its own: the live lines in
// the order of their key (lines of one key in the order they were
// written), a line of 1501 deleted when the line before it is one of 1501
// not deleted, of the same document line, item and lot, its quantity equal
// to the thousandth (below a million; else exactly) and its price equal.
std::set<uint32_t> RepeatedLines(const DemoInstallation& inst) {
  auto t = Open(inst, "OBRP.DBF");
  struct Line {
    std::string key;
    uint32_t recno;
    bool of_month;
    std::string item, lot, price;
    double quantity;
  };
  std::vector<Line> lines;
  // Records already marked deleted are skipped, so a line deleted earlier is neither compared nor
  // taken as the line before another.
  for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
    EXPECT_TRUE(t->GoTo(r).ok());
    if (t->Deleted()) continue;
    std::string key;
    // The key is the concatenation of fixed-width fields, so comparing the strings compares field
    // by field in this order.
    for (const char* f : {"WYR", "MAGAZYN", "RODZDOK", "PRZYROZ", "NRDOK", "WYR1", "MAG1", "POZYCJA"}) key += Bytes(*t, f);
    lines.push_back({key, r, Bytes(*t, "DATAKS") == "1501", Bytes(*t, "SWW"), Bytes(*t, "NRKOL"),
                     shell::Trim(Bytes(*t, "CENA")), t->Get("ILOSC").num()});
  }
  // Sorting on key and then record number keeps lines of one key in the order they were written.
  std::sort(lines.begin(), lines.end(),
            [](const Line& a, const Line& b) { return std::tie(a.key, a.recno) < std::tie(b.key, b.recno); });
  // Below a million, quantities are rounded to thousandths: 2.0011 and 2.0014 both give 2001 and
  // count as equal, 2.001 and 2.002 do not; at a million or more they must be exactly equal.
  const auto same_quantity = [](double a, double b) {
    if (std::fabs(a) >= 1e6 || std::fabs(b) >= 1e6) return a == b;
    return std::llround(a * 1000) == std::llround(b * 1000);
  };
  std::set<uint32_t> out;
  const Line* before = nullptr;
  for (const Line& l : lines) {
    if (before && l.of_month && l.key == before->key && l.item == before->item && l.lot == before->lot &&
        l.price == before->price && same_quantity(l.quantity, before->quantity)) {
      out.insert(l.recno);
      // A deleted line is not a predecessor, so of three alike lines only the second goes and the
      // third is compared with the line after it.
      before = nullptr;
      continue;
    }
    // Only a line of 1501 can be the line before, so a 1501 line following a line of another month
    // is never deleted.
    before = l.of_month ? &l : nullptr;
  }
  return out;
}

// Record numbers, counted from 1, of the records whose text begins with the deletion mark '*'.
std::set<uint32_t> Deleted(const std::vector<std::string>& records) {
  std::set<uint32_t> out;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!records[i].empty() && records[i][0] == '*') out.insert(static_cast<uint32_t>(i + 1));
  }
  return out;
}

TEST(DocumentRenumberingDemoTest, RepeatedLinesOf1501DeletedAsAPassOfItsOwnFindsThemAndTakenBack) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation inst(40, 400, 11, 0, "--repeated-1501 1");
  const std::vector<std::string> original = inst.Records("OBRP.DBF");
  const std::set<uint32_t> expected = RepeatedLines(inst);
  // A line written three times loses only its second copy and a line written twice loses its
  // second, which gives two.
  ASSERT_EQ(expected.size(), 2u) << "the generator's line 1 written three times and line 4 twice";
  // Each deleted line is one of the planted repetitions.
  const std::set<std::string> planted = checks::testing::Planted(inst.root(), "duplicate");
  {
    auto t = Open(inst, "OBRP.DBF");
    for (uint32_t r : expected) {
      ASSERT_TRUE(t->GoTo(r).ok());
      // Builds the label "MAG/TYPE+sign/NUMBER/POS" in the form the planted records are listed in.
      const std::string line = Trim(Bytes(*t, "MAGAZYN")) + "/" + Bytes(*t, "RODZDOK") + Bytes(*t, "PRZYROZ") + "/" +
                               Trim(Bytes(*t, "NRDOK")) + "/" + Bytes(*t, "POZYCJA");
      EXPECT_TRUE(planted.count(line)) << line;
    }
  }

  // Without --apply nothing is written; both this run and the applying one exit with 1, while an
  // undo exits with 0.
  const Ran dry = inst.Batch({"run", "kasowanie-duplikatow-1501"});
  EXPECT_EQ(dry.code, 1) << dry.err;
  EXPECT_EQ(inst.Records("OBRP.DBF"), original) << "a run without --apply changes nothing";

  const Ran ran = inst.Batch({"run", "kasowanie-duplikatow-1501", "--apply"});
  EXPECT_EQ(ran.code, 1) << ran.err;
  EXPECT_NE(ran.err.find("skasowano rek.:         2"), std::string::npos) << ran.err;
  EXPECT_EQ(Deleted(inst.Records("OBRP.DBF")), expected);
  EXPECT_EQ(inst.Verify(DocumentFiles()), "");

  // Undoing the last run must give every record of the lines table back exactly as it was.
  const Ran undone = inst.Batch({"undo", checks::testing::LastRun(inst), "--apply"});
  EXPECT_EQ(undone.code, 0) << undone.err;
  EXPECT_EQ(inst.Records("OBRP.DBF"), original);
  EXPECT_EQ(inst.Verify(DocumentFiles()), "");
}

// The transfers issued from warehouse 001 (5 documents, 25/0000001 to
// 25/0000005) renumbered from 25/0000101 on.
const std::vector<std::string>& Renumbering() {
  // Every answer the batch run needs is given, so it asks nothing.
  static const std::vector<std::string> run = {
      "run",      "przenumerowanie-dokumentow", "--apply",         "--answer", "typ=MM",   "--answer",
      "znak=-",   "--answer",                   "magazyn=001",     "--answer", "od=25/0000001", "--answer",
      "do=25/0000005", "--answer",              "nowy=25/0000101"};
  return run;
}

// The headers, lines and registry as the renumbering is to leave them,
// computed from the tables before it: "recno:NRDOK|NRFAKTURY" of every
// header and "recno:NRDOK" of every line.
struct Expected {
  // Both lists are compared as wholes, so any record changed outside the expected ones fails the
  // test.
  std::vector<std::string> headers, lines;
};

// Takes the seven digits after "25/" and adds 100: "25/0000003" gives 3 and then "25/0000103".
// Start 101 for old number 1 keeps every offset, as the five numbers in the range are consecutive.
std::string NewNumber(const std::string& number) {
  const int n = std::stoi(number.substr(3, 7));
  char b[16];
  std::snprintf(b, sizeof b, "25/%07d", n + 100);
  return b;
}

// Documents of series M/001/MM/- within the range; the string comparison holds because every
// number has the same width.
bool Renumbered(xb::Table& t) {
  const std::string number = Trim(Bytes(t, "NRDOK"));
  return Bytes(t, "WYR") == "M" && Bytes(t, "MAGAZYN") == "001" && Bytes(t, "RODZDOK") == "MM" &&
         Bytes(t, "PRZYROZ") == "-" && number >= "25/0000001" && number <= "25/0000005";
}

// First pass: for each transfer being renumbered, the key its receiving half would have is built
// (its warehouse is the issuer's MAG1, its number the first 10 characters of the issuer's
// NRFAKTURY, its MAG1 is 001) and mapped to the new number.
Expected Compute(const DemoInstallation& inst) {
  Expected e;
  auto ob = Open(inst, "OBRN.DBF");
  // The counterparts: "M" + MAG1 + "MM+" + the reference + "M001" -> new number.
  std::map<std::string, std::string> counterparts;
  for (uint32_t r = 1; r <= ob->RecCount(); ++r) {
    EXPECT_TRUE(ob->GoTo(r).ok());
    if (!ob->Deleted() && Renumbered(*ob)) {
      counterparts["M" + Bytes(*ob, "MAG1") + "MM+" + Bytes(*ob, "NRFAKTURY").substr(0, 10) + "M001"] =
          NewNumber(Trim(Bytes(*ob, "NRDOK")));
    }
  }
  for (uint32_t r = 1; r <= ob->RecCount(); ++r) {
    EXPECT_TRUE(ob->GoTo(r).ok());
    std::string number = Bytes(*ob, "NRDOK"), reference = Bytes(*ob, "NRFAKTURY");
    if (Renumbered(*ob)) number = NewNumber(Trim(number));
    // The counterpart is looked up by its own old number, since a receiving half keeps its number
    // and only its reference changes.
    const auto other = counterparts.find(Bytes(*ob, "WYR") + Bytes(*ob, "MAGAZYN") + Bytes(*ob, "RODZDOK") +
                                         Bytes(*ob, "PRZYROZ") + Bytes(*ob, "NRDOK") + Bytes(*ob, "WYR1") +
                                         Bytes(*ob, "MAG1"));
    // Only the first 10 characters of the reference are replaced; anything after them stays.
    if (other != counterparts.end()) reference = other->second + reference.substr(10);
    e.headers.push_back(std::to_string(r) + ":" + Trim(number) + "|" + Trim(reference));
  }
  // With no transfer from 001 in the range, the test would prove nothing about the counterparts.
  EXPECT_FALSE(counterparts.empty());
  auto obp = Open(inst, "OBRP.DBF");
  for (uint32_t r = 1; r <= obp->RecCount(); ++r) {
    EXPECT_TRUE(obp->GoTo(r).ok());
    std::string number = Trim(Bytes(*obp, "NRDOK"));
    if (Renumbered(*obp)) number = NewNumber(number);
    e.lines.push_back(std::to_string(r) + ":" + number);
  }
  return e;
}

// Reads the same "recno:NRDOK|NRFAKTURY" and "recno:NRDOK" forms from the tables as they are now.
Expected Now(const DemoInstallation& inst) {
  Expected e;
  auto ob = Open(inst, "OBRN.DBF");
  for (uint32_t r = 1; r <= ob->RecCount(); ++r) {
    EXPECT_TRUE(ob->GoTo(r).ok());
    e.headers.push_back(std::to_string(r) + ":" + Trim(Bytes(*ob, "NRDOK")) + "|" + Trim(Bytes(*ob, "NRFAKTURY")));
  }
  auto obp = Open(inst, "OBRP.DBF");
  for (uint32_t r = 1; r <= obp->RecCount(); ++r) {
    EXPECT_TRUE(obp->GoTo(r).ok());
    e.lines.push_back(std::to_string(r) + ":" + Trim(Bytes(*obp, "NRDOK")));
  }
  return e;
}

// NUMER of the first registry record whose warehouse, type and direction equal the series; the
// empty string if there is none.
std::string Registry(const DemoInstallation& inst, const std::string& series) {
  auto nr = Open(inst, "DOKNR.DBF");
  for (uint32_t r = 1; nr && r <= nr->RecCount(); ++r) {
    EXPECT_TRUE(nr->GoTo(r).ok());
    if (Bytes(*nr, "WYR") + Bytes(*nr, "MAGAZYN") + Bytes(*nr, "RODZDOK") + Bytes(*nr, "PRZYROZ") == series) {
      return Trim(Bytes(*nr, "NUMER"));
    }
  }
  return {};
}

TEST(DocumentRenumberingDemoTest, TransfersRenumberedWithTheirCounterpartsAsComputedFromTheFiles) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation inst(40, 400, 11);
  const std::vector<std::string> headers = inst.Records("OBRN.DBF"), lines = inst.Records("OBRP.DBF"),
                                 registry = inst.Records("DOKNR.DBF");
  const Expected expected = Compute(inst);
  const Ran ran = inst.Batch(Renumbering());
  EXPECT_EQ(ran.code, 1) << ran.err;
  const Expected after = Now(inst);
  EXPECT_EQ(after.headers, expected.headers);
  EXPECT_EQ(after.lines, expected.lines);
  // The five documents become 101 to 105, so the series' last number is 105.
  EXPECT_EQ(Registry(inst, "M001MM-"), "25/0000105");
  EXPECT_EQ(inst.Verify(DocumentFiles()), "");

  const Ran undone = inst.Batch({"undo", checks::testing::LastRun(inst), "--apply"});
  EXPECT_EQ(undone.code, 0) << undone.err;
  EXPECT_EQ(inst.Records("OBRN.DBF"), headers);
  EXPECT_EQ(inst.Records("OBRP.DBF"), lines);
  EXPECT_EQ(inst.Records("DOKNR.DBF"), registry);
  EXPECT_EQ(inst.Verify(DocumentFiles()), "");
}

TEST(DocumentRenumberingDemoTest, KilledAmidItsWritesTheRenumberingIsUndoneOrCompletedByASecondRun) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  const DemoInstallation made(40, 400, 11);
  const std::vector<std::string> headers = made.Records("OBRN.DBF"), lines = made.Records("OBRP.DBF"),
                                 registry = made.Records("DOKNR.DBF");
  // A copy of the untouched installation renumbered in one run, used as the result every
  // interrupted run must reach.
  const DemoInstallation whole(made);
  ASSERT_EQ(whole.Batch(Renumbering()).code, 1);

  // The program is killed at a write to the lines' table in one pass and at a write to the
  // headers' table in the other.
  for (const char* fault : {"write:3:kill:OBRP.DBF", "write:2:kill:OBRN.DBF"}) {
    SCOPED_TRACE(fault);
    const DemoInstallation killed(made);
    const Ran ran = killed.Batch(Renumbering(), {{"MZ_FAULT", fault}});
    // 128 plus the signal number is the exit status of a process ended by that signal.
    ASSERT_EQ(ran.code, 128 + SIGKILL) << ran.err;
    EXPECT_EQ(killed.Verify(DocumentFiles()), "");
    // Ensures the kill came before the renumbering was finished, so the second run has work to do.
    EXPECT_NE(killed.Records("OBRP.DBF"), whole.Records("OBRP.DBF")) << "killed before the end";

    // The second run works on a copy, so the undo below still starts from the interrupted state.
    const DemoInstallation again(killed);
    EXPECT_EQ(again.Batch(Renumbering()).code, 1);
    for (const char* table : {"OBRN.DBF", "OBRP.DBF", "DOKNR.DBF"}) {
      EXPECT_EQ(again.Records(table), whole.Records(table)) << table << ": a second run completes the renumbering";
    }
    EXPECT_EQ(again.Verify(DocumentFiles()), "");

    // The undo of the interrupted run alone must restore all three tables.
    const Ran undone = killed.Batch({"undo", checks::testing::LastRun(killed), "--apply"});
    EXPECT_EQ(undone.code, 0) << undone.err;
    EXPECT_EQ(killed.Records("OBRN.DBF"), headers);
    EXPECT_EQ(killed.Records("OBRP.DBF"), lines);
    EXPECT_EQ(killed.Records("DOKNR.DBF"), registry);
    EXPECT_EQ(killed.Verify(DocumentFiles()), "");
  }
}

}  // namespace
}  // namespace document_renumbering_demo_test
}  // namespace maintenance
