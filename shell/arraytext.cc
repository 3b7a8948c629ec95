/*
 * Turns Item trees into the lettered text form and back. Write recurses through arrays and appends
 * each value's letter, length and contents. Reader keeps one cursor into the text and reads a
 * letter, then a counted or fixed-size body, recursing for arrays. Numbers are written through
 * NumberText and read back with width -1 and the decimals their digits show, so reading a written
 * text and writing it again gives the same text. Equality follows the structure, compares texts by
 * bytes and compares other values by type and contents.
 */
#include "shell/arraytext.h"

#include <cmath>

#include "xbase/dates.h"
#include "xbase/expr.h"
#include "xbase/numfmt.h"

namespace shell {

namespace {

// Nesting deeper than this is not a structure anybody stored but a damaged
// text; reading it would only spend the stack.
constexpr int kMaxDepth = 64;

// Only leading blanks go; an all-blank text becomes empty, because find_first_not_of gives npos
// and erase from 0 to npos removes everything.
std::string LeftTrimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

// STR() of the value with its own width and decimals, as the suite writes
// it; a number computed here without known decimals keeps the digits it
// has.
std::string NumberText(const xb::Value& v) {
  const double n = v.num();
  int dec = v.dec();
  if (dec < 0) {
    dec = 0;
    // With unknown decimals an integral value gets none; otherwise the count runs from the point
    // to the last nonzero digit of a 10-decimal text, so 0.25 gives 2.
    if (n != std::trunc(n)) {
      const std::string t = xb::Str(n, 40, 10);
      dec = static_cast<int>(t.find_last_not_of('0') - t.find('.'));
    }
  }
  // Without a width of its own a number gets 10 places, or 20 from 1e10 up or from -1e9 down, plus
  // the point and decimals: -7.5 with 2 decimals gets 13 and trims to -7.50.
  const int width = v.width() > 0 ? v.width() : (n >= 1e10 || n <= -1e9 ? 20 : 10) + (dec > 0 ? dec + 1 : 0);
  std::string s = xb::Str(n, width, dec);
  // A value wider than its own width is written whole, never as stars.
  if (s.find('*') != std::string::npos) s = xb::Str(n, xb::kMaxNumWidth, dec);
  return LeftTrimmed(s);
}

// Four-digit years on writing and on reading alike, so the ten characters Take(10) reads back hold
// the whole date.
xb::Settings CenturySettings() {
  xb::Settings s;
  s.century = true;
  return s;
}

void Write(const Item& item, std::string* out) {
  if (item.is_array) {
    *out += "A" + std::to_string(item.elements.size()) + " ";
    for (const Item& e : item.elements) Write(e, out);
    return;
  }
  const xb::Value& v = item.value;
  switch (v.type()) {
    case xb::Value::Type::kChar:
    case xb::Value::Type::kMemo:
      *out += "C" + std::to_string(v.str().size()) + " " + v.str();
      return;
    case xb::Value::Type::kNum: {
      const std::string t = NumberText(v);
      *out += "N" + std::to_string(t.size()) + " " + t;
      return;
    }
    case xb::Value::Type::kDate:
      *out += "D" + xb::Dtoc(v.date(), CenturySettings());
      return;
    case xb::Value::Type::kLogical:
      *out += v.logical() ? "LT" : "LF";
      return;
    case xb::Value::Type::kNil:
      *out += "U";
      return;
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // At the end of the text the item is nil. Past kMaxDepth an array's elements become nil without
  // any reading, so the cursor stops there and the rest of that nesting is left unread.
  Item Read(int depth) {
    if (at_ >= text_.size()) return Item();
    const char letter = text_[at_++];
    switch (letter) {
      case 'A': {
        const size_t n = Count();
        Item a = Item::Array({});
        // Stopping at the end of the text ends an array that claims more elements than it holds;
        // the clamp in Count keeps the loop bounded.
        for (size_t i = 0; i < n && at_ < text_.size(); ++i) {
          a.elements.push_back(depth < kMaxDepth ? Read(depth + 1) : Item());
        }
        return a;
      }
      case 'C':
        return Item(xb::Value::Char(Take(Count())));
      case 'N': {
        const std::string t = Take(Count());
        const size_t point = t.find('.');
        // Decimals are the digits after the point as written: "1.5" gives 1, "25" gives 0.
        const int dec = point == std::string::npos ? 0 : static_cast<int>(t.size() - point - 1);
        return Item(xb::Value::Num(xb::ParseNumber(t), -1, dec));
      }
      case 'D':
        return Item(xb::Value::Date(xb::Ctod(Take(10), CenturySettings())));
      case 'L':
        // Any byte other than T, or none left, reads as false.
        return Item(xb::Value::Logical(Take(1) == "T"));
      default:
        // An unknown letter consumes only itself, so in "A3 C2 ABXLT" the X is the nil second
        // element and LT is still read as the third.
        return Item();
    }
  }

 private:
  // The decimal length and the blank after it.
  size_t Count() {
    size_t n = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      // Each step is clamped to the text size, so a count such as 9999999999999999999 cannot
      // overflow and the array loop cannot run past the text.
      n = std::min<size_t>(n * 10 + static_cast<size_t>(text_[at_] - '0'), text_.size());
      ++at_;
    }
    if (at_ < text_.size() && text_[at_] == ' ') ++at_;
    return n;
  }
  std::string Take(size_t n) {
    // A length past the end takes what remains: "C10 abc" gives abc.
    n = std::min(n, text_.size() - at_);
    std::string s(text_.substr(at_, n));
    at_ += n;
    return s;
  }

  std::string_view text_;
  size_t at_ = 0;
};

bool SameElementValue(const xb::Value& a, const xb::Value& b) {
  // Texts compare by bytes, and a text never equals a non-text. Types left to the default case,
  // nil among them, are equal whenever the types match.
  if (a.is_char() || b.is_char()) return a.is_char() && b.is_char() && a.str() == b.str();
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case xb::Value::Type::kNum: return a.num() == b.num();
    case xb::Value::Type::kDate: return a.date() == b.date();
    case xb::Value::Type::kLogical: return a.logical() == b.logical();
    default: return true;
  }
}

}  // namespace

const Item& Item::at(size_t i) const {
  static const Item kNone;
  // One static nil serves every miss, so the returned reference stays valid after the call.
  return is_array && i < elements.size() ? elements[i] : kNone;
}

bool operator==(const Item& a, const Item& b) {
  if (a.is_array != b.is_array) return false;
  if (!a.is_array) return SameElementValue(a.value, b.value);
  if (a.elements.size() != b.elements.size()) return false;
  for (size_t i = 0; i < a.elements.size(); ++i) {
    if (!(a.elements[i] == b.elements[i])) return false;
  }
  return true;
}

std::string A2S(const Item& item) {
  std::string out;
  Write(item, &out);
  return out;
}

// Only the first value is read; any text after it is ignored.
Item S2A(std::string_view text) { return Reader(text).Read(0); }

}  // namespace shell
