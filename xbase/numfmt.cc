#include "xbase/numfmt.h"

namespace xb {

bool FormatNumber(double, int width, int, char* out) {
  for (int i = 0; i < width; ++i) out[i] = '*';
  return false;
}
double ParseNumber(std::string_view) { return 0; }
std::string Str(double, int width, int) { return std::string(width > 0 ? width : 0, '*'); }

}  // namespace xb
