/*
 * Converts between 64-bit counts of a value's smallest units, decimal texts and doubles, with text
 * as the common form. FromDouble and Rescale write the value as text and hand it to Parse, so
 * rounding to a scale and the final range check happen there. What Text writes with a point or a
 * comma must therefore stay readable by Parse. Calls share no state, and a refused conversion
 * returns false with its output untouched.
 */
#include "platform/db/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kalvo::decimal {

namespace {

// Bounds the magnitude for both signs, so negating it in Parse cannot overflow.
constexpr std::uint64_t Limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

} // namespace

int ScaleOf(int fieldSize) { return std::clamp(fieldSize, 0, MaxScale); }

std::string Text(std::int64_t units, int scale, char separator) {
    const bool negative = units < 0;
    // The magnitude as unsigned, so that the lowest value has one too.
    std::uint64_t magnitude = negative ? ~static_cast<std::uint64_t>(units) + 1 : static_cast<std::uint64_t>(units);
    std::string digits = std::to_string(magnitude);
    // Leaves at least one digit before the point: -5 at scale 2 becomes "005" and then "-0.05".
    if (static_cast<int>(digits.size()) <= scale)
        digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    std::string out = negative ? "-" : "";
    const std::size_t whole = digits.size() - static_cast<std::size_t>(scale);
    out.append(digits, 0, whole);
    std::size_t end = digits.size();
    while (end > whole && digits[end - 1] == '0') --end;
    if (end > whole) {
        out.push_back(separator);
        out.append(digits, whole, end - whole);
    }
    return out;
}

bool Parse(std::string_view text, int scale, std::int64_t& units) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    std::string digits; // every significant digit, the decimal point removed
    int fraction = 0;   // digits after the point
    bool any = false;
    bool point = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c >= '0' && c <= '9') {
            any = true;
            // Leading zeros are not stored but still count as fraction digits: 0.05 leaves "5"
            // with a fraction of 2. The length of digits then tells the size of the number in the
            // checks below.
            if (!(digits.empty() && c == '0')) digits.push_back(c);
            if (point) ++fraction;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    long exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        const char* begin = text.data() + pos;
        // std::from_chars takes no plus sign, yet std::to_chars writes one, as in 1e+18.
        if (pos < text.size() && text[pos] == '+') ++begin;
        const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), exponent);
        if (ec != std::errc() || end != text.data() + text.size() || exponent > 1000 || exponent < -1000) return false;
        pos = text.size();
    }
    if (pos != text.size()) return false;
    // value = digits × 10^(exponent − fraction); wanted: units = value × 10^scale.
    const long shift = exponent - fraction + scale;
    // Zero returns before the length test, which would refuse 0e30.
    if (digits.empty()) {
        units = 0;
        return true;
    }
    if (shift >= 0) {
        // The largest 64-bit value has 19 digits, so a longer number cannot fit; testing first
        // also bounds the append.
        if (digits.size() + static_cast<std::size_t>(shift) > 19) return false;
        digits.append(static_cast<std::size_t>(shift), '0');
    } else {
        const std::size_t drop = static_cast<std::size_t>(-shift);
        // The first dropped digit decides. If more digits are dropped than exist, as for 0.0005 at
        // scale 2, that digit is a zero and the result is 0. At scale 1, 9.99 keeps "99", rounds
        // up and carries to "100", which is 10.0.
        const bool up = drop <= digits.size() && digits[digits.size() - drop] >= '5';
        digits.resize(drop >= digits.size() ? 0 : digits.size() - drop);
        if (up) {
            // Adds one to the kept digits.
            std::size_t i = digits.size();
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0)
                digits.insert(digits.begin(), '1');
            else
                ++digits[i - 1];
        }
        if (digits.empty()) digits.push_back('0');
        if (digits.size() > 19) return false;
    }
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > Limit) return false;
    units = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

double ToDouble(std::int64_t units, int scale) {
    // The exact text is rounded once, by std::from_chars, which needs the default point as
    // separator. Dividing the units by a power of ten could round twice once they pass 53 bits.
    const std::string text = Text(units, scale);
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

bool FromDouble(double v, int scale, std::int64_t& units) {
    if (!std::isfinite(v) || std::fabs(v) >= 1e19) return false;
    // The shortest text that reads back as the double, rounded from there as texts are: 0.125
    // becomes 0.13 at two decimals, as the user reads it, not 0.12 from its binary tie.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    if (r.ec != std::errc()) return false;
    return Parse(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), scale, units);
}

bool Rescale(std::int64_t units, int from, int to, std::int64_t& out) {
    if (from == to) {
        out = units;
        return true;
    }
    // 12345 at scale 2 is "123.45", which gives 1235 at scale 1.
    return Parse(Text(units, from), to, out);
}

} // namespace kalvo::decimal
