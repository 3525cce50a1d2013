// The XLSX form of the stock export, over the project's own sheet writer (stock/XlsxSheet.h): the
// rows stream into the archive as they are written, so a list of any length costs the memory of one
// row, and every number is written with a point whatever the C library's locale says.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>

#include "platform/app/Exceptions.h"
#include "platform/app/FormatSettings.h"
#include "platform/app/Utf8.h"
#include "stock/StockExport.h"
#include "stock/XlsxSheet.h"

namespace kalvo {

namespace {

constexpr const char* MoneyFormat = "#,##0.00";
// The largest magnitude a spreadsheet number (a double) holds exactly as an integer.
constexpr std::int64_t ExactIntegerLimit = std::int64_t{1} << 53;

// Characters of a number in "#,##0.00": its two decimals and a separator every three digits.
std::size_t MoneyLength(double value) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (result.ec != std::errc()) return 0;
    const auto length = static_cast<int>(result.ptr - buffer);
    const int sign = value < 0 ? 1 : 0;
    const int integerDigits = length - 3 - sign;
    return static_cast<std::size_t>(length + (integerDigits > 0 ? (integerDigits - 1) / 3 : 0));
}

// Characters a cell shows, for the column width (a width unit is about one digit).
std::size_t ShownLength(const TValue& value, bool money, const TFormatSettings& fs) {
    if (IsNull(value)) return 0;
    if (const auto* d = std::get_if<double>(&value)) return money ? MoneyLength(*d) : FloatToStr(*d, fs).size();
    if (const auto* i = std::get_if<std::int32_t>(&value)) return std::to_string(*i).size();
    if (const auto* l = std::get_if<std::int64_t>(&value)) return std::to_string(*l).size();
    if (const auto* s = std::get_if<std::string>(&value)) return Utf8Length(*s);
    return Utf8Length(ValueToString(value));
}

class TXlsxWriter {
public:
    TXlsxWriter(const std::string& path, const TStockExport& data) : FPath(path), FData(data) {
        const TFieldDefs& fields = FData.Table.Data().Fields();
        for (const TExportColumn& column : FData.Columns)
            FIsMoney.push_back(IsMoneyField(fields.at(static_cast<std::size_t>(column.Field))));
    }

    void Write() {
        TClientDataSet& table = FData.Table;
        const int rows = table.RecordCount();
        const int columnCount = static_cast<int>(FData.Columns.size());
        TXlsxSheet sheet(FPath, {"Estoque", Widths(), true, columnCount > 0 ? rows : -1});
        sheet.BeginRow(0);
        for (int c = 0; c < columnCount; ++c) sheet.Text(c, FData.Columns[std::size_t(c)].Title, TXlsxStyle::Bold);
        sheet.EndRow();
        for (int r = 0; r < rows; ++r) {
            sheet.BeginRow(r + 1);
            for (int c = 0; c < columnCount; ++c)
                WriteValue(sheet, c, table.ViewValue(r, FData.Columns[std::size_t(c)].Field), FIsMoney[std::size_t(c)]);
            sheet.EndRow();
            if (FData.Progress && (r + 1) % 512 == 0) FData.Progress(r + 1, rows);
        }
        // A blank row, then the captions in the first column and the totals in the second.
        for (int i = 0; i < 4; ++i) {
            sheet.BeginRow(rows + 2 + i);
            if (columnCount > 0) sheet.Text(0, TotalCaptions[i], TXlsxStyle::Bold);
            if (columnCount > 1) sheet.Number(1, BandTotal(FData.Totals, i), TXlsxStyle::BoldMoney);
            sheet.EndRow();
        }
        if (FData.Progress) FData.Progress(rows, rows);
        sheet.Finish();
    }

private:
    // The widths go before the rows in the sheet, so they are measured over the view first.
    std::vector<double> Widths() const {
        TClientDataSet& table = FData.Table;
        const auto& columns = FData.Columns;
        const TFormatSettings fs = TFormatSettings::PtBR();
        std::vector<std::size_t> widths;
        for (const TExportColumn& column : columns) widths.push_back(Utf8Length(column.Title));
        const int rows = table.RecordCount();
        for (int r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < columns.size(); ++c)
                widths[c] = std::max(widths[c], ShownLength(table.ViewValue(r, columns[c].Field), FIsMoney[c], fs));
        for (int i = 0; i < 4 && !widths.empty(); ++i) {
            widths[0] = std::max(widths[0], Utf8Length(TotalCaptions[i]));
            if (widths.size() > 1)
                widths[1] = std::max(widths[1], FormatFloat(MoneyFormat, BandTotal(FData.Totals, i), fs).size() + 1);
        }
        // Room for the filter's button beside the title, and a margin.
        std::vector<double> result;
        for (const std::size_t w : widths) result.push_back(static_cast<double>(std::min<std::size_t>(w + 3, 80)));
        return result;
    }

    static void WriteValue(TXlsxSheet& sheet, int col, const TValue& value, bool money) {
        if (IsNull(value)) return;
        if (const auto* d = std::get_if<double>(&value)) {
            sheet.Number(col, *d, money ? TXlsxStyle::Money : TXlsxStyle::Plain);
        } else if (const auto* i = std::get_if<std::int32_t>(&value)) {
            sheet.Number(col, *i);
        } else if (const auto* l = std::get_if<std::int64_t>(&value)) {
            // A spreadsheet number is a double: beyond 2^53 the exact digits go as text.
            if (*l >= -ExactIntegerLimit && *l <= ExactIntegerLimit)
                sheet.Number(col, static_cast<double>(*l));
            else
                sheet.Text(col, std::to_string(*l));
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            if (!s->empty()) sheet.Text(col, *s);
        } else {
            sheet.Text(col, ValueToString(value));
        }
    }

    const std::string& FPath;
    const TStockExport& FData;
    std::vector<bool> FIsMoney;
};

} // namespace

void WriteStockXlsx(const std::string& path, const TStockExport& data) {
    try {
        TXlsxWriter(path, data).Write();
    } catch (const EAbort&) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::u8path(path), ignored);
        throw;
    } catch (const Exception& e) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::u8path(path), ignored);
        throw Exception("Não foi possível gravar a planilha " + path + ": " + e.what());
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::u8path(path), ignored);
        throw;
    }
}

} // namespace kalvo
