// The dictionary ids of the tables that code opens by number (VELTOPEN,
// OpenFieldWidth, the work areas).  An id is also the work area its table
// is opened in; the entries themselves are in dict_*.cc.
#pragma once

namespace data::ids {

inline constexpr int kKl = 33;      // KL, clients (KLIENCI.DBF)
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
inline constexpr int kKmr = 84;     // KMR, reservations
inline constexpr int kIm = 85;      // IM, stock-taking lines (INWENT.DBF)
inline constexpr int kIwkmp = 86;   // IWKMP, stock-taking lots beside INWENT.DBF
inline constexpr int kKcnazwy = 18; // KCNAZWY, item descriptions

// Tables of the suite's other modules that refer to an item.
inline constexpr int kOpakzle = 14;    // OPAKZLE, packaging
inline constexpr int kFakturyp = 37;   // FAKTURYP, invoice lines
inline constexpr int kUmowyp = 39;     // UMOWYP, contract lines
inline constexpr int kDostawyp = 41;   // DOSTAWYP, delivery lines
inline constexpr int kZamowp = 43;     // ZAMOWP, order lines
inline constexpr int kDokorp = 45;     // DOKORP, purchase correction lines
inline constexpr int kFakorp = 47;     // FAKORP, invoice correction lines
inline constexpr int kKcKli = 51;      // KC_KLI, clients' item codes
inline constexpr int kOpakws = 110;    // OPAKWS, packaging
inline constexpr int kOpakwz = 111;    // OPAKWZ
inline constexpr int kOpakzs = 112;    // OPAKZS
inline constexpr int kCennik = 170;    // CENNIK, price list
inline constexpr int kKlCen = 216;     // KL_CEN, client prices
inline constexpr int kKlRab = 217;     // KL_RAB, client discounts
inline constexpr int kOpakzz = 224;    // OPAKZZ
// The production tables from 180 on refer to the product by SYMBOL up to
// this id and by the item index SWW after it.
inline constexpr int kLastProductionBySymbol = 186;

}  // namespace data::ids
