// The dates of the last receipt and issue written into the stock and
// product cards from the turnover lines, with the option of all movements
// off and on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/module.h"
#include "data/data_testing.h"
#include "data/table_ids.h"
#include "maintenance/last_movement.h"
#include "session/session.h"
#include "shell/memfile.h"
#include "xbase/dates.h"
#include "xbase/table.h"

namespace maintenance {
namespace {

using data::testing::C;
using data::ids::kKc, data::ids::kKm, data::ids::kObp;

// An empty string gives date 0, the blank date that Dates shows as "-".
xb::Value D(const char* dtos) { return xb::Value::Date(*dtos ? xb::ParseDtos(dtos) : 0); }

struct MovementFixture {
  MovementFixture() {
    // drive_path is saved and put back around ConnectModule, and directory_path is set to the same
    // value.
    const auto dirs = f.session().hooks().drive_path;
    checks::ConnectModule(f.session());
    f.session().hooks().drive_path = dirs;
    f.session().hooks().directory_path = dirs;
    f.session().vars().Public("NSSS", C(""));
    // A: a card in 001 with a later receipt than any PZ, one in 002; B no lines.
    data::testing::MakeCurrent(f, kKm, {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}},
                               {{{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C("A")}, {"DATAPRZY", D("20250320")}},
                                {{"WYR", C("M")}, {"MAGAZYN", C("002")}, {"SWW", C("A")}},
                                {{"WYR", C("M")}, {"MAGAZYN", C("001")}, {"SWW", C("B")}, {"DATAROZ", D("20250101")}}});
    data::testing::MakeCurrent(f, kKc, {{"SWW", 'C', 10, 0}, {"STANAKT", 'N', 15, 3}},
                               {{{"SWW", C("A")}, {"DATAROZ", D("20250215")}}, {{"SWW", C("B")}}});
    // All lines are for item A. Store 001's MM counts only with the option on. Store 002's RW
    // counts only as an issue with the option on, and its second PZ on 20250202 repeats one
    // already listed.
    const struct {
      const char* wh;
      const char* kind;
      const char* date;
    } lines[] = {
        {"001", "PZ", "20250305"}, {"001", "PZ", "20250310"}, {"001", "WZ", "20250311"}, {"001", "MM", "20250325"},
        {"002", "PZ", "20250201"}, {"002", "PZ", "20250202"}, {"002", "RW", "20250220"}, {"002", "WZ", "20250210"},
        {"002", "PZ", "20250202"},
    };
    std::vector<data::testing::Record> records;
    int n = 0;
    for (const auto& l : lines) {
      records.push_back({{"WYR", C("M")}, {"MAGAZYN", C(l.wh)}, {"RODZDOK", C(l.kind)}, {"PRZYROZ", C("+")},
                         {"NRDOK", C(std::to_string(++n))}, {"SWW", C("A")}, {"DATAD", D(l.date)}});
    }
    data::testing::MakeCurrent(f, kObp,
                               {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0},
                                {"PRZYROZ", 'C', 1, 0}, {"NRDOK", 'C', 10, 0}, {"WYR1", 'C', 1, 0}, {"MAG1", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"ILOSC", 'N', 15, 3}, {"DATAD", 'D', 8, 0}},
                               records);
  }
  // "DATAPRZY DATAROZ" of each record, as DTOS.
  std::vector<std::string> Dates(const std::string& key, const char* file) {
    auto t = data::testing::Inspect(f.File(key, file));
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      const auto dtos = [&](const char* field) {
        const int32_t d = t->Get(field).date();
        // A blank date is written as "-", so a card with no date shows "- -".
        return d ? xb::Dtos(d) : std::string("-");
      };
      out.push_back(dtos("DATAPRZY") + " " + dtos("DATAROZ"));
    }
    return out;
  }
  data::testing::DataFixture f;
};

// Option off: A in 001 keeps 20250320 and takes issue 20250311, and A in 002 gets 20250202 (two
// distinct PZ dates) and 20250210, so km przy is 2 and km roz is 2. KC A takes both dates from
// 001, KC B takes 20250101 from its card, so kp roz is 2. Option on: MM 20250325 moves both dates
// of 001 and RW 20250220 moves 002's issue, so km przy is 3 and km roz is 4.
TEST(LastMovementTest, TheDatesMoveForwardByTheTypesTheOptionCounts) {
  const struct {
    const char* name;
    int option;  // -1 no mzmem.mem, 0 MEMWRUCH false, 1 true
    std::vector<std::string> km, kc;
    const char* message;
  } cases[] = {
      {"no option file: PZ and WZ only",
       -1,
       {"20250320 20250311", "20250202 20250210", "- 20250101"},
       {"20250320 20250311", "- 20250101"},
       "kp przy:     1   kp roz:     2;km przy:     2   km roz:     2"},
      {"option off", 0, {"20250320 20250311", "20250202 20250210", "- 20250101"}, {"20250320 20250311", "- 20250101"},
       nullptr},
      {"option on: MM both ways, RW an issue",
       1,
       {"20250325 20250325", "20250202 20250220", "- 20250101"},
       {"20250325 20250325", "- 20250101"},
       "kp przy:     1   kp roz:     2;km przy:     3   km roz:     4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MovementFixture m;
    // With -1 no file is written; the off case only checks that the results match the no-file
    // case.
    if (c.option >= 0) {
      ASSERT_TRUE(shell::WriteMemFile(m.f.File("05_BA1", "mzmem.mem"),
                                      {{"MEMWRUCH", xb::Value::Logical(c.option == 1)}})
                      .ok());
    }
    // The first Enter takes the question's first button, Wykonaj.
    m.f.shell().Keys("{Enter}{Wait}{Enter}");
    EXPECT_TRUE(OSTRUCH(m.f.session())) << m.f.shell().ScreenText(m.f.shell().screen());
    EXPECT_EQ(m.Dates("05_BA2", "KM.DBF"), c.km);
    EXPECT_EQ(m.Dates("05_BA1", "KC.DBF"), c.kc);
    if (c.message) {
      const std::string message = c.message;
      // The message has one ';' and is split into the two lines that must have been shown, each
      // number padded to six columns.
      const size_t semi = message.find(';');
      for (const std::string& line : {message.substr(0, semi), message.substr(semi + 1)}) {
        EXPECT_TRUE(m.f.shell().EverShown(line)) << line;
      }
    }
    // Every work area the run opened is closed again afterwards.
    for (int id : {kKc, kKm, kObp}) EXPECT_EQ(m.f.areas().table(id), nullptr) << id;
  }
}

TEST(LastMovementTest, DeclinedChangesNothing) {
  MovementFixture m;
  const std::vector<std::string> km = m.Dates("05_BA2", "KM.DBF");
  // Right moves to Rezygnacja, so the answer is not 1, OSTRUCH returns false and the KM dates stay
  // as they were.
  m.f.shell().Keys("{Right}{Enter}");
  EXPECT_FALSE(OSTRUCH(m.f.session()));
  EXPECT_EQ(m.Dates("05_BA2", "KM.DBF"), km);
}

}  // namespace
}  // namespace maintenance
