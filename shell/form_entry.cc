// The entry reader: one entry field edited key by key through its picture,
// then its value written back and validated.
#include <string>

#include "console/keys.h"
#include "shell/form_reader.h"
#include "shell/picture.h"

namespace shell::form_internal {

namespace {

namespace key = console::key;

// A character typed into the field; 127 is Ctrl+BackSpace.
bool Typed(int k) { return k >= 32 && k <= 255 && k != key::kCtrlBackSpace; }

// Edits one entry field in a character buffer laid out by an EditMask, built from the field's
// value and picture, and reads console events until an exit is chosen. Keys and clicks either move
// the cursor or go through Edit. Edit changes the buffer, lets a key check accept or undo the
// change, and marks the field changed when the value read from the buffer differs. On leaving, a
// bad date sends the cursor back to the start, a changed buffer is read back through the mask into
// the variable, and a VALID refusal keeps the reader in the field. Ctrl+F1 blanks the field with a
// zero, false or space-filled value of the original's type.
xb::Value EmptyLike(const xb::Value& v) {
  switch (v.type()) {
    case xb::Value::Type::kNum: return xb::Value::Num(0, v.width(), v.dec());
    case xb::Value::Type::kChar: return xb::Value::Char(std::string(v.str().size(), ' '));
    case xb::Value::Type::kMemo: return xb::Value::Memo(std::string(v.str().size(), ' '));
    case xb::Value::Type::kDate: return xb::Value::Date(0);
    case xb::Value::Type::kLogical: return xb::Value::Logical(false);
    default: return v;
  }
}

// A number with thousands separators is typed without them, so that digits
// typed from the left never land on a separator.
std::string EditPicture(const Field& f, const xb::Value& v) {
  // Only a numeric value whose picture holds a comma gets the separator-free picture; any other
  // field, a character field with commas included, is edited through its own picture.
  if (v.is_num() && f.picture.find(',') != std::string::npos) return NumericEditPicture(f.picture);
  return f.picture;
}

// Holds references into the read state, the field, the session and the session's read settings, so
// an insert mode toggled here stays on for the next field. The buffer is the only text edited; the
// variable is set from it only by Write, by a key check call or by Undo.
class EntryReader {
 public:
  // The mask is built from the field's value at construction, so its width and numeric behaviour
  // follow that value's type.
  EntryReader(ReadState& st, Field& f)
      : st_(st), f_(f), s_(st.session), settings_(StateOf(st.session).settings),
        mask_(f.Get(), EditPicture(f, f.Get())) {}

  // Loops until an exit passes: Esc leaves at once, otherwise a bad date, then the write of a
  // changed buffer, then VALID are taken in that order, and a bad date or a VALID refusal sends
  // the reader back to ReadKeys.
  void Run() {
    // A field the final check sent back keeps the value it had before the
    // refused edit, so that Esc and an unchanged-value rule (RANGECHECK) do
    // not take the refused value for the field's own.
    if (!f_.refused) f_.original = f_.Get();
    f_.changed = false;
    // The buffer shows the variable as it is now, while entry_text_ shows the value from before
    // any refused edit; Ctrl+U and Undo go back to entry_text_.
    buf_ = mask_.Display(f_.Get());
    entry_text_ = mask_.Display(f_.original);
    // A negative First() is clamped, so the cursor never starts left of column 0.
    pos_ = std::max(0, mask_.First());
    // A number is retyped rather than corrected: its first character clears
    // it, as "@K" does for any field.
    clear_ = mask_.clears_on_first_key() || mask_.numeric();
    f_.exit = Exit::kNone;
    while (true) {
      // Returns once an exit is set, the session is killed, or a click or set key named a next
      // field.
      ReadKeys();
      if (f_.exit == Exit::kNone && !st_.kill) f_.exit = Exit::kEnter;  // SETNEXTPOS from a key's action
      if (f_.exit == Exit::kEscape) break;
      // A date that does not read is neither written nor passed to VALID; the exit is reset and
      // keys are read again.
      if (mask_.BadDate(buf_)) {
        pos_ = std::max(0, mask_.First());
        Moved();
        f_.exit = Exit::kNone;
        if (st_.kill) break;
        continue;
      }
      // Only a changed buffer is written, so leaving an untouched field does not set st_.updated.
      if (f_.changed) Write();
      if (st_.kill) break;
      // A field VALID has already refused is let through without another VALID call when
      // validate_all is off, or when its text is still the refused text.
      const bool let_go = f_.refused && (!st_.options.validate_all || buf_ == f_.refused_text);
      if (!let_go && !Valid(st_, f_, false)) {
        // VALID may have put its own value into the variable.
        buf_ = mask_.Display(f_.Get());
        f_.refused = true;
        f_.refused_text = buf_;
        f_.exit = Exit::kNone;
        // Clearing next_pos keeps a click or set key that named another field from ending the next
        // ReadKeys at once.
        st_.next_pos.reset();
        continue;
      }
      break;
    }
    f_.refused = false;
    // Off the field, the cursor is hidden and the field is redrawn in its inactive colour.
    s_.screen().SetCursorShape(console::CursorShape::kNone);
    DrawField(st_, f_, false);
  }

