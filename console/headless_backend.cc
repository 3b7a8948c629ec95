/*
 * A test backend that plays a queue of scripted events instead of a terminal and keeps its own
 * Screen copy of what was presented. Present copies only each row's damaged span into that copy
 * and counts the cells. ReadEvent hands out the events in order and treats pauses and an exhausted
 * script differently for polls, timed reads and unbounded waits.
 */
#include "console/headless_backend.h"

namespace console {

HeadlessBackend::HeadlessBackend(Size size) : size_(size), shown_(size.rows, size.cols) {}

void HeadlessBackend::Append(const std::vector<Event>& events) { script_.insert(script_.end(), events.begin(), events.end()); }

bool HeadlessBackend::AppendScript(std::string_view script, std::string* error) {
  std::vector<Event> events;
  std::string message;
  // On a parse error nothing is appended, so the queue stays as it was.
  if (!ParseKeyScript(script, &events, &message)) {
    if (error) *error = message;
    return false;
  }
  Append(events);
  return true;
}

void HeadlessBackend::AppendResize(Size size) {
  script_.push_back(Event{EventType::kResize, 0, size.rows, size.cols});
}

void HeadlessBackend::Present(const Screen& screen) {
  ++presents_;
  if (shown_.rows() != screen.rows() || shown_.cols() != screen.cols()) shown_.Resize(screen.rows(), screen.cols());
  for (int r = 0; r < screen.rows(); ++r) {
    const Screen::Span span = screen.Damage(r);
    const Cell* cells = screen.RowCells(r);
    for (int c = span.lo; c < span.hi; ++c) {
      shown_.Write(r, c, std::string_view(reinterpret_cast<const char*>(&cells[c].ch), 1), cells[c].attr);
    }
    if (!span.empty()) cells_sent_ += span.hi - span.lo;
  }
  shown_.SetCursor(screen.cursor_row(), screen.cursor_col());
  shown_.SetCursorShape(screen.cursor_shape());
}

std::optional<Event> HeadlessBackend::ReadEvent(int timeout_ms) {
  const bool waits = timeout_ms != 0;
  if (waits && on_wait_) on_wait_(shown_);
  // A poll leaves a pause in place. A timed read uses up one pause and returns empty. A negative
  // timeout skips every pause in a row.
  while (!script_.empty() && script_.front().type == EventType::kTimeout) {
    if (!waits) return std::nullopt;
    script_.pop_front();
    if (timeout_ms > 0) return std::nullopt;
  }
  // Past the script, a wait reads Esc and counts a dry read, so a program waiting for keys ends
  // instead of hanging.
  if (script_.empty()) {
    if (!waits) return std::nullopt;
    ++dry_reads_;
    return Event::Key(key::kEsc);
  }
  const Event e = script_.front();
  script_.pop_front();
  if (e.type == EventType::kResize) size_ = Size{e.row, e.col};
  return e;
}

}  // namespace console
