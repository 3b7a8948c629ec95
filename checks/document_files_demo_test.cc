// The document files and file consistency checks in batch on a generated
// installation: they find exactly the planted faults of their kinds, as an
// independent plain pass over the files finds them, and a dry run of the
// deletion changes nothing while the applied one deletes exactly the lines
// without headers.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "xbase/table.h"

namespace checks {
namespace document_files_demo_test {
namespace {

using testing::CsvRows;
using testing::DemoInstallation;
using testing::Planted;
using testing::Ran;

std::string Trim(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// The plain pass: line documents without a header in `lines` (by record
// number), and for the turnovers the lines of this year without cards and
// those whose posting month is not their date's.
struct Plain {
  std::map<std::string, std::set<std::string>> lists;  // list -> record numbers
  std::set<std::string> headerless_documents;
};

Plain PlainPass(const std::string& dir, const char* headers_file, const char* lines_file, const std::string& kind) {
  Plain out;
  std::set<std::string> headers, cards;
  auto open = [&](const std::string& f) {
    auto t = xb::Table::Open(dir + f, {.mode = xb::ShareMode::kShared, .read_only = true});
    EXPECT_TRUE(t.ok()) << f;
    return std::move(t.value());
  };
  auto s = [](xb::Table& t, const char* f) { return Trim(t.FieldBytes(t.FieldIndex(f))); };
  auto doc = [&](xb::Table& t) { return s(t, "MAGAZYN") + "/" + s(t, "RODZDOK") + s(t, "PRZYROZ") + "/" + s(t, "NRDOK"); };
  // A document is its header's whole identity, the counterpart included.
  auto identity = [&](xb::Table& t) { return doc(t) + "/" + s(t, "WYR") + s(t, "WYR1") + s(t, "MAG1"); };
  auto h = open(headers_file);
  for ((void)h->GoTop(); !h->Eof(); (void)h->Skip(1)) headers.insert(identity(*h));
  auto km = open("KM.DBF");
  for ((void)km->GoTop(); !km->Eof(); (void)km->Skip(1)) cards.insert(s(*km, "MAGAZYN") + "/" + s(*km, "SWW"));
  auto l = open(lines_file);
  for ((void)l->GoTop(); !l->Eof(); (void)l->Skip(1)) {
    if (l->Deleted()) continue;
    const std::string recno = std::to_string(l->RecNo());
    if (!headers.count(identity(*l))) {
      out.lists["bez-naglowka-" + kind].insert(recno);
      out.headerless_documents.insert(doc(*l));
    }
    if (kind != "obrp") continue;
    const std::string dataks = s(*l, "DATAKS");
    if (dataks.substr(0, 2) == "25" && !cards.count(s(*l, "MAGAZYN") + "/" + s(*l, "SWW")))
      out.lists["bez-kartoteki-obrp"].insert(recno);
    if (std::string(l->FieldBytes(l->FieldIndex("DATAD"))).substr(2, 4) != dataks) out.lists["miesiac-obrp"].insert(recno);
  }
  return out;
}

// list -> record numbers of the findings of a CSV output.
std::map<std::string, std::set<std::string>> Listed(const std::string& csv) {
  std::map<std::string, std::set<std::string>> out;
  const auto rows = CsvRows(csv);
  if (rows.empty()) return out;
  size_t nrek = 0;
  for (size_t c = 0; c < rows[0].size(); ++c) {
    if (rows[0][c] == "NREK") nrek = c;
  }
  for (size_t r = 1; r < rows.size(); ++r) {
    if (rows[r][1] != "zmiany") out[rows[r][1]].insert(rows[r][nrek]);
  }
  return out;
}

TEST(DocumentFilesDemoTest, FindsExactlyThePlantedFaultsAndDeletesOnlyWhenApplied) {
  if (!testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool not built";
  DemoInstallation demo(60, 900);
  Plain working = PlainPass(demo.data(), "DOKN.DBF", "DOKP.DBF", "dokp");
  Plain turnover = PlainPass(demo.data(), "OBRN.DBF", "OBRP.DBF", "obrp");
  EXPECT_EQ(working.headerless_documents, Planted(demo.root(), "header-dokp"));
  EXPECT_EQ(turnover.headerless_documents, Planted(demo.root(), "header"));
  EXPECT_EQ(turnover.lists["bez-kartoteki-obrp"].size(), Planted(demo.root(), "nocard").size());
  EXPECT_EQ(turnover.lists["miesiac-obrp"].size(), Planted(demo.root(), "month").size());
  std::map<std::string, std::set<std::string>> expected = turnover.lists;
  expected.insert(working.lists.begin(), working.lists.end());

  const std::vector<std::string> lines_before = demo.Records("OBRP.DBF");
  const Ran dry = demo.Batch({"run", "dokumenty", "--answer", "miesiac=tak", "--answer", "skasowac-pozycje=tak",
                              "--format", "csv"});
  EXPECT_EQ(dry.code, 1) << dry.err;
  EXPECT_EQ(Listed(dry.out), expected) << dry.out;
  EXPECT_NE(dry.out.find("would-be-deleted"), std::string::npos) << dry.out;
  EXPECT_EQ(demo.Records("OBRP.DBF"), lines_before) << "a dry run changes nothing";

  // The file consistency check: the wider item index of the working
  // documents, the sales tables alike, no production module.
  const Ran consistency = demo.Batch({"run", "spojnosc"});
  EXPECT_EQ(consistency.code, 1) << consistency.err;
  EXPECT_NE(consistency.out.find("Dł.sww w DOKP.dbf=22;Dł.sww w OBRP.dbf=20;Dł.sww w KM.dbf=20;Dł.sww w KMP.dbf=20"),
            std::string::npos)
      << consistency.out;
  EXPECT_NE(consistency.out.find("Dł.indeksu w zbiorach: HDL  taka sama"), std::string::npos) << consistency.out;

  const Ran applied = demo.Batch({"run", "dokumenty", "--answer", "skasowac-pozycje=tak", "--apply", "--format", "csv"});
  EXPECT_EQ(applied.code, 1) << applied.err;
  const Plain after_working = PlainPass(demo.data(), "DOKN.DBF", "DOKP.DBF", "dokp");
  const Plain after_turnover = PlainPass(demo.data(), "OBRN.DBF", "OBRP.DBF", "obrp");
  EXPECT_TRUE(after_working.headerless_documents.empty());
  EXPECT_TRUE(after_turnover.headerless_documents.empty());
  // Only the lines without headers went.
  const std::vector<std::string> lines_after = demo.Records("OBRP.DBF");
  ASSERT_EQ(lines_after.size(), lines_before.size());
  for (size_t r = 0; r < lines_after.size(); ++r) {
    const bool listed = expected["bez-naglowka-obrp"].count(std::to_string(r + 1)) > 0;
    EXPECT_EQ(lines_after[r][0], listed ? '*' : ' ') << r + 1;
    EXPECT_EQ(lines_after[r].substr(1), lines_before[r].substr(1)) << r + 1;
  }
  EXPECT_EQ(demo.Verify({{"OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}},
                         {"DOKP.DBF", {"DOKP.NTX", "DOKP1.NTX", "DOKP2.NTX", "DOKPL.NTX"}}}),
            "");
}

// Killed amid its deletions, the run leaves every record and index whole,
// and a second run deletes the rest.
TEST(DocumentFilesDemoTest, KilledAmidTheDeletionsASecondRunCompletesThem) {
  if (!testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool not built";
  DemoInstallation demo(60, 900);
  ASSERT_GE(PlainPass(demo.data(), "OBRN.DBF", "OBRP.DBF", "obrp").headerless_documents.size(), 1u);
  const std::vector<std::string> run = {"run", "dokumenty", "--answer", "skasowac-pozycje=tak", "--apply"};
  const Ran killed = demo.Batch(run, {{"MZ_FAULT", "write:2:kill:OBRP.DBF"}});
  EXPECT_EQ(killed.code, 128 + SIGKILL) << killed.err;
  const DemoInstallation::Files files = {
      {"OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}},
      {"DOKP.DBF", {"DOKP.NTX", "DOKP1.NTX", "DOKP2.NTX", "DOKPL.NTX"}}};
  EXPECT_EQ(demo.Verify(files), "");
  EXPECT_LE(demo.Batch(run).code, 1);
  EXPECT_TRUE(PlainPass(demo.data(), "OBRN.DBF", "OBRP.DBF", "obrp").headerless_documents.empty());
  EXPECT_TRUE(PlainPass(demo.data(), "DOKN.DBF", "DOKP.DBF", "dokp").headerless_documents.empty());
  EXPECT_EQ(demo.Verify(files), "");
}

}  // namespace
}  // namespace document_files_demo_test
}  // namespace checks
