// Building fields and buttons, drawing them, and what entry fields and
// buttons handle alike: clicks, the key-hint row, set keys and help.
#include <algorithm>

#include "console/text.h"
#include "shell/form.h"
#include "shell/form_reader.h"
#include "shell/frame.h"
#include "shell/menu.h"
#include "shell/picture.h"

namespace shell {

using form_internal::ReadState;

// --- fields -------------------------------------------------------------

Field NORMALGET(Session& session, Accessor access, std::string_view name, std::string_view picture,
                Condition valid, Condition when) {
  // Builds Field records for entry fields, buttons, check boxes, radio buttons and labels, and
  // draws any field in the colour of its kind and state. It also holds what the entry and button
  // readers share: finding the field under a click, the key-hint row, leaving with a pushed key,
  // set-key lookup and field help. A button's caption is either text or a function called at each
  // draw, and a field's help is looked up once and then kept on the field.
  console::Screen& scr = session.screen();
  Field f;
  f.row = scr.cursor_row();
  f.col = scr.cursor_col();
  f.access = std::move(access);
  f.name = FieldName(name);
  f.picture = std::string(picture);
  f.valid = std::move(valid);
  f.when = std::move(when);
  const xb::Value v = f.Get();
  // The screen cursor is moved past the field's display width, so consecutive calls lay fields out
  // along the row.
  scr.SetCursor(f.row, f.col + EditMask(v, f.picture).width());
  return f;
}

// Moves each extra into the field, overwriting what it held, and returns the same field.
Field& GETCARGOPREPARE(Field& field, GetExtras extras) {
  field.help_key = std::move(extras.help_key);
  field.prompt = std::move(extras.prompt);
  field.description = std::move(extras.description);
  field.key_check = std::move(extras.key_check);
  field.value_list = std::move(extras.value_list);
  return field;
}

Field ALERTGET(Accessor access, std::string_view name, std::string_view picture, Condition valid, Condition when,
               GetExtras extras, int row, int col) {
  // Unlike NORMALGET, the position is given and the screen cursor is left alone.
  Field f;
  f.row = row;
  f.col = col;
  f.access = std::move(access);
  f.name = FieldName(name);
  f.picture = std::string(picture);
  f.valid = std::move(valid);
  f.when = std::move(when);
  GETCARGOPREPARE(f, std::move(extras));
  return f;
}

Field BUTTONNEW(Caption caption, Action action, std::string_view help_key, int row, int col, ButtonKind kind,
                Condition when, Condition valid, xb::Value value, std::string_view colour, std::string_view picture) {
  Field f;
  f.row = row;
  f.col = col;
  f.caption = std::move(caption);
  f.action = std::move(action);
  f.help_key = std::string(help_key);
  f.kind = kind;
  f.when = std::move(when);
  f.valid = std::move(valid);
  f.button_value = std::move(value);
  f.colour = std::string(colour);
  f.picture = std::string(picture);
  return f;
}

Field BUTTONOK(Action action, std::string_view help_key, int row, int col, Condition when) {
  Action press = [action = std::move(action)](Session& s, Field& f) {
    // The exit is set before the caller's action runs, so the action can still change it.
    f.exit = Exit::kWrite;
    if (action) action(s, f);
  };
  return BUTTONNEW(std::string("OK"), std::move(press), help_key, row, col, ButtonKind::kOk, std::move(when));
}

Field BUTTONCANCEL(Action action, std::string_view help_key, int row, int col, Condition when) {
  Action press = [action = std::move(action)](Session& s, Field& f) {
    // As for OK, kEscape is set before the caller's action, which can still change it.
    f.exit = Exit::kEscape;
    if (action) action(s, f);
  };
  return BUTTONNEW(std::string("Przerwij"), std::move(press), help_key, row, col, ButtonKind::kCancel,
                   std::move(when));
}

Field CHECKBOX(Accessor flag, std::string_view prompt, int row, int col, std::string_view help_key) {
  CaptionFn caption = [](Session&, Field& g) {
    // Shows the bound variable when there is one, otherwise the button's own value; any value that
    // is not a true logical shows as unchecked.
    const xb::Value v = g.access ? g.Get() : g.button_value;
    return std::string(v.is_logical() && v.logical() ? "[X]" : "[ ]");
  };
  Action toggle = [](Session&, Field& g) {
    const xb::Value v = g.access ? g.Get() : g.button_value;
    // The toggled value is kept in button_value as well as set into the variable.
    g.button_value = xb::Value::Logical(!(v.is_logical() && v.logical()));
    g.Set(g.button_value);
    g.changed = true;
  };
  Field f = BUTTONNEW(std::move(caption), std::move(toggle), help_key, row, col, ButtonKind::kCheckBox, {}, {},
                      flag ? flag(std::nullopt) : xb::Value::Logical(false));
  f.access = std::move(flag);
  f.prompt = std::string(prompt);
  return f;
}

Field RADIOBUTTON(Accessor group, xb::Value value, std::string_view text, int row, int col,
                  std::string_view help_key) {
  CaptionFn caption = [](Session&, Field& g) {
    // Shown as chosen when the group's variable equals this button's value.
    return SameValue(g.Get(), g.button_value) ? console::Text("(■)") : std::string("( )");
  };
  Action choose = [](Session&, Field& g) {
    g.Set(g.button_value);
    g.changed = true;
  };
  Field f = BUTTONNEW(std::move(caption), std::move(choose), help_key, row, col, ButtonKind::kRadio, {}, {},
                      std::move(value));
  f.access = std::move(group);
  f.description = std::string(text);
  return f;
}

Field LABEL(std::string_view text, int row, int col, std::string_view colour) {
  CaptionFn caption = [t = std::string(text)](Session&, Field&) { return t; };
  // A label has no action, and FieldAt never returns one.
  return BUTTONNEW(std::move(caption), {}, {}, row, col, ButtonKind::kLabel, {}, {}, {}, colour);
}

namespace form_internal {

// --- drawing ------------------------------------------------------------

std::string ShownText(Session& session, Field& f) {
  // An entry field shows its value through its picture; a button shows what its caption function
  // returns, or its text in brackets, and [UNKNOWN] when it has neither.
  if (!f.is_button()) {
    const xb::Value v = f.Get();
    return EditMask(v, f.picture).Display(v);
  }
  if (const CaptionFn* fn = std::get_if<CaptionFn>(&f.caption); fn && *fn) return (*fn)(session, f);
  if (const std::string* text = std::get_if<std::string>(&f.caption)) return "[" + *text + "]";
  return "[UNKNOWN]";
}

void DrawField(ReadState& st, Field& f, bool active) {
  const std::string text = ShownText(st.session, f);
  // shown_width is the byte size of the drawn text, and FieldAt hit-tests with it.
  f.shown_width = static_cast<int>(text.size());
  console::Attr attr;
  if (!f.is_button()) {
    attr = active ? st.colors.enhanced.attr() : st.colors.unselected.attr();
  } else if (f.is(ButtonKind::kLabel)) {
    // A label with no colour, or one that parses to pair 0,0, takes the form's standard colour.
    const bool form_colour = f.colour.empty() || console::ParseColorPair(f.colour, {}) == console::ColorPair{0, 0};
    attr = form_colour ? st.colors.standard.attr() : console::ParseColorSpec(f.colour, st.colors).standard.attr();
  } else if (!f.colour.empty()) {
    const console::ColorSpec own = console::ParseColorSpec(f.colour, st.colors);
    attr = active ? own.enhanced.attr() : own.standard.attr();
  } else if (active) {
    attr = st.colors.enhanced.attr();
  } else {
    // Inactive buttons that hold a value use the unselected colour, like inactive entry fields.
    const bool holds_value = f.is(ButtonKind::kCheckBox) || f.is(ButtonKind::kRadio) ||
                             f.is(ButtonKind::kDropDown) || f.is(ButtonKind::kCombo);
    attr = holds_value ? st.colors.unselected.attr() : st.colors.standard.attr();
  }
  st.session.screen().Write(f.screen_row, f.screen_col, text, attr);
}

void DrawAll(ReadState& st) {
  // st.active counts fields from 1.
  for (size_t i = 0; i < st.fields.size(); ++i) DrawField(st, st.fields[i], static_cast<int>(i) + 1 == st.active);
}

// --- shared handling ----------------------------------------------------

int FieldAt(const ReadState& st, int row, int col) {
  // Returns the 1-based number of the first field whose drawn span holds the point, or 0; a field
  // with no width yet still counts as one column wide.
  for (size_t i = 0; i < st.fields.size(); ++i) {
    const Field& f = st.fields[i];
    if (f.is(ButtonKind::kLabel) || row != f.screen_row) continue;
    if (col >= f.screen_col && col < f.screen_col + std::max(1, f.shown_width)) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool OnKeyHintRow(Session& session, int row, int col) {
  const xb::Value line = session.vars().Get("MW_LINIA");
  // True only when MW_LINIA holds a number equal to the row and the column is 1 to 29.
  return line.is_num() && static_cast<int>(line.num()) == row && col >= 1 && col <= 29;
}

void LeaveWithKey(Session& session, int key) {
  console::Console& con = session.console();
  // Pending keys are dropped, and the key is pushed and read straight back, so it becomes the last
  // key read.
  con.ClearKeys();
  con.PushKey(key);
  con.ReadKey(0);
}

const HotKeyAction* SetKeyAction(Session& session, int key) {
  // PgDn and Ins never reach a set key here, so their built-in meanings always apply.
  if (key == console::key::kPgDn || key == console::key::kIns) return nullptr;
  return session.HotKey(key);
}

namespace {

void LoadHelp(Session& session, Field& f) {
  // help_loaded is set even when nothing is found, so the lookup runs once per field; without a
  // help_key the field's name is looked up.
  if (f.help_loaded) return;
  f.help_loaded = true;
  const std::string& key = f.help_key.empty() ? f.name : f.help_key;
  if (!key.empty()) f.help = session.help().Lookup(key);
}

}  // namespace

void ShowFieldHelp(ReadState& st, Field& f) {
  LoadHelp(st.session, f);
  // Inside a dialog the hint is not shown.
  if (f.help && st.session.dialog_depth == 0) {
    ShowHelpLine(st.session, f.help);
    st.help_line_shown = true;
  } else if (st.help_line_shown) {
    // Only a hint of another field is taken off: a form may have fields of
    // its own on the last row.
    RSCREEN(st.session, &st.bottom_row);
    st.help_line_shown = false;
  }
}

void ShowFieldLongHelp(ReadState& st, Field& f) {
  LoadHelp(st.session, f);
  // Without help, F1 does nothing.
  if (f.help) ShowLongHelp(st.session, *f.help);
}

void Tone(Session& session) { session.console().Bell(); }

}  // namespace form_internal
}  // namespace shell
