/*
 * Draws and runs the modal dialogs declared in shell/alert.h. DialogWindow saves the screen and
 * cursor, then sizes and centres a double frame around the message lines and an optional body. Its
 * destructor restores everything, so each entry point builds one on the stack and may return from
 * anywhere inside its loop. RunPrompts reads one row of prompts and RunList reads a scrolling,
 * optionally markable list; both work on indices of the non-empty choices and answer with the
 * caller's 1-based position. MessageLines does the splitting and wrapping that every dialog
 * shares.
 */
#include "shell/alert.h"

#include <algorithm>

#include "console/keys.h"
#include "console/text.h"
#include "shell/frame.h"
#include "shell/help.h"
#include "xbase/cp852.h"

namespace shell {

namespace key = console::key;
using console::Text;

namespace {

// With the title's 10 columns plus one on each side the bound is also 12, so no window is narrower
// than 12 inner columns.
constexpr int kMinWidth = 12;
constexpr char kTitle[] = " Win VELT ";

// The window of one dialog: drawn on construction over a saved screen, the
// screen and cursor put back on destruction.  While it exists the dialog
// has the focus, so the menus' help line stays off.
class DialogWindow {
 public:
  // `lines` go at the top; below them, after one blank row, a body of
  // body_rows rows and body_width columns for prompts, a list or a field.
  DialogWindow(Session& session, std::vector<std::string> lines, int body_width, int body_rows)
      : session_(session), scr_(session.screen()), saved_(SSCREEN(session)),
        cursor_row_(scr_.cursor_row()), cursor_col_(scr_.cursor_col()), shape_(scr_.cursor_shape()) {
    // Incremented here and decremented in the destructor, so it counts the dialog windows
    // currently alive.
    ++session_.dialog_depth;
    scr_.SetCursorShape(console::CursorShape::kNone);
    // Lines are capped so that the two frame rows, two spare rows and the body with its blank
    // separator still fit. On 25 rows with a one-row body at most 25 - 4 - 2 = 19 lines stay; the
    // rest are dropped.
    const int max_lines = std::max(1, scr_.rows() - 4 - (body_rows > 0 ? body_rows + 1 : 0));
    if (static_cast<int>(lines.size()) > max_lines) lines.resize(static_cast<size_t>(max_lines));
    // The inner width starts from the largest of kMinWidth, the body and the title with a column
    // each side. It is then widened to the longest line and finally capped at MaxWidth.
    width_ = std::max({kMinWidth, body_width, static_cast<int>(sizeof kTitle - 1) + 2});
    for (const std::string& l : lines) width_ = std::max(width_, static_cast<int>(l.size()));
    width_ = std::min(width_, MaxWidth(scr_));
    const int height = 2 + static_cast<int>(lines.size()) + (body_rows > 0 ? body_rows + 1 : 0);
    // The frame spans width_ + 4 columns: a border and a blank column on each side. Example:
    // "Pytanie" over "Tak  Nie" is 12 wide and 5 high, giving top (25-5)/2 = 10 and left
    // (80-12-4)/2 = 32 on an 80x25 screen.
    top_ = std::max(0, (scr_.rows() - height) / 2);
    left_ = std::max(0, (scr_.cols() - width_ - 4) / 2);
    const int bottom = top_ + height - 1, right = left_ + width_ + 3;
    const console::Attr attr = session_.Std(C_K);
    scr_.Box(top_, left_, bottom, right, console::kFrameDouble, attr, true);
    // The title is centred over the same span; for the narrowest window it starts at left + (12 +
    // 4 - 10) / 2 = left + 3.
    scr_.Write(top_, left_ + (width_ + 4 - static_cast<int>(sizeof kTitle - 1)) / 2, kTitle, attr);
    for (size_t i = 0; i < lines.size(); ++i) {
      scr_.Write(top_ + 1 + static_cast<int>(i), left_ + 2, PadCenter(lines[i], width_), attr);
    }
    // The body starts below the top border, the message lines and one blank row. In the example
    // above that is 10 + 1 + 1 + 1 = 13.
    body_top_ = top_ + 1 + static_cast<int>(lines.size()) + 1;
  }
  // Undoes the constructor's changes: screen contents first, then cursor position and shape, then
  // the dialog count.
  ~DialogWindow() {
    RSCREEN(session_, &saved_);
    scr_.SetCursor(cursor_row_, cursor_col_);
    scr_.SetCursorShape(shape_);
    --session_.dialog_depth;
  }
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  // Four columns go to the frame and its padding and four are left as margin, so 72 on an
  // 80-column screen.
  static int MaxWidth(const console::Screen& scr) { return scr.cols() - 8; }
  // Rows a body may have under `lines` message lines.
  static int MaxBodyRows(const console::Screen& scr, size_t lines) {
    // The five rows are the two borders, the blank row above the body and two spare rows. On 25
    // rows under one message line the body gets 19 rows, and never fewer than 1.
    return std::max(1, scr.rows() - 5 - static_cast<int>(lines));
  }

