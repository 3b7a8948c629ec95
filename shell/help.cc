/*
 * Looks help up in a dBase table of the installation directory, opened once per session book and
 * kept with its index, and shows long texts in a scrolling box. Lookup normalises a key, seeks it
 * for the module's system and then for system 0, and follows one '#' redirection. LongText fetches
 * a record's memo and splices in linked memos and registered '$' values. ShowLongHelp splits that
 * text into lines, wraps them to the screen and pages through them until Esc. Find needs the table
 * open, which Lookup and Memo ensure through Open.
 */
#include "shell/help.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "console/keys.h"
#include "console/text.h"
#include "shell/frame.h"
#include "session/session.h"
#include "xbase/cp852.h"
#include "xbase/numfmt.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace shell {

namespace {

constexpr int kKeyWidth = 10;
constexpr char kHelpTable[] = "VELTHELP.DBF";
constexpr char kHelpIndex[] = "VELTHELP.NTX";
// The index key joins the ten-character field with the system number in two characters, the same
// form Find builds for its seek.
constexpr char kHelpKey[] = "FIELD->POLE+STR(FIELD->SYSTEM,2,0)";

// The lines of a memo: hard and soft returns both end a line.
std::vector<std::string> MemoLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Byte 0x8D ends a line as CR does; a CR or 0x8D followed by LF counts as one line end, and
    // 0x1A bytes are dropped.
    if (c == '\r' || c == '\x8D') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(std::move(cur));
      cur.clear();
    } else if (c == '\n') {
      lines.push_back(std::move(cur));
      cur.clear();
    } else if (c != '\x1A') {
      cur += c;
    }
  }
  // A text ending in a line end adds no empty last line, while blank lines inside the text stay;
  // ShowLongHelp relies on them to find the first paragraph.
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

// A line cut into pieces of at most `width`, at a blank where there is one.
void Wrap(const std::string& line, int width, std::vector<std::string>* out) {
  std::string_view rest = line;
  while (rest.size() > static_cast<size_t>(width)) {
    // The blank is sought among the first width + 1 characters, so a blank right after a full
    // piece still cuts there; with no blank, or only one at the start, the cut falls at width.
    // Width 5 and "abc defgh" give "abc" and "defgh".
    size_t cut = rest.substr(0, static_cast<size_t>(width) + 1).rfind(' ');
    if (cut == std::string_view::npos || cut == 0) cut = static_cast<size_t>(width);
    out->emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  out->emplace_back(rest);
}

}  // namespace

HelpBook::HelpBook(Session& session) : session_(session) {}

HelpBook& Session::help() {
  // The book is made on the first call and kept for the session, so enabled_ and the registered
  // values last across all later calls.
  if (!help_) help_ = std::make_shared<HelpBook>(*this);
  return *help_;
}
HelpBook::~HelpBook() = default;

std::string HelpBook::NormalizeKey(std::string_view key) {
  const size_t arrow = key.find("->");
  if (arrow != std::string_view::npos) key.remove_prefix(arrow + 2);
  std::string k;
  for (char c : key) {
    if (c != '\r' && c != '\n' && c != '\a') k += c;
  }
  // Example: "FIELD->POLE" becomes "POLE" followed by six blanks, then upper case.
  k.resize(kKeyWidth, ' ');
  return xb::cp852::Upper(k);
}

bool HelpBook::Open() {
  if (table_) return true;
  if (!enabled_) return false;
  // Cleared before trying, so any failed step below leaves the book disabled and every later call
  // returns false at once without retrying; only success sets it again.
  enabled_ = false;
  const std::optional<std::string> path = session_.InstallFile(kHelpTable);
  if (!path || !xb::FileExistsCi(*path)) return false;
  auto opened = xb::Table::Open(*path);
  if (!opened.ok()) return false;
  std::unique_ptr<xb::Table> table = std::move(opened).value();
  // The index is sought in the table's directory, the path up to its last '/'; with no '/' the
  // index name stands alone. A missing or unopenable index is rebuilt from kHelpKey.
  const std::string index = xb::ResolvePathCi(table->path().substr(0, table->path().rfind('/') + 1) + kHelpIndex);
  if (!xb::FileExistsCi(index) || !table->OpenIndex(index).ok()) {
    xb::IndexOptions opts;
    opts.key_expr = kHelpKey;
    if (!table->CreateIndex(index, opts).ok()) return false;
  }
  table_ = std::move(table);
  enabled_ = true;
  return true;
}

std::optional<HelpItem> HelpBook::Find(const std::string& key10) {
  // The module's own system number comes before 0, so a system-specific record overrides the
  // common one with the same key.
  for (const int system : {session_.identity().system_number, 0}) {
    const std::string seek = key10 + xb::Str(system, 2, 0);
    if (!table_->Seek(xb::Value::Char(seek)).ok() || !table_->Found()) continue;
    const std::string linia = table_->Get("LINIA").str();
    const int tekst = table_->FieldIndex("TEKST");
    const auto memo = tekst >= 0 ? table_->GetMemo(tekst) : xb::Result<std::string>(std::string());
    // A missing TEKST field, an unreadable memo or a memo of blanks gives record number 0, which
    // callers take as no long text.
    const bool has_text = memo.ok() && !Trim(memo.value()).empty();
    return HelpItem{Trim(linia), has_text ? table_->RecNo() : 0};
  }
  return std::nullopt;
}

