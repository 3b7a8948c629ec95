/*
 * Sums the turnover lines of one stock card into the flows of the year, the warehouse month and
 * later months. AddCardLines seeks "M" + warehouse + item in a lines table and walks forward until
 * the key changes, sorting each line by its posting month. CardLines::Read runs it over the
 * current table for all three flows and the archive for the year only. It keeps the last key's
 * result, so cards sharing a key read the lines once.
 */
#include "stock/turnover_lines.h"

#include "util/numeric.h"
#include "xbase/table.h"

namespace stock {

namespace {

// Drops trailing blanks only, so items padded to different field widths compare equal.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

LineFields::LineFields(xb::Table& t)
    : table(t),
      wyr(t.FieldIndex("WYR")),
      warehouse(t.FieldIndex("MAGAZYN")),
      item(t.FieldIndex("SWW")),
      month(t.FieldIndex("DATAKS")),
      sign(t.FieldIndex("PRZYROZ")),
      quantity(t.FieldIndex("ILOSC")),
      price(t.FieldIndex("CENA")) {}

double LineValue(double quantity, double price) { return util::XROUND(quantity * price, 2); }

xb::Status AddCardLines(const LineFields& f, std::string_view warehouse, std::string_view item, const Months& months,
                        LinesGive give, CardFlows* flows) {
  xb::Table& lines = f.table;
  // The item without its blanks: the lines' item field may be narrower
  // or wider than the card's.
  const std::string_view bare = TrimRight(item);
  // The walk stops at the first line whose WYR, warehouse or trimmed item differs, or at the end
  // of the table.
  xb::Status st = lines.SeekRaw("M" + std::string(warehouse) + std::string(bare), true);
  for (; st.ok() && !lines.Eof(); st = lines.Skip(1)) {
    if (lines.FieldBytes(f.wyr) != "M" || lines.FieldBytes(f.warehouse) != warehouse ||
        TrimRight(lines.FieldBytes(f.item)) != bare) {
      break;
    }
    const std::string_view month = lines.FieldBytes(f.month);
    // Months compare as "YYMM" text, so "9912" and "3001" both count nowhere.
    if (month >= kNoMonth) continue;
    // With first "2501" and month "2503", a "2503" line counts for the year and the month, "2504"
    // only as later, and "2412" for none.
    const bool in_year = month >= months.first && month <= months.month;
    const bool in_month = give == LinesGive::kAll && month == months.month;
    const bool in_later = give == LinesGive::kAll && month > months.month;
    if (!in_year && !in_month && !in_later) continue;
    double quantity = 0, price = 0;
    if (lines.ReadNumber(f.quantity, &quantity) != xb::NumberText::kNumber ||
        lines.ReadNumber(f.price, &price) != xb::NumberText::kNumber) {
      ++flows->unreadable;
      continue;
    }
    const std::string_view sign_field = lines.FieldBytes(f.sign);
    // An empty sign becomes a blank, which Flow::Add treats as an issue.
    const char sign = sign_field.empty() ? ' ' : sign_field[0];
    const double value = LineValue(quantity, price);
    if (in_year) flows->year.Add(sign, quantity, value);
    if (in_month) flows->month.Add(sign, quantity, value);
    if (in_later) flows->later.Add(sign, quantity, value);
  }
  return st;
}

xb::Status CardLines::Read(std::string_view warehouse, std::string_view item, const CardFlows** flows) {
  *flows = &flows_;
  std::string key = std::string(warehouse) + std::string(item);
  if (have_ && key == key_) return xb::Status::Ok();
  // A failed read leaves have_ false, so the next call for the same key reads again instead of
  // reusing partial sums.
  have_ = false;
  flows_ = CardFlows{};
  xb::Status st = AddCardLines(current_, warehouse, item, months_, LinesGive::kAll, &flows_);
  if (st.ok() && archive_) st = AddCardLines(*archive_, warehouse, item, months_, LinesGive::kYearOnly, &flows_);
  if (!st.ok()) return st;
  key_ = std::move(key);
  have_ = true;
  return st;
}

}  // namespace stock
