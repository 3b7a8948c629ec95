/*
 * Issues, checks, changes and gives back warehouse document numbers kept in the NR registry, and
 * registers these operations by name for scripts. Split cuts a number into prefix, numeric run and
 * suffix; NAST_NUM steps the numeric run and, when it is all nines, asks the operator with a
 * proposal from OverflowProposal and possibly an edit in EditProposal. NOWY_NR holds NR's file
 * lock while it seeks the series record, steps the stored number, loops through SPR_NUM until no
 * DO or OB header carries the candidate, and stores it with one Put and Flush. ZWR_NR and ZMIEN_NR
 * lock only the series record. SelectionKeeper and TableAtHand give back the caller's selected
 * area, record positions and open tables on every return path.
 */
#include "maintenance/document_numbers.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "console/screen.h"
#include "console/text.h"
#include "data/locking.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "session/runtime_error.h"
#include "session/session.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "xbase/table.h"

namespace maintenance {

namespace document_numbers_impl {

using console::Text;

using data::ids::kDo, data::ids::kNr, data::ids::kOb;
// Numbers are padded to this width before being compared with the registry's NUMER and with
// document headers, and F_NRDOK1 inspects only this many characters.
constexpr int kNumberWidth = 10;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number cut into the text before its numeric part, the numeric part
// (digits and the blanks directly in front of them) and the text after it.
struct NumberParts {
  std::string prefix, numeric, suffix;
};

// Scans from the end: it skips trailing non-digits, takes the digit run before them, then the
// blanks before that run. "AB  12X" gives prefix "AB", numeric "  12" and suffix "X"; "ABC" has no
// numeric part and becomes all suffix.
NumberParts Split(std::string_view number) {
  size_t end = number.size();
  while (end > 0 && !IsDigit(number[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && IsDigit(number[begin - 1])) --begin;
  while (begin > 0 && end > 0 && number[begin - 1] == ' ') --begin;
  return {std::string(number.substr(0, begin)), std::string(number.substr(begin, end - begin)),
          std::string(number.substr(end))};
}

// Empty is not all nines, so a number without digits never counts as an overflow.
bool AllNines(std::string_view s) { return !s.empty() && s.find_first_not_of('9') == std::string_view::npos; }

// A table and record to come back to.
struct Place {
  int area = 0;
  uint32_t recno = 0;
};

// Records 0 when the area holds no table, and Return then does nothing.
Place Remember(shell::Session& s, int area) {
  xb::Table* t = data::Areas(s).table(area);
  return {area, t ? t->RecNo() : 0};
}

void Return(shell::Session& s, const Place& p) {
  xb::Table* t = data::Areas(s).table(p.area);
  if (t && p.recno > 0) (void)t->GoTo(p.recno);
}

// The caller's selection, given back when the operation ends however it ends.
class SelectionKeeper {
 public:
  // Takes both places at construction. Where it is declared before a TableAtHand for NR, it is
  // destroyed after NR is closed again, and NR's place is then skipped because the table is gone.
  explicit SelectionKeeper(shell::Session& s)
      : s_(s), selected_(Remember(s, data::Areas(s).selected())), nr_(Remember(s, kNr)) {}
  ~SelectionKeeper() {
    Return(s_, nr_);
    Return(s_, selected_);
    data::Areas(s_).Select(selected_.area);
  }
  SelectionKeeper(const SelectionKeeper&) = delete;
  SelectionKeeper& operator=(const SelectionKeeper&) = delete;

 private:
  shell::Session& s_;
  Place selected_, nr_;
};

// A table the caller normally has open; opened here (and closed again)
// when it is not.
class TableAtHand {
 public:
  // Leaves an already open table alone and never closes it; otherwise it opens the table in `mode`
  // and reselects the area selected before, so the caller's selection stays put.
  TableAtHand(shell::Session& s, int id, std::string_view mode) : s_(s), id_(id) {
    data::WorkAreas& areas = data::Areas(s);
    if (areas.table(id)) return;
    const int was = areas.selected();
    opened_ = data::VELTOPEN(s, id, {}, mode);
    areas.Select(was);
  }
  ~TableAtHand() {
    if (opened_) data::VELTCLOSE(s_, id_);
  }
  TableAtHand(const TableAtHand&) = delete;
  TableAtHand& operator=(const TableAtHand&) = delete;
  // Looked up on each call, so it is null when the open failed.
  xb::Table* table() const { return data::Areas(s_).table(id_); }

 private:
  shell::Session& s_;
  int id_;
  bool opened_ = false;
};

// Tries `attempt` until it succeeds or the operator gives up with Esc (a
// batch run, when its bound is used up).  Each round of `seconds` counts
// down on the bottom row as the locking of the data layer does.
bool UntilGrantedOrEsc(shell::Session& s, const std::function<bool()>& attempt, std::string_view waiting,
                       double seconds) {
  shell::OperatorIo& io = s.io();
  io.BeginWait();
  bool done = attempt();
  double left = seconds;
  // There is no time limit here: the countdown only wraps. With seconds 1 it shows 1.0, 0.5, 0.0,
  // then 1.0 again, each step 500 ms; only success, a typed-ahead give-up or WaitStep returning
  // false ends the loop.
  while (!done) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.1f", left < 0 ? 0.0 : left);
    if (io.GiveUpTypedAhead() ||
        !io.WaitStep(std::string(waiting) + " (" + shown + Text(" s., ESC-rezygnacja)"), true, 500)) {
      break;
    }
    left -= 0.5;
    if (left < 0) left = seconds;
    done = attempt();
  }
  // EndWait pairs with BeginWait on both the granted and the given-up path.
  io.EndWait();
  return done;
}

bool LockRegistryRecord(shell::Session& s, xb::Table& t) {
  // The record current at call time is the one locked, however long the attempts take.
  const uint32_t recno = t.RecNo();
  return UntilGrantedOrEsc(
      s,
      [&] {
        auto locked = t.LockRecord(recno);
        return shell::Check(locked.status()) && *locked;
      },
      Text("Proszę czekać na dostęp do rekordu z ") + t.alias(), data::WaitSeconds(s, "PRNTR"));
}

std::string Field(xb::Table& t, std::string_view name) {
  const xb::Value v = t.Get(name);
  return v.is_char() ? v.str() : std::string();
}

// The key fields of the current registry record joined as stored, in the same layout as a Series
// key such as "M  1PZ+".
std::string RecordSeries(xb::Table& t) {
  return Field(t, "WYR") + Field(t, "MAGAZYN") + Field(t, "RODZDOK") + Field(t, "PRZYROZ");
}

// The registry record of the series, current in NR; false when none.
bool SeekSeries(xb::Table& nr, const Series& series) {
  // Seeks the series key followed by "N", the WSK value this file writes into every registry
  // record it creates.
  return nr.Seek(xb::Value::Char(series.key + "N")).ok() && nr.Found();
}

std::string TrimmedRight(std::string s) {
  // npos + 1 wraps to 0, so an all-blank string becomes empty.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string Padded(std::string_view number) { return shell::PadRight(number, kNumberWidth); }

// The first number of a new series: the year's two digits (for IW those
// of the warehouse month), "/" and 0000001.
std::string FirstNumber(shell::Session& s, std::string_view type) {
  std::string yy;
  // For IW the year comes from the first two characters of MKCMC; for any other type, or when
  // MKCMC is shorter, it comes from the clock.
  if (type == "IW") yy = s.vars().Text("MKCMC").substr(0, 2);
  if (yy.size() < 2) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    (void)localtime_r(&now, &local);
    char buf[8];
    // tm_year counts from 1900, so taking it modulo 100 leaves the year's last two digits.
    std::snprintf(buf, sizeof buf, "%02d", local.tm_year % 100);
    yy = buf;
  }
  return yy + "/0000001";
}

void CannotAdvance(shell::Session& s, std::string_view candidate) {
  s.io().Tell(Text("Zła struktura numeru: ") + std::string(candidate) +
              Text(" -Automatyczna numeracja niemożliwa;Dopisz w Rejestracji dokumentów magazynowych; dokument o "
                   "numerze zawierającym część numeryczną"));
}

// The edit of an overflow proposal in the box over the bottom rows.
std::string EditProposal(shell::Session& s, std::string_view number, std::string_view proposal) {
  console::Screen& scr = s.screen();
  // Rows 21 to 23, columns 1 to 40, are saved first and restored whether or not Enter was pressed.
  const console::SavedRegion saved = scr.Save(21, 1, 23, 40);
  scr.Box(21, 1, 23, 40, console::kFrameDouble, s.Std(shell::C_S), true);
  const std::string label = Text("Nowy numer początkowy:");
  scr.Write(22, 3, label, s.Std(shell::C_S));
  std::string typed = Padded(proposal);
  scr.SetCursor(22, 3 + static_cast<int>(label.size()) + 1);
  // The field starts padded to 10 so a longer number can be typed, and F_NRDOK1 is its check.
  std::vector<shell::Field> fields = {shell::NORMALGET(
      s, shell::Bind(typed), "NOWYNR", {},
      [](shell::Session& session, shell::Field& f, bool) { return F_NRDOK1(session, f.access({}).str()); })};
  shell::READMODAL(s, fields);
  const bool entered = s.console().LastKey() == console::key::kEnter;
  scr.Restore(saved);
  // Any key but Enter keeps `number`; NAST_NUM then returns it unchanged, and NOWY_NR reports a
  // number that cannot be advanced.
  return entered ? TrimmedRight(typed) : std::string(number);
}

// Seeks the header `key` + number in `t` (its first order); true when one
// is there.
bool HeaderExists(xb::Table* t, const std::string& key) {
  // Moves the table's record pointer, which is why SPR_NUM remembers and restores both tables'
  // places.
  return t && t->Seek(xb::Value::Char(key)).ok() && t->Found();
}

}  // namespace document_numbers_impl

std::optional<std::string> OverflowProposal(std::string_view number) {
  using namespace document_numbers_impl;
  const NumberParts p = Split(number);
  const size_t n = p.numeric.size();
  const std::string zeros(n, '0');
  // Short numbers grow by a leading 1, so "999" gives "1000". With blanks at either end of the
  // suffix, the suffix is trimmed instead of the prefix.
  if (shell::Trim(number).size() < 7) {
    const bool suffix_blanks = !p.suffix.empty() && (p.suffix.front() == ' ' || p.suffix.back() == ' ');
    if (suffix_blanks) return p.prefix + "1" + zeros + shell::Trim(p.suffix);
    return shell::Trim(p.prefix) + "1" + zeros + p.suffix;
  }
  // Longer numbers keep their length. The prefix's last character becomes "0" and the run restarts
  // at 1, so "15/9999999" gives "15" + "0" + "0000001" = "1500000001".
  if (!p.prefix.empty()) return p.prefix.substr(0, p.prefix.size() - 1) + "0" + std::string(n - 1, '0') + "1" + p.suffix;
  // Without a prefix, a run of more than three digits becomes "A" followed by n-1 digits ending in
  // 1, so "9999999" gives "A000001".
  if (n > 3) return "A" + std::string(n - 2, '0') + "1" + p.suffix;
  // Seven characters or more, no prefix and at most three digits, for example "999ABCD": there is
  // no proposal.
  return std::nullopt;
}

std::string NAST_NUM(shell::Session& s, std::string_view number, int step) {
  using namespace document_numbers_impl;
  shell::Procedure proc(s, "NAST_NUM", __LINE__);
  const NumberParts p = Split(number);
  const size_t n = p.numeric.size();
  // With no digit to step, the number is returned as is, which NOWY_NR treats as a number that
  // cannot be advanced.
  if (n == 0) return std::string(number);
  // A step back never overflows, so all nines matter only going forward.
  if (!AllNines(p.numeric) || step < 0) {
    uint64_t value = 0;
    // Blanks inside the numeric part count as 0 and the part keeps its width, so "AB  12" steps to
    // "AB0013".
    for (char c : p.numeric) value = value * 10 + (IsDigit(c) ? static_cast<uint64_t>(c - '0') : 0);
    // Below zero there is no number of this shape to go back to.
    if (step < 0 && value == 0) return std::string(number);
    value = step < 0 ? value - 1 : value + 1;
    std::string digits = std::to_string(value);
    // Zero-padding restores the width, so "15/0000041" becomes "15/0000042".
    digits.insert(0, n - digits.size(), '0');
    return p.prefix + digits + p.suffix;
  }
  const std::optional<std::string> proposal = OverflowProposal(number);
  const std::string head = Text("UWAGA! Przepełnienie numeracji: ") + std::string(number);
  shell::Question q{.id = "przepelnienie", .unattended = 1};
  if (proposal) {
    q.text = head + Text(";Proponuję nowy numer: ") + *proposal;
    q.buttons = {"Rezygnacja", "Modyfikacja", "Akceptacja"};
    q.values = {"nie", "zmien", "tak"};
  } else {
    q.text = head + ";Zaproponuj nowy numer";
    q.buttons = {"Rezygnacja", "Modyfikacja"};
    q.values = {"nie", "zmien"};
  }
  const int answer = s.io().Ask(q);
  // Only 3 accepts the proposal and only 2 opens the edit; every other answer, such as 0, returns
  // the number unchanged.
  if (answer == 3) return *proposal;
  // Only an operator at the console can type a number.
  if (answer == 2 && s.io().interactive()) return EditProposal(s, number, proposal ? *proposal : std::string(number));
  return std::string(number);
}

bool F_NRDOK1(shell::Session& s, std::string_view number) {
  using namespace document_numbers_impl;
  if (shell::Trim(number).empty()) {
    s.io().Tell(Text("Nr dokumentu musi być wypełniony."), {}, false);
    return false;
  }
  int run = 0;
  // Looks at most at the first 10 characters, from the right, for three adjacent digits:
  // "AB12C345" passes and "A12B34" does not.
  for (size_t i = std::min<size_t>(number.size(), kNumberWidth); i > 0; --i) {
    run = IsDigit(number[i - 1]) ? run + 1 : 0;
    if (run >= 3) return true;
  }
  s.io().Tell(Text("Nr dokumentu musi zawierać część numeryczną-minimum 3 cyfry"), {}, false);
  return false;
}

Series UST_KLNR(shell::Session& s) {
  shell::Variables& v = s.vars();
  const std::string type = v.Text("TYP_DOK");
  const std::string own = v.Text("R_PRZYROZ");
  // PZ, ZW, PW and MW take "+", and WZ, RW, WD and RS take "-". MM takes "+" only when R_PRZYROZ
  // is "+". IN, IW and NK take R_PRZYROZ's first character, and any other type, such as PC, stays
  // blank.
  std::string direction = " ";
  if (type == "PZ" || type == "ZW" || type == "PW" || type == "MW") direction = "+";
  else if (type == "WZ" || type == "RW" || type == "WD" || type == "RS") direction = "-";
  else if (type == "MM") direction = own == "+" ? "+" : " ";
  else if (type == "IN" || type == "IW" || type == "NK") direction = own.empty() ? " " : own.substr(0, 1);
  // The key concatenates the same four values the registry holds in WYR, MAGAZYN, RODZDOK and
  // PRZYROZ.
  return {v.Text("R_WYR") + v.Text("R_MAGAZYN") + type + direction, direction};
}

bool SPR_NUM(shell::Session& s, std::string_view number) {
  using namespace document_numbers_impl;
  shell::Procedure proc(s, "SPR_NUM", __LINE__);
  shell::Variables& v = s.vars();
  const Series series = UST_KLNR(s);
  const std::string type = v.Text("TYP_DOK");
  const std::string head = v.Text("R_WYR") + v.Text("R_MAGAZYN");
  const std::string nr = Padded(number);
  // Pending entry checks DO first and OB second; posted work reverses the order.
  const bool pending = !v.Exists("RODZ_DOK") || v.Text("RODZ_DOK") == "D";
  const TableAtHand first(s, pending ? kDo : kOb, "E");
  const TableAtHand second(s, pending ? kOb : kDo, "E");
  // Places are taken after the tables are at hand, so the pointers HeaderExists moves can be put
  // back.
  const Place first_at = Remember(s, pending ? kDo : kOb);
  const Place second_at = Remember(s, pending ? kOb : kDo);
  // An MM that is not "+" is looked up in the first table under both a blank direction and "-".
  const bool mm_issue = type == "MM" && series.direction != "+";
  std::string direction = series.direction;
  // PC headers are keyed with a blank direction in the first table.
  if (type == "PC") direction = " ";
  else if (mm_issue) direction = "-";
  const std::string key = head + type + direction + nr;
  bool free = true;
  // IW numbers are checked only in the second table.
  if (type != "IW") {
    if (mm_issue) free = !HeaderExists(first.table(), head + "MM" + " " + nr);
    if (free) free = !HeaderExists(first.table(), key);
  }
  if (free) {
    // A PC with a blank series direction must be free under both PC- and PC+ in the second table;
    // otherwise only under R_PRZYROZ's first character.
    if (type == "PC" && series.direction == " ") {
      free = !HeaderExists(second.table(), head + "PC-" + nr) && !HeaderExists(second.table(), head + "PC+" + nr);
    } else if (type == "PC") {
      free = !HeaderExists(second.table(), head + "PC" + v.Text("R_PRZYROZ").substr(0, 1) + nr);
    } else {
      free = !HeaderExists(second.table(), key);
    }
  }
  Return(s, first_at);
  Return(s, second_at);
  // Leaves NR selected, whatever was selected on entry.
  data::Areas(s).Select(kNr);
  return free;
}

std::string NOWY_NR(shell::Session& s, std::string_view series_key) {
  using namespace document_numbers_impl;
  shell::Procedure proc(s, "NOWY_NR", __LINE__);
  const SelectionKeeper keep(s);
  // A given key supplies its direction from character 6, so "M  1PZ+" gives "+"; a key of six or
  // fewer characters gets a blank.
  const Series series = series_key.empty()
                            ? UST_KLNR(s)
                            : Series{std::string(series_key), series_key.size() > 6 ? std::string(series_key.substr(6, 1)) : " "};
  const std::string esc(1, kNoNumber);
  const TableAtHand registry(s, kNr, {});
  xb::Table* nr = registry.table();
  if (!nr) return esc;
  data::Areas(s).Select(kNr);
  // The file lock keeps every other station out from the seek to the write, including the SPR_NUM
  // checks and any operator question.
  const bool locked = UntilGrantedOrEsc(
      s,
      [&] {
        auto l = nr->LockFile();
        return shell::Check(l.status()) && *l;
      },
      Text("Proszę czekać na dostęp do zbioru"), data::WaitSeconds(s, "PRNTF"));
  if (!locked) return esc;
  // From here on nothing is written until the number is known: the record
  // then takes it in one write, and a stop on the way leaves the registry
  // as it was.
  std::string issued = esc;
  // Each early return inside leaves `issued` as kNoNumber, and the unlock after the block runs on
  // every path.
  [&] {
    const bool fresh = !SeekSeries(*nr, series);
    const uint32_t recno = nr->RecNo();
    std::string candidate;
    if (fresh) {
      // A new series starts at FirstNumber for the type held in characters 4 and 5 of the key, and
      // that number too goes through SPR_NUM.
      candidate = FirstNumber(s, series.key.substr(4, 2));
    } else {
      // A found record whose fields differ from the key means the index and the table disagree.
      if (RecordSeries(*nr) != series.key) {
        s.io().Tell(Text("Błąd w numeracji. Przeindeksuj zbiory!"));
        return;
      }
      const std::string stored = Field(*nr, "NUMER");
      candidate = NAST_NUM(s, stored, 1);
      // An unchanged result means the number has no digits or the operator declined the overflow.
      if (candidate == stored) return CannotAdvance(s, candidate);
    }
    // Steps past every number a header already carries: if 15/0000042 is taken, the stored
    // 15/0000041 yields 15/0000043.
    while (!SPR_NUM(s, candidate)) {
      const std::string next = NAST_NUM(s, candidate, 1);
      if (next == candidate) return CannotAdvance(s, candidate);
      candidate = next;
    }
    // SPR_NUM and NAST_NUM may change the selection, so NR is selected again before the append and
    // writes.
    data::Areas(s).Select(kNr);
    if (fresh) {
      // A new record gets its key fields only once the candidate is settled.
      if (!data::ADDRECALL(s, false, true)) return;
      (void)nr->Put("WYR", xb::Value::Char("M"));
      (void)nr->Put("MAGAZYN", xb::Value::Char(series.key.substr(1, 3)));
      (void)nr->Put("RODZDOK", xb::Value::Char(series.key.substr(4, 2)));
      (void)nr->Put("PRZYROZ", xb::Value::Char(series.direction));
      (void)nr->Put("WSK", xb::Value::Char("N"));
    } else if (!shell::Check(nr->GoTo(recno))) {
      return;
    }
    // The number counts as issued only when both Put and Flush succeed. A process killed before
    // this write leaves the previous number in place.
    if (shell::Check(nr->Put("NUMER", xb::Value::Char(candidate))) && shell::Check(nr->Flush())) {
      issued = Padded(candidate);
    }
  }();
  (void)shell::Check(nr->UnlockAll());
  return issued;
}

void ZWR_NR(shell::Session& s, std::string_view number) {
  using namespace document_numbers_impl;
  shell::Procedure proc(s, "ZWR_NR", __LINE__);
  // A blank number is never given back.
  if (shell::Trim(number).empty()) return;
  const SelectionKeeper keep(s);
  const TableAtHand registry(s, kNr, {});
  xb::Table* nr = registry.table();
  if (!nr) return;
  data::Areas(s).Select(kNr);
  // Only the last issued number is given back; if another station has issued since, NUMER differs
  // and nothing changes.
  if (!SeekSeries(*nr, UST_KLNR(s)) || Field(*nr, "NUMER") != Padded(number)) return;
  if (!LockRegistryRecord(s, *nr)) return;
  // Writes the predecessor, so "15/0000042" goes back to "15/0000041".
  if (shell::Check(nr->Put("NUMER", xb::Value::Char(NAST_NUM(s, Padded(number), -1))))) (void)shell::Check(nr->Flush());
  (void)shell::Check(nr->UnlockRecord(nr->RecNo()));
}

void ZMIEN_NR(shell::Session& s, std::string_view proposed, std::string_view used) {
  using namespace document_numbers_impl;
  shell::Procedure proc(s, "ZMIEN_NR", __LINE__);
  if (shell::Trim(proposed).empty() || shell::Trim(used).empty()) return;
  const SelectionKeeper keep(s);
  const TableAtHand registry(s, kNr, {});
  xb::Table* nr = registry.table();
  if (!nr) return;
  data::Areas(s).Select(kNr);
  const Series series = UST_KLNR(s);
  shell::Variables& v = s.vars();
  if (SeekSeries(*nr, series)) {
    // A NUMER greater than the padded `proposed`, compared as text, means the registry is already
    // past the proposal, so it is left alone.
    if (Field(*nr, "NUMER") > Padded(proposed) || !LockRegistryRecord(s, *nr)) return;
  } else {
    // With no series record yet, one is appended, retrying until granted or Esc, and its key is
    // filled from the caller's variables.
    const bool added = UntilGrantedOrEsc(
        s,
        [&] {
          const xb::Status st = nr->Append();
          return shell::Check(st);
        },
        Text("Proszę czekać na dostęp do rekordu"), data::WaitSeconds(s, "PRNTR"));
    if (!added) return;
    (void)nr->Put("WYR", xb::Value::Char(v.Text("R_WYR")));
    (void)nr->Put("MAGAZYN", xb::Value::Char(v.Text("R_MAGAZYN")));
    (void)nr->Put("RODZDOK", xb::Value::Char(v.Text("TYP_DOK")));
    (void)nr->Put("PRZYROZ", xb::Value::Char(series.direction));
    (void)nr->Put("WSK", xb::Value::Char("N"));
  }
  // `used` is stored as given, without padding.
  if (shell::Check(nr->Put("NUMER", xb::Value::Char(std::string(used))))) (void)shell::Check(nr->Flush());
  (void)shell::Check(nr->UnlockRecord(nr->RecNo()));
}

void ConnectDocumentNumbers(shell::Session& session) {
  // A missing or non-character argument reads as "".
  const auto text = [](const std::vector<xb::Value>& args, size_t i) {
    return i < args.size() && args[i].is_char() ? args[i].str() : std::string();
  };
  shell::Callbacks& cb = session.callbacks();
  cb.Register("NAST_NUM", [text](shell::Session& s, std::vector<xb::Value>& args) {
    // Any negative number as the second argument means a step back; anything else steps forward.
    const int step = args.size() > 1 && args[1].is_num() && args[1].num() < 0 ? -1 : 1;
    return xb::Value::Char(NAST_NUM(s, text(args, 0), step));
  });
  cb.Register("F_NRDOK1", [text](shell::Session& s, std::vector<xb::Value>& args) {
    return xb::Value::Logical(F_NRDOK1(s, text(args, 0)));
  });
  cb.Register("UST_KLNR", [](shell::Session& s, std::vector<xb::Value>&) {
    const Series series = UST_KLNR(s);
    // The key and direction are also left in KLNR and PRZYR for the calling script.
    s.vars().Set("KLNR", xb::Value::Char(series.key));
    s.vars().Set("PRZYR", xb::Value::Char(series.direction));
    return xb::Value::Char(series.key);
  });
  cb.Register("NOWY_NR", [text](shell::Session& s, std::vector<xb::Value>& args) {
    return xb::Value::Char(NOWY_NR(s, text(args, 0)));
  });
  cb.Register("SPR_NUM", [text](shell::Session& s, std::vector<xb::Value>& args) {
    return xb::Value::Logical(SPR_NUM(s, text(args, 0)));
  });
  cb.Register("ZWR_NR", [text](shell::Session& s, std::vector<xb::Value>& args) {
    ZWR_NR(s, text(args, 0));
    return xb::Value();
  });
  cb.Register("ZMIEN_NR", [text](shell::Session& s, std::vector<xb::Value>& args) {
    ZMIEN_NR(s, text(args, 0), text(args, 1));
    return xb::Value();
  });
}

}  // namespace maintenance
