// The listing under the record list window and the register window: the
// records of the selected table within a scope drawn page by page through
// the list's display procedure, the table's position being the highlighted
// record, and the moves of the cursor keys, the wheel and the mouse.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "console/screen.h"
#include "util/record_list.h"
#include "xbase/expr.h"
#include "xbase/table.h"

namespace util {

class ListPager {
 public:
  // Publishes the window's variables (private to the caller's frame).
  ListPager(shell::Session& session, xb::Table* table, const ListWindow& w);

  // The record list window: opens and runs the key loop.
  int Run();

  // Places the list: the current record stays current unless it is out of
  // scope (then the first of the scope).  Without a record in scope: false,
  // and nothing drawn unless `allow_empty` (then the area is cleared).
  bool Open(bool allow_empty);

  // --- scope
  bool InScope();
  bool GoFirst();
  bool Step(int dir);
  int Steps(int dir, int n);
  void GoLast();

  // --- drawing
  int RowOf(int slot) const { return top_ + slot * lin_; }
  int LastListRow() const { return RowOf(il_) - 1; }
  void ClearSlot(int slot);
  void Display(int slot, bool highlighted);
  void Highlight();
  // Draws the record of the highlighted row plainly again.
  void Plain();
  // Draws the page on which the current record stands on row pr() (or as
  // near to it as the records before it allow), the table staying on it.
  void DrawPage();

  // --- moves
  void Down();
  void Up();
  void PageDown();
  void PageUp();
  void Home();
  void End();
  void Click(int row, int col);
  // Up, Down, PgUp, PgDn, Home, End, the wheel and a click in the list;
  // false for any other event.
  bool Move(const console::Event& e);

  int pr() const { return pr_; }
  void set_pr(int pr) { pr_ = pr; }
  int shown() const { return shown_; }
  int il() const { return il_; }
  int lines() const { return lin_; }
  int left() const { return left_; }
  int right() const { return right_; }

 private:
  bool KeyInScope();
  void Marker(int row, bool shown, uint8_t mark, const console::Cell& saved);
  void Help(int k);
  void Tab();
  void Publish();
  void Notice(std::string_view utf8);

  shell::Session& s_;
  xb::Table* t_;
  const ListWindow& w_;
  int top_, left_, bottom_, right_;
  int lin_ = 1, il_ = 1;
  int pr_ = 0;
  int shown_ = 0;
  std::optional<xb::Expr> key_;
  std::optional<xb::Expr> end_;
  console::Cell first_border_, last_border_;
};

}  // namespace util
