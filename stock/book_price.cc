/*
 * Checks each product card (KC) against the book price taken from its item's stock cards (KM) and,
 * in repair mode, sets the card's CENAAKT to that price. RunCenae walks KC in index order. For
 * each card it seeks the item in KM and reads the item's stock cards in a row: the first one fixes
 * the book price, and every later one is compared with it. Correct does the locked write through a
 * RepairRun, which exists only in repair mode. MakeCenaeSpec builds the two menu entries, and
 * ConnectBookPrice exposes CENAE to callers by name.
 */
#include "stock/book_price.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "console/screen.h"
#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/frame.h"
#include "specs/lot_lines.h"
#include "stock/card_repair.h"
#include "util/numeric.h"
#include "xbase/table.h"

namespace stock {

namespace book_price {
namespace {

using console::Text;
using data::ids::kKc, data::ids::kKm;

const checks::CheckSpec& CenaeSpec(bool repair);

// A price or a stock in the report: 13 characters, 2 decimals.
std::string Column13(double n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%13.2f", n);
  return buf;
}

// A blank or empty string gives "", because npos maps the length to 0; for example, "A   " gives
// "A".
std::string TrimmedRight(std::string_view s) {
  const size_t end = s.find_last_not_of(' ');
  return std::string(s.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// The product card in hand.
struct ProductCard {
  uint32_t recno = 0;
  std::string item;  // as stored
  double price = 0;  // as it stands now: after a correction, the book price
  double stock = 0;
};

// The product card's price made the book price, under its lock.  False
// when the lock could not be had: the price stays.  An error is the
// journal's.
xb::Result<bool> Correct(shell::Session& s, checks::CheckIo& io, checks::RepairRun& run, const ProductCard& card,
                         double book) {
  // Returns false when the record lock fails, with nothing written, so the caller keeps the old
  // price and reports the card again.
  xb::Table& kc = *data::Areas(s).table(kKc);
  if (!specs::LockLine(s, kKc, card.recno)) return false;
  CardValues values{io, kc, {}};
  values.Set("CENAAKT", book);
  // The record is unlocked whether or not the change succeeded, and only then is an error passed
  // up.
  const xb::Status changed = run.Change(kc, card.recno, values.values);
  (void)kc.UnlockRecord(card.recno);
  if (!changed.ok()) return changed;
  return true;
}

checks::Outcome RunCenae(shell::Session& s, checks::CheckIo& io, bool repair) {
  shell::Procedure proc(s, "CENAE", __LINE__);
  const console::Attr attr = s.Std(shell::C_S);
  io.Paint([&](console::Screen& scr) {
    scr.Box(15, 10, 20, 70, console::kFrameSingle, attr, true);
    scr.Write(16, 12, "indeks: ", attr);
    scr.Write(17, 12, "magazyn:", attr);
  });
  reports::OTW_RAPORT(s, false);
  io.Report("n:- nowa cena, s:- stara cena");
  // If only KM fails to open, KC may already be open, so KC is closed here too.
  if (!data::VELTOPEN(s, kKc) || !data::VELTOPEN(s, kKm)) {
    data::VELTCLOSE(s, kKc);
    io.Tell("Koniec", {}, false);
    return checks::Outcome::kFailed;
  }
  auto close = [&] {
    data::VELTCLOSE(s, kKm);
    data::VELTCLOSE(s, kKc);
  };
  std::unique_ptr<checks::RepairRun> run;
  if (repair) {
    run = checks::RepairRun::Open(s, io, "CENAE");
    if (!run) {
      close();
      return checks::Outcome::kFailed;
    }
  }
  data::WorkAreas& areas = data::Areas(s);
  xb::Table& kc = *areas.table(kKc);
  xb::Table& km = *areas.table(kKm);
  // If any of the three fields is missing, st becomes a data-type error, so the loop never starts
  // and the run ends as failed. The SWW width pads the seek key to the stored length.
  const int km_item = km.FieldIndex("SWW"), km_warehouse = km.FieldIndex("MAGAZYN"), km_price = km.FieldIndex("CENAAKT");
  const int item_width = km_item < 0 ? 0 : km.fields()[static_cast<size_t>(km_item)].len;
  xb::Status st = km_item < 0 || km_warehouse < 0 || km_price < 0
                      ? xb::Status::Error(xb::GenCode::kDataType, 0, "KM")
                      : km.SetOrder(2);
  // KM's order 2 must keep an item's stock cards together, because the inner loop stops at the
  // first card with another item.
  if (st.ok()) st = kc.SetOrder(1);
  if (st.ok()) st = kc.GoTop();
  const uint64_t total = kc.RecCount();
  uint64_t done = 0, found = 0;
  bool stopped = false;
  // done also counts deleted records, so the progress matches RecCount.
  for (; st.ok() && !kc.Eof(); st = kc.Skip(1), ++done) {
    if (kc.Deleted()) continue;
    ProductCard card{kc.RecNo(), kc.Get("SWW").str(), kc.Get("CENAAKT").num(), kc.Get("STANAKT").num()};
    if (io.Step(done, total, [&](console::Screen& scr) {
          scr.Write(16, 20, shell::PadRight(card.item, 48), attr);
        })) {
      stopped = true;
      break;
    }
    const std::string item = TrimmedRight(card.item);
    if (st = km.SeekRaw(shell::PadRight(item, item_width), true); !st.ok()) break;
    bool first = true;
    double book = 0;
    // Worked example: item A has 001 at 5.00 and then 002 at 5.20, and its KC is at 5.10 holding
    // 4. The book price is 5.00. That gives a KC line after 001, then a KM line for 002, and in
    // check mode another KC line after it.
    for (; st.ok() && !km.Eof(); st = km.Skip(1)) {
      if (TrimmedRight(km.FieldBytes(km_item)) != item) break;
      const std::string warehouse(km.FieldBytes(km_warehouse));
      double price = 0;
      (void)km.ReadNumber(km_price, &price);
      if (first) book = price;
      first = false;
      io.Paint([&](console::Screen& scr) { scr.Write(17, 20, warehouse, attr); });
      if (!util::EQ(price, book, 2)) {
        io.Report("KM " + card.item + " " + Column13(book) + " n:" + Column13(price));
        ++found;
      }
      // This test sits inside the stock-card loop. A card that is not corrected is reported after
      // every stock card of its item. After a successful correction, card.price equals book, so
      // the line appears once. Negative stock still counts; only zero is skipped.
      if (util::EQ(card.price, book, 2) || card.stock == 0) continue;
      const double before = card.price;
      if (repair) {
        xb::Result<bool> corrected = Correct(s, io, *run, card, book);
        if (!corrected.ok()) {
          st = corrected.status();
          break;
        }
        if (*corrected) card.price = book;
      }
      io.Report("KC " + card.item + " n:" + Column13(book) + "  s:" + Column13(before) + " stan KC:" +
                Column13(card.stock));
      ++found;
    }
    if (!st.ok()) break;
  }
  xb::Status finished;
  if (run) finished = run->Finish(Text("Naliczenie ceny ewidencyjnej w KP z KM"));
  close();
  // An error from the scan takes precedence over one from Finish. A failure returns kFailed even
  // when findings were made.
  if (!st.ok() || !finished.ok()) {
    const xb::Status& why = st.ok() ? finished : st;
    if (run) run->Failed(why);
    else io.Tell(Text("Kontrola przerwana: ") + why.ToString());
    return checks::Outcome::kFailed;
  }
  io.Tell("Koniec", {}, false);
  io.Paint([&](console::Screen& scr) { scr.Clear(15, 10, 20, 70, attr); });
  // Findings win over a stop, so a run stopped after finding something still returns kFound.
  if (found > 0) return checks::Outcome::kFound;
  return stopped ? checks::Outcome::kStopped : checks::Outcome::kNothingFound;
}

// The two specs differ only in name, menu path, summary and repair flag. The run closure captures
// which mode to pass to RunCenae.
checks::CheckSpec MakeCenaeSpec(bool repair) {
  checks::CheckSpec c;
  c.name = repair ? "cena-ewid-naliczenie" : "cena-ewid";
  c.menu_path = repair ? std::vector<std::string>{"2 Funkcje odbudowy bazy", Text("1 Częściowe odtwarzanie kartotek"),
                                                  "F Naliczenie ceny Ewidencyjnej w KP z KM"}
                       : std::vector<std::string>{"1 Funkcje kontrolne", "F Kontrola ceny Ewidencyjnej w KP z KM"};
  c.procedure = "CENAE";
  c.repair = repair;
  c.summary = repair ? "product cards (KC) holding stock: the price set to the book price, the current price of the "
                       "item's first stock card (KM) in warehouse order; stock cards priced otherwise reported"
                     : "the book price of each item (its first stock card's price): stock cards (KM) priced "
                       "otherwise, and product cards (KC) holding stock at another price, into the check report";
  c.run = [repair](shell::Session& s, checks::CheckIo& io) { return RunCenae(s, io, repair); };
  return c;
}

const checks::CheckSpec& CenaeSpec(bool repair) {
  // Both specs are built once, on first use, and shared for the rest of the program.
  static const checks::CheckSpec check = MakeCenaeSpec(false), correction = MakeCenaeSpec(true);
  return repair ? correction : check;
}

}  // namespace
}  // namespace book_price

checks::CheckSpec BookPriceCheck() { return book_price::CenaeSpec(false); }
checks::CheckSpec BookPriceRepair() { return book_price::CenaeSpec(true); }

void CENAE(shell::Session& session, bool repair) { (void)checks::RunFromMenu(session, book_price::CenaeSpec(repair)); }

void ConnectBookPrice(shell::Session& session) {
  session.callbacks().Register("CENAE", [](shell::Session& s, std::vector<xb::Value>& args) {
    // Repair runs only when the first argument is the character value "N". No argument, "K" or any
    // other value gives the check.
    CENAE(s, !args.empty() && args[0].is_char() && args[0].str() == "N");
    return xb::Value();
  });
}

}  // namespace stock
