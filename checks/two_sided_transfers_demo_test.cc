// The two-sided transfer check on a generated installation: in batch and
// from its menu item it finds what a plain pass over the document files
// works out, and that is exactly the transfers the generator planted.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "data/data_testing.h"
#include "shell/shell_testing.h"

namespace checks {
namespace two_sided_transfers_demo_test {

using data::testing::Inspect;
using shell::testing::Utf8;
using testing::DemoInstallation;

std::string TrimDemo(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  return s;
}

// The findings of the report's lines (UTF-8) as FAULTS.txt names them:
// mm=DOC for a missing counterpart, mmpoz=DOC for halves of different
// lengths, mmilosc=DOC/LINE for a quantity that differs.
std::set<std::string> FromReport(const std::vector<std::string>& lines) {
  std::set<std::string> out;
  for (const std::string& l : lines) {
    if (l.size() < 20 || l.rfind("Mg  ", 0) == 0 || l.rfind("Koniec", 0) == 0 || l.rfind("Kontrola", 0) == 0 ||
        l.rfind("Różna liczba", 0) == 0)
      continue;
    const std::string doc = l.substr(0, 3) + "/MM" + l.substr(14, 1) + "/" + TrimDemo(l.substr(4, 10));
    if (l.find(" brak dok.B: (") != std::string::npos) out.insert("mm=" + doc);
    else if (l.find(" różna liczba pozycji: (") != std::string::npos) out.insert("mmpoz=" + doc);
    else out.insert("mmilosc=" + doc + "/" + TrimDemo(l.substr(16, 4)));
  }
  return out;
}

// What the check is to find, worked out from the files with the engine
// alone: each transfer header naming its counterpart, against the lines of
// both halves (by document key, in line order).
std::set<std::string> PlainPass(const std::string& data, const std::string& only_warehouse = {}) {
  struct Header {
    std::string doc, own, other;
  };
  std::vector<Header> headers;
  auto ob = Inspect(data + "OBRN.DBF");
  EXPECT_TRUE(ob);
  if (!ob) return {};
  for (uint32_t r = 1; r <= ob->RecCount(); ++r) {
    EXPECT_TRUE(ob->GoTo(r).ok());
    auto f = [&](const char* name) { return TrimDemo(ob->Get(name).str()); };
    if (ob->Deleted() || f("WYR") != "M" || f("RODZDOK") != "MM" || f("NRFAKTURY").empty()) continue;
    if (!only_warehouse.empty() && f("MAGAZYN") != only_warehouse) continue;
    const std::string other_sign = f("PRZYROZ") == "+" ? "-" : "+";
    headers.push_back({f("MAGAZYN") + "/MM" + f("PRZYROZ") + "/" + f("NRDOK"),
                       f("MAGAZYN") + f("PRZYROZ") + "|" + f("NRDOK") + "|" + f("MAG1"),
                       f("MAG1") + other_sign + "|" + TrimDemo(f("NRFAKTURY").substr(0, 10)) + "|" + f("MAGAZYN")});
  }
  std::map<std::string, std::map<std::string, std::pair<std::string, double>>> lines;
  auto obp = Inspect(data + "OBRP.DBF");
  EXPECT_TRUE(obp);
  if (!obp) return {};
  for (uint32_t r = 1; r <= obp->RecCount(); ++r) {
    EXPECT_TRUE(obp->GoTo(r).ok());
    auto f = [&](const char* name) { return TrimDemo(obp->Get(name).str()); };
    if (obp->Deleted() || f("RODZDOK") != "MM") continue;
    lines[f("MAGAZYN") + f("PRZYROZ") + "|" + f("NRDOK") + "|" + f("MAG1")][obp->Get("POZYCJA").str()] = {
        f("SWW"), obp->Get("ILOSC").num()};
  }
  std::set<std::string> out;
  for (const Header& h : headers) {
    const auto& a = lines[h.own];
    const auto& b = lines[h.other];
    if (b.empty()) {
      out.insert("mm=" + h.doc);
      continue;
    }
    if (a.size() != b.size()) {
      out.insert("mmpoz=" + h.doc);
      continue;
    }
    int i = 0;
    for (const auto& [pos, line] : a) {
      ++i;
      for (const auto& [other_pos, other] : b) {
        if (other.first != line.first) continue;
        if (std::llround(other.second * 1000) != std::llround(line.second * 1000))
          out.insert("mmilosc=" + h.doc + "/" + std::to_string(i));
        break;
      }
    }
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class TwoSidedTransfersOnDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  }

  std::set<std::string> Planted() const {
    std::set<std::string> out;
    for (const char* rule : {"mm", "mmpoz", "mmilosc"}) {
      for (const std::string& key : testing::Planted(demo_.root(), rule)) out.insert(std::string(rule) + "=" + key);
    }
    return out;
  }

  DemoInstallation demo_{200, 3000, 11};
};

TEST_F(TwoSidedTransfersOnDemoTest, BatchAndMenuFindExactlyThePlantedTransfers) {
  const std::set<std::string> planted = Planted();
  // A transfer without its counterpart, one whose quantity differs and one
  // whose receipt lacks a line, each found from both of its halves where
  // both are there.
  for (const char* rule : {"mm=", "mmilosc=", "mmpoz="}) {
    EXPECT_TRUE(std::any_of(planted.begin(), planted.end(), [&](const std::string& p) { return p.rfind(rule, 0) == 0; }))
        << rule;
  }
  EXPECT_EQ(PlainPass(demo_.data()), planted);

  const testing::Ran all = demo_.Batch({"run", "mm-dwustronne", "--answer", "magazyn=wszystkie"});
  EXPECT_EQ(all.code, 1) << all.err;
  EXPECT_EQ(FromReport(Lines(all.out)), planted) << all.out;

  // One warehouse: its own halves only.
  const testing::Ran one = demo_.Batch({"run", "mm-dwustronne", "--answer", "magazyn=001"});
  EXPECT_EQ(FromReport(Lines(one.out)), PlainPass(demo_.data(), "001")) << one.out;
  EXPECT_FALSE(FromReport(Lines(one.out)).empty());

  // From the menu, all warehouses: the report's lines after the batch runs'
  // ones, and the counts in the closing message.
  int differences = 0, missing = 0;
  for (const std::string& p : planted) {
    differences += p.rfind("mmilosc=", 0) == 0;
    missing += p.rfind("mm=", 0) == 0;
  }
  testing::RunOnDemo(demo_.root(), "KONTR_MM", "{Enter}{Wait}{Enter}", [&](shell::testing::ShellFixture& station) {
    EXPECT_TRUE(station.EverShown("Znaleziono " + std::to_string(differences) + " różnic"));
    EXPECT_TRUE(station.EverShown("brak " + std::to_string(missing) + " przeciwstawnych MM"));
  });
  auto report = Inspect(demo_.data() + "RAPMZKTL.DBF");
  ASSERT_TRUE(report);
  std::vector<std::string> last;
  for (uint32_t r = 1; r <= report->RecCount(); ++r) {
    ASSERT_TRUE(report->GoTo(r).ok());
    const std::string line = Utf8(TrimDemo(report->Get("POLE").str()));
    if (line == "Kontrola MM dwustronnych") last.clear();
    last.push_back(line);
  }
  EXPECT_EQ(FromReport(last), planted);
}

}  // namespace two_sided_transfers_demo_test
}  // namespace checks
