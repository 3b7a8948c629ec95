// The recalculations of the stock cards run by the real program in batch,
// on demo installations: a dry run lists exactly what the applied run then
// writes; another process books turnover lines into the cards while the
// yearly rebuild runs; the rebuild killed at points of its pass leaves
// every card as it was or as rebuilt, sound indexes, a journal whose undo
// takes back what was written, and a second run completes it.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "checks/demo_installation_testing.h"
#include "data/data_testing.h"
#include "xbase/dates.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace stock {
namespace {

using data::testing::Inspect;
using xb::testing::ReadAll;

const char* const kKmIndexes[] = {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"};
const char* const kLineIndexes[] = {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"};

using checks::testing::CsvRows;
using checks::testing::LastRun;
using checks::testing::Ran;

// A demo installation, and what these tests look at in it.
class Installation : public checks::testing::DemoInstallation {
 public:
  using DemoInstallation::DemoInstallation;

  // xbtool verify of the stock cards, the turnover lines and the journal
  // with every index: its output when it finds a fault, else empty.
  std::string Verify() const {
    return DemoInstallation::Verify({{"KM.DBF", {std::begin(kKmIndexes), std::end(kKmIndexes)}},
                                     {"OBRP.DBF", {std::begin(kLineIndexes), std::end(kLineIndexes)}}});
  }

  // The figures of every stock card the bookings and the yearly rebuild
  // touch, by field.
  std::vector<std::map<std::string, double>> CardFigures() const {
    std::vector<std::map<std::string, double>> out;
    auto km = Inspect(data() + "KM.DBF");
    for (uint32_t r = 1; km && r <= km->RecCount(); ++r) {
      EXPECT_TRUE(km->GoTo(r).ok());
      std::map<std::string, double>& card = out.emplace_back();
      for (const char* f : {"STANM_IL", "STANAKT", "WARTAKT", "PRZYM_IL", "PRZYM_WAR", "ROZM_IL", "PRZYR_IL",
                            "PRZYR_WAR", "ROZR_IL", "STANR_IL"}) {
        card[f] = km->Get(f).num();
      }
    }
    return out;
  }

  std::vector<std::string> CardRecords() const { return Records("KM.DBF"); }

  // One more piece received, a year ago, on every card: every card then
  // needs its yearly counters rebuilt, and no index key or condition moves.
  void SpoilEveryCard() const {
    auto km = xb::Table::Open(data() + "KM.DBF", {.mode = xb::ShareMode::kExclusive});
    ASSERT_TRUE(km.ok()) << km.status().ToString();
    for (uint32_t r = 1; r <= (*km)->RecCount(); ++r) {
      ASSERT_TRUE((*km)->GoTo(r).ok());
      ASSERT_TRUE((*km)->Put("PRZYR_IL", xb::Value::Num((*km)->Get("PRZYR_IL").num() + 1)).ok());
    }
    ASSERT_TRUE((*km)->Close().ok());
  }
};

class CardRebuildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!checks::testing::ToolsBuilt()) GTEST_SKIP() << "mzktl, mzdemo or xbtool is not built";
  }
};

