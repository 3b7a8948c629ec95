// The built-in functions of the expression language.
//
// DELETED() and RECNO() are not here: they need the current table, which the
// expression layer does not know; the table layer registers them as host
// functions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "xbase/cp852.h"
#include "xbase/dates.h"
#include "xbase/expr_internal.h"
#include "xbase/numfmt.h"

namespace xb::expr {

namespace {

// Evaluates argument i and checks its type; `kind` is one of C N D L.
Status ArgOf(const CallNode& c, size_t i, char kind, Value* v) {
  // Evaluates into the caller's value; a kind letter other than C, N, D or L leaves ok false and
  // so gives an argument error.
  XB_RETURN_IF_ERROR(c.Arg(i, v));
  bool ok = false;
  switch (kind) {
    case 'C': ok = v->is_char(); break;
    case 'N': ok = v->is_num(); break;
    case 'D': ok = v->is_date(); break;
    case 'L': ok = v->is_logical(); break;
  }
  return ok ? Status::Ok() : ArgError(c.name());
}

// A count argument as an integer clamped to [lo, hi].  Non-finite numbers
// count as 0 so that nothing converts NaN to an integer.
long Count(const Value& v, long lo, long hi) {
  const double d = v.num();
  // For NaN or infinity a positive lower bound is returned, otherwise 0: Count(NaN, -kBig, kBig)
  // is 0 and Count(NaN, 1, 20) is 1.
  if (!std::isfinite(d)) return lo > 0 ? lo : 0;
  if (d < static_cast<double>(lo)) return lo;
  if (d > static_cast<double>(hi)) return hi;
  // The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
  return static_cast<long>(d);
}

// Optional numeric argument i, or `def` when it was not given.
Status OptCount(const CallNode& c, size_t i, long def, long lo, long hi, long* out) {
  // An index at or past the argument count means the optional argument was not given, and `def` is
  // returned without clamping.
  if (i >= c.argc()) {
    *out = def;
    return Status::Ok();
  }
  // The argument goes into its own scratch value, so `out`, which often holds argument 0, is left
  // as it is.
  Value* v = c.scratch(i);
  XB_RETURN_IF_ERROR(ArgOf(c, i, 'N', v));
  *out = Count(*v, lo, hi);
  return Status::Ok();
}

// Clamping counts to plus or minus kBig keeps them representable in long before they become sizes.
constexpr long kBig = 1L << 30;

Status CheckLength(const CallNode& c, long n) {
  // A negative n passes this check; callers clamp their counts to at least 0 first.
  if (n > static_cast<long>(kMaxString)) return LimitError(c.name(), static_cast<size_t>(n));
  return Status::Ok();
}

// ---- text ----

// Case tables copied once from cp852, so that the per-byte loop is a lookup.
struct CaseTables {
  uint8_t upper[256], lower[256];
  // Built on the first call of Case() and shared by every later call.
  CaseTables() {
    for (int i = 0; i < 256; ++i) {
      upper[i] = cp852::Upper(static_cast<uint8_t>(i));
      lower[i] = cp852::Lower(static_cast<uint8_t>(i));
    }
  }
};
const CaseTables& Case() {
  static const CaseTables t;
  return t;
}

Status MapBytes(const CallNode& c, Value* out, const uint8_t* table) {
  // ToChar turns a memo argument into character text so the bytes are mapped in place; the length
  // never changes.
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'C', out));
  ToChar(out);
  for (char& ch : out->mutable_str()) ch = static_cast<char>(table[static_cast<uint8_t>(ch)]);
  return Status::Ok();
}
Status FnUpper(const CallNode& c, Value* out) { return MapBytes(c, out, Case().upper); }
Status FnLower(const CallNode& c, Value* out) { return MapBytes(c, out, Case().lower); }

// Keeps the bytes [pos, pos+len) of the text in `out`.
void KeepRange(Value* out, size_t pos, size_t len) {
  // The caller has already checked the type, so ToChar only converts a memo. Example: "HELLO" with
  // pos 1 and len 3 erases "H" and resizes to "ELL"; pos 9 empties it.
  ToChar(out);
  std::string& s = out->mutable_str();
  if (pos >= s.size()) {
    s.clear();
    return;
  }
  len = std::min(len, s.size() - pos);
  s.erase(0, pos);
  s.resize(len);
}

