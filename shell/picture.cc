/*
 * Formats values through pictures and turns typed field text back into values. A picture is an
 * optional "@" with function letters, then a blank and a template mask. ParsePicture splits a
 * picture into those two parts and Picture::Text joins them again. Transform picks a number, text,
 * date or logical formatter by the value's type. EditMask starts from a sample value: it fills in
 * a default mask, drops the display-only functions, and then maps each position of the fixed-width
 * field to what may be typed there. Display renders with Transform, and Read reverses that
 * rendering, so both must agree on the mask width.
 */
#include "shell/picture.h"

#include <algorithm>
#include <cmath>

#include "xbase/cp852.h"
#include "xbase/dates.h"
#include "xbase/numfmt.h"

namespace shell {

namespace {

using Type = xb::Value::Type;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// Letters are the bytes with a case partner: ASCII and the Polish pairs.
bool IsLetter(uint8_t c) { return xb::cp852::Upper(c) != c || xb::cp852::Lower(c) != c; }

// Places that take a digit of a number; every other mask character is a literal or a separator.
bool IsNumberPlace(char m) { return m == '9' || m == '#' || m == '*' || m == '$'; }
bool IsTextPlace(char m) {
  return m == 'A' || m == 'N' || m == 'X' || m == '9' || m == '#' || m == '!' || m == 'L' || m == 'Y';
}

// Memo values are formatted and edited exactly as character values.
Type Kind(const xb::Value& v) { return v.type() == Type::kMemo ? Type::kChar : v.type(); }

// Pads with blanks or cuts to `width`; a negative width gives an empty string.
std::string FitWidth(std::string s, int width) {
  s.resize(static_cast<size_t>(std::max(0, width)), ' ');
  return s;
}

// A number in a template of digit places, separators and literals.
std::string NumberInTemplate(double v, const std::string& mask, bool european) {
  // Only places after the point count as decimals. For "9,999.99": point is 5, int_places is 4,
  // dec_places is 2, and the width formatted is 7.
  const size_t point = mask.find('.');
  int int_places = 0, dec_places = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (!IsNumberPlace(mask[i])) continue;
    if (point != std::string::npos && i > point) ++dec_places;
    else ++int_places;
  }
  // A mask with no number places is a pure literal and is shown unchanged.
  if (int_places + dec_places == 0) return mask;

  // Formatted with at least one integer place, so a template without any
  // shows ".50" for 0.5 and refuses 1.5.
  const int width = std::max(int_places, 1) + (dec_places > 0 ? dec_places + 1 : 0);
  std::string text(static_cast<size_t>(width), ' ');
  // When the number does not fit, the whole mask width shows stars.
  if (!xb::FormatNumber(v, width, dec_places, text.data())) return std::string(mask.size(), '*');
  std::string int_text = text.substr(0, static_cast<size_t>(std::max(int_places, 1)));
  const std::string dec_text = dec_places > 0 ? text.substr(int_text.size() + 1) : "";
  if (int_places == 0) {
    // With no integer places, only an empty integer part is allowed. Any real integer digit
    // overflows.
    if (int_text == "0" || int_text == " ") int_text.clear();
    else return std::string(mask.size(), '*');
  }

