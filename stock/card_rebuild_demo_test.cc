// The recalculations of the stock cards on a demo installation with its
// planted faults: after each, the checks of the stock against the monthly
// and the yearly turnovers find nothing of what it mends, and the cards
// agree with what a plain pass over the table files works out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "checks/module.h"
#include "data/data_testing.h"
#include "shell/shell_testing.h"

namespace stock {
namespace {

using data::testing::C;
using data::testing::Inspect;
using shell::testing::InDirectory;
using xb::testing::TempDir;

// The comparisons of the checks all switched on.
constexpr const char* kEveryComparisonOn = "{Down}{Down}{Enter}{Down}{Down}{Enter}{Down}{Down}{Enter}{Home}{Enter}";
const char* const kMonth = "2503";
const char* const kFirst = "2501";

struct Flow {
  double in_qty = 0, in_value = 0, out_qty = 0, out_value = 0;
  void Add(const std::string& sign, double q, double v) {
    if (sign == "+") in_qty += q, in_value += v;
    else out_qty += q, out_value += v;
  }
};
struct PeriodFlows {
  Flow year, month, later;
};

// The figures of a card (by field) and its mark.
struct CardState {
  std::map<std::string, double> n;
  std::string mark;
};

class CardRebuildOnDemoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    made_ = new TempDir;
    const std::string mzdemo = MZ_BUILD_DIR "/mzdemo";
    if (::access(mzdemo.c_str(), X_OK) != 0) return;
    built_ = std::system((mzdemo + " --root " + made_->path() + " --seed 7 --cards 40 --lines 600 >/dev/null").c_str()) == 0;
  }
  static void TearDownTestSuite() { delete made_; }

  void SetUp() override {
    if (!built_) GTEST_SKIP() << "mzdemo is not built";
    std::filesystem::copy(made_->path(), root_.path(), std::filesystem::copy_options::recursive);
  }

  std::string Data() const { return root_.path() + "/QX/DANE/ZES2/"; }

  // Runs the procedure `name` (with a numeric argument unless negative) at
  // the console of a station of the demo's data set.
  void Run(const char* name, int mode, const std::string& script) {
    InDirectory cwd(root_.path());
    shell::testing::ShellFixture station(script, root_.path());
    checks::ConnectModule(station.session());
    station.session().hooks().drive_path = [](std::string_view key) {
      return std::string(key == "09_MAG" ? "\\QX\\DANE\\ZES2\\ARCH\\" : "\\QX\\DANE\\ZES2\\");
    };
    station.session().vars().Public("MKCMC", C(kMonth));
    station.session().vars().Public("NSSS", C(""));
    const shell::Callback* procedure = station.session().callbacks().Find(name);
    ASSERT_NE(procedure, nullptr) << name;
    std::vector<xb::Value> args;
    if (mode >= 0) args.push_back(xb::Value::Num(mode));
    (*procedure)(station.session(), args);
  }

  // The findings of a stock check with every comparison on: "card label".
  std::set<std::string> Check(bool yearly) {
    Run(yearly ? "KONTR_ILR" : "KONTR_ILM", -1, std::string(yearly ? "{Enter}" : "") + kEveryComparisonOn + "{Wait}");
    std::set<std::string> out;
    auto t = Inspect(Data() + "ROBSPR.DBF");
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      std::string item = t->Get("SWW").str(), label = t->Get("OPIS").str();
      item.erase(item.find_last_not_of(' ') + 1);
      label.erase(label.find_last_not_of(' ') + 1);
      out.insert(t->Get("MAGAZYN").str() + "/" + item + " " + label);
    }
    return out;
  }

  // The lines of every card, summed from the table files in natural order.
  std::map<std::string, PeriodFlows> LineSums() {
    std::map<std::string, PeriodFlows> sums;
    const auto add = [&](const std::string& file, bool current) {
      auto t = Inspect(file);
      for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
        EXPECT_TRUE(t->GoTo(r).ok());
        if (t->Deleted() || t->Get("WYR").str() != "M") continue;
        const std::string m = t->Get("DATAKS").str(), sign = t->Get("PRZYROZ").str();
        if (m >= "3000") continue;
        const double q = t->Get("ILOSC").num(), v = std::round(q * t->Get("CENA").num() * 100) / 100;
        PeriodFlows& s = sums[t->Get("MAGAZYN").str() + "/" + t->Get("SWW").str()];
        if (m >= kFirst && m <= kMonth) s.year.Add(sign, q, v);
        if (current && m == kMonth) s.month.Add(sign, q, v);
        if (current && m > kMonth) s.later.Add(sign, q, v);
      }
    };
    add(Data() + "OBRP.DBF", true);
    add(Data() + "ARCH/OBRP.DBF", false);
    return sums;
  }

  // Every card in record order, with its key.
  std::vector<std::pair<std::string, CardState>> Cards() {
    std::vector<std::pair<std::string, CardState>> out;
    auto km = Inspect(Data() + "KM.DBF");
    for (uint32_t r = 1; km && r <= km->RecCount(); ++r) {
      EXPECT_TRUE(km->GoTo(r).ok());
      CardState c;
      for (const char* f : {"STANM_IL", "STANM_WAR", "STANAKT", "WARTAKT", "PRZYM_IL", "PRZYM_WAR", "ROZM_IL",
                            "ROZM_WAR", "STANR_IL", "STANR_WAR", "PRZYR_IL", "PRZYR_WAR", "ROZR_IL", "ROZR_WAR"}) {
        c.n[f] = km->Get(f).num();
      }
      c.mark = km->Get("WSK_OBR").str();
      out.push_back({km->Get("MAGAZYN").str() + "/" + km->Get("SWW").str(), c});
    }
    return out;
  }

  TempDir root_;
  static TempDir* made_;
  static bool built_;
};
TempDir* CardRebuildOnDemoTest::made_ = nullptr;
bool CardRebuildOnDemoTest::built_ = false;

