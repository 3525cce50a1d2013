/*
 * Each edit changes the lines first and then passes through one gate, which calls the handler only
 * while no update bracket is open, so the handler sees the finished text.
 */
#include "data/SQLStrings.h"

#include <stdexcept>

#include "platform/app/Exceptions.h"

namespace kalvo {

namespace {

std::size_t CheckedIndex(int index, std::size_t size) {
    if (index < 0 || static_cast<std::size_t>(index) >= size)
        throw Exception("Índice de lista fora dos limites (" + std::to_string(index) + ")");
    return static_cast<std::size_t>(index);
}

} // namespace

void TSQLStrings::Add(std::string line) {
    FLines.push_back(std::move(line));
    Changed();
}

void TSQLStrings::Put(int index, std::string line) {
    FLines[CheckedIndex(index, FLines.size())] = std::move(line);
    Changed();
}

void TSQLStrings::Clear() {
    FLines.clear();
    Changed();
}

void TSQLStrings::SetText(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            // CR LF counts as one break, so "a\r\n\r\nb" gives "a", an empty line and "b".
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    // Replaced only after the split, since `text` may view one of the old lines.
    FLines = std::move(lines);
    Changed();
}

void TSQLStrings::Assign(const std::vector<std::string>& lines) {
    FLines = lines;
    Changed();
}

std::string TSQLStrings::Text() const {
    std::string text;
    for (const std::string& line : FLines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TSQLStrings::EndUpdate() {
    // Nested brackets notify when the outermost closes, even if nothing was edited; an EndUpdate
    // without a matching BeginUpdate does nothing.
    if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TSQLStrings::Changed() {
    if (FUpdateCount == 0 && OnChange) OnChange();
}

} // namespace kalvo
