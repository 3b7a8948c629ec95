/*
 * Runs a register: a record list with a menu on its bottom row for browsing, searching, adding,
 * updating, deleting and printing. RegisterRun pairs a ListPager with that menu. Run calls the
 * "nag" role, opens the list, and then loops through Choose, STARTFUN, the action and ENDFUN until
 * Esc or Zakończ. Actions reach the caller through role functions named by a prefix plus the
 * register code. Changes to a table of the data set go through a RepairJournal opened on first use
 * and are reported to a ChangeRegister; work tables are changed directly.
 */
#include "util/register_window.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/text.h"
#include "data/locking.h"
#include "data/open.h"
#include "data/repair_journal.h"
#include "data/work_areas.h"
#include "reports/output.h"
#include "reports/wydruk.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/frame.h"
#include "shell/help.h"
#include "shell/login.h"
#include "shell/menu.h"
#include "util/change_register.h"
#include "util/list_pager.h"
#include "xbase/expr.h"
#include "xbase/table.h"

namespace util {

namespace key = console::key;
using xb::Value;

namespace {

// The menu row of a register when the frame names none (MW_LINIA).
constexpr int kRegisterMenuRow = 23;
// The small menu of the deletion question.
constexpr int kDeletionRow = 3;
// The row and column of the deletion question's small menu.
constexpr int kDeletionCol = 65;

// Items are numbered from kSzukaj to kZakoncz and index this table as item - 1, so its order must
// follow that numbering. The first letter of each text serves both as the item's hot key and as
// the action letter passed to STARTFUN and ENDFUN.
struct RegisterMenuItem {
  const char* text;  // UTF-8
  const char* help_key;
};
const RegisterMenuItem kRegisterItems[] = {
    {"Szukaj", "_L_SZUKAJ"},   {"Następny", "_L_NASTĘPN"}, {"Poprzedni", "_L_POPRZED"}, {"Dopisz", "_L_DOPISZ"},
    {"Aktualizuj", "_L_AKTUALI"}, {"Kasuj", "_L_KASUJ"},  {"Grupa", "_L_GRUPA"},       {"Wydrukuj", "_L_WYDRUKU"},
    {"F-spec", "_L_F-SPEC"},   {"Zakończ", "_L_ZAKOŃCZ"},
};

// One open register window.
class RegisterRun {
 public:
  // data_set_table_ is true when the alias belongs to the data set, and only then are changes
  // journalled and registered. MW_LINIA keeps an outer numeric value, else row 23, and is made
  // private along with the window's other state variables.
  RegisterRun(shell::Session& s, xb::Table* t, const Register& reg, const ListWindow& w)
      : s_(s), t_(t), reg_(reg), pager_(s, t, w), data_set_table_(data::DataSetTableId(s, t->alias()) != 0) {
    // A work table's changes are nobody's data: neither journalled nor
    // registered.
    if (data_set_table_) changes_ = std::make_unique<ChangeRegister>(s);
    const Value row = s.vars().Get("MW_LINIA");
    menu_row_ = row.is_num() ? static_cast<int>(row.num()) : kRegisterMenuRow;
    s.vars().Private("MW_LINIA", Value::Num(menu_row_));
    s.vars().Private("F", Value::Char(" "));
    s.vars().Private("MW_K", Value::Num(1));
    s.vars().Private("WSK_REPL", Value::Logical(false));
    s.vars().Private("WSK_KON", Value::Logical(true));
  }
  // Closes the journal if a change opened one; the returned status is not checked.
  ~RegisterRun() {
    if (journal_) (void)journal_->Close();
  }

  void Run();

 private:
  std::vector<int> Items();
  // The item chosen on the menu row; 0 after Esc.
  int Choose(const std::vector<int>& items);
  void DrawMenu(const std::vector<int>& items, int current);
  void Hint(std::string_view what);
  bool Role(std::string_view prefix, std::vector<Value> args, Value* result = nullptr);
  bool Valid(const char* mode);
  void SetAction(const char* letter) { s_.vars().Set("F", Value::Char(letter)); }
  // Draws the page again, or the empty list when nothing is left in scope.
  void Redraw();
  void NextPage(int dir);

