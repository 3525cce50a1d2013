// The XLSX form of the stock export, over libxlsxwriter in its constant-memory mode: each row goes
// to disk as it is written, so a list of any length costs the memory of one row.
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/app/Exceptions.h"
#include "platform/app/FormatSettings.h"
#include "platform/app/Utf8.h"
#include "stock/StockExport.h"

namespace kalvo {

bool XlsxAvailable() { return true; }

namespace {

constexpr const char* MoneyFormat = "#,##0.00";
// The largest magnitude a spreadsheet number (a double) holds exactly as an integer.
constexpr std::int64_t ExactIntegerLimit = std::int64_t{1} << 53;

struct TWorkbookDeleter {
    void operator()(lxw_workbook* workbook) const noexcept { workbook_close(workbook); }
};
using TWorkbook = std::unique_ptr<lxw_workbook, TWorkbookDeleter>;

void Check(lxw_error error, const std::string& path) {
    if (error != LXW_NO_ERROR)
        throw Exception("Não foi possível gravar a planilha " + path + ": " + lxw_strerror(error));
}

// Characters of a number in "#,##0.00": its two decimals and a separator every three digits.
std::size_t MoneyLength(double value) {
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.2f", value);
    if (length <= 0) return 0;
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
    TXlsxWriter(const std::string& path, const TStockExport& data) : FPath(path), FData(data) {}

    void Write() {
        const std::filesystem::path target(FPath);
        // The row files go beside the workbook: a folder the user may write, whatever the system's
        // temporary folder is.
        const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char*>(folder.c_str());
        TWorkbook workbook(workbook_new_opt(FPath.c_str(), &options));
        if (!workbook) throw Exception("Não foi possível criar a planilha " + FPath);
        lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), "Estoque");
        if (!sheet) throw Exception("Não foi possível criar a planilha " + FPath);
        lxw_format* bold = workbook_add_format(workbook.get());
        format_set_bold(bold);
        lxw_format* money = workbook_add_format(workbook.get());
        format_set_num_format(money, MoneyFormat);
        lxw_format* boldMoney = workbook_add_format(workbook.get());
        format_set_bold(boldMoney);
        format_set_num_format(boldMoney, MoneyFormat);

        TClientDataSet& table = FData.Table;
        const TFieldDefs& fields = table.Data().Fields();
        const auto& columns = FData.Columns;
        const auto columnCount = static_cast<lxw_col_t>(columns.size());
        std::vector<bool> isMoney;
        std::vector<std::size_t> widths;
        for (const TExportColumn& column : columns) {
            isMoney.push_back(IsMoneyField(fields.at(static_cast<std::size_t>(column.Field))));
            widths.push_back(Utf8Length(column.Title));
        }
        const TFormatSettings fs = TFormatSettings::PtBR();

        const int rows = table.RecordCount();
        // In constant-memory mode a range must be given before its first row is written.
        worksheet_freeze_panes(sheet, 1, 0);
        if (columnCount > 0)
            Check(worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(rows), columnCount - 1), FPath);
        for (lxw_col_t c = 0; c < columnCount; ++c)
            Check(worksheet_write_string(sheet, 0, c, columns[c].Title.c_str(), bold), FPath);

        for (int r = 0; r < rows; ++r) {
            const auto row = static_cast<lxw_row_t>(r + 1);
            for (lxw_col_t c = 0; c < columnCount; ++c) {
                const TValue value = table.ViewValue(r, columns[c].Field);
                widths[c] = std::max(widths[c], ShownLength(value, isMoney[c], fs));
                WriteValue(sheet, row, c, value, isMoney[c] ? money : nullptr);
            }
            if (FData.Progress && (r + 1) % 512 == 0) FData.Progress(r + 1, rows);
        }

        // A blank row, then the captions in the first column and the totals in the second.
        for (int i = 0; i < 4; ++i) {
            const auto row = static_cast<lxw_row_t>(rows + 2 + i);
            Check(worksheet_write_string(sheet, row, 0, TotalCaptions[i], bold), FPath);
            if (columnCount > 1)
                Check(worksheet_write_number(sheet, row, 1, BandTotal(FData.Totals, i), boldMoney), FPath);
            widths[0] = std::max(widths[0], Utf8Length(TotalCaptions[i]));
            if (columnCount > 1)
                widths[1] = std::max(widths[1], FormatFloat(MoneyFormat, BandTotal(FData.Totals, i), fs).size() + 1);
        }

        if (columnCount > 0) {
            // Room for the filter's button beside the title, and a margin.
            for (lxw_col_t c = 0; c < columnCount; ++c)
                Check(worksheet_set_column(sheet, c, c, static_cast<double>(std::min<std::size_t>(widths[c] + 3, 80)),
                                           nullptr),
                      FPath);
        }
        if (FData.Progress) FData.Progress(rows, rows);
        lxw_workbook* open = workbook.release();
        Check(workbook_close(open), FPath);
    }

private:
    void WriteValue(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const TValue& value, lxw_format* format) {
        if (IsNull(value)) return;
        if (const auto* d = std::get_if<double>(&value)) {
            Check(worksheet_write_number(sheet, row, col, *d, format), FPath);
        } else if (const auto* i = std::get_if<std::int32_t>(&value)) {
            Check(worksheet_write_number(sheet, row, col, *i, nullptr), FPath);
        } else if (const auto* l = std::get_if<std::int64_t>(&value)) {
            // A spreadsheet number is a double: beyond 2^53 the exact digits go as text.
            if (*l >= -ExactIntegerLimit && *l <= ExactIntegerLimit)
                Check(worksheet_write_number(sheet, row, col, static_cast<double>(*l), nullptr), FPath);
            else
                Check(worksheet_write_string(sheet, row, col, std::to_string(*l).c_str(), nullptr), FPath);
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            if (!s->empty()) Check(worksheet_write_string(sheet, row, col, s->c_str(), nullptr), FPath);
        } else {
            Check(worksheet_write_string(sheet, row, col, ValueToString(value).c_str(), nullptr), FPath);
        }
    }

    const std::string& FPath;
    const TStockExport& FData;
};

} // namespace

void WriteStockXlsx(const std::string& path, const TStockExport& data) {
    try {
        TXlsxWriter(path, data).Write();
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

} // namespace kalvo
