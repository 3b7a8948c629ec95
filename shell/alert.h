// Every message, question and choice of the module goes through MYALERT: a
// modal window titled "Win VELT" in the middle of the screen, in the colours
// of messages.  The message is one CP852 text in which ";" separates lines
// ("a;;b" is three lines, the middle one empty); each line is trimmed,
// centred, and wrapped when it is wider than the window may be.
//
// Prompts and list entries that are empty are not shown; results always
// count positions in the caller's list.  Arrows move, the first letter of a
// prompt chooses it, Enter confirms, Esc gives 0, F1 shows the long help of
// the entry when help keys are given.  When the window closes the screen,
// the cursor and the last row are as they were, and the last key pressed in
// the window stays the module's last key.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/form.h"
#include "session/session.h"

namespace shell {

// CP852 texts; an empty entry keeps its slot but is not shown.
using Choices = std::vector<std::string>;
// Help keys parallel to the choices (shorter lists are padded with none).
using HelpKeys = std::vector<std::string>;

// A scrolling list under the message, `current` highlighted at the start
// (a position in the caller's list; the first shown entry when that one is
// not shown).
struct PickList {
  int current = 1;
  HelpKeys help;
};

// The mark of a chosen entry in the marks text of a multi-choice list.
constexpr char kMarked = '*';

// The message and "Naciśnij ENTER lub ESC": 1 after Enter, 0 after Esc.
int MYALERT(Session& session, std::string_view message);
// The message and the prompts in one row: the position of the prompt
// chosen, 0 after Esc.
int MYALERT(Session& session, std::string_view message, const Choices& prompts, const HelpKeys& help = {});
// The message and a scrolling list: the position of the entry chosen, 0
// after Esc.
int MYALERT(Session& session, std::string_view message, const Choices& entries, const PickList& pick);
// As above, and the space bar marks and unmarks entries.  `marks` holds one
// character per entry of the caller's list, kMarked for a marked one; it is
// read when the window opens and written back when an entry is chosen (Esc
// leaves it alone).
int MYALERT(Session& session, std::string_view message, const Choices& entries, const PickList& pick,
            std::string* marks);
// The message alone for `seconds` or until a key: 0.
int MYALERT(Session& session, std::string_view message, double seconds);
// The message and a form of fields and buttons under it (parameter
// screens): fields without a place of their own go one per row, fields that
// do not fit the window are left out, and every field is validated before
// the window closes.  0 when the form was left with Esc, else 1.
int MYALERT(Session& session, std::string_view message, std::vector<Field>& fields);

// The lines of a message as the window shows them: split at ";", trimmed,
// and wrapped at `width`.
std::vector<std::string> MessageLines(std::string_view message, int width);

// A one-field entry under a message, used where the form reader is more
// than needed: the text typed (upper case when `upper`), nothing after Esc.
// Only characters for which `accept` is true can be typed; an empty answer
// is refused with the bell while `allow_empty` is false.
struct TextEntry {
  std::string proposal;
  int width = 8;
  bool upper = true;
  bool allow_empty = false;
  std::function<bool(unsigned char)> accept;
  // Shows a star for every character typed (passwords).
  bool masked = false;
};
std::optional<std::string> AskText(Session& session, std::string_view message, const TextEntry& entry);

// "text - Naciśnij dowolny klawisz..." centred on the last row in C_K (only
// the second part when there is no text), the bell when asked, one key;
// then the row is cleared.
void CZEKAJ(Session& session, std::string_view text = {}, bool bell = false);

}  // namespace shell