  void Add();
  void Update();
  void Delete();
  void Print();
  void Special();

  // The journal of this window's hand changes; nullptr for a work table.
  // False (with the reason shown) when a table of the data set has none.
  bool Journal(data::RepairJournal** journal);
  // A record for the form's values: a deleted one taken back, or a new
  // one; current and locked.
  bool NewRecord();
  // Saves the form (role 6) into the current, locked record.
  bool Save(const char* mode, std::vector<Value>* before, std::vector<Value>* after);
  bool Erase();
  bool Failed(const xb::Status& status);
  std::vector<Value> Values();

  shell::Session& s_;
  xb::Table* t_;
  const Register& reg_;
  ListPager pager_;
  const bool data_set_table_;
  std::unique_ptr<ChangeRegister> changes_;
  std::unique_ptr<data::RepairJournal> journal_;
  int menu_row_ = kRegisterMenuRow;
  // The menu starts on Następny; Choose falls back to the first item when this one is not offered.
  int chosen_ = kNastepny;
};

// Role functions are named prefix + register code. Returns false when the register has no such
// function, and *result is then left untouched.
bool RegisterRun::Role(std::string_view prefix, std::vector<Value> args, Value* result) {
  const shell::Callback* fn = s_.callbacks().Find(std::string(prefix) + reg_.code);
  if (!fn) return false;
  const Value r = (*fn)(s_, args);
  if (result) *result = r;
  return true;
}

// A missing Sp_ function, or one that returns anything other than a logical, accepts the form.
bool RegisterRun::Valid(const char* mode) {
  Value ok;
  return !Role("Sp_", {Value::Char(mode)}, &ok) || !ok.is_logical() || ok.logical();
}

// This module's start hook (STARTEWID) keeps "Szukaj" for the lots
// register only, and no register offers "Grupa" or "F-spec".
std::vector<int> RegisterRun::Items() {
  // Without user right 4, the add, update and delete items are left out.
  const bool writes = s_.hooks().user_right(4);
  std::vector<int> items;
  for (int i = kSzukaj; i <= kZakoncz; ++i) {
    if (!writes && (i == kDopisz || i == kAktualizuj || i == kKasuj)) continue;
    if (i == kGrupa || i == kFSpec) continue;
    if (i == kSzukaj && reg_.code != "KMPX") continue;
    items.push_back(i);
  }
  return items;
}

void RegisterRun::DrawMenu(const std::vector<int>& items, int current) {
  console::Screen& scr = s_.screen();
  scr.Clear(menu_row_, 0, menu_row_, scr.last_col(), s_.Std(shell::C_S));
  int col = 0;
  for (int item : items) {
    const std::string text = console::Text(kRegisterItems[item - 1].text);
    // Items are written one space apart starting at column 0, and the row stops at the first item
    // that does not fit. "Szukaj", six wide, puts the next item at column 7.
    if (col + static_cast<int>(text.size()) > scr.last_col() + 1) break;
    scr.Write(menu_row_, col, text, item == current ? s_.Std(shell::C_I1) : s_.Std(shell::C_S));
    col += static_cast<int>(text.size()) + 1;
  }
}

int RegisterRun::Choose(const std::vector<int>& items) {
  console::Console& con = s_.console();
  if (std::find(items.begin(), items.end(), chosen_) == items.end()) chosen_ = items.front();
  while (true) {
    pager_.Highlight();
    DrawMenu(items, chosen_);
    const std::optional<console::Event> e = con.ReadEvent();
    if (!e || e->type == console::EventType::kResize) continue;
    if (e->type == console::EventType::kMouse &&
        (e->code == key::kMouseMove || e->code == key::kLeftUp || e->code == key::kRightUp)) {
      continue;
    }
    pager_.Plain();
    const auto at = std::find(items.begin(), items.end(), chosen_);
    const size_t pos = static_cast<size_t>(at - items.begin());
    const int k = e->code;
    // A click on the menu row is matched against the same layout DrawMenu uses; a click between
    // items is ignored.
    if (e->type == console::EventType::kMouse && k == key::kLeftDown && e->row == menu_row_) {
      int col = 0;
      for (int item : items) {
        const int width = static_cast<int>(console::Text(kRegisterItems[item - 1].text).size());
        if (e->col >= col && e->col < col + width) return chosen_ = item;
        col += width + 1;
      }
      continue;
    }
    // Browsing keys and list clicks move the list while the menu stays open.
    if (pager_.Move(*e)) continue;
    if (e->type == console::EventType::kMouse) continue;
    if (k == key::kEsc) return 0;
    if (k == key::kEnter) return chosen_;
    // Left and Right wrap around. With five items, Left on the first (pos 0) gives (0 + 5 - 1) % 5
    // = 4, the last item.
    if (k == key::kLeft) chosen_ = items[(pos + items.size() - 1) % items.size()];
    else if (k == key::kRight) chosen_ = items[(pos + 1) % items.size()];
    else if (k == key::F(10)) {
      // F10 calls Str_ with "S" and then redraws the page, which the role function may have
      // changed.
      Role("Str_", {Value::Char("S")});
      pager_.DrawPage();
    } else if (k == key::kF1) {
      // A per-register help key at index chosen_ - 1 takes precedence over the item's default key.
      const std::string help = reg_.help_keys.size() >= static_cast<size_t>(chosen_) &&
                                       !reg_.help_keys[static_cast<size_t>(chosen_ - 1)].empty()
                                   ? reg_.help_keys[static_cast<size_t>(chosen_ - 1)]
                                   : console::Text(kRegisterItems[chosen_ - 1].help_key);
      if (auto item = s_.help().Lookup(help)) shell::ShowLongHelp(s_, *item);
    } else if (k > 0 && k < 256) {
      // A key below 256 picks the first offered item whose text starts with that letter; the
      // assignment also remembers the item for the next call.
      const char letter = static_cast<char>(std::toupper(k));
      for (int item : items) {
        if (kRegisterItems[item - 1].text[0] == letter) return chosen_ = item;
      }
    }
  }
}

void RegisterRun::Hint(std::string_view what) {
  console::Screen& scr = s_.screen();
  scr.Clear(menu_row_, 0, menu_row_, scr.last_col(), s_.Std(shell::C_S));
  // Esc is written in the enhanced colour at column 1, and the hint text from column 5.
  scr.Write(menu_row_, 1, "Esc", s_.Enh(shell::C_S));
  scr.Write(menu_row_, 5, console::Text(what), s_.Std(shell::C_S));
}

void RegisterRun::Redraw() {
  // After a change the current record may have left the scope; Open(true) then finds the first
  // record of the scope or clears the list.
  if (pager_.InScope()) pager_.DrawPage();
  else pager_.Open(true);
}

// The page after the last shown record, or the page before the first; at
// the end of the scope the list stays.
void RegisterRun::NextPage(int dir) {
  const uint32_t rec = t_->RecNo();
  // Forward: move to the last shown slot and step once more, so the new page starts after the old
  // one. Backward: move to the top slot, step back once, then step back il_ - 1 more, so that
  // record ends the new page. With pr_ 0, DrawPage puts the current record on top. At either end
  // the earlier record is restored and a notice is shown.
  if (dir > 0) pager_.Steps(1, pager_.shown() - 1 - pager_.pr());
  else pager_.Steps(-1, pager_.pr());
  if (!pager_.Step(dir)) {
    (void)t_->GoTo(rec);
    UWAGA(s_, console::Text(dir > 0 ? "Koniec zbioru." : "Początek zbioru."));
    return;
  }
  if (dir < 0) pager_.Steps(-1, pager_.il() - 1);
  pager_.set_pr(0);
  pager_.DrawPage();
}

void RegisterRun::Run() {
  // Run keeps this order: the "nag" role before the list opens, Str_ with "M" after it, and the
  // menu items fixed once for the whole run.
  Role("nag", {});
  pager_.Open(true);
  Role("Str_", {Value::Char("M")});
  const std::vector<int> items = Items();
  while (true) {
    SetAction(" ");
    // A false WSK_KON is set back to true, and the loop starts over before the menu is shown.
    if (!s_.vars().Logical("WSK_KON", true)) {
      s_.vars().Set("WSK_KON", Value::Logical(true));
      continue;
    }
    const int item = Choose(items);
    s_.vars().Set("MW_K", Value::Num(item));
    // Esc gives the letter "Z", the same as Zakończ. STARTFUN hears it even when the window then
    // closes, while ENDFUN is not called for the closing choice.
    const std::string letter =
        item == 0 ? std::string("Z") : std::string(1, kRegisterItems[item - 1].text[0]);
    if (const shell::Callback* hook = s_.callbacks().Find("STARTFUN")) {
      std::vector<Value> args = {Value::Char(letter)};
      (*hook)(s_, args);
    }
    if (item == 0 || item == kZakoncz) break;
    // Update and delete need a record that is shown and in scope; adding does not. Any other item
    // goes to custom_actions first, and a true result there means the item was handled.
    const bool shows_record = pager_.shown() > 0 && pager_.InScope();
    if (item == kDopisz) Add();
    else if (item == kAktualizuj) {
      if (shows_record) Update();
    } else if (item == kKasuj) {
      if (shows_record) Delete();
    } else if (reg_.custom_actions && reg_.custom_actions(s_, item)) {
    } else if (item == kNastepny || item == kPoprzedni) {
      SetAction(item == kNastepny ? "N" : "P");
      NextPage(item == kNastepny ? 1 : -1);
    } else if (item == kSzukaj) {
      SetAction("S");
      // Szuk gets the current slot's row. Afterwards pr_ 0 redraws the page with the found record
      // on top.
      Role("Szuk", {Value::Num(pager_.RowOf(pager_.pr())), Value::Char("S")});
      pager_.set_pr(0);
      Redraw();
    } else if (item == kGrupa) {
      SetAction("G");
      Role("grup", {});
      if (!pager_.InScope()) pager_.GoFirst();
      Redraw();
    } else if (item == kWydrukuj) {
      SetAction("W");
      Print();
    } else if (item == kFSpec) {
      SetAction("F");
      Special();
    }
    if (const shell::Callback* hook = s_.callbacks().Find("ENDFUN")) {
      std::vector<Value> args = {Value::Char(letter)};
      (*hook)(s_, args);
    }
  }
  s_.screen().Clear(menu_row_, 0, menu_row_, s_.screen().last_col(), s_.Std(shell::C_S));
}

void RegisterRun::Print() {
  const console::SavedRegion screen = shell::SSCREEN(s_);
  const uint32_t rec = t_->RecNo();
  // ZBS tells the report which register it is printing. The record and the screen are restored
  // afterwards.
  s_.vars().Private("ZBS", Value::Char(reg_.code));
  reports::WYDRUK(s_);
  (void)t_->GoTo(rec);
  shell::RSCREEN(s_, &screen);
}

void RegisterRun::Special() {
  std::vector<std::string> labels;
  std::vector<const SpecialFunction*> offered;
  const int level = shell::USER_LEVEL(s_);
  for (const SpecialFunction& f : reg_.special) {
    // Functions above the user's level are not offered. The pick list's choice is 1-based and
    // indexes the offered functions; a choice of 0 or less runs nothing.
    if (f.level > level) continue;
    labels.push_back(f.label);
    offered.push_back(&f);
  }
  if (offered.empty()) {
    shell::MYALERT(s_, console::Text("Nie posiadasz uprawnień do funkcji specjalnych!"));
    return;
  }
  const int choice = shell::MYALERT(s_, console::Text("Funkcje specjalne"), labels, shell::PickList{});
  if (choice > 0) offered[static_cast<size_t>(choice - 1)]->action(s_);
  Redraw();
}

// --- changes ----------------------------------------------------------------

bool RegisterRun::Journal(data::RepairJournal** journal) {
  *journal = nullptr;
  // Work tables change without a journal: *journal stays nullptr and the result is true. For
  // data-set tables, the journal is opened on first use and kept until the window closes; an open
  // failure is shown and returns false.
  if (!data_set_table_) return true;
  if (!journal_) {
    auto opened = data::RepairJournal::Open(s_, reg_.code, data::JournalMode::kApply);
    if (!opened.ok()) return Failed(opened.status());
    journal_ = std::move(*opened);
  }
  *journal = journal_.get();
  return true;
}

bool RegisterRun::Failed(const xb::Status& status) {
  // Returns whether the status is ok and shows the reason otherwise, so callers can return its
  // result directly.
  if (status.ok()) return true;
  shell::MYALERT(s_, console::Text("Zmiana nie została zapisana.;") + data::ReasonText(status));
  return false;
}

std::vector<Value> RegisterRun::Values() {
  std::vector<Value> values;
  // One value per field, in field order, for the before and after images passed to ChangeRegister.
  for (size_t i = 0; i < t_->fields().size(); ++i) values.push_back(t_->Get(static_cast<int>(i)));
  return values;
}

bool RegisterRun::NewRecord() {
  data::RepairJournal* journal = nullptr;
  if (!Journal(&journal)) return false;
  // Deleted records are made visible for this search, and the setting is put back before anything
  // else happens. The walk from the top takes the first deleted record it can lock and stops at
  // the first live one.
  if (reg_.reuse_deleted) {
    xb::Settings& settings = xb::GetSettings();
    const bool hidden = settings.deleted_hidden;
    settings.deleted_hidden = false;
    uint32_t reused = 0;
    if (t_->GoTop().ok()) {
      while (!t_->Eof() && t_->Deleted()) {
        auto locked = t_->LockRecord(t_->RecNo());
        if (locked.ok() && *locked) {
          reused = t_->RecNo();
          break;
        }
        if (!t_->Skip(1).ok()) break;
      }
    }
    settings.deleted_hidden = hidden;
    if (reused != 0) {
      // The record is recalled through the journal or directly; without a journal, CZYSCREK must
      // also succeed. On failure the lock is released. On success the record stays locked for
      // Save, and Add releases it afterwards.
      const xb::Status recalled = journal ? journal->Recall(*t_, reused) : t_->Recall();
      if (recalled.ok()) return t_->GoTo(reused).ok() && (journal || data::CZYSCREK(s_));
      (void)t_->UnlockRecord(reused);
      return Failed(recalled);
    }
  }
  // Work tables append with ADDREC; data-set tables append an empty record through the journal and
  // then go to it.
  if (!journal) return data::ADDREC(s_, true);
  auto added = journal->Append(*t_, {});
  if (!added.ok()) return Failed(added.status());
  return t_->GoTo(*added).ok();
}

// The role function writes the form into the record's buffer; for a table
// of the data set the fields it changed are taken back out of the buffer
// and written through the journal, so that the record on disk changes only
// together with its journal rows.
bool RegisterRun::Save(const char* mode, std::vector<Value>* before, std::vector<Value>* after) {
  data::RepairJournal* journal = nullptr;
  if (!Journal(&journal)) return false;
  const uint32_t recno = t_->RecNo();
  const size_t n = t_->fields().size();
  std::vector<std::string> old_bytes;
  // Raw bytes are taken before Rp_ runs, so changed fields can be found by comparing bytes.
  for (size_t i = 0; i < n; ++i) old_bytes.emplace_back(t_->FieldBytes(static_cast<int>(i)));
  *before = Values();
  Role("Rp_", {Value::Char(mode)});
  *after = Values();
  xb::Status saved;
  if (journal) {
    std::vector<data::RawValue> raw;
    for (size_t i = 0; i < n; ++i) {
      const std::string now(t_->FieldBytes(static_cast<int>(i)));
      // Unchanged fields are skipped. For a changed field, the new bytes are kept for ChangeRaw
      // and the buffer gets its old bytes back.
      if (now == old_bytes[i]) continue;
      raw.push_back({t_->fields()[i].name, now});
      (void)t_->PutRaw(static_cast<int>(i), old_bytes[i]);
    }
    saved = journal->ChangeRaw(*t_, recno, raw);
  }
  // Without a journal, GoTo and Commit save whatever Rp_ wrote into the buffer. WSK_REPL is set
  // whatever the outcome.
  if (saved.ok()) saved = t_->GoTo(recno);
  if (saved.ok()) saved = t_->Commit();
  s_.vars().Set("WSK_REPL", Value::Logical(true));
  return Failed(saved);
}

// A deleted record keeps nothing of what it held: its fields are blanked
// before it is marked, so that it sorts first and can be taken again.
bool RegisterRun::Erase() {
  data::RepairJournal* journal = nullptr;
  if (!Journal(&journal)) return false;
  const uint32_t recno = t_->RecNo();
  xb::Status erased;
  if (journal) {
    std::vector<data::FieldValue> blank;
    for (const xb::FieldDef& f : t_->fields()) {
      // Each field is blanked by type: numbers to 0, logicals to false, dates to Date(0), text and
      // other types to "", and memos are left as they are.
      switch (f.type) {
        case 'N':
        case 'F': blank.push_back({f.name, Value::Num(0)}); break;
        case 'L': blank.push_back({f.name, Value::Logical(false)}); break;
        case 'D': blank.push_back({f.name, Value::Date(0)}); break;
        case 'M': break;
        default: blank.push_back({f.name, Value::Char("")}); break;
      }
    }
    erased = journal->Change(*t_, recno, blank);
    if (erased.ok()) erased = journal->Delete(*t_, recno);
  } else {
    // Without a journal, the record is deleted only when CZYSCREK succeeds.
    erased = data::CZYSCREK(s_) ? t_->Delete() : xb::Status();
  }
  if (erased.ok()) erased = t_->GoTo(recno);
  if (erased.ok()) erased = t_->Commit();
  return Failed(erased);
}

void RegisterRun::Add() {
  SetAction("D");
  Hint("- rezygnacja z dopisywania");
  const uint32_t remembered = t_->RecNo();
  uint32_t last_added = 0;
  // The form goes on the row after the last shown record; a full page
  // moves up by one record to make room.
  int slot = pager_.shown() > 0 ? pager_.shown() : 0;
  // With a full page, moves to the last shown record and redraws it on slot il_ - 2, which frees
  // the bottom slot for the form. With 16 slots, for example, the last record moves to slot 14 and
  // the form goes on slot 15.
  const auto make_room = [this, &slot] {
    if (slot < pager_.il()) return;
    pager_.Steps(1, pager_.shown() - 1 - pager_.pr());
    pager_.set_pr(std::max(0, pager_.il() - 2));
    pager_.DrawPage();
    slot = pager_.il() - 1;
    pager_.ClearSlot(slot);
  };
  make_room();
  // A refused form is offered again with what the operator typed.
  bool fresh = true;
  while (true) {
    // Us_ prepares a fresh form only at the start or after an accepted one, so a refused form
    // keeps the operator's values.
    if (fresh) Role("Us_", {Value::Char("D")});
    pager_.ClearSlot(slot);
    Role("Gt_", {Value::Num(pager_.RowOf(slot)), Value::Char("D")});
    // Esc while the form is being read ends adding.
    if (s_.console().LastKey() == key::kEsc) break;
    fresh = Valid("D");
    if (fresh) {
      if (!NewRecord()) break;
      std::vector<Value> before, after;
      const uint32_t recno = t_->RecNo();
      const bool saved = Save("D", &before, &after);
      (void)t_->UnlockRecord(recno);
      if (!saved) break;
      // Each saved record is reported and then drawn in the form's slot. The form moves one slot
      // down and scrolls the page when it runs out of slots.
      if (changes_) changes_->Added(*t_, recno);
      last_added = recno;
      pager_.ClearSlot(slot);
      pager_.Display(slot, false);
      ++slot;
      if (slot >= pager_.il()) {
        pager_.set_pr(std::max(0, pager_.il() - 2));
        pager_.DrawPage();
        slot = pager_.il() - 1;
        pager_.ClearSlot(slot);
      }
    }
    // When the Dopi variable exists, adding stops after one form.
    if (s_.vars().Exists("Dopi")) break;
  }
  (void)t_->GoTo(last_added != 0 ? last_added : remembered);
  // After adding, the table stays on the last added record, and pr_ is kept within the page.
  if (last_added != 0) pager_.set_pr(std::min(pager_.pr(), pager_.il() - 1));
  Redraw();
}

void RegisterRun::Update() {
  SetAction("A");
  Hint("- rezygnacja z aktualizacji");
  // If LOCKREC fails, the record is left unchanged and the page is only redrawn.
  if (!data::LOCKREC(s_, true, true)) {
    Redraw();
    return;
  }
  const uint32_t recno = t_->RecNo();
  while (true) {
    Role("Us_", {Value::Char("A")});
    Role("Gt_", {Value::Num(pager_.RowOf(pager_.pr())), Value::Char("A")});
    if (s_.console().LastKey() == key::kEsc) break;
    // A refused form is read again, and unlike in Add it starts again with Us_.
    if (!Valid("A")) continue;
    std::vector<Value> before, after;
    // The change is registered only after Save succeeded, and only for data-set tables.
    if (Save("A", &before, &after) && changes_) changes_->Updated(*t_, recno, before, after);
    break;
  }
  (void)t_->UnlockRecord(recno);
  (void)t_->GoTo(recno);
  Redraw();
}

void RegisterRun::Delete() {
  SetAction("K");
  if (!data::LOCKREC(s_, true, true)) {
    Redraw();
    return;
  }
  const uint32_t recno = t_->RecNo();
  // Only the first choice deletes, and only when Kas_ is missing or returns true or a non-logical
  // value.
  const int choice = shell::VACHOICE(s_, kDeletionRow, kDeletionCol, {"Kasowanie", "Rezygnacja"}, 2);
  Value allowed = Value::Logical(true);
  if (choice == 1 && (!Role("Kas_", {Value::Num(pager_.RowOf(pager_.pr())), Value::Char("K")}, &allowed) ||
                      !allowed.is_logical() || allowed.logical())) {
    // The deletion is registered before Erase blanks the fields.
    if (changes_) changes_->Deleted(*t_, recno);
    if (Erase()) {
      // The page goes on from the following record, or ends with the last.
      (void)t_->Skip(1);
      if (t_->Eof()) (void)t_->GoBottom();
    }
  }
  (void)t_->UnlockRecord(recno);
  Redraw();
}

}  // namespace

// Selects the register's alias when it is open; otherwise it lists whatever area is current, or
// shows nothing when there is none. The list is drawn without a frame.
void EWIDENGR(shell::Session& session, const Register& reg) {
  shell::Procedure proc(session, "EWIDENGR", __LINE__);
  data::WorkAreas& areas = data::Areas(session);
  if (!reg.alias.empty() && areas.Find(reg.alias) > 0) areas.Select(areas.Find(reg.alias));
  xb::Table* table = areas.current();
  if (table) {
    ListWindow w;
    w.top = reg.top, w.left = reg.left, w.bottom = reg.bottom, w.right = reg.right;
    w.scope_start = reg.scope_start;
    w.scope_end = reg.scope_end;
    w.name = reg.code;
    w.frame = false;
    w.rows_per_record = reg.rows_per_record;
    RegisterRun run(session, table, reg, w);
    run.Run();
  }
}

void PrintRegisterLine(shell::Session& session, const std::string& text) {
  const xb::Value lw = session.vars().Get("LW");
  // LW counts report lines from 1 and advances by one after each line.
  const int line = lw.is_num() ? static_cast<int>(lw.num()) : 1;
  reports::WINDEVPOS(session, line, 0);
  reports::WINDEVOUT(session, text);
  if (reports::Device* d = reports::Output(session).device) d->EndRow();
  session.vars().Set("LW", xb::Value::Num(line + 1));
}

}  // namespace util
