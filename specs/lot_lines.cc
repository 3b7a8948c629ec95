/*
 * Reads the lots of one stock card from KMP. Text is fitted to KMP's field widths to build a key
 * prefix, and the table's fields are checked before it is put in its first order. The undeleted
 * lines under a prefix are then gathered with their totals, and LockLine locks one record of a
 * work area's table.
 */
#include "specs/lot_lines.h"

#include "data/locking.h"
#include "data/work_areas.h"
#include "session/session.h"
#include "shell/picture.h"
#include "util/numeric.h"
#include "xbase/table.h"
#include "xbase/value.h"

namespace specs {

std::string Fit(std::string_view text, size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

std::string TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string TrimLeft(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

namespace {

size_t Width(xb::Table& t, std::string_view field) {
  const int i = t.FieldIndex(field);
  return i < 0 ? 0 : t.fields()[static_cast<size_t>(i)].len;
}

}  // namespace

// A field KMP lacks has width 0 and drops out; with MAGAZYN 3 and SWW 10 wide, "001" and "A" give
// "M001A" plus nine blanks.
std::string LotPrefix(xb::Table& kmp, std::string_view warehouse, std::string_view item) {
  return "M" + Fit(warehouse, Width(kmp, "MAGAZYN")) + Fit(item, Width(kmp, "SWW"));
}

xb::Status InLotOrder(xb::Table& kmp) {
  for (const char* name : {"WYR", "MAGAZYN", "SWW", "NRKOL", "STANAKT", "CENAZA"}) {
    if (kmp.FieldIndex(name) < 0) return xb::Status::Error(xb::GenCode::kNoVar, 0, std::string("KMP->") + name);
  }
  if (kmp.OrderCount() < 1) return xb::Status::Error(xb::GenCode::kNoOrder, 0, "KMP");
  return kmp.SetOrder(1);
}

xb::Result<CardLots> LotsOf(xb::Table& kmp, const std::string& prefix) {
  CardLots lots;
  const int quantity = kmp.FieldIndex("STANAKT"), price = kmp.FieldIndex("CENAZA");
  XB_RETURN_IF_ERROR(kmp.SeekRaw(prefix));
  // No key matching the prefix gives empty lots with zero totals.
  if (!kmp.Found()) return lots;
  while (!kmp.Eof()) {
    const xb::Result<std::string> key = kmp.CurrentKey(kmp.Order());
    if (!key.ok()) return key.status();
    // Keys are ordered, so the card's lines are adjacent and the first key without the prefix ends
    // them.
    if (key->compare(0, prefix.size(), prefix) != 0) break;
    if (!kmp.Deleted()) {
      const double q = kmp.GetNumber(quantity);
      lots.recnos.push_back(kmp.RecNo());
      lots.quantities.push_back(q);
      lots.quantity += q;
      // Each line is rounded before it is added, so the value is a sum of rounded line values.
      lots.value += util::XROUND(q * kmp.GetNumber(price), 2);
    }
    XB_RETURN_IF_ERROR(kmp.Skip(1));
  }
  return lots;
}

std::string Pict(double value, std::string_view picture) {
  return shell::Transform(xb::Value::Num(value), picture);
}

bool LockLine(shell::Session& session, int area, uint32_t recno) {
  data::WorkAreas& areas = data::Areas(session);
  xb::Table* table = areas.table(area);
  // Returns false without locking when the area holds no table or the record cannot be reached.
  if (!table || !table->GoTo(recno).ok()) return false;
  areas.Select(area);
  return data::LOCKREC(session, false, false, true);
}

}  // namespace specs
