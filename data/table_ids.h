// The dictionary ids of the tables that code opens by number (VELTOPEN,
// OpenFieldWidth, the work areas).  An id is also the work area its table
// is opened in; the entries themselves are in dict_*.cc.
#pragma once

namespace data::ids {

inline constexpr int kBranze = 50;  // BRANZE, trades
inline constexpr int kKlr = 63;     // KLR, kinds of client
inline constexpr int kKc = 71;      // KC, product cards
inline constexpr int kKm = 72;      // KM, stock cards
inline constexpr int kKmp = 73;     // KMP, delivery specifications
inline constexpr int kKodypr = 75;  // KODYPR, margin codes
inline constexpr int kOb = 76;      // OB, turnovers of the period: headers
inline constexpr int kObp = 77;     // OBP, turnovers of the period: lines
inline constexpr int kDo = 78;      // DO, working documents: headers
inline constexpr int kDop = 79;     // DOP, working documents: lines
inline constexpr int kNr = 80;      // NR, the registry of document numbers
inline constexpr int kAr = 81;      // AR, archive of turnovers: headers
inline constexpr int kArp = 82;     // ARP, archive of turnovers: lines
inline constexpr int kJorg = 83;    // JORG, organisational units

}  // namespace data::ids
