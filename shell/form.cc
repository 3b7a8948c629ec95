// The modal pass over a form: where each field is shown, which field is
// active next, the final check of validate_all, and the actions of the OK and
// cancel buttons when the form is about to close.
#include "shell/form.h"

#include <utility>

#include "console/text.h"
#include "shell/form_reader.h"
#include "shell/frame.h"
#include "xbase/cp852.h"

namespace shell {

using form_internal::FormState;
using form_internal::ReadState;
using form_internal::StateOf;

namespace {

// The help texts of the keys, shown through "$" + name in long help texts.
void StoreKeyHelp(Session& session, FormState& fs) {
  // The flag lives in the session's FormState, so the texts are registered once per session rather
  // than on each READMODAL.
  if (fs.key_help_stored) return;
  fs.key_help_stored = true;
  HelpBook& help = session.help();
  help.RegisterValue("KLAWISZEGETA", console::Text(
      "Enter - następne pole, Esc - rezygnacja\r\n"
      "Strzałka w górę / w dół - poprzednie / następne pole\r\n"
      "PgUp, PgDn - zatwierdzenie całego formularza\r\n"
      "Ctrl+Home / Ctrl+End - pierwsze / ostatnie pole\r\n"
      "Home, End, strzałki w lewo i w prawo - ruch kursora, z Ctrl o słowo\r\n"
      "Ins - wstawianie lub zastępowanie znaków\r\n"
      "BackSpace, Del - kasowanie znaku, z Ctrl kasowanie słowa\r\n"
      "Ctrl+Y - kasowanie do końca pola, Ctrl+U - przywrócenie wartości pola\r\n"
      "Tab, Alt+F1 - wartość z listy podpowiedzi, Ctrl+F1 - wartość domyślna\r\n"
      "F1 - pomoc"));
  help.RegisterValue("KLAWISZEDROPDOWNA", console::Text(
      "Spacja, Tab - rozwinięcie listy\r\n"
      "Enter, strzałka w dół - następne pole, strzałka w górę - poprzednie pole\r\n"
      "PgUp, PgDn - zatwierdzenie całego formularza, Esc - rezygnacja"));
  help.RegisterValue("KLAWISZEBUTTONA", console::Text(
      "Spacja, Enter - wykonanie\r\n"
      "Tab, strzałka w dół - następne pole, strzałka w górę - poprzednie pole\r\n"
      "Esc - rezygnacja"));
  help.RegisterValue("KLAWISZEBOOLEANA", console::Text(
      "Spacja - zaznaczenie lub odznaczenie\r\n"
      "Enter, Tab, strzałka w dół - następne pole, strzałka w górę - poprzednie pole\r\n"
      "PgUp, PgDn - zatwierdzenie całego formularza, Esc - rezygnacja"));
  help.RegisterValue("KLAWISZERADIO", console::Text(
      "Spacja - wybór tej pozycji\r\n"
      "Enter, Tab, strzałka w dół - następne pole, strzałka w górę - poprzednie pole\r\n"
      "PgUp, PgDn - zatwierdzenie całego formularza, Esc - rezygnacja"));
}

// Where the pass goes between fields.  A move that runs off the first or
// the last field bounces back to the last field that was active, unless
// READEXIT lets it leave; the bump flags end a pass in which no field lets
// itself be entered instead of bouncing for ever.
struct Navigation {
  // The field last left by its own exit, the target of a bounce. A field skipped by WHEN does not
  // change it.
  int last_pos = 0;
  // The direction a skipped field inherits, so skipping goes on the way the operator was moving.
  Exit last_exit = Exit::kDown;
  bool bump_top = false;
  bool bump_bottom = false;

