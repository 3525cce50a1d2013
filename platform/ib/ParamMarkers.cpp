#include <cctype>

#include "platform/ib/IBClientDataSet.h"

namespace kalvo {

namespace {

bool IsNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

} // namespace

TPreparedText RewriteParamMarkers(std::string_view sql) {
    TPreparedText result;
    result.Sql.reserve(sql.size());
    const std::size_t n = sql.size();
    std::size_t i = 0;
    auto copyUntil = [&](std::size_t end) {
        result.Sql.append(sql.substr(i, end - i));
        i = end;
    };
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A literal or quoted identifier; a doubled quote inside stays inside.
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            copyUntil(std::min(j, n));
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const std::size_t eol = sql.find('\n', i);
            copyUntil(eol == std::string_view::npos ? n : eol);
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const std::size_t close = sql.find("*/", i + 2);
            copyUntil(close == std::string_view::npos ? n : close + 2);
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            copyUntil(i + 2);
        } else if (c == ':' && i + 1 < n && IsNameChar(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && IsNameChar(sql[j])) ++j;
            result.Names.emplace_back(sql.substr(i + 1, j - i - 1));
            result.Sql += '?';
            i = j;
        } else {
            result.Sql += c;
            ++i;
        }
    }
    return result;
}

} // namespace kalvo
