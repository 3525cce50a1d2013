// The XLSX form of the ABC curve, over libxlsxwriter in its constant-memory mode, with the chart
// through its chart API and its second value axis put in afterwards (XlsxPartRewrite).
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#if !defined(_WIN32)
#include <locale.h>
#endif

#include "platform/app/Exceptions.h"
#include "platform/app/Utf8.h"
#include "stock/AbcExport.h"
#include "stock/XlsxPartRewrite.h"

namespace kalvo {

namespace {

// The chart's ranges refer to the sheet by this name, so the sheet and AddSeries must use the same
// constant.
constexpr const char* SheetName = "Curva ABC";
constexpr std::uint32_t BarColor = 0x3C6EB4;
constexpr std::uint32_t LineColor = 0xC82828;

// Six hexadecimal digits with leading zeros, as the chart's colour attribute needs them: 0x3C6EB4
// gives "3C6EB4". The buffer holds a 24-bit colour and its terminator.
std::string Hex(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(rgb));
    return text;
}

struct TWorkbookDeleter {
    // Runs when an exception leaves Write before its own close. workbook_close also frees the
    // workbook; its result is dropped because an error is already on its way, and WriteAbcXlsx
    // removes the file afterwards.
    void operator()(lxw_workbook* workbook) const noexcept { workbook_close(workbook); }
};
using TWorkbook = std::unique_ptr<lxw_workbook, TWorkbookDeleter>;

// libxlsxwriter prints its numbers with the C library's printf, which follows LC_NUMERIC: under a
// Brazilian locale (a Qt program sets the user's) 1234.5 would go into the file as "1234,5", which
// no reader takes for a number. The writing thread uses the C conventions meanwhile.
class TCNumbers {
public:
#if defined(_WIN32)
    TCNumbers() = default;
#else
    // uselocale changes the calling thread only, so other threads keep their number format. If
    // newlocale fails, FC is null and the thread's locale is left as it was.
    TCNumbers() : FC(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr))) {
        if (FC != static_cast<locale_t>(nullptr)) FSaved = uselocale(FC);
    }
    ~TCNumbers() {
        if (FC == static_cast<locale_t>(nullptr)) return;
        // The thread must leave FC before it is freed, since a locale still in use may not be
        // released.
        uselocale(FSaved);
        freelocale(FC);
    }

private:
    locale_t FC;
    locale_t FSaved = static_cast<locale_t>(nullptr);
#endif
    // A copy would restore and free the same locale twice.
    TCNumbers(const TCNumbers&) = delete;
    TCNumbers& operator=(const TCNumbers&) = delete;
};

class TAbcXlsxWriter {
public:
    // Only references are kept, so the path, curve and callback must outlive the writer.
    TAbcXlsxWriter(const std::string& path, const TAbcCurve& curve, const TExportProgress& progress)
        : FPath(path), FCurve(curve), FProgress(progress) {}

