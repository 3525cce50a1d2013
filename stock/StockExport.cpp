/*
 * Writes the current view of a stock table as semicolon-separated text: a title row, the data
 * rows, an empty line and the band totals. WriteStockCsv settles once per column whether it holds
 * money, then passes each cell to CsvValue, which picks the format from the stored type. The
 * totals come from the caller and are not summed from the rows written.
 */
#include "stock/StockExport.h"

#include <cmath>

#include "platform/app/FormatSettings.h"

namespace kalvo {

const char* const TotalCaptions[4] = {"Total Normal:", "Total 30.000:", "Total 40.000:", "Total Geral:"};

// The index follows TotalCaptions; anything but 0 to 2 gives the overall sum.
double BandTotal(const TBandTotals& totals, int index) {
    switch (index) {
    case 0: return totals.Normal;
    case 1: return totals.B30000;
    case 2: return totals.B40000;
    default: return totals.Geral();
    }
}

std::vector<TExportColumn> AllExportColumns(const TClientDataSet& table) {
    std::vector<TExportColumn> columns;
    const TFieldDefs& fields = table.Data().Fields();
    for (std::size_t f = 0; f < fields.size(); ++f) columns.push_back({static_cast<int>(f), fields[f].Name});
    return columns;
}

// Judged by the format text: "#,###,##0.00" counts as money, a float field with no format does
// not.
bool IsMoneyField(const TFieldDef& def) {
    return def.DataType == TFieldType::ftFloat && def.DisplayFormat.find("0.00") != std::string::npos;
}

// Quotes only where needed, doubling inner quotes: 5" becomes "5""".
std::string CsvText(const std::string& text) {
    if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

// Two decimals, decimal comma, no grouping: what a Brazilian spreadsheet reads as a number.
std::string CsvMoney(double value, const TFormatSettings& fs) {
    // NaN and infinity leave the cell empty; the caller still writes the separator, so columns
    // stay aligned.
    if (!std::isfinite(value)) return {};
    return FormatFloat("0.00", value, fs);
}

std::string CsvValue(const TValue& value, bool money, const TFormatSettings& fs) {
    if (IsNull(value)) return {};
    if (const auto* d = std::get_if<double>(&value)) return money ? CsvMoney(*d, fs) : FloatToStr(*d, fs);
    if (const auto* s = std::get_if<std::string>(&value)) return CsvText(*s);
    return ValueToString(value);
}

} // namespace

void WriteStockCsv(std::ostream& out, const TStockExport& data) {
    const TFormatSettings fs = TFormatSettings::PtBR();
    TClientDataSet& table = data.Table;
    const TFieldDefs& fields = table.Data().Fields();
    // Runs parallel to data.Columns. The at() below throws on a field outside the table before
    // anything is written.
    std::vector<bool> money;
    for (const TExportColumn& column : data.Columns)
        money.push_back(IsMoneyField(fields.at(static_cast<std::size_t>(column.Field))));

    out << "\xEF\xBB\xBF"; // UTF-8, so the spreadsheet reads the accents right
    for (std::size_t c = 0; c < data.Columns.size(); ++c) out << (c ? ";" : "") << CsvText(data.Columns[c].Title);
    out << "\r\n";
    const int rows = table.RecordCount();
    for (int r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < data.Columns.size(); ++c)
            out << (c ? ";" : "") << CsvValue(table.ViewValue(r, data.Columns[c].Field), money[c], fs);
        out << "\r\n";
        // With 1000 rows this reports 512 and the closing call reports 1000. If the callback
        // throws, rows already written stay in the stream.
        if (data.Progress && (r + 1) % 512 == 0) data.Progress(r + 1, rows);
    }
    out << "\r\n";
    // The caption without its colon: the next cell holds the value.
    for (int i = 0; i < 4; ++i) {
        const std::string caption = TotalCaptions[i];
        // Drops the last character whatever it is, so every caption must end in its colon.
        out << caption.substr(0, caption.size() - 1) << ";" << CsvMoney(BandTotal(data.Totals, i), fs) << "\r\n";
    }
    if (data.Progress) data.Progress(rows, rows);
}

} // namespace kalvo
