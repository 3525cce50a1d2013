/*
 * Copies SQL text to a new string in one pass from left to right, putting '?' for each parameter
 * marker and collecting the names in order of appearance. Quoted runs, and comments when the
 * syntax asks for it, are copied whole, so a colon inside them is not examined. The position moves
 * forward on each turn of the loop, and a colon that opens no marker is consumed alone, so the
 * scan always ends.
 */
#include "platform/db/SqlParamMarkers.h"

#include <algorithm>

namespace kalvo {

namespace {

bool IsNameChar(char c, bool dollar) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || u >= 0x80 ||
           (dollar && c == '$');
}

// Reads the :"..." name whose opening quote is at `open`; the position after it, or npos when the
// name is empty or never closed.
std::size_t QuotedName(std::string_view sql, std::size_t open, std::string& name) {
    // For :"a""b" the name read is a"b. On failure `name` may already hold characters, so the
    // caller must drop it.
    for (std::size_t k = open + 1; k < sql.size(); ++k) {
        if (sql[k] != '"') {
            name.push_back(sql[k]);
        } else if (k + 1 < sql.size() && sql[k + 1] == '"') {
            name.push_back('"');
            ++k;
        } else {
            return name.empty() ? std::string_view::npos : k + 1;
        }
    }
    return std::string_view::npos;
}

} // namespace

// In 'a''b' with `open` at 0 the doubled quote is stepped over as a pair, and the result is 6.
std::size_t QuotedRunEnd(std::string_view sql, std::size_t open) {
    const char quote = sql[open];
    std::size_t j = open + 1;
    while (j < sql.size()) {
        if (sql[j] == quote) {
            if (j + 1 < sql.size() && sql[j + 1] == quote) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return sql.size();
}

std::string ReplaceParamMarkers(std::string_view sql, const TParamMarkerSyntax& syntax,
                                std::vector<std::string>& names) {
    std::string out;
    out.reserve(sql.size());
    const std::size_t n = sql.size();
    std::size_t i = 0;
    // Needs `end` at or after `i`; it also advances `i`.
    auto copyUntil = [&](std::size_t end) {
        out.append(sql.substr(i, end - i));
        i = end;
    };
    while (i < n) {
        const char c = sql[i];
        const char next = i + 1 < n ? sql[i + 1] : '\0';
        if (c == '\'' || c == '"') {
            copyUntil(QuotedRunEnd(sql, i));
        } else if (syntax.SkipComments && c == '-' && next == '-') {
            // The line break stays outside the comment. Without one, find gives npos and min turns
            // that into the end of the text.
            copyUntil(std::min(sql.find('\n', i), n));
        } else if (syntax.SkipComments && c == '/' && next == '*') {
            const std::size_t close = sql.find("*/", i + 2);
            copyUntil(close == std::string_view::npos ? n : close + 2);
        } else if (c != ':') {
            out.push_back(c);
            ++i;
        } else if (next == ':') {
            if (syntax.CollapseDoubleColon) {
                out.push_back(':');
                i += 2;
            } else {
                // Both colons go out together; taken singly, the second colon of "x::int" would
                // start a marker named int.
                copyUntil(i + 2);
            }
        } else if (syntax.QuotedNames && next == '"') {
            std::string name;
            const std::size_t end = QuotedName(sql, i + 1, name);
            if (end == std::string_view::npos) {
                // Just the colon is consumed here, so the next turn treats the quote as the start
                // of an ordinary quoted run.
                out.push_back(':');
                ++i;
                continue;
            }
            names.push_back(std::move(name));
            out.push_back('?');
            i = end;
        } else {
            std::size_t j = i + 1;
            while (j < n && IsNameChar(sql[j], syntax.DollarInNames)) ++j;
            // No name character follows, as in ":=", so the colon stays text.
            if (j == i + 1) {
                out.push_back(':');
                ++i;
                continue;
            }
            names.emplace_back(sql.substr(i + 1, j - i - 1));
            out.push_back('?');
            i = j;
        }
    }
    return out;
}

} // namespace kalvo
