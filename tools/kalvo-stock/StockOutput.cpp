/*
 * Writes the calculated rows and the four band totals as aligned text or as one JSON object. Both
 * writers read the rows through the table's view, so the caller has to select bands and sort
 * before calling them. The text form takes display texts and has to see every cell before it can
 * print the first line. The JSON form takes the stored values and goes out row by row, with
 * JsonValue choosing the form of each value.
 */
#include "tools/kalvo-stock/StockOutput.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/app/CodePage1252.h"
#include "stock/StockExport.h"

namespace kalvo {

namespace {

// The position is the index passed to BandTotal, so the order here must match the one BandTotal
// uses.
const char* const BandNames[] = {"Normal", "30.000", "40.000", "Geral"};

// Decides alignment only: these types go to the right in the text table, the others to the left.
bool IsNumberField(TFieldType type) {
    return type == TFieldType::ftInteger || type == TFieldType::ftLargeint || type == TFieldType::ftFloat ||
           type == TFieldType::ftSmallint;
}

// Money in cents, as displayed: no 9116382.28000001.
double Cents(double value) { return std::round(value * 100.0) / 100.0; }

std::string JsonValue(const TValue& value) {
    // Tested first, so a missing value becomes a bare null and not a quoted text.
    if (IsNull(value)) return "null";
    if (const auto* d = std::get_if<double>(&value)) return JsonNumber(Cents(*d));
    if (const auto* i = std::get_if<std::int32_t>(&value)) return std::to_string(*i);
    if (const auto* l = std::get_if<std::int64_t>(&value)) return std::to_string(*l);
    if (const auto* s = std::get_if<std::string>(&value)) return JsonString(*s);
    return JsonString(ValueToString(value));
}

} // namespace

std::string JsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    // Without a precision argument to_chars gives the shortest digits that read back the same,
    // with a point in every locale. It writes no terminating zero, hence the string built up to
    // result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    // Unsigned, because a UTF-8 byte from 0x80 up would be negative in a signed char and be taken
    // for a control character below.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

void WriteStockTable(std::ostream& out, const TStockReportData& data, const TFormatSettings& fs) {
    TClientDataSet& table = data.Table;
    const int fields = table.FieldCount();
    const int rows = table.RecordCount();
    std::vector<std::size_t> widths(static_cast<std::size_t>(fields));
    std::vector<bool> numeric(static_cast<std::size_t>(fields));
    for (int f = 0; f < fields; ++f) {
        const TFieldDef& def = table.Data().Fields()[static_cast<std::size_t>(f)];
        // Starting from the heading keeps a column at least as wide as its title, even with no
        // rows.
        widths[std::size_t(f)] = Utf8Length(def.Label());
        numeric[std::size_t(f)] = IsNumberField(def.DataType);
    }
    std::vector<std::vector<std::string>> cells(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        for (int f = 0; f < fields; ++f) {
            cells[std::size_t(r)].push_back(table.ViewDisplayText(r, f));
            widths[std::size_t(f)] = std::max(widths[std::size_t(f)], Utf8Length(cells[std::size_t(r)].back()));
        }
    }
    // The subtraction is unsigned and must not go below zero; it can't, as each text padded here
    // was measured into widths first.
    auto pad = [&](const std::string& text, int f) {
        const std::string fill(widths[std::size_t(f)] - Utf8Length(text), ' ');
        return numeric[std::size_t(f)] ? fill + text : text + fill;
    };
    for (int f = 0; f < fields; ++f) out << (f ? "  " : "") << pad(table.Data().Fields()[std::size_t(f)].Label(), f);
    out << '\n';
    for (const auto& row : cells) {
        for (int f = 0; f < fields; ++f) out << (f ? "  " : "") << pad(row[std::size_t(f)], f);
        out << '\n';
    }
    out << '\n';
    for (int i = 0; i < 4; ++i)
        out << "Total " << BandNames[i] << ": " << FormatTotal(BandTotal(data.Totals, i), fs) << '\n';
}

void WriteStockJson(std::ostream& out, const TStockReportData& data) {
    TClientDataSet& table = data.Table;
    const TDateParts start = DecodeDate(data.Params.StartDate);
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", start.Year, start.Month, start.Day);
    out << "{\"start_date\": \"" << date << "\", \"min_stock\": " << data.Params.MinStock << ", \"rows\": [";
    const int fields = table.FieldCount();
    for (int r = 0; r < table.RecordCount(); ++r) {
        out << (r ? ", " : "") << '{';
        // Keys are the field names, not the labels the text table shows.
        for (int f = 0; f < fields; ++f)
            out << (f ? ", " : "") << JsonString(table.Data().Fields()[std::size_t(f)].Name) << ": "
                << JsonValue(table.ViewValue(r, f));
        out << '}';
    }
    out << "], \"totals\": {";
    for (int i = 0; i < 4; ++i)
        out << (i ? ", " : "") << JsonString(BandNames[i]) << ": " << JsonNumber(Cents(BandTotal(data.Totals, i)));
    out << "}}\n";
}

} // namespace kalvo
