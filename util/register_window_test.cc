/*
 * Exercises EWIDENGR against a small indexed work table whose role functions are test lambdas.
 * Each test builds a TestRegister, sometimes adjusts rights or session variables, and calls Run,
 * which plays the keystroke script given to the fixture. It then checks the screen captured at
 * each {Wait}, the search counter or the table's final codes. TestRegister keeps the fixture, the
 * register code and the counter together, so the role functions can reach them while the window
 * runs.
 */
#include "util/register_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/data_testing.h"
#include "data/work_areas.h"
#include "reports/output.h"
#include "shell/form.h"

namespace util {
namespace register_window_test {

using data::testing::C;
using data::testing::DataFixture;
using data::testing::MakeTable;
using data::testing::N;
using xb::Value;

// A work table KOD/NR indexed on KOD in area 1, registered under `code`:
// rows "KOD NR" two columns into the area, a form of the code alone, saved
// with NR 0.
class TestRegister {
 public:
  // The Szuk lambda captures this, so a TestRegister must stay where it was built while its
  // session can still call that function.
  TestRegister(const std::string& code, int records, std::string_view script) : f_(script), code_(code) {
    const std::string path = f_.File("05_BA2", "LISTA.DBF");
    std::vector<data::testing::Record> rows;
    for (int i = 1; i <= records; ++i) {
      char kod[16];
      // Codes step by ten and are padded to the four characters of KOD: record 3 gets "0030" and
      // NR 3, which leaves room for hand-added codes such as "0035" or "0005" between or before
      // them.
      std::snprintf(kod, sizeof kod, "%04d", i * 10);
      rows.push_back({{"KOD", C(kod)}, {"NR", N(i)}});
    }
    MakeTable(path, {{"KOD", 'C', 4, 0}, {"NR", 'N', 5, 0}}, rows);
    xb::OpenOptions opts;
    opts.mode = xb::ShareMode::kShared;
    opts.alias = "LISTA";
    auto t = xb::Table::Open(path, opts);
    EXPECT_TRUE(t.ok());
    xb::IndexOptions index;
    index.key_expr = "KOD";
    EXPECT_TRUE((*t)->CreateIndex(f_.File("05_BA2", "LISTA.NTX"), index).ok());
    // The opened table moves into area 1; t is not used after this point.
    f_.areas().Put(1, std::move(*t));
    f_.areas().Select(1);
    (void)f_.areas().current()->GoTop();
    shell::Callbacks& cb = f_.session().callbacks();
    cb.Register("Ds_" + code, [](shell::Session& s, std::vector<Value>& args) {
      xb::Table* shown = data::Areas(s).current();
      // The register passes the screen row to draw on as the first argument; each row starts two
      // columns into the area.
      reports::WINDEVPOS(s, static_cast<int>(args[0].num()), 2);
      reports::WINDEVOUT(s, shown->Get("KOD").str() + " " + std::to_string(static_cast<int>(shown->Get("NR").num())));
      return Value();
    });
    cb.Register("Us_" + code, [](shell::Session& s, std::vector<Value>&) {
      // Four blanks fill the whole KOD width, so the "XXXX" picture of the form edits the full
      // field.
      s.vars().Set("T_KOD", Value::Char("    "));
      return Value();
    });
    cb.Register("Gt_" + code, [](shell::Session& s, std::vector<Value>& args) {
      std::vector<shell::Field> form = {
          shell::ALERTGET(shell::MemVar(s, "T_KOD"), "T_KOD", "XXXX", {}, {}, {}, static_cast<int>(args[0].num()), 2)};
      shell::READMODAL(s, form);
      return Value();
    });
    cb.Register("Rp_" + code, [](shell::Session& s, std::vector<Value>&) {
      (void)data::Areas(s).current()->Put("KOD", s.vars().Get("T_KOD"));
      return Value();
    });
    cb.Register("Szuk" + code, [this](shell::Session& s, std::vector<Value>&) {
      ++searched_;
      (void)data::Areas(s).current()->Seek(Value::Char("0050"));
      return Value();
    });
  }

  void Run(int top = 5, int bottom = 22) {
    // The role functions read and write T_KOD, so the variable must exist before the window starts
    // calling them.
    f_.session().vars().Private("T_KOD", Value::Char(""));
    Register reg;
    reg.top = top, reg.bottom = bottom;
    reg.alias = "LISTA";
    reg.code = code_;
    EWIDENGR(f_.session(), reg);
  }

  // Columns 0 to 77 of a row at a wait, without trailing blanks (the
  // border column beyond shows the list's markers).
  std::string Row(int wait, int row) {
    std::string s = f_.shell().WaitLine(wait, row).substr(0, 78);
    // A row that is all blanks becomes empty, because find_last_not_of returns npos and npos + 1
    // wraps to 0.
    return s.erase(s.find_last_not_of(' ') + 1);
  }

