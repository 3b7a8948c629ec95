#include "console/console.h"

#include "xbase/os_file.h"

#include <algorithm>

namespace console {

namespace {
// A poll shows the screen at most this often: fast enough for the eye, far
// below what a loop over a large table would otherwise send.
constexpr auto kPollFlushInterval = std::chrono::milliseconds(40);
}  // namespace

Console::Console(std::unique_ptr<Backend> backend) : backend_(std::move(backend)), screen_(kMinRows, kMinCols) {}

void Console::Flush() {
  last_flush_ = std::chrono::steady_clock::now();
  if (!screen_.HasDamage()) return;
  backend_->Present(screen_);
  screen_.ClearDamage();
}

void Console::FlushIfDue() {
  if (std::chrono::steady_clock::now() - last_flush_ >= kPollFlushInterval) Flush();
}

void Console::Bell() {
  Flush();
  backend_->Bell();
  ++bells_;
}

void Console::Keyboard(std::string_view keys) {
  typeahead_.clear();
  for (char c : keys) PushKey(static_cast<uint8_t>(c));
}

void Console::PushEvents(const std::vector<Event>& events) {
  typeahead_.insert(typeahead_.end(), events.begin(), events.end());
}

void Console::FollowResize(const Event&) {
  // The layout stays 25×80; the window around it changed, so all of it is
  // shown again (or the request for a larger window instead).
  screen_.MarkAllDamaged();
  ++resizes_;
  Flush();
}

Event Console::Ending(int timeout_ms) {
  if (timeout_ms != 0 && end_handler_) {
    Flush();
    end_handler_(backend_->EndRequest());
  }
  last_ = Event::Key(key::kEsc);
  return last_;
}

std::optional<Event> Console::Take(int timeout_ms) {
  if (!typeahead_.empty()) {
    const Event e = typeahead_.front();
    typeahead_.pop_front();
    return e;
  }
  return backend_->ReadEvent(timeout_ms);
}

int Console::NextKey() {
  FlushIfDue();
  if (backend_->EndRequest()) return key::kEsc;
  while (typeahead_.empty()) {
    const std::optional<Event> e = backend_->ReadEvent(0);
    if (!e) return 0;
    if (e->type == EventType::kResize) {
      FollowResize(*e);
      continue;
    }
    typeahead_.push_back(*e);
  }
  return typeahead_.front().code;
}

std::optional<Event> Console::ReadEvent(int timeout_ms) {
  if (backend_->EndRequest()) return Ending(timeout_ms);
  if (timeout_ms == 0) {
    FlushIfDue();
  } else {
    Flush();
    // Waiting for the operator: no index read lock may stay held meanwhile,
    // or writers at other workstations would wait with us.
    xb::ReleaseReadLeases();
  }
  const std::optional<Event> e = Take(timeout_ms);
  // The wait ends early when the end is requested meanwhile.
  if (!e && backend_->EndRequest()) return Ending(timeout_ms);
  if (!e || e->type == EventType::kTimeout) return std::nullopt;
  if (e->type == EventType::kResize) FollowResize(*e);
  else last_ = *e;
  return e;
}

int Console::ReadKey(int timeout_ms) {
  while (true) {
    const std::optional<Event> e = ReadEvent(timeout_ms);
    if (!e) return 0;
    if (e->type != EventType::kResize) return e->code;
  }
}

}  // namespace console
