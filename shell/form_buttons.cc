// The button reader: what keys and clicks do on an action, OK or cancel
// button, a check box, a radio choice, a drop-down list or a combo.  Cancel,
// OK and a double click leave an Esc or a PgDn as the last key, so a caller
// can tell how the form was left.
#include "console/keys.h"
#include "shell/form_reader.h"

namespace shell::form_internal {

namespace {

namespace key = console::key;

class ButtonReader {
 public:
  ButtonReader(ReadState& st, Field& f) : st_(st), f_(f), s_(st.session), kind_(*f.kind) {}

  void Run() {
    if (!When(st_, f_, false)) {
      f_.exit = Exit::kWhen;
      return;
    }
    f_.exit = Exit::kNone;
    s_.screen().SetCursorShape(console::CursorShape::kNone);
    bool refused_once = false;
    while (true) {
      ReadKeys();
      if (f_.exit == Exit::kNone && !st_.kill) f_.exit = Exit::kEnter;  // SETNEXTPOS from an action
      // A combo keeps its value only when VALID accepts it, or after the
      // operator insists once more.
      if (kind_ == ButtonKind::kCombo && f_.exit != Exit::kEscape && !st_.kill &&
          !Valid(st_, f_, f_.exit == Exit::kWrite) && !refused_once) {
        refused_once = true;
        f_.exit = Exit::kNone;
        st_.next_pos.reset();
        continue;
      }
      break;
    }
    if (HoldsValue() && f_.exit != Exit::kEscape) Valid(st_, f_, true);
    DrawField(st_, f_, false);
  }

 private:
  bool HoldsValue() const {
    return kind_ == ButtonKind::kCheckBox || kind_ == ButtonKind::kRadio || kind_ == ButtonKind::kDropDown;
  }

  void ReadKeys() {
    while (f_.exit == Exit::kNone && !st_.kill && !st_.next_pos) {
      DrawField(st_, f_, true);
      if (!s_.console().KeyWaiting()) ShowFieldHelp(st_, f_);
      const std::optional<console::Event> e = s_.console().ReadEvent();
      if (!e) continue;
      if (e->type == console::EventType::kMouse) Mouse(*e);
      else if (e->type == console::EventType::kKey) Key(e->code);
    }
  }

  void RunAction() {
    if (f_.action) f_.action(s_, f_);
    if (HoldsValue()) {
      if (f_.changed) st_.updated = true;
      Valid(st_, f_, false);
    }
    // The action may have changed what other fields show (a radio group).
    DrawAll(st_);
  }

  void Leave(Exit exit) {
    f_.exit = exit;
    if (exit == Exit::kEscape) LeaveWithKey(s_, key::kEsc);
    else if (exit == Exit::kWrite && (kind_ == ButtonKind::kOk)) LeaveWithKey(s_, key::kPgDn);
  }

  // Space, or a click on the button.
  void Press() {
    switch (kind_) {
      case ButtonKind::kCancel: Leave(Exit::kEscape); return;
      case ButtonKind::kOk: Leave(Exit::kWrite); return;
      default: RunAction(); return;
    }
  }

  // Enter, PgUp and PgDn.
  void Confirm(Exit value_exit) {
    switch (kind_) {
      case ButtonKind::kAction: RunAction(); return;
      case ButtonKind::kCancel: Leave(Exit::kEscape); return;
      case ButtonKind::kOk: Leave(Exit::kWrite); return;
      default: f_.exit = value_exit; return;
    }
  }

  bool OnThisButton(int row, int col) const {
    return row == f_.screen_row && col >= f_.screen_col && col < f_.screen_col + std::max(1, f_.shown_width);
  }

  void Mouse(const console::Event& e) {
    const bool here = OnThisButton(e.row, e.col);
    switch (e.code) {
      case key::kLeftDown:
      case key::kRightDown:
        if (here) {
          Press();
          return;
        }
        if (e.code == key::kRightDown) return;
        break;
      case key::kLeftDouble:
        if (here) {
          f_.exit = Exit::kWrite;
          LeaveWithKey(s_, key::kPgDn);
          return;
        }
        break;
      case key::kRightDouble:
        Leave(Exit::kEscape);
        return;
      default:
        return;  // moves and wheels
    }
    if (const int other = FieldAt(st_, e.row, e.col); other != 0 && other != st_.active) {
      st_.next_pos = other;
      f_.exit = Exit::kEnter;
    } else if (OnKeyHintRow(s_, e.row, e.col)) {
      Leave(Exit::kEscape);
    } else if (st_.options.mouse) {
      st_.options.mouse(s_, e.row, e.col, 1);
    }
  }

  void Key(int k) {
    if (const HotKeyAction* action = SetKeyAction(s_, k)) {
      (*action)(s_, 0);
      DrawAll(st_);
      return;
    }
    const bool combo = kind_ == ButtonKind::kCombo;
    switch (k) {
      case key::kF1: ShowFieldLongHelp(st_, f_); return;
      case key::ShiftF(1): return;
      case key::kEsc:
        if (StateOf(s_).settings.escape) Leave(Exit::kEscape);
        return;
      case key::kSpace: Press(); return;
      case key::kEnter: Confirm(Exit::kEnter); return;
      case key::kPgUp:
      case key::kPgDn: Confirm(Exit::kWrite); return;
      case key::kTab:
        if (kind_ == ButtonKind::kDropDown || combo) RunAction();
        else f_.exit = Exit::kDown;
        return;
      case key::kUp:
      case key::kShiftTab: f_.exit = Exit::kUp; return;
      case key::kDown: f_.exit = Exit::kDown; return;
      case key::kLeft:
        if (combo) RunAction();
        else f_.exit = Exit::kUp;
        return;
      case key::kRight:
        if (combo) RunAction();
        else f_.exit = Exit::kDown;
        return;
      case key::kCtrlHome: f_.exit = Exit::kTop; return;
      case key::kCtrlEnd: f_.exit = Exit::kBottom; return;
      default: Tone(s_); return;
    }
  }

  ReadState& st_;
  Field& f_;
  Session& s_;
  const ButtonKind kind_;
};

}  // namespace

void RunButton(ReadState& st, Field& f) { ButtonReader(st, f).Run(); }

}  // namespace shell::form_internal
