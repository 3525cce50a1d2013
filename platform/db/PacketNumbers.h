#pragma once
// Numbers in a packet's text, read as std::from_chars reads them (the whole text must be the
// number, no '+', no blanks), with quick paths for the plain forms writers produce.
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

namespace kalvo::packet {

template <typename T>
bool ParseInteger(std::string_view text, T& v) {
    const char* p = text.data();
    const char* end = p + text.size();
    const bool negative = p != end && *p == '-';
    const char* digits = p + (negative ? 1 : 0);
    // Up to 18 digits fit an int64 without overflow; longer texts take the general path.
    if (digits != end && end - digits <= 18) {
        std::int64_t n = 0;
        for (const char* q = digits; q != end; ++q) {
            const unsigned d = static_cast<unsigned char>(*q) - unsigned{'0'};
            if (d > 9) return false;
            n = n * 10 + static_cast<std::int64_t>(d);
        }
        if (negative) n = -n;
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
            return false;
        v = static_cast<T>(n);
        return true;
    }
    const auto [stop, ec] = std::from_chars(p, end, v);
    return ec == std::errc() && stop == end && !text.empty();
}

// A plain decimal ("-123.45") of at most 15 significant digits is exact as an integer divided by a
// power of ten, and one division rounds it correctly. Where doubles are evaluated in wider
// registers (x87) that division could round twice, so there everything takes the general path.
inline bool ParseDouble(std::string_view text, double& v) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = text.data();
    const char* end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    // Too many digits wrap m around (unsigned); the count sends such texts to the general path.
    std::uint64_t m = 0;
    const char* const wholeStart = p;
    for (unsigned d = 0; p != end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) m = m * 10 + d;
    const std::ptrdiff_t whole = p - wholeStart;
    std::ptrdiff_t places = 0;
    bool point = false;
    if (p != end && *p == '.') {
        point = true;
        const char* const placesStart = ++p;
        for (unsigned d = 0; p != end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) m = m * 10 + d;
        places = p - placesStart;
    }
    if (p == end && whole > 0 && (!point || places > 0) && whole + places <= 15) {
        const double x = places > 0 ? static_cast<double>(m) / Powers[places] : static_cast<double>(m);
        v = negative ? -x : x;
        return true;
    }
#endif
    const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && stop == text.data() + text.size() && !text.empty();
}

} // namespace kalvo::packet
