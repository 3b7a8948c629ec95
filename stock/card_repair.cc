/*
 * Provides what the stock-card recalculations share: asking for one warehouse or all of them, the
 * confirmation question, opening the turnover lines and cards, and a pass over the KM cards with
 * progress and a key stop. A recalculation opens with OpenCardsAndLines, then StartRun, then
 * PassCards, whose callback fills a CardValues for each card and adds unreadable ones to
 * UnreadCards. EndPass then finishes the journal run and writes the report. CardValues records a
 * field only when the stored value would change, so a card found right produces nothing to write.
 */
#include "stock/card_repair.h"

#include "console/screen.h"
#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "session/session.h"
#include "util/numeric.h"
#include "xbase/cp852.h"
#include "xbase/numfmt.h"
#include "xbase/table.h"

namespace stock {

namespace {

using data::ids::kArp, data::ids::kJorg, data::ids::kKm, data::ids::kObp;

// Strips only spaces, not other blanks, and returns a view into `s`, so `s` must outlive the
// result: " M01 " gives "M01".
std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

}  // namespace

// These defaults hold only "Wszystkie". ChooseWarehouse replaces the first button and appends one
// button and one value per warehouse, keeping `buttons` and `values` the same length.
shell::Question WarehouseQuestion() {
  shell::Question q;
  q.id = "magazyn";
  q.text = "Wybierz magazyn";
  q.buttons = {"Wszystkie"};
  q.values = {"wszystkie"};
  q.open_values = "KOD";
  q.unattended = 1;
  q.as_list = true;
  q.current = 1;
  return q;
}

std::optional<std::string> ChooseWarehouse(shell::Session& s, checks::CheckIo& io) {
  if (!data::VELTOPEN(s, kJorg)) return std::nullopt;
  xb::Table* jorg = data::Areas(s).table(kJorg);
  const int code_field = jorg->FieldIndex("KOD"), name_field = jorg->FieldIndex("NAZWA");
  if (code_field < 0) return std::nullopt;
  const size_t width = jorg->fields()[static_cast<size_t>(code_field)].len;
  shell::Question q = WarehouseQuestion();
  // The blank lead makes the answer blank for all warehouses. With KOD 4 wide, the first button is
  // four blanks then "Wszystkie", and its first 3 characters are blanks. A row "M001" gives "001
  // Magazyn główny", whose first 3 characters are "001".
  q.buttons = {std::string(width, ' ') + "Wszystkie"};
  for (xb::Status st = jorg->GoTop(); st.ok() && !jorg->Eof(); st = jorg->Skip(1)) {
    // The code without the kind of unit that leads it.
    const std::string code(jorg->FieldBytes(code_field).substr(1));
    const std::string name(name_field < 0 ? std::string_view() : jorg->FieldBytes(name_field));
    q.buttons.push_back(code + " " + name);
    q.values.push_back(xb::cp852::ToUtf8(Trim(code)));
  }
  const int answer = io.Ask(q);
  // The answer is 1-based. Anything below 1 or past the last button yields nothing.
  if (answer < 1 || static_cast<size_t>(answer) > q.buttons.size()) return std::nullopt;
  return q.buttons[static_cast<size_t>(answer - 1)].substr(0, width - 1);
}

shell::Question Confirmation(std::string_view text) {
  shell::Question q;
  q.id = "potwierdzenie";
  q.text = std::string(text);
  q.buttons = {console::Text("Wykonać"), "Rezygnacja"};
  q.values = {"wykonac", "rezygnacja"};
  q.unattended = 1;
  return q;
}

// The check looks only at the first character: "9912" is refused, "2503" and an empty month are
// not.
bool NinetiesMonth(const std::string& month) { return !month.empty() && month[0] == '9'; }

// On a missing field, the value is queued unclamped and returned as given. Otherwise it is
// clamped, warned about if it overflowed, and rounded to the field's decimals. For 2 decimals,
// 12.3456 comes back as 12.35, and nothing is queued if the card already reads 12.35.
double CardValues::Set(const char* field, double value) {
  const int i = card.FieldIndex(field);
  if (i < 0) {
    values.push_back({field, xb::Value::Num(value)});  // the journal refuses a field the table lacks
    return value;
  }
  const xb::FieldDef& f = card.fields()[static_cast<size_t>(i)];
  bool fits = true;
  const double held = util::FieldClamp(value, f.len, f.dec, &fits);
  if (!fits) io.Tell("UWAGA!;Przekroczenie zakresu pola: " + f.name + " w: " + card.alias(), {}, false);
  const double rounded = xb::RoundDecimal(held, f.dec);
  // A number that cannot be read is written whatever it would read as.
  double now = 0;
  if (card.ReadNumber(i, &now) != xb::NumberText::kNumber || now != rounded) {
    values.push_back({field, xb::Value::Num(held)});
  }
  return rounded;
}

// The text is padded to the field width only to compare it with the stored bytes. The queued value
// is the unpadded text, for example "A1" against SWW 10 wide as "A1" plus 8 blanks.
void CardValues::SetText(const char* field, const std::string& text) {
  const int i = card.FieldIndex(field);
  std::string padded = text;
  if (i >= 0) padded.resize(card.fields()[static_cast<size_t>(i)].len, ' ');
  if (i < 0 || card.FieldBytes(i) != padded) values.push_back({field, xb::Value::Char(text)});
}

void ShowRepairCard(console::Screen& screen, shell::Session& session, std::string_view warehouse,
                    std::string_view item) {
  const console::Attr attr = session.Std(shell::C_S);
  screen.Write(20, 15, warehouse, attr);
  screen.Write(21, 15, item, attr);
}

checks::PassEnd PassCards(shell::Session& s, checks::CheckIo& io, const std::string& warehouse,
                          const std::function<bool(const CardInHand&, checks::TablePass&)>& each) {
  data::WorkAreas& areas = data::Areas(s);
  xb::Table* km = areas.table(kKm);
  areas.Select(kKm);
  const int warehouse_field = km->FieldIndex("MAGAZYN"), item_field = km->FieldIndex("SWW");
  // Order 1 is what gives the warehouse-then-item sequence. Failing here returns before any pass
  // starts, so nothing needs finishing.
  if (warehouse_field < 0 || item_field < 0 || !km->SetOrder(1).ok()) {
    io.Tell(console::Text("Naprawa nie została zakończona.;;Brak pól MAGAZYN, SWW lub indeksu zbioru KM."));
    return checks::PassEnd::kFailed;
  }
  // A blank warehouse leaves `wanted` empty and lets every card through.
  const std::string_view wanted = Trim(warehouse);
  checks::TablePass pass(io, *km, "KM");
  const uint64_t total = km->RecCount();
  uint64_t done = 0;
  bool failed = false;
  for (bool more = pass.First(); more; more = pass.Next()) {
    ++done;
    // Kept apart from the record: writing a card moves the table off it
    // and back.
    const std::string wh(km->FieldBytes(warehouse_field)), item(km->FieldBytes(item_field));
    // Cards of other warehouses skip the callback but still count toward the progress total.
    if ((wanted.empty() || Trim(wh) == wanted) && !each(CardInHand{km->RecNo(), wh, item}, pass)) {
      failed = true;
      break;
    }
    // A true result from Step ends the loop. The pass's own Finish then decides whether the end
    // counts as stopped.
    if (io.Step(done, total, [&](console::Screen& scr) { ShowRepairCard(scr, s, wh, item); })) break;
  }
  const checks::PassEnd end = pass.Finish();
  return failed ? checks::PassEnd::kFailed : end;
}

bool OpenCardsAndLines(shell::Session& s, bool archive) {
  // If any table fails to open, all three are closed, including those that did open.
  if (!data::VELTOPEN(s, kObp, "DOP") || !data::VELTOPEN(s, kKm) || (archive && !data::VELTOPEN(s, kArp))) {
    CloseCardsAndLines(s);
    return false;
  }
  data::WorkAreas& areas = data::Areas(s);
  bool ordered = areas.table(kObp)->SetOrder(2).ok();
  if (archive) ordered = ordered && areas.table(kArp)->SetOrder(2).ok();
  if (!ordered) {
    CloseCardsAndLines(s);
    return false;
  }
  return true;
}

void CloseCardsAndLines(shell::Session& s) {
  for (int id : {kKm, kObp, kArp}) data::VELTCLOSE(s, id);
}

std::unique_ptr<checks::RepairRun> StartRun(shell::Session& s, checks::CheckIo& io, std::string_view repair) {
  std::unique_ptr<checks::RepairRun> run = checks::RepairRun::Open(s, io, repair);
  if (!run) CloseCardsAndLines(s);
  return run;
}

std::string LeftLine(const checks::RepairRun& run) {
  if (run.left().empty()) return {};
  return console::Text(";Nie zapisano ") + std::to_string(run.left().size()) +
         console::Text(" kartotek (inne stanowisko) - patrz raport kontroli");
}

// The run is finished and unread cards are reported before any outcome is chosen. The outcomes
// rank as pass failure, then journal failure, then stop, then found or nothing found.
checks::Outcome EndPass(checks::CheckIo& io, checks::RepairRun& run, const UnreadCards& unread, checks::PassEnd end,
                        const std::string& title) {
  const xb::Status finished = run.Finish(title);
  unread.Report(io, title);
  if (end == checks::PassEnd::kFailed) return checks::Outcome::kFailed;
  if (!finished.ok()) {
    run.Failed(finished);
    return checks::Outcome::kFailed;
  }
  if (end == checks::PassEnd::kStopped) {
    io.Report(title + console::Text(": przerwane klawiszem ESC"));
    return checks::Outcome::kStopped;
  }
  return run.changed() > 0 || !run.left().empty() ? checks::Outcome::kFound : checks::Outcome::kNothingFound;
}

void UnreadCards::Add(const CardInHand& card) {
  // Every card is counted, but only the first kListed (100) get a line. Report adds a closing
  // total line when the count exceeds that.
  if (count_++ < kListed) {
    listed_.push_back("  rek." + std::to_string(card.recno) + " " + std::string(card.warehouse) + " " +
                      std::string(Trim(card.item)));
  }
}

void UnreadCards::Report(checks::CheckIo& io, std::string_view title) const {
  if (count_ == 0) return;
  io.Report(std::string(title) + console::Text(": kartoteki nie przeliczone, nieczytelne liczby (") +
            std::to_string(count_) + "):");
  for (const std::string& line : listed_) io.Report(line);
  if (count_ > listed_.size()) io.Report("  ... i dalsze (razem " + std::to_string(count_) + ")");
}

}  // namespace stock
