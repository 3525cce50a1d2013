#pragma once
// UTF-8, the program's own text form, and its conversions to UTF-16 (wide strings, wide memo
// fields). Decoding is strict: overlong forms, surrogates and values above U+10FFFF are malformed.
#include <cstddef>
#include <string>
#include <string_view>

namespace kalvo {

constexpr char32_t ReplacementCharacter = 0xFFFD;

// Decodes one well-formed UTF-8 sequence at `pos` (which must be inside the text); its length,
// or 0 when the bytes there are not a valid sequence.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& codePoint);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t codePoint);

// True when the text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);
// Number of characters (code points) in a UTF-8 text.
std::size_t Utf8Length(std::string_view utf8);
// The first `count` characters of a UTF-8 text, never splitting a character.
std::string_view Utf8Left(std::string_view utf8, std::size_t count);

// Hands `unit` each UTF-16 code unit of a UTF-8 text; every byte that starts no valid sequence
// becomes one U+FFFD. A template so a caller can write the units in its own byte order.
template <class TUnitSink>
void Utf8ToUtf16Units(std::string_view utf8, TUnitSink&& unit) {
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        std::size_t length = DecodeUtf8(utf8, pos, cp);
        if (length == 0) {
            cp = ReplacementCharacter;
            length = 1;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
            unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(cp));
        }
        pos += length;
    }
}

// Appends the UTF-8 form of `count` UTF-16 code units read through `unitAt(i)`. An unpaired
// surrogate becomes U+FFFD, so the result is always valid UTF-8.
template <class TUnitSource>
void AppendUtf16AsUtf8(std::string& out, std::size_t count, TUnitSource&& unitAt) {
    std::size_t i = 0;
    while (i < count) {
        const char32_t u = unitAt(i++);
        if (u >= 0xD800 && u <= 0xDBFF && i < count) {
            const char32_t low = unitAt(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                ++i;
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? ReplacementCharacter : u);
    }
}

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

} // namespace kalvo