    void Write() {
        const std::filesystem::path target(FPath);
        // The library's temporary files go beside the target, or in the current folder when the
        // path names none. The string is declared before the workbook and so outlives it, which
        // keeps the pointer in options valid.
        const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
        lxw_workbook_options options{};
        // In this mode a row is flushed once a later one is started, so cells have to be written
        // in ascending row order: titles, list, then summary. Writing back into an earlier row
        // would not work.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char*>(folder.c_str());
        TWorkbook workbook(workbook_new_opt(FPath.c_str(), &options));
        if (!workbook) throw Exception("Não foi possível criar a planilha " + FPath);
        lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), SheetName);
        if (!sheet) throw Exception("Não foi possível criar a planilha " + FPath);
        FBold = workbook_add_format(workbook.get());
        format_set_bold(FBold);
        FValue = workbook_add_format(workbook.get());
        format_set_num_format(FValue, AbcValueIsMoney(FCurve.By) ? "#,##0.00" : "#,##0");
        FPercent = workbook_add_format(workbook.get());
        format_set_num_format(FPercent, "0.00%");

        const std::vector<std::string> titles = AbcListTitles(FCurve);
        const auto rows = static_cast<lxw_row_t>(FCurve.Items.size());
        const auto lastColumn = static_cast<lxw_col_t>(titles.size() - 1);
        worksheet_freeze_panes(sheet, 1, 0);
        // The range ends at the last product, which keeps the summary out of filtering and
        // sorting.
        Check(worksheet_autofilter(sheet, 0, 0, rows, lastColumn));
        std::vector<std::size_t> widths;
        for (lxw_col_t c = 0; c <= lastColumn; ++c) {
            Check(worksheet_write_string(sheet, 0, c, titles[c].c_str(), FBold));
            // Widths count characters, not bytes: "Posição" is 7 characters but 9 bytes in UTF-8.
            widths.push_back(Utf8Length(titles[c]));
        }
        for (lxw_row_t r = 0; r < rows; ++r) {
            const TAbcItem& item = FCurve.Items[r];
            const lxw_row_t row = r + 1;
            const char letter[2] = {AbcClassLetter(item.Class), 0};
            Check(worksheet_write_number(sheet, row, 0, item.Rank, nullptr));
            Check(worksheet_write_string(sheet, row, 1, letter, nullptr));
            Check(worksheet_write_number(sheet, row, 2, item.Codigo, nullptr));
            if (!item.Nome.empty()) Check(worksheet_write_string(sheet, row, 3, item.Nome.c_str(), nullptr));
            Check(worksheet_write_number(sheet, row, 4, item.Value, FValue));
            Check(worksheet_write_number(sheet, row, 5, item.Share, FPercent));
            Check(worksheet_write_number(sheet, row, 6, item.Cumulative, FPercent));
            widths[3] = std::max(widths[3], Utf8Length(item.Nome));
            if (FProgress && (r + 1) % 512 == 0) FProgress(static_cast<int>(r + 1), static_cast<int>(rows));
        }
        // With 3 products the titles are in row 0, the list in rows 1 to 3, row 4 stays blank and
        // the summary starts at row 5, which is rows + 2.
        WriteSummary(sheet, rows + 2);
        // The summary stands under the list in the same columns, so its titles can widen them too.
        const std::vector<std::string> summaryTitles = AbcSummaryTitles(FCurve);
        for (std::size_t c = 0; c < summaryTitles.size(); ++c)
            widths[c] = std::max(widths[c], Utf8Length(summaryTitles[c]));
        widths[4] = std::max<std::size_t>(widths[4], 16);
        // Three characters of room are added and the result is capped at 60, so one very long name
        // cannot stretch the sheet.
        for (lxw_col_t c = 0; c <= lastColumn; ++c)
            Check(worksheet_set_column(sheet, c, c, static_cast<double>(std::min<std::size_t>(widths[c] + 3, 60)),
                                       nullptr));
        // Without products the series would run from row 1 to row 0. WriteAbcXlsx tests for the
        // same case before it looks for the chart.
        if (rows > 0) InsertChart(workbook.get(), sheet, rows);
        if (FProgress) FProgress(static_cast<int>(rows), static_cast<int>(rows));
        // release comes first because workbook_close frees the workbook even when it reports an
        // error; leaving it in the pointer would close it a second time when Check throws.
        Check(workbook_close(workbook.release()));
    }