Status FnSubstr(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'C', out));
  long start, len;
  XB_RETURN_IF_ERROR(OptCount(c, 1, 1, -kBig, kBig, &start));
  XB_RETURN_IF_ERROR(OptCount(c, 2, kBig, -kBig, kBig, &len));
  const long size = static_cast<long>(out->str().size());
  // Counted from 1; 0 means 1; a negative start counts from the end.
  long pos = start > 0 ? start - 1 : (start == 0 ? 0 : std::max(0L, size + start));
  // With "HELLO" (size 5): SUBSTR(x, 2, 3) gives pos 1 and "ELL"; start -2 gives pos 3 and "LO";
  // start -9 clamps to pos 0. A length of zero or less moves pos to the end, so the result is
  // empty.
  if (len <= 0) pos = size;
  KeepRange(out, static_cast<size_t>(pos), static_cast<size_t>(std::max(len, 0L)));
  return Status::Ok();
}

Status FnLeft(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'C', out));
  long n;
  // The count is clamped to [0, kBig], so a negative count keeps nothing.
  XB_RETURN_IF_ERROR(OptCount(c, 1, 0, 0, kBig, &n));
  KeepRange(out, 0, static_cast<size_t>(n));
  return Status::Ok();
}

Status FnRight(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'C', out));
  long n;
  XB_RETURN_IF_ERROR(OptCount(c, 1, 0, 0, kBig, &n));
  const size_t size = out->str().size();
  // keep is at most size, so size - keep cannot wrap: RIGHT("HELLO", 2) keeps from offset 3, "LO",
  // and RIGHT("HI", 9) keeps all.
  const size_t keep = std::min(size, static_cast<size_t>(n));
  KeepRange(out, size - keep, keep);
  return Status::Ok();
}

enum Trim { kTrimLeft = 1, kTrimRight = 2 };

Status TrimBlanks(const CallNode& c, Value* out, int sides) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'C', out));
  ToChar(out);
  std::string& s = out->mutable_str();
  // On all-blank text find_last_not_of gives npos and npos + 1 is 0, so the text becomes empty.
  if (sides & kTrimRight) s.resize(s.find_last_not_of(' ') + 1);
  // The min with size lets an all-blank text be erased whole when only the left side is trimmed.
  if (sides & kTrimLeft) s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
  return Status::Ok();
}
Status FnRtrim(const CallNode& c, Value* out) { return TrimBlanks(c, out, kTrimRight); }
Status FnLtrim(const CallNode& c, Value* out) { return TrimBlanks(c, out, kTrimLeft); }
Status FnAlltrim(const CallNode& c, Value* out) { return TrimBlanks(c, out, kTrimLeft | kTrimRight); }

Status FnReplicate(const CallNode& c, Value* out) {
  // Text and count are held in scratch values so that `out` can be reset to an empty string before
  // the copies are appended.
  Value* text = c.scratch(0);
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'C', text));
  Value* count = c.scratch(1);
  XB_RETURN_IF_ERROR(ArgOf(c, 1, 'N', count));
  const long n = Count(*count, 0, kBig);
  // Dividing the product back by n catches a product that did not fit, and more than kMaxString
  // bytes is refused before any reserve: 100 bytes times 700 is 70000 and fails. A count of 0
  // gives an empty string.
  const long total = static_cast<long>(std::min<size_t>(text->str().size(), kBig)) * n;
  if (n > 0 && (total / n != static_cast<long>(text->str().size()) || total > static_cast<long>(kMaxString)))
    return LimitError(c.name(), static_cast<size_t>(text->str().size()) * static_cast<size_t>(n));
  std::string& s = SetChar(out);
  s.reserve(static_cast<size_t>(total));
  for (long i = 0; i < n; ++i) s.append(text->str());
  return Status::Ok();
}

Status FnSpace(const CallNode& c, Value* out) {
  Value* count = c.scratch(0);
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'N', count));
  const long n = Count(*count, 0, kBig);
  // SPACE(70000) fails with a limit error; a negative or NaN count gives an empty string.
  XB_RETURN_IF_ERROR(CheckLength(c, n));
  SetChar(out).assign(static_cast<size_t>(n), ' ');
  return Status::Ok();
}

