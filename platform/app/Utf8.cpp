/*
 * Decodes, encodes, checks and measures UTF-8 text and converts it to and from UTF-16. Validation
 * and the conversion to UTF-16 walk the text with the strict decoder, moving on by the length it
 * returns, while counting and cutting look only at which bytes start a character and so accept
 * malformed text too. The two UTF-16 functions at the end bind the header's templates to a growing
 * string.
 */
#include "platform/app/Utf8.h"

namespace kalvo {

std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        // The smallest value that needs this length. C0 80 would decode to 0, below 0x80, and is
        // refused as overlong by the final check.
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - pos < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// The caller must pass a code point up to U+10FFFF that is not a surrogate, as nothing is checked
// here. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t codePoint) {
    const char32_t cp = codePoint;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsValidUtf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(text, pos, cp);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::size_t Utf8Length(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string_view Utf8Left(std::string_view utf8, std::size_t count) {
    std::size_t pos = 0;
    std::size_t seen = 0;
    while (pos < utf8.size()) {
        if ((static_cast<unsigned char>(utf8[pos]) & 0xC0) != 0x80) {
            // Stopping at the next lead byte, not right after the last one counted, keeps that
            // character's continuation bytes: one character of C3 A9 61 gives C3 A9.
            if (seen == count) break;
            ++seen;
        }
        ++pos;
    }
    return utf8.substr(0, pos);
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // One byte yields at most one unit, so this is always enough.
    out.reserve(utf8.size());
    Utf8ToUtf16Units(utf8, [&out](char16_t unit) { out.push_back(unit); });
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    AppendUtf16AsUtf8(out, utf16.size(), [utf16](std::size_t i) { return utf16[i]; });
    return out;
}

} // namespace kalvo
