#include "util/pass_keys.h"

#include "console/console.h"
#include "console/keys.h"

namespace util {

bool PassKeys::Look() {
  while (const int key = console_.NextKey()) {
    console_.ReadKey(0);
    if (key == console::key::kEsc) return true;
    // The pause lasts until the next key; Esc then stops as well.
    if (key == console::key::kSpace) return console_.ReadKey() == console::key::kEsc;
  }
  return false;
}

}  // namespace util