 private:
  void ReadKeys() {
    while (f_.exit == Exit::kNone && !st_.kill && !st_.next_pos) {
      Draw();
      // The hint is drawn only while no key is waiting; an empty event read just loops to redraw.
      if (!s_.console().KeyWaiting()) ShowFieldHelp(st_, f_);
      const std::optional<console::Event> e = s_.console().ReadEvent();
      if (!e) continue;
      if (e->type == console::EventType::kMouse) Mouse(*e);
      else if (e->type == console::EventType::kKey) Key(e->code);
    }
  }

  void Draw() {
    console::Screen& scr = s_.screen();
    // FieldAt hit-tests clicks with shown_width, so it is kept to the width of the mask being
    // edited.
    f_.shown_width = mask_.width();
    scr.Write(f_.screen_row, f_.screen_col, buf_, st_.colors.enhanced.attr());
    scr.SetCursor(f_.screen_row, f_.screen_col + pos_);
    // Insert mode shows a lower-half cursor, overwrite the normal one.
    scr.SetCursorShape(settings_.insert ? console::CursorShape::kLowerHalf : console::CursorShape::kNormal);
  }

  void Write() {
    // Reads the buffer through the mask, so the stored value is what the picture makes of the
    // text.
    f_.Set(mask_.Read(buf_));
    st_.updated = true;
  }

  void Undo() {
    buf_ = entry_text_;
    // The variable is set only when it differs from the original, for example after a key check
    // wrote a typed value into it.
    if (!SameValue(f_.Get(), f_.original)) f_.Set(f_.original);
    f_.changed = false;
  }

  void Escape() {
    Undo();
    f_.exit = Exit::kEscape;
    // Leaves Esc as the last key read on the console.
    LeaveWithKey(s_, key::kEsc);
  }

  bool OnThisField(int row, int col) const {
    // Hit-tests against the mask width of the field being edited.
    return row == f_.screen_row && col >= f_.screen_col && col < f_.screen_col + mask_.width();
  }

  void Mouse(const console::Event& e) {
    if (e.code == key::kLeftDown || e.code == key::kLeftDouble) {
      if (OnThisField(e.row, e.col)) {
        int at = e.col - f_.screen_col;
        // A click on a literal goes to the next editable place, or the previous one at the end;
        // with neither, at is -1 and the cursor stays.
        if (!mask_.Editable(at)) at = mask_.Next(at) >= 0 ? mask_.Next(at) : mask_.Prev(at);
        if (at >= 0) pos_ = at;
        Moved();
      } else if (const int other = FieldAt(st_, e.row, e.col); other != 0 && other != st_.active) {
        st_.next_pos = other;
        f_.exit = Exit::kEnter;
      } else if (OnKeyHintRow(s_, e.row, e.col)) {
        Escape();
      } else if (st_.options.mouse) {
        // Any other left click goes to the form's own mouse handler with a count of 1.
        st_.options.mouse(s_, e.row, e.col, 1);
      }
    } else if (e.code == key::kRightDown) {
      // A right click on the field opens the value list, as Tab does.
      if (OnThisField(e.row, e.col) && f_.value_list) Edit(key::kTab);
    } else if (e.code == key::kRightDouble) {
      Escape();
    }
  }

