/*
 * Compares product cards (KC) with the sums of their stock cards (KM), in three ways. The KC_NAL
 * check ('K') writes each difference to a findings work table and then browses it. The KC_NAL
 * recalculation ('N') rewrites quantities and prices through a RepairRun journal and appends
 * missing stock and product cards. KP_Z_KM corrects only the current quantity and the price. Each
 * run first sums KM with SumStockCards, then walks KC in its index order 1 and looks each card's
 * item up in the sums. ConnectProductCards exposes these runs and the findings helpers to the
 * shell as named callbacks.
 */
#include "stock/product_cards.h"

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "console/screen.h"
#include "console/text.h"
#include "data/locking.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "data/work_tables.h"
#include "reports/output.h"
#include "session/session.h"
#include "shell/frame.h"
#include "shell/picture.h"
#include "stock/card_repair.h"
#include "stock/product_card_sums.h"
#include "util/numeric.h"
#include "util/record_list.h"
#include "xbase/table.h"

namespace stock {

namespace product_cards {
namespace {

using checks::CheckIo;
using checks::Outcome;
using console::Text;
using data::FieldValue;
using data::ids::kKc, data::ids::kKm;
using xb::Value;

// Open creates the findings table in this area, and Browse and Close address it by the area.
// ZAPKOM and ShowFinding find it by the alias, so both must name the same table.
constexpr int kFindingsArea = 251;
constexpr const char* kFindingsAlias = "ROB";
constexpr const char* kFindingsFile = "ROBKOM.DBF";
constexpr const char* kFindingsPicture = "999,999,999.9999";

// The labels of the findings, one per quantity of kProductQuantities.
const std::array<const char*, 7> kLabels = {"Stan aktualny",  "Stan pocz.m-ca",  "Przychód m-ca", "Rozchód m-ca",
                                            "Stan pocz.roku", "Przychód roczny", "Rozchód roczny"};

const checks::CheckSpec& Spec(char mode);
const checks::CheckSpec& StockPriceSpec();

// Right-aligned in five columns. Larger counts are not cut: 123456 prints all six digits. 24 bytes
// hold any 64-bit value.
std::string Count5(uint64_t n) {
  char b[24];
  std::snprintf(b, sizeof b, "%5llu", static_cast<unsigned long long>(n));
  return b;
}

// A number for a field of a record the run appends: held as the field can
// hold it, the overflow told as the guarded write tells it.
double Fitted(CheckIo& io, const xb::Table& t, const char* field, double value) {
  // A field the table lacks passes the value through unchanged. Otherwise the value is clamped to
  // the field's width and decimals, and an overflow is warned about without stopping the run.
  const int i = t.FieldIndex(field);
  if (i < 0) return value;
  const xb::FieldDef& f = t.fields()[static_cast<size_t>(i)];
  bool fits = true;
  const double held = util::FieldClamp(value, f.len, f.dec, &fits);
  if (!fits) io.Tell("UWAGA!;Przekroczenie zakresu pola: " + f.name + " w: " + t.alias(), {}, false);
  return held;
}

// Whether another station holds the record now: the recalculation takes
// a product card only when it can be had at once, without waiting.  The
// write itself goes through the journal, which takes the lock again (with
// the timed retry) when it commits.
bool FreeNow(xb::Table& t, uint32_t recno) {
  // A lock already held through this table counts as available. Otherwise a lock attempt that
  // succeeds is released at once, and a failed or refused attempt means the card is skipped.
  if (t.IsRecordLocked(recno)) return true;
  auto locked = t.LockRecord(recno, true);
  if (!locked.ok() || !*locked) return false;
  (void)t.UnlockRecord(recno);
  return true;
}

// The end of a repair's run: the journal closed (the records it left named
// in the report) and the reason the run failed, if it did, told.  A product
// card counted as rewritten that the journal had to leave was not rewritten
// after all.  False when the run failed.
bool FinishCounted(checks::RepairRun& run, std::string_view title, const xb::Status& failed, const xb::Table& kc,
                   std::set<uint32_t>* counted, uint64_t* count) {
  // Finish is always called first, so the journal is closed even after a failure, and the run's
  // own failure is told in preference to Finish's status. For example, with count 3 and counted
  // {10, 11, 12}, a KC record 11 left by the journal brings count to 2. Records that were never
  // counted do not decrement it.
  const xb::Status finished = run.Finish(title);
  if (!failed.ok()) run.Failed(failed);
  else if (!finished.ok()) run.Failed(finished);
  for (const data::NotApplied& n : run.left()) {
    if (n.table == kc.alias() && counted->erase(n.recno)) --*count;
  }
  return failed.ok() && finished.ok();
}

// One run of KC_NAL: the tables open, the sums made, the two phases.  The
// phases are made in one walk over the product cards: a product card
// without stock cards (the first phase) and the first product card of an
// item with stock cards (the second) are each seen once in it, in index
// order, and a stock card the first phase makes has no bearing on any
// other item.  The product cards an item lacks are appended after it.
class KcNal {
 public:
  // Any mode other than 'K' makes a recalculation.
  KcNal(shell::Session& s, CheckIo& io, char mode) : s_(s), io_(io), check_(mode == 'K'), attr_(s.Std(shell::C_S)) {}

