/*
 * Builds a one-line progress report and redraws it in place on a terminal with a carriage return
 * and erase-to-end-of-line. RenderProgress makes the text; ProgressBar limits drawing to one every
 * 100 ms except the first and the final one, and records in the file-level pointer `active` which
 * bar drew last so that ClearActive can wipe it from anywhere.
 */
#include "platform/progress_bar.h"

#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>

namespace platform {

namespace {

constexpr size_t kBarWidth = 20;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Set by Draw and reset by Clear, which the destructor calls, so a destroyed bar does not stay
// here.
ProgressBar* active = nullptr;

std::string Rate(double per_second) {
  char buf[32];
  // Thresholds: 10000 per second prints "10.0k/s", 12 prints "12/s", 0.2 prints "0.2/s".
  if (per_second >= 1e6) std::snprintf(buf, sizeof buf, "%.1fM/s", per_second / 1e6);
  else if (per_second >= 1e4) std::snprintf(buf, sizeof buf, "%.1fk/s", per_second / 1e3);
  else if (per_second >= 10) std::snprintf(buf, sizeof buf, "%.0f/s", per_second);
  else std::snprintf(buf, sizeof buf, "%.1f/s", per_second);
  return buf;
}

std::string Duration(double seconds) {
  // Rounded up, so 0.1 s shows "0:01"; from an hour on hours appear, e.g. 7992 s gives "2:13:12".
  const uint64_t s = static_cast<uint64_t>(std::ceil(seconds));
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%" PRIu64 ":%02" PRIu64, s / 60, s % 60);
  }
  return buf;
}

void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;  // a progress line is not worth an error
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string RenderProgress(std::string_view label, uint64_t done, uint64_t total, double elapsed_seconds) {
  std::string line(label);
  const bool known = total > 0;
  if (known) {
    // Done is clamped to the total so the bar never passes full: 12 of 10 draws all 20 marks and
    // 100%.
    const uint64_t shown = done < total ? done : total;
    // 20000 of 100000 gives 20000*20/100000 = 4 filled marks.
    const size_t filled = static_cast<size_t>(shown * kBarWidth / total);
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(shown * 100 / total));
    line += "  [" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " + pct;
  }
  line += "  " + std::to_string(done);
  if (known) line += "/" + std::to_string(total);
  // Without both elapsed time and some work done there is no rate, and dashes are shown.
  const bool timed = elapsed_seconds > 0 && done > 0;
  const double rate = timed ? static_cast<double>(done) / elapsed_seconds : 0;
  line += "  " + (timed ? Rate(rate) : std::string("--/s"));
  if (known) {
    if (done >= total) line += "  0:00 left";
    else line += "  " + (timed ? Duration(static_cast<double>(total - done) / rate) : std::string("--:--")) + " left";
  }
  return line;
}

ProgressBar::ProgressBar(std::string label, uint64_t total, int fd)
    : label_(std::move(label)), total_(total), fd_(fd), on_(::isatty(fd) == 1),
      start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Update(uint64_t done, uint64_t total) {
  total_ = total;
  Update(done);
}

void ProgressBar::Update(uint64_t done) {
  if (!on_) return;
  const auto now = std::chrono::steady_clock::now();
  const bool finished = total_ > 0 && done >= total_;
  // The first draw and the one reaching the total always happen; anything else within 100 ms of
  // the last draw is skipped.
  if (shown_ && !finished && now - last_draw_ < kRedrawEvery) return;
  last_draw_ = now;
  Draw(done);
}

void ProgressBar::Draw(uint64_t done) {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Kept within one line of a narrow terminal: a wrapped line cannot be
  // drawn over.
  std::string line = RenderProgress(label_, done, total_, elapsed);
  if (line.size() > 79) line.resize(79);
  // "\r" returns to the start of the line and "\x1b[K" erases what a longer earlier line left
  // behind.
  WriteAll(fd_, "\r" + line + "\x1b[K");
  shown_ = true;
  active = this;
}

void ProgressBar::Clear() {
  // The pointer is reset even when nothing is shown, so it never names this bar after Clear.
  if (active == this) active = nullptr;
  if (!shown_) return;
  WriteAll(fd_, "\r\x1b[K");
  shown_ = false;
}

void ProgressBar::ClearActive() {
  if (active) active->Clear();
}

}  // namespace platform