// PADL/PADR/PADC also take numbers and dates, in their usual text form.
Status Pad(const CallNode& c, Value* out, int where /* -1 left, 0 centre, 1 right */) {
  XB_RETURN_IF_ERROR(c.Arg(0, out));
  // A number is formatted with its own width, or 10, and its decimals, and the leading blanks of
  // that text are dropped before padding.
  if (out->is_num()) {
    std::string t = Str(out->num(), out->width() > 0 ? out->width() : 10, std::max(out->dec(), 0));
    t.erase(0, std::min(t.size(), t.find_first_not_of(' ')));
    SetChar(out) = std::move(t);
  } else if (out->is_date()) {
    std::string t = Dtoc(out->date(), GetSettings());
    SetChar(out) = std::move(t);
  } else if (!out->is_char()) {
    return ArgError(c.name());
  }
  ToChar(out);
  Value* width = c.scratch(1);
  XB_RETURN_IF_ERROR(ArgOf(c, 1, 'N', width));
  const long n = Count(*width, 0, kBig);
  XB_RETURN_IF_ERROR(CheckLength(c, n));
  // Only the first byte of the fill text is used; an empty fill text keeps the blank.
  char fill = ' ';
  if (c.argc() > 2) {
    Value* f = c.scratch(2);
    XB_RETURN_IF_ERROR(ArgOf(c, 2, 'C', f));
    if (!f->str().empty()) fill = f->str()[0];
  }
  std::string& s = out->mutable_str();
  const size_t w = static_cast<size_t>(n);
  if (s.size() >= w) {
    // Too long: PADL keeps the right end, the others the left.
    if (where < 0) s.erase(0, s.size() - w);
    else s.resize(w);
    return Status::Ok();
  }
  const size_t missing = w - s.size();
  // Centring puts the smaller half in front: PADC("ab", 5) misses 3, puts 1 before and 2 after,
  // giving " ab  ".
  const size_t before = where < 0 ? missing : (where == 0 ? missing / 2 : 0);
  s.insert(0, before, fill);
  s.append(missing - before, fill);
  return Status::Ok();
}
Status FnPadl(const CallNode& c, Value* out) { return Pad(c, out, -1); }
Status FnPadr(const CallNode& c, Value* out) { return Pad(c, out, 1); }
Status FnPadc(const CallNode& c, Value* out) { return Pad(c, out, 0); }

Status FnAt(const CallNode& c, Value* out) {
  // The needle is evaluated into `out` and the haystack into scratch 1: AT("LL", "HELLO") finds
  // offset 2 and returns 3; a miss or an empty needle returns 0.
  Value* hay = c.scratch(1);
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'C', out));
  XB_RETURN_IF_ERROR(ArgOf(c, 1, 'C', hay));
  const std::string& needle = out->str();
  const size_t p = needle.empty() ? std::string::npos : hay->str().find(needle);
  SetNum(out, p == std::string::npos ? 0.0 : static_cast<double>(p + 1), -1, 0);
  return Status::Ok();
}

Status FnLen(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'C', out));
  SetNum(out, static_cast<double>(out->str().size()), -1, 0);
  return Status::Ok();
}

Status FnChr(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'N', out));
  const long n = Count(*out, -kBig, kBig);
  // Only the low byte counts, so CHR(65) and CHR(321) give the same byte, and a negative count
  // wraps through unsigned first, so CHR(-1) gives byte 255.
  SetChar(out).assign(1, static_cast<char>(static_cast<unsigned long>(n) & 0xFF));
  return Status::Ok();
}

Status FnAsc(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'C', out));
  // The first byte is read unsigned, so bytes above 127 give 128 to 255; an empty text gives 0.
  const double n = out->str().empty() ? 0 : static_cast<uint8_t>(out->str()[0]);
  SetNum(out, n, -1, 0);
  return Status::Ok();
}

// ---- numbers ----

// STR and STRZERO: the value's own width and decimals unless given.
Status NumText(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'N', out));
  const double v = out->num();
  long dec = std::max(out->dec(), 0);
  // When neither width nor decimals are given and the value has no width, it takes 10 plus room
  // for the point and decimals: 2 decimals give width 13.
  long width = out->width() > 0 ? out->width() : 10 + (dec > 0 ? dec + 1 : 0);
  if (c.argc() > 1) {
    // Once a width is given, the decimals default to 0 rather than the value's own, so STR(x, 8)
    // drops the fraction even when x has decimals.
    XB_RETURN_IF_ERROR(OptCount(c, 1, 10, 1, kMaxNumWidth, &width));
    XB_RETURN_IF_ERROR(OptCount(c, 2, 0, 0, kMaxNumDec, &dec));
  }
  width = std::clamp(width, 1L, static_cast<long>(kMaxNumWidth));
  dec = std::min(dec, static_cast<long>(kMaxNumDec));
  std::string& s = SetChar(out);
  s.resize(static_cast<size_t>(width));
  FormatNumber(v, static_cast<int>(width), static_cast<int>(dec), s.data());
  return Status::Ok();
}

Status FnStr(const CallNode& c, Value* out) { return NumText(c, out); }

