// Pictures: how numbers, texts and dates are shown (TRANSFORM) and how an
// entry field edits them.  A picture is an optional function part ("@" and
// letters, ended by a blank) and a template:
//
//   "9" "#"   a digit (texts: "9" digits only, "#" digits, signs, blanks)
//   "*" "$"   a digit whose leading blanks show as that character
//   "."       the decimal point of a number      ","  a thousands separator
//   "A" "N"   a letter / a letter or digit       "X"  any character
//   "!"       any character, upper case          "L" "Y"  a logical T/F, Y/N
//   anything else: a literal shown in its place
//
// Functions: "E" the European form (decimal comma, thousands point), "!"
// upper case, "K" the first key typed clears the field, "R" a text's literals
// are shown but not stored, "B" a number left-justified, "Z" a zero shown
// blank.  Other letters are accepted and ignored.
//
// Numbers round half away from zero on the decimal value a person reads,
// as everywhere in the engine.  All texts are CP852.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/expr.h"
#include "xbase/value.h"

namespace shell {

// The fill the entry reader puts where thousands separators stood.
inline constexpr char kSeparatorFill = '\xB1';  // ▒

struct Picture {
  std::string functions;  // upper case, without the "@"
  std::string mask;       // the template; empty when there is none

  bool Has(char function) const { return functions.find(function) != std::string::npos; }
  // Back to the text form: "@" + functions + " " + template.
  std::string Text() const;
};

Picture ParsePicture(std::string_view picture);

// TRANSFORM(value, picture).  A number without a template shows as STR()
// does with its own width and decimals (10 integer digits and no decimals
// when it has none); one that does not fit its template shows as "*".  A
// text without a template keeps its length.  A date shows as the date format
// does; a logical as "T"/"F" ("Y"/"N" under a "Y" template).
std::string Transform(const xb::Value& value, std::string_view picture,
                      const xb::Settings& settings = xb::GetSettings());

// The picture a number with thousands separators is edited with: the
// separators removed and the template filled on the left with kSeparatorFill
// to its former width, so typed digits never land on a separator.  Other
// pictures come back unchanged.
std::string NumericEditPicture(std::string_view picture);

// The entry side of a picture for one value: which places of the field's
// text the operator may type into, what each place accepts, and the value a
// typed text stands for.
class EditMask {
 public:
  EditMask(const xb::Value& like, std::string_view picture, const xb::Settings& settings = xb::GetSettings());

  // The text of a value as the field shows it while it is edited.
  std::string Display(const xb::Value& value) const;
  // The value a field text stands for.  A text keeps the length of the
  // value the mask was made for: what the template does not cover is taken
  // from that value.
  xb::Value Read(std::string_view text) const;
  // A date text that is neither blank nor a date.
  bool BadDate(std::string_view text) const;

  int width() const { return static_cast<int>(mask_.size()); }
  bool Editable(int pos) const;
  // The character a place stores when `typed` is typed there (upper-cased
  // where the picture says so); nothing when the place refuses it.
  std::optional<uint8_t> Accept(int pos, uint8_t typed) const;
  // Positions of the first and last editable places, -1 when there are none.
  int First() const;
  int Last() const;
  // The nearest editable place after / before `pos`; -1 when there is none.
  int Next(int pos) const;
  int Prev(int pos) const;

  bool numeric() const { return type_ == xb::Value::Type::kNum; }
  bool date() const { return type_ == xb::Value::Type::kDate; }
  // The place of a number's decimal point, -1 without decimals.
  int decimal_pos() const { return decimal_pos_; }
  bool clears_on_first_key() const { return picture_.Has('K'); }
  // A number's text with the digits typed before the decimal point moved to
  // the right end of the integer places, as "." does while typing.
  std::string AlignInteger(std::string_view text) const;
  // Every editable place blanked.
  std::string Blank(std::string_view text) const;

 private:
  xb::Value like_;
  Picture picture_;  // the edit picture: the template filled out to the field
  std::string mask_;  // one template character per place of the field text
  xb::Value::Type type_;
  int decimal_pos_ = -1;
  bool upper_ = false;
  xb::Settings settings_;
};

}  // namespace shell
