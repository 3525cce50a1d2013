#include <gtest/gtest.h>

#include "platform/app/AsciiText.h"

namespace kalvo {
namespace {

TEST(AppAsciiText, TrimKeepsTheInsideAndEmptiesBlankText) {
    struct TCase {
        std::string_view Text, Chars, Expected;
    } cases[] = {
        {"  a b\t", " \t", "a b"},
        {" \t \t", " \t", ""},
        {"", " \t", ""},
        {"x", " \t", "x"},
        {"key=1\r", " \t\r", "key=1"},
        {"\r\nline\n", " \t", "\r\nline\n"}, // only the characters asked for
    };
    for (const auto& c : cases) EXPECT_EQ(TrimChars(c.Text, c.Chars), c.Expected) << c.Text;
}

TEST(AppAsciiText, OnlyAsciiLettersFold) {
    EXPECT_TRUE(SameTextAscii("Select", "sELECT"));
    EXPECT_FALSE(SameTextAscii("SUM(", "sum["));
    EXPECT_FALSE(SameTextAscii("a", "ab"));
    EXPECT_FALSE(SameTextAscii("\xC3\x89", "\xC3\xA9")); // É and é: accented letters stay apart here
}

} // namespace
} // namespace kalvo
