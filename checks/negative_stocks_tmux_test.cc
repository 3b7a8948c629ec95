// The negative stocks list from the operator's chair: build/mzktl in tmux on
// a demo installation, from the checks menu to the list window and back,
// then the work table and the check report as the check left them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "console/tmux_testing.h"
#include "xbase/cp852.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace checks {
namespace {

using console::testing::TmuxSession;

// Slow builds (sanitizers) need more than the default wait for a whole check.
constexpr int kCheckMs = 30000;

struct KmCard {
  std::string magazyn, sww;  // sww without trailing blanks
  double stanakt = 0;
  uint32_t recno = 0;
};

std::string RightTrimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// A file of the data directory whatever case the program gave its name.
std::string FileIn(const std::string& dir, const std::string& name) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (n.size() == name.size() && strncasecmp(n.c_str(), name.c_str(), n.size()) == 0) return e.path().string();
  }
  return dir + "/" + name;
}

std::unique_ptr<xb::Table> InspectTable(const std::string& path) {
  xb::OpenOptions o;
  o.mode = xb::ShareMode::kShared;
  o.read_only = true;
  auto t = xb::Table::Open(path, o);
  EXPECT_TRUE(t.ok()) << path << ": " << t.status().ToString();
  return t.ok() ? std::move(*t) : nullptr;
}

// "99,999,999.9999": fifteen characters, four decimals, thousands commas.
std::string Quantity(double v) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.4f", std::fabs(v));
  std::string whole(digits, std::strchr(digits, '.'));
  for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<size_t>(at), ",");
  std::string s = (v < 0 ? "-" : "") + whole + std::strchr(digits, '.');
  return std::string(15 - std::min<size_t>(15, s.size()), ' ') + s;
}

// A finding's row from column 2: MAGAZYN, SWW at 8, the quantity at 9 + the
// item-index width, the record number (ten places) at 25 + the width.
std::string FindingRow(const KmCard& c, int sww_width) {
  std::string sww = c.sww;
  sww.resize(static_cast<size_t>(sww_width), ' ');
  char rec[16];
  std::snprintf(rec, sizeof rec, "%10u", c.recno);
  return c.magazyn + "   " + sww + " " + Quantity(c.stanakt) + " " + rec;
}

std::string DaysAgo(int days_back) {
  std::time_t t = std::time(nullptr) - days_back * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%y.%m.%d", &tm);
  return b;
}