  Outcome Run();

 private:
  bool Open();
  void Close();
  bool Walk();
  // The first phase for the product card in hand, whose item has no stock
  // card.
  bool WithoutStockCards(const std::string& sww, const std::string& key, uint32_t recno);
  // The second phase: the item against its product card, the card in hand
  // (recno 0: the item has none).
  bool CheckItem(const std::string& key, const ItemSums& item, uint32_t recno);
  bool RecalculateItem(const std::string& key, const ItemSums& item, uint32_t recno);
  bool NewProducts();
  bool ReadQuantities(std::array<double, 7>* out) const;
  void Browse();

  shell::Session& s_;
  CheckIo& io_;
  const bool check_;
  const console::Attr attr_;
  // Set from the price question: the second button asks for the computed price even when the
  // quantities already agree.
  bool update_price_ = false;
  xb::Table* kc_ = nullptr;
  xb::Table* km_ = nullptr;
  std::array<int, 7> kc_quantity_{};
  // Null in check mode, which writes only to the findings table.
  std::unique_ptr<checks::RepairRun> run_;
  // The first error met by a step. Walk and Run keep it rather than overwrite it, and it is handed
  // to FinishCounted or told at the end.
  xb::Status failed_;
  bool stopped_ = false;
  StockSums sums_;
  // count_ is the number of differing quantities (check) or rewritten cards (recalculation).
  // missing_ counts product cards with quantities but no stock card that could be added.
  uint64_t count_ = 0, missing_ = 0;
  // Record numbers counted in count_, so that FinishCounted can take back the ones the journal
  // left.
  std::set<uint32_t> counted_;
};

// If either table fails to open, both are closed. The findings table's SWW field is made as wide
// as KM's SWW so index values fit, and the table pointers are taken only once everything is open.
bool KcNal::Open() {
  io_.Paint([&](console::Screen& scr) {
    scr.Box(14, 4, 17, 76, console::kFrameSingle, attr_, true);
    scr.Write(15, 5, Text("Trwa otwieranie zbiorów"), attr_);
  });
  if (!data::VELTOPENALL(s_, {kKc, kKm})) {
    data::VELTCLOSE(s_, kKc);
    data::VELTCLOSE(s_, kKm);
    return false;
  }
  io_.Paint([&](console::Screen& scr) {
    scr.Clear(15, 5, 16, 75, attr_);
    scr.Write(15, 5, Text("Proszę czekać-tworzenie zbioru roboczego"), attr_);
  });
  if (!data::MakeWorkTable(s_, kFindingsArea, kFindingsAlias, kFindingsFile,
                           {data::WorkField("SWW", 'C', data::OpenFieldWidth(s_, kKm, "SWW")),
                            data::WorkField("ILOSC1", 'N', 17, 3), data::WorkField("ILOSC2", 'N', 17, 3),
                            data::WorkField("OPIS", 'C', 15), data::WorkField("NREK", 'N', 7)})) {
    data::VELTCLOSE(s_, kKc);
    data::VELTCLOSE(s_, kKm);
    return false;
  }
  kc_ = data::Areas(s_).table(kKc);
  km_ = data::Areas(s_).table(kKm);
  return true;
}

// Closes in reverse order and deletes the findings work file, so findings never outlive the run.
void KcNal::Close() {
  data::VELTCLOSE(s_, kKm);
  data::VELTCLOSE(s_, kKc);
  (void)data::Areas(s_).Close(kFindingsArea);
  data::EraseWorkTable(s_, kFindingsAlias, kFindingsFile);
  io_.Paint([&](console::Screen& scr) { scr.Clear(14, 4, 17, 76, attr_); });
}

// The seven quantities of the product card in hand; false when one of
// them cannot be read (the card is then left as it is).
bool KcNal::ReadQuantities(std::array<double, 7>* out) const {
  // Each slot starts at 0, so a field the table lacks reads as 0. The first unreadable field stops
  // the loop.
  for (size_t i = 0; i < kc_quantity_.size(); ++i) {
    (*out)[i] = 0;
    if (kc_quantity_[i] >= 0 && kc_->ReadNumber(kc_quantity_[i], &(*out)[i]) != xb::NumberText::kNumber) return false;
  }
  return true;
}

// An unreadable quantity counts as non-zero, so such a card is reported rather than passed over
// silently.
bool KcNal::WithoutStockCards(const std::string& sww, const std::string& key, uint32_t recno) {
  std::array<double, 7> q{};
  bool any = !ReadQuantities(&q);
  for (double v : q) any = any || v != 0;
  if (!any) return true;
  if (!check_) {
    // The new stock card goes into the first warehouse found with the first card's kind. Its sums
    // entry is created with one card and zero totals, and product set to recno so NewProducts
    // skips it; RecalculateItem then brings the product card's quantities to 0.
    auto appended = run_->Append(*km_, {{"WYR", Value::Char(sums_.first_kind)},
                                        {"MAGAZYN", Value::Char(sums_.first_warehouse)},
                                        {"SWW", Value::Char(sww)}});
    if (appended.ok()) {
      (void)km_->UnlockRecord(*appended);
      io_.Report(Text("Dopisano Kartotekę Magazynową dla KC:") + sww + "magazyn:" + sums_.first_warehouse);
      // The new card holds nothing: the product card's quantities go to 0.
      ItemSums& added = sums_.items[key];
      added.cards = 1;
      added.source_warehouse = sums_.first_warehouse;
      added.product = recno;
      return RecalculateItem(key, added, recno);
    }
    // Only a failure to lock for the append is tolerated: it falls through to being reported as
    // missing. Any other failure ends the walk.
    if (appended.status().gen_code() != xb::GenCode::kAppendLock) {
      failed_ = appended.status();
      return false;
    }
  }
  ++missing_;
  const std::string line = Text("Brak Kartoteki Magazynowej dla KC:") + sww;
  io_.Report(line);
  io_.Tell(line, {}, false);
  return true;
}

// Only the first KC card of an item met in index order is compared or rewritten; later cards of
// the same item only advance the progress. The displayed key is padded to 20 columns so the
// warehouse lines up.
bool KcNal::Walk() {
  io_.Paint([&](console::Screen& scr) {
    scr.Clear(15, 5, 16, 75, attr_);
    scr.Write(15, 5, "Kontrolowana kartoteka: Magazyn:", attr_);
  });
  const int item_field = kc_->FieldIndex("SWW");
  for (size_t i = 0; i < kProductQuantities.size(); ++i) kc_quantity_[i] = kc_->FieldIndex(kProductQuantities[i]);
  if (item_field < 0 || !kc_->SetOrder(1).ok()) {
    failed_ = xb::Status::Error(xb::GenCode::kCorruption, 0, "KC: SWW");
    return false;
  }
  checks::TablePass pass(io_, *kc_, "KC");
  const uint64_t total = kc_->RecCount();
  uint64_t done = 0;
  for (bool more = pass.First(); more; more = pass.Next()) {
    const std::string sww(kc_->FieldBytes(item_field));
    const std::string key = ItemKey(sww);
    const uint32_t recno = kc_->RecNo();
    const auto found = sums_.items.find(key);
    bool ok = true;
    std::string shown = key;
    if (found == sums_.items.end()) {
      ok = WithoutStockCards(sww, key, recno);
    } else if (found->second.product == 0) {
      ItemSums& item = found->second;
      item.product = recno;
      shown.resize(20, ' ');
      shown += " - M:" + item.source_warehouse;
      // An item with a number that could not be read is neither judged
      // nor rewritten: the pass has named it in the report.
      if (!item.unreadable) ok = check_ ? CheckItem(key, item, recno) : RecalculateItem(key, item, recno);
    }
    // A step that failed without giving a reason gets a generic one. The pass's own ending is then
    // ignored.
    if (!ok) {
      if (failed_.ok()) failed_ = xb::Status::Error(xb::GenCode::kCorruption, 0, "KC");
      (void)pass.Finish();
      return false;
    }
    // Escape ends the walk as stopped, not failed, and the pass is still finished below.
    if (io_.Step(++done, total, [&](console::Screen& scr) { scr.Write(16, 5, shown, attr_); })) {
      stopped_ = true;
      break;
    }
  }
  const checks::PassEnd end = pass.Finish();
  if (end == checks::PassEnd::kFailed) {
    failed_ = xb::Status::Error(xb::GenCode::kCorruption, 0, "KC");
    return false;
  }
  return true;
}

// Each differing quantity is one finding and one count, so a single card can add up to seven.
// Values that differ but are equal to two decimals are not findings.
bool KcNal::CheckItem(const std::string& key, const ItemSums& item, uint32_t recno) {
  std::array<double, 7> q{};
  if (!ReadQuantities(&q)) return true;
  for (size_t i = 0; i < q.size(); ++i) {
    if (q[i] == item.quantity[i] || util::EQ(q[i], item.quantity[i], 2)) continue;
    ++count_;
    ZAPKOM(s_, key, q[i], item.quantity[i], Text(kLabels[i]), recno);
  }
  return true;
}

// Rewrites an existing product card from the item's sums, or appends one for an item that has none
// (recno 0).
bool KcNal::RecalculateItem(const std::string& key, const ItemSums& item, uint32_t recno) {
  const auto differs = [&](const std::array<double, 7>& q) {
    for (size_t i = 0; i < q.size(); ++i) {
      if (q[i] != item.quantity[i] && !util::EQ(q[i], item.quantity[i], 2)) return true;
    }
    return false;
  };
  if (recno == 0) {
    // A new product card: its start date and price from the stock card
    // chosen for it, and at once what the second phase would write into
    // it (a dry run cannot write into a card it did not append).
    const std::array<double, 7> none{};
    // CENAAKT must stay at index 3, since the price override below writes values[3].
    std::vector<FieldValue> values = {{"SWW", Value::Char(key)},
                                      {"TOWAR", Value::Char("T")},
                                      {"DATAPOCZ", Value::Date(item.source_date)},
                                      {"CENAAKT", Value::Num(Fitted(io_, *kc_, "CENAAKT", item.source_price))}};
    // Quantities are written only when some sum is not zero; stock is then the clamped STANAKT.
    // Otherwise stock stays 0, and ComputedPrice falls back to last_price.
    const bool rewritten = differs(none);
    double stock = 0;
    if (rewritten) {
      for (size_t i = 0; i < kProductQuantities.size(); ++i) {
        if (kc_->FieldIndex(kProductQuantities[i]) < 0) continue;
        const double v = Fitted(io_, *kc_, kProductQuantities[i], item.quantity[i]);
        if (i == 0) stock = v;
        values.push_back({kProductQuantities[i], Value::Num(v)});
      }
    }
    // For example, an item whose sums are all 0, with update_price_ off, gets the source card's
    // price and is not counted as rewritten.
    if (rewritten || update_price_) {
      values[3].value = Value::Num(Fitted(io_, *kc_, "CENAAKT", ComputedPrice(item, stock)));
    }
    auto appended = run_->Append(*kc_, values);
    if (!appended.ok()) {
      failed_ = appended.status();
      return false;
    }
    (void)kc_->UnlockRecord(*appended);
    io_.Report(Text("Dopisano rekord w Kartotece Produktów ") + key);
    if (rewritten) {
      ++count_;
      counted_.insert(*appended);
    }
    return true;
  }
  std::array<double, 7> q{};
  if (!ReadQuantities(&q)) return true;
  CardValues card{io_, *kc_, {}};
  bool rewritten = false;
  // The price is computed from the clamped stock value, so it matches what is stored. Both
  // branches leave a card untouched while FreeNow reports it held.
  if (differs(q) && FreeNow(*kc_, recno)) {
    double stock = 0;
    for (size_t i = 0; i < kProductQuantities.size(); ++i) {
      if (kc_->FieldIndex(kProductQuantities[i]) < 0) continue;
      const double v = card.Set(kProductQuantities[i], item.quantity[i]);
      if (i == 0) stock = v;
    }
    card.Set("CENAAKT", ComputedPrice(item, stock));
    rewritten = true;
  } else if (update_price_ && FreeNow(*kc_, recno)) {
    card.Set("CENAAKT", ComputedPrice(item, q[0]));
  }
  if (card.values.empty()) return true;
  // Only planned in the journal here; the write happens when the run finishes, which can still
  // leave the record.
  failed_ = run_->Plan(*kc_, recno, card.values);
  if (!failed_.ok()) return false;
  if (rewritten) {
    ++count_;
    counted_.insert(recno);
  }
  return true;
}

// Items are visited in the map's key order. Items already given a product card in Walk, and
// unreadable items, are skipped.
bool KcNal::NewProducts() {
  const uint64_t total = sums_.items.size();
  uint64_t done = 0;
  for (const auto& entry : sums_.items) {
    // A name of its own: the progress lambda captures it.
    const auto& key = entry.first;
    const auto& item = entry.second;
    if (item.product != 0 || item.unreadable) continue;
    if (!RecalculateItem(key, item, 0)) return false;
    if (io_.Step(++done, total, [&](console::Screen& scr) { scr.Write(16, 5, key, attr_); })) {
      stopped_ = true;
      break;
    }
  }
  return true;
}

// The heading and list are drawn inside the browse's callback, and only when differences were
// found. The list window starts at row 6, the same row DS_ROBKOM uses by default.
void KcNal::Browse() {
  data::WorkAreas& areas = data::Areas(s_);
  areas.Select(kFindingsArea);
  xb::Table* findings = areas.table(kFindingsArea);
  (void)findings->GoTop();
  io_.Browse(*findings, [&] {
    if (count_ == 0) return;
    console::Screen& scr = s_.screen();
    scr.Box(3, 0, 22, 78, console::kFrameSingle, attr_, true);
    scr.Write(4, 2, "Indeks", attr_);
    scr.Write(4, 21, Text("Ilość w Kart.Prod."), attr_);
    scr.Write(4, 42, Text("Suma il.w K.M."), attr_);
    scr.Write(4, 57, "Opis pola", attr_);
    scr.Write(4, 71, "Nr rek.", attr_);
    util::ListWindow window;
    window.top = 6;
    window.left = 1;
    window.bottom = 22;
    window.right = 77;
    window.name = "ROBKOM";
    window.frame = false;
    util::EWIDTAB(s_, window);
    scr.Clear(3, 0, 22, 78, attr_);
  });
}

// The steps run in a fixed order: both questions, Open, the journal (recalculation only), the KM
// sums, the KC walk, new product cards, finishing the journal, and Close. The confirmation must
// return 1. The price answer is also kept in the public variable NWSTAWCENE.
Outcome KcNal::Run() {
  shell::Procedure proc(s_, "KC_NAL", __LINE__);
  const checks::CheckSpec& spec = Spec(check_ ? 'K' : 'N');
  if (io_.Ask(spec.question("potwierdzenie")) != 1) return Outcome::kStopped;
  if (!check_) {
    const int answer = io_.Ask(spec.question("cena"));
    s_.vars().Public("NWSTAWCENE", Value::Num(answer));
    update_price_ = answer == 2;
  }
  if (!Open()) return Outcome::kFailed;
  if (!check_) {
    run_ = checks::RepairRun::Open(s_, io_, "KC_NAL");
    if (!run_) {
      Close();
      return Outcome::kFailed;
    }
  }
  // Which product cards have no stock card is known once the stock cards
  // are summed.
  io_.Paint([&](console::Screen& scr) {
    scr.Clear(15, 5, 16, 75, attr_);
    scr.Write(15, 5, Text("Trwa kontrola,czy dla każdej kartoteki produktów"), attr_);
    scr.Write(16, 5, Text("ze stanami różnymi od zera jest kartoteka magazynowa"), attr_);
  });
  checks::TablePass pass(io_, *km_, "KM");
  const checks::PassEnd summed = SumStockCards(io_, *km_, pass, &sums_);
  // A sum stopped by Escape sets stopped_, and Run returns kStopped rather than kFailed.
  bool ok = summed == checks::PassEnd::kComplete;
  stopped_ = summed == checks::PassEnd::kStopped;
  if (ok) ok = km_->SetOrder(2).ok() && Walk();
  // New product cards are made only after a complete walk in recalculation mode.
  if (ok && !check_ && !stopped_) ok = NewProducts();
  if (run_) {
    // Runs even after a failed step, so that the journal is closed and the reason told.
    ok = FinishCounted(*run_, Text("Naliczenie KP z KM"), failed_, *kc_, &counted_, &count_) && ok;
  } else if (!failed_.ok()) {
    io_.Tell(Text("Kontrola nie została zakończona.;;") + data::ReasonText(failed_));
  }
  if (!ok || stopped_) {
    Close();
    return stopped_ ? Outcome::kStopped : Outcome::kFailed;
  }
  io_.Tell((check_ ? Text("Ilość znalezionych błędów:") : Text("Ilość zweryfikowanych kartotek:")) + Count5(count_), {},
           false);
  if (check_) Browse();
  Close();
  // In check mode, either a difference or a missing stock card counts as found. In recalculation,
  // any journal change or any rewritten card does.
  const bool found = check_ ? count_ + missing_ > 0 : run_->changed() > 0 || count_ > 0;
  return found ? Outcome::kFound : Outcome::kNothingFound;
}

// Compares only STANAKT. A card whose item has no stock cards is compared against zero sums, so
// STANAKT 5 becomes 0 with price 0. A card with an unreadable STANAKT, or whose item is
// unreadable, is left as it is. This path does not check FreeNow.
Outcome RunStockPrice(shell::Session& s, CheckIo& io) {
  shell::Procedure proc(s, "KP_Z_KM", __LINE__);
  if (io.Ask(StockPriceSpec().question("potwierdzenie")) != 1) return Outcome::kStopped;
  if (!data::VELTOPENALL(s, {kKm, kKc})) {
    data::VELTCLOSE(s, kKm);
    data::VELTCLOSE(s, kKc);
    return Outcome::kFailed;
  }
  xb::Table& km = *data::Areas(s).table(kKm);
  xb::Table& kc = *data::Areas(s).table(kKc);
  std::unique_ptr<checks::RepairRun> run = checks::RepairRun::Open(s, io, "KP_Z_KM");
  StockSums sums;
  uint64_t count = 0;
  std::set<uint32_t> counted;
  xb::Status failed;
  bool ok = run != nullptr, stopped = false;
  if (ok) {
    checks::TablePass km_pass(io, km, "KM");
    ok = SumStockCards(io, km, km_pass, &sums) == checks::PassEnd::kComplete;
  }
  const int item_field = kc.FieldIndex("SWW"), stock_field = kc.FieldIndex("STANAKT");
  if (ok && (item_field < 0 || stock_field < 0 || !kc.SetOrder(1).ok())) {
    io.Tell(Text("Brak pól SWW, STANAKT lub indeksu zbioru KC."));
    ok = false;
  }
  if (ok) {
    checks::TablePass pass(io, kc, "KC");
    const uint64_t total = kc.RecCount();
    uint64_t done = 0;
    for (bool more = pass.First(); more; more = pass.Next()) {
      const std::string key = ItemKey(kc.FieldBytes(item_field));
      const auto found = sums.items.find(key);
      const ItemSums none;
      const ItemSums& item = found == sums.items.end() ? none : found->second;
      const std::optional<double> stock = pass.Number(stock_field);
      if (stock && !item.unreadable && !util::EQ(*stock, item.quantity[0], 2)) {
        CardValues card{io, kc, {}};
        const double quantity = card.Set("STANAKT", item.quantity[0]);
        // The price divides by the clamped quantity actually stored; for a quantity of 0 the price
        // is 0.
        card.Set("CENAAKT", quantity == 0 ? 0 : util::XROUND(item.value / quantity, 2));
        const uint32_t recno = kc.RecNo();
        // The first planning failure ends the walk, but the pass is still finished below.
        if (failed = run->Plan(kc, recno, card.values); !failed.ok()) break;
        ++count;
        counted.insert(recno);
      }
      if (io.Step(++done, total, [](console::Screen&) {})) break;
    }
    const checks::PassEnd end = pass.Finish();
    stopped = end == checks::PassEnd::kStopped;
    ok = end != checks::PassEnd::kFailed && failed.ok();
  }
  // Run regardless of the outcome, so the journal is closed. Records the journal left lower the
  // count before it is shown.
  if (run) ok = FinishCounted(*run, Text("Naliczanie st. akt. i ceny KP z KM"), failed, kc, &counted, &count) && ok;
  data::VELTCLOSE(s, kKm);
  data::VELTCLOSE(s, kKc);
  if (!ok) return Outcome::kFailed;
  if (stopped) io.Report(Text("Korekta przerwana klawiszem ESC"));
  io.Tell("Skorygowano " + shell::Transform(Value::Num(static_cast<double>(count)), "9999") + " kartotek w KP", {},
          false);
  // A run stopped by Escape that still corrected cards reports kFound.
  if (count > 0) return Outcome::kFound;
  return stopped ? Outcome::kStopped : Outcome::kNothingFound;
}

// Draws the findings table's current record on the given row, in the columns of Browse's heading.
// If the table is not open, or is at its end, nothing is drawn. NREK is printed six wide with no
// decimals.
void ShowFinding(shell::Session& s, int row) {
  data::WorkAreas& areas = data::Areas(s);
  const int area = areas.Find(kFindingsAlias);
  xb::Table* t = area ? areas.table(area) : nullptr;
  if (!t || t->Eof()) return;
  char recno[16];
  std::snprintf(recno, sizeof recno, "%6.0f", t->Get("NREK").num());
  reports::WINDEVPOS(s, row, 2);
  reports::WINDEVOUT(s, t->Get("SWW").str());
  reports::WINDEVPOS(s, row, 22);
  reports::WINDEVOUTPICT(s, t->Get("ILOSC1"), kFindingsPicture);
  reports::WINDEVPOS(s, row, 40);
  reports::WINDEVOUTPICT(s, t->Get("ILOSC2"), kFindingsPicture);
  reports::WINDEVPOS(s, row, 57);
  reports::WINDEVOUT(s, t->Get("OPIS").str());
  reports::WINDEVPOS(s, row, 72);
  reports::WINDEVOUT(s, recno);
}

// The upper-case buttons replace the default ones only when asked for.
shell::Question CardsConfirmation(std::string_view text, bool upper) {
  shell::Question q = Confirmation(Text(text));
  if (upper) q.buttons = {Text("WYKONAĆ"), "REZYGNACJA"};
  return q;
}

// Both specs are built once, on the first call. Any mode other than 'K' returns the recalculation.
const checks::CheckSpec& Spec(char mode) {
  static const checks::CheckSpec check = [] {
    checks::CheckSpec c;
    c.name = "kp-kontrola";
    c.menu_path = {"1 Funkcje kontrolne", Text("3 Kontrola stanów i obrotów KP z KM")};
    c.procedure = "KC_NAL";
    c.summary = "product cards (KC) whose seven quantities differ from the sums over their stock cards (KM), and "
                "product cards with quantities but no stock card";
    c.questions = {CardsConfirmation("Kontrola Kartoteki Produktów z Kartotekami Magazynowymi", false)};
    c.run = [](shell::Session& s, CheckIo& io) { return KC_NAL(s, io, 'K'); };
    return c;
  }();
  static const checks::CheckSpec recalculation = [] {
    checks::CheckSpec c;
    c.name = "kp-naliczenie";
    c.menu_path = {"2 Funkcje odbudowy bazy", Text("1 Częściowe odtwarzanie kartotek"), "4 Naliczenie KP z KM"};
    c.procedure = "KC_NAL";
    c.repair = true;
    c.summary = "product cards (KC): the seven quantities and the price from their stock cards (KM); missing "
                "stock cards and product cards made";
    c.questions = {
        CardsConfirmation("Funkcja na podstawie wszystkich kartotek magazynowych; naliczy w kartotece produktów stan "
                          "aktualny,; przychody i rozchody m-czne i roczne z kartotek magazynowych",
                          false),
        {.id = "cena",
         .text = Text("Jeśli stany są równe to wstawić wyliczoną cenę?"),
         .buttons = {"Nie", "Tak"},
         .values = {"nie", "tak"},
         .unattended = 1},
    };
    c.run = [](shell::Session& s, CheckIo& io) { return KC_NAL(s, io, 'N'); };
    return c;
  }();
  return mode == 'K' ? check : recalculation;
}

const checks::CheckSpec& StockPriceSpec() {
  static const checks::CheckSpec spec = [] {
    checks::CheckSpec c;
    c.name = "kp-stan-cena";
    c.menu_path = {"2 Funkcje odbudowy bazy", Text("1 Częściowe odtwarzanie kartotek"),
                   Text("6 Naliczanie st. akt. i ceny KP z KM")};
    c.procedure = "KP_Z_KM";
    c.repair = true;
    c.summary = "product cards (KC) whose current quantity differs from their stock cards' (KM): the quantity and "
                "the price from the stock cards' sums";
    c.questions = {CardsConfirmation("Funkcja porówna stan aktualny i cenę w Kart.Produktów; z kartotekami "
                                     "magazynowymi;Jeśli nie będą zgodne,; to skoryguje w KP stan aktualny i cenę",
                                     true)};
    c.run = RunStockPrice;
    return c;
  }();
  return spec;
}

}  // namespace
}  // namespace product_cards

// These return copies of the static specs.
checks::CheckSpec ProductCardsCheck() { return product_cards::Spec('K'); }
checks::CheckSpec ProductCardsRecalculation() { return product_cards::Spec('N'); }
checks::CheckSpec ProductStockPriceRepair() { return product_cards::StockPriceSpec(); }

checks::Outcome KC_NAL(shell::Session& s, checks::CheckIo& io, char mode) {
  return product_cards::KcNal(s, io, mode == 'K' ? 'K' : 'N').Run();
}

checks::Outcome KP_Z_KM(shell::Session& s, checks::CheckIo& io) { return product_cards::RunStockPrice(s, io); }

// The row goes to the table found by the findings alias. The previously selected area is restored
// even when the table is absent or the append fails, and the results of the individual Puts are
// not checked.
void ZAPKOM(shell::Session& s, std::string_view item, double card_value, double stock_sum, std::string_view label,
            double record_no) {
  data::WorkAreas& areas = data::Areas(s);
  const int previous = areas.selected();
  const int area = areas.Find(product_cards::kFindingsAlias);
  xb::Table* findings = area ? areas.table(area) : nullptr;
  if (findings) {
    areas.Select(area);
    if (data::ADDREC(s)) {
      (void)findings->Put("SWW", xb::Value::Char(std::string(item)));
      (void)findings->Put("ILOSC1", xb::Value::Num(card_value));
      (void)findings->Put("ILOSC2", xb::Value::Num(stock_sum));
      (void)findings->Put("OPIS", xb::Value::Char(std::string(label)));
      (void)findings->Put("NREK", xb::Value::Num(record_no));
    }
  }
  areas.Select(previous);
}

void ConnectProductCards(shell::Session& session) {
  using Args = std::vector<xb::Value>;
  shell::Callbacks& cb = session.callbacks();
  cb.Register("KC_NAL", [](shell::Session& s, Args& args) {
    // Check mode is chosen only for a character argument starting with 'K'. A missing or other
    // argument runs the recalculation.
    const bool check = !args.empty() && args[0].is_char() && !args[0].str().empty() && args[0].str()[0] == 'K';
    // The result is true for outcomes ordered at or before kFound in checks::Outcome.
    return xb::Value::Logical(checks::RunFromMenu(s, product_cards::Spec(check ? 'K' : 'N')) <= checks::Outcome::kFound);
  });
  cb.Register("KP_Z_KM", [](shell::Session& s, Args&) {
    (void)checks::RunFromMenu(s, product_cards::StockPriceSpec());
    return xb::Value();
  });
  cb.Register("ZAPKOM", [](shell::Session& s, Args& args) {
    // Missing or wrongly typed arguments become 0 or an empty string.
    const auto num = [&](size_t i) { return i < args.size() && args[i].is_num() ? args[i].num() : 0.0; };
    const auto text = [&](size_t i) { return i < args.size() && args[i].is_char() ? args[i].str() : std::string(); };
    ZAPKOM(s, text(0), num(1), num(2), text(3), num(4));
    return xb::Value();
  });
  cb.Register("DS_ROBKOM", [](shell::Session& s, Args& args) {
    // The row defaults to 6, the first row of Browse's list window.
    product_cards::ShowFinding(s, !args.empty() && args[0].is_num() ? static_cast<int>(args[0].num()) : 6);
    return xb::Value();
  });
}

}  // namespace stock