  // One "*" or "$" anywhere in the mask fills every blank place and unused separator with that
  // character.
  const char fill = mask.find('*') != std::string::npos ? '*' : mask.find('$') != std::string::npos ? '$' : ' ';
  std::string out(mask.size(), ' ');
  size_t ii = 0, di = 0;
  size_t minus = std::string::npos;
  bool digit_seen = false;
  for (size_t i = 0; i < mask.size(); ++i) {
    const char m = mask[i];
    if (IsNumberPlace(m)) {
      char c = (point != std::string::npos && i > point) ? dec_text[di++] : int_text[ii++];
      if (IsDigit(static_cast<uint8_t>(c))) digit_seen = true;
      if (c == '-') minus = i;
      if (c == ' ') c = fill;
      out[i] = c;
    } else if (m == ',' && (point == std::string::npos || i < point)) {
      // A separator before the first digit would stand alone, so it takes the fill instead.
      out[i] = digit_seen ? (european ? '.' : ',') : fill;
    } else if (i == point) {
      out[i] = european ? ',' : '.';
    } else {
      out[i] = m;
    }
  }
  // A minus sign goes right before the first digit, over any separator
  // that stayed blank between them.
  if (minus != std::string::npos) {
    size_t d = minus + 1;
    while (d < out.size() && !IsDigit(static_cast<uint8_t>(out[d]))) ++d;
    // Example: if the integer part of "9,999" is formatted as "-123", the loop gives "- 123". The
    // minus then moves one place right, giving " -123".
    if (d < out.size() && d - 1 != minus) {
      out[minus] = fill;
      out[d - 1] = '-';
    }
  }
  return out;
}

std::string TransformNumber(const xb::Value& value, const Picture& pic) {
  const double v = value.num();
  std::string out;
  if (!pic.mask.empty()) {
    out = NumberInTemplate(v, pic.mask, pic.Has('E'));
  } else {
    const int dec = std::max(0, value.dec());
    // With no mask and no field width, ten integer places are used. Two decimals give 10 + 3 = 13
    // characters.
    const int width = value.width() > 0 ? value.width() : 10 + (dec > 0 ? dec + 1 : 0);
    out = xb::Str(v, width, dec);
    if (pic.Has('E')) std::replace(out.begin(), out.end(), '.', ',');
  }
  // "Z" blanks a value with no nonzero digit, such as "  0.00", but keeps its width.
  if (pic.Has('Z') && out.find_first_of("123456789") == std::string::npos) return std::string(out.size(), ' ');
  if (pic.Has('B')) {
    const size_t lead = out.find_first_not_of(' ');
    // "B" moves the text to the left and pads on the right to the same length.
    if (lead != std::string::npos && lead > 0) out = FitWidth(out.substr(lead), static_cast<int>(out.size()));
  }
  return out;
}

std::string TransformText(const std::string& s, const Picture& pic) {
  const bool upper = pic.Has('!');
  if (pic.mask.empty()) return upper ? xb::cp852::Upper(s) : s;
  const bool remain = pic.Has('R');
  std::string out;
  size_t at = 0;
  for (const char m : pic.mask) {
    if (IsTextPlace(m)) {
      uint8_t c = at < s.size() ? static_cast<uint8_t>(s[at]) : ' ';
      ++at;
      if (upper || m == '!') c = xb::cp852::Upper(c);
      out += static_cast<char>(c);
    } else {
      out += m;
      // Without "R", a literal uses up a character of the value. Mask "XX-XX" on "ABCDE" gives
      // "AB-DE"; with "R" it gives "AB-CD".
      if (!remain) ++at;  // the literal stands in the value's place
    }
  }
  return out;
}

}  // namespace

std::string Picture::Text() const {
  if (functions.empty()) return mask;
  // Inverse of ParsePicture: "!R" and "XXX" give "@!R XXX".
  return "@" + functions + (mask.empty() ? "" : " " + mask);
}

Picture ParsePicture(std::string_view picture) {
  Picture p;
  // A picture that does not start with "@" is all mask.
  if (picture.empty() || picture[0] != '@') {
    p.mask = std::string(picture);
    return p;
  }
  const size_t blank = picture.find(' ');
  // Function letters are upper-cased. With no blank, everything after "@" is functions and the
  // mask stays empty.
  p.functions = xb::cp852::Upper(picture.substr(1, blank == std::string_view::npos ? std::string_view::npos : blank - 1));
  if (blank != std::string_view::npos) p.mask = std::string(picture.substr(blank + 1));
  return p;
}

std::string Transform(const xb::Value& value, std::string_view picture, const xb::Settings& settings) {
  const Picture pic = ParsePicture(picture);
  switch (Kind(value)) {
    case Type::kNum:
      return TransformNumber(value, pic);
    case Type::kChar:
      return TransformText(value.str(), pic);
    case Type::kDate:
      // Dates ignore the picture; their form comes only from the settings.
      return xb::Dtoc(value.date(), settings);
    case Type::kLogical:
      if (pic.mask.find('Y') != std::string::npos) return value.logical() ? "Y" : "N";
      return value.logical() ? "T" : "F";
    default:
      return "";
  }
}

