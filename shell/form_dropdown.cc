// Drop-down lists: parallel texts and values behind a button whose caption
// shows the text of the variable's value, and a pick list that opens under
// the button.
#include <algorithm>

#include "console/keys.h"
#include "shell/form.h"
#include "shell/form_reader.h"
#include "shell/frame.h"
#include "xbase/cp852.h"

namespace shell {

namespace {

namespace key = console::key;

// Length in bytes of the longest text, which equals columns for single-byte CP852. An empty list
// gives 0.
int Widest(const DropList& list) {
  size_t w = 0;
  for (const std::string& t : list.texts) w = std::max(w, t.size());
  return static_cast<int>(w);
}

// Returns the first index whose value is the same value of the same type, so with duplicates the
// first wins. Returns -1 when there is no match.
int IndexOf(const DropList& list, const xb::Value& v) {
  for (size_t i = 0; i < list.values.size(); ++i) {
    if (SameValue(list.values[i], v)) return static_cast<int>(i);
  }
  return -1;
}

// The pick list of an open drop-down: the index chosen, or -1 after Esc.
int PickFrom(Session& session, const Field& field, const DropList& list, int current) {
  console::Screen& scr = session.screen();
  const int n = static_cast<int>(list.texts.size());
  // At most 10 entries are visible at once; longer lists scroll through `first`.
  const int rows = std::min(n, 10);
  const int width = Widest(list);
  const int height = rows + 2;
  int top = field.screen_row + 1;
  // The box opens below the field unless its bottom would pass the last row; then it opens just
  // above. For example, a field on row 22 with height 4 gets top 18.
  if (top + height - 1 > scr.last_row()) top = field.screen_row - height;
  top = std::max(0, top);
  // Keeps the right border (left + width + 1) on screen, never left of column 0.
  const int left = std::max(0, std::min(field.screen_col, scr.last_col() - (width + 1)));

  const form_internal::ReadState* pass = form_internal::StateOf(session).current;
  // Outside a running pass, the C_S colours are used.
  const console::ColorSpec colors = pass ? pass->colors : session.color(C_S);
  const console::Attr normal = colors.standard.attr(), chosen = colors.enhanced.attr();

  // The covered region is saved here and restored after the loop, after `dialog_depth` is lowered
  // again.
  const console::SavedRegion saved = SSCREEN(session, top, left, top + height - 1, left + width + 1);
  const console::CursorShape shape = scr.cursor_shape();
  scr.SetCursorShape(console::CursorShape::kNone);
  ++session.dialog_depth;
  scr.Box(top, left, top + height - 1, left + width + 1, console::kFrameSingle, normal, true);
  // The title is centred on the top border.
  scr.Write(top, left + 1, PadCenter("Win VELT", width), normal);

  // Needs a nonempty list; DDAREDIT returns on an empty one before calling here.
  int cur = std::clamp(current, 0, n - 1);
  int first = 0;
  int result = -1;
  while (true) {
    if (cur < first) first = cur;
    // Keeps `cur` inside the visible window. For example, with 10 rows and cur 12, first becomes
    // 3.
    if (cur >= first + rows) first = cur - rows + 1;
    for (int r = 0; r < rows; ++r) {
      const int i = first + r;
      scr.Write(top + 1 + r, left + 1, PadRight(list.texts[static_cast<size_t>(i)], width), i == cur ? chosen : normal);
    }
    const std::optional<console::Event> e = session.console().ReadEvent();
    if (!e) continue;
    const int k = e->code;
    if (e->type == console::EventType::kMouse) {
      const int r = e->row - top - 1;
      // Maps a click to an entry row. The frame rows and columns are outside.
      const bool inside = r >= 0 && r < rows && e->col > left && e->col <= left + width;
      if ((k == key::kLeftDown || k == key::kLeftDouble) && inside) {
        result = first + r;
        break;
      }
      if (k == key::kWheelForward && cur > 0) --cur;
      else if (k == key::kWheelBack && cur + 1 < n) ++cur;
      else if (k == key::kRightDouble) break;
      continue;
    }
    if (e->type != console::EventType::kKey) continue;
    if (k == key::kEsc) break;
    if (k == key::kEnter) {
      result = cur;
      break;
    }
    if (k == key::kUp && cur > 0) --cur;
    else if (k == key::kDown && cur + 1 < n) ++cur;
    else if (k == key::kHome || k == key::kCtrlPgUp) cur = 0;
    else if (k == key::kEnd || k == key::kCtrlPgDn) cur = n - 1;
    else if (k == key::kPgUp) cur = std::max(0, cur - rows);
    else if (k == key::kPgDn) cur = std::min(n - 1, cur + rows);
    else if (k >= 33 && k <= 255) {
      // The next entry after the current one that begins with the letter.
      const uint8_t want = xb::cp852::Upper(static_cast<uint8_t>(k));
      // The search starts after the current entry and wraps, so repeating the letter cycles
      // through matching entries. The current entry is tested last (step n).
      for (int step = 1; step <= n; ++step) {
        const std::string& t = list.texts[static_cast<size_t>((cur + step) % n)];
        if (!t.empty() && xb::cp852::Upper(static_cast<uint8_t>(t[0])) == want) {
          cur = (cur + step) % n;
          break;
        }
      }
    }
  }
  --session.dialog_depth;
  RSCREEN(session, &saved);
  scr.SetCursorShape(shape);
  return result;
}

}  // namespace

std::shared_ptr<DropList> DDARNEW(int default_position) {
  auto list = std::make_shared<DropList>();
  list->default_position = default_position;
  return list;
}

// Texts and values are appended together so their indices stay paired.
void DDARADD(DropList& list, std::string text, xb::Value value) {
  list.texts.push_back(std::move(text));
  list.values.push_back(std::move(value));
}

void DDARDEFAULT(DropList& list, int position) { list.default_position = position; }

// Drawing has a side effect: when the value is not found and a valid 1-based default exists, the
// variable is set to that entry's value.
std::string DDARDISPLAY(const DropList& list, const Accessor& access) {
  const int width = Widest(list);
  int i = access ? IndexOf(list, access(std::nullopt)) : -1;
  const int d = list.default_position;
  if (i < 0 && d >= 1 && d <= static_cast<int>(list.values.size())) {
    if (access) access(list.values[static_cast<size_t>(d - 1)]);
    i = d - 1;
  }
  const std::string text = i >= 0 ? PadRight(list.texts[static_cast<size_t>(i)], width)
                                   : std::string(static_cast<size_t>(width), '?');
  return "[" + text + "]v";
}

void DDAREDIT(Session& session, Field& field, const DropList& list, const Accessor& access) {
  if (list.texts.empty()) {
    form_internal::Tone(session);
    return;
  }
  field.changed = true;
  const int current = access ? IndexOf(list, access(std::nullopt)) : -1;
  // A value not in the list opens the list at its first entry.
  const int chosen = PickFrom(session, field, list, std::max(0, current));
  if (chosen < 0) return;
  const xb::Value& v = list.values[static_cast<size_t>(chosen)];
  if (access) access(v);
  // `button_value` mirrors the chosen value. It stays untouched when the list is closed without a
  // choice.
  field.button_value = v;
}

Field DROPDOWN(std::shared_ptr<DropList> list, Accessor access, int row, int col, std::string_view help_key) {
  // The caption and the action share the list, so entries added after the field is built still
  // show and can be picked.
  CaptionFn caption = [list, access](Session&, Field&) { return DDARDISPLAY(*list, access); };
  Action edit = [list, access](Session& s, Field& f) { DDAREDIT(s, f, *list, access); };
  Field f = BUTTONNEW(std::move(caption), std::move(edit), help_key, row, col, ButtonKind::kDropDown, {}, {},
                      access ? access(std::nullopt) : xb::Value());
  // The accessor is kept on the field so Get and Set reach the same variable.
  f.access = std::move(access);
  return f;
}

}  // namespace shell
