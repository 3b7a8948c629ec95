// The running module as one object: the console, the memory variables with
// their private frames, the colour strings, the module's identity, the
// installation directory, the procedure call stack, the callbacks found by
// name and the hooks through which later parts of the shell plug in.  Every
// procedure of the module receives it by reference; nothing of it lives in
// globals.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/color.h"
#include "console/console.h"
#include "session/operator_io.h"
#include "xbase/value.h"

namespace data {
class WorkAreas;
}
namespace reports {
struct OutputState;
struct PrintState;
}

namespace shell {

class HelpBook;
class Session;
struct DataSetState;
struct LoginState;
namespace form_internal {
struct FormState;
}

// The eight colour strings, by the names the screens use.
enum ColorName { C_S, C_1, C_I, C_I1, C_R, C_R1, C_K, C_H, kColorNames };

// The end of the program on its orderly path.  Thrown by the default
// end_program hook so that every scope between the place of the decision and
// main() closes what it holds; main() turns it into the exit code.
struct ProgramEnd {
  int code = 0;
};

// The end the system asked for, by SIGHUP (the terminal is gone or its
// input ended) or SIGTERM.  While a menu item's action runs, its waits for
// input answer Esc instead, so that it stops as the operator would stop it
// and leaves what it leaves then (a check notes in its report that it was
// stopped); the end is thrown at the next wait outside every action: a
// menu's, the start of work's, the error box's.  It passes wherever
// ProgramEnd passes; the main procedure then ends the work as the end
// through the menu does, without the question, and the exit code is 128 +
// the signal, as for a program the signal ended.
struct ExternalEnd : ProgramEnd {
  int signal = 0;
};

// What the module says about itself: the configuration namespace as this
// module fills it.
struct ModuleIdentity {
  std::string system_code = "MZ";         // GCFGNS
  std::string module_code = "MZKTL";      // GCFGNSS
  std::string title = "SKLAD-PRZEGLAD";   // GCFGNSSS
  std::string month_field;                // GCFGNSSSS, "M-C 94.01"
  std::string version = "810.034";        // GCFGINTERNAL
  std::string build_stamp = "18.12.14 15:10";
  std::string lib_version = "810.031";
  std::string lib_stamp = "19.06.25 10:55";
  // The suite's version, from the installation data; empty while unknown.
  std::string suite_version;
  int system_number = 5;  // the system number of help records and rights
};

// Memory variables visible by name.  Frame 0 holds the publics; every
// procedure scope pushes a frame for the privates it creates, which die with
// it.  A name is found in the newest frame that has it, so a called procedure
// sees its callers' privates (dynamic scope).  Names ignore letter case.
class Variables {
 public:
  Variables() : frames_(1) {}

  // PRIVATE: creates the variable (or replaces the one of that name) in the
  // newest frame, hiding any older one for the life of that frame.
  void Private(std::string_view name, xb::Value value);
  // PUBLIC: in frame 0, for the whole run.
  void Public(std::string_view name, xb::Value value);
  // Assignment: to the visible variable; when there is none, a new private
  // of the newest frame, as an undeclared assignment does.
  void Set(std::string_view name, xb::Value value);

  xb::Value* Find(std::string_view name);
  // Every visible variable once (the newest of its name), publics first:
  // what SAVE TO writes.
  std::vector<std::pair<std::string, xb::Value>> Visible() const;
  bool Exists(std::string_view name) { return Find(name) != nullptr; }
  // Nil when there is no such variable.
  xb::Value Get(std::string_view name);
  // A character variable's text, or `fallback` when it is absent or not text.
  std::string Text(std::string_view name, std::string_view fallback = {});
  bool Logical(std::string_view name, bool fallback = false);

  void PushFrame() { frames_.emplace_back(); }
  void PopFrame();
  size_t depth() const { return frames_.size(); }

 private:
  using Frame = std::vector<std::pair<std::string, xb::Value>>;
  static xb::Value* InFrame(Frame& frame, std::string_view upper_name);
  std::vector<Frame> frames_;
};

// Functions the module finds by name ("Ds_" + list name and the like, and
// the procedures that menu items run).  Arguments go by reference, so a
// callback may change them for its caller.  Names ignore letter case.
using Callback = std::function<xb::Value(Session&, std::vector<xb::Value>& args)>;

class Callbacks {
 public:
  void Register(std::string_view name, Callback fn);
  const Callback* Find(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }

