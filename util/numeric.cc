#include "util/numeric.h"

#include <cmath>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "data/work_areas.h"
#include "shell/alert.h"
#include "shell/frame.h"
#include "shell/picture.h"
#include "session/session.h"
#include "xbase/expr.h"
#include "xbase/numfmt.h"

namespace util {

namespace {

// Twenty integer places: wider than any numeric field, so only a value no
// field could hold fails to format.
constexpr int kNormalIntegerPlaces = 20;
// XROUND's picture is 30 characters whatever the decimals.
constexpr int kRoundPictureWidth = 30;
constexpr int kMaxRoundDecimals = 16;
// Within this many decimals of a whole unit the scaled value counts as that
// unit: 2.675 * 100 + 0.5 comes out as 267.99999999999997.
constexpr int kRoundTolerance = 5;

std::string DigitPicture(int integer_places, int decimals, bool point) {
  std::string picture(static_cast<size_t>(std::max(0, integer_places)), '9');
  if (point) picture += '.';
  picture.append(static_cast<size_t>(std::max(0, decimals)), '9');
  return picture;
}

// Through the picture's text and back, as the screens show a number: a value
// the picture cannot hold shows as asterisks and reads back as 0.
double ThroughPicture(double v, const std::string& picture) {
  return xb::ParseNumber(shell::Transform(xb::Value::Num(v), picture));
}

int CompareDecimals(std::optional<double> decimals) {
  if (!decimals) return 2;
  if (*decimals <= 0) return 0;
  return static_cast<int>(*decimals);
}

// Every comparison and rounding scales by one of the first few powers, and
// a replay of a card's lines does two of each per line: the powers a double
// holds exactly are looked up (std::pow gives the same numbers).
double Pow10(int n) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return n >= 0 && n < static_cast<int>(std::size(kExact)) ? kExact[n] : std::pow(10.0, n);
}

double NormaliseByPictures(double v, std::optional<double> decimals) {
  const int dec = CompareDecimals(decimals);
  return ThroughPicture(v, DigitPicture(kNormalIntegerPlaces, dec, dec > 0));
}

// Every check compares through here, so the common case skips the picture
// where it cannot change the result: a value whose scaled fraction lies
// clear of a half, where the rounding of its text and of the scaled value
// agree, and small enough that the rounded text read back is the quotient.
double Normalise(double v, std::optional<double> decimals) {
  const int dec = CompareDecimals(decimals);
  if (dec > 16) return NormaliseByPictures(v, decimals);
  const double scaled = v * Pow10(dec);
  const double distance = std::fabs(std::fabs(scaled - std::trunc(scaled)) - 0.5);
  if (!(std::fabs(scaled) < 0x1p32) || !(distance > 1e-5)) return NormaliseByPictures(v, decimals);
  const double whole = std::round(scaled);
  return whole == 0 ? 0.0 : whole / Pow10(dec);
}

xb::Status NeedNumbers(std::span<const xb::Value> args, std::string_view function) {
  for (size_t i = 0; i < args.size() && i < 2; ++i) {
    if (!args[i].is_num())
      return xb::Status::Error(xb::GenCode::kArg, xb::sub::kExprArgType, std::string(function) + " needs numbers");
  }
  return xb::Status::Ok();
}

std::optional<double> DecimalsArg(std::span<const xb::Value> args, size_t i) {
  if (args.size() > i && args[i].is_num()) return args[i].num();
  return std::nullopt;
}

using Compare = bool (*)(double, double, std::optional<double>);

void RegisterCompare(std::string_view name, Compare compare) {
  xb::RegisterFunction(name, 2, 3, [name, compare](std::span<const xb::Value> args, xb::Value* out) {
    xb::Status st = NeedNumbers(args, name);
    if (!st.ok()) return st;
    *out = xb::Value::Logical(compare(args[0].num(), args[1].num(), DecimalsArg(args, 2)));
    return xb::Status::Ok();
  });
}

void RegisterExpressionFunctions() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterCompare("EQ", &EQ);
    RegisterCompare("GT", &GT);
    RegisterCompare("GE", &GE);
    xb::RegisterFunction("XROUND", 2, 2, [](std::span<const xb::Value> args, xb::Value* out) {
      xb::Status st = NeedNumbers(args, "XROUND");
      if (!st.ok()) return st;
      *out = xb::Value::Num(XROUND(args[0].num(), args[1].num()));
      return xb::Status::Ok();
    });
  });
}

double NumArg(const std::vector<xb::Value>& args, size_t i) {
  return args.size() > i && args[i].is_num() ? args[i].num() : 0;
}

void RegisterCompareCallback(shell::Session& session, std::string_view name, Compare compare) {
  session.callbacks().Register(name, [compare](shell::Session&, std::vector<xb::Value>& args) {
    std::optional<double> decimals;
    if (args.size() > 2 && args[2].is_num()) decimals = args[2].num();
    return xb::Value::Logical(compare(NumArg(args, 0), NumArg(args, 1), decimals));
  });
}

}  // namespace

