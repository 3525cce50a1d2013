/*
 * Keeps each parameter as one whole "name=value" line and splits it again at every lookup; reading
 * and replacing both go through the same linear search, so the first of duplicate names wins.
 */
#include "platform/ib/DatabaseParams.h"

#include <algorithm>

#include "platform/app/AsciiText.h"

namespace kalvo {

namespace {

std::string_view NameOf(std::string_view line) {
    const auto eq = line.find('=');
    return eq == std::string_view::npos ? line : line.substr(0, eq);
}

} // namespace

int TDatabaseParams::IndexOfName(std::string_view name) const {
    for (std::size_t i = 0; i < FLines.size(); ++i)
        if (SameTextAscii(NameOf(FLines[i]), name)) return static_cast<int>(i);
    return -1;
}

std::string TDatabaseParams::Values(std::string_view name) const {
    const int i = IndexOfName(name);
    if (i < 0) return {};
    const std::string& line = FLines[static_cast<std::size_t>(i)];
    const auto eq = line.find('=');
    // Only the first "=" separates, so "a=b=c" gives "b=c"; a bare keyword gives empty, just like
    // an absent name.
    return eq == std::string::npos ? std::string{} : line.substr(eq + 1);
}

void TDatabaseParams::SetValue(std::string_view name, std::string_view value) {
    std::string line = std::string(name) + "=" + std::string(value);
    const int i = IndexOfName(name);
    // A replaced line keeps its position, and a bare keyword becomes "name=value".
    if (i < 0)
        FLines.push_back(std::move(line));
    else
        FLines[static_cast<std::size_t>(i)] = std::move(line);
}

std::string TDatabaseParams::Text() const {
    std::string text;
    for (const auto& line : FLines) {
        text += line;
        // The last line gets its CR LF too.
        text += "\r\n";
    }
    return text;
}

} // namespace kalvo