TEST(NegativeStocksInTmuxTest, ListsTheGeneratorsNegativeCardsAndLeavesThemInTheWorkTableAndReport) {
  if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  const std::string mzdemo = MZ_BUILD_DIR "/mzdemo", mzktl = MZ_BUILD_DIR "/mzktl";
  ASSERT_EQ(access(mzdemo.c_str(), X_OK), 0) << mzdemo;
  ASSERT_EQ(access(mzktl.c_str(), X_OK), 0) << mzktl;
  xb::testing::TempDir root;
  // Seed 5 plants two negative cards, listed in FAULTS.txt against key order.
  ASSERT_EQ(std::system((mzdemo + " --root " + root.path() + " --seed 5 --cards 40 --lines 400 >/dev/null").c_str()), 0);
  const std::string dir = root.path() + "/QX/DANE/ZES2";

  std::vector<std::string> planted;
  {
    std::ifstream faults(root.path() + "/FAULTS.txt");
    for (std::string line; std::getline(faults, line);) {
      if (line.rfind("STAN_UJEMNY\tnegative=", 0) != 0) continue;
      const std::string key = line.substr(21, line.find('\t', 21) - 21);
      planted.push_back(key);
    }
  }
  ASSERT_GE(planted.size(), 2u) << "the seed should plant more than one negative card";

  // The negative cards as the stock card table holds them, in its first
  // index's order (MAGAZYN + SWW): the generator lists every one of them.
  std::vector<KmCard> want;
  int sww_width = 0;
  {
    auto km = InspectTable(FileIn(dir, "KM.DBF"));
    ASSERT_TRUE(km);
    const int mag = km->FieldIndex("MAGAZYN"), sww = km->FieldIndex("SWW"), st = km->FieldIndex("STANAKT");
    sww_width = km->fields()[static_cast<size_t>(sww)].len;
    for (uint32_t r = 1; r <= km->RecCount(); ++r) {
      ASSERT_TRUE(km->GoTo(r).ok());
      if (km->Deleted() || km->GetNumber(st) >= 0) continue;
      want.push_back(
          {std::string(km->FieldBytes(mag)), RightTrimmed(std::string(km->FieldBytes(sww))), km->GetNumber(st), r});
    }
    std::sort(want.begin(), want.end(),
              [](const KmCard& a, const KmCard& b) { return std::tie(a.magazyn, a.sww) < std::tie(b.magazyn, b.sww); });
  }
  std::vector<std::string> keys;
  for (const KmCard& c : want) keys.push_back(c.magazyn + "/" + c.sww);
  std::vector<std::string> sorted_planted = planted;
  std::sort(sorted_planted.begin(), sorted_planted.end());
  ASSERT_EQ(keys, sorted_planted);

  TmuxSession tmux("mz-negative-stocks-test",
                   "cd " + root.path() + " && env TERM=tmux-256color LC_ALL=C.UTF-8 MZ_REGISTRY=" + root.path() +
                       "/registry " + mzktl + " --root " + root.path() + "; echo EXIT $?; sleep 30");
  // The warehouse data set is proposed.
  checks::testing::LogInToTheMainMenu(tmux);
  if (HasFatalFailure()) return;

  tmux.Keys("1");
  ASSERT_TRUE(tmux.WaitForText("8 Wykaz stanów ujemnych")) << tmux.Capture();
  tmux.Keys("8");
  ASSERT_TRUE(tmux.WaitForText("Kontrola stanów ujemnych w KMP")) << tmux.Capture();
  tmux.Keys("Enter");  // the first prompt: stock cards
  ASSERT_TRUE(tmux.WaitForText(" Wydruk - F9 ", kCheckMs)) << tmux.Capture();

  const std::string shown = tmux.Capture();
  EXPECT_NE(tmux.LineOf(shown, 5).find(" Mag.  Indeks " + std::string(sww_width + 4, ' ') + "Ilość    Nr rek."),
            std::string::npos)
      << shown;
  EXPECT_EQ(tmux.LineOf(shown, 24).find("Kontrolowana pozycja"), std::string::npos) << "row 24 is cleared for the list";
  EXPECT_EQ(shown.find("Brak pozycji."), std::string::npos) << shown;
  // Each finding on a row of its own, in key order, and nothing else listed.
  int last_row = 0;
  for (const KmCard& c : want) {
    const std::string row = FindingRow(c, sww_width);
    int at = 0;
    for (int r = 6; r <= 22 && !at; ++r) {
      if (tmux.LineOf(shown, r).find(row) != std::string::npos) at = r;
    }
    EXPECT_GT(at, last_row) << "\"" << row << "\" listed after the one before it\n" << shown;
    last_row = at;
  }
  int listed = 0;
  for (int r = 6; r <= 22; ++r) listed += tmux.LineOf(shown, r).find(" T0") != std::string::npos;
  EXPECT_EQ(listed, static_cast<int>(want.size())) << shown;

  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitWithout(" Wydruk - F9 ")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("8 Wykaz stanów ujemnych")) << "back in the checks menu\n" << tmux.Capture();
  checks::testing::LeaveFromASubmenu(tmux, "8 Wykaz stanów ujemnych");
  if (HasFatalFailure()) return;

  // The findings stay in ROBKK.DBF after the program ends.
  {
    auto robkk = InspectTable(FileIn(dir, "ROBKK.DBF"));
    ASSERT_TRUE(robkk);
    const int mag = robkk->FieldIndex("MAGAZYN"), sww = robkk->FieldIndex("SWW"), st = robkk->FieldIndex("STANAKT"),
              nrek = robkk->FieldIndex("NREK");
    ASSERT_TRUE(mag >= 0 && sww >= 0 && st >= 0 && nrek >= 0);
    EXPECT_EQ(robkk->fields()[static_cast<size_t>(sww)].len, sww_width);
    EXPECT_EQ(robkk->fields()[static_cast<size_t>(st)].len, 17);
    EXPECT_EQ(robkk->fields()[static_cast<size_t>(st)].dec, 3);
    ASSERT_EQ(robkk->RecCount(), want.size());
    for (uint32_t r = 1; r <= robkk->RecCount(); ++r) {
      ASSERT_TRUE(robkk->GoTo(r).ok());
      const KmCard& c = want[r - 1];
      EXPECT_EQ(std::string(robkk->FieldBytes(mag)), c.magazyn) << r;
      EXPECT_EQ(RightTrimmed(std::string(robkk->FieldBytes(sww))), c.sww) << r;
      EXPECT_DOUBLE_EQ(robkk->GetNumber(st), c.stanakt) << r;
      EXPECT_EQ(robkk->GetNumber(nrek), static_cast<double>(c.recno)) << r;
    }
  }
  // The report of this run: the check's date line and the number found.
  {
    auto rap = InspectTable(FileIn(dir, "RAPMZKTL.DBF"));
    ASSERT_TRUE(rap);
    std::vector<std::string> lines;
    for (uint32_t r = 1; r <= rap->RecCount(); ++r) {
      ASSERT_TRUE(rap->GoTo(r).ok());
      if (!rap->Deleted()) lines.push_back(RightTrimmed(xb::cp852::ToUtf8(rap->Get("POLE").str())));
    }
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    const std::string title = " Kontrola stanów ujemnych w KM";
    ASSERT_TRUE(lines[0].rfind("Data:", 0) == 0 && lines[0].ends_with(title)) << lines[0];
    std::string date = lines[0].substr(5, lines[0].size() - 5 - title.size());
    date.erase(0, date.find_first_not_of(' '));
    date = RightTrimmed(date);
    EXPECT_TRUE(date == DaysAgo(0) || date == DaysAgo(1)) << lines[0];
    char count[8];
    std::snprintf(count, sizeof count, "%5zu", want.size());
    EXPECT_EQ(lines[1], std::string("Znaleziono stany ujemne w KM w ilości:") + count);
  }
}

}  // namespace
}  // namespace checks