Status FnStrzero(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(NumText(c, out));
  std::string& s = out->mutable_str();
  // A text starting with '*' is returned unchanged.
  if (s[0] == '*') return Status::Ok();
  const size_t minus = s.find('-');
  // Leading blanks and the minus become zeros, then the minus is put back in front: " -12" becomes
  // "0012" and then "-012".
  for (char& ch : s) {
    if (ch != ' ' && ch != '-') break;
    ch = '0';
  }
  if (minus != std::string::npos) s[0] = '-';
  return Status::Ok();
}

Status FnVal(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'C', out));
  const std::string& s = out->str();
  // Decimals as written: the digits after the point of the number read.
  int dec = 0;
  // Decimals are counted in the text itself, after leading blanks and one minus: VAL(" -3.25")
  // gets 2, VAL("7") gets 0; the value itself comes from ParseNumber.
  size_t i = s.find_first_not_of(' ');
  if (i != std::string::npos && s[i] == '-') ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++dec;
  SetNum(out, ParseNumber(s), -1, std::min(dec, kMaxNumDec));
  return Status::Ok();
}

Status FnRound(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'N', out));
  Value* d = c.scratch(1);
  XB_RETURN_IF_ERROR(ArgOf(c, 1, 'N', d));
  // Decimals are clamped to plus or minus kMaxNumDec; a negative count rounds left of the point,
  // and the result then carries 0 decimals.
  const int dec = static_cast<int>(Count(*d, -kMaxNumDec, kMaxNumDec));
  SetNum(out, RoundDecimal(out->num(), dec), -1, std::max(dec, 0));
  return Status::Ok();
}

Status FnInt(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'N', out));
  // std::trunc goes toward zero, so INT(-2.7) is -2.
  SetNum(out, std::trunc(out->num()), -1, 0);
  return Status::Ok();
}

Status FnAbs(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'N', out));
  // ABS keeps the argument's width and decimals.
  SetNum(out, std::fabs(out->num()), out->width(), out->dec());
  return Status::Ok();
}

Status MinMax(const CallNode& c, Value* out, bool want_max) {
  // Both arguments must have the same type; text is compared here as if SET EXACT were on, with
  // the collation setting applied.
  Value* b = c.scratch(1);
  XB_RETURN_IF_ERROR(c.Arg(0, out));
  XB_RETURN_IF_ERROR(c.Arg(1, b));
  int cmp;
  if (out->is_num() && b->is_num()) {
    cmp = out->num() < b->num() ? -1 : (out->num() > b->num() ? 1 : 0);
  } else if (out->is_date() && b->is_date()) {
    cmp = out->date() < b->date() ? -1 : (out->date() > b->date() ? 1 : 0);
  } else if (out->is_char() && b->is_char()) {
    cmp = CompareText(out->str(), b->str(), true, GetSettings().collate_pl852);
  } else if (out->is_logical() && b->is_logical()) {
    cmp = static_cast<int>(out->logical()) - static_cast<int>(b->logical());
  } else {
    return ArgError(c.name());
  }
  // The winner is swapped into `out`; on a tie the first argument is kept.
  if (want_max ? cmp < 0 : cmp > 0) std::swap(*out, *b);
  return Status::Ok();
}
Status FnMax(const CallNode& c, Value* out) { return MinMax(c, out, true); }
Status FnMin(const CallNode& c, Value* out) { return MinMax(c, out, false); }

// ---- dates ----

Status FnDtos(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'D', out));
  const int32_t j = out->date();
  std::string& s = SetChar(out);
  s.resize(8);
  DtosTo(j, s.data());
  return Status::Ok();
}

Status FnDtoc(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'D', out));
  const int32_t j = out->date();
  SetChar(out) = Dtoc(j, GetSettings());
  return Status::Ok();
}

Status FnCtod(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'C', out));
  SetDate(out, Ctod(out->str(), GetSettings()));
  return Status::Ok();
}

Status FnDate(const CallNode&, Value* out) {
  SetDate(out, Today());
  return Status::Ok();
}

Status DatePart(const CallNode& c, Value* out, int part) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'D', out));
  int ymd[3];
  // ymd holds year, month and day in that order, and `part` picks one of them.
  YmdFromJulian(out->date(), &ymd[0], &ymd[1], &ymd[2]);
  SetNum(out, ymd[part], -1, 0);
  return Status::Ok();
}
Status FnYear(const CallNode& c, Value* out) { return DatePart(c, out, 0); }
Status FnMonth(const CallNode& c, Value* out) { return DatePart(c, out, 1); }
Status FnDay(const CallNode& c, Value* out) { return DatePart(c, out, 2); }

