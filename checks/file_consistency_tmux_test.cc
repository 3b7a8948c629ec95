// The file consistency check from the operator's chair: build/mzktl in tmux
// on a demo installation, from the checks menu through every step's
// messages, browses and questions (both deletions refused) to the report's
// output choice, then the check report as the run left it and the data
// directory byte for byte as it was.
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "console/tmux_testing.h"
#include "xbase/cp852.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace checks {
namespace file_consistency_tmux_test {
namespace {

using console::testing::TmuxSession;

// Slow builds (sanitizers) need more than the default wait for a step.
constexpr int kStepMs = 30000;

std::string RightTrimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Every file under `dir` with its bytes, by path relative to it.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out[std::filesystem::relative(e.path(), dir).string()] = bytes.str();
  }
  return out;
}

std::unique_ptr<xb::Table> Inspect(const std::string& path) {
  auto t = xb::Table::Open(path, {.mode = xb::ShareMode::kShared, .read_only = true});
  EXPECT_TRUE(t.ok()) << path << ": " << t.status().ToString();
  return t.ok() ? std::move(*t) : nullptr;
}

std::string Bytes(xb::Table& t, const char* field) { return std::string(t.FieldBytes(t.FieldIndex(field))); }

int SwwWidth(const std::string& path) {
  auto t = Inspect(path);
  if (!t) return 0;
  return t->fields()[static_cast<size_t>(t->FieldIndex("SWW"))].len;
}

