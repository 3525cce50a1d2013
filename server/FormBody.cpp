/*
 * Splits a posted form body into fields and decodes them to UTF-8. Parse cuts the raw text at "&"
 * and "=" before FormDecode undoes the escapes, so an encoded "%26" or "%3D" stays part of a
 * value. Fields keep their order and duplicates, and lookups take the first match.
 */
#include "server/FormBody.h"

#include "platform/app/CodePage1252.h"

namespace kalvo {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::string FormDecode(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < encoded.size() && HexDigit(encoded[i + 1]) >= 0 &&
                   HexDigit(encoded[i + 2]) >= 0) {
            // "%E3" gives 14 * 16 + 3 = 227, the code page 1252 byte for "ã".
            out += static_cast<char>(HexDigit(encoded[i + 1]) * 16 + HexDigit(encoded[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

TFormFields TFormFields::Parse(std::string_view body) {
    TFormFields fields;
    std::size_t start = 0;
    // After a trailing "&", start equals the size: the last pair is empty and skipped, and start
    // then passes the end.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            std::size_t eq = pair.find('=');
            std::string_view name = pair.substr(0, eq);
            // Only the first "=" divides: "a=b=c" gives the value "b=c".
            std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
            fields.FFields.emplace_back(Cp1252ToUtf8(FormDecode(name)), Cp1252ToUtf8(FormDecode(value)));
        }
        start = end + 1;
    }
    return fields;
}

std::optional<std::string> TFormFields::Find(std::string_view name) const {
    for (const auto& [fieldName, value] : FFields) {
        if (fieldName == name) return value;
    }
    return std::nullopt;
}

std::string TFormFields::Value(std::string_view name) const { return Find(name).value_or(std::string{}); }

} // namespace kalvo
