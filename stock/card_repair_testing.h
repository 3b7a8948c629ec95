// A small data set for the tests of the stock card recalculations: stock
// cards, current and archived turnover lines and the warehouses, built from
// short lists; the repairs run from their procedures on the headless console
// with a key script, and the cards and the report read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "checks/module.h"
#include "console/text.h"
#include "data/data_testing.h"
#include "data/table_ids.h"
#include "xbase/cp852.h"
#include "xbase/dates.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace stock::testing {

using data::testing::C;
using data::testing::Inspect;
using data::testing::MakeCurrent;
using data::testing::N;
using shell::testing::Utf8;

using data::ids::kArp, data::ids::kJorg, data::ids::kKm, data::ids::kObp;
constexpr int kReportArea = 255;

// A stock card; the figures left out are 0.
struct Card {
  std::string wh, item;
  double stanm_il = 0, stanm_war = 0, stanakt = 0, wartakt = 0;
  double przym_il = 0, przym_war = 0, rozm_il = 0, rozm_war = 0;
  double stanr_il = 0, stanr_war = 0, przyr_il = 0, przyr_war = 0, rozr_il = 0, rozr_war = 0;
  std::string wsk_obr = "";
  double cenaakt = 0;
};

// A turnover line: its posting month, sign, quantity and price, the date
// of its document ("YYYYMMDD", blank when not given), the kind of its
// document, and the date it was entered (DATA_AKT, blank when not given).
struct Line {
  std::string wh, item, month, sign;
  double quantity, price = 0;
  std::string date = "";
  std::string kind = "PZ";
  std::string entered = "";
};

// The card fields the recalculations read or write, in this order.
inline const std::vector<std::string>& CardFields() {
  static const std::vector<std::string> fields = {
      "STANM_IL", "STANM_WAR", "STANAKT",  "WARTAKT",  "PRZYM_IL", "PRZYM_WAR", "ROZM_IL",  "ROZM_WAR",
      "STANR_IL", "STANR_WAR", "PRZYR_IL", "PRZYR_WAR", "ROZR_IL", "ROZR_WAR",  "CENAAKT"};
  return fields;
}

inline std::vector<double> Figures(const Card& c) {
  return {c.stanm_il, c.stanm_war, c.stanakt, c.wartakt, c.przym_il, c.przym_war, c.rozm_il, c.rozm_war,
          c.stanr_il, c.stanr_war, c.przyr_il, c.przyr_war, c.rozr_il, c.rozr_war, c.cenaakt};
}

// Another station holding record `recno` of the table `file` from its
// making until Release: a child process.
class RecordHeld {
 public:
  RecordHeld(const std::string& file, uint32_t recno)
      : holder_([file, recno](xb::testing::Channel& ch) {
          auto t = xb::Table::Open(file);
          auto locked = t.ok() ? (*t)->LockRecord(recno) : xb::Result<bool>(false);
          ch.Send(locked.ok() && *locked ? 'h' : 'x');
          ch.Wait();
          return 0;
        }) {
    held_ = holder_.channel().Wait() == 'h';
  }
  bool held() const { return held_; }
  void Release() {
    holder_.channel().Send('q');
    EXPECT_EQ(holder_.Join(), 0);
  }

 private:
  xb::testing::ChildProcess holder_;
  bool held_ = false;
};

class CardRepairFixture {
 public:
  CardRepairFixture() : cwd_(dir_.path()) {
    auto directories = f_.session().hooks().drive_path;
    checks::ConnectModule(f_.session());
    f_.session().hooks().drive_path = directories;
    f_.session().vars().Public("MKCMC", C("2503"));
    f_.session().vars().Public("NSSS", C(""));
    Warehouses({{"M001", "Magazyn główny"}, {"M002", "Hurtownia"}});
    Lines(kObp, {});
    Lines(kArp, {});
  }

  data::testing::DataFixture& f() { return f_; }
  shell::Session& session() { return f_.session(); }

