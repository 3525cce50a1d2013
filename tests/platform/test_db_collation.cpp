// The linguistic order of text: letters first, then accents, then case; the levels that serve
// accent- and case-insensitive matching; finding a text inside another at those levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/db/Collation.h"

namespace kalvo::dbtext {
namespace {

constexpr auto Npos = std::string_view::npos;

TEST(DbCollation, SortsAsAReaderExpects) {
    std::vector<std::string> names = {"Milionario", "Zinco", "abacaxi", "\xC3\x81gua mineral", "\xC3\x89ter"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CollateText(a, b) < 0; });
    EXPECT_EQ(names,
              (std::vector<std::string>{"abacaxi", "\xC3\x81gua mineral", "\xC3\x89ter", "Milionario", "Zinco"}));
}

TEST(DbCollation, ChainsAreStrictlyIncreasing) {
    // Each list is in order; every pair of neighbours must compare below, both ways round.
    const std::vector<std::vector<std::string>> chains = {
        // accents after the plain letter, case last: lower case first
        {"a", "A", "\xC3\xA1", "\xC3\x81", "\xC3\xA0", "\xC3\xA2", "\xC3\xA3", "\xC3\xA4", "ab", "Ab", "b"},
        // the accent decides before the case does
        {"Agua", "\xC3\xA1gua", "\xC3\x81gua", "aguas"},
        // a cedilla is a c with an accent, a ligature two letters
        {"c", "\xC3\xA7", "ca", "cz", "d"},
        {"ad", "ae", "\xC3\xA6", "\xC3\x86", "af"},
        {"ss", "\xC3\x9F", "st"},
        {"oe", "\xC5\x93", "of"},
        {"s", "\xC5\xA1", "\xC5\xA0", "t"},
        // blanks and punctuation, then symbols, then digits, then letters
        {"", " ", "-", ".", "(", "$", "\xE2\x82\xAC", "0", "1", "\xC2\xB9", "10", "2", "9", "a"},
        {"a b", "a-b", "ab"},
        // long equal beginnings, the difference inside a two-byte character or after a ligature
        {"PRODUTO NUMERO \xC3\xA1", "PRODUTO NUMERO \xC3\xA0",
         "PRODUTO NUMERO \xC3\xA2"
         "b"},
        {"Stra\xC3\x9F"
         "e",
         "Strasse1",
         "Stra\xC3\x9F"
         "e1"},
        // ð follows d, þ follows z; a character outside code page 1252 follows them all, and a
        // byte that is no UTF-8 comes last
        {"dz", "\xC3\xB0", "e", "zz", "\xC3\xBE", "\xCE\xA9", "\xE4\xB8\x80", "\xFF"},
    };
    for (const auto& chain : chains) {
        for (std::size_t i = 1; i < chain.size(); ++i) {
            EXPECT_EQ(CollateText(chain[i - 1], chain[i]), -1) << "'" << chain[i - 1] << "' < '" << chain[i] << "'";
            EXPECT_EQ(CollateText(chain[i], chain[i - 1]), 1) << "'" << chain[i] << "' > '" << chain[i - 1] << "'";
        }
    }
}

TEST(DbCollation, LevelsSetWhatCounts) {
    using L = TCollationLevel;
    struct TCase {
        std::string A, B;
        int Primary, Secondary, Tertiary, Identical;
    } cases[] = {
        {"agua", "\xC3\x81GUA", 0, -1, -1, -1},
        {"\xC3\xA1gua", "\xC3\x81GUA", 0, 0, -1, -1},
        {"Agua", "\xC3\xA1gua", 0, -1, -1, -1},
        {"CORACAO", "Cora\xC3\xA7\xC3\xA3o", 0, -1, -1, -1},
        {"strasse",
         "Stra\xC3\x9F"
         "e",
         0, -1, -1, -1},
        {"a\xC2\xA0"
         "b",
         "a b", 0, 0, 1, 1}, // a no-break space is a blank
        {"co\xC2\xAD"
         "op",
         "coop", 0, 0, 0, 1}, // the soft hyphen is ignorable
        {"a\x01"
         "b",
         "ab", 0, 0, 0, -1}, // so are controls
        {"abc", "abd", -1, -1, -1, -1},
        {"Same", "Same", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CollateText(c.A, c.B, L::Primary), c.Primary) << c.A << " / " << c.B;
        EXPECT_EQ(CollateText(c.A, c.B, L::Secondary), c.Secondary) << c.A << " / " << c.B;
        EXPECT_EQ(CollateText(c.A, c.B, L::Tertiary), c.Tertiary) << c.A << " / " << c.B;
        EXPECT_EQ(CollateText(c.A, c.B, L::Identical), c.Identical) << c.A << " / " << c.B;
        EXPECT_EQ(CollateText(c.B, c.A, L::Identical), -c.Identical) << c.B << " / " << c.A;
    }
}

TEST(DbCollation, FindsAndStartsWithAtALevel) {
    using L = TCollationLevel;
    struct TCase {
        std::string Text, Needle;
        L Level;
        std::size_t At;
    } cases[] = {
        {"\xC3\x81gua mineral", "agua", L::Primary, 0},
        {"\xC3\x81gua mineral", "MINERAL", L::Primary, 6},
        {"\xC3\x81gua mineral", "agua", L::Secondary, Npos},
        {"\xC3\x81gua mineral", "\xC3\xA1GUA", L::Secondary, 0},
        {"\xC3\x81gua mineral", "\xC3\xA1GUA", L::Tertiary, Npos},
        {"\xC3\x81gua mineral", "\xC3\x81gua", L::Tertiary, 0},
        {"Rua Stra\xC3\x9F"
         "e 5",
         "strasse", L::Primary, 4},
        {"Stra\xC3\x9F"
         "e",
         "stras", L::Primary, Npos}, // half of ß is no match
        {"P\xC3\xA3o de a\xC3\xA7\xC3\xBA"
         "car",
         "ACUCAR", L::Primary, 8},
        {"abc", "", L::Primary, 0},
        {"abc", "abcd", L::Primary, Npos},
        {"ab\xFF"
         "cd",
         "cd", L::Primary, 3},
        {"abc", "B", L::Identical, Npos},
        {"abc", "b", L::Identical, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(CollateFind(c.Text, c.Needle, c.Level), c.At) << c.Text << " / " << c.Needle;

    EXPECT_TRUE(CollateStartsWith("\xC3\x89ter", "ET", L::Primary));
    EXPECT_FALSE(CollateStartsWith("\xC3\x89ter", "te", L::Primary));
    EXPECT_FALSE(CollateStartsWith("\xC3\x89ter", "et", L::Secondary));
    EXPECT_FALSE(CollateStartsWith("\xC3\x9F", "s", L::Primary));
    EXPECT_TRUE(CollateStartsWith("\xC3\x9F"
                                  "a",
                                  "ss", L::Primary));
}

} // namespace
} // namespace kalvo::dbtext