// What each recalculation makes of a card (`before`), from its lines.
using Formula = std::map<std::string, double> (*)(const CardState& before, const PeriodFlows& s);

std::map<std::string, double> Yearly(const CardState& b, const PeriodFlows& s) {
  std::map<std::string, double> n = {{"PRZYR_IL", s.year.in_qty},   {"PRZYR_WAR", s.year.in_value},
                                     {"ROZR_IL", s.year.out_qty},   {"ROZR_WAR", s.year.out_value},
                                     {"PRZYM_IL", s.month.in_qty},  {"PRZYM_WAR", s.month.in_value},
                                     {"ROZM_IL", s.month.out_qty},  {"ROZM_WAR", s.month.out_value}};
  n["STANM_IL"] = b.n.at("STANR_IL") + s.year.in_qty - s.year.out_qty - s.month.in_qty + s.month.out_qty;
  n["STANM_WAR"] = b.n.at("STANR_WAR") + s.year.in_value - s.year.out_value - s.month.in_value + s.month.out_value;
  n["STANAKT"] = n["STANM_IL"] + s.month.in_qty - s.month.out_qty + s.later.in_qty - s.later.out_qty;
  n["WARTAKT"] = n["STANM_WAR"] + s.month.in_value - s.month.out_value + s.later.in_value - s.later.out_value;
  return n;
}

std::map<std::string, double> MonthlyWithStock(const CardState& b, const PeriodFlows& s) {
  return {{"PRZYM_IL", s.month.in_qty},
          {"PRZYM_WAR", s.month.in_value},
          {"ROZM_IL", s.month.out_qty},
          {"ROZM_WAR", s.month.out_value},
          {"STANAKT", b.n.at("STANM_IL") + s.month.in_qty - s.month.out_qty + s.later.in_qty - s.later.out_qty},
          {"WARTAKT",
           b.n.at("STANM_WAR") + s.month.in_value - s.month.out_value + s.later.in_value - s.later.out_value}};
}

std::map<std::string, double> FromMonth(const CardState& b, const PeriodFlows& s) {
  return {{"STANAKT", b.n.at("STANM_IL") + b.n.at("PRZYM_IL") - b.n.at("ROZM_IL") + s.later.in_qty - s.later.out_qty},
          {"WARTAKT",
           b.n.at("STANM_WAR") + b.n.at("PRZYM_WAR") - b.n.at("ROZM_WAR") + s.later.in_value - s.later.out_value}};
}

std::map<std::string, double> FromYear(const CardState& b, const PeriodFlows& s) {
  return {{"STANAKT", b.n.at("STANR_IL") + b.n.at("PRZYR_IL") - b.n.at("ROZR_IL") + s.later.in_qty - s.later.out_qty},
          {"WARTAKT",
           b.n.at("STANR_WAR") + b.n.at("PRZYR_WAR") - b.n.at("ROZR_WAR") + s.later.in_value - s.later.out_value}};
}

