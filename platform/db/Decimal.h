#pragma once
// Exact decimals of the BCD field types: a 64-bit integer of the value's smallest units and the
// field's number of decimals (its Size), as Firebird keeps NUMERIC and DECIMAL columns. Up to 18
// digits; texts and floats that need more raise or are refused rather than losing digits silently.
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvo::decimal {

constexpr int MaxScale = 18;

// The field's decimals as a scale, 0..18.
int ScaleOf(int fieldSize);
// "-123.45" with `separator` between the parts; trailing zeros of the fraction are left out, as the
// platform's float texts leave them ("1.5", "12").
std::string Text(std::int64_t units, int scale, char separator = '.');
// Reads "[+-]digits[.digits][e[+-]digits]" (',' accepted as the separator too) into units of
// `scale`, rounding half away from zero beyond it; false for other text or a value that does not fit.
bool Parse(std::string_view text, int scale, std::int64_t& units);
// The nearest double (correctly rounded from the exact text).
double ToDouble(std::int64_t units, int scale);
// The double rounded to `scale` decimals (half away from zero, from its shortest text); false for NaN, infinities and
// values that do not fit.
bool FromDouble(double v, int scale, std::int64_t& units);
// Units of one scale in another (rounding half away from zero when the scale shrinks); false on overflow.
bool Rescale(std::int64_t units, int from, int to, std::int64_t& out);

} // namespace kalvo::decimal
