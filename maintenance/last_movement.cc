/*
 * Writes the dates of the last receipt and issue into stock cards (KM) and product cards (KC) from
 * the turnover lines (OBP). RunOstruch reads the movements option and asks for confirmation. It
 * then takes KC and KM exclusively, opens OBP and drives LastMovementPass in a fixed order. Lines
 * gathers the receipt and issue dates of each item and warehouse, StockCards moves each KM card
 * forward from them and keeps the resulting dates per item, and ProductCards raises each KC card
 * to the latest of its item's stock cards. Every change is planned on a RepairRun, and the run is
 * ended by its Finish only when all three passes succeed.
 */
#include "maintenance/last_movement.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "session/session.h"
#include "shell/memfile.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace maintenance {

namespace last_movement {
namespace {

using console::Text;
using data::ids::kKc, data::ids::kKm, data::ids::kObp;

// Only trailing spaces are cut, so leading blanks stay part of a key; an all-blank field gives ""
// because find_last_not_of returns npos.
std::string TrimmedOf(std::string_view s) {
  const size_t end = s.find_last_not_of(' ');
  return std::string(s.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

shell::Question ConfirmQuestion() {
  shell::Question q;
  q.id = "potwierdzenie";
  q.text = Text("Wstawienie daty ostatniego ruchu na kartotekach wg dokum. obrotowych");
  q.buttons = {"Wykonaj", "Rezygnacja"};
  q.values = {"wykonaj", "rezygnacja"};
  return q;
}

// MEMWRUCH of the warehouse system's "mzmem.mem", false without the file
// or the variable.  An error for a file that cannot be read.
xb::Result<bool> AllMovements(shell::Session& s) {
  // A missing path or file means the option is off, not an error; only a file that exists but
  // cannot be read fails.
  const std::optional<std::string> path = shell::DataSetFile(s, "05_BA1", "mzmem.mem");
  if (!path || !xb::FileExistsCi(*path)) return false;
  std::vector<shell::MemVariable> vars;
  XB_RETURN_IF_ERROR(shell::ReadMemFile(xb::ResolvePathCi(*path), &vars));
  // Should MEMWRUCH appear twice, the last logical one wins; a non-logical value leaves the flag
  // as it was.
  bool on = false;
  for (const shell::MemVariable& v : vars) {
    if (v.name == "MEMWRUCH" && v.value.is_logical()) on = v.value.logical();
  }
  return on;
}

// The dates of the lines of one item in one warehouse.
struct Movements {
  // These are sets, so a date repeated over several lines (two PZ on 20250202) is kept once and
  // counted once by MovedForward.
  std::set<int32_t> receipts, issues;
};

// The new date from the lines' dates: each date later than the one in
// hand moves it, and counts.
int32_t MovedForward(int32_t stored, const std::set<int32_t>& dates, uint64_t* moves) {
  // Each distinct date strictly after the stored one counts, though only the latest is kept:
  // stored 0 with {20250201, 20250202} adds 2 and gives 20250202; stored 20250320 with {20250305,
  // 20250310} adds 0.
  for (auto it = dates.upper_bound(stored); it != dates.end(); ++it) ++*moves;
  // An empty set keeps the stored date, and max means a date never moves back.
  return dates.empty() ? stored : std::max(stored, *dates.rbegin());
}

struct Counts {
  uint64_t km_receipts = 0, km_issues = 0, kc_receipts = 0, kc_issues = 0;
};

// Right-aligned in six columns, so 1 becomes "     1"; larger numbers simply widen the text.
std::string Count6(uint64_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%6llu", static_cast<unsigned long long>(n));
  return buf;
}

// The three passes must run in order: Lines fills lines_, StockCards reads it and fills cards_,
// and ProductCards reads cards_; out of order they find empty maps and plan nothing.
class LastMovementPass {
 public:
  LastMovementPass(checks::CheckIo& io, checks::RepairRun& run, bool all) : io_(io), run_(run), all_(all) {}

  xb::Status Lines(xb::Table& obp) {
    const int item = obp.FieldIndex("SWW"), wh = obp.FieldIndex("MAGAZYN"), kind = obp.FieldIndex("RODZDOK"),
              date = obp.FieldIndex("DATAD");
    if (item < 0 || wh < 0 || kind < 0 || date < 0) {
      return xb::Status::Error(xb::GenCode::kDataType, 0, "OBP: SWW, MAGAZYN, RODZDOK, DATAD");
    }
    // The progress counts every record, deleted ones too; a true from Step ends the pass with the
    // ESC status, so the run fails and Finish is never called.
    const uint64_t total = obp.RecCount();
    uint64_t done = 0;
    for (xb::Status st = obp.GoTop(); !obp.Eof(); st = obp.Skip(1)) {
      XB_RETURN_IF_ERROR(st);
      if (io_.Step(done++, total, [](console::Screen&) {})) return Stopped();
      if (obp.Deleted()) continue;
      const std::string type = TrimmedOf(obp.FieldBytes(kind));
      const int32_t day = obp.Get(date).date();
      if (day == 0) continue;
      // The entry is made for every dated line, so an item whose only lines are other types still
      // matches a card, but with empty sets that move nothing.
      Movements& m = lines_[{TrimmedOf(obp.FieldBytes(item)), TrimmedOf(obp.FieldBytes(wh))}];
      // With the option on, an MM line counts both ways, so one MM on 20250325 can raise both
      // DATAPRZY and DATAROZ to that day.
      if (type == "PZ" || (all_ && (type == "MM" || type == "PW"))) m.receipts.insert(day);
      if (type == "WZ" || (all_ && (type == "RS" || type == "MM" || type == "RW"))) m.issues.insert(day);
    }
    return xb::Status::Ok();
  }

  xb::Status StockCards(xb::Table& km) {
    const int item = km.FieldIndex("SWW"), wh = km.FieldIndex("MAGAZYN"), przy = km.FieldIndex("DATAPRZY"),
              roz = km.FieldIndex("DATAROZ");
    if (item < 0 || wh < 0 || przy < 0 || roz < 0) {
      return xb::Status::Error(xb::GenCode::kDataType, 0, "KM: SWW, MAGAZYN, DATAPRZY, DATAROZ");
    }
    for (xb::Status st = km.GoTop(); !km.Eof(); st = km.Skip(1)) {
      XB_RETURN_IF_ERROR(st);
      if (km.Deleted()) continue;
      const std::string key = TrimmedOf(km.FieldBytes(item));
      const std::string warehouse = TrimmedOf(km.FieldBytes(wh));
      int32_t received = km.Get(przy).date(), issued = km.Get(roz).date();
      const auto lines = lines_.find({key, warehouse});
      if (lines != lines_.end()) {
        const int32_t new_received = MovedForward(received, lines->second.receipts, &counts_.km_receipts);
        const int32_t new_issued = MovedForward(issued, lines->second.issues, &counts_.km_issues);
        // Both fields are planned together, and only when at least one of them moved.
        if (new_received != received || new_issued != issued) {
          XB_RETURN_IF_ERROR(run_.Plan(km, km.RecNo(),
                                       {{"DATAPRZY", xb::Value::Date(new_received)},
                                        {"DATAROZ", xb::Value::Date(new_issued)}}));
        }
        // The moved dates are carried on, so ProductCards sees the stock cards as the run leaves
        // them, not as they are on disk.
        received = new_received;
        issued = new_issued;
      }
      // Cards without lines are listed too, with their stored dates, so those still reach the
      // product cards.
      cards_[key].push_back({warehouse, received, issued});
    }
    // The sort is stable, so cards of the same warehouse keep their table order; the order
    // matters, because each card that beats the running maximum adds to the kc counts.
    for (auto& [key, cards] : cards_) {
      std::stable_sort(cards.begin(), cards.end(),
                       [](const StockDates& a, const StockDates& b) { return a.warehouse < b.warehouse; });
    }
    return xb::Status::Ok();
  }

  xb::Status ProductCards(xb::Table& kc) {
    const int item = kc.FieldIndex("SWW"), przy = kc.FieldIndex("DATAPRZY"), roz = kc.FieldIndex("DATAROZ");
    if (item < 0 || przy < 0 || roz < 0) return xb::Status::Error(xb::GenCode::kDataType, 0, "KC: SWW, DATAPRZY, DATAROZ");
    for (xb::Status st = kc.GoTop(); !kc.Eof(); st = kc.Skip(1)) {
      XB_RETURN_IF_ERROR(st);
      if (kc.Deleted()) continue;
      // A product card with no stock card for its item is left as it is.
      const auto stock = cards_.find(TrimmedOf(kc.FieldBytes(item)));
      if (stock == cards_.end()) continue;
      const int32_t received = kc.Get(przy).date(), issued = kc.Get(roz).date();
      int32_t new_received = received, new_issued = issued;
      // Running maximum: KC issue 20250215, then card 001 with 20250311 raises it (one count) and
      // card 002 with 20250210 does not.
      for (const StockDates& d : stock->second) {
        if (d.received > new_received) {
          new_received = d.received;
          ++counts_.kc_receipts;
        }
        if (d.issued > new_issued) {
          new_issued = d.issued;
          ++counts_.kc_issues;
        }
      }
      if (new_received != received || new_issued != issued) {
        XB_RETURN_IF_ERROR(run_.Plan(
            kc, kc.RecNo(), {{"DATAPRZY", xb::Value::Date(new_received)}, {"DATAROZ", xb::Value::Date(new_issued)}}));
      }
    }
    return xb::Status::Ok();
  }

  const Counts& counts() const { return counts_; }

 private:
  static xb::Status Stopped() { return xb::Status::Error(xb::GenCode::kNone, 0, Text("przerwano klawiszem ESC")); }

  // One entry per live KM record, holding its dates after StockCards' moves.
  struct StockDates {
    std::string warehouse;
    int32_t received = 0, issued = 0;
  };

  checks::CheckIo& io_;
  checks::RepairRun& run_;
  bool all_;
  // Keyed by trimmed item, then trimmed warehouse.
  std::map<std::pair<std::string, std::string>, Movements> lines_;
  std::map<std::string, std::vector<StockDates>> cards_;
  Counts counts_;
};

checks::Outcome RunOstruch(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "OSTRUCH", __LINE__);
  xb::Result<bool> all = AllMovements(s);
  // An unreadable option file fails before the question is asked and before any table is opened.
  if (!all.ok()) {
    io.Tell(Text("Błąd odczytu mzmem.mem;") + data::ReasonText(all.status()));
    return checks::Outcome::kFailed;
  }
  // Only an answer of 1 goes on; any other answer stops before any table is opened.
  if (io.Ask(ConfirmQuestion()) != 1) return checks::Outcome::kStopped;
  const auto close = [&] {
    data::VELTCLOSE(s, kObp);
    data::VELTCLOSE(s, kKm);
    data::VELTCLOSE(s, kKc);
  };
  // The cards are held whole for the run, as the other stations must not
  // work in them meanwhile.
  if (!data::VELTOPEN(s, kKc, {}, "X") || !data::VELTOPEN(s, kKm, {}, "X") || !data::VELTOPEN(s, kObp)) {
    // The close is on this path too, so a table opened before a refused one is not left open.
    close();
    return checks::Outcome::kFailed;
  }
  std::unique_ptr<checks::RepairRun> run = checks::RepairRun::Open(s, io, "OSTRUCH");
  if (!run) {
    close();
    return checks::Outcome::kFailed;
  }
  data::WorkAreas& areas = data::Areas(s);
  LastMovementPass pass(io, *run, *all);
  xb::Status st = pass.Lines(*areas.table(kObp));
  if (st.ok()) st = pass.StockCards(*areas.table(kKm));
  if (st.ok()) st = pass.ProductCards(*areas.table(kKc));
  // The error of the first failing pass skips Finish and is what Failed receives; the tables are
  // closed before Failed either way.
  const xb::Status finished = st.ok() ? run->Finish(Text("Wstawienie daty ostatniego ruchu do kartotek")) : st;
  close();
  if (!finished.ok()) {
    run->Failed(finished);
    return checks::Outcome::kFailed;
  }
  const Counts& c = pass.counts();
  io.Report(Text("Wstawienie daty ostatniego ruchu: zmienionych kartotek ") + std::to_string(run->changed()));
  io.Tell("koniec wstawiania;; kp przy:" + Count6(c.kc_receipts) + "   kp roz:" + Count6(c.kc_issues) +
              "; km przy:" + Count6(c.km_receipts) + "   km roz:" + Count6(c.km_issues),
          {}, false);
  // kFound only when the run changed at least one record.
  return run->changed() > 0 ? checks::Outcome::kFound : checks::Outcome::kNothingFound;
}

checks::CheckSpec MakeSpec() {
  checks::CheckSpec c;
  c.name = "ostatni-ruch";
  c.menu_path = {"3 Funkcje inne", "8 Wstawienie daty ostatniego ruchu do kartotek"};
  c.procedure = "OSTRUCH";
  c.repair = true;
  // The question is declared here so that a batch run can supply its answer.
  c.questions = {ConfirmQuestion()};
  c.summary = "the dates of the last receipt and issue (DATAPRZY, DATAROZ) of stock cards (KM) from the turnover "
              "lines (OBP), and of product cards (KC) from their stock cards; dates only move forward";
  c.run = RunOstruch;
  return c;
}

const checks::CheckSpec& Spec() {
  static const checks::CheckSpec spec = MakeSpec();
  return spec;
}

}  // namespace
}  // namespace last_movement

checks::CheckSpec LastMovementRepair() { return last_movement::Spec(); }

// Only a stopped run gives false; a failed one still returns true.
bool OSTRUCH(shell::Session& session) {
  return checks::RunFromMenu(session, last_movement::Spec()) != checks::Outcome::kStopped;
}

void ConnectLastMovement(shell::Session& session) {
  session.callbacks().Register("OSTRUCH", [](shell::Session& s, std::vector<xb::Value>&) {
    return xb::Value::Logical(OSTRUCH(s));
  });
}

}  // namespace maintenance
