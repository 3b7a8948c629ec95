// What the parts of the form reader share: the state of a running pass, the
// reader's state kept in the session, drawing fields, and the handling that
// entry fields and buttons have in common.  Not for use outside the reader.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"
#include "shell/form.h"

namespace shell::form_internal {

struct ReadState {
  ReadState(Session& s, std::vector<Field>& f) : session(s), fields(f) {}

  Session& session;
  std::vector<Field>& fields;
  ReadOptions options;
  console::ColorSpec colors;
  console::SavedRegion bottom_row;
  bool help_line_shown = false;  // a field's hint covers the bottom row
  int active = 0;  // 1-based; 0 while no field is active
  bool updated = false;
  bool kill = false;
  std::optional<int> next_pos;  // SETNEXTPOS, 1-based
};

struct FormState {
  ReadSettings settings;
  ReadState* current = nullptr;
  bool last_updated = false;
  bool key_help_stored = false;
};

FormState& StateOf(Session& session);

bool When(ReadState& st, Field& f, bool final);
bool Valid(ReadState& st, Field& f, bool final);

// The text a field shows when it is not being edited, and its colours.
std::string ShownText(Session& session, Field& f);
void DrawField(ReadState& st, Field& f, bool active);
// Every field as it stands now, the active one highlighted.
void DrawAll(ReadState& st);

void RunEntry(ReadState& st, Field& f);
void RunButton(ReadState& st, Field& f);

// The field (1-based) shown at a screen cell; 0 when none.  Labels are not
// fields one can click into.
int FieldAt(const ReadState& st, int row, int col);
// Columns 1 to 29 of the row where a window shows its Esc hint (MW_LINIA).
bool OnKeyHintRow(Session& session, int row, int col);
// Empties the key buffer and reads `key`, so that it is the last key.
void LeaveWithKey(Session& session, int key);
// A set key's action; Ctrl+C and Ctrl+V share their codes with PgDn and Ins
// and count only with Ctrl held, which the console cannot tell.
const HotKeyAction* SetKeyAction(Session& session, int key);
// The help line of the field, its help loaded the first time.  Readers
// call it when no key is waiting, so type-ahead is not slowed down.
void ShowFieldHelp(ReadState& st, Field& f);
void ShowFieldLongHelp(ReadState& st, Field& f);
// The tone of a refused key.
void Tone(Session& session);

}  // namespace shell::form_internal
