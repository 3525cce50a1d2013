#include "platform/db/Collation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace kalvo::dbtext {

namespace {

// One character's weights. Primary 0 = ignorable (controls, the soft hyphen). A ligature or ß
// expands to two letters (Primary, then Primary2), both with the character's accent and case.
struct TEntry {
    std::uint16_t Primary = 0;
    std::uint16_t Primary2 = 0;
    std::uint8_t Secondary = 0;
    std::uint8_t Tertiary = 0;
};

// Accents (secondary weights): the plain letter first.
enum : std::uint8_t { Plain, Acute, Grave, Circumflex, Tilde, Ring, Diaeresis, Cedilla, Stroke, Caron, Hook, Ligature };
// Case and form (tertiary weights): lower case first.
enum : std::uint8_t { Lower, Upper, Variant };

// Primary weights: blanks and punctuation, then symbols, then digits, then letters.
constexpr std::uint16_t DigitBase = 200;
constexpr std::uint16_t LetterBase = 300;

// Blanks, punctuation and symbols in their order (code page 1252 bytes).
constexpr unsigned char SymbolOrder[] = {
    0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, '_',  '-',  0x96, 0x97, ',',  ';',  ':',  '!',  0xA1, '?',  0xBF,
    '.',  0x85, 0xB7, '\'', 0x91, 0x92, 0x82, 0x8B, 0x9B, '"',  0x93, 0x94, 0x84, 0xAB, 0xBB, '(',  ')',
    '[',  ']',  '{',  '}',  0xA7, 0xB6, '@',  '*',  '/',  '\\', '&',  '#',  '%',  0x89, 0x86, 0x87, 0x95,
    '`',  0xB4, 0x88, '^',  0xA8, 0x98, 0xAF, 0xB8, 0xB0, 0xA9, 0xAE, 0x99, '+',  0xB1, 0xF7, 0xD7, '<',
    '=',  '>',  0xAC, '|',  0xA6, '~',  0xA4, 0xA2, '$',  0xA3, 0xA5, 0x80, 0xBC, 0xBD, 0xBE,
};

// The letters in order; ð follows d and þ follows z, µ comes last.
constexpr std::string_view LetterOrder = "abcd\xF0"
                                         "efghijklmnopqrstuvwxyz\xFE\xB5";

constexpr std::uint16_t LetterWeight(unsigned char lower) {
    for (std::size_t i = 0; i < LetterOrder.size(); ++i)
        if (static_cast<unsigned char>(LetterOrder[i]) == lower) return static_cast<std::uint16_t>(LetterBase + i);
    return 0;
}

struct TLetterForm {
    unsigned char Byte;
    char Base;
    char Base2; // second letter of a ligature, or 0
    std::uint8_t Accent;
    std::uint8_t Case;
};

// Every accented letter and ligature of code page 1252.
constexpr TLetterForm LetterForms[] = {
    {0x83, 'f', 0, Hook, Lower},       {0x8A, 's', 0, Caron, Upper},      {0x9A, 's', 0, Caron, Lower},
    {0x8C, 'o', 'e', Ligature, Upper}, {0x9C, 'o', 'e', Ligature, Lower}, {0x8E, 'z', 0, Caron, Upper},
    {0x9E, 'z', 0, Caron, Lower},      {0x9F, 'y', 0, Diaeresis, Upper},  {0xFF, 'y', 0, Diaeresis, Lower},
    {0xAA, 'a', 0, Plain, Variant},    {0xBA, 'o', 0, Plain, Variant},    {0xC0, 'a', 0, Grave, Upper},
    {0xC1, 'a', 0, Acute, Upper},      {0xC2, 'a', 0, Circumflex, Upper}, {0xC3, 'a', 0, Tilde, Upper},
    {0xC4, 'a', 0, Diaeresis, Upper},  {0xC5, 'a', 0, Ring, Upper},       {0xC6, 'a', 'e', Ligature, Upper},
    {0xC7, 'c', 0, Cedilla, Upper},    {0xC8, 'e', 0, Grave, Upper},      {0xC9, 'e', 0, Acute, Upper},
    {0xCA, 'e', 0, Circumflex, Upper}, {0xCB, 'e', 0, Diaeresis, Upper},  {0xCC, 'i', 0, Grave, Upper},
    {0xCD, 'i', 0, Acute, Upper},      {0xCE, 'i', 0, Circumflex, Upper}, {0xCF, 'i', 0, Diaeresis, Upper},
    {0xD1, 'n', 0, Tilde, Upper},      {0xD2, 'o', 0, Grave, Upper},      {0xD3, 'o', 0, Acute, Upper},
    {0xD4, 'o', 0, Circumflex, Upper}, {0xD5, 'o', 0, Tilde, Upper},      {0xD6, 'o', 0, Diaeresis, Upper},
    {0xD8, 'o', 0, Stroke, Upper},     {0xD9, 'u', 0, Grave, Upper},      {0xDA, 'u', 0, Acute, Upper},
    {0xDB, 'u', 0, Circumflex, Upper}, {0xDC, 'u', 0, Diaeresis, Upper},  {0xDD, 'y', 0, Acute, Upper},
    {0xDF, 's', 's', Ligature, Lower}, {0xE0, 'a', 0, Grave, Lower},      {0xE1, 'a', 0, Acute, Lower},
    {0xE2, 'a', 0, Circumflex, Lower}, {0xE3, 'a', 0, Tilde, Lower},      {0xE4, 'a', 0, Diaeresis, Lower},
    {0xE5, 'a', 0, Ring, Lower},       {0xE6, 'a', 'e', Ligature, Lower}, {0xE7, 'c', 0, Cedilla, Lower},
    {0xE8, 'e', 0, Grave, Lower},      {0xE9, 'e', 0, Acute, Lower},      {0xEA, 'e', 0, Circumflex, Lower},
    {0xEB, 'e', 0, Diaeresis, Lower},  {0xEC, 'i', 0, Grave, Lower},      {0xED, 'i', 0, Acute, Lower},
    {0xEE, 'i', 0, Circumflex, Lower}, {0xEF, 'i', 0, Diaeresis, Lower},  {0xF1, 'n', 0, Tilde, Lower},
    {0xF2, 'o', 0, Grave, Lower},      {0xF3, 'o', 0, Acute, Lower},      {0xF4, 'o', 0, Circumflex, Lower},
    {0xF5, 'o', 0, Tilde, Lower},      {0xF6, 'o', 0, Diaeresis, Lower},  {0xF8, 'o', 0, Stroke, Lower},
    {0xF9, 'u', 0, Grave, Lower},      {0xFA, 'u', 0, Acute, Lower},      {0xFB, 'u', 0, Circumflex, Lower},
    {0xFC, 'u', 0, Diaeresis, Lower},  {0xFD, 'y', 0, Acute, Lower},
};

constexpr std::array<TEntry, 256> BuildTable() {
    std::array<TEntry, 256> t{};
    for (std::size_t i = 0; i < sizeof SymbolOrder; ++i) t[SymbolOrder[i]].Primary = static_cast<std::uint16_t>(1 + i);
    t[0xA0] = TEntry{t[0x20].Primary, 0, Plain, Variant}; // no-break space: a blank
    for (int d = 0; d < 10; ++d) t['0' + d].Primary = static_cast<std::uint16_t>(DigitBase + d);
    t[0xB9] = TEntry{DigitBase + 1, 0, Plain, Variant};
    t[0xB2] = TEntry{DigitBase + 2, 0, Plain, Variant};
    t[0xB3] = TEntry{DigitBase + 3, 0, Plain, Variant};
    for (char c = 'a'; c <= 'z'; ++c) {
        t[static_cast<unsigned char>(c)] = TEntry{LetterWeight(static_cast<unsigned char>(c)), 0, Plain, Lower};
        t[static_cast<unsigned char>(c - 32)] = TEntry{LetterWeight(static_cast<unsigned char>(c)), 0, Plain, Upper};
    }
    t[0xF0] = TEntry{LetterWeight(0xF0), 0, Plain, Lower}; // ð
    t[0xD0] = TEntry{LetterWeight(0xF0), 0, Plain, Upper};
    t[0xFE] = TEntry{LetterWeight(0xFE), 0, Plain, Lower}; // þ
    t[0xDE] = TEntry{LetterWeight(0xFE), 0, Plain, Upper};
    t[0xB5] = TEntry{LetterWeight(0xB5), 0, Plain, Lower}; // µ
    for (const TLetterForm& f : LetterForms) {
        t[f.Byte] =
            TEntry{LetterWeight(static_cast<unsigned char>(f.Base)),
                   f.Base2 ? LetterWeight(static_cast<unsigned char>(f.Base2)) : std::uint16_t{0}, f.Accent, f.Case};
    }
    return t;
}

constexpr std::array<TEntry, 256> Table = BuildTable();

// Every printable character of the code page has a weight; only controls, the soft hyphen and the
// five unassigned bytes are ignorable.
constexpr bool EveryPrintableWeighed() {
    constexpr unsigned char Unassigned[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xAD, 0x7F};
    for (int c = 0x20; c < 0x100; ++c) {
        bool skip = false;
        for (unsigned char u : Unassigned) skip = skip || c == u;
        if (!skip && Table[static_cast<std::size_t>(c)].Primary == 0) return false;
    }
    return true;
}
static_assert(EveryPrintableWeighed());

// Code points of code page 1252's bytes 0x80..0x9F (0 = unassigned).
constexpr char16_t HighBlock[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// A character outside the code page sorts after all of it, by code point; a stray byte after those.
constexpr std::uint32_t ForeignBase = 0x10000;
constexpr std::uint32_t StrayBase = 0x200000;

struct TElement {
    std::uint32_t Primary;
    std::uint8_t Secondary;
    std::uint8_t Tertiary;
};

// Reads one UTF-8 character at s[i] and advances i; returns its code point, or StrayBase + byte for
// a byte that does not start a well-formed sequence.
inline std::uint32_t DecodeAt(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    const int extra = c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : -1;
    if (extra < 0 || s.size() - i <= static_cast<std::size_t>(extra)) {
        ++i;
        return StrayBase + c;
    }
    std::uint32_t cp = c & (0x3Fu >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((d & 0xC0) != 0x80) {
            ++i;
            return StrayBase + c;
        }
        cp = (cp << 6) | (d & 0x3Fu);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// The table entry of a code point, or false when it lies outside the code page.
inline bool EntryOf(std::uint32_t cp, TEntry& entry) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        entry = Table[cp];
        return true;
    }
    if (cp < 0xA0) { // C1 controls: ignorable
        entry = TEntry{};
        return true;
    }
    if (cp < 0x2200) {
        for (std::size_t k = 0; k < 32; ++k) {
            if (HighBlock[k] == cp) {
                entry = Table[0x80 + k];
                return true;
            }
        }
    }
    return false;
}

// The collation elements of a text, ignorable characters skipped.
class TElementReader {
public:
    explicit TElementReader(std::string_view text, std::size_t pos = 0) : FText(text), FPos(pos) {}

    bool Next(TElement& e) {
        if (FHasPending) {
            FHasPending = false;
            e = FPending;
            return true;
        }
        while (FPos < FText.size()) {
            const std::uint32_t cp = DecodeAt(FText, FPos);
            TEntry entry;
            if (!EntryOf(cp, entry)) {
                e = TElement{cp >= StrayBase ? cp : ForeignBase + cp, 0, 0};
                return true;
            }
            if (entry.Primary == 0) continue;
            e = TElement{entry.Primary, entry.Secondary, entry.Tertiary};
            if (entry.Primary2 != 0) {
                FPending = TElement{entry.Primary2, entry.Secondary, entry.Tertiary};
                FHasPending = true;
            }
            return true;
        }
        return false;
    }
    // True when no half of an expanded character is waiting: the reader stands between characters.
    bool BetweenCharacters() const { return !FHasPending; }

private:
    std::string_view FText;
    std::size_t FPos;
    bool FHasPending = false;
    TElement FPending{};
};

inline int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

inline bool SameAt(const TElement& x, const TElement& y, TCollationLevel level) {
    if (x.Primary != y.Primary) return false;
    if (level != TCollationLevel::Primary && x.Secondary != y.Secondary) return false;
    if ((level == TCollationLevel::Tertiary || level == TCollationLevel::Identical) && x.Tertiary != y.Tertiary)
        return false;
    return true;
}

// Matches the needle's elements from the reader on; the match must end between characters.
bool MatchesFrom(TElementReader reader, const std::vector<TElement>& needle, TCollationLevel level) {
    TElement e;
    for (const TElement& want : needle)
        if (!reader.Next(e) || !SameAt(e, want, level)) return false;
    return reader.BetweenCharacters();
}

std::vector<TElement> ElementsOf(std::string_view text) {
    std::vector<TElement> out;
    TElementReader reader(text);
    TElement e;
    while (reader.Next(e)) out.push_back(e);
    return out;
}

} // namespace

int CollateText(std::string_view a, std::string_view b, TCollationLevel level) {
    // Equal leading characters give equal elements at every level (each character maps on its own,
    // with no contraction), so the comparison starts at the first character that differs.
    std::size_t same = 0;
    const std::size_t shorter = std::min(a.size(), b.size());
    while (same < shorter && a[same] == b[same]) ++same;
    // Back to the start of that character: a byte that is no continuation byte always starts one.
    auto continuation = [](std::string_view s, std::size_t i) {
        return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    };
    while (same > 0 && (continuation(a, same) || continuation(b, same))) --same;
    TElementReader ra(a, same), rb(b, same);
    // One pass: while the letters agree the elements pair up, so the first accent and the first case
    // difference met on the way are the ones the later levels would find.
    int accent = 0, letterCase = 0;
    TElement x, y;
    for (;;) {
        const bool hasA = ra.Next(x), hasB = rb.Next(y);
        if (!hasA || !hasB) {
            if (hasA != hasB) return hasA ? 1 : -1;
            break;
        }
        if (x.Primary != y.Primary) return x.Primary < y.Primary ? -1 : 1;
        if (accent == 0) accent = Sign(int{x.Secondary} - int{y.Secondary});
        if (letterCase == 0) letterCase = Sign(int{x.Tertiary} - int{y.Tertiary});
    }
    if (level == TCollationLevel::Primary) return 0;
    if (accent != 0) return accent;
    if (level == TCollationLevel::Secondary) return 0;
    if (letterCase != 0) return letterCase;
    if (level == TCollationLevel::Tertiary) return 0;
    return Sign(a.compare(b));
}

std::size_t CollateFind(std::string_view text, std::string_view needle, TCollationLevel level) {
    if (level == TCollationLevel::Identical) return text.find(needle);
    const std::vector<TElement> want = ElementsOf(needle);
    if (want.empty()) return 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if (MatchesFrom(TElementReader(text, pos), want, level)) return pos;
        DecodeAt(text, pos);
    }
    return std::string_view::npos;
}

std::u16string PrimaryWeights(std::string_view text) {
    std::u16string weights;
    weights.reserve(text.size());
    TElementReader reader(text);
    TElement e;
    while (reader.Next(e)) weights.push_back(static_cast<char16_t>(e.Primary < 0xFFFE ? e.Primary : 0xFFFE));
    return weights;
}

bool CollateStartsWith(std::string_view text, std::string_view prefix, TCollationLevel level) {
    if (level == TCollationLevel::Identical) return text.substr(0, prefix.size()) == prefix;
    return MatchesFrom(TElementReader(text), ElementsOf(prefix), level);
}

} // namespace kalvo::dbtext
