#pragma once
// The stock list as a file for spreadsheets: the current view of the screen table (its filter and
// order, the columns the user sees) with the four band totals below the rows. Two forms, written
// alike by the screen's "Exportar..." and by kalvo-stock: CSV for Brazilian spreadsheets (UTF-8
// with a byte order mark, ";", decimal comma, money with two decimals) and an XLSX workbook.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/db/ClientDataSet.h"
#include "stock/StockFigures.h"

namespace kalvo {

// One column of the file: a field of the table and its title.
struct TExportColumn {
    int Field = 0;
    std::string Title;
};

// Called every few hundred rows with (rows written, rows in all); it may throw to stop the export.
using TExportProgress = std::function<void(int done, int total)>;

struct TStockExport {
    TClientDataSet& Table; // written in its current view
    std::vector<TExportColumn> Columns;
    TBandTotals Totals;
    TExportProgress Progress;
};

// Every field of `table` in its order, titled by the field name.
std::vector<TExportColumn> AllExportColumns(const TClientDataSet& table);

// The captions of the four totals, as the screen shows them.
extern const char* const TotalCaptions[4];
double BandTotal(const TBandTotals& totals, int index);

// A float field shown with two decimals: money.
bool IsMoneyField(const TFieldDef& def);

void WriteStockCsv(std::ostream& out, const TStockExport& data);

// Writes the workbook to `path` (replacing a file there): one sheet "Estoque", a bold title row,
// frozen and filtered, numbers as numbers with the screen's formats, fitted widths, the totals
// below. Raises Exception with a Portuguese message on failure and leaves no partial file; a
// progress callback that throws leaves none either.
void WriteStockXlsx(const std::string& path, const TStockExport& data);

} // namespace kalvo
