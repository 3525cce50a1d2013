#include "platform/db/DbText.h"

namespace kalvo::dbtext {

namespace {

// Folds one character at s[i]; advances i. Returns the folded code as an int comparable across
// characters: ASCII and Latin-1 fold to their lower case, other bytes stay themselves.
inline unsigned FoldAt(std::string_view s, std::size_t& i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') {
        ++i;
        return c + 32u;
    }
    if (c == 0xC3 && i + 1 < s.size()) {
        auto d = static_cast<unsigned char>(s[i + 1]);
        // U+00C0..U+00DE are capitals except U+00D7 (multiplication sign).
        if (d >= 0x80 && d <= 0x9E && d != 0x97) d = static_cast<unsigned char>(d + 0x20);
        i += 2;
        return 0xC300u | d;
    }
    ++i;
    return c;
}

} // namespace

bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

int CompareText(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        unsigned x = FoldAt(a, i);
        unsigned y = FoldAt(b, j);
        // Compare as byte sequences: a folded two-byte code sorts by its lead byte first.
        unsigned xk = x > 0xFF ? (x >> 8) : x, yk = y > 0xFF ? (y >> 8) : y;
        if (xk != yk) return xk < yk ? -1 : 1;
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::string LowerCase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned f = FoldAt(s, i);
        if (f > 0xFF) {
            out.push_back(static_cast<char>(f >> 8));
            out.push_back(static_cast<char>(f & 0xFF));
        } else {
            out.push_back(static_cast<char>(f));
        }
    }
    return out;
}

std::size_t CharCount(std::string_view s) {
    std::size_t n = 0;
    for (char ch : s)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
    return n;
}

std::string_view CutToChars(std::string_view s, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

bool FixedDigits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace kalvo::dbtext
