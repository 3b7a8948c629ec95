// Forms: every screen on which the operator types values or ticks options is
// a list of fields read in one modal pass by READMODAL.  A field is an entry
// field (NORMALGET, ALERTGET) or a button (BUTTONNEW and the buttons built on
// it: OK, cancel, check boxes, radio choices, drop-down lists, labels).
//
// A field reaches its variable through an accessor, so the same form edits
// a memory variable of the session (MemVar) or a plain C++ variable (Bind).
// WHEN decides whether a field may be entered, VALID whether its value may
// stay; both get a flag that is true only in the final check of a form read
// with validate_all.  While a pass runs, SETNEXTPOS, GETACTIVE, UPDATED and
// READKILL reach it through the session, so conditions and actions may call
// them.
//
// Texts are CP852.  Rows and columns of fields count from the form's origin,
// which READMODAL's offsets move on the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/color.h"
#include "shell/help.h"
#include "session/session.h"
#include "xbase/value.h"

namespace shell {

// How a field was left.  kWhen: its WHEN refused, so the pass moves on in the
// direction it was going.
enum class Exit : int {
  kNone = 0, kUp = 1, kDown = 2, kTop = 3, kBottom = 4, kEnter = 5, kWrite = 6, kEscape = 7, kWhen = 8,
};

enum class ButtonKind : int {
  kAction = 0, kCancel = 1, kOk = 2, kCheckBox = 3, kDropDown = 4, kRadio = 5, kCombo = 6, kLabel = 7,
};

// Reads the variable when called with nothing, writes it when called with a
// value; returns what the variable holds afterwards.
using Accessor = std::function<xb::Value(const std::optional<xb::Value>&)>;

// The memory variable of that name visible at the time of the call (reading
// a variable that does not exist gives nil; writing creates a private of the
// newest frame, as an assignment does).
Accessor MemVar(Session& session, std::string_view name);
// Plain variables.  A number remembers the width and decimals it is shown
// with when no picture says otherwise.
Accessor Bind(xb::Value& value);
Accessor Bind(double& number, int width = 10, int dec = 0);
Accessor Bind(std::string& text);
Accessor Bind(bool& flag);
Accessor BindDate(int32_t& julian);

struct Field;

using Condition = std::function<bool(Session&, Field&, bool final)>;
using Action = std::function<void(Session&, Field&)>;
// Runs after every editing key with the new value already written; false
// puts the text back as it was before the key.
using KeyCheck = std::function<bool(Session&, Field&)>;
// Offers a value for the field (Tab); nothing leaves the field as it is.
using ValueList = std::function<std::optional<xb::Value>(Session&, Field&)>;
// A button's caption: a text shown in brackets, or a function giving the
// whole text to show.  Neither shows "[UNKNOWN]".
using CaptionFn = std::function<std::string(Session&, Field&)>;
using Caption = std::variant<std::monostate, std::string, CaptionFn>;
// The form's handler of mouse clicks outside its fields: screen row,
// column, and the buttons (1 left, 2 right).
using MouseHandler = std::function<void(Session&, int row, int col, int buttons)>;

struct Field {
  int row = 0, col = 0;
  Accessor access;
  std::string name;  // upper case, at most 10 characters
  std::string picture;
  Condition when;
  Condition valid;
  std::optional<ButtonKind> kind;  // nothing for an entry field
  Action action;
  std::string help_key;  // the name when empty
  std::string prompt;       // written before the field, which starts after it
  std::string description;  // written after the field's width
  KeyCheck key_check;
  ValueList value_list;
  xb::Value button_value;  // what a check box, radio choice or list holds
  Caption caption;
  std::string colour;  // a button's own colour string; "N/N" on a label: the form's

  // The state of the running pass.
  Exit exit = Exit::kNone;
  bool changed = false;
  xb::Value original;  // the value when the field was entered
  int screen_row = 0, screen_col = 0;  // where the field itself starts
  int shown_width = 0;
  bool refused = false;       // VALID refused and the field has not been left since
  std::string refused_text;   // the field's text at that refusal
  bool help_loaded = false;
  std::optional<HelpItem> help;