  // This walks from GoTop in the table's current order. Because the index on KOD was created,
  // added records appear in code order, as "0005" before "0010" shows. The record pointer is left
  // at the end of the table.
  std::vector<std::string> Codes() {
    xb::Table* t = f_.areas().current();
    std::vector<std::string> codes;
    for (xb::Status st = t->GoTop(); st.ok() && !t->Eof(); st = t->Skip(1)) codes.push_back(t->Get("KOD").str());
    return codes;
  }

  DataFixture f_;
  std::string code_;
  int searched_ = 0;
};

TEST(RegisterWindow, TheMenuFollowsTheRightsAndTheRegister) {
  struct Case {
    const char* code;
    bool writes;
    const char* menu;
  };
  const Case cases[] = {
      {"EN", true, "Następny Poprzedni Dopisz Aktualizuj Kasuj Wydrukuj Zakończ"},
      {"EN", false, "Następny Poprzedni Wydrukuj Zakończ"},
      {"KMPX", true, "Szukaj Następny Poprzedni Dopisz Aktualizuj Kasuj Wydrukuj Zakończ"},
      {"KMPX", false, "Szukaj Następny Poprzedni Wydrukuj Zakończ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + (c.writes ? " with" : " without") + " write rights");
    TestRegister r(c.code, 3, "{Wait}Z");
    // Only right 4 is withheld, and only in the cases without write rights, so the expected menus
    // show that right 4 alone removes Dopisz, Aktualizuj and Kasuj.
    r.f_.session().hooks().user_right = [&c](int n) { return n != 4 || c.writes; };
    r.Run();
    EXPECT_EQ(r.f_.shell().WaitLine(0, 23), c.menu);
  }
}

TEST(RegisterWindow, SearchingDrawsThePageFromTheFoundRecord) {
  TestRegister r("KMPX", 8, "S{Wait}Z");
  r.Run();
  EXPECT_EQ(r.searched_, 1);
  EXPECT_EQ(r.Row(-1, 5), " >0050 5");
  EXPECT_EQ(r.Row(-1, 6), "  0060 6");
}

TEST(RegisterWindow, PagingMovesAWholePageAndSaysWhereTheTableEnds) {
  // An area of three rows over eight records: 10-30, 40-60, 70-80.
  // The notice at either end waits a second or for a key ({Wait}).
  TestRegister r("EN", 8, "{Down}N{Wait}N{Wait}N{Wait}{Wait}P{Wait}P{Wait}P{Wait}{Wait}Z");
  r.f_.session().vars().Public("PRNPRZER", Value::Num(1));
  r.Run(5, 7);
  std::vector<std::string> tops;
  // Row 5 is the top of the three-row area, so this collects the first visible row at every wait,
  // in order.
  for (size_t w = 0; w < r.f_.shell().waits().size(); ++w) tops.push_back(r.Row(static_cast<int>(w), 5));
  const std::vector<std::string> expected = {
      " >0010 1",            // the first page
      "  0010 1",            // Down
      " >0040 4",            // Następny
      " >0070 7",            // Następny
      "  0070 7",            // Następny: nothing follows, the notice shown
      " >0070 7",            // after the notice
      " >0040 4",            // Poprzedni
      " >0010 1",            // Poprzedni
      "  0010 1",            // Poprzedni: nothing before
      " >0010 1",
  };
  EXPECT_EQ(tops, expected);
  EXPECT_TRUE(r.f_.shell().EverShown("Koniec zbioru."));
  EXPECT_TRUE(r.f_.shell().EverShown("Początek zbioru."));
}

TEST(RegisterWindow, AddingOnAFullPageMovesTheListUp) {
  // Three rows, three records: the form needs the last row.
  TestRegister r("EN", 3, "D{Wait}0035{Enter}{Wait}{Esc}Z");
  r.Run(5, 7);
  const auto& sh = r.f_.shell();
  // Wait 1 is the form waiting for the new code; three records fill the three rows, so the list
  // scrolls to free row 7.
  EXPECT_EQ(r.Row(1, 5), "  0020 2") << "the list moved up by one";
  EXPECT_EQ(r.Row(1, 6), "  0030 3");
  EXPECT_EQ(sh.WaitLine(1, 23), " Esc - rezygnacja z dopisywania");
  EXPECT_EQ(r.Codes(), (std::vector<std::string>{"0010", "0020", "0030", "0035"}));
  EXPECT_FALSE(std::filesystem::exists(r.f_.File("05_BA2", "DZNAPRAW.DBF"))) << "a work table is not journalled";
}

TEST(RegisterWindow, WithDopiAddingEndsAfterOneRecord) {
  TestRegister r("EN", 2, "D0005{Enter}Z");
  r.f_.session().vars().Public("Dopi", Value::Logical(true));
  r.Run();
  EXPECT_EQ(r.Codes(), (std::vector<std::string>{"0005", "0010", "0020"}));
}

TEST(RegisterWindow, AnEmptyTableOffersAdding) {
  TestRegister r("EN", 0, "D0001{Enter}{Esc}AZ");
  r.Run();
  EXPECT_EQ(r.Codes(), std::vector<std::string>{"0001"});
}

}  // namespace register_window_test
}  // namespace util