  // The field after `pos` left with `exit`, 0 for the end of the pass, and
  // the direction the new field takes as its exit state.
  int Next(int pos, Exit exit, int count, bool read_exit, Exit* direction) {
    // Esc and write end the pass wherever it stands.
    if (exit == Exit::kEscape || exit == Exit::kWrite) return 0;
    // A skipped field keeps last_pos and the bump flags and repeats the previous move.
    if (exit == Exit::kWhen) {
      exit = last_exit;
    } else {
      last_pos = pos;
      bump_top = bump_bottom = false;
    }
    switch (exit) {
      case Exit::kUp: --pos; break;
      case Exit::kDown:
      case Exit::kEnter: ++pos; break;
      // Ctrl+Home and Ctrl+End set the bump flag of their edge. A run of skipped fields that then
      // falls off the other edge ends the pass instead of bouncing back.
      case Exit::kTop: pos = 1; bump_top = true; exit = Exit::kDown; break;
      case Exit::kBottom: pos = count; bump_bottom = true; exit = Exit::kUp; break;
      default: break;
    }
    if (pos <= 0) {
      pos = 0;
      // Falling off the top ends the pass under READEXIT, or after a bounce at the bottom;
      // otherwise the pass returns to last_pos moving down.
      if (!read_exit && !bump_bottom) {
        bump_top = true;
        pos = last_pos;
        exit = Exit::kDown;
      }
    } else if (pos > count) {
      // Enter past the last field ends the pass even without READEXIT; a Down arrow bounces.
      // Example with 3 fields: at field 2, whose WHEN now refuses, Up goes to 1 (skipped) and to
      // 0. That bounces to 2 with bump_top set; 2 and 3 are then skipped, and field 4 ends the
      // pass.
      if (!read_exit && exit != Exit::kEnter && !bump_top) {
        bump_bottom = true;
        pos = last_pos;
        exit = Exit::kUp;
      } else {
        pos = 0;
      }
    }
    last_exit = exit;
    *direction = exit;
    return pos;
  }
};

// Buttons take no part in the final check, except combos.
bool ChecksInFinal(const Field& f) { return !f.is_button() || f.is(ButtonKind::kCombo); }

// The final check over fields from..to (1-based): the first one that may be
// entered and whose VALID refuses, or 0.
int FinalCheck(ReadState& st, int from, int to) {
  const int was_active = st.active;
  for (int i = from; i <= to; ++i) {
    Field& f = st.fields[static_cast<size_t>(i - 1)];
    if (!ChecksInFinal(f)) continue;
    st.active = i;
    if (form_internal::When(st, f, true) && !form_internal::Valid(st, f, true)) {
      f.refused = true;
      f.refused_text = form_internal::ShownText(st.session, f);
      return i;
    }
  }
  st.active = was_active;
  return 0;
}

Field* ButtonOfKind(std::vector<Field>& fields, ButtonKind kind) {
  for (Field& f : fields) {
    if (f.is(kind)) return &f;
  }
  return nullptr;
}

// The OK action when the form would close by Enter or write, the cancel
// action when it would close by Esc.  True when the action changed the exit
// state, which keeps the form open on the current field.
bool ClosingActionKeepsForm(ReadState& st, Field& f) {
  // A form without the matching button, or a button without an action, closes as usual.
  const Exit e = f.exit;
  if (e == Exit::kEnter || e == Exit::kWrite) {
    Field* ok = ButtonOfKind(st.fields, ButtonKind::kOk);
    if (!ok || !ok->action) return false;
    ok->action(st.session, f);
    return f.exit != Exit::kEnter && f.exit != Exit::kWrite;
  }
  if (e == Exit::kEscape) {
    Field* cancel = ButtonOfKind(st.fields, ButtonKind::kCancel);
    if (!cancel || !cancel->action) return false;
    cancel->action(st.session, f);
    return f.exit != Exit::kEscape;
  }
  return false;
}

// Clears what a previous pass left on each field and places it by the options' offsets. The prompt
// is written first, and Write's result becomes the field's column; the description follows after
// the shown width.
void Layout(ReadState& st) {
  console::Screen& scr = st.session.screen();
  const console::Attr text = st.colors.standard.attr();
  for (Field& f : st.fields) {
    f.exit = Exit::kNone;
    f.changed = false;
    f.refused = false;
    f.help_loaded = false;
    f.help.reset();
    f.screen_row = f.row + st.options.row_offset;
    f.screen_col = f.col + st.options.col_offset;
    if (!f.prompt.empty()) f.screen_col = scr.Write(f.screen_row, f.screen_col, f.prompt, text);
    form_internal::DrawField(st, f, false);
    if (!f.description.empty()) scr.Write(f.screen_row, f.screen_col + f.shown_width, f.description, text);
  }
}

}  // namespace

namespace form_internal {

// Created on first use and shared by every pass of the session.
FormState& StateOf(Session& session) {
  if (!session.form_state) session.form_state = std::make_shared<FormState>();
  return *session.form_state;
}

bool When(ReadState& st, Field& f, bool final) {
  // A label without WHEN is never entered; any other field without WHEN is.
  if (f.is(ButtonKind::kLabel) && !f.when) return false;
  return !f.when || f.when(st.session, f, final);
}

// A field without VALID accepts anything.
bool Valid(ReadState& st, Field& f, bool final) { return !f.valid || f.valid(st.session, f, final); }

}  // namespace form_internal

// --- accessors ----------------------------------------------------------

Accessor MemVar(Session& session, std::string_view name) {
  // The session is captured by pointer and the variable by name, so the accessor must not outlive
  // the session. A call with a value stores it; every call returns what the variables hold.
  Session* s = &session;
  return [s, n = std::string(name)](const std::optional<xb::Value>& v) {
    if (v) s->vars().Set(n, *v);
    return s->vars().Get(n);
  };
}

// The bound variable is captured by reference and must outlive the accessor.
Accessor Bind(xb::Value& value) {
  return [&value](const std::optional<xb::Value>& v) {
    if (v) value = *v;
    return value;
  };
}

// Values of another type are ignored; the result always carries the given width and decimals.
Accessor Bind(double& number, int width, int dec) {
  return [&number, width, dec](const std::optional<xb::Value>& v) {
    if (v && v->is_num()) number = v->num();
    return xb::Value::Num(number, width, dec);
  };
}

Accessor Bind(std::string& text) {
  return [&text](const std::optional<xb::Value>& v) {
    if (v && v->is_char()) text = v->str();
    return xb::Value::Char(text);
  };
}

Accessor Bind(bool& flag) {
  return [&flag](const std::optional<xb::Value>& v) {
    if (v && v->is_logical()) flag = v->logical();
    return xb::Value::Logical(flag);
  };
}

Accessor BindDate(int32_t& julian) {
  return [&julian](const std::optional<xb::Value>& v) {
    if (v && v->is_date()) julian = v->date();
    return xb::Value::Date(julian);
  };
}

// Character values compare as exact strings, trailing spaces included. Other types need the same
// type and value; types without a case here are equal whenever their types match.
bool SameValue(const xb::Value& a, const xb::Value& b) {
  if (a.is_char() && b.is_char()) return a.str() == b.str();
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case xb::Value::Type::kNum: return a.num() == b.num();
    case xb::Value::Type::kDate: return a.date() == b.date();
    case xb::Value::Type::kLogical: return a.logical() == b.logical();
    default: return true;
  }
}

