// The array text form: small structures (the window geometry, the record of
// a logged-in operator, the remembered data set, per-user parameters) kept
// as one text in the registry and in files, readable by every program of
// the suite.  Each value is its type letter and its contents:
//
//   N<len> <digits>   number, its STR() text without leading blanks (N2 25)
//   C<len> <bytes>    text
//   D<yyyy.mm.dd>     date (blanks for the empty date)
//   LT / LF           logical
//   A<n> <elements>   array of n elements, one after another
//   U                 no value (and the letter alone for any other type)
//
// so {"AB", 12, .T.} is "A3 C2 ABN2 12LT".  Lengths count bytes: texts are
// CP852.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/value.h"

namespace shell {

// A value or an array of them, arrays nesting.
struct Item {
  xb::Value value;            // when not an array
  std::vector<Item> elements;  // when an array
  bool is_array = false;

  Item() = default;
  Item(xb::Value v) : value(std::move(v)) {}  // NOLINT: a value is an item
  static Item Array(std::vector<Item> elements) {
    Item a;
    a.is_array = true;
    a.elements = std::move(elements);
    return a;
  }

  size_t size() const { return elements.size(); }
  // Element i (0-based) of an array; a nil item past the end or for a
  // value, so reading a short or damaged structure never fails.
  const Item& at(size_t i) const;
};

bool operator==(const Item& a, const Item& b);

std::string A2S(const Item& item);
// The first value of `text`.  An unknown type letter gives no value; a
// length that runs past the end takes what is there; an array claiming
// more elements than the text holds ends with the text.
Item S2A(std::string_view text);

}  // namespace shell