private:
    // Turns a library error code into an exception, which ends Write and lets the workbook's
    // deleter run.
    void Check(lxw_error error) const {
        if (error != LXW_NO_ERROR)
            throw Exception("Não foi possível gravar a planilha " + FPath + ": " + lxw_strerror(error));
    }

    // A blank row after the list, then the classes and their total.
    void WriteSummary(lxw_worksheet* sheet, lxw_row_t first) {
        const std::vector<std::string> titles = AbcSummaryTitles(FCurve);
        for (lxw_col_t c = 0; c < titles.size(); ++c)
            Check(worksheet_write_string(sheet, first, c, titles[c].c_str(), FBold));
        for (int c = 0; c < AbcClassCount; ++c) {
            const TAbcClassSummary& s = FCurve.Classes[c];
            const lxw_row_t row = first + 1 + static_cast<lxw_row_t>(c);
            const char letter[2] = {AbcClassLetter(static_cast<TAbcClass>(c)), 0};
            Check(worksheet_write_string(sheet, row, 0, letter, FBold));
            Check(worksheet_write_number(sheet, row, 1, s.Products, nullptr));
            Check(worksheet_write_number(sheet, row, 2, s.ProductShare, FPercent));
            Check(worksheet_write_number(sheet, row, 3, s.Value, FValue));
            Check(worksheet_write_number(sheet, row, 4, s.ValueShare, FPercent));
        }
        // The total follows the three class rows: with first at 5 the classes take rows 6 to 8 and
        // the total row 9.
        const lxw_row_t total = first + 1 + AbcClassCount;
        const bool any = !FCurve.Items.empty();
        Check(worksheet_write_string(sheet, total, 0, "Total", FBold));
        Check(worksheet_write_number(sheet, total, 1, static_cast<double>(FCurve.Items.size()), nullptr));
        Check(worksheet_write_number(sheet, total, 2, any ? 1.0 : 0.0, FPercent));
        Check(worksheet_write_number(sheet, total, 3, FCurve.Total, FValue));
        // The shares of the total are 1 or 0, not sums of the class shares, so rounding cannot
        // show 99.99 %. With products but no positive value, the product share is 1 and the value
        // share 0.
        Check(worksheet_write_number(sheet, total, 4, FCurve.Total > 0 ? 1.0 : 0.0, FPercent));
    }

    // The columns of the values and the cumulative share's series, beside the list. This libxlsxwriter
    // draws one kind of chart on one pair of axes: the share goes in as a second column series, which
    // PutShareOnLine (after the workbook is closed) makes a line on a 0-100 % axis at the right.
    void InsertChart(lxw_workbook* workbook, lxw_worksheet* sheet, lxw_row_t rows) {
        lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_COLUMN);
        if (!chart) throw Exception("Não foi possível criar o gráfico da planilha " + FPath);
        const std::string value = AbcValueName(FCurve.By);
        const std::string title = "Curva ABC: " + value;
        // The order matters: the share has to be the second series, since PutShareOnLine looks for
        // the one with index 1. Columns 4 and 6 are the value and the cumulative share in the
        // list.
        AddSeries(chart, 4, value.c_str(), rows, BarColor);
        AddSeries(chart, 6, "% acumulado", rows, LineColor);
        chart_title_set_name(chart, title.c_str());
        chart_set_series_gap(chart, 0);
        chart_axis_set_num_format(chart->y_axis, "#,##0");
        chart_axis_set_name(chart->x_axis, "Posição");
        chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
        lxw_chart_options placement{};
        placement.x_scale = 1.8;
        placement.y_scale = 1.6;
        // The list fills columns 0 to 6, so column 8 leaves one column free between it and the
        // chart.
        Check(worksheet_insert_chart_opt(sheet, 1, 8, chart, &placement));
    }

    void AddSeries(lxw_chart* chart, lxw_col_t column, const char* name, lxw_row_t rows, std::uint32_t color) {
        lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
        if (!series) throw Exception("Não foi possível criar o gráfico da planilha " + FPath);
        // The list starts at row 1 under the titles, so row numbers 1 to rows cover exactly the
        // products; column 0 supplies the ranks as categories.
        chart_series_set_categories(series, SheetName, 1, 0, rows, 0);
        chart_series_set_values(series, SheetName, 1, column, rows, column);
        chart_series_set_name(series, name);
        // Setting fill and line gives the series a shape properties block, which PutShareOnLine
        // needs to find and replace.
        lxw_chart_fill fill{};
        fill.color = color;
        lxw_chart_line stroke{};
        stroke.color = color;
        chart_series_set_fill(series, &fill);
        chart_series_set_line(series, &stroke);
    }

    const std::string& FPath;
    const TAbcCurve& FCurve;
    const TExportProgress& FProgress;
    lxw_format* FBold = nullptr;
    lxw_format* FValue = nullptr;
    lxw_format* FPercent = nullptr;
};