  bool is_button() const { return kind.has_value(); }
  bool is(ButtonKind k) const { return kind == k; }
  xb::Value Get() const { return access ? access(std::nullopt) : xb::Value(); }
  void Set(const xb::Value& v) {
    if (access) access(v);
  }
};

// --- building fields

// The name of a variable as fields keep it: what follows "->" and precedes
// "[", upper case, at most 10 characters.
std::string FieldName(std::string_view name);

// An entry field at the screen cursor; the cursor moves past the width of
// the formatted value.
Field NORMALGET(Session& session, Accessor access, std::string_view name, std::string_view picture = {},
                Condition valid = {}, Condition when = {});

struct GetExtras {
  std::string help_key;
  std::string prompt;
  std::string description;
  KeyCheck key_check;
  ValueList value_list;
};
Field& GETCARGOPREPARE(Field& field, GetExtras extras);

// An entry field with its extras at a row and column of a dialog.
Field ALERTGET(Accessor access, std::string_view name, std::string_view picture = {}, Condition valid = {},
               Condition when = {}, GetExtras extras = {}, int row = 0, int col = 0);

Field BUTTONNEW(Caption caption, Action action = {}, std::string_view help_key = {}, int row = 0, int col = 0,
                ButtonKind kind = ButtonKind::kAction, Condition when = {}, Condition valid = {},
                xb::Value value = {}, std::string_view colour = {}, std::string_view picture = {});
// "OK": sets the exit to write, then runs `action`.
Field BUTTONOK(Action action = {}, std::string_view help_key = {}, int row = 0, int col = 0, Condition when = {});
// "Przerwij": sets the exit to escape, then runs `action`.
Field BUTTONCANCEL(Action action = {}, std::string_view help_key = {}, int row = 0, int col = 0,
                   Condition when = {});

// A check box "[X]" / "[ ]" over a logical variable, `prompt` before it.
Field CHECKBOX(Accessor flag, std::string_view prompt, int row = 0, int col = 0, std::string_view help_key = {});
// One radio choice "(■)" / "( )" of a group sharing `group`: choosing it
// writes `value`; `text` follows it.
Field RADIOBUTTON(Accessor group, xb::Value value, std::string_view text, int row = 0, int col = 0,
                  std::string_view help_key = {});
// A text that is shown and never entered.
Field LABEL(std::string_view text, int row = 0, int col = 0, std::string_view colour = "N/N");

// --- drop-down lists

struct DropList {
  std::vector<std::string> texts;
  std::vector<xb::Value> values;
  int default_position = 0;  // 1-based; 0 for none
};

std::shared_ptr<DropList> DDARNEW(int default_position = 0);
void DDARADD(DropList& list, std::string text, xb::Value value);
void DDARDEFAULT(DropList& list, int position);
// "[" + the text of the variable's value padded to the widest text + "]v";
// "?" for a value not in the list, after the variable has taken the
// default position's value when there is one.
std::string DDARDISPLAY(const DropList& list, const Accessor& access);
// The button's action: a pick list under the field.
void DDAREDIT(Session& session, Field& field, const DropList& list, const Accessor& access);
// A drop-down button over `access`.
Field DROPDOWN(std::shared_ptr<DropList> list, Accessor access, int row = 0, int col = 0,
               std::string_view help_key = {});

// --- the pass

struct ReadOptions {
  int row_offset = 0;
  int col_offset = 0;
  MouseHandler mouse;
  // Before the form is left (except by Esc) every field is checked again
  // and the first refused one becomes active.
  bool validate_all = false;
  // Prompts in the first pair, the active field in the second, the others
  // in the fifth; C_S when not given.
  std::optional<console::ColorSpec> colors;
};

// Reads the form; true when a changed value was written to a variable.
bool READMODAL(Session& session, std::vector<Field>& fields, const ReadOptions& options = {});

// Makes field n (1-based) the next active one.
void SETNEXTPOS(Session& session, int n);
// The active field of the running pass; nullptr outside one.
Field* GETACTIVE(Session& session);
// The updated flag of the running pass, or of the last one.
bool UPDATED(Session& session);
// Ends the running pass once the active field has been read.
void READKILL(Session& session, bool kill = true);
// Whether Up on the first or Down on the last field leaves the form, and
// the insert mode; each returns the previous setting and changes it when
// given a flag.
bool READEXIT(Session& session, std::optional<bool> flag = std::nullopt);
bool READINSERT(Session& session, std::optional<bool> flag = std::nullopt);
// A VALID that accepts an unchanged value or one from low to high.
bool RANGECHECK(Session& session, Field& field, bool final, const xb::Value& low, const xb::Value& high);
Condition Range(xb::Value low, xb::Value high);

// The settings of the reader that outlive a pass.
struct ReadSettings {
  bool exit_at_edges = false;  // READEXIT
  bool insert = false;         // READINSERT, Ins
  bool confirm = true;         // a full field waits for Enter
  bool bell = false;           // a full field rings when it leaves by itself
  bool escape = true;          // Esc leaves a form
};
ReadSettings& FormSettings(Session& session);

// Whether two values are the same value of the same type.
bool SameValue(const xb::Value& a, const xb::Value& b);

}  // namespace shell
