/*
 * Provides CP852 text services for the table layer: case mapping, a Polish collation order,
 * comparison and conversion to and from UTF-8. Every function reads one lazily built Tables
 * object, whose four 256-entry arrays come from kPolish and plain ASCII. The UTF-8 conversions use
 * kHigh for the upper half of the code page, and Reverse, built from kHigh on first use, for the
 * way back. Compare either compares raw bytes or compares through the collation ranks.
 */
#include "xbase/cp852.h"

#include <array>
#include <cstring>
#include <unordered_map>

namespace xb::cp852 {

namespace {

// Upper/lower pairs of the Polish letters (capital, small), in alphabet order
// with the Latin letter each one follows.
struct PolishLetter {
  char base_upper;
  uint8_t upper, lower;
};
constexpr PolishLetter kPolish[] = {
    {'A', 0xA4, 0xA5}, {'C', 0x8F, 0x86}, {'E', 0xA8, 0xA9}, {'L', 0x9D, 0x88}, {'N', 0xE3, 0xE4},
    {'O', 0xE0, 0xA2}, {'S', 0x97, 0x98}, {'Z', 0x8D, 0xAB}, {'Z', 0xBD, 0xBE},
};

struct Tables {
  std::array<uint8_t, 256> upper, lower, rank, byte;
  Tables() {
    for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<uint8_t>(i);
    for (int c = 'a'; c <= 'z'; ++c) {
      upper[c] = static_cast<uint8_t>(c - 32);
      lower[c - 32] = static_cast<uint8_t>(c);
    }
    // Bytes outside ASCII letters and the kPolish pairs keep the identity mapping in both
    // directions.
    for (const auto& p : kPolish) {
      upper[p.lower] = p.upper;
      lower[p.upper] = p.lower;
    }
    // Collation: walk the bytes in order, emitting each Polish letter right
    // after its base letter (Ź before Ż after Z), and skipping the moved
    // bytes where they would stand in byte order.
    bool moved[256] = {};
    // The 18 bytes in kPolish are distinct and all above 0x7F, so each of the 256 bytes gets
    // exactly one rank and next ends at 256. This keeps rank inside uint8_t and makes byte the
    // inverse of rank.
    for (const auto& p : kPolish) moved[p.upper] = moved[p.lower] = true;
    int next = 0;
    for (int b = 0; b < 256; ++b) {
      if (moved[b]) continue;
      byte[next] = static_cast<uint8_t>(b);
      rank[b] = static_cast<uint8_t>(next++);
      for (const auto& p : kPolish) {
        if (b == p.base_upper) {
          byte[next] = p.upper;
          rank[p.upper] = static_cast<uint8_t>(next++);
        } else if (b == p.base_upper + 32) {
          byte[next] = p.lower;
          rank[p.lower] = static_cast<uint8_t>(next++);
        }
      }
    }
  }
};

const Tables& T() {
  // As a function-local static, the table is built once on first use, and C++ makes that first
  // initialization thread-safe.
  static const Tables t;
  return t;
}

// CP852 bytes 0x80..0xFF as Unicode code points.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7, 0x0142, 0x00EB, 0x0150, 0x0151,
    0x00EE, 0x0179, 0x00C4, 0x0106, 0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x0104, 0x0105, 0x017D, 0x017E, 0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A, 0x015E, 0x2563, 0x2551, 0x2557,
    0x255D, 0x017B, 0x017C, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x0111, 0x0110, 0x010E, 0x00CB,
    0x010F, 0x0147, 0x00CD, 0x00CE, 0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161, 0x0154, 0x00DA, 0x0155, 0x0170,
    0x00FD, 0x00DD, 0x0163, 0x00B4, 0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};

const std::unordered_map<char32_t, uint8_t>& Reverse() {
  static const auto* m = [] {
    // The map is allocated and never destroyed, so it stays usable from other static destructors
    // at exit.
    auto* r = new std::unordered_map<char32_t, uint8_t>();
    for (int i = 0; i < 128; ++i) (*r)[kHigh[i]] = static_cast<uint8_t>(0x80 + i);
    return r;
  }();
  return *m;
}

// Three bytes are enough because every kHigh value fits in a char16_t, that is, below 0x10000.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

uint8_t Upper(uint8_t c) { return T().upper[c]; }
uint8_t Lower(uint8_t c) { return T().lower[c]; }

std::string Upper(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(T().upper[static_cast<uint8_t>(c)]);
  return r;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(T().lower[static_cast<uint8_t>(c)]);
  return r;
}

const uint8_t* CollationRank() { return T().rank.data(); }
const uint8_t* CollationByte() { return T().byte.data(); }

int Compare(std::string_view a, std::string_view b, bool collated) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  if (!collated) {
    // Without collation the sign comes from memcmp over unsigned bytes, and its magnitude is not
    // limited to 1.
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c;
  } else {
    const uint8_t* rank = T().rank.data();
    for (size_t i = 0; i < n; ++i) {
      const uint8_t x = rank[static_cast<uint8_t>(a[i])], y = rank[static_cast<uint8_t>(b[i])];
      if (x != y) return x < y ? -1 : 1;
    }
  }
  // Equal common prefixes put the shorter string first: "AB" against "ABC" gives -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string ToUtf8(std::string_view s) {
  std::string out;
  // The reserve is only an estimate: each byte at 0x80 or above can take two or three output
  // bytes.
  out.reserve(s.size() + s.size() / 4);
  for (char ch : s) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x80) out += ch;
    else AppendUtf8(out, kHigh[c - 0x80]);
  }
  return out;
}

std::string FromUtf8(std::string_view s, char replacement) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out += replacement; ++i; continue; }
    // A sequence cut off by the end of the input yields a single replacement, and the remaining
    // bytes are dropped.
    if (i + len > s.size()) { out += replacement; break; }
    bool bad = false;
    for (size_t k = 1; k < len; ++k) {
      const uint8_t cc = static_cast<uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) { bad = true; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only the lead byte is consumed, so in C3 28 the 28 is read again and kept as '('.
    if (bad) { out += replacement; ++i; continue; }
    i += len;
    // An overlong form (C0 80 for NUL, C1 81 for 'A') is not a character;
    // passing it through would let ASCII hide behind a longer encoding.
    static constexpr char32_t kMinOfLength[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinOfLength[len]) { out += replacement; continue; }
    if (cp < 0x80) { out += static_cast<char>(cp); continue; }
    auto it = Reverse().find(cp);
    // Code points without a CP852 byte, which includes every four-byte sequence, become the
    // replacement character.
    out += it == Reverse().end() ? replacement : static_cast<char>(it->second);
  }
  return out;
}

}  // namespace xb::cp852
