// The client check across data sets (SPRKLI) on the installation of two
// branches and three data sets: the client table of each set written in the
// test, the check run as a batch run runs it and at the console.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "checks/check.h"
#include "checks/demo_installation_testing.h"
#include "data/data_testing.h"
#include "maintenance/all_data_sets_testing.h"
#include "maintenance/client_check.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "xbase/table_testing.h"

namespace maintenance {
namespace {

using data::testing::C;
using data::testing::N;
using testing::kSets;

// Symbol and tax number of a client.
using Client = std::pair<std::string, std::string>;

class ClientCheckTest : public testing::AllDataSetsFixture {
 protected:
  // The first set reaches its client table through two systems that keep
  // clients; the third has one besides 5 that keeps none.
  ClientCheckTest()
      : AllDataSetsFixture([](shell::FixtureInstallation& inst) {
          inst.sets[0].systems = "1 5";
          inst.sets[2].systems = "5 7 8";
        }) {
    f_.session().vars().Public("PRNTF", N(0));
  }

  std::string Clients(size_t set) { return Host(kSets[set], "KLIENCI.DBF"); }

  void Write(size_t set, const std::vector<Client>& clients, const std::vector<uint32_t>& deleted = {}) {
    std::filesystem::remove(Clients(set));
    std::vector<data::testing::Record> records;
    for (const auto& [symbol, tax] : clients) {
      records.push_back({{"KLIENT", C(symbol)}, {"NIP", C(tax)}, {"NAZWA", C("Klient " + symbol)}});
    }
    data::testing::MakeTable(Clients(set), {{"KLIENT", 'C', 15, 0}, {"NIP", 'C', 14, 0}, {"NAZWA", 'C', 45, 0}},
                             records, deleted);
  }