// Drops an alias and a subscript, then keeps 10 characters upper-cased in CP852:
// "km->nazwa_dluga[2]" gives "NAZWA_DLUG".
std::string FieldName(std::string_view name) {
  const size_t arrow = name.find("->");
  if (arrow != std::string_view::npos) name.remove_prefix(arrow + 2);
  name = name.substr(0, name.find('['));
  return xb::cp852::Upper(name.substr(0, 10));
}

// --- the pass -------------------------------------------------------------

bool READMODAL(Session& session, std::vector<Field>& fields, const ReadOptions& options) {
  FormState& fs = StateOf(session);
  ReadState st(session, fields);
  st.options = options;
  st.colors = options.colors.value_or(session.color(C_S));
  // A pass may open inside another. The outer state is restored at the end, so SETNEXTPOS,
  // GETACTIVE and READKILL act on the innermost pass.
  ReadState* const outer = fs.current;
  fs.current = &st;
  StoreKeyHelp(session, fs);

  console::Screen& scr = session.screen();
  // The bottom row, cursor position and cursor shape are saved here and put back after the pass.
  st.bottom_row = SSCREEN(session, scr.last_row(), 0, scr.last_row(), scr.last_col());
  const console::CursorShape shape = scr.cursor_shape();
  const int cursor_row = scr.cursor_row(), cursor_col = scr.cursor_col();
  Layout(st);

  const int count = static_cast<int>(fields.size());
  Navigation nav;
  Exit direction = Exit::kDown;
  // An empty form runs no pass. Each field gets the direction it was reached from as its exit
  // state before it runs.
  int pos = count > 0 ? nav.Next(0, Exit::kDown, count, fs.settings.exit_at_edges, &direction) : 0;
  if (pos != 0) fields[static_cast<size_t>(pos - 1)].exit = direction;
  while (pos != 0) {
    Field& f = fields[static_cast<size_t>(pos - 1)];
    st.active = pos;
    if (f.is_button()) {
      form_internal::RunButton(st, f);
    } else if (form_internal::When(st, f, false)) {
      form_internal::RunEntry(st, f);
    } else {
      // A field whose WHEN refuses is passed over in the current direction.
      f.exit = Exit::kWhen;
    }
    // READKILL ends at once, with no final check and no closing action.
    if (st.kill) break;

    // Navigation works on a copy, so a refusal or a kept form leaves the old state in place.
    Navigation after = nav;
    int next = after.Next(pos, f.exit, count, fs.settings.exit_at_edges, &direction);
    const std::optional<int> requested = std::exchange(st.next_pos, std::nullopt);
    bool jump = false;
    // A SETNEXTPOS target is ignored after Esc or when out of range. Otherwise it replaces the
    // natural next field, and its side of pos sets the direction.
    if (requested && f.exit != Exit::kEscape && *requested >= 1 && *requested <= count) {
      jump = *requested != next;
      after = nav;
      after.last_pos = pos;
      after.bump_top = after.bump_bottom = false;
      after.last_exit = direction = *requested < pos ? Exit::kUp : Exit::kDown;
      next = *requested;
    }
    if (options.validate_all && f.exit != Exit::kEscape) {
      int refused = 0;
      // A forward jump checks the fields it passes over: at field 2, SETNEXTPOS(5) checks 2 to 4.
      // Closing checks them all, and a refusal moves to the refused field.
      if (jump && next > pos) refused = FinalCheck(st, pos, next - 1);
      else if (next == 0) refused = FinalCheck(st, 1, count);
      if (refused != 0) {
        pos = refused;
        continue;
      }
    }
    if (next == 0) {
      // A kept form runs the same field again.
      if (ClosingActionKeepsForm(st, f)) continue;
      break;
    }
    nav = after;
    pos = next;
    fields[static_cast<size_t>(pos - 1)].exit = direction;
  }

  st.active = 0;
  form_internal::DrawAll(st);
  RSCREEN(session, &st.bottom_row);
  scr.SetCursor(cursor_row, cursor_col);
  scr.SetCursorShape(shape);
  fs.current = outer;
  // Kept so that UPDATED answers for the last pass once it has ended.
  fs.last_updated = st.updated;
  return st.updated;
}

