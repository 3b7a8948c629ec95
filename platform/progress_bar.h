// The progress bar of long work on the command line (xbtool's index,
// verify and load, the module's batch runs), drawn on standard error only
// when it is a terminal: scripts and redirected runs see exactly the output
// they always did.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The line of the bar, without control characters: the label, the bar, the
// share done, the count, the rate and the time left.  A total of 0 means
// the total is not known: only the count and the rate are shown.  Rate and
// time left need some elapsed time and some work done; before that they
// are shown as dashes.
std::string RenderProgress(std::string_view label, uint64_t done, uint64_t total, double elapsed_seconds);

class ProgressBar {
 public:
  // Draws on `fd` only when it is a terminal; otherwise every call is a
  // no-op.
  explicit ProgressBar(std::string label, uint64_t total = 0, int fd = 2);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Redraws at most ten times a second; the first call and the one that
  // reaches the total always draw.
  void Update(uint64_t done);
  void Update(uint64_t done, uint64_t total);
  // Wipes the line; the next Update draws again.  Call before writing
  // anything else to the terminal.
  void Clear();
  // Clears whichever bar is on the screen (for error messages written far
  // from the bar's owner).
  static void ClearActive();

 private:
  void Draw(uint64_t done);

  std::string label_;
  uint64_t total_;
  int fd_;
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

}  // namespace platform
