// EWIDENGR: the register window.  The records of a table are listed as in
// the record list window, and an action menu on one row offers searching,
// paging, adding, updating, deleting, printing and special functions.  What
// the register shows and how a record is edited comes from its role
// functions, found by name from the register code: Ds_ (a row), Szuk
// (search), grup (group), nag (headings), Str_ (start, F10), Us_ (the
// form's starting values), Gt_ (the one-line form), Sp_ (validation), Rp_
// (save into the current record), Kas_ (may it be deleted).  The window owns
// the locking and the bookkeeping of every change.
//
// A hand change of a table of the data set goes through the repair journal
// (one run per opening of the window, named after the register code), so
// the hand edits can be listed and taken back like any repair; it is also
// written to the change register "\QX\INSTAL\REJZMIA.dbf" when that file
// exists.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xbase/value.h"

namespace shell {
class Session;
}

namespace util {

// The items of the action menu, numbered as the register's help keys are.
enum RegisterItem : int {
  kSzukaj = 1, kNastepny, kPoprzedni, kDopisz, kAktualizuj, kKasuj, kGrupa, kWydrukuj, kFSpec, kZakoncz,
};

struct SpecialFunction {
  std::string label;  // CP852
  std::function<void(shell::Session&)> action;
  int level = 0;  // the lowest operator level it is offered to
};

struct Register {
  int top = 5, left = 1, bottom = 22, right = 78;  // the list area
  std::string alias;                                // the table, selected by its alias
  xb::Value scope_start = xb::Value::Char("");
  std::string scope_end = ".T.";
  std::string code;
  bool reuse_deleted = true;
  // Handles the items other than adding, updating and deleting: called with
  // the item's number, true when it did.
  std::function<bool(shell::Session&, int item)> custom_actions;
  int rows_per_record = 1;
  std::vector<std::string> help_keys;  // CP852, parallel to the items; the defaults when empty
  std::vector<SpecialFunction> special;
};

void EWIDENGR(shell::Session& session, const Register& reg);

// A line of a register's printout (its role functions Wnag/Wlin): at the
// print line LW of the output, which then moves on by one.
void PrintRegisterLine(shell::Session& session, const std::string& text);

}  // namespace util