  // The pairs of the report: each pair is two lines of the clients and a
  // line of the note.
  std::vector<std::string> ReportedPairs() {
    std::vector<std::string> pairs;
    const auto trimmed = [](std::string s) {
      const size_t b = s.find_first_not_of(' ');
      return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
    };
    for (size_t i = 0; i + 2 < report_.size(); i += 3) {
      const std::string& a = report_[i];
      const std::string& b = report_[i + 1];
      if (a.size() < 30 || b.size() < 30) {
        ADD_FAILURE() << "not a pair: " << a << " / " << b;
        break;
      }
      pairs.push_back(trimmed(a.substr(0, 15)) + "(" + trimmed(a.substr(16, 14)) + ") i " + trimmed(b.substr(0, 15)) +
                      "(" + trimmed(b.substr(16, 14)) + ")");
    }
    return pairs;
  }
};

TEST_F(ClientCheckTest, PairsOfEachMode) {
  const struct {
    const char* name;
    std::vector<Client> sets[3];
    const char* mode;
    std::vector<std::string> pairs;
  } cases[] = {
      {"a client table reached through two systems, and a client two sets agree on",
       {{{"K1", "111"}, {"K2", "222"}}, {{"K1", "111"}}, {}},
       "symbol",
       {}},
      {"a symbol with three tax numbers in three data sets",
       {{{"K", "111"}}, {{"K", "222"}}, {{"K", "333"}}},
       "symbol",
       {"K(111) i K(222)", "K(222) i K(333)"}},
      {"the same by tax number: no pair", {{{"K", "111"}}, {{"K", "222"}}, {{"K", "333"}}}, "nip", {}},
      {"a tax number with two symbols across the branches",
       {{{"A", "555"}}, {}, {{"B", "555"}}},
       "nip",
       {"A(555) i B(555)"}},
      {"the same by symbol: no pair", {{{"A", "555"}}, {}, {{"B", "555"}}}, "symbol", {}},
      {"empty tax numbers are a tax number like any other",
       {{{"A", ""}}, {{"B", ""}, {"C", ""}}, {{"C", "9"}}},
       "nip",
       {"A() i B()", "B() i C()"}},
      {"three tax numbers of one symbol in one table read through two systems",
       {{{"K", "1"}, {"K", "2"}, {"K", "3"}}, {}, {}},
       "symbol",
       {"K(1) i K(2)", "K(2) i K(3)"}},
      {"a symbol is one value as it is written: K and K1 differ", {{{"K", "1"}}, {{"K1", "2"}}, {}}, "symbol", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t set = 0; set < 3; ++set) Write(set, c.sets[set]);
    const checks::Outcome outcome = Run(ClientCheck(), {{"tryb", c.mode}});
    EXPECT_EQ(outcome, c.pairs.empty() ? checks::Outcome::kNothingFound : checks::Outcome::kFound) << told_;
    EXPECT_EQ(ReportedPairs(), c.pairs);
    EXPECT_EQ(report_.size(), 3 * c.pairs.size()) << told_;
  }
}

// The report lines and the "Bledy" box of the pairs; the run's work table
// does not stay behind, and no index is built in a client directory.
TEST_F(ClientCheckTest, TheReportLinesAndTheBoxOfThePairs) {
  Write(0, {{"K", "111"}});
  Write(1, {{"K", "222"}});
  Write(2, {{"K", "333"}});
  EXPECT_EQ(Run(ClientCheck(), {{"tryb", "symbol"}}), checks::Outcome::kFound) << told_;
  EXPECT_EQ(report_, (std::vector<std::string>{
                         "K               111            CENTRALA        Firma 2024",
                         "K               222            CENTRALA        Firma 2025",
                         "   inny NIP:111",
                         "K               222            CENTRALA        Firma 2025",
                         "K               333            FILIA           Filia 2025",
                         "   inny NIP:111",
                     }));
  EXPECT_NE(told_.find("Bledy - K(111) i K(222) - K(222) i K(333)"), std::string::npos) << told_;

  Write(1, {{"B", "111"}});
  EXPECT_EQ(Run(ClientCheck(), {{"tryb", "nip"}}), checks::Outcome::kFound) << told_;
  ASSERT_EQ(report_.size(), 3u);
  EXPECT_EQ(report_[2], "   inny symbol:K");
  EXPECT_NE(told_.find("Bledy - K(111) i B(111)"), std::string::npos) << told_;

  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find("ROBKL"), std::string::npos) << entry.path();
  }
  for (const char* set : kSets) {
    for (const auto& entry : std::filesystem::directory_iterator(f_.Host(set))) {
      EXPECT_NE(entry.path().extension(), ".NTX") << "no index is built in a client directory: " << entry.path();
    }
  }
}

TEST_F(ClientCheckTest, AClientTableReadDoesNotChange) {
  Write(0, {{"K", "111"}, {"L", "2"}}, {2});
  const std::string before = xb::testing::ReadAll(Clients(0));
  EXPECT_EQ(Run(ClientCheck(), {{"tryb", "nip"}}), checks::Outcome::kNothingFound) << told_;
  EXPECT_EQ(xb::testing::ReadAll(Clients(0)), before);
}

// Another station holding one data set's client table: the report says
// which, and the other sets are checked.
TEST_F(ClientCheckTest, AHeldClientTableIsReportedAndTheOthersChecked) {
  Write(0, {{"K", "111"}});
  Write(1, {{"K", "222"}});
  Write(2, {{"K", "333"}});
  xb::testing::HeldRecord held(Clients(1), 1);
  ASSERT_TRUE(held.held());
  EXPECT_EQ(Run(ClientCheck(), {{"tryb", "symbol"}}), checks::Outcome::kFound) << told_;
  ASSERT_GE(report_.size(), 2u);
  EXPECT_EQ(report_[0], "Nie sprawdzono klientów: CENTRALA / Firma 2025");
  EXPECT_EQ(report_[1].rfind("   \\QX\\DANE\\Z2\\KLIENCI.DBF ", 0), 0u) << report_[1];
  report_.erase(report_.begin(), report_.begin() + 2);
  EXPECT_EQ(ReportedPairs(), (std::vector<std::string>{"K(111) i K(333)"}));
  EXPECT_EQ(held.Release(), 0);

  // A data set without the client table is reported the same way.
  std::filesystem::remove(Clients(2));
  EXPECT_EQ(Run(ClientCheck(), {{"tryb", "symbol"}}), checks::Outcome::kFound) << told_;
  ASSERT_FALSE(report_.empty());
  EXPECT_EQ(report_[0], "Nie sprawdzono klientów: FILIA / Filia 2025");
  report_.erase(report_.begin(), report_.begin() + 2);
  EXPECT_EQ(ReportedPairs(), (std::vector<std::string>{"K(111) i K(222)"}));
}

