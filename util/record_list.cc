/*
 * Shows the records of a table in a paged window and lets the operator browse them and choose one.
 * ListPager keeps the table standing on the current record and remembers the screen slot pr_ that
 * record occupies. Step and Steps move through the scope, which holds the records whose order key
 * begins with scope_start and for which scope_end holds; DrawPage repaints the page around the
 * current record. Run opens the list and then loops: highlight, read an event, unhighlight, move,
 * and either hand the key to the caller's key procedure or finish on Enter or Esc.
 * ConnectRecordList registers EWIDTAB, which unpacks positional arguments into a ListWindow, and
 * UWAGA, a notice on the bottom row.
 */
#include "util/record_list.h"

#include "util/list_pager.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/text.h"
#include "data/work_areas.h"
#include "shell/alert.h"
#include "shell/frame.h"
#include "shell/help.h"
#include "session/session.h"
#include "xbase/table.h"

namespace util {

namespace key = console::key;
using xb::Value;

namespace {

// The operator skips through a one-record window in jumps of this many.
constexpr int kSingleRecordJump = 15;
// End finds the last record in strides, so a long scope costs few steps
// past its end.
constexpr int kEndStrides[] = {100, 10, 1};

const char kHelpLine[] = "Strzałki, Home, End, PgUp ,PgDn - przeglądanie    Esc - koniec przeglądania";

// Argument i is taken only when it is present and of the expected type; otherwise the fallback is
// used. A value of the wrong type is ignored, not converted, so N(0) given for a text argument
// keeps the default.
int NumArg(const std::vector<Value>& args, size_t i, int fallback) {
  return args.size() > i && args[i].is_num() ? static_cast<int>(args[i].num()) : fallback;
}
std::string TextArg(const std::vector<Value>& args, size_t i, std::string fallback) {
  return args.size() > i && args[i].is_char() ? args[i].str() : fallback;
}
bool LogicalArg(const std::vector<Value>& args, size_t i, bool fallback) {
  return args.size() > i && args[i].is_logical() ? args[i].logical() : fallback;
}

// Nil or an empty string means the whole table: no key test is made, and GoTop is used instead of
// a Seek.
bool EmptyScopeStart(const Value& v) { return v.is_nil() || (v.is_char() && v.str().empty()); }

}  // namespace

ListPager::ListPager(shell::Session& session, xb::Table* table, const ListWindow& w)
    : s_(session), t_(table), w_(w), top_(w.top), left_(w.left), bottom_(w.bottom), right_(w.right) {
  // Each record takes lin_ rows and the window holds il_ records, both at least 1. For example,
  // rows 5 to 20 with two rows per record give (20 - 5 + 1) / 2 = 8 slots.
  lin_ = std::max(1, w.rows_per_record);
  il_ = std::max(1, (bottom_ - top_ + 1) / lin_);
  // The active order's key expression is compiled only when a scope start is given and the table
  // has an order. If it fails to compile, key_ stays empty and KeyInScope then rejects every
  // record.
  if (!EmptyScopeStart(w.scope_start) && t_->Order() > 0) {
    auto key = t_->Compile(t_->OrderKey(t_->Order()));
    if (key.ok()) key_ = std::move(*key);
  }
  // A scope end that fails to compile leaves end_ empty, so the scope has no end limit.
  if (!w.scope_end.empty()) {
    auto end = t_->Compile(w.scope_end);
    if (end.ok()) end_ = std::move(*end);
  }
  Publish();
}

void ListPager::Notice(std::string_view utf8) { UWAGA(s_, console::Text(utf8)); }

void ListPager::Plain() {
  ClearSlot(pr_);
  Display(pr_, false);
}

// Private variables give the display and key procedures the window's geometry and settings. ZN
// starts at 0, and WYJ starts at 2, the value that keeps the window open in Run.
void ListPager::Publish() {
  shell::Variables& v = s_.vars();
  v.Private("X_WP", Value::Num(top_));
  v.Private("X_KP", Value::Num(left_));
  v.Private("X_WK", Value::Num(bottom_));
  v.Private("X_KK", Value::Num(right_));
  v.Private("S_F", w_.scope_start);
  v.Private("E_F", Value::Char(w_.scope_end));
  v.Private("NT", Value::Char(w_.name));
  v.Private("FUN_U", Value::Char(w_.key_procedure));
  v.Private("PR", Value::Num(pr_));
  v.Private("X_LIN", Value::Num(lin_));
  v.Private("X_IL", Value::Num(il_));
  v.Private("NAGL", Value::Char(w_.heading));
  v.Private("F_RAM", Value::Logical(w_.frame));
  v.Private("MEN", Value::Logical(w_.help_line));
  v.Private("ZN", Value::Num(0));
  v.Private("WYJ", Value::Num(2));
}

bool ListPager::KeyInScope() {
  if (EmptyScopeStart(w_.scope_start)) return true;
  if (!key_) return false;
  Value key;
  if (!key_->Eval(&key).ok()) return false;
  const Value& start = w_.scope_start;
  // A text start matches as a prefix: start "B" takes key "B001" because compare(0, 1, "B") is 0.
  // Numbers and dates must be equal, and a start and key of different types never match.
  if (start.is_char() && key.is_char()) return key.str().compare(0, start.str().size(), start.str()) == 0;
  if (start.is_num() && key.is_num()) return start.num() == key.num();
  if (start.is_date() && key.is_date()) return start.date() == key.date();
  return false;
}

bool ListPager::InScope() {
  if (t_->Eof() || t_->RecNo() == 0) return false;
  if (!KeyInScope()) return false;
  bool in = true;
  // A scope end that fails to evaluate does not limit the scope, so the record counts as in.
  if (end_ && !end_->EvalBool(&in).ok()) return true;
  return in;
}

bool ListPager::GoFirst() {
  // Seek looks the start up in the active order; InScope then decides whether the record reached
  // belongs to the scope at all.
  if (EmptyScopeStart(w_.scope_start)) (void)t_->GoTop();
  else (void)t_->Seek(w_.scope_start);
  return InScope();
}

// One record on in scope; at the edge the table stays where it was.
bool ListPager::Step(int dir) {
  const uint32_t rec = t_->RecNo();
  (void)t_->Skip(dir);
  // Eof and Bof are tested before InScope, so a skip past either end is undone without evaluating
  // the scope end.
  if ((dir > 0 && t_->Eof()) || (dir < 0 && t_->Bof()) || !InScope()) {
    (void)t_->GoTo(rec);
    return false;
  }
  return true;
}

int ListPager::Steps(int dir, int n) {
  int moved = 0;
  while (moved < n && Step(dir)) ++moved;
  return moved;
}

void ListPager::GoLast() {
  // Skips by 100 until a skip leaves the scope, then by 10, then by 1, and each failed skip is
  // undone. From record 1 of 250: 101 and 201 are reached, 301 is undone; then 211 to 241, with
  // 251 undone; then 242 to 250. That takes a few dozen evaluations instead of 249.
  for (int stride : kEndStrides) {
    while (true) {
      const uint32_t rec = t_->RecNo();
      (void)t_->Skip(stride);
      if (t_->Eof() || !InScope()) {
        (void)t_->GoTo(rec);
        break;
      }
    }
  }
}

void ListPager::ClearSlot(int slot) {
  s_.screen().Clear(RowOf(slot), left_, RowOf(slot) + lin_ - 1, right_, s_.Std(shell::C_S));
}

// The display procedure is "Ds_" + name, called with the slot's first row, 0 and the highlight
// flag. PR is set first so the procedure sees the current slot. Without such a procedure the slot
// is left blank.
void ListPager::Display(int slot, bool highlighted) {
  const shell::Callback* ds = s_.callbacks().Find("Ds_" + w_.name);
  if (!ds) return;
  s_.vars().Set("PR", Value::Num(pr_));
  std::vector<Value> args = {Value::Num(RowOf(slot)), Value::Num(0), Value::Logical(highlighted)};
  (*ds)(s_, args);
}

// The display procedure writes in its own colours; the highlight is laid
// over the whole width of the record's rows so that it shows as one bar.
void ListPager::Highlight() {
  console::Screen& scr = s_.screen();
  ClearSlot(pr_);
  Display(pr_, true);
  // The current item of the active menu: the colour the operator knows as
  // "the one I am on".
  const console::Attr attr = s_.Std(shell::C_I1);
  for (int r = RowOf(pr_); r < RowOf(pr_) + lin_; ++r) {
    // Each cell keeps the character the display procedure wrote and only takes on the highlight
    // colour.
    for (int c = left_; c <= right_; ++c) scr.Write(r, c, std::string(1, static_cast<char>(scr.At(r, c).ch)), attr);
  }
  // Only when a page holds more than one record does '>' mark the current row at its left edge.
  if (il_ > 1) scr.Write(RowOf(pr_), left_, ">", attr);
}

// The marker sits one column to the right of the list. When it is not shown, the cell saved by
// Open is put back, which may be the frame's line.
void ListPager::Marker(int row, bool shown, uint8_t mark, const console::Cell& saved) {
  console::Screen& scr = s_.screen();
  if (shown) scr.Write(row, right_ + 1, std::string(1, static_cast<char>(mark)), s_.Std(shell::C_S));
  else scr.Write(row, right_ + 1, std::string(1, static_cast<char>(saved.ch)), saved.attr);
}

// Draws the page on which the current record stands on row pr_ (or as near
// to it as the records before it allow), leaving the table on that record.
void ListPager::DrawPage() {
  const uint32_t rec = t_->RecNo();
  // Steps back pr_ records, or fewer if the scope begins sooner, so pr_ becomes the slot the
  // current record can really take. One more step back, undone at once, tells whether records lie
  // before the page.
  pr_ = Steps(-1, pr_);
  const bool before = Step(-1);
  if (before) Step(1);
  s_.screen().Clear(top_, left_, LastListRow(), right_, s_.Std(shell::C_S));
  shown_ = 0;
  for (int slot = 0; slot < il_; ++slot) {
    // Slot 0 shows the record reached above; each later slot first steps forward. The page ends
    // early at the end of the scope, which leaves shown_ below il_.
    if (slot > 0 && !Step(1)) break;
    Display(slot, false);
    ++shown_;
  }
  // Records are marked as following only if the page is full and one more step succeeds.
  const bool after = shown_ == il_ && Step(1);
  Marker(top_, before, 0xAE, first_border_);   // «
  Marker(LastListRow(), after, 0xAF, last_border_);  // »
  (void)t_->GoTo(rec);
}

void ListPager::Down() {
  if (!Step(1)) {
    Notice("Koniec zbioru.");
    return;
  }
  // Inside the page only the slot changes. On the last slot, DrawPage scrolls by one record and
  // keeps the current record on the bottom row.
  if (pr_ + 1 < il_) ++pr_;
  else DrawPage();
}

void ListPager::Up() {
  if (!Step(-1)) {
    Notice("Początek zbioru.");
    return;
  }
  // On the top slot, DrawPage with pr_ 0 scrolls back by one record and puts the new current
  // record on the top row.
  if (pr_ > 0) --pr_;
  else DrawPage();
}

void ListPager::PageDown() {
  // With one record per page, PgDn jumps kSingleRecordJump records. A shorter jump means the scope
  // ended, so the last record is shown with the notice.
  if (il_ == 1) {
    if (Steps(1, kSingleRecordJump) < kSingleRecordJump) {
      Notice("Koniec zbioru.");
      End();
    } else {
      DrawPage();
    }
    return;
  }
  // The first PgDn only moves to the last shown slot. The next one moves a whole page of il_
  // records, and DrawPage keeps the current record on the bottom slot. If fewer than il_ records
  // remain, End shows the last page.
  if (pr_ < shown_ - 1) {
    pr_ += Steps(1, shown_ - 1 - pr_);
    return;
  }
  if (Steps(1, il_) < il_) {
    Notice("Koniec zbioru.");
    End();
  } else {
    DrawPage();
  }
}

void ListPager::PageUp() {
  if (il_ == 1) {
    if (Steps(-1, kSingleRecordJump) < kSingleRecordJump) {
      Notice("Początek zbioru.");
      Home();
    } else {
      DrawPage();
    }
    return;
  }
  // The first PgUp only moves to the top slot; the next one moves a page of il_ records back, or
  // goes Home with a notice if fewer remain.
  if (pr_ > 0) {
    pr_ -= Steps(-1, pr_);
    return;
  }
  if (Steps(-1, il_) < il_) {
    Notice("Początek zbioru.");
    Home();
  } else {
    DrawPage();
  }
}

void ListPager::Home() {
  GoFirst();
  // Asking for slot 0 puts the first record of the scope on the top row.
  pr_ = 0;
  DrawPage();
}

void ListPager::End() {
  GoLast();
  // Asks for the bottom slot; DrawPage lowers pr_ when fewer records precede the last one. With
  // three records, for example, the last lands on slot 2.
  pr_ = il_ - 1;
  DrawPage();
}

void ListPager::Click(int row, int col) {
  // The marker cells to the right of the list act as scroll buttons: the top one moves up and the
  // bottom one moves down.
  if (col == right_ + 1 && row == top_) return Up();
  if (col == right_ + 1 && row == LastListRow()) return Down();
  if (row < top_ || row > LastListRow() || col < left_ || col > right_) return;
  // Row 7 of a list starting at row 5, with one row per record, is slot 2. Clicks below the last
  // shown record are ignored, and the table moves by the difference between the clicked slot and
  // pr_.
  const int slot = (row - top_) / lin_;
  if (slot >= shown_) return;
  if (slot > pr_) pr_ += Steps(1, slot - pr_);
  else pr_ -= Steps(-1, pr_ - slot);
}

void ListPager::Help(int k) {
  if (w_.help_key.empty()) return;
  if (k == key::kF1) {
    if (auto item = s_.help().Lookup(w_.help_key)) shell::ShowLongHelp(s_, *item);
    return;
  }
  // The help editor is not part of this module; as in the menus, Shift+F1
  // only tells so where help editing is allowed at all.
  if (std::getenv("RMAKE") != nullptr) {
    shell::MYALERT(s_, console::Text("Edycja pomocy: ") + shell::HelpBook::NormalizeKey(w_.help_key) + ";" +
                           console::Text("Edytor pomocy nie jest dostępny w tym module."));
  }
}

void ListPager::Tab() {
  // When the PodTab variable exists, Tab and Alt+F1 call "Tab_" + name; otherwise they call the
  // caller's extra function, if one was given.
  if (s_.vars().Exists("PodTab")) {
    if (const shell::Callback* tab = s_.callbacks().Find("Tab_" + w_.name)) {
      std::vector<Value> args;
      (*tab)(s_, args);
    }
  } else if (w_.extra) {
    w_.extra(s_);
  }
}

bool ListPager::Open(bool allow_empty) {
  const uint32_t remembered = t_->RecNo();
  // Opens on the current record when it is in scope, else on the first record of the scope. When
  // no record is in scope, the table goes back where it was and false is returned; the list area
  // is cleared first when allow_empty is set.
  if (t_->Eof() || !InScope()) {
    if (!GoFirst()) {
      (void)t_->GoTo(remembered);
      if (allow_empty) {
        s_.screen().Clear(top_, left_, LastListRow(), right_, s_.Std(shell::C_S));
        shown_ = 0;
        pr_ = 0;
      }
      return false;
    }
  }
  const uint32_t current = t_->RecNo();

  if (w_.frame) {
    GoFirst();
    // A framed list shrinks to fit when the scope fills fewer than il_ slots. Three records in
    // rows 5 to 20 give il_ 3 and bottom_ 7, so the frame closes on row 8.
    const int count = 1 + Steps(1, il_ - 1);
    if (count < il_) {
      il_ = count;
      bottom_ = top_ + il_ * lin_ - 1;
    }
    (void)t_->GoTo(current);
  }
  // Published again because the frame may have shrunk il_ and bottom_.
  s_.vars().Set("X_WK", Value::Num(bottom_));
  s_.vars().Set("X_IL", Value::Num(il_));

  console::Screen& scr = s_.screen();
  scr.Clear(top_, left_, bottom_, right_, s_.Std(shell::C_S));
  const bool heading = !w_.heading.empty();
  if (heading) scr.Write(top_ - 1, left_, w_.heading, s_.Std(shell::C_S));
  if (w_.frame) {
    // A heading takes the row above the list and pushes the frame's top line one row higher.
    scr.Box(top_ - 1 - (heading ? 1 : 0), left_ - 1, bottom_ + 1, right_ + 1, console::kFrameSingle,
            s_.Std(shell::C_S));
  }
  // Saved after the frame is drawn, so a marker that goes away restores the frame's line rather
  // than a blank.
  first_border_ = scr.At(top_, right_ + 1);
  last_border_ = scr.At(LastListRow(), right_ + 1);

  const int following = Steps(1, il_ - 1);
  (void)t_->GoTo(current);
  // When fewer than il_ - 1 records follow the current one, pr_ is raised so the page ends on the
  // last record. With ten records, three slots and the ninth current, one record follows, so pr_ =
  // 3 - 1 - 1 = 1 and the page shows the eighth to the tenth.
  pr_ = following == il_ - 1 ? 0 : il_ - 1 - following;
  DrawPage();
  return true;
}

// Returns true when the event was a browsing key or a handled mouse action; any other event is
// left to the caller.
bool ListPager::Move(const console::Event& e) {
  const int k = e.code;
  if (e.type == console::EventType::kMouse) {
    if (k == key::kLeftDown) Click(e.row, e.col);
    else if (k == key::kWheelForward) Up();
    else if (k == key::kWheelBack) Down();
    else return false;
    return true;
  }
  if (k == key::kDown) Down();
  else if (k == key::kUp) Up();
  else if (k == key::kPgDn) PageDown();
  else if (k == key::kPgUp) PageUp();
  else if (k == key::kHome) Home();
  else if (k == key::kEnd) End();
  else return false;
  return true;
}

int ListPager::Run() {
  console::Console& con = s_.console();
  const console::SavedRegion screen = shell::SSCREEN(s_);
  if (w_.help_line) shell::CMT(s_, console::Text(kHelpLine));

  if (!Open(false)) {
    Notice("Brak pozycji.");
    shell::RSCREEN(s_, &screen);
    return 0;
  }

  int result = 0;
  while (true) {
    Highlight();
    const std::optional<console::Event> e = con.ReadEvent();
    // Empty events, resizes, mouse moves and button releases go straight back to the wait, with
    // the highlight left in place.
    if (!e || e->type == console::EventType::kResize) continue;
    if (e->type == console::EventType::kMouse &&
        (e->code == key::kMouseMove || e->code == key::kLeftUp || e->code == key::kRightUp)) {
      continue;
    }
    int k = e->code;
    Plain();

    // A double click inside the list selects that record and then counts as Enter. Browsing keys
    // and other mouse events need nothing more here.
    if (e->type == console::EventType::kMouse && k == key::kLeftDouble) {
      if (e->row >= top_ && e->row <= LastListRow() && e->col >= left_ && e->col <= right_) {
        Click(e->row, e->col);
        k = key::kEnter;
      }
    } else if (Move(*e) || e->type == console::EventType::kMouse) {
    } else if (k == key::kF1 || k == key::ShiftF(1)) {
      Help(k);
    } else if (k == key::kTab || k == key::AltF(1)) {
      Tab();
    }

    // ZN and PR are set before the key procedure runs, so it sees the key and the slot the key
    // applied to.
    s_.vars().Set("ZN", Value::Num(k));
    s_.vars().Set("PR", Value::Num(pr_));
    const shell::Callback* proc = w_.key_procedure.empty() ? nullptr : s_.callbacks().Find(w_.key_procedure);
    if (proc) {
      std::vector<Value> args = {Value::Num(pr_)};
      const Value r = (*proc)(s_, args);
      // A result of 2 keeps the window open; any other number ends it and becomes the result. A
      // result that is not a number counts as 0 and so closes the window. With a key procedure,
      // Enter and Esc mean only what it returns.
      const int wyj = r.is_num() ? static_cast<int>(r.num()) : 0;
      s_.vars().Set("WYJ", Value::Num(wyj));
      if (wyj != 2) {
        result = wyj;
        break;
      }
    } else if (k == key::kEnter || k == key::kEsc) {
      // Without a key procedure, Enter gives 1 and Esc gives 0.
      result = k == key::kEnter ? 1 : 0;
      s_.vars().Set("WYJ", Value::Num(result));
      break;
    }
  }
  // Restores the whole screen saved on entry, help line included.
  shell::RSCREEN(s_, &screen);
  return result;
}

int EWIDTAB(shell::Session& session, const ListWindow& window) {
  shell::Procedure proc(session, "EWIDTAB", __LINE__);
  // Lists the currently selected work area; with none, it shows the notice and returns 0.
  xb::Table* table = data::Areas(session).current();
  if (!table) {
    UWAGA(session, console::Text("Brak pozycji."));
    return 0;
  }
  ListPager run(session, table, window);
  return run.Run();
}

void UWAGA(shell::Session& session, std::string_view text) {
  console::Console& con = session.console();
  console::Screen& scr = session.screen();
  // Only the bottom row is saved, and it is restored around the notice.
  const console::SavedRegion row = shell::SSCREEN(session, scr.last_row(), 0, scr.last_row(), scr.last_col());
  shell::CMT(session, text);
  const Value bells = session.vars().Get("PRNBELL");
  // PRNBELL, when it is a number, says how many times to ring.
  for (int i = 0; bells.is_num() && i < static_cast<int>(bells.num()); ++i) con.Bell();
  // Pending keys are dropped, so a key typed before the notice cannot end its pause at once.
  con.ClearKeys();
  const Value pause = session.vars().Get("PRNPRZER");
  // PRNPRZER gives the pause in seconds, converted to milliseconds for ReadKey. Zero, a negative
  // value or a non-number means no pause.
  if (pause.is_num() && pause.num() > 0) con.ReadKey(static_cast<int>(pause.num() * 1000));
  shell::RSCREEN(session, &row);
}

void ConnectRecordList(shell::Session& session) {
  session.callbacks().Register("EWIDTAB", [](shell::Session& s, std::vector<Value>& args) {
    ListWindow w;
    w.top = NumArg(args, 0, w.top);
    w.left = NumArg(args, 1, w.left);
    w.bottom = NumArg(args, 2, w.bottom);
    w.right = NumArg(args, 3, w.right);
    // A scope start is accepted as text, a number or a date; any other type keeps the empty start,
    // which means the whole table.
    if (args.size() > 4 && (args[4].is_char() || args[4].is_num() || args[4].is_date())) w.scope_start = args[4];
    w.scope_end = TextArg(args, 5, w.scope_end);
    w.name = TextArg(args, 6, w.name);
    w.key_procedure = TextArg(args, 7, w.key_procedure);
    w.start_row = NumArg(args, 8, w.start_row);
    w.frame = LogicalArg(args, 9, w.frame);
    w.heading = TextArg(args, 10, w.heading);
    w.help_line = LogicalArg(args, 11, w.help_line);
    w.search = LogicalArg(args, 12, w.search);
    w.search_length = NumArg(args, 13, w.search_length);
    w.search_column = NumArg(args, 14, w.search_column);
    w.rows_per_record = NumArg(args, 15, w.rows_per_record);
    w.help_key = TextArg(args, 16, w.help_key);
    const std::string extra = TextArg(args, 17, "");
    if (!extra.empty()) {
      // The extra procedure is looked up by name each time it runs, not at registration; an
      // unknown name does nothing.
      w.extra = [extra](shell::Session& caller) {
        if (const shell::Callback* fn = caller.callbacks().Find(extra)) {
          std::vector<Value> none;
          (*fn)(caller, none);
        }
      };
    }
    w.in_dialog = LogicalArg(args, 18, w.in_dialog);
    return Value::Num(EWIDTAB(s, w));
  });
  session.callbacks().Register("UWAGA", [](shell::Session& s, std::vector<Value>& args) {
    UWAGA(s, TextArg(args, 0, ""));
    return Value();
  });
}

}  // namespace util
