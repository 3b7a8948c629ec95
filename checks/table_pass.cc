#include "checks/table_pass.h"

#include "console/text.h"
#include "data/file_ops.h"
#include "data/open.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/ntx.h"
#include "xbase/table.h"

namespace checks {

namespace {

using console::Text;

// A damaged file can hold any number of unreadable numbers; the report
// names the first ones and counts the rest.
constexpr size_t kListedUnreadable = 100;

std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

}  // namespace

TablePass::TablePass(CheckIo& io, xb::Table& table, std::string name)
    : io_(io), table_(table), name_(std::move(name)) {}

bool TablePass::First() {
  const int order = table_.Order();
  counts_ = order > 0 && table_.OrderFor(order).empty() && !table_.OrderFile(order)->info().unique;
  count_at_start_ = table_.RecCount();
  visited_ = 0;
  seen_.assign(counts_ ? count_at_start_ + 1 : 0, false);
  repeated_ = 0;
  at_end_ = false;
  error_ = xb::Status::Ok();
  unreadable_.clear();
  unreadable_count_ = 0;
  return Move(true);
}

bool TablePass::Next() { return Move(false); }

bool TablePass::Move(bool first) {
  if (at_end_ || repeated_ != 0 || !error_.ok()) return false;
  // The pass itself meets the deleted records: the index leads to them as
  // to any other, and only the count of all of them tells a whole index
  // from a damaged one.  The check's own work between the moves sees the
  // setting as it was.
  xb::Settings& settings = xb::GetSettings();
  const bool hidden = settings.deleted_hidden;
  settings.deleted_hidden = false;
  xb::Status st = first ? table_.GoTop() : table_.Skip(1);
  bool found = false;
  while (st.ok() && !table_.Eof()) {
    ++visited_;
    if (counts_) {
      // A record met twice: the index holds it twice or goes round in a
      // loop, and may well leave others out.
      const uint32_t r = table_.RecNo();
      if (r >= seen_.size()) seen_.resize(r + 1, false);
      if (seen_[r]) {
        repeated_ = r;
        break;
      }
      seen_[r] = true;
    }
    if (!hidden || !table_.Deleted()) {
      found = true;
      break;
    }
    st = table_.Skip(1);
  }
  settings.deleted_hidden = hidden;
  if (!st.ok()) error_ = st;
  at_end_ = st.ok() && !found && repeated_ == 0;
  return found;
}

std::optional<double> TablePass::Number(int field) {
  double value = 0;
  if (table_.ReadNumber(field, &value) == xb::NumberText::kNumber) return value;
  if (unreadable_.size() < kListedUnreadable) {
    unreadable_.push_back(Unreadable{table_.RecNo(), table_.fields()[static_cast<size_t>(field)].name,
                                     Trim(table_.FieldBytes(field))});
  }
  ++unreadable_count_;
  return std::nullopt;
}

PassEnd TablePass::Finish() {
  // Records appended by other stations during the pass may or may not have
  // been met; records are never taken away while a table is shared.
  const bool short_index = at_end_ && counts_ && visited_ < count_at_start_;
  const bool failed = short_index || repeated_ != 0 || !error_.ok();
  if (failed) ReportFailure();
  if (unreadable_count_ > 0) ReportUnreadable();
  if (failed) return PassEnd::kFailed;
  return at_end_ ? PassEnd::kComplete : PassEnd::kStopped;
}

std::string TablePass::IndexName() const {
  return xb::cp852::Upper(data::BaseName(table_.OrderPath(table_.Order())));
}

void TablePass::ReportFailure() {
  const std::string not_finished = Text("Kontrola nie została zakończona");
  std::string message = not_finished + ".;;";
  bool reindex = error_.ok();
  if (error_.ok()) {
    message += "Indeks " + IndexName() + " zbioru " + name_ + Text(" jest uszkodzony:;");
    message += repeated_ != 0 ? Text("prowadzi do rekordu ") + std::to_string(repeated_) + Text(" więcej niż raz.")
                              : Text("prowadzi tylko do ") + std::to_string(visited_) + " z " +
                                    std::to_string(count_at_start_) + Text(" rekordów zbioru.");
    io_.Report(not_finished + ": uszkodzony indeks " + IndexName() + " zbioru " + name_);
  } else {
    message += Text("Błąd odczytu zbioru ") + name_ + ":;" + data::ReasonText(error_);
    io_.Report(not_finished + Text(": błąd odczytu zbioru ") + name_);
    io_.Report("  " + data::ReasonText(error_));
    // What the index leads to is not there: the index does not fit the
    // table, and building it anew is what makes the table readable again.
    reindex = table_.Order() > 0 && error_.sub_code() == xb::sub::kCorruption;
  }
  if (reindex) {
    message += Text(";;Wykonaj indeksowanie zbioru: menu 3 Funkcje inne,;5 Indeksowanie zbiorów MZ.");
    io_.Report(Text("Wykonaj indeksowanie zbioru: menu 3 Funkcje inne, 5 Indeksowanie zbiorów MZ"));
  }
  io_.Tell(message, {}, true);
}

void TablePass::ReportUnreadable() {
  const std::string count = std::to_string(unreadable_count_);
  // The findings stand; the operator is only told what they leave out.
  io_.Tell(Text("W zbiorze ") + name_ + Text(" są nieczytelne liczby (") + count +
               Text(").;Kontrola ich nie oceniła;- lista jest w raporcie kontroli."),
           {}, false);
  io_.Report(Text("Nieczytelne liczby w ") + name_ + " (" + count + Text("), kontrola ich nie oceniła:"));
  for (const Unreadable& u : unreadable_) {
    io_.Report("  rekord " + std::to_string(u.record) + ", pole " + u.field + ": \"" + u.text + "\"");
  }
  if (unreadable_count_ > unreadable_.size()) io_.Report("  ... i dalsze (razem " + count + ")");
}

}  // namespace checks