  int body_top() const { return body_top_; }
  int inner_left() const { return left_ + 2; }
  int width() const { return width_; }

 private:
  Session& session_;
  console::Screen& scr_;
  console::SavedRegion saved_;
  int cursor_row_, cursor_col_;
  console::CursorShape shape_;
  int top_ = 0, left_ = 0, width_ = 0, body_top_ = 0;
};

// The caller's positions (0-based) of the entries that are shown.
std::vector<int> ShownPositions(const Choices& choices) {
  std::vector<int> shown;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (!choices[i].empty()) shown.push_back(static_cast<int>(i));
  }
  return shown;
}

void ShowHelpOf(Session& session, const HelpKeys& help, int position) {
  // A position past the end of a shorter help list, or an empty key, shows nothing. This is what
  // lets help lists be shorter than the choices.
  if (position < 0 || static_cast<size_t>(position) >= help.size() || help[static_cast<size_t>(position)].empty()) return;
  if (const auto item = session.help().Lookup(help[static_cast<size_t>(position)])) ShowLongHelp(session, *item);
}

bool IsCharacter(int code) { return code >= 32 && code <= 255; }

// Searches the shown entries cyclically from index start and returns an index into shown, or -1 if
// none match. Shown entries are never empty, so text[0] always exists. Both sides are upper-cased
// through CP852, so 'n' matches "Nie".
int FirstLetterMatch(const Choices& choices, const std::vector<int>& shown, int code, size_t start) {
  const uint8_t want = xb::cp852::Upper(static_cast<uint8_t>(code));
  for (size_t n = 0; n < shown.size(); ++n) {
    const size_t i = (start + n) % shown.size();
    const std::string& text = choices[static_cast<size_t>(shown[i])];
    if (xb::cp852::Upper(static_cast<uint8_t>(text[0])) == want) return static_cast<int>(i);
  }
  return -1;
}

// The row of prompts: their columns, and the one under a mouse column.
struct PromptRow {
  // Offsets of the shown prompts from the row's left edge, with two-column gaps. For "Tak" and
  // "Nie", cols is {0, 5} and width is 8.
  std::vector<int> cols;
  int width = 0;

