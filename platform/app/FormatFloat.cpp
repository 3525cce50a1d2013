// Number display: the platform's FormatFloat patterns and its general float text.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/app/FormatSettings.h"

namespace kalvo {

namespace {

// The value as the platform sees a double: 15 significant decimal digits. `Point` is the number of
// digits before the decimal point (negative or zero for values below 1).
struct TDecimal {
    std::string Digits;
    int Point = 0;
    bool Negative = false;
};

TDecimal ToDecimal(double value) {
    TDecimal d;
    d.Negative = std::signbit(value);
    // The same digits as printf's "%.14e" (to_chars rounds the exact value as printf does), at a
    // fraction of its cost: "Calcular" formats one price per row.
    char buffer[40];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer - 1, std::fabs(value), std::chars_format::scientific, 14);
    *written.ptr = '\0';
    // buffer: d.dddddddddddddde[+-]XX
    d.Digits.push_back(buffer[0]);
    const char* p = buffer + 2;
    while (*p != 'e') d.Digits.push_back(*p++);
    d.Point = std::atoi(p + 1) + 1;
    return d;
}

bool IsZero(const std::string& digits) { return digits.find_first_not_of('0') == std::string::npos; }

// Rounds half away from zero so that at most `decimals` digits follow the decimal point.
void RoundToDecimals(TDecimal& d, int decimals) {
    const int keep = d.Point + decimals;
    if (keep >= static_cast<int>(d.Digits.size())) return;
    if (keep < 0) {
        d.Digits = "0";
        d.Point = 1;
        return;
    }
    const bool up = d.Digits[static_cast<std::size_t>(keep)] >= '5';
    d.Digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        int i = keep - 1;
        for (; i >= 0; --i) {
            if (d.Digits[static_cast<std::size_t>(i)] == '9') {
                d.Digits[static_cast<std::size_t>(i)] = '0';
            } else {
                ++d.Digits[static_cast<std::size_t>(i)];
                break;
            }
        }
        if (i < 0) {
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Point;
        }
    }
    if (d.Digits.empty()) {
        d.Digits = "0";
        d.Point = 1;
    }
}

std::string IntegerDigits(const TDecimal& d) {
    std::string out;
    for (int i = 0; i < d.Point; ++i)
        out.push_back(i < static_cast<int>(d.Digits.size()) ? d.Digits[static_cast<std::size_t>(i)] : '0');
    const auto first = out.find_first_not_of('0');
    return first == std::string::npos ? std::string() : out.substr(first);
}

std::string FractionDigits(const TDecimal& d) {
    std::string out;
    for (int i = d.Point; i < static_cast<int>(d.Digits.size()); ++i)
        out.push_back(i < 0 ? '0' : d.Digits[static_cast<std::size_t>(i)]);
    return out;
}

std::string Grouped(const std::string& digits, char separator) {
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out.push_back(separator);
        out.push_back(digits[i]);
    }
    return out;
}

// One section of a pattern, read once: the literal text around the digits and the digit counts.
struct TSection {
    std::string Prefix;
    std::string Suffix;
    bool HasDigits = false;
    bool Grouping = false;
    int MinInteger = 0;
    int MinFraction = 0;
    int MaxFraction = 0;
};

TSection ParseSection(std::string_view text) {
    TSection s;
    bool inFraction = false;
    bool zeroSeenInInteger = false;
    int fractionPlaces = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string& literal = s.HasDigits ? s.Suffix : s.Prefix;
        if (c == '"' || c == '\'') {
            const auto close = text.find(c, i + 1);
            const std::size_t end = close == std::string_view::npos ? text.size() : close;
            literal.append(text.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '0' || c == '#') {
            s.HasDigits = true;
            if (inFraction) {
                ++fractionPlaces;
                s.MaxFraction = fractionPlaces;
                if (c == '0') s.MinFraction = fractionPlaces;
            } else {
                if (c == '0') zeroSeenInInteger = true;
                if (zeroSeenInInteger) ++s.MinInteger;
            }
        } else if (c == '.' && !inFraction) {
            inFraction = true;
        } else if (c == ',') {
            s.Grouping = true;
        } else {
            literal.push_back(c);
        }
    }
    return s;
}

std::vector<std::string_view> SplitSections(std::string_view format) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.push_back(format.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(format.substr(start));
    return sections;
}