  void Key(int k) {
    // Set keys are tried before any built-in key; SetKeyAction never returns one for PgDn or Ins.
    if (const HotKeyAction* action = SetKeyAction(s_, k)) {
      // The buffer is written first, so the action sees what was typed: ab typed into a four-wide
      // X reads as "ab  ".
      if (f_.changed) Write();
      (*action)(s_, 0);
      const xb::Value now = f_.Get();
      // When the action changed the variable, the buffer is redrawn from it, and the field counts
      // as changed unless it is back at its original value.
      if (!SameValue(now, mask_.Read(buf_))) {
        buf_ = mask_.Display(now);
        f_.changed = f_.changed || !SameValue(now, f_.original);
      }
      return;
    }
    switch (k) {
      case key::kF1: ShowFieldLongHelp(st_, f_); return;
      case key::ShiftF(1): return;  // the help editor is not part of this module
      case key::kEsc:
        // With escape off in the read settings, Esc is ignored.
        if (settings_.escape) Escape();
        return;
      case key::kUp: f_.exit = Exit::kUp; return;
      case key::kDown: f_.exit = Exit::kDown; return;
      case key::kEnter: f_.exit = Exit::kEnter; return;
      case key::kPgUp:
      // PgUp and PgDn both leave with kWrite.
      case key::kPgDn: f_.exit = Exit::kWrite; return;
      case key::kCtrlHome: f_.exit = Exit::kTop; return;
      case key::kCtrlEnd: f_.exit = Exit::kBottom; return;
      case key::kIns: settings_.insert = !settings_.insert; return;
      case key::kHome: pos_ = std::max(0, mask_.First()); Moved(); return;
      case key::kEnd: pos_ = EndOfText(); Moved(); return;
      case key::kRight:
        if (mask_.Next(pos_) >= 0) pos_ = mask_.Next(pos_);
        Moved();
        return;
      case key::kLeft:
        if (mask_.Prev(pos_) >= 0) pos_ = mask_.Prev(pos_);
        Moved();
        return;
      case key::kCtrlRight: pos_ = WordRight(pos_); Moved(); return;
      case key::kCtrlLeft: pos_ = WordLeft(pos_); Moved(); return;
      case key::kBackSpace:
      case key::kCtrlBackSpace:
      case key::kDel:
      case key::kCtrlDel:
      case key::Ctrl('y'):
      case key::Ctrl('u'):
      case key::kTab:
      case key::AltF(1):
      case key::CtrlF(1):
        Edit(k);
        return;
      default:
        // Any other printable key is typed; control keys not listed are ignored.
        if (Typed(k)) Edit(k);
        return;
    }
  }

  void Moved() {
    // A cursor move cancels the first-key clear and the typed-out state, so typing goes on at the
    // new place.
    clear_ = false;
    typed_out_ = false;
  }

