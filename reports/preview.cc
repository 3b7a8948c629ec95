// "Ekran": the list on the screen, a page of records at a time, with the
// preview's menu bar on row 2 (between the frame and the work area).

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/text.h"
#include "data/work_areas.h"
#include "reports/output.h"
#include "reports/wydruk_internal.h"
#include "shell/alert.h"
#include "shell/frame.h"
#include "session/session.h"
#include "xbase/cp852.h"

namespace reports {

using console::Text;
namespace key = console::key;

namespace {

constexpr int kBarRow = 2;
constexpr int kMarkerCol = 79;

// Indexed by PreviewLayout::Item; in Run the first character of each name is the key that chooses
// it.
const char* const kItemNames[PreviewLayout::kItems] = {
    "Następny_ekr", "Poprzedni_ekr", "1-szy", "Ostatni", "Szukaj", "Grupa", "Zakończ_przeglądanie",
};

class Preview {
 public:
  Preview(shell::Session& session, xb::Table* table, const PreviewLayout& layout)
      : s_(session), table_(table), layout_(layout) {
    // The page keeps at least one row even when last_row lies above first_row, and lines_per_page
    // can only shrink it to the rows available, not grow it.
    first_ = std::clamp(layout.first_row, 0, session.screen().last_row());
    const int rows = std::max(1, std::min(layout.last_row, session.screen().last_row()) - first_ + 1);
    per_page_ = layout.lines_per_page > 0 ? std::min(layout.lines_per_page, rows) : rows;
    for (int i = 0; i < PreviewLayout::kItems; ++i) {
      // Items switched off are left out of the bar, so chosen_ indexes items_, not Item.
      if (layout.item_on[i]) items_.push_back(i);
    }
  }

  void Run();

 private:
  bool InGroup() {
    // Without a group every record before end of file is in; with one, the current key in the
    // table's order must start with the prefix.
    if (group_.empty() || table_->Eof()) return !table_->Eof();
    const xb::Result<std::string> k = table_->CurrentKey(table_->Order());
    return k.ok() && k->compare(0, group_.size(), group_) == 0;
  }
  // Moves `n` records in the group (negative: back); false when it ran out.
  bool Move(int n) {
    const int step = n < 0 ? -1 : 1;
    for (int i = 0; i != n; i += step) {
      // The first step that fails, reaches an end of the file or leaves the group gives false, so
      // callers can tell that a page ended short.
      if (!table_->Skip(step).ok() || table_->Eof() || table_->Bof() || !InGroup()) return false;
    }
    return true;
  }
  void GoFirst() {
    if (group_.empty()) (void)table_->GoTop();
    else (void)table_->SeekRaw(group_, true);
  }
  void GoLast() {
    if (group_.empty()) (void)table_->GoBottom();
    else (void)table_->SeekRaw(group_, true, true);
  }
  uint32_t First() {
    GoFirst();
    // 0 means there is nothing to show: an empty table or a group with no matching key.
    return InGroup() ? table_->RecNo() : 0;
  }
  uint32_t LastPageTop() {
    GoLast();
    if (!InGroup()) return 0;
    uint32_t top = table_->RecNo();
    // Walks back at most per_page_ - 1 records, so the last page is full when the group has enough
    // records; with per_page_ 21 and 5 records, the first of the 5 becomes the top.
    for (int i = 1; i < per_page_ && Move(-1); ++i) top = table_->RecNo();
    return top;
  }

  void Draw();
  void DrawBar();
  // One record down (1) or up (-1).
  void Scroll(int step) {
    // Draw's flags tell whether a record lies past the edge of the page; without one only a
    // message is given.
    if (!(step > 0 ? below_ : above_)) {
      Say(step > 0 ? "Koniec zbioru." : "Początek zbioru.");
      return;
    }
    (void)table_->GoTo(top_);
    if (Move(step)) top_ = table_->RecNo();
  }
  void Say(std::string_view utf8) {
    shell::CMT(s_, Text(utf8));
    s_.console().Bell();
    // Run clears the message line on the next key.
    message_ = true;
  }
  // Returns false when the preview is to end.
  bool Act(int item);
  void Search(bool group);