std::string NumericEditPicture(std::string_view picture) {
  Picture p = ParsePicture(picture);
  const auto separators = std::count(p.mask.begin(), p.mask.end(), ',');
  // Each comma is removed and the same number of kSeparatorFill characters goes at the front, so
  // the edit field stays as wide as the displayed one.
  if (separators == 0) return std::string(picture);
  std::erase(p.mask, ',');
  p.mask = std::string(static_cast<size_t>(separators), kSeparatorFill) + p.mask;
  return p.Text();
}

// --- EditMask ---------------------------------------------------------

EditMask::EditMask(const xb::Value& like, std::string_view picture, const xb::Settings& settings)
    : like_(like), picture_(ParsePicture(picture)), type_(Kind(like)), settings_(settings) {
  // Left-justifying and blanking zeros are for showing a number, not for
  // typing one.
  std::erase(picture_.functions, 'B');
  std::erase(picture_.functions, 'Z');
  upper_ = picture_.Has('!');
  switch (type_) {
    case Type::kNum:
      if (picture_.mask.empty()) {
        const int dec = std::max(0, like.dec());
        const int width = like.width() > 0 ? like.width() : 10 + (dec > 0 ? dec + 1 : 0);
        // Example: a width of 8 with 2 decimals gives 5 integer places, so the mask is "99999.99".
        const int int_places = std::max(1, dec > 0 ? width - dec - 1 : width);
        picture_.mask = std::string(static_cast<size_t>(int_places), '9');
        if (dec > 0) picture_.mask += "." + std::string(static_cast<size_t>(dec), '9');
      }
      mask_ = picture_.mask;
      if (const size_t point = mask_.find('.'); point != std::string::npos) {
        for (size_t i = point + 1; i < mask_.size(); ++i) {
          // decimal_pos_ is set only when a number place follows the point. A point with nothing
          // after it stays a plain literal.
          if (IsNumberPlace(mask_[i])) decimal_pos_ = static_cast<int>(point);
        }
      }
      break;
    case Type::kChar:
      // A character value gets one place per character of the sample, forced to upper case under
      // "!".
      if (picture_.mask.empty()) picture_.mask = std::string(like.str().size(), upper_ ? '!' : 'X');
      mask_ = picture_.mask;
      break;
    case Type::kDate:
      mask_ = settings_.century ? "9999.99.99" : "99.99.99";
      break;
    case Type::kLogical:
      mask_ = picture_.mask.find('Y') != std::string::npos ? "Y" : "L";
      break;
    default:
      break;
  }
}

std::string EditMask::Display(const xb::Value& value) const {
  if (type_ == Type::kDate) return FitWidth(value.is_date() ? xb::Dtoc(value.date(), settings_) : "", width());
  return FitWidth(Transform(value, picture_.Text(), settings_), width());
}

xb::Value EditMask::Read(std::string_view text) const {
  const std::string t = FitWidth(std::string(text), width());
  switch (type_) {
    case Type::kNum: {
      bool negative = false;
      std::string digits;
      for (int i = 0; i < width(); ++i) {
        const char c = t[static_cast<size_t>(i)];
        // The point goes into the digits at decimal_pos_. A "-" in any editable place makes the
        // result negative, and literals and separators are skipped.
        if (i == decimal_pos_) digits += '.';
        else if (!Editable(i)) continue;
        else if (c == '-') negative = true;
        else if (IsDigit(static_cast<uint8_t>(c))) digits += c;
      }
      const double v = xb::ParseNumber(digits);
      // Zero is never made negative. The result keeps the sample's width and decimals.
      return xb::Value::Num(negative && v != 0 ? -v : v, like_.width(), like_.dec());
    }
    case Type::kChar: {
      std::string s;
      if (picture_.Has('R')) {
        for (int i = 0; i < width(); ++i) {
          if (Editable(i)) s += t[static_cast<size_t>(i)];
        }
      } else {
        s = t;
      }
      // A field shorter than the sample keeps the sample's remaining characters, so the value does
      // not lose length.
      if (like_.str().size() > s.size()) s += like_.str().substr(s.size());
      return like_.type() == Type::kMemo ? xb::Value::Memo(s) : xb::Value::Char(s);
    }
    case Type::kDate:
      return xb::Value::Date(xb::Ctod(t, settings_));
    case Type::kLogical: {
      const int at = First();
      const char c = at < 0 ? ' ' : t[static_cast<size_t>(at)];
      // Only the first editable place counts; "T" or "Y" is true and anything else is false.
      return xb::Value::Logical(c == 'T' || c == 'Y');
    }
    default:
      return like_;
  }
}

