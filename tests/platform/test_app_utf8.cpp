/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, including how damaged input is
 * replaced. Most cases go through two routes, the general functions on strings and the packet
 * functions on little-endian bytes, and both must give the same result.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/app/Utf8.h"
#include "platform/db/PacketCommon.h"

namespace kalvo {
namespace {

// Wide strings and wide memo fields go through the same decoder, so a malformed byte costs exactly
// one U+FFFD and never swallows the character after it.
TEST(AppUtf8, Utf8ToUtf16ReplacesEachMalformedByteAndKeepsTheRest) {
    struct TCase {
        const char* Name;
        std::string Utf8;
        std::u16string Utf16;
    };
    // Replacement is per byte, not per sequence: the two bytes left of a cut euro sign give two
    // U+FFFD, and an encoded surrogate gives three. Literals are split after an escape where a hex
    // digit follows, since "\xC3A" would be read as one escape.
    const TCase cases[] = {
        {"plain and accented", "a\xC3\xA7\xC3\xA3o", u"a\u00e7\u00e3o"},
        {"three-byte", "\xE2\x82\xAC", u"\u20ac"},
        {"outside the basic plane", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"lead byte before ASCII",
         "\xC3"
         "A",
         u"\uFFFDA"},
        {"truncated at the end", "ab\xE2\x82", u"ab\uFFFD\uFFFD"},
        {"overlong zero", "\xC0\x80", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"stray continuation", "\x80x", u"\uFFFDx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Utf16) << c.Name;
        // The packet's little-endian form carries the same units.
        const std::string le = packet::Utf8ToUtf16Le(c.Utf8);
        // Stops the test on a wrong length, because the loop below reads two bytes for each
        // expected unit.
        ASSERT_EQ(le.size(), c.Utf16.size() * 2) << c.Name;
        for (std::size_t i = 0; i < c.Utf16.size(); ++i) {
            // The low byte comes first. The casts to unsigned char keep bytes from 0x80 up from
            // being sign-extended into the high half.
            const auto unit = static_cast<char16_t>(static_cast<unsigned char>(le[2 * i]) |
                                                    (static_cast<unsigned char>(le[2 * i + 1]) << 8));
            EXPECT_EQ(unit, c.Utf16[i]) << c.Name << " unit " << i;
        }
    }
}

TEST(AppUtf8, Utf16ToUtf8PairsSurrogatesAndReplacesLoneOnes) {
    struct TCase {
        const char* Name;
        std::u16string Utf16;
        std::string Utf8;
    };
    const TCase cases[] = {
        {"pair", u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
        {"lone high at the end", std::u16string(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD"},
        {"lone low", std::u16string(1, char16_t(0xDE00)) + u"b",
         "\xEF\xBF\xBD"
         "b"},
        {"high before a non-surrogate", std::u16string(1, char16_t(0xD83D)) + u"c",
         "\xEF\xBF\xBD"
         "c"},
    };
    for (const auto& c : cases) {
        const std::string utf8 = Utf16ToUtf8(c.Utf16);
        EXPECT_EQ(utf8, c.Utf8) << c.Name;
        // Even input with lone surrogates must yield well-formed UTF-8.
        EXPECT_TRUE(IsValidUtf8(utf8)) << c.Name;
        std::string le;
        for (const char16_t u : c.Utf16) {
            le.push_back(static_cast<char>(u & 0xFF));
            le.push_back(static_cast<char>(u >> 8));
        }
        EXPECT_EQ(packet::Utf16LeToUtf8(reinterpret_cast<const std::uint8_t*>(le.data()), le.size()), c.Utf8) << c.Name;
    }
}

TEST(AppUtf8, OddTrailingPacketByteIsOneReplacement) {
    // Two complete units and one byte over; the last byte is the code of 'A' but must not be read
    // as that letter.
    const std::uint8_t bytes[] = {'O', 0, 'K', 0, 0x41};
    EXPECT_EQ(packet::Utf16LeToUtf8(bytes, sizeof bytes), "OK\xEF\xBF\xBD");
}

} // namespace
} // namespace kalvo
