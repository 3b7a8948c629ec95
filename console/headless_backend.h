// A backend without a terminal, for tests: input comes from a key script and
// output lands in a screen of its own that tests read cell by cell.  Only
// damaged cells reach that screen, so it also shows whether a flush forgot
// something.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"

namespace console {

class HeadlessBackend : public Backend {
 public:
  // Called with what is shown whenever the program waits for input (not on
  // polls), so a test can look at the screen at that moment.
  using WaitHook = std::function<void(const Screen& shown)>;

  explicit HeadlessBackend(Size size = {});

  // Queues more input after what is queued.  A script that does not parse
  // queues nothing and returns false with the reason in *error.
  void Append(const std::vector<Event>& events);
  bool AppendScript(std::string_view script, std::string* error = nullptr);
  // The terminal changing size; delivered after the queued input.
  void AppendResize(Size size);

  void set_on_wait(WaitHook hook) { on_wait_ = std::move(hook); }

  const Screen& shown() const { return shown_; }
  // Cells received by Present() so far, and how many Present() calls.
  long cells_sent() const { return cells_sent_; }
  long presents() const { return presents_; }
  int bells() const { return bells_; }
  size_t pending() const { return script_.size(); }
  // True once a read found the script empty and returned Esc instead.
  bool ran_dry() const { return dry_reads_ > 0; }
  int dry_reads() const { return dry_reads_; }

  Size size() const override { return size_; }
  void Present(const Screen& screen) override;
  // Past the end of the script a waiting read returns Esc, so a test never
  // hangs; a poll returns nothing.  A {Wait} makes a timed read run out.
  std::optional<Event> ReadEvent(int timeout_ms) override;
  void Bell() override { ++bells_; }
  void SetFarewell(std::string_view line) override { farewell_ = std::string(line); }
  const std::string& farewell() const { return farewell_; }
  // The system asking the program to end, as a signal would.
  void RequestEnd(int signal) { end_request_ = signal; }
  int EndRequest() const override { return end_request_; }

 private:
  Size size_;
  Screen shown_;
  std::deque<Event> script_;
  WaitHook on_wait_;
  long cells_sent_ = 0;
  long presents_ = 0;
  int bells_ = 0;
  int dry_reads_ = 0;
  std::string farewell_;
  int end_request_ = 0;
};

}  // namespace console
