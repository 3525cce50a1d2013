/*
 * Keeps the two class limits in the registry as text and reads them back. Reading falls back to
 * the defaults at two levels: a single limit that does not parse, and then the pair if it is not
 * valid together.
 */
#include "stock/AbcSettings.h"

#include <charconv>

#include "platform/registry/RegIniFile.h"

namespace kalvo {

namespace {

constexpr const char* ConfigKey = "KRV\\Config";
constexpr const char* LimitAIdent = "LimiteA";
constexpr const char* LimitBIdent = "LimiteB";

double ReadLimit(TRegIniFile& registry, const char* ident, double fallback) {
    const std::string text = registry.ReadString(AbcSettingsSection, ident, "");
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // The whole text must be a number, so "80x" gives the fallback.
    return !text.empty() && error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

} // namespace

std::string AbcLimitText(double percent) {
    char buffer[32];
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, percent);
    return std::string(buffer, result.ptr);
}

TAbcLimits ReadAbcLimits() noexcept {
    const TAbcLimits defaults;
    try {
        TRegIniFile registry(ConfigKey);
        const TAbcLimits read{ReadLimit(registry, LimitAIdent, defaults.A),
                              ReadLimit(registry, LimitBIdent, defaults.B)};
        // A pair is kept or dropped as a whole: a stored A of 96 with B missing reads as 96 and
        // 95, which does not rise, so 80 and 95 come back.
        return ValidAbcLimits(read) ? read : defaults;
    } catch (...) {
        return defaults;
    }
}

void WriteAbcLimits(const TAbcLimits& limits) {
    TRegIniFile registry(ConfigKey);
    registry.WriteString(AbcSettingsSection, LimitAIdent, AbcLimitText(limits.A));
    registry.WriteString(AbcSettingsSection, LimitBIdent, AbcLimitText(limits.B));
}

} // namespace kalvo
