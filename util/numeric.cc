#include "util/numeric.h"

namespace util {

bool EQ(double a, double b, std::optional<double>) { return a == b; }
bool GT(double a, double b, std::optional<double>) { return a > b; }
bool GE(double a, double b, std::optional<double>) { return a >= b; }
double XROUND(double value, double) { return value; }
bool NRREPL(shell::Session&, std::string_view, double, bool) { return false; }
void ConnectNumeric(shell::Session&) {}

}  // namespace util