std::map<std::string, double> MonthStart(const CardState& b, const PeriodFlows& s) {
  return {{"STANM_IL", b.n.at("STANAKT") - b.n.at("PRZYM_IL") + b.n.at("ROZM_IL") - s.later.in_qty + s.later.out_qty},
          {"STANM_WAR",
           b.n.at("WARTAKT") - b.n.at("PRZYM_WAR") + b.n.at("ROZM_WAR") - s.later.in_value + s.later.out_value}};
}

// Each recalculation on the demo: the cards afterwards against the plain
// pass, every other figure untouched; then the checks.  A recalculation
// from the counters on the card (the current stock, the start of the
// month) mends the stock against those counters: findings of the stock
// stay only on cards whose counters themselves are wrong.
TEST_F(CardRebuildOnDemoTest, EachRecalculationAgreesWithAPlainPassAndTheChecks) {
  enum Clean { kNone, kMonthly, kBoth };
  struct Case {
    const char* name;
    const char* procedure;
    int mode;
    const char* keys;
    Formula formula;
    bool mark;    // the later-turnover mark set by the rule (else only set)
    Clean clean;  // the checks that then find nothing at all
    int against;  // the check (1 monthly, 2 yearly) whose stock findings
                  // stay only with findings of the counters; 0 none
  };
  const Case cases[] = {
      {"yearly accumulation", "NALICZO", 1, "{Enter}{Enter}{Enter}", Yearly, true, kBoth, 0},
      {"monthly accumulation with the stock", "NALICZO", 2, "{Enter}{Enter}{Enter}{Enter}", MonthlyWithStock, true,
       kMonthly, 0},
      {"current stock from the month", "KM_ST_A", 1, "{Enter}{Enter}", FromMonth, false, kNone, 1},
      {"current stock from the year", "KM_ST_A", 2, "{Enter}{Enter}", FromYear, false, kNone, 2},
      {"start of the month", "KM_ST_A", 3, "{Enter}{Enter}{Enter}", MonthStart, false, kNone, 1},
  };
  const std::vector<std::pair<std::string, CardState>> original = Cards();
  const std::map<std::string, PeriodFlows> sums = LineSums();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_.path());
    std::filesystem::copy(made_->path(), root_.path(), std::filesystem::copy_options::recursive);
    Run(c.procedure, c.mode, c.keys);
    const std::vector<std::pair<std::string, CardState>> after = Cards();
    ASSERT_EQ(after.size(), original.size());
    for (size_t i = 0; i < after.size(); ++i) {
      const auto& [key, was] = original[i];
      const CardState& now = after[i].second;
      const auto it = sums.find(key);
      const PeriodFlows lines = it == sums.end() ? PeriodFlows{} : it->second;
      std::map<std::string, double> want = was.n;
      for (const auto& [field, value] : c.formula(was, lines)) want[field] = value;
      for (const auto& [field, value] : want) {
        const double scale = field.find("WAR") != std::string::npos || field == "WARTAKT" ? 100 : 1000;
        EXPECT_EQ(std::llround(now.n.at(field) * scale), std::llround(value * scale)) << key << " " << field;
      }
      const bool later = std::llround(lines.later.in_qty * 100) != 0 || std::llround(lines.later.out_qty * 100) != 0;
      const std::string mark = c.mark ? (later ? "T" : " ") : (later ? "T" : was.mark);
      EXPECT_EQ(now.mark, mark) << key;
    }
    const std::set<std::string> monthly = Check(false), yearly = Check(true);
    if (c.clean != kNone) {
      EXPECT_EQ(monthly, std::set<std::string>{});
    }
    if (c.clean == kBoth) {
      EXPECT_EQ(yearly, std::set<std::string>{});
    }
    if (c.against == 0) continue;
    const std::set<std::string>& found = c.against == 1 ? monthly : yearly;
    std::set<std::string> wrong_counters;
    for (const std::string& f : found) {
      if (f.find(" STAN ") == std::string::npos) wrong_counters.insert(f.substr(0, f.find(' ')));
    }
    bool stock_found = false;
    for (const std::string& f : found) {
      if (f.find(" STAN ") == std::string::npos) continue;
      stock_found = true;
      EXPECT_TRUE(wrong_counters.count(f.substr(0, f.find(' ')))) << f;
    }
    EXPECT_TRUE(stock_found || wrong_counters.empty()) << "the demo's wrong counters show in the stock";
  }
}

}  // namespace
}  // namespace stock