std::string FormatWithSection(const TSection& s, TDecimal d, const TFormatSettings& fs) {
    std::string out = s.Prefix;
    if (s.HasDigits) {
        std::string integer = IntegerDigits(d);
        while (static_cast<int>(integer.size()) < s.MinInteger) integer.insert(integer.begin(), '0');
        std::string fraction = FractionDigits(d);
        while (static_cast<int>(fraction.size()) > s.MinFraction && fraction.back() == '0') fraction.pop_back();
        while (static_cast<int>(fraction.size()) < s.MinFraction) fraction.push_back('0');
        out += s.Grouping ? Grouped(integer, fs.ThousandSeparator) : integer;
        if (!fraction.empty()) {
            out.push_back(fs.DecimalSeparator);
            out += fraction;
        }
    }
    out += s.Suffix;
    return out;
}

std::string SpecialValue(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

} // namespace

std::string FormatFloat(std::string_view format, double value, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return SpecialValue(value);
    if (format.empty()) return FloatToStr(value, fs);
    const std::vector<std::string_view> sections = SplitSections(format);
    const bool negativeSection = value < 0 && sections.size() >= 2 && !sections[1].empty();
    const TSection section = ParseSection(negativeSection ? sections[1] : sections[0]);

    TDecimal d = ToDecimal(value);
    RoundToDecimals(d, section.MaxFraction);
    if (IsZero(d.Digits)) {
        if (sections.size() >= 3 && !sections[2].empty()) return FormatWithSection(ParseSection(sections[2]), d, fs);
        // A value that rounds to zero prints without a sign.
        return FormatWithSection(ParseSection(sections[0]), d, fs);
    }
    std::string text = FormatWithSection(section, d, fs);
    if (d.Negative && !negativeSection) text.insert(text.begin(), '-');
    return text;
}

// FloatToStr writes the 15-digit decimal nearest the value. When a decimal S of at most 15
// significant digits reads as the value, S lies within half a unit in the last place of it, while
// the decimals of 15 digits around a normal double are more than a unit in the last place apart:
// S is that nearest one, and reading FloatToStr's text gives the value back. (Subnormal doubles
// have fewer bits than 15 digits, zero loses its sign in "0"; those take the text.)
bool FloatTextGivesBackItself(double value, const TFormatSettings& fs) {
    if (fs.DecimalSeparator != '.' && fs.DecimalSeparator != ',') return false;
    if (!std::isnormal(value)) return false;
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    // Prices have two decimals: cents / 100 is one correctly rounded division, which is what
    // reading the decimal gives. (Not where doubles live in x87 registers, which may round twice.)
    const double cents = std::nearbyint(value * 100.0);
    if (std::fabs(cents) < 1e13 && cents / 100.0 == value) return true;
#endif
    // The shortest decimal that reads as the value, as to_chars writes it: d.ddde+XX.
    char buffer[40];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    int digits = 0;
    for (const char* p = buffer; p != written.ptr && *p != 'e'; ++p) digits += *p >= '0' && *p <= '9';
    return digits <= 15;
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return SpecialValue(value);
    if (value == 0) return "0";
    TDecimal d = ToDecimal(value);
    while (d.Digits.size() > 1 && d.Digits.back() == '0') d.Digits.pop_back();
    std::string out = d.Negative ? "-" : "";
    const int digitCount = static_cast<int>(d.Digits.size());
    if (d.Point > 15 || d.Point < -3) {
        // Exponent form: "1E20", "1,5E-6".
        out.push_back(d.Digits[0]);
        if (digitCount > 1) {
            out.push_back(fs.DecimalSeparator);
            out.append(d.Digits, 1, std::string::npos);
        }
        out += "E" + std::to_string(d.Point - 1);
        return out;
    }
    if (d.Point <= 0) {
        out += "0";
        out.push_back(fs.DecimalSeparator);
        out.append(static_cast<std::size_t>(-d.Point), '0');
        out += d.Digits;
        return out;
    }
    for (int i = 0; i < d.Point; ++i) out.push_back(i < digitCount ? d.Digits[static_cast<std::size_t>(i)] : '0');
    if (digitCount > d.Point) {
        out.push_back(fs.DecimalSeparator);
        out.append(d.Digits, static_cast<std::size_t>(d.Point), std::string::npos);
    }
    return out;
}

} // namespace kalvo