bool EditMask::BadDate(std::string_view text) const {
  if (type_ != Type::kDate) return false;
  const std::string t = FitWidth(std::string(text), width());
  bool blank = true;
  for (int i = 0; i < width(); ++i) {
    if (Editable(i) && t[static_cast<size_t>(i)] != ' ') blank = false;
  }
  // An all-blank date counts as an empty entry, not a bad one. Otherwise any text Ctod turns into
  // 0 is bad.
  return !blank && xb::Ctod(t, settings_) == 0;
}

bool EditMask::Editable(int pos) const {
  if (pos < 0 || pos >= width()) return false;
  const char m = mask_[static_cast<size_t>(pos)];
  switch (type_) {
    case Type::kNum:
      return IsNumberPlace(m);
    case Type::kChar:
      return IsTextPlace(m);
    case Type::kDate:
      return m == '9';
    case Type::kLogical:
      // Every position of a logical field is editable.
      return true;
    default:
      return false;
  }
}

std::optional<uint8_t> EditMask::Accept(int pos, uint8_t c) const {
  // Control characters and positions outside the editable places are always refused.
  if (!Editable(pos) || c < 32) return std::nullopt;
  const char m = mask_[static_cast<size_t>(pos)];
  switch (type_) {
    case Type::kNum:
      if (IsDigit(c) || c == '-') return c;
      return std::nullopt;
    case Type::kDate:
      if (IsDigit(c)) return c;
      return std::nullopt;
    case Type::kLogical:
    default:
      break;
  }
  // Character and logical fields reach here. Which characters they accept depends on the mask
  // character at the position.
  const uint8_t up = xb::cp852::Upper(c);
  switch (m) {
    case 'A':
      if (!IsLetter(c)) return std::nullopt;
      break;
    case 'N':
      if (!IsLetter(c) && !IsDigit(c)) return std::nullopt;
      break;
    case '9':
      if (!IsDigit(c)) return std::nullopt;
      break;
    case '#':
      if (!IsDigit(c) && c != ' ' && c != '+' && c != '-') return std::nullopt;
      break;
    case '!':
      return up;
    case 'L':
      if (up != 'T' && up != 'F' && up != 'Y' && up != 'N') return std::nullopt;
      return up;
    case 'Y':
      if (up != 'Y' && up != 'N') return std::nullopt;
      return up;
    default:
      break;
  }
  // "X", "N", "A", "9" and "#" keep the case that was typed unless the "!" function is on.
  return upper_ ? up : c;
}

int EditMask::First() const { return Next(-1); }
int EditMask::Last() const { return Prev(width()); }

int EditMask::Next(int pos) const {
  for (int i = pos + 1; i < width(); ++i) {
    if (Editable(i)) return i;
  }
  return -1;
}

int EditMask::Prev(int pos) const {
  // A `pos` past the end is clamped to the width. Both Next and Prev return -1 when no editable
  // place remains.
  for (int i = std::min(pos, width()) - 1; i >= 0; --i) {
    if (Editable(i)) return i;
  }
  return -1;
}

std::string EditMask::AlignInteger(std::string_view text) const {
  std::string t = FitWidth(std::string(text), width());
  const int end = decimal_pos_ >= 0 ? decimal_pos_ : width();
  std::string typed;
  std::vector<int> places;
  for (int i = 0; i < end; ++i) {
    if (!Editable(i)) continue;
    places.push_back(i);
    if (t[static_cast<size_t>(i)] != ' ') typed += t[static_cast<size_t>(i)];
  }
  // Typed characters are right-aligned over the integer places and inner blanks are squeezed out.
  // Example: five places holding "1 2  " become "   12".
  const size_t blanks = places.size() - std::min(places.size(), typed.size());
  for (size_t k = 0; k < places.size(); ++k) {
    t[static_cast<size_t>(places[k])] = k < blanks ? ' ' : typed[k - blanks];
  }
  return t;
}

// Clears only the editable places; literals and the decimal point stay.
std::string EditMask::Blank(std::string_view text) const {
  std::string t = FitWidth(std::string(text), width());
  for (int i = 0; i < width(); ++i) {
    if (Editable(i)) t[static_cast<size_t>(i)] = ' ';
  }
  return t;
}

}  // namespace shell
