#pragma once
// The rows of an XML data packet read straight from the text, without building a tree: the plain
// form every writer of packets produces, `<ROWDATA>` holding `<ROW name="value" .../>` elements
// (or `<ROW ...></ROW>`), blanks between them, and then only the root's closing tag. Anything else
// (comments, character data, other elements, a '<' in a value) makes Scan give up, and the caller
// reads the whole document with a full parser instead, which also reports its faults. Values are
// handed over raw, as a parser without entity, end-of-line or blank conversion gives them.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kalvo::xmlrows {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Character classes by byte: 1 ends a name, 2 ends a value (besides its quote).
struct TClasses {
    unsigned char Of[256] = {};
    constexpr TClasses() {
        for (const char c : {' ', '\t', '\r', '\n', '=', '/', '>', '<', '"', '\''})
            Of[static_cast<unsigned char>(c)] |= 1;
        for (const char c : {'<', '\0', '"', '\''}) Of[static_cast<unsigned char>(c)] |= 2;
    }
};
inline constexpr TClasses Classes{};

// The high bit of every zero byte of v; above the lowest zero byte a bit may be set wrongly, so
// only the lowest set bit tells (on a little-endian word, the first byte in the text).
inline std::uint64_t ZeroBytes(std::uint64_t v) { return (v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL; }

// Where the ROWDATA element starts, or npos.
inline std::size_t FindRowData(std::string_view text) {
    for (std::size_t pos = text.find("<ROWDATA"); pos != std::string_view::npos; pos = text.find("<ROWDATA", pos + 1)) {
        const std::size_t after = pos + 8;
        if (after < text.size() && (IsBlank(text[after]) || text[after] == '>' || text[after] == '/')) return pos;
    }
    return std::string_view::npos;
}

// From `pos` (at "<ROWDATA") to the end of the text; `root` is the name of the element that must
// close right after ROWDATA. beginRow() starts a row, attribute(name, value, hinted) gives each
// attribute (name not terminated), endRow() ends it. hint() names the attribute the caller expects
// next (or is empty): when the text has it, hinted is true and the name was not scanned for its end.
// False when the text is not in the plain form.
template <class TBegin, class THint, class TAttribute, class TEnd>
bool Scan(std::string_view text, std::size_t pos, std::string_view root, TBegin&& beginRow, THint&& hint,
          TAttribute&& attribute, TEnd&& endRow) {
    const std::size_t size = text.size();
    const char* s = text.data();
    const auto skipBlanks = [&] {
        while (pos < size && IsBlank(s[pos])) ++pos;
    };
    // Compared byte by byte: the words are a few constant bytes, where a library call costs more.
    const auto take = [&](std::string_view word) {
        if (size - pos < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (s[pos + i] != word[i]) return false;
        pos += word.size();
        return true;
    };
    pos += 8; // "<ROWDATA"
    skipBlanks();
    bool empty = false;
    if (take("/>"))
        empty = true;
    else if (!take(">"))
        return false;
    while (!empty) {
        skipBlanks();
        if (take("</ROWDATA")) {
            skipBlanks();
            if (!take(">")) return false;
            break;
        }
        if (!take("<ROW")) return false;
        if (pos >= size || !(IsBlank(s[pos]) || s[pos] == '/' || s[pos] == '>')) return false;
        beginRow();
        while (true) {
            skipBlanks();
            if (pos >= size) return false;
            if (s[pos] == '/' || s[pos] == '>') break;
            const std::size_t nameStart = pos;
            const std::string_view expected = hint();
            bool hinted = !expected.empty() && size - pos > expected.size() &&
                          (Classes.Of[static_cast<unsigned char>(s[pos + expected.size()])] & 1);
            for (std::size_t i = 0; hinted && i < expected.size(); ++i) hinted = s[pos + i] == expected[i];
            if (hinted) {
                pos += expected.size();
            } else {
                while (pos < size && !(Classes.Of[static_cast<unsigned char>(s[pos])] & 1)) ++pos;
                if (pos == nameStart) return false;
            }
            const std::string_view name = text.substr(nameStart, pos - nameStart);
            skipBlanks();
            if (!take("=")) return false;
            skipBlanks();
            if (pos >= size || (s[pos] != '"' && s[pos] != '\'')) return false;
            const char quote = s[pos++];
            const std::size_t valueStart = pos;
            // The other quote may stand in the value; '<' and NUL may not. Eight bytes are looked at
            // a time for the first of the three; the rest byte by byte.
            if constexpr (std::endian::native == std::endian::little) {
                const std::uint64_t quotes = 0x0101010101010101ULL * static_cast<unsigned char>(quote);
                while (size - pos >= 8) {
                    std::uint64_t w = 0;
                    std::memcpy(&w, s + pos, 8);
                    const std::uint64_t hits =
                        ZeroBytes(w ^ quotes) | ZeroBytes(w ^ 0x3C3C3C3C3C3C3C3CULL) | ZeroBytes(w);
                    if (hits != 0) {
                        pos += static_cast<std::size_t>(std::countr_zero(hits)) / 8;
                        break;
                    }
                    pos += 8;
                }
            }
            while (pos < size) {
                const char c = s[pos];
                if (Classes.Of[static_cast<unsigned char>(c)] & 2) {
                    if (c == quote) break;
                    if (c == '<' || c == '\0') return false;
                }
                ++pos;
            }
            if (pos >= size) return false;
            attribute(name, text.substr(valueStart, pos - valueStart), hinted);
            ++pos; // the closing quote
            // XML wants a blank between attributes.
            if (pos < size && !IsBlank(s[pos]) && s[pos] != '/' && s[pos] != '>') return false;
        }
        if (take("/>")) {
        } else if (take(">")) {
            skipBlanks();
            if (!take("</ROW")) return false;
            skipBlanks();
            if (!take(">")) return false;
        } else {
            return false;
        }
        endRow();
    }
    skipBlanks();
    if (!take("</") || !take(root)) return false;
    skipBlanks();
    if (!take(">")) return false;
    skipBlanks();
    return pos == size;
}

} // namespace kalvo::xmlrows
