/*
 * Writes an ABC curve in the format the run asks for. RunAbc computes the curve from the view
 * once, and every format is produced from that same result. PDF and XLSX go to exporters that are
 * given the output path, while CSV, JSON and the text table share one stream, either the named
 * file or standard output. The text table formats numbers with the caller's settings and pads its
 * columns; the JSON rounds its values and takes no format settings. Interruption and write errors
 * leave as exceptions, and a stream file begun here is removed on the way out.
 */
#include "tools/kalvo-stock/AbcOutput.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

#include "platform/app/Application.h"
#include "platform/app/Exceptions.h"
#include "platform/app/Utf8.h"
#include "screen/AbcReport.h"
#include "stock/AbcExport.h"
#include "stock/AbcTable.h"
#include "tools/kalvo-stock/StockOutput.h"

namespace kalvo {

namespace {

double Hundredths(double value) { return std::round(value * 100.0) / 100.0; }

// Shares are held as fractions and written as percentages with two decimals: 0.12346 becomes
// 12.346, then 12.35.
std::string JsonShare(double share) { return JsonNumber(Hundredths(share * 100.0)); }

// Money keeps two decimals; other values are rounded to whole numbers, matching the two formats
// the text table uses.
std::string JsonValue(double value, bool money) { return JsonNumber(money ? Hundredths(value) : std::round(value)); }

std::string JsonSummary(const TAbcClassSummary& s, bool money) {
    return "{\"products\": " + std::to_string(s.Products) + ", \"product_share\": " + JsonShare(s.ProductShare) +
           ", \"value\": " + JsonValue(s.Value, money) + ", \"value_share\": " + JsonShare(s.ValueShare) + "}";
}

// Two passes: the first finds the widest cell of each column, the second pads to it. No row may
// have more cells than rightAligned has entries, since both vectors are indexed by the cell's
// position.
void WriteAligned(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                  const std::vector<bool>& rightAligned) {
    std::vector<std::size_t> widths(rightAligned.size(), 0);
    // Utf8Length is used instead of size(), which counts bytes: an accented letter takes two in
    // UTF-8 and would push the following columns out of line.
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Utf8Length(row[c]));
    for (const auto& row : rows) {
        // The line is built whole first so that the padding after a left-aligned last cell can be
        // trimmed before it is written.
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string fill(widths[c] - Utf8Length(row[c]), ' ');
            line += (c ? "  " : "") + (rightAligned[c] ? fill + row[c] : row[c] + fill);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
}

} // namespace

void WriteAbcTable(std::ostream& out, const TAbcCurve& curve, const TFormatSettings& fs) {
    const char* valueFormat = AbcValueIsMoney(curve.By) ? "#,##0.00" : "#,##0";
    auto percent = [&fs](double share) { return FormatFloat("0.00", share * 100.0, fs); };
    std::vector<std::vector<std::string>> list{AbcListTitles(curve)};
    for (const TAbcItem& item : curve.Items)
        list.push_back({std::to_string(item.Rank), std::string(1, AbcClassLetter(item.Class)),
                        std::to_string(item.Codigo), item.Nome, FormatFloat(valueFormat, item.Value, fs),
                        percent(item.Share), percent(item.Cumulative)});
    WriteAligned(out, list, {true, false, true, false, true, true, true});
    out << '\n';
    std::vector<std::vector<std::string>> summary{AbcSummaryTitles(curve)};
    for (int c = 0; c < AbcClassCount; ++c) {
        const TAbcClassSummary& s = curve.Classes[c];
        summary.push_back({std::string(1, AbcClassLetter(static_cast<TAbcClass>(c))), std::to_string(s.Products),
                           percent(s.ProductShare), FormatFloat(valueFormat, s.Value, fs), percent(s.ValueShare)});
    }
    const bool any = !curve.Items.empty();
    // The two shares are decided separately: products whose values add up to zero give 100% of the
    // products but 0% of the value, and an empty curve gives 0% for both.
    summary.push_back({"Total", std::to_string(curve.Items.size()), percent(any ? 1.0 : 0.0),
                       FormatFloat(valueFormat, curve.Total, fs), percent(curve.Total > 0 ? 1.0 : 0.0)});
    WriteAligned(out, summary, {false, true, true, true, true});
}

void WriteAbcJson(std::ostream& out, const TAbcCurve& curve) {
    const bool money = AbcValueIsMoney(curve.By);
    out << "{\"by\": " << JsonString(AbcValueName(curve.By)) << ", \"limits\": {\"A\": " << JsonNumber(curve.Limits.A)
        << ", \"B\": " << JsonNumber(curve.Limits.B) << "}, \"total\": " << JsonValue(curve.Total, money)
        << ", \"rows\": [";
    for (std::size_t i = 0; i < curve.Items.size(); ++i) {
        const TAbcItem& item = curve.Items[i];
        out << (i ? ", " : "") << "{\"rank\": " << item.Rank << ", \"class\": \"" << AbcClassLetter(item.Class)
            << "\", \"Codigo\": " << item.Codigo << ", \"Nome\": " << JsonString(item.Nome)
            << ", \"value\": " << JsonValue(item.Value, money) << ", \"share\": " << JsonShare(item.Share)
            << ", \"cumulative\": " << JsonShare(item.Cumulative) << '}';
    }
    out << "], \"summary\": {";
    // Each class can end with a comma because the Total entry follows them.
    for (int c = 0; c < AbcClassCount; ++c)
        out << '"' << AbcClassLetter(static_cast<TAbcClass>(c)) << "\": " << JsonSummary(curve.Classes[c], money)
            << ", ";
    TAbcClassSummary total;
    total.Products = static_cast<int>(curve.Items.size());
    total.ProductShare = curve.Items.empty() ? 0.0 : 1.0;
    total.Value = curve.Total;
    total.ValueShare = curve.Total > 0 ? 1.0 : 0.0;
    out << "\"Total\": " << JsonSummary(total, money) << "}}\n";
}

// Returns the number of products in the curve, whatever the format.
int RunAbc(const TClientDataSet& view, const TAbcRun& run, const std::function<bool()>& interrupted) {
    const TAbcCurve curve = AbcCurveOfView(view, run.By, run.Limits);
    const int rows = static_cast<int>(curve.Items.size());
    const TExportProgress stopWhenInterrupted = [&interrupted](int, int) {
        if (interrupted()) throw EAbort("interrompido");
    };
    if (run.Format == "pdf") {
        TClientDataSet list("cd_ListaABC");
        FillAbcTable(list, curve);
        // This callback reports an interruption by returning false instead of throwing, so the
        // check after the call is what turns it into EAbort.
        ExportAbcReportPdf(list, curve, run.Output, [&interrupted](int, int) { return !interrupted(); });
        if (interrupted()) throw EAbort("interrompido");
        return rows;
    }
    if (run.Format == "xlsx") {
        WriteAbcXlsx(run.Output, curve, stopWhenInterrupted);
        return rows;
    }
    std::ofstream file;
    if (!run.Output.empty()) {
        // Binary mode keeps line ends as written; text mode on Windows would turn each "\n" into
        // "\r\n".
        file.open(run.Output, std::ios::binary);
        if (!file) throw Exception("não foi possível escrever " + run.Output);
    }
    std::ostream& out = run.Output.empty() ? std::cout : file;
    try {
        if (run.Format == "csv")
            WriteAbcCsv(out, curve, stopWhenInterrupted);
        else if (run.Format == "json")
            WriteAbcJson(out, curve);
        else
            WriteAbcTable(out, curve, Application().FormatSettings);
        // Flushing inside the try brings out errors still hidden by buffering, such as a full
        // disk, while the partial file can still be removed.
        out.flush();
        if (!out) throw Exception("não foi possível escrever a saída");
    } catch (...) {
        if (!run.Output.empty()) {
            // Closed first because Windows does not normally delete a file that is still open.
            file.close();
            std::remove(run.Output.c_str());
        }
        throw;
    }
    return rows;
}

} // namespace kalvo
