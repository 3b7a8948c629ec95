// The console as module code sees it: one screen to draw on, one type-ahead
// buffer, one backend.  Drawing goes to screen(); the console shows it when
// the program waits for input, on Flush(), and now and then while a busy
// loop polls for keys, so a progress line moves without every update being
// sent.
//
// The screen is 25×80 whatever size the terminal has; the backend shows it
// whole in a larger window and asks for a larger one when it does not fit.
//
// When the system asks the program to end (Backend::EndRequest()), every
// wait for input runs the end handler instead of waiting: it ends the
// program in order by an exception, or returns, and the wait answers Esc.
// A poll answers Esc, so that a long pass stops as if the operator had
// asked.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "console/backend.h"

namespace console {

class Console {
 public:
  explicit Console(std::unique_ptr<Backend> backend);

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Backend& backend() { return *backend_; }

  // Shows every change now.
  void Flush();
  // A tone is the terminal bell.
  void Bell();
  int bells() const { return bells_; }
  // See Backend::SetFarewell.
  void SetFarewell(std::string_view line) { backend_->SetFarewell(line); }

  // The type-ahead buffer, read before anything the backend has.  Keyboard()
  // replaces it with the bytes of a CP852 string, as KEYBOARD does; PushKey()
  // and PushEvents() add at its end (the start-up key buffer).
  void Keyboard(std::string_view keys);
  void PushKey(int code) { typeahead_.push_back(Event::Key(code)); }
  void PushEvents(const std::vector<Event>& events);
  void ClearKeys() { typeahead_.clear(); }

  // Called with the signal of an end request in place of a wait for input.
  // Unless it leaves by an exception, or when there is none, the wait
  // answers Esc.
  void set_end_handler(std::function<void(int signal)> handler) { end_handler_ = std::move(handler); }
  // The backend's end request: the signal, 0 while there is none.
  int EndRequest() const { return backend_->EndRequest(); }

  // The code of the next key or mouse event without taking it; 0 when none
  // is waiting.  Never blocks.
  int NextKey();
  bool KeyWaiting() { return NextKey() != 0; }

  // Takes the next key or mouse event, waiting up to timeout_ms (negative
  // for ever, 0 not at all).  A size change of the terminal is returned
  // too, once the screen has been shown whole again; ReadKey() just keeps
  // waiting.  Nothing when the time runs out.
  std::optional<Event> ReadEvent(int timeout_ms = -1);
  // As ReadEvent() but the code alone, 0 when the time runs out.
  int ReadKey(int timeout_ms = -1);

  // The code of the last key or mouse event taken, and the whole event (its
  // row and column for the mouse).
  int LastKey() const { return last_.code; }
  const Event& last_event() const { return last_; }

  // Times the screen was shown again after a size change of the terminal.
  int resizes() const { return resizes_; }

 private:
  // Flushes if a busy loop has not shown anything for a while.
  void FlushIfDue();
  void FollowResize(const Event& e);
  // The next event from the type-ahead buffer or else the backend.
  std::optional<Event> Take(int timeout_ms);
  // What a read gets once the end is requested: the end handler's exit for
  // a wait, Esc for a poll.
  Event Ending(int timeout_ms);

  std::unique_ptr<Backend> backend_;
  Screen screen_;
  std::function<void(int signal)> end_handler_;
  std::deque<Event> typeahead_;
  Event last_;
  int bells_ = 0;
  int resizes_ = 0;
  std::chrono::steady_clock::time_point last_flush_{};
};

}  // namespace console
