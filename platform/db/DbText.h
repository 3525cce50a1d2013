#pragma once
// Text rules the dataset shares: the platform compares names without regard to case (accented Latin
// letters included), and field sizes count UTF-8 characters, not bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace kalvo::dbtext {

// Case-insensitive equality for ASCII and the Latin-1 letters (À..Þ / à..þ) in UTF-8.
bool SameText(std::string_view a, std::string_view b);
// Lower-cases ASCII and the Latin-1 capitals; other bytes stay.
std::string LowerCase(std::string_view s);
// Three-way comparison of the case-folded texts (byte order after folding).
int CompareText(std::string_view a, std::string_view b);
// Number of UTF-8 characters (every byte that is not a continuation byte starts one).
std::size_t CharCount(std::string_view s);
// The longest prefix of at most `maxChars` characters; never ends inside a character.
std::string_view CutToChars(std::string_view s, std::size_t maxChars);

// Reads exactly `count` decimal digits at `pos` into `out`; false when the text is shorter or holds
// another character there (the fixed-width numbers of date and time texts).
bool FixedDigits(std::string_view text, std::size_t pos, std::size_t count, int& out);

} // namespace kalvo::dbtext