  // An editing key: the text changes, a key check may refuse the change.
  void Edit(int k) {
    // Text, cursor, read value and variable are saved first, so a refused change can put all four
    // back.
    const std::string before = buf_;
    const int before_pos = pos_;
    const xb::Value before_value = mask_.Read(buf_);
    const xb::Value variable_before = f_.Get();
    switch (k) {
      case key::kBackSpace:
        // With the last place typed, the cursor stays on it, so BackSpace deletes that place. In
        // "ab cd ef  ", {End}xyz gives "ab cd efxy" (z has no place), and two BackSpaces give "ab
        // cd efx " and then "ab cd ef  ".
        if (typed_out_) {
          DeleteAt(pos_);
        } else if (mask_.Prev(pos_) >= 0) {
          pos_ = mask_.Prev(pos_);
          DeleteAt(pos_);
        }
        break;
      case key::kCtrlBackSpace: {
        const int target = WordLeft(pos_);
        // Deletes at target once for each editable place between the word start and the cursor, so
        // the rest of the run closes up.
        for (int n = Places(target, pos_); n > 0; --n) DeleteAt(target);
        pos_ = target;
        break;
      }
      case key::kDel: DeleteAt(pos_); break;
      case key::kCtrlDel:
        for (int n = WordLength(pos_); n > 0; --n) DeleteAt(pos_);
        break;
      case key::Ctrl('y'):
        // Blanks only editable places from the cursor on; literals between them stay.
        for (int i = pos_; i >= 0; i = mask_.Next(i)) buf_[static_cast<size_t>(i)] = ' ';
        break;
      case key::Ctrl('u'):
        buf_ = entry_text_;
        pos_ = std::max(0, mask_.First());
        break;
      case key::kTab:
      case key::AltF(1):
        // Without a value list, Tab returns at once and leaves even the typed-out state as it was.
        if (!f_.value_list) return;
        // A list that gives no value leaves the text as it was, so the change check below ends the
        // edit.
        if (const std::optional<xb::Value> v = f_.value_list(s_, f_)) {
          buf_ = mask_.Display(*v);
          pos_ = std::max(0, mask_.First());
        }
        break;
      case key::CtrlF(1):
        buf_ = mask_.Display(EmptyLike(f_.original));
        pos_ = std::max(0, mask_.First());
        break;
      default:
        Type(static_cast<uint8_t>(k));
        break;
    }
    // Only typed characters keep the typed-out state; every other editing key ends it.
    if (!Typed(k)) typed_out_ = false;
    clear_ = false;
    // An edit that left the text as it was returns before the key check and does not mark the
    // field changed.
    if (buf_ == before) return;
    const xb::Value value = mask_.Read(buf_);
    if (f_.key_check) {
      // The key check reads the new value from the variable, so it is set before the call and put
      // back on refusal.
      f_.Set(value);
      if (!f_.key_check(s_, f_)) {
        buf_ = before;
        f_.Set(variable_before);
        f_.exit = Exit::kNone;
        // A refused character also takes the cursor back, so with a digits-only check 1a2 stores
        // 12.
        if (Typed(k)) {
          pos_ = before_pos;
          typed_out_ = false;
        }
        Tone(s_);
        return;
      }
    }
    // Changed compares read values, so a text change that reads to the same value is not a change.
    if (!SameValue(value, before_value)) f_.changed = true;
  }

  void Type(uint8_t c) {
    // In a numeric field a point or comma types nothing: the integer part is moved to end at the
    // point, and the cursor goes after the point, or to the last place when there is none.
    if (mask_.numeric() && (c == '.' || c == ',')) {
      // As the first key it clears the field first, so .75 typed over 12.50 gives 0.75.
      if (clear_) buf_ = mask_.Blank(buf_);
      buf_ = mask_.AlignInteger(buf_);
      const int after_point = mask_.decimal_pos() >= 0 ? mask_.Next(mask_.decimal_pos()) : -1;
      pos_ = after_point >= 0 ? after_point : std::max(0, mask_.Last());
      typed_out_ = false;
      return;
    }
    // Once the last place is typed, characters are dropped until a move or another editing key.
    if (typed_out_) return;
    // Accept gives the character as the picture stores it at this place, upper case under @! for
    // example, or nothing to refuse it.
    const std::optional<uint8_t> ch = mask_.Accept(pos_, c);
    if (!ch) return;
    if (clear_) {
      // The first accepted key blanks the buffer before it is placed, so x typed into abc under @K
      // gives "x  ".
      buf_ = mask_.Blank(buf_);
      pos_ = std::max(0, mask_.First());
    }
    if (settings_.insert) InsertAt(pos_, static_cast<char>(*ch));
    else buf_[static_cast<size_t>(pos_)] = static_cast<char>(*ch);
    const int next = mask_.Next(pos_);
    if (next >= 0) {
      pos_ = next;
      return;
    }
    typed_out_ = true;
    // With confirm off, typing the last place leaves the field as Enter does, ringing first when
    // bell is on.
    if (!settings_.confirm) {
      if (settings_.bell) s_.console().Bell();
      f_.exit = Exit::kEnter;
    }
  }

