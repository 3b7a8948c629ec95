// Calendar dates as Julian day numbers, the form dates take everywhere in the
// engine (0 is the empty date), and their text forms: the DTOS form stored in
// D fields and date keys, and the DTOC form shown to people.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xb {

struct Settings;

// Gregorian calendar.  0 when the date does not exist (month 13, Feb 30) or
// the year is outside 1..9999.
int32_t JulianFromYmd(int year, int month, int day);
// False (and zeros) for the empty date or a day outside years 1..9999.
bool YmdFromJulian(int32_t julian, int* year, int* month, int* day);
// 1 = Sunday ... 7 = Saturday, as DOW() numbers them; 0 for the empty date.
int DayOfWeek(int32_t julian);

// "YYYYMMDD", or 8 spaces for the empty date.
std::string Dtos(int32_t julian);
// Writes exactly 8 bytes (no terminator).
void DtosTo(int32_t julian, char* out8);
// The 8 bytes of a D field.  Unlike other xBase programs, anything but 8
// digits forming a real date gives 0, so a checker sees damaged dates as
// damaged instead of as a neighbouring valid day.  8 spaces also give 0.
int32_t ParseDtos(std::string_view text);

// "yy.mm.dd", or "yyyy.mm.dd" with Settings::century; blanks for the empty date.
std::string Dtoc(int32_t julian, const Settings& settings);
// Accepts "yy.mm.dd" and "yyyy.mm.dd" (any of . / - as separator); two-digit
// years go into the hundred years starting at Settings::epoch.  0 when the
// text is blank or not a date.
int32_t Ctod(std::string_view text, const Settings& settings);

// The local date today.
int32_t Today();

}  // namespace xb
