/*
 * Writes a data table to a stream as CSV or as a single JSON document. Both writers go row by row,
 * test for null before reading a value and take most values through CellText, which picks the
 * format by storage kind; CsvCell and JsonString then add the quoting of the target format. A null
 * becomes an empty cell in CSV, where it looks the same as an empty string, and null in JSON.
 * Nothing is kept between calls.
 */
#include "tools/krv-packet/PacketText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/db/Decimal.h"

namespace kalvo {

namespace {

// Values as plain, locale-free text: ISO dates, "." decimals, base64 for binary data.
std::string CellText(const TDataTable& t, std::size_t row, std::size_t col) {
    const TFieldDef& def = t.Fields()[col];
    char buf[64];
    switch (StorageKindOf(def.DataType)) {
    case TStorageKind::Int32: return std::to_string(t.GetInt32(row, col));
    case TStorageKind::Int64: return std::to_string(t.GetInt64(row, col));
    case TStorageKind::Double: {
        // Without a precision, to_chars gives the shortest digits that read back as the same
        // double, so 0.1 stays "0.1". It writes no closing zero; r.ptr marks the end.
        const auto r = std::to_chars(buf, buf + sizeof buf, t.GetDouble(row, col));
        return std::string(buf, r.ptr);
    }
    // The scale belongs to the column, not to the single value.
    case TStorageKind::Decimal: return decimal::Text(t.GetDecimal(row, col), t.DecimalScale(col));
    case TStorageKind::Bool: return t.GetBool(row, col) ? "TRUE" : "FALSE";
    case TStorageKind::String: return std::string(t.GetString(row, col));
    case TStorageKind::DateTime: {
        const TDateTime v = t.GetDateTime(row, col);
        const TDateParts d = DecodeDate(v);
        const TTimeParts tm = DecodeTime(v);
        int n = 0;
        if (def.DataType == TFieldType::ftDate)
            n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
        else if (def.DataType == TFieldType::ftTime)
            n = std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.Hour, tm.Minute, tm.Second, tm.MilliSecond);
        else
            n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.Year, d.Month, d.Day, tm.Hour,
                              tm.Minute, tm.Second, tm.MilliSecond);
        return std::string(buf, static_cast<std::size_t>(n));
    }
    case TStorageKind::Bytes: {
        static constexpr char Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const TBytes& b = t.GetBytes(row, col);
        std::string out;
        for (std::size_t i = 0; i < b.size(); i += 3) {
            // Three bytes form one 24-bit group, with zeros for those past the end. The single
            // byte 0x4D gives 0x4D0000, whose first two six-bit parts are 19 and 16: "TQ==".
            const std::uint32_t n = (std::uint32_t{b[i]} << 16) |
                                    (i + 1 < b.size() ? std::uint32_t{b[i + 1]} << 8 : 0) |
                                    (i + 2 < b.size() ? b[i + 2] : 0);
            out.push_back(Chars[(n >> 18) & 63]);
            out.push_back(Chars[(n >> 12) & 63]);
            out.push_back(i + 1 < b.size() ? Chars[(n >> 6) & 63] : '=');
            out.push_back(i + 2 < b.size() ? Chars[n & 63] : '=');
        }
        return out;
    }
    }
    return {};
}

void CsvCell(std::ostream& out, const std::string& text) {
    // Only text with a comma, a quote or a line break needs quoting. Quotes inside are doubled:
    // a"b,c becomes "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out << text;
        return;
    }
    out << '"';
    for (const char c : text) {
        if (c == '"') out << '"';
        out << c;
    }
    out << '"';
}

void JsonString(std::ostream& out, std::string_view text) {
    out << '"';
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character below 0x20. As unsigned it goes out unchanged, so the output keeps the
        // encoding of the text.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out << "\\\""; break;
        case '\\': out << "\\\\"; break;
        case '\n': out << "\\n"; break;
        case '\r': out << "\\r"; break;
        case '\t': out << "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out << buf;
            } else {
                out << ch;
            }
        }
    }
    out << '"';
}

} // namespace

void WriteCsv(const TDataTable& table, std::ostream& out) {
    // The header line is written even for a table without rows.
    for (std::size_t col = 0; col < table.FieldCount(); ++col) {
        if (col > 0) out << ',';
        CsvCell(out, table.Fields()[col].Name);
    }
    out << '\n';
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
        for (std::size_t col = 0; col < table.FieldCount(); ++col) {
            if (col > 0) out << ',';
            // The separator is already out, so a null keeps its column: 1, null, 3 gives "1,,3".
            if (!table.IsNull(row, col)) CsvCell(out, CellText(table, row, col));
        }
        out << '\n';
    }
}

void WriteJson(const TDataTable& table, std::ostream& out) {
    out << "{\"fields\":[";
    for (std::size_t col = 0; col < table.FieldCount(); ++col) {
        const TFieldDef& def = table.Fields()[col];
        out << (col > 0 ? "," : "") << "{\"name\":";
        JsonString(out, def.Name);
        // The type name goes out without escaping, so it must hold no quotes or backslashes.
        out << ",\"type\":\"" << FieldTypeName(def.DataType) << "\",\"size\":" << def.Size
            << ",\"required\":" << (def.Required ? "true" : "false") << '}';
    }
    out << "],\"rows\":[";
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
        // Each row starts on a new line, with the comma ahead of it, so the last row has none
        // after it.
        out << (row > 0 ? ",\n[" : "\n[");
        for (std::size_t col = 0; col < table.FieldCount(); ++col) {
            if (col > 0) out << ',';
            if (table.IsNull(row, col)) {
                out << "null";
                continue;
            }
            // Finite numbers and booleans go out bare. Booleans bypass CellText because its "TRUE"
            // is not a JSON literal. Strings, dates and base64 fall to the default and are quoted.
            switch (StorageKindOf(table.Fields()[col].DataType)) {
            case TStorageKind::Int32:
            case TStorageKind::Int64: out << CellText(table, row, col); break;
            case TStorageKind::Decimal:
                out << decimal::Text(table.GetDecimal(row, col), table.DecimalScale(col));
                break;
            case TStorageKind::Double:
                // JSON has no NaN or infinity.
                if (std::isfinite(table.GetDouble(row, col)))
                    out << CellText(table, row, col);
                else
                    JsonString(out, CellText(table, row, col));
                break;
            case TStorageKind::Bool: out << (table.GetBool(row, col) ? "true" : "false"); break;
            default: JsonString(out, CellText(table, row, col));
            }
        }
        out << ']';
    }
    out << "]}\n";
}

} // namespace kalvo