// Each repair: a dry run changes no table and lists the very changes the
// applied run then makes and lists; for the missing cards, lines of this
// year without their cards come first.
TEST_F(CardRebuildProcessTest, ADryRunListsWhatTheAppliedRunWrites) {
  const Installation made(40, 600);
  struct Case {
    const char* repair;
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {"naliczanie-roczne", {}},
      {"naliczanie-miesieczne", {"--answer", "stan=tak"}},
      {"stan-aktualny-mies", {"--answer", "magazyn=wszystkie"}},
      {"stan-aktualny-rok", {}},
      {"stan-pocz-mies", {}},
      {"brakujace-km", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repair);
    const Installation inst(made);
    if (std::string(c.repair) == "brakujace-km") {
      // Two lines of today for an item no warehouse has a card of.
      auto lines = xb::Table::Open(inst.data() + "OBRP.DBF");
      ASSERT_TRUE(lines.ok());
      for (const char* ntx : kLineIndexes) ASSERT_TRUE((*lines)->OpenIndex(inst.data() + ntx).ok());
      for (const char* wh : {"001", "002"}) {
        ASSERT_TRUE((*lines)->Append().ok());
        for (const auto& [field, value] : std::vector<std::pair<const char*, xb::Value>>{
                 {"WYR", xb::Value::Char("M")},
                 {"MAGAZYN", xb::Value::Char(wh)},
                 {"SWW", xb::Value::Char("NOWY")},
                 {"RODZDOK", xb::Value::Char("PZ")},
                 {"PRZYROZ", xb::Value::Char("+")},
                 {"NRDOK", xb::Value::Char(std::string("N") + wh)},
                 {"DATAD", xb::Value::Date(xb::Today())},
                 {"DATAKS", xb::Value::Char(xb::Dtos(xb::Today()).substr(2, 4))},
                 {"ILOSC", xb::Value::Num(1)}}) {
          ASSERT_TRUE((*lines)->Put(field, value).ok()) << field;
        }
      }
      ASSERT_TRUE((*lines)->Close().ok());
    }
    std::vector<std::string> run = {"run", c.repair, "--format", "csv"};
    run.insert(run.end(), c.answers.begin(), c.answers.end());
    const std::string km_before = ReadAll(inst.data() + "KM.DBF");
    const Ran dry = inst.Batch(run);
    EXPECT_EQ(dry.code, 1) << dry.err;
    EXPECT_EQ(ReadAll(inst.data() + "KM.DBF"), km_before) << "the dry run wrote a card";
    EXPECT_FALSE(std::filesystem::exists(inst.data() + "DZNAPRAW.DBF")) << "the dry run made a journal";
    run.push_back("--apply");
    const Ran applied = inst.Batch(run);
    EXPECT_EQ(applied.code, 1) << applied.err;
    auto dry_rows = CsvRows(dry.out), applied_rows = CsvRows(applied.out);
    ASSERT_GT(dry_rows.size(), 1u) << dry.out;
    for (auto& row : dry_rows) {
      if (row.size() > 1 && row[1].starts_with("would-be-")) row[1] = row[1].substr(9);
    }
    EXPECT_EQ(dry_rows, applied_rows);
    const Ran listed = inst.Batch({"journal", LastRun(inst), "--format", "csv"});
    EXPECT_EQ(CsvRows(listed.out).size(), applied_rows.size()) << listed.out;
    EXPECT_EQ(inst.Verify(), "");
  }
}

// A warehouse the data set does not have chooses nothing: the run is an
// error that names the warehouses there are, and no card changes.
TEST_F(CardRebuildProcessTest, AWarehouseTheDataSetLacksChoosesNothing) {
  const Installation inst(40, 600);
  const std::string km = ReadAll(inst.data() + "KM.DBF");
  const Ran ran = inst.Batch({"run", "naliczanie-roczne", "--apply", "--answer", "magazyn=009"});
  EXPECT_EQ(ran.code, 2) << ran.err;
  EXPECT_NE(ran.err.find("--answer magazyn=009: not among wszystkie | 001 | 002 | 003"), std::string::npos) << ran.err;
  EXPECT_EQ(ReadAll(inst.data() + "KM.DBF"), km);
}

