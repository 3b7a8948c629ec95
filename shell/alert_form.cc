// MYALERT with a form: the parameter screens.  The message goes at the top
// of the dialog window, the fields under it, and the form is read with every
// field validated before the window closes.
#include <algorithm>

#include "console/keys.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "shell/picture.h"

namespace shell {

namespace {

// Same minimum as the plain dialogs, so a form window is sized like them.
constexpr int kFormMinWidth = 12;
constexpr char kFormTitle[] = " Win VELT ";

// The columns a field takes from its column on: prompt, field, description.
int Extent(Session& session, Field& f) {
  int width = 0;
  if (f.is_button()) {
    // A caption function is called to get the button's text. A plain caption takes two more
    // columns than its text, and a button with neither takes 9.
    if (const CaptionFn* fn = std::get_if<CaptionFn>(&f.caption); fn && *fn) width = static_cast<int>((*fn)(session, f).size());
    else if (const std::string* text = std::get_if<std::string>(&f.caption)) width = static_cast<int>(text->size()) + 2;
    else width = 9;  // "[UNKNOWN]"
  } else {
    // An editable field takes the width of its value under the picture's edit mask.
    width = EditMask(f.Get(), f.picture).width();
  }
  return static_cast<int>(f.prompt.size()) + width + static_cast<int>(f.description.size());
}

}  // namespace

int MYALERT(Session& session, std::string_view message, std::vector<Field>& fields) {
  console::Screen& scr = session.screen();
  const int max_width = scr.cols() - 8;
  const std::vector<std::string> lines = MessageLines(message, max_width);
  const int max_rows = std::max(1, scr.rows() - 5 - static_cast<int>(lines.size()));

  // Fields without a place of their own go one per row from the top.
  const bool placed = std::any_of(fields.begin(), fields.end(), [](const Field& f) { return f.row != 0 || f.col != 0; });
  std::vector<Field> shown;
  std::vector<size_t> from;
  int body_rows = 0, body_width = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    Field f = fields[i];
    if (!placed) {
      f.row = static_cast<int>(i);
      f.col = 0;
    }
    const int right = f.col + Extent(session, f);
    // A field starting outside the body, or ending past the rows or columns available, is left out
    // and never read. Under one message line on 25 rows, rows 0 to 18 fit, so the 20th of 30
    // stacked fields and those after it are dropped.
    if (f.row < 0 || f.col < 0 || f.row >= max_rows || right > max_width) continue;
    body_rows = std::max(body_rows, f.row + 1);
    body_width = std::max(body_width, right);
    shown.push_back(std::move(f));
    from.push_back(i);
  }

  int width = std::max({kFormMinWidth, body_width, static_cast<int>(sizeof kFormTitle - 1) + 2});
  for (const std::string& l : lines) width = std::max(width, static_cast<int>(l.size()));
  width = std::min(width, max_width);
  const int height = 2 + static_cast<int>(lines.size()) + (body_rows > 0 ? body_rows + 1 : 0);
  const int top = std::max(0, (scr.rows() - height) / 2);
  const int left = std::max(0, (scr.cols() - width - 4) / 2);

  const console::SavedRegion saved = SSCREEN(session);
  const int cursor_row = scr.cursor_row(), cursor_col = scr.cursor_col();
  const console::CursorShape shape = scr.cursor_shape();
  ++session.dialog_depth;
  const console::Attr attr = session.Std(C_K);
  scr.Box(top, left, top + height - 1, left + width + 3, console::kFrameDouble, attr, true);
  scr.Write(top, left + (width + 4 - static_cast<int>(sizeof kFormTitle - 1)) / 2, kFormTitle, attr);
  for (size_t i = 0; i < lines.size(); ++i) {
    scr.Write(top + 1 + static_cast<int>(i), left + 2, PadCenter(lines[i], width), attr);
  }

  // Offsets the fields below the top border, the message lines and the blank row, so the first
  // field row is top + 2 + lines.
  READMODAL(session, shown,
            {.row_offset = top + 2 + static_cast<int>(lines.size()),
             .col_offset = left + 2,
             .validate_all = true,
             .colors = session.color(C_K)});
  // Copies each read field back into its caller's slot through from, restoring its own row and
  // column since stacking may have changed them. Fields that were left out stay untouched.
  for (size_t k = 0; k < shown.size(); ++k) {
    shown[k].row = fields[from[k]].row;
    shown[k].col = fields[from[k]].col;
    fields[from[k]] = std::move(shown[k]);
  }

  --session.dialog_depth;
  RSCREEN(session, &saved);
  scr.SetCursor(cursor_row, cursor_col);
  scr.SetCursorShape(shape);
  // The answer follows the key that ended READMODAL: 0 for Esc, else 1.
  return session.console().LastKey() == console::key::kEsc ? 0 : 1;
}

}  // namespace shell