 private:
  std::map<std::string, Callback> by_name_;
};

// One procedure on the call stack: its name and the line it is at.
struct CallFrame {
  std::string name;
  int line = 0;
};

// A registry value as the error report lists it.
struct RegistryValue {
  std::string name;   // full name under the suite's key, "USERS\DATA"
  std::string value;  // "?" for values that are not text
};

// Where later parts of the shell plug in.  Every hook has a default that
// lets the module run without that part.
struct Hooks {
  // STARTER(system, mode): the start of work; true only on its first call.
  // Unset: the module's own minimal start (environment, colours, hot keys).
  std::function<bool(Session&, int system, std::string_view mode)> starter;
  // SETDRVRGET("00_MAG", true): the choice of branch and data set at start.
  std::function<bool(Session&)> choose_data_set = [](Session&) { return true; };
  // What follows a chosen data set at start: the warehouse parameters
  // restored, the previous run's report and work tables deleted.
  std::function<void(Session&)> data_set_ready;
  // USER_RIGHT(n) and USER_STR() of the logged-in operator.
  std::function<bool(int)> user_right = [](int) { return true; };
  std::function<std::string()> user_str = [] { return std::string(" 0"); };
  // The operator's identifier and name (empty before a login).
  std::function<std::string()> user_ident = [] { return std::string(); };
  std::function<std::string()> user_name = [] { return std::string(); };
  // SETDRVRPATH(key): the directory of a key in the current data set as
  // the installation writes it, with its trailing backslash; "" before a
  // data set is chosen (files are then looked for in the current
  // directory).
  std::function<std::string(std::string_view key)> directory_path = [](std::string_view) { return std::string(); };
  // INFOPROGRAMU: the information panel under the main menu.
  std::function<void(Session&)> info_panel;
  // DBCLOSEANY: closes every table the module has open.
  std::function<void()> close_tables;
  // Removes the operator's logged-in entry of this module (end of work and
  // the fatal-error path).
  std::function<void()> logout;
  // The end of work (KONIECPRACY): the console window's position and font
  // stored before the question, and this process's entry in the register
  // of running modules removed once the module ends.
  std::function<void(Session&)> store_window;
  std::function<void(Session&)> unregister_module;
  // Lines of the error report that other parts know: the company name lines
  // of the data set, the operator's rights level, the active operators
  // ("number*identifier*name") and the values under the suite's registry key.
  std::function<std::vector<std::string>()> company_lines;
  std::function<std::string()> user_level;
  std::function<std::vector<std::string>()> active_users;
  std::function<std::vector<RegistryValue>()> registry_values;
  // One line per open table for the error report.
  std::function<std::vector<std::string>()> open_tables;
  // SETDRVRPATH(key): the directory of a directory key ("05_BA2") in the
  // current data set, "" when the data set has none.
  std::function<std::string(std::string_view key)> drive_path;
  // The last step of every orderly end.  The default throws ProgramEnd.
  std::function<void(int code)> end_program;
};

// A global hot key's action; receives the position of the current menu
// item (0 outside menus).
using HotKeyAction = std::function<void(Session&, int position)>;

class Session {
 public:
  // `root` is the installation root (platform/paths.h); the installation
  // directory is DIRINST mapped under it.
  Session(console::Console& console, std::string root);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  console::Console& console() { return console_; }
  console::Screen& screen() { return console_.screen(); }

  Variables& vars() { return vars_; }
  Callbacks& callbacks() { return callbacks_; }
  Hooks& hooks() { return hooks_; }
  ModuleIdentity& identity() { return identity_; }

  // --- colours
  // Sets the eight strings; each is parsed here, once.
  void SetColors(const std::array<std::string, kColorNames>& strings);
  const console::ColorSpec& color(ColorName name) const { return colors_[name]; }
  const std::string& color_text(ColorName name) const { return color_texts_[name]; }
  // The first (standard) and second (enhanced) pairs of a colour string.
  console::Attr Std(ColorName name) const { return colors_[name].standard.attr(); }
  console::Attr Enh(ColorName name) const { return colors_[name].enhanced.attr(); }

  // --- installation
  const std::string& root() const { return root_; }
  // DIRINST as the installation writes it, "\QX\INSTAL\".
  const std::string& dirinst() const { return dirinst_; }
  void set_dirinst(std::string dirinst) { dirinst_ = std::move(dirinst); }
  // The host path of a file in the installation directory; nothing when the
  // name would lead out of the root.
  std::optional<std::string> InstallFile(std::string_view name) const;