// The yearly rebuild of every card while another process books lines
// into the cards of the month, each under the card's lock held from the
// line's append to the card's update, as the booking programs do.  After
// both: the indexes agree with their tables; each card the rebuild wrote
// is right as of all the lines (the bookings after its write added to
// it); each card it left, named in its output, is as the bookings made it;
// every booking is there.
TEST_F(CardRebuildProcessTest, BookingsDuringTheRebuildAreKeptAndNoCardIsTorn) {
  const Installation inst(1200, 6000);
  inst.SpoilEveryCard();
  const std::vector<std::map<std::string, double>> before = inst.CardFigures();
  const std::string stop_file = inst.work() + "/stop", log_file = inst.work() + "/booked";
  xb::testing::ChildProcess booking([&](xb::testing::Channel& ch) {
    auto km = xb::Table::Open(inst.data() + "KM.DBF");
    auto lines = xb::Table::Open(inst.data() + "OBRP.DBF");
    if (!km.ok() || !lines.ok()) return 1;
    for (const char* ntx : kKmIndexes) {
      if (!(*km)->OpenIndex(inst.data() + ntx).ok()) return 2;
    }
    for (const char* ntx : kLineIndexes) {
      if (!(*lines)->OpenIndex(inst.data() + ntx).ok()) return 2;
    }
    ch.Send('b');
    std::ofstream log(log_file);
    xb::Table& k = **km;
    xb::Table& l = **lines;
    uint64_t seed = 12345;
    for (int n = 1; !std::filesystem::exists(stop_file); ++n) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      const uint32_t recno = 1 + static_cast<uint32_t>((seed >> 33) % k.RecCount());
      for (;;) {
        auto locked = k.LockRecord(recno);
        if (!locked.ok()) return 3;
        if (*locked) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (!k.GoTo(recno).ok()) return 4;
      const std::string wh(k.FieldBytes(k.FieldIndex("MAGAZYN"))), item(k.FieldBytes(k.FieldIndex("SWW")));
      const double qty = 1 + static_cast<double>((seed >> 20) % 9), price = 2.5;
      const double value = std::round(qty * price * 100) / 100;
      xb::Status appended = l.Append(true);
      while (!appended.ok() && appended.gen_code() == xb::GenCode::kAppendLock) appended = l.Append(true);
      if (!appended.ok()) return 5;
      char number[16];
      std::snprintf(number, sizeof number, "B%06d", n);
      const std::pair<const char*, xb::Value> fields[] = {
          {"WYR", xb::Value::Char("M")},       {"MAGAZYN", xb::Value::Char(wh)},  {"SWW", xb::Value::Char(item)},
          {"RODZDOK", xb::Value::Char("PZ")},  {"PRZYROZ", xb::Value::Char("+")}, {"NRDOK", xb::Value::Char(number)},
          {"DATAD", xb::Value::Date(xb::JulianFromYmd(2025, 3, 20))},             {"DATAKS", xb::Value::Char("2503")},
          {"ILOSC", xb::Value::Num(qty)},      {"CENA", xb::Value::Num(price)}};
      for (const auto& [field, v] : fields) {
        if (!l.Put(field, v).ok()) return 6;
      }
      if (!l.Flush().ok() || !l.UnlockAll().ok()) return 7;
      if (!k.GoTo(recno).ok()) return 8;
      for (const char* field : {"STANAKT", "PRZYM_IL", "PRZYR_IL"}) {
        if (!k.Put(field, xb::Value::Num(k.Get(field).num() + qty)).ok()) return 9;
      }
      for (const char* field : {"WARTAKT", "PRZYM_WAR", "PRZYR_WAR"}) {
        if (!k.Put(field, xb::Value::Num(k.Get(field).num() + value)).ok()) return 9;
      }
      if (!k.Flush().ok() || !k.UnlockRecord(recno).ok()) return 10;
      log << recno << ' ' << qty << ' ' << value << '\n';
    }
    return log.flush() ? 0 : 11;
  });
  ASSERT_EQ(booking.channel().Wait(), 'b');
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Ran rebuilt = inst.Batch({"run", "naliczanie-roczne", "--apply", "--format", "csv"});
  std::ofstream(stop_file).put('x');
  ASSERT_EQ(booking.Join(), 0);
  EXPECT_EQ(rebuilt.code, 1) << rebuilt.err;

  // What the bookings added to each card, and how many there were.
  std::map<uint32_t, std::pair<double, double>> booked;
  uint64_t bookings = 0;
  {
    std::ifstream log(log_file);
    uint32_t recno = 0;
    double qty = 0, value = 0;
    while (log >> recno >> qty >> value) {
      booked[recno].first += qty;
      booked[recno].second += value;
      ++bookings;
    }
  }
  EXPECT_GT(bookings, 20u) << "the bookings ran beside the rebuild";
  std::set<uint32_t> left;
  for (const auto& row : CsvRows(rebuilt.out)) {
    if (row.size() > 3 && row[1].starts_with("left-")) left.insert(static_cast<uint32_t>(std::stoul(row[3])));
  }
  EXPECT_EQ(inst.Verify(), "");

  // Every line, and what a plain pass makes of the card from all of them.
  struct Sums {
    double year_in = 0, year_out = 0, month_in = 0, month_out = 0, later = 0;
  };
  std::map<std::string, Sums> sums;
  uint64_t booked_lines = 0;
  for (const std::string& file : {inst.data() + "OBRP.DBF", inst.data() + "ARCH/OBRP.DBF"}) {
    const bool current = file == inst.data() + "OBRP.DBF";
    auto t = Inspect(file);
    for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
      ASSERT_TRUE(t->GoTo(r).ok());
      if (t->Deleted() || t->Get("WYR").str() != "M") continue;
      booked_lines += current && t->Get("NRDOK").str().starts_with("B") ? 1 : 0;
      const std::string m = t->Get("DATAKS").str();
      const bool in = t->Get("PRZYROZ").str() == "+";
      const double q = t->Get("ILOSC").num();
      Sums& s = sums[t->Get("MAGAZYN").str() + t->Get("SWW").str()];
      if (m >= "2501" && m <= "2503") (in ? s.year_in : s.year_out) += q;
      if (current && m == "2503") (in ? s.month_in : s.month_out) += q;
      if (current && m > "2503" && m < "3000") s.later += in ? q : -q;
    }
  }
  EXPECT_EQ(booked_lines, bookings);
  const std::vector<std::map<std::string, double>> after = inst.CardFigures();
  ASSERT_EQ(after.size(), before.size());
  auto km = Inspect(inst.data() + "KM.DBF");
  ASSERT_TRUE(km);
  const auto milli = [](double x) { return std::llround(x * 1000); };
  uint64_t rebuilt_cards = 0;
  // A stock card written twice shares its lines with its copy: a booking
  // into one changes what the other, rebuilt before it, should hold.
  const std::set<std::string> written_twice = checks::testing::Planted(inst.root(), "dupkm");
  for (uint32_t r = 1; r <= after.size(); ++r) {
    SCOPED_TRACE(r);
    const std::map<std::string, double>& now = after[r - 1];
    ASSERT_TRUE(km->GoTo(r).ok());
    std::string card = km->Get("MAGAZYN").str() + "/" + km->Get("SWW").str();
    if (written_twice.count(card.erase(card.find_last_not_of(' ') + 1))) continue;
    if (left.count(r)) {
      // Only a card the bookings held or changed may be left.
      EXPECT_TRUE(booked.count(r)) << "a card no booking touched was left";
      // As the bookings left it: what it was, and what they added.
      std::map<std::string, double> want = before[r - 1];
      const auto [qty, value] = booked[r];
      for (const char* f : {"STANAKT", "PRZYM_IL", "PRZYR_IL"}) want[f] += qty;
      for (const char* f : {"WARTAKT", "PRZYM_WAR", "PRZYR_WAR"}) want[f] += value;
      for (const auto& [field, v] : want) EXPECT_EQ(milli(now.at(field)), milli(v)) << field;
      continue;
    }
    ++rebuilt_cards;
    const Sums& s = sums[km->Get("MAGAZYN").str() + km->Get("SWW").str()];
    EXPECT_EQ(milli(now.at("PRZYR_IL")), milli(s.year_in));
    EXPECT_EQ(milli(now.at("ROZR_IL")), milli(s.year_out));
    EXPECT_EQ(milli(now.at("PRZYM_IL")), milli(s.month_in));
    EXPECT_EQ(milli(now.at("ROZM_IL")), milli(s.month_out));
    const double month_start = now.at("STANR_IL") + s.year_in - s.year_out - s.month_in + s.month_out;
    EXPECT_EQ(milli(now.at("STANM_IL")), milli(month_start));
    EXPECT_EQ(milli(now.at("STANAKT")), milli(month_start + s.month_in - s.month_out + s.later));
  }
  // How many cards the bookings get to first depends on the machine's load.
  EXPECT_GT(rebuilt_cards, 0u);
}

