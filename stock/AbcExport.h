#pragma once
// The ABC curve as a file for spreadsheets, in rank order, with the summary of the classes below the
// list. CSV for Brazilian spreadsheets (UTF-8 with a byte order mark, ";", decimal comma, money with
// two decimals, shares in percent with two decimals) and an XLSX workbook whose sheet "Curva ABC"
// holds the list (shares as percent-formatted numbers), the summary and a native chart: the value of
// each product as columns and the cumulative share as a line on a second, 0-100 % value axis.
#include <ostream>
#include <string>

#include "stock/AbcCurve.h"
#include "stock/StockExport.h"

namespace kalvo {

// The column titles of the list and of the summary, the value's named after the figure ranked.
std::vector<std::string> AbcListTitles(const TAbcCurve& curve);
std::vector<std::string> AbcSummaryTitles(const TAbcCurve& curve);

void WriteAbcCsv(std::ostream& out, const TAbcCurve& curve, const TExportProgress& progress = {});
// Raises Exception with a Portuguese message on failure and leaves no partial file; a progress
// callback that throws leaves none either. Numbers are written with a decimal point whatever the C
// library's locale. Without products the sheet has no chart.
void WriteAbcXlsx(const std::string& path, const TAbcCurve& curve, const TExportProgress& progress = {});

} // namespace kalvo
