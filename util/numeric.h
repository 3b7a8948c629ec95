// Comparison and rounding of the checks' numbers, and the guarded write of
// a number into a numeric field.
#pragma once

#include <optional>
#include <string_view>

namespace shell {
class Session;
}

namespace util {

// Both operands normalised to `decimals` places (2 when not given, none
// when <= 0) before comparing.
bool EQ(double a, double b, std::optional<double> decimals = std::nullopt);
bool GT(double a, double b, std::optional<double> decimals = std::nullopt);
bool GE(double a, double b, std::optional<double> decimals = std::nullopt);
// Half away from zero, robust against representation error; negative
// decimals round to tens, hundreds, ...
double XROUND(double value, double decimals);
// The same worked out through the pictures every time: what XROUND's quick
// path must agree with.
double XroundByPictures(double value, double decimals);
// The operand as EQ, GT and GE compare it, and the same through the
// picture every time.
double Normalised(double v, std::optional<double> decimals);
double NormalisedByPictures(double v, std::optional<double> decimals);

// The number NRREPL writes into a numeric field of `width` and `decimals`:
// `value` when its integer part fits, else the largest value of its sign
// the field holds; *fits says which.
double FieldClamp(double value, int width, int decimals, bool* fits);

// NRREPL(field, value, show): writes `value` into the numeric field of the
// current record of the selected table, clamped to what the field holds.
// True when it fitted; false when clamped or the field is missing.
bool NRREPL(shell::Session& session, std::string_view field, double value, bool show_message = true);

// Registers EQ, GT, GE, XROUND and NRREPL by name (callbacks and expression
// functions).
void ConnectNumeric(shell::Session& session);

}  // namespace util
