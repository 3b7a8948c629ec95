/*
 * Shows a framed vertical menu and runs its key and mouse loop until an item is chosen or the menu
 * is left. VACHOICE drops empty texts, packs the rest into MenuItem rows and pads them to one
 * width, then hands a MenuBox to KeyLoop. KeyLoop highlights the current item, shows its help line
 * when no key is waiting, and returns an index into the packed items. VACHOICE maps that index
 * back to the 1-based position in the caller's list. MENUDATA and CHECKMENUPOS work out where a
 * menu goes before it is shown.
 */
#include "shell/menu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "console/keys.h"
#include "console/text.h"
#include "shell/alert.h"
#include "shell/frame.h"
#include "xbase/cp852.h"

namespace shell {

namespace key = console::key;

namespace {

// One menu on the screen while VACHOICE runs.
class MenuBox {
 public:
  // Owns the packed items; row and col are the top left border corner, and width is the padded
  // text width.
  MenuBox(Session& session, int row, int col, std::vector<MenuItem> items, int width, std::string_view title)
      : session_(session), row_(row), col_(col), items_(std::move(items)), width_(width), title_(title) {}

  // An active menu gets a double frame in C_R1 and its current item in C_I1; an inactive one gets
  // a single frame in C_R and C_I.
  void Draw(bool active, size_t current) {
    console::Screen& scr = session_.screen();
    const console::Attr box = session_.Std(active ? C_R1 : C_R);
    scr.Box(row_, col_, bottom(), right(), active ? console::kFrameDouble : console::kFrameSingle, box, true);
    std::string title = Trim(title_);
    if (!title.empty()) {
      title = title.substr(0, static_cast<size_t>(std::max(0, width_ - 2)));
      // The trimmed title is centred over the text width. For width 18 and the title "Tytuł" at
      // col 0: 0 + 1 + floor(9 - 2.5) = 7, where " Tytuł " is written.
      const int at = col_ + 1 + static_cast<int>(std::floor(width_ / 2.0 - title.size() / 2.0));
      scr.Write(row_, at, " " + title + " ", box);
    }
    for (size_t i = 0; i < items_.size(); ++i) DrawItem(i, i == current ? (active ? C_I1 : C_I) : (active ? C_R1 : C_R));
  }
  void DrawItem(size_t i, ColorName color) {
    session_.screen().Write(row_ + items_[i].row_offset, col_ + items_[i].col_offset, items_[i].text,
                            session_.Std(color));
  }
  // The item on screen row `r` when (r, c) lies inside the box; -1 otherwise.
  int ItemAt(int r, int c) const {
    // Border rows and columns are excluded. Item i sits on row row_ + 1 + i, so a click on row 8
    // of a menu at row 5 gives item 2.
    if (r <= row_ || r >= bottom() || c <= col_ || c >= right()) return -1;
    return r - row_ - 1;
  }
  // Unlike ItemAt, this counts the border as inside.
  bool Inside(int r, int c) const { return r >= row_ && r <= bottom() && c >= col_ && c <= right(); }

  std::vector<MenuItem>& items() { return items_; }
  // One row per packed item plus the two border rows.
  int bottom() const { return row_ + static_cast<int>(items_.size()) + 1; }
  // Two columns of left margin before the text, as col_offset sets, plus the right border.
  int right() const { return col_ + width_ + 3; }