  void Warehouses(const std::vector<std::pair<std::string, std::string>>& units) {
    std::vector<data::testing::Record> records;
    for (const auto& [code, name] : units) records.push_back({{"KOD", C(code)}, {"NAZWA", C(console::Text(name))}});
    for (const char* ntx : {"JORG.NTX", "JORGN.NTX", "JORGS.NTX", "JORGO.NTX"}) {
      std::filesystem::remove(f_.File("08_KJO", ntx));
    }
    std::filesystem::remove(f_.File("08_KJO", "JORG.DBF"));
    MakeCurrent(f_, kJorg, {{"KOD", 'C', 4, 0}, {"NAZWA", 'C', 30, 0}}, records);
  }

  // The quantities take `quantity_decimals` (the installation's width of
  // the current stock).
  void Cards(const std::vector<Card>& cards, int quantity_decimals = 3) {
    std::vector<data::testing::Record> records;
    for (const Card& c : cards) {
      data::testing::Record r = {{"WYR", C("M")}, {"MAGAZYN", C(c.wh)}, {"SWW", C(c.item)}, {"WSK_OBR", C(c.wsk_obr)}};
      const std::vector<double> figures = Figures(c);
      for (size_t i = 0; i < figures.size(); ++i) r.push_back({CardFields()[i], N(figures[i])});
      records.push_back(std::move(r));
    }
    for (const char* ntx : {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}) std::filesystem::remove(f_.File("05_BA2", ntx));
    std::filesystem::remove(f_.File("05_BA2", "KM.DBF"));
    MakeCurrent(f_, kKm, {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"SWW", 'C', 10, 0},
                    {"STANAKT", 'N', 15, static_cast<uint8_t>(quantity_decimals)}},
                records);
  }

  void Lines(int id, const std::vector<Line>& lines) {
    std::vector<data::testing::Record> records;
    int n = 0;
    for (const Line& l : lines) {
      data::testing::Record r = {{"WYR", C("M")},          {"MAGAZYN", C(l.wh)},   {"SWW", C(l.item)},
                                 {"RODZDOK", C(l.kind)},    {"PRZYROZ", C(l.sign)}, {"NRDOK", C(std::to_string(++n))},
                                 {"DATAKS", C(l.month)},    {"ILOSC", N(l.quantity)}, {"CENA", N(l.price)}};
      if (!l.date.empty()) r.push_back({"DATAD", xb::Value::Date(xb::ParseDtos(l.date))});
      if (!l.entered.empty()) r.push_back({"DATA_AKT", xb::Value::Date(xb::ParseDtos(l.entered))});
      records.push_back(std::move(r));
    }
    const std::string dir = id == kArp ? "09_MAG" : "05_DO1";
    for (const char* ntx : {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}) std::filesystem::remove(f_.File(dir, ntx));
    std::filesystem::remove(f_.File(dir, "OBRP.DBF"));
    MakeCurrent(f_, id, Document(), records);
  }

  static data::testing::Fields Document() {
    return {{"WYR", 'C', 1, 0},   {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0}, {"PRZYROZ", 'C', 1, 0},
            {"NRDOK", 'C', 10, 0}, {"WYR1", 'C', 1, 0},   {"MAG1", 'C', 3, 0},    {"SWW", 'C', 10, 0},
            {"DATAD", 'D', 8, 0},  {"DATAKS", 'C', 4, 0}, {"ILOSC", 'N', 15, 3},  {"DODAT", 'C', 10, 0}};
  }

  // Builds the indexes of the tables made anew, as the first open does:
  // before another process holds a record, which would keep the build out.
  void Index() {
    for (int id : {kKm, kObp, kArp, kJorg}) {
      EXPECT_TRUE(data::VELTOPEN(session(), id)) << id;
      data::VELTCLOSE(session(), id);
    }
  }

  // Runs the procedure registered as `name` with a numeric argument (none
  // when negative) and the key script.
  void Run(const char* name, int mode, std::string_view script) {
    f_.shell().Keys(script);
    const shell::Callback* procedure = session().callbacks().Find(name);
    ASSERT_NE(procedure, nullptr) << name;
    std::vector<xb::Value> args;
    if (mode >= 0) args.push_back(N(mode));
    (*procedure)(session(), args);
  }

  // A run that makes no pass: the operator declines, leaves a list, or
  // the month is refused.
  struct NoPass {
    const char* name;
    const char* month;  // MKCMC
    int mode;
    const char* keys;
  };
  // Runs `procedure` for each case: the stock cards' file stays as it was
  // and the tables are closed; the refusal of the 1990s was told.
  void ExpectNoChange(const char* procedure, const std::vector<NoPass>& cases) {
    const std::string km_file = f_.File("05_BA2", "KM.DBF");
    const std::string km = xb::testing::ReadAll(km_file);
    for (const NoPass& c : cases) {
      SCOPED_TRACE(c.name);
      session().vars().Public("MKCMC", C(c.month));
      Run(procedure, c.mode, c.keys);
      EXPECT_EQ(xb::testing::ReadAll(km_file), km);
      for (int id : {kKm, kObp, kArp}) EXPECT_EQ(f_.areas().table(id), nullptr) << id;
    }
    EXPECT_TRUE(f_.shell().EverShown("Program mzktl4 nalicza poprawnie obroty roczne i miesięczne"));
  }

  // The cards as the file holds them, in record order.
  std::vector<Card> Stored() {
    std::vector<Card> out;
    auto t = Inspect(f_.File("05_BA2", "KM.DBF"));
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      EXPECT_TRUE(t->GoTo(r).ok());
      auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
      Card c{t->Get("MAGAZYN").str(), trim(t->Get("SWW").str())};
      double* figures[] = {&c.stanm_il, &c.stanm_war, &c.stanakt,  &c.wartakt,  &c.przym_il,
                           &c.przym_war, &c.rozm_il,  &c.rozm_war, &c.stanr_il, &c.stanr_war,
                           &c.przyr_il, &c.przyr_war, &c.rozr_il,  &c.rozr_war, &c.cenaakt};
      for (size_t i = 0; i < CardFields().size(); ++i) *figures[i] = t->Get(CardFields()[i]).num();
      c.wsk_obr = trim(t->Get("WSK_OBR").str());
      out.push_back(c);
    }
    return out;
  }

  // The report's lines, and the report erased for the next run.
  std::vector<std::string> Report() {
    (void)f_.areas().Close(kReportArea);
    if (!std::filesystem::exists(f_.File("05_BA2", "RAPMZKTL.DBF"))) return {};
    auto t = Inspect(f_.File("05_BA2", "RAPMZKTL.DBF"));
    if (!t) return {};
    std::vector<std::string> lines;
    for (std::string l : data::testing::Column(*t, "POLE")) lines.push_back(Utf8(l.erase(l.find_last_not_of(' ') + 1)));
    t.reset();
    std::filesystem::remove(f_.File("05_BA2", "RAPMZKTL.DBF"));
    return lines;
  }

 private:
  xb::testing::TempDir dir_;
  shell::testing::InDirectory cwd_;
  data::testing::DataFixture f_;
};

// Cards compared figure by figure at 4 decimals, with their mark.
inline std::string Describe(const Card& c) {
  std::string s = c.wh + "/" + c.item;
  const std::vector<double> figures = Figures(c);
  for (size_t i = 0; i < figures.size(); ++i) {
    if (figures[i] == 0) continue;
    char b[64];
    std::snprintf(b, sizeof b, " %s=%.4f", CardFields()[i].c_str(), figures[i]);
    s += b;
  }
  if (!c.wsk_obr.empty()) s += " WSK_OBR=" + c.wsk_obr;
  return s;
}

inline std::vector<std::string> Described(const std::vector<Card>& cards) {
  std::vector<std::string> out;
  for (const Card& c : cards) out.push_back(Describe(c));
  return out;
}

}  // namespace stock::testing
