// Code page 852: the Polish letters' case pairs, the PL852 collation and the
// conversion to and from UTF-8 (used only at the terminal and file edges).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xb::cp852 {

uint8_t Upper(uint8_t c);  // ASCII letters and the nine Polish pairs
uint8_t Lower(uint8_t c);
std::string Upper(std::string_view s);
std::string Lower(std::string_view s);

// Rank of every byte in the PL852 order: each Polish letter sits right after
// its Latin base letter, capitals among capitals.  A bijection on 0..255, so
// comparing ranks byte by byte is the whole collation.
const uint8_t* CollationRank();
// Inverse of CollationRank().
const uint8_t* CollationByte();

// <0, 0, >0 over min(a.size(), b.size()) bytes, then shorter first.
int Compare(std::string_view a, std::string_view b, bool collated);

std::string ToUtf8(std::string_view cp852);
// Characters with no CP852 form become `replacement`.
std::string FromUtf8(std::string_view utf8, char replacement = '?');

}  // namespace xb::cp852