 private:
  Session& session_;
  int row_, col_;
  std::vector<MenuItem> items_;
  int width_;
  std::string title_;
};

// The lookup runs at most once per item until help_loaded is cleared. An empty key gives no help
// without asking the help book.
void LoadHelp(Session& session, MenuItem& item) {
  if (item.help_loaded) return;
  item.help_loaded = true;
  item.help = item.help_key.empty() ? std::nullopt : session.help().Lookup(item.help_key);
}

// The key loop of a menu: the index of the item chosen, or -1 after Esc.
int KeyLoop(Session& session, MenuBox& menu, size_t cur) {
  console::Console& con = session.console();
  console::Screen& scr = session.screen();
  std::vector<MenuItem>& items = menu.items();
  const size_t n = items.size();
  // The last row is saved so that items without help can put back whatever was there, and the
  // whole row is restored on exit.
  const console::SavedRegion last_row = SSCREEN(session, scr.last_row(), 0, scr.last_row(), scr.last_col());
  const console::CursorShape shape = scr.cursor_shape();
  // The cursor is hidden while choosing; its shape is restored on exit.
  scr.SetCursorShape(console::CursorShape::kNone);
  int result = -1;
  while (true) {
    // The help line is only drawn when no input is queued, so typed-ahead keys do not pay for help
    // lookups.
    if (!con.KeyWaiting()) {
      LoadHelp(session, items[cur]);
      if (items[cur].help) ShowHelpLine(session, items[cur].help);
      else RSCREEN(session, &last_row);
    }
    menu.DrawItem(cur, C_I1);
    DrawCorner(session);

    const std::optional<console::Event> e = con.ReadEvent();
    if (!e || e->type == console::EventType::kResize) continue;
    const int k = e->code;
    // A plain mouse move leaves the highlight alone; every other event un-highlights the current
    // item, and the next pass draws the highlight again.
    if (!(e->type == console::EventType::kMouse && k == key::kMouseMove)) menu.DrawItem(cur, C_R1);

    if (e->type == console::EventType::kMouse) {
      const int at = menu.ItemAt(e->row, e->col);
      if (k == key::kLeftDown && at >= 0) cur = static_cast<size_t>(at);
      else if (k == key::kLeftDouble && menu.Inside(e->row, e->col)) {
        if (at >= 0) cur = static_cast<size_t>(at);
        result = static_cast<int>(cur);
        break;
      } else if (k == key::kRightDouble) {
        // Queued keys are dropped and the menu is left as with Esc.
        con.ClearKeys();
        break;
      } else if (k == key::kWheelForward) cur = (cur + n - 1) % n;
      else if (k == key::kWheelBack) cur = (cur + 1) % n;
      // Other mouse events are ignored.
      continue;
    }

    if (k == key::kEsc) break;
    if (k == key::kEnter) {
      result = static_cast<int>(cur);
      break;
    }
    if (k == key::kF1) {
      // While the long help is up, the current item is shown in the inactive highlight.
      menu.DrawItem(cur, C_I);
      LoadHelp(session, items[cur]);
      if (items[cur].help) ShowLongHelp(session, *items[cur].help);
      continue;
    }
    if (k == key::ShiftF(1)) {
      if (!items[cur].help_key.empty() && std::getenv("RMAKE") != nullptr) {
        // The help editor itself is not part of this module; the item's help
        // is read again so that changes made meanwhile show.
        MYALERT(session, console::Text("Edycja pomocy: ") + HelpBook::NormalizeKey(items[cur].help_key) + ";" +
                             console::Text("Edytor pomocy nie jest dostępny w tym module."));
        items[cur].help_loaded = false;
      }
      continue;
    }
    // A session hot key runs with the caller's position of the current item and leaves the menu
    // open.
    if (const HotKeyAction* action = session.HotKey(k)) {
      (*action)(session, items[cur].position);
      continue;
    }
    if (k == key::kLeft || k == key::kUp) cur = (cur + n - 1) % n;
    else if (k == key::kRight || k == key::kDown) cur = (cur + 1) % n;
    else if (k == key::kHome || k == key::kPgUp) cur = 0;
    else if (k == key::kEnd || k == key::kPgDn) cur = n - 1;
    else if (k >= 32 && k <= 255) {
      // A printable key chooses at once the first item whose first CP852 character has the same
      // capital. Because of this, "ż" matches "Żuraw" but "z" does not. With no match the loop
      // goes on.
      const uint8_t want = xb::cp852::Upper(static_cast<uint8_t>(k));
      for (size_t i = 0; i < n; ++i) {
        if (xb::cp852::Upper(static_cast<uint8_t>(items[i].text[0])) == want) {
          cur = i;
          result = static_cast<int>(i);
          break;
        }
      }
      if (result >= 0) break;
    }
  }
  RSCREEN(session, &last_row);
  scr.SetCursorShape(shape);
  return result;
}

}  // namespace

int VACHOICE(Session& session, int row, int col, const std::vector<std::string>& texts, int current,
             std::string_view title, const std::vector<std::string>& help_keys) {
  Procedure proc(session, "VACHOICE", __LINE__);
  std::vector<MenuItem> items;
  int width = 0;
  size_t cur = 0;
  // Empty texts get no row but keep their slot, so position stays i + 1 in the caller's list. cur
  // becomes the packed index of `current`, or stays 0 when that entry is hidden or out of range.
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;
    MenuItem item;
    item.text = texts[i];
    item.row_offset = 1 + static_cast<int>(items.size());
    item.position = static_cast<int>(i) + 1;
    if (i < help_keys.size()) item.help_key = help_keys[i];
    if (item.position == current) cur = items.size();
    width = std::max(width, static_cast<int>(item.text.size()));
    items.push_back(std::move(item));
  }
  // With nothing to show, the menu is not drawn and 0 is returned at once.
  if (items.empty()) return 0;
  for (MenuItem& item : items) item.text = PadRight(item.text, width);