std::optional<HelpItem> HelpBook::Lookup(std::string_view key) {
  if (!Open()) return std::nullopt;
  std::optional<HelpItem> item = Find(NormalizeKey(key));
  // The redirection is followed only once; when the named key has no record, the result is nothing
  // rather than the first record.
  if (item && !item->hint.empty() && item->hint[0] == '#') item = Find(NormalizeKey(std::string_view(item->hint).substr(1)));
  return item;
}

std::string HelpBook::Memo(uint32_t recno) {
  if (recno == 0 || !Open() || !table_->GoTo(recno).ok()) return "";
  const int tekst = table_->FieldIndex("TEKST");
  if (tekst < 0) return "";
  auto memo = table_->GetMemo(tekst);
  return memo.ok() ? memo.value() : "";
}

std::string HelpBook::LongText(uint32_t recno) {
  const std::string text = Memo(recno);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A '#' needs ten more characters after it and is replaced only when the linked key has a long
    // text; Memo, not LongText, supplies it, so it is not expanded again. Otherwise the '#' is
    // copied.
    if (c == '#' && i + 1 + kKeyWidth <= text.size()) {
      const std::optional<HelpItem> linked = Find(NormalizeKey(std::string_view(text).substr(i + 1, kKeyWidth)));
      if (linked && linked->recno != 0) {
        out += Memo(linked->recno);
        i += kKeyWidth;
        continue;
      }
    } else if (c == '$') {
      size_t e = i + 1;
      while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '_')) ++e;
      // The name runs over letters, digits and '_' and is matched in upper case; an empty or
      // unregistered name leaves the '$' in place and scanning goes on after it.
      const auto it = values_.find(xb::cp852::Upper(text.substr(i + 1, e - i - 1)));
      if (e > i + 1 && it != values_.end()) {
        out += it->second;
        i = e - 1;
        continue;
      }
    }
    out += c;
  }
  return out;
}

void HelpBook::RegisterValue(std::string_view name, std::string value) {
  values_[xb::cp852::Upper(name)] = std::move(value);
}

void ShowLongHelp(Session& session, const HelpItem& item) {
  if (item.recno == 0) return;
  console::Screen& scr = session.screen();
  // The box spans the full width and the text starts at column 2, so four columns go to borders
  // and margins.
  const int width = scr.cols() - 4;
  std::vector<std::string> lines;
  for (const std::string& line : MemoLines(session.help().LongText(item.recno))) Wrap(line, width, &lines);
  int leading = 0;
  while (leading < static_cast<int>(lines.size()) && !Trim(lines[static_cast<size_t>(leading)]).empty()) ++leading;
  // The height follows the first paragraph, the lines before the first blank one, kept within 4 to
  // 18 rows: two leading lines give 4 rows, thirty give 18.
  const int h = std::clamp(leading, 4, 18);

  const console::SavedRegion saved = SSCREEN(session);
  const int cursor_row = scr.cursor_row(), cursor_col = scr.cursor_col();
  const console::CursorShape shape = scr.cursor_shape();
  scr.SetCursorShape(console::CursorShape::kNone);
  const int R = scr.last_row();
  const console::Attr attr = session.Std(C_H);
  // The frame covers rows R - h - 3 to R - 1: the title on its first inner row, the h text rows
  // from R - h - 1 to R - 2.
  scr.Box(R - h - 3, 0, R - 1, scr.last_col(), console::kFrameSingle, attr, true);
  scr.Write(R - h - 2, 2, PadCenter("P O M O C", width), attr);
  CMT(session, console::Text("Strzałki - przewijanie, Esc - wyjście"));

  // The highest top row that still fills the window, so scrolling stops with the last line on the
  // bottom row; 0 when all lines fit.
  const int last_top = std::max(0, static_cast<int>(lines.size()) - h);
  int top = 0;
  while (true) {
    for (int r = 0; r < h; ++r) {
      const size_t n = static_cast<size_t>(top + r);
      scr.Write(R - h - 1 + r, 2, PadRight(n < lines.size() ? lines[n] : "", width), attr);
    }
    // Keys other than Esc and the scroll keys just redraw the same page.
    const int k = session.console().ReadKey();
    if (k == console::key::kEsc) break;
    if (k == console::key::kUp) top = std::max(0, top - 1);
    else if (k == console::key::kDown) top = std::min(last_top, top + 1);
    else if (k == console::key::kPgUp) top = std::max(0, top - h);
    else if (k == console::key::kPgDn) top = std::min(last_top, top + h);
    else if (k == console::key::kHome || k == console::key::kCtrlPgUp) top = 0;
    else if (k == console::key::kEnd || k == console::key::kCtrlPgDn) top = last_top;
  }
  RSCREEN(session, &saved);
  scr.SetCursor(cursor_row, cursor_col);
  scr.SetCursorShape(shape);
}

}  // namespace shell