  PromptRow(const Choices& prompts, const std::vector<int>& shown) {
    for (int p : shown) {
      if (!cols.empty()) width += 2;
      cols.push_back(width);
      width += static_cast<int>(prompts[static_cast<size_t>(p)].size());
    }
  }
};

int RunPrompts(Session& session, std::string_view message, const Choices& prompts, const HelpKeys& help) {
  const std::vector<int> shown = ShownPositions(prompts);
  // Without a prompt to show, the message must still be seen.
  if (shown.empty()) return RunPrompts(session, message, {Text("Naciśnij ENTER lub ESC")}, {});
  const PromptRow row(prompts, shown);
  const DialogWindow win(session, MessageLines(message, DialogWindow::MaxWidth(session.screen())), row.width, 1);
  console::Screen& scr = session.screen();
  // The prompt row is centred inside the window. In the 12-wide example, the 8-column row starts
  // at 34 + 2 = 36.
  const int left = win.inner_left() + std::max(0, (win.width() - row.width) / 2);
  const int r = win.body_top();
  size_t cur = 0;
  while (true) {
    // The whole row is redrawn after every event, so only the prompt at cur has the enhanced
    // colour.
    for (size_t i = 0; i < shown.size(); ++i) {
      scr.Write(r, left + row.cols[i], prompts[static_cast<size_t>(shown[i])],
                i == cur ? session.Enh(C_K) : session.Std(C_K));
    }
    const std::optional<console::Event> e = session.console().ReadEvent();
    if (!e) continue;
    const int k = e->code;
    if (e->type == console::EventType::kMouse) {
      // A left click or double click answers at once, but only on the prompt row and inside a
      // prompt's text. Clicks in the gaps or elsewhere, and wheel events, are ignored.
      if ((k == key::kLeftDown || k == key::kLeftDouble) && e->row == r) {
        for (size_t i = 0; i < shown.size(); ++i) {
          const int c0 = left + row.cols[i];
          if (e->col >= c0 && e->col < c0 + static_cast<int>(prompts[static_cast<size_t>(shown[i])].size())) {
            return shown[i] + 1;
          }
        }
      }
      continue;
    }
    if (e->type != console::EventType::kKey) continue;
    if (k == key::kEsc) return 0;
    if (k == key::kEnter) return shown[cur] + 1;
    // Both directions wrap around. Adding shown.size() before subtracting keeps the unsigned index
    // from going below zero.
    if (k == key::kLeft || k == key::kUp || k == key::kShiftTab) cur = (cur + shown.size() - 1) % shown.size();
    else if (k == key::kRight || k == key::kDown || k == key::kTab) cur = (cur + 1) % shown.size();
    else if (k == key::kHome) cur = 0;
    else if (k == key::kEnd) cur = shown.size() - 1;
    else if (k == key::kF1) ShowHelpOf(session, help, shown[cur]);
    else if (IsCharacter(k)) {
      // Unlike the list, a first-letter match chooses the prompt at once, always searching from
      // the first shown prompt. A letter that matches nothing is ignored.
      const int hit = FirstLetterMatch(prompts, shown, k, 0);
      if (hit >= 0) return shown[static_cast<size_t>(hit)] + 1;
    }
  }
}

int RunList(Session& session, std::string_view message, const Choices& entries, const PickList& pick,
            std::string* marks) {
  const std::vector<int> shown = ShownPositions(entries);
  if (shown.empty()) {
    // Nothing to choose from: the message is shown all the same, and the
    // answer is that nothing was chosen.
    RunPrompts(session, message, {}, {});
    return 0;
  }
  console::Screen& scr = session.screen();
  const std::vector<std::string> lines = MessageLines(message, DialogWindow::MaxWidth(scr));
  // When marks are kept, each row starts with a two-column mark, and the list width includes it.
  const int prefix = marks ? 2 : 0;
  int list_width = 0;
  for (int p : shown) list_width = std::max(list_width, static_cast<int>(entries[static_cast<size_t>(p)].size()) + prefix);
  list_width = std::min(list_width, DialogWindow::MaxWidth(scr));
  // At most MaxBodyRows rows are drawn and the list scrolls beyond that; 39 shown entries under
  // one message line get 19 rows.
  const int rows = std::min(static_cast<int>(shown.size()), DialogWindow::MaxBodyRows(scr, lines.size()));
  const DialogWindow win(session, lines, list_width, rows);
  const int left = win.inner_left() + std::max(0, (win.width() - list_width) / 2);

  // Marks are kept for every entry of the caller's list, so a hidden entry's mark passes through
  // unchanged. A marks text shorter than the entries leaves the rest unmarked.
  std::vector<bool> marked(entries.size(), false);
  if (marks) {
    for (size_t i = 0; i < entries.size() && i < marks->size(); ++i) marked[i] = (*marks)[i] == kMarked;
  }
  size_t cur = 0;
  // A current position that is hidden or out of range matches nothing, which leaves the first
  // shown entry highlighted.
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] + 1 == pick.current) cur = i;
  }
  size_t top = 0;
  const size_t page = static_cast<size_t>(rows);
  while (true) {
    // Scrolls just enough to keep cur on the page. With page 19 and cur 38, top becomes 38 - 19 +
    // 1 = 20, showing indices 20 to 38.
    if (cur < top) top = cur;
    if (cur >= top + page) top = cur - page + 1;
    for (int r = 0; r < rows; ++r) {
      const size_t i = top + static_cast<size_t>(r);
      const size_t p = static_cast<size_t>(shown[i]);
      const std::string mark = !marks ? "" : marked[p] ? "\xFE " : "  ";
      scr.Write(win.body_top() + r, left, PadRight(mark + entries[p], list_width),
                i == cur ? session.Enh(C_K) : session.Std(C_K));
    }
    const std::optional<console::Event> e = session.console().ReadEvent();
    if (!e) continue;
    const int k = e->code;
    if (e->type == console::EventType::kMouse) {
      const int r = e->row - win.body_top();
      const bool inside = r >= 0 && r < rows && e->col >= left && e->col < left + list_width;
      if ((k == key::kLeftDown || k == key::kLeftDouble) && inside) {
        cur = top + static_cast<size_t>(r);
        // A single click only moves the highlight; a double click also confirms, as Enter does.
        if (k == key::kLeftDouble) break;
      } else if (k == key::kWheelForward && cur > 0) {
        --cur;
      } else if (k == key::kWheelBack && cur + 1 < shown.size()) {
        ++cur;
      }
      continue;
    }
    if (e->type != console::EventType::kKey) continue;
    if (k == key::kEsc) return 0;
    if (k == key::kEnter) break;
    if (k == key::kUp && cur > 0) --cur;
    else if (k == key::kDown && cur + 1 < shown.size()) ++cur;
    else if (k == key::kPgUp) cur = cur > page ? cur - page : 0;
    else if (k == key::kPgDn) cur = std::min(shown.size() - 1, cur + page);
    else if (k == key::kHome || k == key::kCtrlPgUp) cur = 0;
    else if (k == key::kEnd || k == key::kCtrlPgDn) cur = shown.size() - 1;
    else if (k == key::kF1) ShowHelpOf(session, pick.help, shown[cur]);
    else if (k == key::kSpace && marks) marked[static_cast<size_t>(shown[cur])] = !marked[static_cast<size_t>(shown[cur])];
    else if (IsCharacter(k)) {
      // Searching from cur + 1 makes repeated presses of one letter cycle through the matching
      // entries. The letter only moves the highlight; it does not choose.
      const int hit = FirstLetterMatch(entries, shown, k, cur + 1);
      if (hit >= 0) cur = static_cast<size_t>(hit);
    }
  }
  // Reached only after Enter or a double click, because Esc returned earlier. The marks text is
  // rebuilt to exactly entries.size() characters.
  if (marks) {
    marks->assign(entries.size(), ' ');
    for (size_t i = 0; i < entries.size(); ++i) {
      if (marked[i]) (*marks)[i] = kMarked;
    }
  }
  return shown[cur] + 1;
}

}  // namespace

