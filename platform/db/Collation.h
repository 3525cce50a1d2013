#pragma once
// The linguistic order of the module's text, as a reader of Portuguese expects it: letters first,
// then accents, then case ("abacaxi" < "Água" < "Éter" < "Milionario" < "zinco"). The module's text is
// code page 1252, so the order is one table over its 256 characters, the same on every system and
// without a locale or library. Texts are UTF-8; a character outside code page 1252 sorts after
// every character of it, by its code point.
#include <cstddef>
#include <string>
#include <string_view>

namespace kalvo::dbtext {

// How much of the difference between two texts counts.
enum class TCollationLevel {
    Primary,   // letters only: "agua" = "Água" = "ÁGUA" (accent- and case-insensitive matching)
    Secondary, // letters and accents: "agua" < "água" = "ÁGUA" (case-insensitive)
    Tertiary,  // letters, accents and case: "água" < "Água"
    Identical, // as Tertiary, then the bytes, so only equal texts compare equal (a total order)
};

// Three-way comparison (-1, 0, 1) of two UTF-8 texts in the linguistic order, at the given level.
int CollateText(std::string_view a, std::string_view b, TCollationLevel level = TCollationLevel::Identical);

// Byte offset of the first place where `needle` occurs in `text` at the given level (the match
// starts and ends on whole characters), or npos. An empty needle is found at 0.
std::size_t CollateFind(std::string_view text, std::string_view needle, TCollationLevel level);

// The primary weights of `text`'s letters in order (ignorable characters left out, an expanded
// letter as its two, each weight at most 0xFFFE). A text that holds `needle` at the primary level
// holds the needle's weights as one run, so a search can rule texts out on these alone; a run found
// still needs CollateFind, as it may begin or end inside an expanded letter.
std::u16string PrimaryWeights(std::string_view text);

// Whether `text` begins with `prefix` at the given level.
bool CollateStartsWith(std::string_view text, std::string_view prefix, TCollationLevel level);

} // namespace kalvo::dbtext
