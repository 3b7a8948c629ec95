#include "console/console.h"

#include "xbase/os_file.h"

#include <algorithm>

namespace console {

namespace {
// A poll shows the screen at most this often: fast enough for the eye, far
// below what a loop over a large table would otherwise send.
constexpr auto kPollFlushInterval = std::chrono::milliseconds(40);

Size AtLeastMinimum(Size s) { return Size{std::max(s.rows, kMinRows), std::max(s.cols, kMinCols)}; }
}  // namespace

Console::Console(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)),
      screen_(AtLeastMinimum(backend_->size()).rows, AtLeastMinimum(backend_->size()).cols) {}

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

void Console::FollowResize(const Event& e) {
  const Size s = AtLeastMinimum(Size{e.row, e.col});
  screen_.Resize(s.rows, s.cols);
  ++resizes_;
  Flush();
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
  if (timeout_ms == 0) {
    FlushIfDue();
  } else {
    Flush();
    // Waiting for the operator: no index read lock may stay held meanwhile,
    // or writers at other workstations would wait with us.
    xb::ReleaseReadLeases();
  }
  const std::optional<Event> e = Take(timeout_ms);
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
