// EWIDTAB: the window that lists the records of the selected table, in its
// current order, within a scope, one display procedure call per record
// ("Ds_" + name), with the caller's key procedure consulted after every
// key.  UWAGA: a notice on the bottom row.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "xbase/value.h"

namespace shell {
class Session;
}

namespace util {

struct ListWindow {
  int top = 0, left = 0, bottom = 0, right = 0;  // the list area
  xb::Value scope_start = xb::Value::Char("");  // S_F: "" the whole table
  std::string scope_end = ".T.";                 // E_F
  std::string name;                              // NT
  std::string key_procedure;                     // FUN_U, "" none
  int start_row = 0;                             // PR
  bool frame = true;                             // F_RAM
  std::string heading;                           // NAGL
  bool help_line = false;                        // MEN
  bool search = false;
  int search_length = 0;
  int search_column = 0;
  int rows_per_record = 1;                       // X_LIN
  std::string help_key;
  // Tab / Alt+F1 without PodTab.
  std::function<void(shell::Session&)> extra;
  bool in_dialog = false;
};

// 0 left with Esc, 1 selected, or the key procedure's other result.
int EWIDTAB(shell::Session& session, const ListWindow& window);

void UWAGA(shell::Session& session, std::string_view text);

void ConnectRecordList(shell::Session& session);

}  // namespace util
