// Texts in this program are CP852 bytes, as in the data files.  A source
// literal holding Polish letters is UTF-8, so it passes through Text() once,
// where it is written: Text("Naciśnij Esc").  Nothing else in the console
// converts; the terminal backend turns cells back into UTF-8 at the edge.
#pragma once

#include <string>
#include <string_view>

#include "xbase/cp852.h"

namespace console {

inline std::string Text(std::string_view utf8) { return xb::cp852::FromUtf8(utf8); }

}  // namespace console