// At the console: Esc at the mode question leaves the report of the checks
// before as it was; a run shows its pairs in the "Bledy" box and offers the
// report; Esc during the pass stops it.
TEST_F(ClientCheckTest, AtTheConsole) {
  Write(0, {{"K", "111"}});
  Write(1, {{"K", "222"}});
  Write(2, {});
  shell::Procedure main(f_.session(), "MZKTL3");
  ASSERT_TRUE(reports::OTW_RAPORT(f_.session(), true));
  reports::DOPISZRAP(f_.session(), "linia kontroli poprzedniej");
  f_.shell().Keys("{Esc}");
  EXPECT_EQ(checks::RunFromMenu(f_.session(), ClientCheck()), checks::Outcome::kStopped);
  EXPECT_EQ(data::testing::CheckReportLines(f_), (std::vector<std::string>{"linia kontroli poprzedniej"}));

  f_.shell().Keys("{Enter}{Wait}{Enter}{Wait}{Esc}");
  EXPECT_EQ(checks::RunFromMenu(f_.session(), ClientCheck()), checks::Outcome::kFound);
  std::string box;
  for (const console::Screen& shown : f_.shell().waits()) {
    const std::string text = f_.shell().ScreenText(shown);
    if (text.find("Bledy") != std::string::npos) box = text;
  }
  EXPECT_NE(box.find("K(111) i K(222)"), std::string::npos) << box;
  EXPECT_EQ(data::testing::CheckReportLines(f_),
            (std::vector<std::string>{"K               111            CENTRALA        Firma 2024",
                                      "K               222            CENTRALA        Firma 2025",
                                      "   inny NIP:111"}));

  // Esc during the pass (looked for every so many records): the pairs of
  // the clients read so far are not given for those of all data sets.
  std::vector<Client> many;
  for (int i = 0; i < 200; ++i) many.push_back({"K", std::to_string(i)});
  Write(0, many);
  f_.shell().Keys("{Enter}{Esc}");
  EXPECT_EQ(checks::RunFromMenu(f_.session(), ClientCheck()), checks::Outcome::kStopped);
  EXPECT_EQ(data::testing::CheckReportLines(f_), (std::vector<std::string>{"Przerwano!"}));
}

