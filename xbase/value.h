// The values that fields hold and expressions compute.
//
// Text is CP852 bytes, exactly as stored in the tables.  Numbers are doubles
// with the display width and decimals they came with (a numeric field gives
// its own; literals and results get the defaults of xBase: width 10, decimals
// as written).  Dates are Julian day numbers, 0 meaning the empty date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace xb {

class Value {
 public:
  enum class Type : uint8_t { kNil, kChar, kNum, kDate, kLogical, kMemo };

  Value() = default;
  static Value Char(std::string s) { Value v; v.type_ = Type::kChar; v.str_ = std::move(s); return v; }
  static Value Memo(std::string s) { Value v; v.type_ = Type::kMemo; v.str_ = std::move(s); return v; }
  static Value Num(double n, int width = -1, int dec = -1) {
    Value v; v.type_ = Type::kNum; v.num_ = n; v.width_ = static_cast<int16_t>(width);
    v.dec_ = static_cast<int16_t>(dec); return v;
  }
  static Value Date(int32_t julian) { Value v; v.type_ = Type::kDate; v.date_ = julian; return v; }
  static Value Logical(bool b) { Value v; v.type_ = Type::kLogical; v.log_ = b; return v; }

  Type type() const { return type_; }
  bool is_nil() const { return type_ == Type::kNil; }
  // Memo values behave as text everywhere except when stored.
  bool is_char() const { return type_ == Type::kChar || type_ == Type::kMemo; }
  bool is_num() const { return type_ == Type::kNum; }
  bool is_date() const { return type_ == Type::kDate; }
  bool is_logical() const { return type_ == Type::kLogical; }

  const std::string& str() const { return str_; }
  std::string& mutable_str() { return str_; }
  double num() const { return num_; }
  int32_t date() const { return date_; }  // 0 = empty date
  bool logical() const { return log_; }
  // -1 when unknown; then xBase defaults apply (10 integer digits).
  int width() const { return width_; }
  int dec() const { return dec_; }

  // The one-letter xBase type: C N D L M U.
  char type_letter() const;

 private:
  Type type_ = Type::kNil;
  bool log_ = false;
  int16_t width_ = -1, dec_ = -1;
  int32_t date_ = 0;
  double num_ = 0;
  std::string str_;
};

}  // namespace xb
