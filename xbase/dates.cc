#include "xbase/dates.h"

#include "xbase/expr.h"

namespace xb {

int32_t JulianFromYmd(int, int, int) { return 0; }
bool YmdFromJulian(int32_t, int* y, int* m, int* d) { *y = *m = *d = 0; return false; }
int DayOfWeek(int32_t) { return 0; }
std::string Dtos(int32_t) { return std::string(8, ' '); }
void DtosTo(int32_t, char* out8) { for (int i = 0; i < 8; ++i) out8[i] = ' '; }
int32_t ParseDtos(std::string_view) { return 0; }
std::string Dtoc(int32_t, const Settings&) { return "  .  .  "; }
int32_t Ctod(std::string_view, const Settings&) { return 0; }
int32_t Today() { return 0; }

}  // namespace xb
