#include "stock/stock_turnovers.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "stock/card_checks.h"
#include "checks/table_pass.h"
#include "checks/working_set.h"
#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "data/work_tables.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/frame.h"
#include "stock/turnover_lines.h"
#include "util/numeric.h"
#include "xbase/dates.h"
#include "xbase/expr.h"

namespace stock {

namespace {

using checks::kFindingsArea;
using data::ids::kArp, data::ids::kKc, data::ids::kKm, data::ids::kKmp, data::ids::kOb, data::ids::kObp;

using Args = std::vector<xb::Value>;

// Which months a check counts and which card fields it reads: the start
// of the period, then the six stored figures in the order of the
// comparisons (current stock, current value, receipts, issues).
struct Period {
  bool yearly = false;
  std::string first, last;  // the months of the period, inclusive
  std::array<const char*, 2> start;
  std::array<const char*, 6> stored;
};

// What the turnover lines of one card give.
struct Turnovers {
  double in_qty = 0, in_value = 0, out_qty = 0, out_value = 0;
  double later_qty = 0, later_value = 0;  // net, of the months after the period
  bool unreadable = false;
};

std::string_view TrimRightView(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Adds the lines of the warehouse's item, in the order of their item and
// date, to `t`: those of the period always, those of later months when
// `later` is set.  The walk keeps to the warehouses' lines ("M") of that
// warehouse and item.
xb::Status AddLines(const LineFields& f, std::string_view seek_key, std::string_view warehouse,
                    std::string_view item, const Period& p, bool later, Turnovers* t) {
  xb::Table& lines = f.table;
  const std::string_view trimmed_item = TrimRightView(item);
  xb::Status st = lines.SeekRaw(seek_key, true);
  for (; st.ok() && !lines.Eof(); st = lines.Skip(1)) {
    if (lines.FieldBytes(f.wyr) != "M" || lines.FieldBytes(f.warehouse) != warehouse ||
        TrimRightView(lines.FieldBytes(f.item)) != trimmed_item) {
      break;
    }
    const std::string_view month = lines.FieldBytes(f.month);
    const char sign = lines.FieldBytes(f.sign).empty() ? ' ' : lines.FieldBytes(f.sign)[0];
    const bool before_no_month = month < kNoMonth;
    const bool in_period =
        p.yearly ? before_no_month && month >= p.first && month <= p.last : month == std::string_view(p.first);
    const bool in_later = later && before_no_month && month > p.last;
    if (!in_period && !in_later) continue;
    double quantity = 0, price = 0;
    if (lines.ReadNumber(f.quantity, &quantity) != xb::NumberText::kNumber ||
        lines.ReadNumber(f.price, &price) != xb::NumberText::kNumber) {
      t->unreadable = true;
      continue;
    }
    const double value = util::XROUND(quantity * price, 2);
    if (in_period) {
      if (sign == '+') {
        t->in_qty += quantity;
        t->in_value += value;
      } else if (sign == '-') {
        t->out_qty += quantity;
        t->out_value += value;
      }
    } else if (sign == '+') {
      t->later_qty += quantity;
      t->later_value += value;
    } else if (sign == '-' || p.yearly) {
      // The yearly check takes every later line that is no receipt for an
      // issue; the monthly one passes over a line of no known sign.
      t->later_qty -= quantity;
      t->later_value -= value;
    }
  }
  return st;
}

// One warehouse and item: its first card and the sums over it and the
// cards of the same key that follow it.  One group serves the whole pass,
// its texts keeping their room from card to card.
struct CardGroup {
  std::string warehouse, item;
  std::string seek_key;  // "M" + warehouse + item: the key of its lines
  uint32_t record_no = 0;
  std::array<double, 2> start{};
  std::array<double, 6> stored{};
  bool unreadable = false;

  bool Holds(std::string_view w, std::string_view i) const { return w == warehouse && i == item; }
  void Begin(std::string_view w, std::string_view i, uint32_t record) {
    warehouse.assign(w);
    item.assign(i);
    seek_key.assign("M").append(w).append(i);
    record_no = record;
    start.fill(0);
    stored.fill(0);
    unreadable = false;
  }
};

struct Pass {
  shell::Session& s;
  checks::CheckIo& io;
  const Period& period;
  const std::vector<bool>& on;
  LineFields current;
  std::optional<LineFields> archive;
  CardFindings findings;
  xb::Status failure;
  uint64_t unjudged = 0;  // cards left unjudged for their lines' numbers

  // The comparisons of one card; false when the lines could not be read.
  bool Compare(const CardGroup& g) {
    Turnovers t;
    xb::Status st = AddLines(current, g.seek_key, g.warehouse, g.item, period, true, &t);
    if (st.ok() && archive) st = AddLines(*archive, g.seek_key, g.warehouse, g.item, period, false, &t);
    if (!st.ok()) {
      failure = st;
      return false;
    }
    // A card's own unreadable figures are listed by the pass over the
    // cards, record by record; they are no turnover's.
    if (t.unreadable) ++unjudged;
    if (g.unreadable || t.unreadable) return true;
    std::array<double, 6> computed = {g.start[0] + t.in_qty - t.out_qty, g.start[1] + t.in_value - t.out_value,
                                      t.in_qty, t.in_value, t.out_qty, t.out_value};
    std::array<double, 6> compared = g.stored;
    if (period.yearly) {
      // The card's stock holds the later months too; the comparison takes
      // them off the card, the finding shows the card as it is.
      compared[0] -= t.later_qty;
      compared[1] -= t.later_value;
    } else {
      computed[0] += t.later_qty;
      computed[1] += t.later_value;
    }
    const std::vector<Comparison>& all = StockComparisons();
    for (size_t i = 0; i < all.size(); ++i) {
      if (!on[i]) continue;
      const int digits = all[i].quantity ? 3 : 2;
      if (util::EQ(util::XROUND(compared[i], digits), util::XROUND(computed[i], digits), 2)) continue;
      findings.WYDRI(g.warehouse, g.item, g.stored[i], computed[i], console::Text(all[i].label), g.record_no);
    }
    return true;
  }
};

// Ends the check: every table of the working set closed.
void CloseWorkingSet(shell::Session& s) {
  data::WorkAreas& areas = data::Areas(s);
  (void)areas.Close(kFindingsArea);
  for (int id : {kKc, kKm, kKmp, kOb, kObp, kArp}) data::VELTCLOSE(s, id);
}

// The card loop and the findings; the working set is open, the
// comparisons chosen.
checks::Outcome CheckCards(shell::Session& s, checks::CheckIo& io, const Period& period, const std::vector<bool>& on, bool go,
                   std::string_view mode) {
  data::WorkAreas& areas = data::Areas(s);
  xb::Table* km = areas.table(kKm);
  xb::Table* obp = areas.table(kObp);
  const int width = data::OpenFieldWidth(s, kKm, "SWW");
  ShowCardColumns(s, io, width);

  Pass pass{s, io, period, on, LineFields(*obp), std::nullopt, CardFindings(s, io, width), xb::Status::Ok(), 0};
  if (xb::Table* arp = areas.table(kArp)) pass.archive.emplace(*arp);
  const int warehouse_field = km->FieldIndex("MAGAZYN"), item_field = km->FieldIndex("SWW");
  std::array<int, 2> start{};
  std::array<int, 6> stored{};
  bool fields = warehouse_field >= 0 && item_field >= 0 && pass.current.ok() && (!pass.archive || pass.archive->ok());
  for (size_t i = 0; i < 2; ++i) fields = fields && (start[i] = km->FieldIndex(period.start[i])) >= 0;
  for (size_t i = 0; i < 6; ++i) fields = fields && (stored[i] = km->FieldIndex(period.stored[i])) >= 0;
  if (!fields) {
    io.Tell(console::Text("Kontrola nie została zakończona.;;Brak pól stanów lub obrotów w zbiorach KM, OBP."));
    CloseWorkingSet(s);
    return checks::Outcome::kFailed;
  }

  areas.Select(kKm);
  checks::TablePass cards(io, *km, "KM");
  const uint64_t total = km->RecCount();
  uint64_t done = 0;
  CardGroup group;
  bool have = false, stopped = !go, lines_failed = false;
  const auto finish_group = [&] {
    if (!pass.Compare(group)) return lines_failed = true;
    return io.Step(done, total, [&](console::Screen& scr) { ShowCardInHand(s, scr, group.warehouse, group.item); });
  };
  for (bool more = go && cards.First(); more; more = cards.Next()) {
    ++done;
    const std::string_view warehouse = km->FieldBytes(warehouse_field);
    const std::string_view item = km->FieldBytes(item_field);
    if (!have || !group.Holds(warehouse, item)) {
      if (have && finish_group()) {
        stopped = true;
        break;
      }
      group.Begin(warehouse, item, km->RecNo());
      have = true;
    }
    for (size_t i = 0; i < 2; ++i) {
      const std::optional<double> n = cards.Number(start[i]);
      group.unreadable = group.unreadable || !n;
      group.start[i] += n.value_or(0);
    }
    for (size_t i = 0; i < 6; ++i) {
      const std::optional<double> n = cards.Number(stored[i]);
      group.unreadable = group.unreadable || !n;
      group.stored[i] += n.value_or(0);
    }
  }
  if (have && !stopped && !lines_failed) stopped = finish_group() && !lines_failed;
  const checks::PassEnd end = go ? cards.Finish() : checks::PassEnd::kStopped;
  if (lines_failed) {
    const std::string not_finished = console::Text("Kontrola nie została zakończona");
    io.Report(not_finished + console::Text(": błąd odczytu zbioru obrotów"));
    io.Report("  " + data::ReasonText(pass.failure));
    io.Tell(not_finished + console::Text(".;;Błąd odczytu zbioru obrotów:;") + data::ReasonText(pass.failure));
  }
  if (end == checks::PassEnd::kFailed || lines_failed) {
    // A list of part of the cards would read as the whole of it.
    CloseWorkingSet(s);
    return checks::Outcome::kFailed;
  }
  if (pass.unjudged > 0) {
    const std::string line = console::Text("Karty z nieczytelnymi liczbami obrotów (") + std::to_string(pass.unjudged) +
                             console::Text("), kontrola ich nie oceniła");
    io.Report(line);
    io.Tell(line, {}, false);
  }
  if (go && (stopped || end == checks::PassEnd::kStopped)) io.Report(console::Text("Kontrola przerwana klawiszem ESC"));
  BrowseFindings(s, io, mode);
  const uint64_t found = pass.findings.count();
  CloseWorkingSet(s);
  if (found > 0) return checks::Outcome::kFound;
  return stopped ? checks::Outcome::kStopped : checks::Outcome::kNothingFound;
}

std::string Today() { return xb::Dtoc(xb::Today(), xb::GetSettings()); }

const checks::CheckSpec& MonthlySpec();
const checks::CheckSpec& YearlySpec();

checks::Outcome RunMonthly(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "KONTR_ILM", __LINE__);
  const std::string month = s.vars().Text("MKCMC");
  s.vars().Private("ROBMIES", xb::Value::Char(month));
  const std::string title = console::Text("Kontrola stanów z obrotami miesięcznymi");
  s.vars().Set("NSSS", xb::Value::Char(title + "(" + month + ")"));
  Captions().title = title;
  Captions().period = month;
  io.Paint([&](console::Screen&) { shell::RAMA0(s, s.vars().Text("NSSS")); });
  if (!month.empty() && month[0] == '9') {
    io.Tell(console::Text("Program mzktl4 nalicza poprawnie obroty miesięczne; od stycznia 2000 roku!!!"));
    return checks::Outcome::kFailed;
  }
  if (!checks::OTW_ZBIORY(s)) return checks::Outcome::kFailed;
  reports::OTW_RAPORT(s);
  io.Report("Data:" + Today() + console::Text(" Kontrola stanu z obrotami miesięcznymi"));
  std::vector<bool> on;
  const bool go = ChooseComparisons(s, io, MonthlySpec(), &on);
  (void)data::Areas(s).table(kObp)->SetOrder(2);
  const Period period{false, month, month, {"STANM_IL", "STANM_WAR"},
                      {"STANAKT", "WARTAKT", "PRZYM_IL", "PRZYM_WAR", "ROZM_IL", "ROZM_WAR"}};
  const checks::Outcome outcome = CheckCards(s, io, period, on, go, "m");
  Captions().period.clear();
  Captions().title.clear();
  return outcome;
}

checks::Outcome RunYearly(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "KONTR_ILR", __LINE__);
  const std::string title = console::Text("Kontrola stanów z obrotami rocznymi");
  s.vars().Set("NSSS", xb::Value::Char(title));
  Captions().title = title;
  if (!checks::OTW_ZBIORY(s)) return checks::Outcome::kFailed;
  reports::OTW_RAPORT(s);
  io.Report("Data:" + Today() + console::Text(" Kontrola stanu z obrotami - roczne"));
  const std::string month = s.vars().Text("MKCMC");
  std::string first = month.substr(0, 2) + "01";
  s.vars().Private("ROBMIES", xb::Value::Char(first));
  if (!month.empty() && month[0] == '9') {
    io.Tell(console::Text("Program mzktl4 nalicza poprawnie obroty roczne; od stycznia 2000 roku!!!"));
    CloseWorkingSet(s);
    return checks::Outcome::kFailed;
  }
  data::WorkAreas& areas = data::Areas(s);
  if (io.Ask(YearlySpec().question("archiwum")) == 1) {
    if (!data::VELTOPEN(s, kArp)) {
      // The open has told the operator why; the report's date line alone
      // would read as a check that ran and found nothing.
      io.Report(console::Text("Kontrola nie została zakończona: błąd otwarcia archiwum obrotów"));
      CloseWorkingSet(s);
      return checks::Outcome::kFailed;
    }
    (void)areas.table(kArp)->SetOrder(2);
  }
  std::vector<bool> on;
  const MonthOption option{"miesiac", "8 Miesiąc rozpoczęcia przetwarzania ", &first};
  const bool go = ChooseComparisons(s, io, YearlySpec(), &on, &option);
  s.vars().Set("ROBMIES", xb::Value::Char(first));
  (void)areas.table(kObp)->SetOrder(2);
  const Period period{true, first, month, {"STANR_IL", "STANR_WAR"},
                      {"STANAKT", "WARTAKT", "PRZYR_IL", "PRZYR_WAR", "ROZR_IL", "ROZR_WAR"}};
  const checks::Outcome outcome = CheckCards(s, io, period, on, go, "r");
  Captions().title.clear();
  return outcome;
}

const checks::CheckSpec& MonthlySpec() {
  static const checks::CheckSpec spec = [] {
    checks::CheckSpec c;
    c.name = "obroty-miesieczne";
    c.menu_path = {"1 Funkcje kontrolne", console::Text("4 Kontrola stanów z obrotami miesięcznymi")};
    c.procedure = "KONTR_ILM";
    c.summary = "stock cards (KM) against the turnover lines of the warehouse month and later (OBP)";
    c.questions = ComparisonQuestions();
    c.run = RunMonthly;
    return c;
  }();
  return spec;
}

const checks::CheckSpec& YearlySpec() {
  static const checks::CheckSpec spec = [] {
    checks::CheckSpec c;
    c.name = "obroty-roczne";
    c.menu_path = {"1 Funkcje kontrolne", console::Text("5 Kontrola stanów z obrotami rocznymi")};
    c.procedure = "KONTR_ILR";
    c.summary = "stock cards (KM) against the turnover lines of the year (OBP, and the archive ARP when asked)";
    c.questions = {{.id = "archiwum",
                    .text = console::Text("Czy tegoroczne obroty są też w archiwum?"),
                    .buttons = {"Tak", "Nie"},
                    .values = {"tak", "nie"},
                    .unattended = 2}};
    for (shell::Question& q : ComparisonQuestions()) c.questions.push_back(std::move(q));
    shell::Question month{.id = "miesiac", .text = console::Text("8 Miesiąc rozpoczęcia przetwarzania")};
    for (int m = 1; m <= 12; ++m) {
      char v[4];
      std::snprintf(v, sizeof v, "%02d", m);
      month.buttons.push_back(v);
      month.values.push_back(v);
    }
    month.unattended = 1;
    c.questions.push_back(std::move(month));
    c.run = RunYearly;
    return c;
  }();
  return spec;
}

}  // namespace

checks::CheckSpec MonthlyTurnoversCheck() { return MonthlySpec(); }
checks::CheckSpec YearlyTurnoversCheck() { return YearlySpec(); }

void KONTR_ILM(shell::Session& s) { (void)checks::RunFromMenu(s, MonthlySpec()); }
void KONTR_ILR(shell::Session& s) { (void)checks::RunFromMenu(s, YearlySpec()); }

void ConnectStockTurnovers(shell::Session& session) {
  shell::Callbacks& cb = session.callbacks();
  cb.Register("KONTR_ILM", [](shell::Session& s, Args&) {
    KONTR_ILM(s);
    return xb::Value();
  });
  cb.Register("KONTR_ILR", [](shell::Session& s, Args&) {
    KONTR_ILR(s);
    return xb::Value();
  });
}

}  // namespace stock
