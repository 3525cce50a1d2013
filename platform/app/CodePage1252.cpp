/*
 * Converts text between code page 1252 bytes and UTF-8, with one 32-entry table for bytes
 * 0x80..0x9F and the identity for the rest. The two single-character lookups hold the mapping; the
 * string functions walk their input and call them, leaving the UTF-8 encoding and decoding to
 * AppendUtf8 and DecodeUtf8. Going to UTF-8 loses nothing, while the way back may write '?', which
 * FitsCp1252 can tell beforehand.
 */
#include "platform/app/CodePage1252.h"

#include <array>

namespace kalvo {

namespace {

// Code points of bytes 0x80..0x9F; the rest of the code page equals Latin-1. The five bytes the code
// page leaves undefined keep their own value, which is what the Windows conversion does with them.
constexpr std::array<char32_t, 32> HighControls = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

char32_t Cp1252CodePoint(unsigned char byte) { return byte >= 0x80 && byte < 0xA0 ? HighControls[byte - 0x80] : byte; }

// The table is scanned for the code point and its index gives the byte: U+20AC is at index 0, so
// it gives 0x80. The result is an int because all 256 byte values are possible answers and -1 must
// stay apart from them. U+0080 gives -1, since its slot holds U+20AC.
int Cp1252ByteOf(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<int>(codePoint);
    for (std::size_t i = 0; i < HighControls.size(); ++i)
        if (HighControls[i] == codePoint) return static_cast<int>(0x80 + i);
    return -1;
}

void AppendCp1252AsUtf8(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out.push_back(c);
        else
            AppendUtf8(out, Cp1252CodePoint(b));
    }
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    AppendCp1252AsUtf8(out, bytes);
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(utf8, pos, cp);
        if (length == 0) {
            // A stray byte is one unknown character.
            out.push_back('?');
            ++pos;
            continue;
        }
        const int b = Cp1252ByteOf(cp);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
        pos += length;
    }
    return out;
}

// Stops at the first character that Utf8ToCp1252 would replace by '?'. Empty text fits.
bool FitsCp1252(std::string_view utf8) {
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(utf8, pos, cp);
        if (length == 0 || Cp1252ByteOf(cp) < 0) return false;
        pos += length;
    }
    return true;
}

} // namespace kalvo