// The report rows the lines without a header of their document's identity
// should give, in the lines' key order (document, then position).
std::vector<std::string> HeaderlessRows(const std::string& dir, const char* headers_file, const char* lines_file) {
  const auto identity = [](xb::Table& t) {
    std::string id;
    for (const char* f : {"WYR", "MAGAZYN", "RODZDOK", "PRZYROZ", "NRDOK", "WYR1", "MAG1"}) id += RightTrimmed(Bytes(t, f)) + "|";
    return id;
  };
  std::set<std::string> headers;
  std::vector<std::string> rows;
  auto h = Inspect(dir + headers_file);
  auto l = Inspect(dir + lines_file);
  if (!h || !l) return rows;
  for (uint32_t r = 1; r <= h->RecCount(); ++r) {
    EXPECT_TRUE(h->GoTo(r).ok());
    if (!h->Deleted()) headers.insert(identity(*h));
  }
  for (uint32_t r = 1; r <= l->RecCount(); ++r) {
    EXPECT_TRUE(l->GoTo(r).ok());
    if (l->Deleted() || headers.count(identity(*l))) continue;
    char recno[16];
    std::snprintf(recno, sizeof recno, "%10u", r);
    rows.push_back(Bytes(*l, "MAGAZYN") + " " + Bytes(*l, "RODZDOK") + Bytes(*l, "PRZYROZ") + " " + Bytes(*l, "NRDOK") +
                   " " + Bytes(*l, "POZYCJA") + " " + Bytes(*l, "SWW") + " " + recno);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The block of the report under `heading`: the column line and the rows
// up to the next line that is not a row of it.
struct Block {
  std::string columns;
  std::vector<std::string> rows;
};
Block BlockUnder(const std::vector<std::string>& report, const std::string& heading) {
  Block b;
  auto at = std::find(report.begin(), report.end(), heading);
  if (at == report.end() || ++at == report.end()) return b;
  b.columns = *at;
  for (++at; at != report.end() && !at->empty() && (*at)[0] != '*' && at->size() > 40 &&
             at->find("Pozycje") == std::string::npos;
       ++at)
    b.rows.push_back(*at);
  return b;
}

TEST(FileConsistencyInTmuxTest, RunsEveryStepRefusingTheDeletionsAndReportsWithoutChangingATable) {
  if (!console::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  const std::string mzdemo = MZ_BUILD_DIR "/mzdemo";
  for (const std::string& program : {mzdemo, std::string(MZ_BUILD_DIR "/mzktl")})
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
  xb::testing::TempDir root;
  // Seed 5 plants delivery lots without a card, documents without headers
  // in both document files and working lines of a wider item index.
  ASSERT_EQ(std::system((mzdemo + " --root " + root.path() + " --seed 5 --cards 40 --lines 400 >/dev/null").c_str()), 0);
  const std::string dir = root.path() + "/QX/DANE/ZES2/";

  // The width chain as the tables hold it: the working lines' item index
  // is wider, so each table is named with its width.
  std::string widths;
  int last = -1;
  bool same = true;
  for (const char* t : {"DOKP", "OBRP", "KM", "KMP", "KC"}) {
    const int w = SwwWidth(dir + t + ".DBF");
    ASSERT_GT(w, 0) << t;
    char text[64];
    std::snprintf(text, sizeof text, "%sDł.sww w %s.dbf=%2d", last < 0 ? "" : ";", t, w);
    widths += text;
    same = same && (last < 0 || last == w);
    last = w;
  }
  ASSERT_FALSE(same) << "the demo's working lines should have a wider item index";
  const std::vector<std::string> working = HeaderlessRows(dir, "DOKN.DBF", "DOKP.DBF");
  const std::vector<std::string> turnover = HeaderlessRows(dir, "OBRN.DBF", "OBRP.DBF");
  ASSERT_FALSE(working.empty());
  ASSERT_FALSE(turnover.empty());
  const std::map<std::string, std::string> before = Snapshot(dir);

  TmuxSession tmux("mz-file-consistency-test", testing::ModuleInTmux(root.path()));
  ASSERT_NO_FATAL_FAILURE(testing::LogInToTheMainMenu(tmux));
  const auto answer = [&](const std::string& text, const std::string& keys) {
    return testing::Answer(tmux, text, keys, kStepMs);
  };
  ASSERT_TRUE(answer("F1-POMOC", "1")) << tmux.Capture();
  ASSERT_TRUE(answer("1 Kontrola spójności zbiorów", "1")) << tmux.Capture();

  // The widths, one message each for the warehouse and the sales tables.
  ASSERT_TRUE(answer("Dł.sww w KC.dbf=", "Enter")) << tmux.Capture();
  ASSERT_TRUE(answer("Dł.indeksu w zbiorach: HDL  taka sama", "Enter")) << tmux.Capture();

  // The delivery lots without cards: one message per lot, the same text
  // for lots of one item, so each is answered once the screen settles.
  // Esc leaves a message as Enter does, and at the question it refuses.
  ASSERT_TRUE(answer("Funkcja skontroluje,", "Enter")) << tmux.Capture();
  const auto at_question = [](const std::string& s) { return s.find("Czy skasować?") != std::string::npos; };
  for (int told = 0; !at_question(tmux.Capture()); ++told) {
    ASSERT_LT(told, 20) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) { return at_question(s) || s.find("mag:") != std::string::npos; },
                             kStepMs))
        << tmux.Capture();
    const std::string shown = tmux.Capture();
    if (at_question(shown)) break;
    tmux.Keys("Escape");
    tmux.WaitFor([&](const std::string& s) { return s != shown; }, 2000);
  }
  tmux.Keys("N");

  // The working documents: the list of lines without headers, refused.
  ASSERT_TRUE(tmux.WaitForText("Kontrola DOKP", kStepMs)) << tmux.Capture();
  ASSERT_TRUE(answer("Funkcja sprawdza, czy wszystkie pozycje", "Enter")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("w zbiorze dokumentów roboczych Dalej->Esc", kStepMs)) << tmux.Capture();
  {
    const std::string shown = tmux.Capture();
    int listed = 0;
    for (int r = 5; r <= 22; ++r) listed += tmux.LineOf(shown, r).find(" WZ-") != std::string::npos;
    EXPECT_EQ(listed, static_cast<int>(working.size())) << shown;
  }
  tmux.Keys("Escape");
  ASSERT_TRUE(answer("bez nagłówków w zbiorze dokumentów roboczych:", "N")) << tmux.Capture();

  // The turnovers: the same, then the lines without cards.
  ASSERT_TRUE(tmux.WaitForText("Kontrola OBRP", kStepMs)) << tmux.Capture();
  ASSERT_TRUE(answer("Funkcja sprawdza, czy wszystkie pozycje", "Enter")) << tmux.Capture();
  ASSERT_TRUE(answer("w zbiorze dokumentów obrotowych Dalej->Esc", "Escape")) << tmux.Capture();
  ASSERT_TRUE(answer("bez nagłówków w zbiorze dokumentów obrotowych:", "N")) << tmux.Capture();
  ASSERT_TRUE(answer("które nie mają swoich kartotek", "Enter")) << tmux.Capture();
  ASSERT_TRUE(answer("Pozycje bez Kartoteki w zbiorze obrotów", "Escape")) << tmux.Capture();

  ASSERT_TRUE(tmux.WaitForText("Koniec kontroli", kStepMs)) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find("Skasowano"), std::string::npos);
  tmux.Keys("Enter");
  // The report's output choice; Esc leaves it without output.
  ASSERT_TRUE(answer("Drukarki...", "Escape")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitWithout("Drukarki...")) << tmux.Capture();
  ASSERT_TRUE(answer("C Kontrola dokumentów MM dwustronnych", "Escape")) << "back in the checks menu\n" << tmux.Capture();
  ASSERT_TRUE(tmux.WaitWithout("C Kontrola dokumentów MM dwustronnych")) << tmux.Capture();
  tmux.Keys("0");
  ASSERT_TRUE(answer("Koniec pracy modułu MZKTL ?", "T")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("EXIT 0")) << tmux.Capture();

  // Nothing but the report changed; the work tables went at the end.
  std::map<std::string, std::string> after = Snapshot(dir);
  std::string report_file;
  for (const auto& [name, bytes] : after) {
    if (strcasecmp(name.c_str(), "RAPMZKTL.DBF") == 0) report_file = name;
  }
  ASSERT_FALSE(report_file.empty());
  after.erase(report_file);
  std::map<std::string, std::string> unchanged = before;
  unchanged.erase(report_file);
  std::vector<std::string> differ;
  for (const auto& [name, bytes] : after) {
    if (!unchanged.count(name) || unchanged[name] != bytes) differ.push_back(name);
  }
  for (const auto& [name, bytes] : unchanged) {
    if (!after.count(name)) differ.push_back(name);
  }
  EXPECT_TRUE(differ.empty()) << ::testing::PrintToString(differ);

  std::vector<std::string> report;
  {
    auto rap = Inspect(dir + report_file);
    ASSERT_TRUE(rap);
    for (uint32_t r = 1; r <= rap->RecCount(); ++r) {
      ASSERT_TRUE(rap->GoTo(r).ok());
      if (!rap->Deleted()) report.push_back(RightTrimmed(xb::cp852::ToUtf8(rap->Get("POLE").str())));
    }
  }
  const std::string shown = ::testing::PrintToString(report);
  ASSERT_GE(report.size(), 6u) << shown;
  EXPECT_EQ(report.front(), "*Kontrola spójności zbiorów");
  EXPECT_EQ(report.back(), "*Koniec kontroli spójności zbiorów");
  // The width text runs on over report lines of 80 characters.
  const std::string chain = xb::cp852::FromUtf8(widths);
  ASSERT_GT(chain.size(), 80u);
  EXPECT_EQ(report[1], xb::cp852::ToUtf8(chain.substr(0, 80))) << shown;
  EXPECT_EQ(report[2], xb::cp852::ToUtf8(chain.substr(80))) << shown;
  EXPECT_EQ(report[3], "Dł.indeksu w zbiorach: HDL  taka sama");
  EXPECT_EQ(report[4], "") << "no production module, no text";
  EXPECT_NE(std::find(report.begin(), report.end(), "Specyfikacje w KMP bez Kartoteki magazynowej:"), report.end())
      << shown;

  for (const auto& [kind, rows] : {std::pair{"roboczych", working}, std::pair{"obrotowych", turnover}}) {
    const Block b = BlockUnder(report, std::string("Pozycje bez nagłówków w zbiorze dokumentów ") + kind);
    EXPECT_EQ(b.columns, "Mag.Dokument       Poz. Sww" + std::string(static_cast<size_t>(
                                                               SwwWidth(dir + (kind[0] == 'r' ? "DOKP.DBF" : "OBRP.DBF")) - 3),
                                                           ' ') +
                             "Nr Rek")
        << kind;
    std::vector<std::string> want;
    for (const std::string& r : rows) want.push_back(RightTrimmed(r));
    EXPECT_EQ(b.rows, want) << kind << "\n" << shown;
  }
  EXPECT_EQ(std::count(report.begin(), report.end(), "Pozycje z bieżącego roku, które nie mają swoich kartotek"), 1)
      << shown;
  for (const std::string& line : report) {
    EXPECT_EQ(line.find("Skasowano"), std::string::npos) << line;
    EXPECT_EQ(line.find("Kasowanie"), std::string::npos) << line;
    EXPECT_EQ(line.find("Przerwano"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace file_consistency_tmux_test
}  // namespace checks