std::vector<std::string> MessageLines(std::string_view message, int width) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (true) {
    const size_t end = message.find(';', at);
    std::string line = Trim(message.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    // A width of 0 or less turns wrapping off. Pieces are trimmed before the width test, so
    // leading blanks never force a wrap.
    while (static_cast<int>(line.size()) > width && width > 0) {
      // The cut is the last space at or before column width. When there is none, or only one at
      // the start, the line is split hard at width. "ala ma kota a kot ma ale" at width 10 cuts at
      // 6 and then at 10: "ala ma", "kota a kot", "ma ale".
      size_t cut = line.rfind(' ', static_cast<size_t>(width));
      if (cut == std::string::npos || cut == 0) cut = static_cast<size_t>(width);
      lines.push_back(Trim(line.substr(0, cut)));
      line = Trim(line.substr(cut));
    }
    lines.push_back(std::move(line));
    // Every ';' adds a line even with nothing between, and an empty message still yields one empty
    // line.
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return lines;
}

int MYALERT(Session& session, std::string_view message) {
  return RunPrompts(session, message, {Text("Naciśnij ENTER lub ESC")}, {});
}

int MYALERT(Session& session, std::string_view message, const Choices& prompts, const HelpKeys& help) {
  return RunPrompts(session, message, prompts, help);
}

int MYALERT(Session& session, std::string_view message, const Choices& entries, const PickList& pick) {
  return RunList(session, message, entries, pick, nullptr);
}

int MYALERT(Session& session, std::string_view message, const Choices& entries, const PickList& pick,
            std::string* marks) {
  return RunList(session, message, entries, pick, marks);
}

int MYALERT(Session& session, std::string_view message, double seconds) {
  const DialogWindow win(session, MessageLines(message, DialogWindow::MaxWidth(session.screen())), 0, 0);
  // Seconds become milliseconds for ReadKey (2.0 gives 2000); zero or a negative value passes 0.
  // It answers 0 whether time or a key ended the wait, and destroying win puts the screen back.
  session.console().ReadKey(seconds > 0 ? static_cast<int>(seconds * 1000) : 0);
  return 0;
}

std::optional<std::string> AskText(Session& session, std::string_view message, const TextEntry& entry) {
  // Raised to at least 1 so the field always has a place for the cursor.
  const int width = std::max(1, entry.width);
  const DialogWindow win(session, MessageLines(message, DialogWindow::MaxWidth(session.screen())), width, 1);
  console::Screen& scr = session.screen();
  const int left = win.inner_left() + std::max(0, (win.width() - width) / 2);
  const int row = win.body_top();
  // buf stays exactly width characters long: deletions append a space and typing overwrites in
  // place.
  std::string buf = PadRight(entry.proposal, width);
  int pos = 0;
  bool untouched = true;  // the first character typed replaces the proposal
  // The window's constructor hid the cursor; it is shown here for typing, and the window's
  // destructor restores the caller's shape.
  scr.SetCursorShape(console::CursorShape::kNormal);
  while (true) {
    if (entry.masked) {
      std::string shown = buf;
      // Only non-space characters become stars, so blanks inside the text stay visible.
      for (char& c : shown) c = c == ' ' ? ' ' : '*';
      scr.Write(row, left, shown, session.Enh(C_S));
    } else {
      scr.Write(row, left, buf, session.Enh(C_S));
    }
    scr.SetCursor(row, left + pos);
    const int k = session.console().ReadKey();
    if (k == key::kEsc) return std::nullopt;
    if (k == key::kEnter) {
      const std::string value = Trim(buf);
      // The answer is trimmed, so a proposal accepted untouched comes back without its padding. An
      // empty answer rings the bell and keeps the window open unless allow_empty is set.
      if (!value.empty() || entry.allow_empty) return value;
      session.console().Bell();
      continue;
    }
    if (k == key::kLeft && pos > 0) --pos;
    else if (k == key::kRight && pos < width - 1) ++pos;
    else if (k == key::kHome) pos = 0;
    else if (k == key::kEnd) pos = std::min(width - 1, static_cast<int>(Trim(buf).size()));
    else if (k == key::kBackSpace && pos > 0) {
      buf.erase(static_cast<size_t>(--pos), 1);
      buf += ' ';
    } else if (k == key::kDel) {
      buf.erase(static_cast<size_t>(pos), 1);
      buf += ' ';
    } else if (IsCharacter(k)) {
      uint8_t c = static_cast<uint8_t>(k);
      // Upper-casing happens before accept, so a filter that allows only capitals still takes
      // lower-case keys while upper is set.
      if (entry.upper) c = xb::cp852::Upper(c);
      if (entry.accept && !entry.accept(c)) {
        session.console().Bell();
        continue;
      }
      // A move or edit key also reaches untouched = false below, so the proposal is cleared only
      // by a character typed before any of them.
      if (untouched) buf.assign(static_cast<size_t>(width), ' ');
      buf[static_cast<size_t>(pos)] = static_cast<char>(c);
      // At the last place the cursor stays put and further characters overwrite it, so nine digits
      // in 8 columns end as "12345679".
      if (pos < width - 1) ++pos;
    } else {
      // Other keys change nothing and do not count as the first edit.
      continue;
    }
    untouched = false;
  }
}

void CZEKAJ(Session& session, std::string_view text, bool bell) {
  const std::string press = Text("Naciśnij dowolny klawisz...");
  // A given text gets the prompt appended after " - "; an empty one shows the prompt alone. The
  // second CMT clears the row after the key.
  CMT(session, text.empty() ? press : std::string(text) + " - " + press);
  if (bell) session.console().Bell();
  session.console().ReadKey();
  CMT(session, "");
}

}  // namespace shell
