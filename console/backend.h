// What the console needs from a display: show the changed cells of a screen,
// read one input event, tell the size, ring the bell.  The terminal backend
// drives a real terminal; the headless one runs key scripts for tests.
#pragma once

#include <optional>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"

namespace console {

struct Size {
  int rows = kMinRows;
  int cols = kMinCols;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual Size size() const = 0;
  // Sends the damaged spans of `screen` and its cursor.  The caller clears
  // the damage afterwards.
  virtual void Present(const Screen& screen) = 0;
  // Waits up to timeout_ms (0 polls, negative waits for ever); nothing when
  // the time runs out.
  virtual std::optional<Event> ReadEvent(int timeout_ms) = 0;
  virtual void Bell() = 0;
  // A line (CP852) for the normal screen once the terminal is put back: a
  // program that ends on a warning loses everything drawn on its own screen
  // then, so the warning is repeated where it stays.  Replaces an earlier one.
  virtual void SetFarewell(std::string_view line) { (void)line; }
  // The signal by which the program was asked to end (SIGHUP when the
  // terminal is gone or its input has ended, SIGTERM), 0 while it was not.
  // Once set it stays set, and a read no longer waits for input.
  virtual int EndRequest() const { return 0; }
};

}  // namespace console