// The yearly rebuild of a few thousand cards, every one of which needs it,
// killed (SIGKILL through the storage layer's fault seam) before a write
// of a card, or before the journal's rows, its count or its flush.  After each kill the indexes agree with
// their tables and every card is either as it was or as the whole run
// makes it -- before the n-th write of a card exactly n - 1 are rebuilt;
// the undo of the killed run gives every card back; a second run instead
// completes the rebuild.
TEST_F(CardRebuildProcessTest, KilledInItsPassTheRebuildLeavesWholeCards) {
  Installation made(1200, 6000);
  made.SpoilEveryCard();
  const std::vector<std::string> original = made.CardRecords();
  const std::vector<std::string> run = {"run", "naliczanie-roczne", "--apply", "--format", "csv"};
  std::vector<std::string> rebuilt;
  {
    const Installation whole(made);
    const Ran ran = whole.Batch(run);
    ASSERT_EQ(ran.code, 1) << ran.err;
    rebuilt = whole.CardRecords();
  }
  ASSERT_EQ(rebuilt.size(), original.size());
  for (size_t i = 0; i < original.size(); ++i) ASSERT_NE(rebuilt[i], original[i]) << "card " << i + 1;

  struct Case {
    const char* fault;
    int cards_written;  // -1: not counted
  };
  const Case cases[] = {
      {"write:1:kill:KM.DBF", 0},       {"write:257:kill:KM.DBF", 256}, {"write:1700:kill:KM.DBF", 1699},
      {"write:1:kill:DZNAPRAW", 0},     {"write:2:kill:DZNAPRAW", 0},   {"sync:1:kill:DZNAPRAW", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const Installation killed(made);
    const Ran ran = killed.Batch(run, {{"MZ_FAULT", c.fault}});
    ASSERT_EQ(ran.code, 128 + SIGKILL) << ran.err;
    EXPECT_EQ(killed.Verify(), "");
    const std::vector<std::string> cards = killed.CardRecords();
    ASSERT_EQ(cards.size(), original.size());
    int written = 0;
    for (size_t i = 0; i < cards.size(); ++i) {
      EXPECT_TRUE(cards[i] == original[i] || cards[i] == rebuilt[i]) << "card " << i + 1 << " half-written";
      written += cards[i] == rebuilt[i] ? 1 : 0;
    }
    if (c.cards_written >= 0) {
      EXPECT_EQ(written, c.cards_written);
    }
    // Killed before its first row, the run left nothing in the journal.
    const std::string killed_run = LastRun(killed);
    EXPECT_EQ(killed_run.empty(), std::string(c.fault) == "write:1:kill:DZNAPRAW");

    const Installation finished(killed);
    const Ran again = finished.Batch(run);
    EXPECT_EQ(again.code, 1) << again.err;
    EXPECT_TRUE(finished.CardRecords() == rebuilt) << "the second run completes the rebuild";
    EXPECT_EQ(finished.Verify(), "");

    if (!killed_run.empty()) {
      const Ran undone = killed.Batch({"undo", killed_run, "--apply"});
      EXPECT_EQ(undone.code, 0) << undone.err << undone.out;
    }
    EXPECT_TRUE(killed.CardRecords() == original) << "the undo gives back every card written";
    EXPECT_EQ(killed.Verify(), "");
  }
}

}  // namespace
}  // namespace stock
