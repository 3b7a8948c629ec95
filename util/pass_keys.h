// The keyboard between the records of a long pass: a waiting space pauses
// the pass until the next key, Esc stops it.
//
//   util::PassKeys keys(session.console());
//   for (...each record...) {
//     ...
//     if (keys.Stop()) break;
//   }
#pragma once

#include <cstdint>

namespace console {
class Console;
}

namespace util {

class PassKeys {
 public:
  // Looking at the keyboard is a call into the terminal, too dear for every
  // record of a million; once every kStride records is still far quicker
  // than anyone can notice, and the screen is brought up to date as well.
  static constexpr uint32_t kStride = 64;

  explicit PassKeys(console::Console& console) : console_(console) {}

  // Called after each record.  True when the operator asked to stop: Esc
  // was waiting, or was the key that ended a pause.  Any other waiting key
  // is taken and forgotten, so it cannot hide a later space or Esc.  A
  // hang-up or SIGTERM reads as Esc (console::Console), so the pass stops
  // for them too and the program ends at its next wait.
  bool Stop() {
    if (++records_ < kStride) return false;
    records_ = 0;
    return Look();
  }

 private:
  bool Look();

  console::Console& console_;
  uint32_t records_ = 0;
};

}  // namespace util