  MenuBox menu(session, row, col, std::move(items), width, title);
  menu.Draw(true, cur);
  // Only one queued startup key is handed to the console per menu, so each nested menu consumes
  // the next one.
  if (!session.startup_keys.empty()) {
    session.console().PushKey(static_cast<uint8_t>(session.startup_keys.front()));
    session.startup_keys.erase(0, 1);
  }
  const int chosen = KeyLoop(session, menu, cur);
  // The menu is left on screen as inactive, with the chosen item, or after Esc the last current
  // one, highlighted.
  menu.Draw(false, chosen >= 0 ? static_cast<size_t>(chosen) : cur);
  return chosen >= 0 ? menu.items()[static_cast<size_t>(chosen)].position : 0;
}

int VACHOICE(Session& session, int row, int col, const std::vector<std::string>& texts, int current,
             std::string_view title, std::string_view help_key) {
  // The help key is copied once for every entry, hidden ones included, so slots stay aligned.
  return VACHOICE(session, row, col, texts, current, title, std::vector<std::string>(texts.size(), std::string(help_key)));
}

// With no mode the corner is left unchanged. For example, a parent position of 4 moves (3, 2) to
// (8, 12).
void MENUDATA(int& row, int& col, std::optional<int> mode) {
  if (!mode) return;
  if (*mode == -1) {
    row = 3;
    col = 2;
    return;
  }
  row += 1 + *mode;
  col += 10;
}

void CHECKMENUPOS(Session& session, int& row, int& col, const std::vector<std::string>& texts) {
  const console::Screen& scr = session.screen();
  size_t widest = 0;
  for (const std::string& t : texts) widest = std::max(widest, t.size());
  // The limits only lower row and col. For 20 texts on a screen whose last row is 24, row becomes
  // at most 24 - 23 = 1; for a widest text of 60 and a last column of 79, col becomes at most 16.
  row = std::min(row, scr.last_row() - (static_cast<int>(texts.size()) + 3));
  col = std::min(col, scr.last_col() - (static_cast<int>(widest) + 3));
}

void ShowHelpLine(Session& session, const std::optional<HelpItem>& help) {
  if (!help || session.dialog_depth > 0) return;
  console::Screen& scr = session.screen();
  // The hint takes all but the last ten columns, so the line spans the full width; it is written
  // from column 0 in C_K.
  const std::string line = PadCenter(help->hint, scr.cols() - 10) + (help->recno ? " F1-POMOC " : std::string(10, ' '));
  scr.Write(scr.last_row(), 0, line, session.Std(C_K));
}

}  // namespace shell