bool EQ(double a, double b, std::optional<double> decimals) {
  return Normalise(a, decimals) == Normalise(b, decimals);
}

bool GT(double a, double b, std::optional<double> decimals) {
  return Normalise(a, decimals) > Normalise(b, decimals);
}

bool GE(double a, double b, std::optional<double> decimals) {
  return Normalise(a, decimals) >= Normalise(b, decimals);
}

double NormalisedByPictures(double v, std::optional<double> decimals) { return NormaliseByPictures(v, decimals); }
double Normalised(double v, std::optional<double> decimals) { return Normalise(v, decimals); }

double XroundByPictures(double value, double decimals) {
  if (GT(0, decimals)) return xb::RoundDecimal(value, static_cast<int>(decimals));
  const int dec = std::min(static_cast<int>(decimals), kMaxRoundDecimals);
  const std::string picture = DigitPicture(kRoundPictureWidth - 1 - dec, dec, true);

  double scaled = value * Pow10(dec);
  if (scaled > 0) scaled += 0.5;
  else if (scaled < 0) scaled -= 0.5;
  double whole = std::trunc(scaled);
  const double fraction = scaled - whole;
  const double fraction_normalised = Normalise(fraction, kRoundTolerance);
  if (fraction_normalised >= 1) whole += 1;
  else if (fraction_normalised <= -1) whole -= 1;
  return ThroughPicture(whole / Pow10(dec), picture);
}

double XROUND(double value, double decimals) {
  // Every turnover line's value is rounded here, so the common case skips
  // the pictures where they cannot change the result: decimals that are no
  // negative number, a fraction clear of the tolerance, and a whole number
  // of units small enough that its text, read back, is the quotient itself.
  if (!(decimals >= 0)) return XroundByPictures(value, decimals);
  const int dec = std::min(static_cast<int>(decimals), kMaxRoundDecimals);
  double scaled = value * Pow10(dec);
  if (scaled > 0) scaled += 0.5;
  else if (scaled < 0) scaled -= 0.5;
  const double whole = std::trunc(scaled);
  if (!(std::fabs(scaled - whole) < 0.99999) || !(std::fabs(whole) < 0x1p50)) {
    return XroundByPictures(value, decimals);
  }
  return whole == 0 ? 0.0 : whole / Pow10(dec);
}

double FieldClamp(double value, int width, int decimals, bool* fits) {
  const int positions = decimals > 0 ? width - decimals - 1 : width;
  // The field stores the value rounded to its decimals; judged before that
  // rounding, 9.6 in a one-place field would pass and be written as "*".
  const double whole = std::trunc(xb::RoundDecimal(value, decimals));
  // The integer part's text: "0", or its digits after a minus sign.
  const int room = positions - (whole < 0 ? 1 : 0);
  *fits = whole == 0 ? positions >= 1 : room >= 1 && std::fabs(whole) < Pow10(room);
  if (*fits) return value;
  return value > 0 ? Pow10(positions) - 1 : -(Pow10(positions - 1) - 1);
}

bool NRREPL(shell::Session& session, std::string_view field, double value, bool show_message) {
  xb::Table* table = data::Areas(session).current();
  const std::string name = shell::Trim(field);
  std::string upper = name;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const std::string alias = table ? table->alias() : std::string();

  const int index = table ? table->FieldIndex(name) : -1;
  if (index < 0) {
    if (show_message) shell::MYALERT(session, "UWAGA!;Brak pola: " + upper + " w: " + alias);
    return false;
  }

  const xb::FieldDef& def = table->fields()[static_cast<size_t>(index)];
  bool fits = true;
  const double written = FieldClamp(value, def.len, def.dec, &fits);
  const xb::Status st = table->Put(index, xb::Value::Num(written));
  if (!fits && show_message) {
    shell::MYALERT(session, "UWAGA!;Przekroczenie zakresu pola: " + upper + " w: " + alias);
  }
  return fits && st.ok();
}

void ConnectNumeric(shell::Session& session) {
  RegisterExpressionFunctions();
  RegisterCompareCallback(session, "EQ", &EQ);
  RegisterCompareCallback(session, "GT", &GT);
  RegisterCompareCallback(session, "GE", &GE);
  session.callbacks().Register("XROUND", [](shell::Session&, std::vector<xb::Value>& args) {
    return xb::Value::Num(XROUND(NumArg(args, 0), NumArg(args, 1)));
  });
  session.callbacks().Register("NRREPL", [](shell::Session& s, std::vector<xb::Value>& args) {
    const std::string field = !args.empty() && args[0].is_char() ? args[0].str() : std::string();
    const bool show = !(args.size() > 2 && args[2].is_logical() && !args[2].logical());
    return xb::Value::Logical(NRREPL(s, field, NumArg(args, 1), show));
  });
}

}  // namespace util