// Outside a pass the request is dropped.
void SETNEXTPOS(Session& session, int n) {
  if (ReadState* st = StateOf(session).current) st->next_pos = n;
}

Field* GETACTIVE(Session& session) {
  ReadState* st = StateOf(session).current;
  // Null outside a pass and after it ends, when active is 0.
  if (!st || st->active < 1 || st->active > static_cast<int>(st->fields.size())) return nullptr;
  return &st->fields[static_cast<size_t>(st->active - 1)];
}

bool UPDATED(Session& session) {
  FormState& fs = StateOf(session);
  return fs.current ? fs.current->updated : fs.last_updated;
}

void READKILL(Session& session, bool kill) {
  if (ReadState* st = StateOf(session).current) st->kill = kill;
}

// Returns the old setting; without a flag it only reads.
bool READEXIT(Session& session, std::optional<bool> flag) {
  bool& setting = StateOf(session).settings.exit_at_edges;
  const bool was = setting;
  if (flag) setting = *flag;
  return was;
}

bool READINSERT(Session& session, std::optional<bool> flag) {
  bool& setting = StateOf(session).settings.insert;
  const bool was = setting;
  if (flag) setting = *flag;
  return was;
}

ReadSettings& FormSettings(Session& session) { return StateOf(session).settings; }

// A value equal to the field's original passes even outside the range: with bounds 1 and 10 and an
// original of 0, 0 passes and 11 fails. Values and bounds of differing types fail.
bool RANGECHECK(Session&, Field& field, bool, const xb::Value& low, const xb::Value& high) {
  const xb::Value v = field.Get();
  if (SameValue(v, field.original)) return true;
  if (v.is_num() && low.is_num() && high.is_num()) return v.num() >= low.num() && v.num() <= high.num();
  if (v.is_date() && low.is_date() && high.is_date()) return v.date() >= low.date() && v.date() <= high.date();
  if (v.is_char() && low.is_char() && high.is_char()) {
    return xb::cp852::Compare(v.str(), low.str(), true) >= 0 && xb::cp852::Compare(v.str(), high.str(), true) <= 0;
  }
  return false;
}

// The bounds are captured by value, so the condition outlives the arguments.
Condition Range(xb::Value low, xb::Value high) {
  return [low = std::move(low), high = std::move(high)](Session& s, Field& f, bool final) {
    return RANGECHECK(s, f, final, low, high);
  };
}

}  // namespace shell
