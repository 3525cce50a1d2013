/*
 * Checks the conversion between Windows-1252 and UTF-8 and the helpers that validate, count and
 * cut UTF-8 text. Bytes must survive the trip to UTF-8 and back, while UTF-8 text the code page
 * cannot hold loses characters to question marks. Lengths and cuts count characters, not bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/app/CodePage1252.h"

namespace kalvo {
namespace {

TEST(AppCodePage, EveryByteRoundTripsThroughUtf8) {
    for (int b = 0; b < 256; ++b) {
        // Built with an explicit length, so byte 0 gives a string of one byte and not an empty
        // one.
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = Cp1252ToUtf8(byte);
        EXPECT_TRUE(IsValidUtf8(utf8)) << "byte " << b;
        EXPECT_EQ(Utf8Length(utf8), 1u) << "byte " << b;
        EXPECT_EQ(Utf8ToCp1252(utf8), byte) << "byte " << b;
    }
}

TEST(AppCodePage, BytesMapToTheirWindowsCharacters) {
    struct Case {
        unsigned char Byte;
        const char* Utf8;
    };
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no Windows character and map to the control code of the
    // same number, which keeps the round trip lossless.
    const Case cases[] = {
        {0x41, "A"},      {0x80, "\u20AC"}, {0x81, "\u0081"}, {0x8A, "\u0160"}, {0x8D, "\u008D"}, {0x8F, "\u008F"},
        {0x90, "\u0090"}, {0x93, "\u201C"}, {0x96, "\u2013"}, {0x99, "\u2122"}, {0x9D, "\u009D"}, {0x9F, "\u0178"},
        {0xA0, "\u00A0"}, {0xC7, "\u00C7"}, {0xE3, "\u00E3"}, {0xFF, "\u00FF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1252ToUtf8(std::string(1, static_cast<char>(c.Byte))), c.Utf8) << int(c.Byte);
    }
}

TEST(AppCodePage, TextThatCodePageCannotHoldBecomesQuestionMarks) {
    struct Case {
        std::string Utf8;
        std::string Expected;
    };
    // A valid character outside the code page costs one mark, but malformed input costs one per
    // byte here: the two-byte overlong form gives two, the surrogate three.
    const Case cases[] = {
        {"Informação", "Informa\xE7\xE3o"},
        {"\u0101", "?"},         // ā is outside the code page
        {"a\U0001F600b", "a?b"}, // one character, one '?', whatever its byte count
        {"\xC3", "?"},           // truncated sequence
        {"x\xFFy", "x?y"},       // stray byte
        {"\xC0\xAF", "??"},      // overlong form of '/'
        {"\xED\xA0\x80", "???"}, // UTF-16 surrogate
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToCp1252(c.Utf8), c.Expected) << c.Utf8;
}

TEST(AppCodePage, ValidityAndCharacterCounts) {
    struct Case {
        std::string Text;
        bool Valid;
        std::size_t Length;
    };
    const Case cases[] = {
        {"", true, 0},           {"abc", true, 3},
        {"Aço", true, 3},        {"\u20AC\u2122", true, 2},
        {"\U0001F600", true, 1}, {"\xF4\x90\x80\x80", false, 1}, // above U+10FFFF
        {"\x80", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.Text), c.Valid) << c.Text;
        // Length is compared for valid text only, so its value in the invalid rows has no effect.
        if (c.Valid) {
            EXPECT_EQ(Utf8Length(c.Text), c.Length) << c.Text;
        }
    }
}

TEST(AppCodePage, LeftNeverSplitsACharacter) {
    struct Case {
        std::string Text;
        std::size_t Count;
        std::string Expected;
    };
    // "Fabricaç" is 8 characters but 9 bytes, so a cut by bytes would break the ç. A count beyond
    // the end returns the whole text.
    const Case cases[] = {
        {"Fabricação", 8, "Fabricaç"},
        {"Fabricação", 9, "Fabricaçã"},
        {"ção", 1, "ç"},
        {"ção", 0, ""},
        {"abc", 10, "abc"},
        {"\u20AC\U0001F600x", 2, "\u20AC\U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8Left(c.Text, c.Count), c.Expected) << c.Text << " " << c.Count;
}

} // namespace
} // namespace kalvo