// Moves the chart's second series (the cumulative share) out of the columns into a line of its own,
// drawn against a second pair of axes: a hidden category axis and a 0-100 % value axis at the right.
std::string PutShareOnLine(std::string xml, const std::string& path) {
    // Never returns; the string result type only lets callers write return fail().
    auto fail = [&path]() -> std::string {
        throw Exception("Não foi possível gravar o gráfico da planilha " + path + ": gráfico inesperado");
    };
    const std::size_t barsEnd = xml.find("</c:barChart>");
    const std::size_t first = xml.find("<c:ser><c:idx val=\"1\"/>");
    const std::size_t last = first == std::string::npos ? first : xml.find("</c:ser>", first);
    // The search relies on the exact text the library writes. If the series is absent, or ends
    // outside the column chart, the export fails rather than cutting the XML in the wrong place.
    if (barsEnd == std::string::npos || first == std::string::npos || last == std::string::npos || last > barsEnd)
        return fail();
    std::string share = xml.substr(first, last - first);
    // The 8 is the length of the closing series tag. It is left out of share and erased with the
    // rest, so the rebuilt series adds its own at the end.
    xml.erase(first, last + 8 - first);
    const std::size_t style = share.find("<c:spPr>"), styleEnd = share.find("</c:spPr>");
    if (style == std::string::npos || styleEnd == std::string::npos) return fail();
    // The column's fill and outline give way to a plain line without markers. Element order is
    // fixed by the chart format: the marker follows the shape properties and smooth comes last.
    // The 9 skips the closing shape properties tag.
    share = share.substr(0, style) + "<c:spPr><a:ln w=\"28575\"><a:solidFill><a:srgbClr val=\"" + Hex(LineColor) +
            "\"/></a:solidFill></a:ln></c:spPr><c:marker><c:symbol val=\"none\"/></c:marker>" +
            share.substr(styleEnd + 9) + "<c:smooth val=\"0\"/></c:ser>";
    const std::string line = "<c:lineChart><c:grouping val=\"standard\"/>" + share +
                             "<c:marker val=\"1\"/><c:axId val=\"50020001\"/><c:axId val=\"50020002\"/></c:lineChart>";
    // The erase above shifted the text, so barsEnd is out of date and the tag is searched for
    // again. The 13 is its length, which puts the line chart right after the column chart.
    xml.insert(xml.find("</c:barChart>") + 13, line);
    // The two axis ids must agree between the line chart and both axes, and differ from those of
    // the column chart's axes. The maximum is 1 because the cells hold fractions; the 0% format
    // shows it as 100 %, with a step every 20 %. Crossing at the maximum puts the value axis on
    // the right.
    const std::string axes =
        "<c:catAx><c:axId val=\"50020001\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
        "<c:delete val=\"1\"/><c:axPos val=\"b\"/><c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"50020002\"/>"
        "<c:crosses val=\"autoZero\"/><c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/><c:lblOffset val=\"100\"/></c:catAx>"
        "<c:valAx><c:axId val=\"50020002\"/><c:scaling><c:orientation val=\"minMax\"/><c:max val=\"1\"/>"
        "<c:min val=\"0\"/></c:scaling><c:delete val=\"0\"/><c:axPos val=\"r\"/>"
        "<c:numFmt formatCode=\"0%\" sourceLinked=\"0\"/><c:tickLblPos val=\"nextTo\"/>"
        "<c:crossAx val=\"50020001\"/><c:crosses val=\"max\"/><c:crossBetween val=\"between\"/>"
        "<c:majorUnit val=\"0.2\"/></c:valAx>";
    const std::size_t plotEnd = xml.find("</c:plotArea>");
    if (plotEnd == std::string::npos) return fail();
    xml.insert(plotEnd, axes);
    return xml;
}

} // namespace

void WriteAbcXlsx(const std::string& path, const TAbcCurve& curve, const TExportProgress& progress) {
    // Declared outside the try block so that it covers the closing of the workbook and the
    // rewriting of the chart as well as the cells.
    [[maybe_unused]] const TCNumbers numbers;
    try {
        TAbcXlsxWriter(path, curve, progress).Write();
        // The rewrite works on the finished file, so it must follow Write, which has closed the
        // workbook by then.
        if (!curve.Items.empty())
            RewriteXlsxPart(path, "xl/charts/chart1.xml",
                            [&path](std::string xml) { return PutShareOnLine(xml, path); });
    } catch (...) {
        // Unwinding has already closed the workbook, so the file can be removed here. The error
        // code overload keeps a failed removal from replacing the exception that is passed on.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

} // namespace kalvo
