#pragma once
// Text rules for words that are never translated: keywords, setting keys, header and option names.
// Only ASCII letters fold here; dataset field names fold the accented Latin letters too (DbText.h).
#include <cstddef>
#include <string_view>

namespace kalvo {

constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal but for the case of ASCII letters.
constexpr bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// The text without the leading and trailing characters that are in `chars` (blank and tab unless told).
constexpr std::string_view TrimChars(std::string_view text, std::string_view chars = " \t") {
    const std::size_t first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

} // namespace kalvo
