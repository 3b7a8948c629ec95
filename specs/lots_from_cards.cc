/*
 * Makes the delivery lots of KMP agree with the stock cards of KM through two repairs. Each repair
 * is a CheckSpec whose run opens KM and KMP together, walks KM in its first order, and reads each
 * card's lots with LotsOf under a prefix from LotPrefix. NAPKMP runs only under pricing method R.
 * It can first rewrite each card's average price, then uses ReplaceLines to swap the lines of
 * every card whose lots differ in quantity (or, if asked, in value) for one or two new lots.
 * ROWKMPZKM edits quantities in place instead: it takes the excess from the lots in order, adds a
 * shortfall to the first lot, and gives a card with no lots a new one. Every write goes through
 * the RepairRun journal, which FinishRun closes before the tables are closed.
 */
#include "specs/lots_from_cards.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "checks/repair_run.h"
#include "data/work_areas.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "specs/lot_keys.h"
#include "specs/lot_lines.h"
#include "util/numeric.h"
#include "xbase/dates.h"
#include "xbase/table.h"

namespace specs {

namespace {

using checks::CheckIo;
using checks::Outcome;
using console::Text;
using data::FieldValue;
using xb::Value;

using data::ids::kKm, data::ids::kKmp;

// Declared ahead of the run functions, which ask their questions by id through them, and defined
// below those functions, which become their `run`.
const checks::CheckSpec& NapkmpSpec();
const checks::CheckSpec& RowkmpSpec();

// Ends the run: the journal closed (the records it left named in the
// report), and the reason the pass stopped, if it did, told.  False when
// the run failed.
bool FinishRun(checks::RepairRun& run, std::string_view title, const xb::Status& failed) {
  // The journal is finished first in every case, even after a failure. The pass's own error is
  // reported in preference to one from finishing, so at most one reason is told.
  const xb::Status finished = run.Finish(title);
  if (!failed.ok()) run.Failed(failed);
  else if (!finished.ok()) run.Failed(finished);
  return failed.ok() && finished.ok();
}

// A card of KM as the repairs read it.
struct CardFigures {
  std::string warehouse, item;
  double stock = 0, value = 0, price = 0;
};

// Reads the current record, so the caller must have KM positioned on the card.
CardFigures ReadCard(xb::Table& km) {
  return {km.Get("MAGAZYN").str(), km.Get("SWW").str(), km.Get("STANAKT").num(), km.Get("WARTAKT").num(),
          km.Get("CENAAKT").num()};
}

// NAPKMP's first pass: every card's average price from its value and stock.
// `prices` gets the new prices, which a dry run does not write.
xb::Status AveragePrices(shell::Session& s, CheckIo& io, checks::RepairRun& run, std::map<uint32_t, double>* prices) {
  xb::Table& km = *data::Areas(s).table(kKm);
  io.Report(Text("Naliczanie średniej ceny w KM:= wartości/stan aktualny"));
  for (xb::Status st = km.GoTop(); !km.Eof(); st = km.Skip(1)) {
    XB_RETURN_IF_ERROR(st);
    if (km.Deleted()) continue;
    const CardFigures card = ReadCard(km);
    // Example: value 33.33 over stock 10 gives 3.333, rounded to 3.33. A card with no stock gets
    // price 0 instead of a division by zero.
    const double price = card.stock == 0 ? 0 : util::XROUND(card.value / card.stock, 2);
    // A price equal to two decimals is left alone, so that card is neither journalled nor
    // reported.
    if (util::EQ(price, card.price, 2)) continue;
    const uint32_t recno = km.RecNo();
    // A card locked by another user is passed over without a report. It keeps its old price and
    // gets no entry in `prices`.
    if (!LockLine(s, kKm, recno)) continue;
    const xb::Status changed = run.Change(km, recno, {{"CENAAKT", Value::Num(price)}});
    (void)km.UnlockRecord(recno);
    XB_RETURN_IF_ERROR(changed);
    (*prices)[recno] = price;
    io.Report(card.item);
  }
  // Leaves KM at its top; the main pass starts its own walk with GoTop.
  return km.GoTop();
}

struct NewLot {
  double quantity, price;
};

// The card's lines replaced by `lots`, or the card left whole and false
// when a line cannot be locked or a lot gets no order key; `why` says which.
xb::Status ReplaceLines(shell::Session& s, checks::RepairRun& run, LotKeys& keys, const CardFigures& card,
                        const CardLots& old, const std::vector<NewLot>& lots, std::string* why) {
  xb::Table& kmp = *data::Areas(s).table(kKmp);
  const std::string prefix = LotPrefix(kmp, card.warehouse, card.item);
  std::vector<std::string> nrkol;
  // All order keys are drawn before any line is touched. Running out of today's keys (kLimit)
  // leaves the card whole and is reported as `limit`; any other key error is returned with `why`
  // empty.
  for (size_t i = 0; i < lots.size(); ++i) {
    xb::Result<std::string> key = keys.Next(kmp, prefix, xb::Today());
    if (!key.ok()) {
      *why = key.status().gen_code() == xb::GenCode::kLimit ? "limit" : "";
      return key.status().gen_code() == xb::GenCode::kLimit ? xb::Status::Ok() : key.status();
    }
    nrkol.push_back(*key);
  }
  // Every old line must be locked before the first one is deleted. A line held elsewhere releases
  // all locks taken so far and leaves the card as it was, reported as `lock`.
  for (uint32_t recno : old.recnos) {
    if (!LockLine(s, kKmp, recno)) {
      (void)kmp.UnlockAll();
      *why = "lock";
      return xb::Status::Ok();
    }
  }
  // Deleting and appending start only after both checks above have passed, under the locks just
  // taken.
  for (uint32_t recno : old.recnos) XB_RETURN_IF_ERROR(run.DeleteHeld(kmp, recno));
  for (size_t i = 0; i < lots.size(); ++i) {
    auto appended = run.Append(kmp, {{"WYR", Value::Char("M")},
                                     {"MAGAZYN", Value::Char(card.warehouse)},
                                     {"SWW", Value::Char(card.item)},
                                     {"STANAKT", Value::Num(lots[i].quantity)},
                                     {"CENAZA", Value::Num(lots[i].price)},
                                     {"NRKOL", Value::Char(nrkol[i])}});
    if (!appended.ok()) {
      (void)kmp.UnlockAll();
      return appended.status();
    }
  }
  (void)kmp.UnlockAll();
  return xb::Status::Ok();
}

Outcome RunNapkmp(shell::Session& s, CheckIo& io) {
  shell::Procedure proc(s, "NAPKMP", __LINE__);
  const console::Attr attr = s.Std(shell::C_S);
  // The pricing method comes from MKCKMCENA, trimmed. When the variable is missing the method is
  // empty, and it is refused like any method other than R.
  const std::string method = s.vars().Exists("MKCKMCENA") ? TrimRight(s.vars().Text("MKCKMCENA")) : "";
  if (method != "R") {
    io.Tell(Text("Dla ceny ") + (method == "E" ? "ewidencyjnej" : Text("średnioważonej")) +
                Text("zbiór KMP.dbf nie jest obsługiwany"),
            {}, false);
    return Outcome::kNothingFound;
  }
  // Only answer 1 (Wykonać) goes on; any other answer stops the run before any table is opened.
  if (io.Ask(NapkmpSpec().question("potwierdzenie")) != 1) return Outcome::kStopped;
  const int values_option = io.Ask(NapkmpSpec().question("wartosci"));
  if (values_option <= 0) return Outcome::kStopped;
  // Answer 2 is the second button, [X]; with it, a card's lot value is compared as well as its
  // quantity.
  const bool by_value = values_option == 2;
  reports::OTW_RAPORT(s);
  // KM and KMP are opened together. On failure both are closed, whichever of them did open.
  if (!data::VELTOPENALL(s, {kKm, kKmp})) {
    data::VELTCLOSE(s, kKm);
    data::VELTCLOSE(s, kKmp);
    return Outcome::kFailed;
  }
  xb::Table& km = *data::Areas(s).table(kKm);
  xb::Table& kmp = *data::Areas(s).table(kKmp);
  Outcome outcome = Outcome::kFailed;
  // When Open gives no run, nothing is walked, no journal is finished and the outcome stays
  // kFailed.
  std::unique_ptr<checks::RepairRun> run = checks::RepairRun::Open(s, io, "NAPKMP");
  // KMP is set to lot order for LotsOf and the key drawing; KM is set to its first order for the
  // walk.
  xb::Status failed = run ? InLotOrder(kmp) : xb::Status::Ok();
  if (run && failed.ok()) failed = km.SetOrder(1);
  std::map<uint32_t, double> prices;
  // Average prices are computed only when `cena` is answered 1 (Tak). A failure there skips the
  // main pass, but the journal is still finished.
  if (run && failed.ok() && io.Ask(NapkmpSpec().question("cena")) == 1) failed = AveragePrices(s, io, *run, &prices);
  bool ok = run && failed.ok();
  uint64_t counter = 0, left = 0;
  if (ok) {
    io.Paint([&](console::Screen& scr) {
      scr.Write(20, 5, "Kontrolowana kartoteka: magazyn:", attr);
      scr.Write(21, 5, "                        indeks: ", attr);
    });
    LotKeys keys;
    // `total` counts every KM record, deleted ones included, while `done` rises only for undeleted
    // cards.
    const uint64_t total = km.RecCount();
    uint64_t done = 0;
    bool stopped = false;
    for (xb::Status st = km.GoTop(); ok && !km.Eof(); st = km.Skip(1)) {
      if (!st.ok()) {
        failed = st;
        break;
      }
      if (km.Deleted()) continue;
      CardFigures card = ReadCard(km);
      // For this pass, the price written by AveragePrices replaces the one read from the card.
      if (auto p = prices.find(km.RecNo()); p != prices.end()) card.price = p->second;
      const uint32_t card_recno = km.RecNo();
      const std::string prefix = LotPrefix(kmp, card.warehouse, card.item);
      xb::Result<CardLots> lots = LotsOf(kmp, prefix);
      if (!lots.ok()) {
        failed = lots.status();
        break;
      }
      // Quantities are compared to two decimals. Values are compared only when the values option
      // is on.
      const bool differs = !util::EQ(lots->quantity, card.stock, 2) || (by_value && !util::EQ(lots->value, card.value, 2));
      if (differs) {
        // `split` is 0 when value equals stock times price to two decimals, else 1. Example: stock
        // 10, price 3.33, value 33.33 gives 33.30 against 33.33. The card then gets 9 at 3.33 and
        // 1 at 33.33 - 9*3.33 = 3.36, which together carry its value.
        const int split = util::EQ(card.value, card.stock * card.price, 2) ? 0 : 1;
        std::vector<NewLot> lots_new = {{card.stock - split, card.price}};
        // Stock below 1 makes the first lot negative. Example: stock 0.5, price 20, value 10.01
        // gives -0.5 at 20 and 1 at 10.01 + 10 = 20.01.
        if (split) lots_new.push_back({1, util::XROUND(card.value - (card.stock - 1) * card.price, 2)});
        std::string why;
        // A lock or key limit comes back as an Ok status with `why` set; only a real error stops
        // the walk.
        failed = ReplaceLines(s, *run, keys, card, *lots, lots_new, &why);
        if (!failed.ok()) break;
        const std::string name = card.warehouse + " " + TrimRight(card.item);
        if (why == "lock") {
          // Cards passed over count in `left`, so they alone make the outcome kFound.
          ++left;
          io.Report(Text("Pominięto (pozycja KMP zajęta przez innego użytkownika): ") + name);
        } else if (why == "limit") {
          ++left;
          io.Report(Text("Pominięto (już 999 dostaw z dzisiejszą datą): ") + name);
        } else {
          // The report header is written once, above the first card replaced.
          if (counter == 0) {
            io.Report(Text("Niezgodność z KM:utworzono tylko jedną(lub dwie) pozycję w KMP"));
            io.Report("Mag." + Fit("Indeks", card.item.size()) + Text("           Ilość") + "        Cena" +
                      Text("       Wartość") + "    Wart.z KMP");
          }
          io.Report(card.warehouse + " " + card.item + " " + Pict(card.stock - split, "999,999,999.999") + " " +
                    Pict(card.price, "9999,999.99") + " " + Pict(card.value, "999999,999.99") + " " +
                    Pict(lots->value, "999999,999.99"));
          if (split) {
            io.Report(std::string(card.warehouse.size() + card.item.size() + 2, ' ') + Pict(1, "999,999,999.999") +
                      " " + Pict(lots_new[1].price, "9999,999.99"));
          }
          ++counter;
        }
      }
      // KM is put back on this card before Skip(1), so the walk resumes from it.
      if ((st = km.GoTo(card_recno)); !st.ok()) {
        failed = st;
        break;
      }
      // Step returns true when the user stops the run, which the report then tells as ESC.
      if (io.Step(++done, total, [&](console::Screen& scr) {
            scr.Write(20, 37, card.warehouse, attr);
            scr.Write(21, 37, card.item, attr);
          })) {
        stopped = true;
        break;
      }
    }
    ok = failed.ok() && !stopped;
    if (stopped) io.Report(Text("Korekta przerwana klawiszem ESC"));
    // An outcome is set even after a failure; FinishRun below then turns it into kFailed.
    outcome = stopped ? Outcome::kStopped : counter + left > 0 ? Outcome::kFound : Outcome::kNothingFound;
  }
  // Skipped when no journal was opened. The journal is always finished before the tables are
  // closed.
  if (run && !FinishRun(*run, Text("Korekta KMP na podst.st.akt. w KM"), failed)) outcome = Outcome::kFailed;
  data::VELTCLOSE(s, kKm);
  data::VELTCLOSE(s, kKmp);
  // The count covers only cards replaced, not cards passed over.
  if (outcome != Outcome::kFailed) {
    io.Tell(Text("Specyfikacje poprawiono dla:") + Pict(static_cast<double>(counter), "99999") +
                " Kartotek Magazynowych",
            {}, false);
  }
  // Rows 20 and 21 are cleared on every path, including those that never painted them.
  io.Paint([&](console::Screen& scr) {
    for (int row = 20; row <= 21; ++row) scr.Write(row, 5, std::string(66, ' '), attr);
  });
  return outcome;
}

Outcome RunRowkmp(shell::Session& s, CheckIo& io) {
  shell::Procedure proc(s, "ROWKMPZKM", __LINE__);
  if (io.Ask(RowkmpSpec().question("potwierdzenie")) != 1) return Outcome::kStopped;
  if (!data::VELTOPENALL(s, {kKm, kKmp})) {
    data::VELTCLOSE(s, kKm);
    data::VELTCLOSE(s, kKmp);
    return Outcome::kFailed;
  }
  xb::Table& km = *data::Areas(s).table(kKm);
  xb::Table& kmp = *data::Areas(s).table(kKmp);
  reports::OTW_RAPORT(s, true);
  io.Report(Text("- Wyrównanie KMP do KM -"));
  io.Report(Text("  Zmieniano dla karotek (magazyn+sww):"));
  Outcome outcome = Outcome::kFailed;
  std::unique_ptr<checks::RepairRun> run = checks::RepairRun::Open(s, io, "ROWKMPZKM");
  // The same orders as NAPKMP: KMP in lot order for LotsOf and new keys, KM in its first order.
  xb::Status failed = run ? InLotOrder(kmp) : xb::Status::Ok();
  if (run && failed.ok()) failed = km.SetOrder(1);
  uint64_t counter = 0;
  if (run && failed.ok()) {
    LotKeys keys;
    const uint64_t total = km.RecCount();
    uint64_t done = 0;
    bool stopped = false;
    // A line's new quantity, written at once under its lock.
    const auto set_quantity = [&](uint32_t recno, double quantity) -> xb::Status {
      if (!LockLine(s, kKmp, recno)) return xb::Status::Error(xb::GenCode::kLock, 0, "KMP");
      const xb::Status st = run->Change(kmp, recno, {{"STANAKT", Value::Num(quantity)}});
      (void)kmp.UnlockRecord(recno);
      return st;
    };
    for (xb::Status st = km.GoTop(); !km.Eof(); st = km.Skip(1)) {
      if (!st.ok()) {
        failed = st;
        break;
      }
      if (km.Deleted()) continue;
      const CardFigures card = ReadCard(km);
      const uint32_t card_recno = km.RecNo();
      const std::string prefix = LotPrefix(kmp, card.warehouse, card.item);
      xb::Result<CardLots> lots = LotsOf(kmp, prefix);
      if (!lots.ok()) {
        failed = lots.status();
        break;
      }
      const std::string name = card.warehouse + " " + card.item;
      const double stock = card.stock, held = lots->quantity;
      // A card is evened only when both its stock and its lots are above zero. A card without
      // stock, or with lots summing below zero, is left as it is.
      if (util::GT(stock, 0, 2) && util::GT(held, 0, 2)) {
        if (util::GT(held, stock, 2)) {
          const double excess = held - stock;
          double remaining = excess;
          // Lots are taken in lot order, each giving up what it holds or what remains, and an
          // emptied lot stays at 0 instead of being deleted. Example: stock 4 against lots 5 and 7
          // is an excess of 8; the first lot goes to 0, leaving 3, and the second goes to 4.
          for (size_t i = 0; i < lots->recnos.size() && util::GT(remaining, 0, 2); ++i) {
            const double q = lots->quantities[i];
            const double now = util::GT(remaining, q, 2) ? 0 : q - remaining;
            xb::Status changed = set_quantity(lots->recnos[i], now);
            // A locked lot keeps its quantity and `remaining` is not reduced, so the next lot
            // gives up that share instead; whatever is left after the last lot stays in KMP.
            if (changed.gen_code() == xb::GenCode::kLock) continue;  // passed over, as its lock is held
            if (!changed.ok()) {
              failed = changed;
              break;
            }
            remaining = util::GT(remaining, q, 2) ? remaining - q : 0;
          }
          if (!failed.ok()) break;
          // The card is counted and reported with the whole excess, even when a locked lot kept
          // part of it.
          ++counter;
          io.Report(name + " - " + TrimLeft(Pict(excess, "999999999.999")));
        } else if (util::GT(stock, held, 2)) {
          const double shortfall = stock - held;
          // The whole shortfall goes onto the first lot: stock 12 against lots 2 and 7 makes the
          // first lot 5. A lock there leaves the line unchanged, yet the card is still counted and
          // reported.
          xb::Status changed = set_quantity(lots->recnos.front(), lots->quantities.front() + shortfall);
          if (!changed.ok() && changed.gen_code() != xb::GenCode::kLock) {
            failed = changed;
            break;
          }
          ++counter;
          io.Report(name + " + " + TrimLeft(Pict(shortfall, "999999999.999")));
        }
      } else if (util::EQ(held, 0, 2) && util::GT(stock, 0, 2)) {
        xb::Result<std::string> nrkol = keys.Next(kmp, prefix, xb::Today());
        if (!nrkol.ok() && nrkol.status().gen_code() == xb::GenCode::kLimit) {
          io.Report(Text("Pominięto (już 999 dostaw z dzisiejszą datą): ") + name);
        } else if (!nrkol.ok()) {
          failed = nrkol.status();
          break;
        } else {
          auto appended = run->Append(kmp, {{"WYR", Value::Char("M")},
                                            {"MAGAZYN", Value::Char(card.warehouse)},
                                            {"SWW", Value::Char(card.item)},
                                            {"STANAKT", Value::Num(stock)},
                                            {"CENAZA", Value::Num(card.price)},
                                            {"CENAD", Value::Num(card.price)},
                                            {"PRZEL_JM", Value::Num(1)},
                                            {"NRKOL", Value::Char(*nrkol)}});
          if (appended.ok()) {
            (void)kmp.UnlockRecord(*appended);
            ++counter;
            io.Report(name + " + " + TrimLeft(Pict(stock, "999999999.999")));
          } else if (appended.status().gen_code() != xb::GenCode::kAppendLock) {
            failed = appended.status();
            break;
          }
        }
      }
      if ((st = km.GoTo(card_recno)); !st.ok()) {
        failed = st;
        break;
      }
      if (io.Step(++done, total, [](console::Screen&) {})) {
        stopped = true;
        break;
      }
    }
    if (stopped) io.Report(Text("Wyrównanie przerwane klawiszem ESC"));
    outcome = stopped ? Outcome::kStopped : counter > 0 ? Outcome::kFound : Outcome::kNothingFound;
  }
  if (run && !FinishRun(*run, Text("Wyrównanie KMP do KM"), failed)) outcome = Outcome::kFailed;
  data::VELTCLOSE(s, kKm);
  data::VELTCLOSE(s, kKmp);
  if (outcome != Outcome::kFailed) {
    char count[16];
    // %5llu pads the count to five places, the width of the 99999 picture in NAPKMP's closing
    // message.
    std::snprintf(count, sizeof count, "%5llu", static_cast<unsigned long long>(counter));
    io.Tell(std::string("Wykonano dla ") + count + " kartotek", {}, false);
  }
  return outcome;
}

// The menu path shared by both repairs; MenuPath appends each repair's own entry, passed through
// Text.
const std::vector<std::string> kMenu = {"2 Funkcje odbudowy bazy", Text("1 Częściowe odtwarzanie kartotek")};

std::vector<std::string> MenuPath(std::string_view item) {
  std::vector<std::string> path = kMenu;
  path.push_back(Text(item));
  return path;
}

shell::Question LotsConfirmation(std::string_view text) {
  // Button 1 is Wykonać, the only answer both runs go on with, and `.unattended` is set to that
  // same 1.
  return {.id = "potwierdzenie",
          .text = Text(text),
          .buttons = {Text("Wykonać"), "Rezygnacja"},
          .values = {"wykonac", "rezygnacja"},
          .unattended = 1};
}

const checks::CheckSpec& NapkmpSpec() {
  // Built once, on the first call; RunNapkmp asks its questions by id through this same object.
  static const checks::CheckSpec spec = [] {
    checks::CheckSpec c;
    c.name = "kmp-z-km";
    c.menu_path = MenuPath("8 Korekta KMP na podst.st.akt. w KM");
    c.procedure = "NAPKMP";
    c.repair = true;
    c.summary = "the delivery lots (KMP) of each stock card (KM) they do not add up to replaced by one lot at the "
                "card's average price, or two when the rounding needs a lot of 1";
    // With `wartosci` answered 2 ([X]), values are compared too; with `cena` answered 1 (Tak),
    // average prices are computed. Unattended, values are not compared and prices are not
    // computed.
    c.questions = {
        LotsConfirmation("Korekta zbioru specyfikacji dostaw KMP;Ta funkcja porówna stan w kartotece magazynowej KM;ze "
                         "stanem wynikającym ze specyfikacji dostaw KMP.;Jeśli nie są równe, to utworzy jedną (lub dwie) "
                         "specyfikację; odpowiadającą KM;a istniejące specyfikacje skasuje;UWAGA!: cena z kartoteki "
                         "magaz.jest ceną średnią;jeśli stan*cena#wartość powstają dwie pozycje w kmp;druga ma cenę "
                         "zawierającą różnicę wynikającą z zaokrąglenia;Czy wykonać?"),
        {.id = "wartosci",
         .text = Text("Program standardowo kontroluje tylko różnice ilościowe;jeśli  ma kontrolować również wartość "
                      "w KM i KMP; to ustaw poniższy parametr ;; zmieniać gdy są różnice wartości:"),
         .buttons = {"[ ]", "[X]"},
         .values = {"nie", "tak"},
         .unattended = 1},
        {.id = "cena",
         .text = Text("Czy naliczyć średnią cenę w KM; na podstawie wartości i stanu aktualnego?"),
         .buttons = {"Tak", "Nie"},
         .values = {"tak", "nie"},
         .unattended = 2},
    };
    c.run = RunNapkmp;
    return c;
  }();
  return spec;
}

const checks::CheckSpec& RowkmpSpec() {
  static const checks::CheckSpec spec = [] {
    checks::CheckSpec c;
    c.name = "kmp-wyrownanie";
    c.menu_path = MenuPath("C Wyrównanie KMP do KM");
    c.procedure = "ROWKMPZKM";
    c.repair = true;
    c.summary = "the quantities of the delivery lots (KMP) trimmed from the oldest lots, or the oldest topped up, "
                "to add up to the stock card (KM)";
    // ROWKMPZKM asks only for confirmation.
    c.questions = {LotsConfirmation("Funkcja oblicza ilość w zbiorze KMP i porównuje ze stanem w KM; jeśli w KMP jest za "
                                    "dużo to zdejmuje z najstarszych dostaw;jeśli w KMP jest za mało to dodaje do "
                                    "najstarszej dostawy")};
    c.run = RunRowkmp;
    return c;
  }();
  return spec;
}

}  // namespace

// Each returns a copy of its function-local static spec.
checks::CheckSpec LotsFromCardsRepair() { return NapkmpSpec(); }
checks::CheckSpec LotsToCardStockRepair() { return RowkmpSpec(); }

void NAPKMP(shell::Session& s) { (void)checks::RunFromMenu(s, NapkmpSpec()); }
// Runs the repair directly with the caller's `io`, without the menu's RunFromMenu.
Outcome NAPKMP(shell::Session& s, CheckIo& io) { return RunNapkmp(s, io); }
void ROWKMPZKM(shell::Session& s) { (void)checks::RunFromMenu(s, RowkmpSpec()); }

void ConnectLotsFromCards(shell::Session& session) {
  // The callbacks ignore their arguments and return an empty Value.
  session.callbacks().Register("NAPKMP", [](shell::Session& s, std::vector<xb::Value>&) {
    NAPKMP(s);
    return xb::Value();
  });
  session.callbacks().Register("ROWKMPZKM", [](shell::Session& s, std::vector<xb::Value>&) {
    ROWKMPZKM(s);
    return xb::Value();
  });
}

}  // namespace specs
