#include "data/WebSQLText.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "data/DataSetHelpers.h"
#include "platform/app/Application.h"
#include "platform/app/AsciiText.h"
#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/app/FormatSettings.h"
#include "platform/db/SqlParamMarkers.h"

namespace kalvo {

namespace {

std::string Quoted(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '\'';
    for (char c : text) {
        if (c == '\'') result += '\'';
        result += c;
    }
    result += '\'';
    return result;
}

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Length of the run at `start` that is copied untouched: a quoted literal or identifier, or a
// /* */ comment (a quote inside a comment starts nothing); 0 when none starts there.
std::size_t OpaqueRunLength(std::string_view text, std::size_t start) {
    if (IsQuote(text[start])) return QuotedRunEnd(text, start) - start;
    if (text.compare(start, 2, "/*") == 0) {
        const std::size_t end = text.find("*/", start + 2);
        return end == std::string_view::npos ? text.size() - start : end + 2 - start;
    }
    return 0;
}

// Commas and closing parentheses get a blank on each side and line breaks become blanks, outside
// quoted runs and comments only; one blank is appended so a marker at the very end is found too.
std::string SpaceOut(std::string_view sql) {
    std::string spaced;
    spaced.reserve(sql.size() + sql.size() / 8 + 1);
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (const std::size_t length = OpaqueRunLength(sql, i)) {
            spaced.append(sql.substr(i, length));
            i += length;
            continue;
        }
        // A "--" comment runs to the end of its line; once the lines are joined it would run to the
        // end of the statement, so it is dropped here (a quote inside it opens nothing).
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            i = sql.find_first_of("\r\n", i);
            if (i == std::string_view::npos) break;
            continue;
        }
        switch (c) {
        case ',': spaced += " , "; break;
        case ')': spaced += " ) "; break;
        case '\r':
        case '\n': spaced += ' '; break;
        default: spaced += c; break;
        }
        ++i;
    }
    spaced += ' ';
    return spaced;
}

// The index of the first parameter whose marker ":name " starts at `colon`; -1 when none.
int MarkerAt(std::string_view text, std::size_t colon, const TParams& params) {
    const std::string_view rest = text.substr(colon + 1);
    for (int index = 0; index < params.Count(); ++index) {
        const std::string& name = params[index].Name;
        const std::size_t n = name.size();
        if (n == 0 || rest.size() <= n || rest[n] != ' ') continue;
        if (SameTextAscii(rest.substr(0, n), name)) return index;
    }
    return -1;
}

} // namespace

std::string ParamLiteral(const TParam& param) {
    const TValue& value = param.Value;
    switch (param.DataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
        // Unquoted literals only ever come from a converted number, never from the value's own text.
        if (param.IsNull()) return "NULL";
        return std::to_string(ValueToInt64(value));
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: {
        if (param.IsNull()) return "NULL";
        const double number = ValueToDouble(value);
        if (!std::isfinite(number)) throw EConvertError("'" + param.Name + "' não é um número válido para SQL");
        return FloatToSQL(number);
    }
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: {
        if (param.IsNull()) return "NULL";
        const TDateParts date = DecodeDate(ValueToDateTime(value));
        // Month first, always joined by "/": the server reads mm/dd/yyyy only with that separator.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "'%02d/%02d/%04d'", date.Month, date.Day, date.Year);
        return buffer;
    }
    case TFieldType::ftTime:
        if (param.IsNull()) return "NULL";
        return Quoted(TimeToStr(ValueToDateTime(value), Application().FormatSettings));
    default: return Quoted(ValueToString(value));
    }
}

std::string SubstituteParams(std::string_view sqlText, const TParams& params) {
    const std::string spaced = SpaceOut(sqlText);
    // Every parameter's literal is built first, in index order, whether or not its marker occurs:
    // a value that cannot be converted stops the statement even when its marker is not matched.
    std::vector<std::string> literals;
    literals.reserve(static_cast<std::size_t>(params.Count()));
    for (const TParam& param : params) literals.push_back(ParamLiteral(param));
    std::string result;
    result.reserve(spaced.size());
    std::size_t i = 0;
    while (i < spaced.size()) {
        const char c = spaced[i];
        if (const std::size_t length = OpaqueRunLength(spaced, i)) {
            result.append(spaced, i, length);
            i += length;
            continue;
        }
        if (c == ':') {
            if (const int index = MarkerAt(spaced, i, params); index >= 0) {
                const std::string& literal = literals[static_cast<std::size_t>(index)];
                result += literal;
                // The marker's blank goes with it, except after NULL: a word of its own, it would
                // run into the next one ("NULLAND").
                i += params[index].Name.size() + (literal == "NULL" ? 1 : 2);
                continue;
            }
        }
        result += c;
        ++i;
    }
    return result;
}

bool IsSelectStatement(std::string_view text) {
    const std::string trimmed = TrimBlanks(text);
    return trimmed.size() >= 7 && SameTextAscii(std::string_view(trimmed).substr(0, 7), "select ");
}

namespace {

// "type/subtype" of a Content-Type value, lower-cased, without its parameters.
std::string MediaType(std::string_view contentType) {
    std::string type = TrimBlanks(contentType.substr(0, contentType.find(';')));
    for (char& c : type)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return type;
}

} // namespace

bool IsForeignContentType(std::string_view contentType) {
    const std::string type = MediaType(contentType);
    if (type.empty() || type.starts_with("text/") || type.ends_with("/xml") || type.ends_with("+xml")) return false;
    for (const std::string_view bytes : {"application/octet-stream", "application/zlib", "application/x-zlib",
                                         "application/x-deflate", "application/x-compress"})
        if (type == bytes) return false;
    return true;
}

std::string ForeignContentMessage(std::string_view contentType, std::string_view address) {
    std::string type;
    for (const char c : MediaType(contentType))
        if (c > ' ' && c < 0x7F && type.size() < 100) type += c;
    return "Resposta inesperada do servidor: conteúdo do tipo " + type + ", não um pacote de dados (" +
           std::string(address) + ")";
}

namespace {

// The page's readable text: tags dropped, runs of blanks and control characters made one blank.
std::string PageText(std::string_view page) {
    std::string text;
    bool inTag = false;
    bool pendingBlank = false;
    for (char c : page) {
        if (inTag) {
            if (c == '>') {
                inTag = false;
                pendingBlank = true;
            }
            continue;
        }
        if (c == '<') {
            inTag = true;
            continue;
        }
        if (static_cast<unsigned char>(c) <= ' ') {
            pendingBlank = true;
            continue;
        }
        if (pendingBlank && !text.empty()) text += ' ';
        pendingBlank = false;
        text += c;
    }
    if (IsValidUtf8(text)) {
        if (Utf8Length(text) > MaxPageTextLength) text = std::string(Utf8Left(text, MaxPageTextLength)) + "...";
    } else if (text.size() > MaxPageTextLength) {
        text = text.substr(0, MaxPageTextLength) + "...";
    }
    return text;
}

} // namespace

std::string ExtractServerMessage(std::string_view page) {
    const std::size_t start = page.find(ServerMessageStart);
    if (start == std::string_view::npos) return PageText(page);
    const std::string fromStart = TrimBlanks(page.substr(start));
    const std::string_view body = std::string_view(fromStart).substr(ServerMessageStart.size());
    const std::size_t end = body.find(ServerMessageEnd);
    if (end == std::string_view::npos) return {};
    return std::string(body.substr(0, end));
}

} // namespace kalvo