  // --- data set shown in the frame (chosen by later parts)
  std::string data_set_name;
  std::string branch_code;

  // --- call stack of the error report
  const std::vector<CallFrame>& call_stack() const { return stack_; }
  // The stack as it stood where the last exception began to unwind; empty
  // when none is pending.
  const std::vector<CallFrame>& fault_stack() const { return fault_stack_; }
  void ClearFaultStack() { fault_stack_.clear(); }
  // After a jump out of a fatal signal no scope between the fault and the
  // guard has closed: the guard takes the fault stack and drops those
  // scopes' call-stack entries and private frames by hand.
  struct Mark {
    size_t stack = 0;
    size_t frames = 0;
  };
  Mark mark() const { return Mark{stack_.size(), vars_.depth()}; }
  void CaptureFaultStack() { fault_stack_ = stack_; }
  void RewindTo(Mark mark);

  // --- global hot keys
  void SetHotKey(int key, HotKeyAction action);
  const HotKeyAction* HotKey(int key) const;
  void ClearHotKeys() { hot_keys_.clear(); }

  // --- help
  // The help book, opened on first use (defined with the book, in the
  // shell's help).
  HelpBook& help();

  // Set by the first start of work; every later call refuses.
  bool work_started = false;
  // The start-up key buffer: its characters are fed to menus one by one.
  std::string startup_keys;
  // Output of the print layer goes to this host file once the operator has
  // redirected it after a printer fault; empty for the printer.
  std::string print_file;
  // Open dialog windows: the menus' help line is not drawn while one has
  // the focus.
  int dialog_depth = 0;
  // Set while the run-time error handler runs: a fault then ends the
  // program at once.
  bool in_error_handler = false;
  // Menu item actions running; a menu opened by an item sets it back to 0
  // while it waits for a choice (see ExternalEnd).
  int actions_running = 0;

  // The work areas and the tables open in them; made by the data layer on
  // first use.
  std::shared_ptr<data::WorkAreas> work_areas;
  // The form reader's state and settings (insert mode, READEXIT, the pass
  // in progress); made by the form reader on first use.
  std::shared_ptr<form_internal::FormState> form_state;
  // The current data set and the logged-in operator; made by their parts
  // on first use.
  std::shared_ptr<DataSetState> data_set;
  std::shared_ptr<LoginState> login;
  // The output device of lists and the printer choice; made by the report
  // output on first use.
  std::shared_ptr<reports::OutputState> output;
  std::shared_ptr<reports::PrintState> printing;

  // How the code under the screens talks to whoever runs the module: the
  // console's dialogs, or a batch run's options and streams.  Set before
  // any procedure runs; asking for it unset is a fault of the program.
  OperatorIo& io();
  void set_io(std::shared_ptr<OperatorIo> io) { io_ = std::move(io); }

  // Closes every table and ends the program through the end_program hook.
  [[noreturn]] void EndProgram(int code);

 private:
  friend class Procedure;

  console::Console& console_;
  Variables vars_;
  Callbacks callbacks_;
  Hooks hooks_;
  ModuleIdentity identity_;
  std::array<console::ColorSpec, kColorNames> colors_{};
  std::array<std::string, kColorNames> color_texts_{};
  std::string root_;
  std::string dirinst_ = "\\QX\\INSTAL\\";
  std::vector<CallFrame> stack_;
  std::vector<CallFrame> fault_stack_;
  std::map<int, HotKeyAction> hot_keys_;
  // Shared, so that the session needs nothing of the book's definition.
  std::shared_ptr<HelpBook> help_;
  std::shared_ptr<OperatorIo> io_;
  // Waits answered Esc since the end was asked for.
  int esc_answers_ = 0;
};

// A procedure's scope: names it on the call stack and opens its frame of
// private variables; both end with the scope.
//
//   Procedure proc(s, "VACHOICE", __LINE__);
class Procedure {
 public:
  Procedure(Session& session, std::string_view name, int line = 0);
  ~Procedure();
  Procedure(const Procedure&) = delete;
  Procedure& operator=(const Procedure&) = delete;

  // The line the procedure is at now, for the error report.
  void At(int line);

 private:
  Session& session_;
  size_t index_;
  int uncaught_;
};

}  // namespace shell