// Many clients in the three data sets, some deleted: the pairs of either
// mode are those of a pass over the three files as written.
TEST_F(ClientCheckTest, PairsEqualAPassOverTheFiles) {
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const char* const taxes[] = {"", "111", "222", "333", "5250001234", "5250001234 "};
  for (size_t set = 0; set < 3; ++set) {
    std::vector<Client> clients;
    std::vector<uint32_t> deleted;
    for (uint32_t r = 1; r <= 40; ++r) {
      clients.push_back({"K" + std::to_string(next(12)), taxes[next(6)]});
      if (next(7) == 0) deleted.push_back(r);
    }
    Write(set, clients, deleted);
  }
  for (const char* mode : {"symbol", "nip"}) {
    SCOPED_TRACE(mode);
    const bool by_symbol = std::string(mode) == "symbol";
    // Each distinct client once, where it is met first; then by the key,
    // stable, and two neighbours of one key are a pair.
    std::vector<Client> distinct;
    std::set<Client> seen;
    for (size_t set = 0; set < 3; ++set) {
      auto t = data::testing::Inspect(Clients(set));
      ASSERT_TRUE(t);
      for (uint32_t r = 1; r <= t->RecCount(); ++r) {
        ASSERT_TRUE(t->GoTo(r).ok());
        if (t->Deleted()) continue;
        std::string symbol = t->Get("KLIENT").str(), tax = t->Get("NIP").str();
        symbol.erase(symbol.find_last_not_of(' ') + 1);
        tax.erase(tax.find_last_not_of(' ') + 1);
        if (seen.insert({symbol, tax}).second) distinct.push_back({symbol, tax});
      }
    }
    std::map<std::string, std::vector<Client>> groups;
    for (const Client& c : distinct) groups[by_symbol ? c.first : c.second].push_back(c);
    std::vector<std::string> expected;
    for (const auto& group : groups) {
      for (size_t i = 0; i + 1 < group.second.size(); ++i) {
        const Client& a = group.second[i];
        const Client& b = group.second[i + 1];
        expected.push_back(a.first + "(" + a.second + ") i " + b.first + "(" + b.second + ")");
      }
    }
    ASSERT_GT(expected.size(), 5u);
    EXPECT_EQ(Run(ClientCheck(), {{"tryb", mode}}), checks::Outcome::kFound) << told_;
    EXPECT_EQ(ReportedPairs(), expected);
  }
}

// The program in batch on the generated installation, whose three data sets
// have client tables: clients written into two of them (the other's table
// empty) give the pair in the output, by the mode asked.
TEST(ClientCheckDemoTest, TheBatchRunReportsThePairsOfTheDataSets) {
  if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool not built";
  checks::testing::DemoInstallation demo(20, 60);
  const auto add = [&](const char* set, const std::vector<Client>& clients) {
    auto t = xb::Table::Open(xb::ResolvePathCi(demo.root() + "/QX/DANE/" + set + "/KLIENCI.DBF"), xb::testing::kExclusive);
    ASSERT_TRUE(t.ok()) << t.status().ToString();
    for (const auto& [symbol, tax] : clients) {
      ASSERT_TRUE((*t)->Append().ok());
      ASSERT_TRUE((*t)->Put("KLIENT", C(symbol)).ok());
      ASSERT_TRUE((*t)->Put("NIP", C(tax)).ok());
    }
    ASSERT_TRUE((*t)->Close().ok());
  };
  add("ZES1", {{"HURT", "111"}, {"DETAL", "222"}});
  add("FIL1", {{"HURT", "333"}, {"SKLEP", "222"}});
  const checks::testing::Ran by_symbol = demo.Batch({"run", "klienci", "--answer", "tryb=symbol"});
  EXPECT_EQ(by_symbol.code, 1) << by_symbol.out << by_symbol.err;
  for (const char* line : {"HURT            111            CENTRALA        Firma 2024",
                           "HURT            333            FILIA           Filia 2025", "   inny NIP:111"}) {
    EXPECT_NE(by_symbol.out.find(line), std::string::npos) << line << "\n" << by_symbol.out;
  }
  EXPECT_EQ(by_symbol.out.find("SKLEP"), std::string::npos) << by_symbol.out;
  const checks::testing::Ran by_tax = demo.Batch({"run", "klienci", "--answer", "tryb=nip"});
  EXPECT_EQ(by_tax.code, 1) << by_tax.out << by_tax.err;
  EXPECT_NE(by_tax.out.find("   inny symbol:DETAL"), std::string::npos) << by_tax.out;
  EXPECT_NE(by_tax.err.find("DETAL(222) i SKLEP(222)"), std::string::npos) << by_tax.err;
}

}  // namespace
}  // namespace maintenance