  // Deleting and inserting shift only the run of editable places the
  // cursor stands in, so a template's literals stay where they are.
  void DeleteAt(int p) {
    // Shifts the rest of the run left by one and blanks its last place; a literal at p is left
    // alone.
    if (!mask_.Editable(p)) return;
    int q = p;
    for (int n = q + 1; mask_.Editable(n); q = n, ++n) buf_[static_cast<size_t>(q)] = buf_[static_cast<size_t>(n)];
    buf_[static_cast<size_t>(q)] = ' ';
  }

  void InsertAt(int p, char c) {
    // The last character of the run is dropped to make room; in insert mode XY typed into abcdef
    // gives XYabcd.
    int end = p;
    while (mask_.Editable(end + 1)) ++end;
    for (int q = end; q > p; --q) buf_[static_cast<size_t>(q)] = buf_[static_cast<size_t>(q - 1)];
    buf_[static_cast<size_t>(p)] = c;
  }

  bool Blank(int p) const { return buf_[static_cast<size_t>(p)] == ' '; }

  // Editable places from `from` up to, not including, `to`.
  int Places(int from, int to) const {
    int n = 0;
    // Counts by stepping Next, so literals between the two places are not counted.
    for (int i = from; i >= 0 && i < to; i = mask_.Next(i)) ++n;
    return n;
  }

  int WordLength(int p) const {
    int n = 0, i = p;
    // Counts the non-blank places from p, then the blanks after them; Ctrl+Del deletes that many.
    for (; i >= 0 && !Blank(i); i = mask_.Next(i)) ++n;
    for (; i >= 0 && Blank(i); i = mask_.Next(i)) ++n;
    return n;
  }

  int WordRight(int p) const {
    // Skips the rest of this word and the blanks after it; when that runs past the last place, the
    // cursor stops on the last place.
    int i = p;
    while (i >= 0 && !Blank(i)) i = mask_.Next(i);
    while (i >= 0 && Blank(i)) i = mask_.Next(i);
    return i >= 0 ? i : std::max(0, mask_.Last());
  }

  int WordLeft(int p) const {
    // Steps back over blanks, then to the first character of the word before; with no place before
    // p the first place is returned.
    int i = mask_.Prev(p);
    while (i >= 0 && Blank(i)) i = mask_.Prev(i);
    while (i >= 0 && mask_.Prev(i) >= 0 && !Blank(mask_.Prev(i))) i = mask_.Prev(i);
    return i >= 0 ? i : std::max(0, mask_.First());
  }

  // Just after the last character typed, or on the last place.
  int EndOfText() const {
    // In abcdef the last character stands on the last place and has no next, so End lands on f
    // itself.
    int last = -1;
    for (int i = mask_.First(); i >= 0; i = mask_.Next(i)) {
      if (!Blank(i)) last = i;
    }
    if (last < 0) return std::max(0, mask_.First());
    const int after = mask_.Next(last);
    return after >= 0 ? after : last;
  }

  ReadState& st_;
  Field& f_;
  Session& s_;
  ReadSettings& settings_;
  EditMask mask_;
  std::string buf_;
  std::string entry_text_;
  int pos_ = 0;
  bool clear_ = false;
  bool typed_out_ = false;  // the last place is typed: more characters wait for Enter
};

}  // namespace

// A new reader is built for each field, so buffer, cursor and clear state never carry over; only
// the read settings are shared.
void RunEntry(ReadState& st, Field& f) { EntryReader(st, f).Run(); }

}  // namespace shell::form_internal
