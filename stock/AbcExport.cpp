/*
 * Writes a ranked curve as semicolon-separated text: the titles, one line per product, an empty
 * line, then the class summary and its total. Cells pass through one line helper that quotes them
 * where needed, and shares are turned from fractions into percent on the way out. The title
 * functions also serve the workbook writer.
 */
#include "stock/AbcExport.h"

#include "platform/app/FormatSettings.h"

namespace kalvo {

namespace {

std::string CsvField(const std::string& text) {
    // Only a field holding a separator, a quote or a line break is quoted, with inner quotes
    // doubled: a;"b" becomes "a;""b""".
    if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

// Cells are matched to these titles by position alone, here and in the workbook, so a new or moved
// column has to change in both writers.
std::vector<std::string> AbcListTitles(const TAbcCurve& curve) {
    return {"Posição", "Classe", "Código", "Nome", AbcValueName(curve.By), "% do valor", "% acumulado"};
}

std::vector<std::string> AbcSummaryTitles(const TAbcCurve& curve) {
    return {"Classe", "Produtos", "% dos produtos", AbcValueName(curve.By), "% do valor"};
}

void WriteAbcCsv(std::ostream& out, const TAbcCurve& curve, const TExportProgress& progress) {
    const TFormatSettings fs = TFormatSettings::PtBR();
    const char* valueFormat = AbcValueIsMoney(curve.By) ? "0.00" : "0";
    auto line = [&out](const std::vector<std::string>& cells) {
        for (std::size_t c = 0; c < cells.size(); ++c) out << (c ? ";" : "") << CsvField(cells[c]);
        out << "\r\n";
    };
    auto percent = [&fs](double share) { return FormatFloat("0.00", share * 100.0, fs); };

    out << "\xEF\xBB\xBF"; // UTF-8, so the spreadsheet reads the accents right
    line(AbcListTitles(curve));
    const int rows = static_cast<int>(curve.Items.size());
    for (int r = 0; r < rows; ++r) {
        const TAbcItem& item = curve.Items[static_cast<std::size_t>(r)];
        line({std::to_string(item.Rank), std::string(1, AbcClassLetter(item.Class)), std::to_string(item.Codigo),
              item.Nome, FormatFloat(valueFormat, item.Value, fs), percent(item.Share), percent(item.Cumulative)});
        if (progress && (r + 1) % 512 == 0) progress(r + 1, rows);
    }
    out << "\r\n";
    line(AbcSummaryTitles(curve));
    for (int c = 0; c < AbcClassCount; ++c) {
        const TAbcClassSummary& s = curve.Classes[c];
        line({std::string(1, AbcClassLetter(static_cast<TAbcClass>(c))), std::to_string(s.Products),
              percent(s.ProductShare), FormatFloat(valueFormat, s.Value, fs), percent(s.ValueShare)});
    }
    line({"Total", std::to_string(rows), percent(rows > 0 ? 1.0 : 0.0), FormatFloat(valueFormat, curve.Total, fs),
          percent(curve.Total > 0 ? 1.0 : 0.0)});
    // The loop reports only at multiples of 512, so this call brings the count to its end; an
    // empty curve reports 0 of 0.
    if (progress) progress(rows, rows);
}

} // namespace kalvo