  shell::Session& s_;
  xb::Table* table_;
  PreviewLayout layout_;
  int first_ = 3;
  int per_page_ = 1;
  std::vector<int> items_;
  size_t chosen_ = 0;
  uint32_t top_ = 0;
  bool above_ = false;
  bool below_ = false;
  uint32_t after_ = 0;  // the record after the page
  bool message_ = false;
  std::string group_;   // key prefix of the group shown; empty for all
};

void Preview::DrawBar() {
  console::Screen& scr = s_.screen();
  scr.Clear(kBarRow, 0, kBarRow, scr.last_col(), s_.Std(shell::C_S));
  int col = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string name = Text(kItemNames[items_[i]]);
    col = scr.Write(kBarRow, col, name, i == chosen_ ? s_.Enh(shell::C_S) : s_.Std(shell::C_S)) + 1;
  }
}

void Preview::Draw() {
  console::Screen& scr = s_.screen();
  const int last = first_ + per_page_ - 1;
  scr.Clear(first_, 0, last, scr.last_col(), s_.Std(shell::C_S));
  (void)table_->GoTo(top_);
  int shown = 0;
  if (top_ != 0 && InGroup()) {
    do {
      // One ELIN call per record, with its screen row as the argument, while the table stands on
      // that record.
      CallList(s_, "ELIN", {xb::Value::Num(first_ + shown)});
      ++shown;
    } while (shown < per_page_ && Move(1));
  }
  // Only a full page can have a next one; the record that follows becomes the top of the next
  // page.
  below_ = shown == per_page_ && Move(1);
  after_ = below_ ? table_->RecNo() : 0;
  (void)table_->GoTo(top_);
  // Stepping back moves the pointer, so it is put back on top_ below for the list's callbacks.
  above_ = top_ != 0 && Move(-1);
  scr.Write(first_, kMarkerCol, above_ ? Text("«") : " ", s_.Std(shell::C_S));
  scr.Write(last, kMarkerCol, below_ ? Text("»") : " ", s_.Std(shell::C_S));
  if (top_ != 0) (void)table_->GoTo(top_);
}

void Preview::Search(bool group) {
  // Seeking needs an index order; order 0 has none.
  if (table_->Order() == 0) {
    Say("Zbiór nie jest uporządkowany - nie ma czego szukać.");
    return;
  }
  shell::TextEntry entry;
  entry.width = 20;
  entry.upper = false;
  entry.allow_empty = group;
  entry.proposal = group ? group_ : std::string();
  const std::optional<std::string> text =
      shell::AskText(s_, Text(group ? "Grupa: początek klucza;(pusty - całe zestawienie)" : "Szukaj:"), entry);
  if (!text) return;
  if (group) {
    const std::string previous = group_;
    group_ = *text;
    const uint32_t first = First();
    // A prefix that matches nothing keeps the previous group, so the page still has records.
    if (first == 0) {
      group_ = previous;
      Say("Brak pozycji.");
      return;
    }
    top_ = first;
    return;
  }
  (void)table_->SeekRaw(*text, true);
  // A key found outside the current group counts as not found, so a search stays within the group.
  if (table_->Eof() || !InGroup()) {
    Say("Nie znaleziono.");
    return;
  }
  top_ = table_->RecNo();
}

bool Preview::Act(int item) {
  switch (item) {
    case PreviewLayout::kNext:
      if (!below_) Say("Koniec zbioru.");
      else top_ = after_;
      break;
    case PreviewLayout::kPrevious:
      if (!above_) {
        Say("Początek zbioru.");
      } else {
        (void)table_->GoTo(top_);
        // A move back by a whole page that runs into the start lands on the first page instead.
        if (!Move(-per_page_)) {
          top_ = First();
        } else {
          top_ = table_->RecNo();
        }
      }
      break;
    case PreviewLayout::kFirst: top_ = First(); break;
    case PreviewLayout::kLast: top_ = LastPageTop(); break;
    case PreviewLayout::kSearch: Search(false); break;
    case PreviewLayout::kGroup: Search(true); break;
    case PreviewLayout::kEnd: return false;
  }
  return true;
}

void Preview::Run() {
  top_ = First();
  if (top_ == 0) {
    shell::CZEKAJ(s_, Text("Brak pozycji."));
    return;
  }
  while (true) {
    Draw();
    DrawBar();
    const int k = s_.console().ReadKey();
    // A message from the previous action stays until the next key is pressed.
    if (message_) {
      shell::CMT(s_, "");
      message_ = false;
    }
    if (k == key::kEsc) return;
    if (k == key::kLeft && chosen_ > 0) --chosen_;
    else if (k == key::kRight && chosen_ + 1 < items_.size()) ++chosen_;
    else if (k == key::kEnter && !items_.empty()) {
      if (!Act(items_[chosen_])) return;
    } else if (k == key::kPgDn) Act(PreviewLayout::kNext);
    else if (k == key::kPgUp) Act(PreviewLayout::kPrevious);
    else if (k == key::kHome) Act(PreviewLayout::kFirst);
    else if (k == key::kEnd) Act(PreviewLayout::kLast);
    else if (k == key::kDown) Scroll(1);
    else if (k == key::kUp) Scroll(-1); else if (k >= 32 && k < 256) {
      // The first character of an item chooses it, as in the menus.
      const unsigned char typed = xb::cp852::Upper(static_cast<unsigned char>(k));
      for (size_t i = 0; i < items_.size(); ++i) {
        const std::string name = Text(kItemNames[items_[i]]);
        // Both the key and the item's first byte are compared in CP852 upper case, so either case
        // chooses; the first match wins.
        if (xb::cp852::Upper(static_cast<unsigned char>(name[0])) != typed) continue;
        chosen_ = i;
        if (!Act(items_[i])) return;
        break;
      }
    }
  }
}

}  // namespace

void PreviewList(shell::Session& session) {
  PreviewLayout& layout = Output(session).preview;
  layout = PreviewLayout{};
  xb::Table* table = data::Areas(session).current();
  // ENAG runs before the table check, so the list's set-up happens even when no table is current.
  CallList(session, "ENAG", {});
  if (!table) {
    shell::CZEKAJ(session, Text("Brak pozycji."));
    return;
  }
  // Preview takes the layout as ENAG left it.
  Preview(session, table, layout).Run();
}

}  // namespace reports
