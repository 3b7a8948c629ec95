/*
 * Keeps the running module's state. Memory variables live in a stack of frames that is searched
 * newest first. Callbacks and hot keys live in maps. A Procedure scope pushes a call-stack entry
 * and a private frame together and removes both when it closes. The console's end handler turns a
 * signal into ExternalEnd except while a menu action runs. A scope unwound by an exception copies
 * the call stack for the error report.
 */
#include "session/session.h"

#include <exception>
#include <stdexcept>

#include "platform/paths.h"
#include "xbase/cp852.h"

namespace shell {

namespace {
// Every name is stored and looked up in CP852 upper case, so "Abc" and "ABC" are one variable or
// callback.
std::string UpperName(std::string_view name) { return xb::cp852::Upper(name); }
}  // namespace

// --- Variables --------------------------------------------------------

xb::Value* Variables::InFrame(Frame& frame, std::string_view upper_name) {
  // The search is linear and stops at the first match; Private and Public replace an existing
  // entry, so a frame holds a name at most once.
  for (auto& [n, v] : frame) {
    if (n == upper_name) return &v;
  }
  return nullptr;
}

void Variables::Private(std::string_view name, xb::Value value) {
  const std::string n = UpperName(name);
  if (xb::Value* v = InFrame(frames_.back(), n)) {
    *v = std::move(value);
    return;
  }
  frames_.back().emplace_back(n, std::move(value));
}

void Variables::Public(std::string_view name, xb::Value value) {
  const std::string n = UpperName(name);
  if (xb::Value* v = InFrame(frames_.front(), n)) {
    *v = std::move(value);
    return;
  }
  frames_.front().emplace_back(n, std::move(value));
}

// Assigns to the newest visible variable, which may be a caller's private or a public; a private
// is created only when no frame has the name.
void Variables::Set(std::string_view name, xb::Value value) {
  if (xb::Value* v = Find(name)) {
    *v = std::move(value);
    return;
  }
  Private(name, std::move(value));
}

xb::Value* Variables::Find(std::string_view name) {
  const std::string n = UpperName(name);
  // Newest frame first, so a called procedure's private hides a caller's private or a public of
  // that name.
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    if (xb::Value* v = InFrame(*it, n)) return v;
  }
  return nullptr;
}

std::vector<std::pair<std::string, xb::Value>> Variables::Visible() const {
  std::vector<std::pair<std::string, xb::Value>> out;
  for (size_t f = 0; f < frames_.size(); ++f) {
    for (const auto& [name, value] : frames_[f]) {
      // A later frame's variable of the same name hides this one.
      bool hidden = false;
      // Example: publics {A=1} and frame 1 {A=2, B=3} give A=2, B=3; the public A is skipped
      // because frame 1 also holds A.
      for (size_t g = f + 1; g < frames_.size() && !hidden; ++g) {
        for (const auto& other : frames_[g]) {
          if (other.first == name) {
            hidden = true;
            break;
          }
        }
      }
      if (!hidden) out.emplace_back(name, value);
    }
  }
  return out;
}

xb::Value Variables::Get(std::string_view name) {
  const xb::Value* v = Find(name);
  return v ? *v : xb::Value();
}

std::string Variables::Text(std::string_view name, std::string_view fallback) {
  const xb::Value* v = Find(name);
  return v && v->is_char() ? v->str() : std::string(fallback);
}

bool Variables::Logical(std::string_view name, bool fallback) {
  const xb::Value* v = Find(name);
  return v && v->is_logical() ? v->logical() : fallback;
}

void Variables::PopFrame() {
  // Frame 0 holds the publics and is never popped.
  if (frames_.size() > 1) frames_.pop_back();
}

// --- Callbacks --------------------------------------------------------

void Callbacks::Register(std::string_view name, Callback fn) { by_name_[UpperName(name)] = std::move(fn); }

const Callback* Callbacks::Find(std::string_view name) const {
  const auto it = by_name_.find(UpperName(name));
  return it == by_name_.end() ? nullptr : &it->second;
}

// --- Session ----------------------------------------------------------

Session::Session(console::Console& console, std::string root) : console_(console), root_(std::move(root)) {
  console_.set_end_handler([this](int signal) {
    // A dialog that will not take Esc for an answer must not keep the
    // program for ever: after this many the end is thrown all the same.
    constexpr int kMostEscAnswers = 100;
    // Returning lets the waiting action answer Esc; after 100 such returns the end is thrown
    // anyway.
    if (actions_running > 0 && !in_error_handler && ++esc_answers_ <= kMostEscAnswers) return;
    ExternalEnd end;
    // SIGTERM (15) gives 143.
    end.code = 128 + signal;
    end.signal = signal;
    throw end;
  });
}

// The handler's lambda captures this, so it must not outlive the session.
Session::~Session() { console_.set_end_handler(nullptr); }

void Session::SetColors(const std::array<std::string, kColorNames>& strings) {
  for (int i = 0; i < kColorNames; ++i) {
    color_texts_[i] = strings[i];
    // Parsed once so color(), Std() and Enh() read a ready ColorSpec.
    colors_[i] = console::ParseColorSpec(strings[i]);
  }
}

std::optional<std::string> Session::InstallFile(std::string_view name) const {
  return platform::MapPath(root_, dirinst_ + std::string(name));
}

void Session::RewindTo(Mark mark) {
  // Only shrinks; frame 0 survives even a mark of zero frames.
  if (stack_.size() > mark.stack) stack_.resize(mark.stack);
  while (vars_.depth() > mark.frames && vars_.depth() > 1) vars_.PopFrame();
}

void Session::SetHotKey(int key, HotKeyAction action) {
  // An empty action removes the key, so HotKey never returns an empty function.
  if (action) hot_keys_[key] = std::move(action);
  else hot_keys_.erase(key);
}

const HotKeyAction* Session::HotKey(int key) const {
  const auto it = hot_keys_.find(key);
  return it == hot_keys_.end() ? nullptr : &it->second;
}

OperatorIo& Session::io() {
  if (!io_) throw std::logic_error("the session has no way to talk to the operator");
  return *io_;
}

void Session::EndProgram(int code) {
  // Tables close and the help book is released before the end hook; the final throw keeps the
  // noreturn promise if the hook returns.
  if (hooks_.close_tables) hooks_.close_tables();
  help_.reset();
  if (hooks_.end_program) hooks_.end_program(code);
  throw ProgramEnd{code};
}

// --- Procedure --------------------------------------------------------

Procedure::Procedure(Session& session, std::string_view name, int line)
    : session_(session), index_(session.stack_.size()), uncaught_(std::uncaught_exceptions()) {
  // A procedure starting means any earlier exception was caught and handled.
  session_.fault_stack_.clear();
  // index_ is this entry's position, so the destructor's resize drops it and anything deeper.
  session_.stack_.push_back(CallFrame{xb::cp852::Upper(name), line});
  session_.vars_.PushFrame();
}

Procedure::~Procedure() {
  // The first scope left by an unwinding exception keeps the stack as it
  // stood at the fault, for the error report.
  if (std::uncaught_exceptions() > uncaught_ && session_.fault_stack_.empty()) {
    // Only the innermost unwinding scope copies the stack; outer ones find fault_stack_ already
    // filled.
    session_.fault_stack_ = session_.stack_;
  }
  session_.vars_.PopFrame();
  session_.stack_.resize(index_);
}

void Procedure::At(int line) {
  // Guarded because RewindTo may already have cut the stack below this entry.
  if (index_ < session_.stack_.size()) session_.stack_[index_].line = line;
}

}  // namespace shell