Status FnDow(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'D', out));
  SetNum(out, DayOfWeek(out->date()), -1, 0);
  return Status::Ok();
}

// ---- any type ----

Status FnEmpty(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(c.Arg(0, out));
  bool empty = true;
  switch (out->type()) {
    case Value::Type::kChar:
    // Text and memo are empty when blank or of zero length; date 0 and nil count as empty as well.
    case Value::Type::kMemo: empty = out->str().find_first_not_of(' ') == std::string::npos; break;
    case Value::Type::kNum: empty = out->num() == 0; break;
    case Value::Type::kDate: empty = out->date() == 0; break;
    case Value::Type::kLogical: empty = !out->logical(); break;
    case Value::Type::kNil: break;
  }
  SetLogical(out, empty);
  return Status::Ok();
}

// Keys in reverse order inside an ascending index.
Status FnDescend(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(c.Arg(0, out));
  switch (out->type()) {
    case Value::Type::kChar:
    case Value::Type::kMemo:
      ToChar(out);
      // Each byte becomes 256 minus its value, so higher bytes sort lower; byte 0 stays 0.
      for (char& ch : out->mutable_str()) ch = static_cast<char>(-static_cast<uint8_t>(ch));
      return Status::Ok();
    case Value::Type::kNum: SetNum(out, -out->num(), out->width(), out->dec()); return Status::Ok();
    // A date becomes a number that falls as the date rises, so DESCEND of a date is numeric, not a
    // date.
    case Value::Type::kDate: SetNum(out, 5231808.0 - out->date(), -1, 0); return Status::Ok();
    case Value::Type::kLogical: SetLogical(out, !out->logical()); return Status::Ok();
    case Value::Type::kNil: break;
  }
  return ArgError(c.name());
}

Status FnIif(const CallNode& c, Value* out) {
  XB_RETURN_IF_ERROR(ArgOf(c, 0, 'L', out));
  // Only the chosen branch is evaluated, so the other one may hold a type error without failing
  // the call; IF and IIF share this function.
  return c.Arg(out->logical() ? 1 : 2, out);
}

// FindBuiltin compares names exactly, so every name here is upper case; TRIM is RTRIM under
// another name.
constexpr BuiltinDef kBuiltins[] = {
    {"ABS", 1, 1, FnAbs},         {"ALLTRIM", 1, 1, FnAlltrim}, {"ASC", 1, 1, FnAsc},
    {"AT", 2, 2, FnAt},           {"CHR", 1, 1, FnChr},         {"CTOD", 1, 1, FnCtod},
    {"DATE", 0, 0, FnDate},       {"DAY", 1, 1, FnDay},         {"DESCEND", 1, 1, FnDescend},
    {"DOW", 1, 1, FnDow},         {"DTOC", 1, 1, FnDtoc},       {"DTOS", 1, 1, FnDtos},
    {"EMPTY", 1, 1, FnEmpty},     {"IF", 3, 3, FnIif},          {"IIF", 3, 3, FnIif},
    {"INT", 1, 1, FnInt},         {"LEFT", 2, 2, FnLeft},       {"LEN", 1, 1, FnLen},
    {"LOWER", 1, 1, FnLower},     {"LTRIM", 1, 1, FnLtrim},     {"MAX", 2, 2, FnMax},
    {"MIN", 2, 2, FnMin},         {"MONTH", 1, 1, FnMonth},     {"PADC", 2, 3, FnPadc},
    {"PADL", 2, 3, FnPadl},       {"PADR", 2, 3, FnPadr},       {"REPLICATE", 2, 2, FnReplicate},
    {"RIGHT", 2, 2, FnRight},     {"ROUND", 2, 2, FnRound},     {"RTRIM", 1, 1, FnRtrim},
    {"SPACE", 1, 1, FnSpace},     {"STR", 1, 3, FnStr},         {"STRZERO", 1, 3, FnStrzero},
    {"SUBSTR", 2, 3, FnSubstr},   {"TRIM", 1, 1, FnRtrim},      {"UPPER", 1, 1, FnUpper},
    {"VAL", 1, 1, FnVal},         {"YEAR", 1, 1, FnYear},
};

}  // namespace

const BuiltinDef* FindBuiltin(std::string_view upper_name) {
  // A linear scan of the table; the comparison is case-sensitive.
  for (const auto& b : kBuiltins)
    if (upper_name == b.name) return &b;
  return nullptr;
}

}  // namespace xb::expr
