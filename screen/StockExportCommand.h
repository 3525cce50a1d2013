#pragma once
// "Exportar..." of the grid's context menu: the current view of the screen table (filter, order,
// the columns shown, in the order the user arranged them) to an XLSX workbook or a CSV file, with
// a file dialog that starts in the last folder used and a progress bar the user may cancel. The
// preview's export menu offers the same two forms through TStockViewExporter.
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/report/ReportExport.h"
#include "stock/StockExport.h"

class QWidget;

namespace kalvo {

class TDBGrid;

// The columns the grid shows, in their on-screen order, titled as the grid titles them.
std::vector<TExportColumn> VisibleExportColumns(const TDBGrid& grid);

// Writes `data` to `path` as XLSX or CSV (by the suffix; anything but ".csv" is a workbook). With a
// parent, a progress dialog "Exportando..." stands for a long export and its "Cancelar" stops it,
// leaving no file; returns false then. Failures raise.
bool ExportStockView(const std::string& path, TStockExport data, QWidget* parent);

class TStockExportCommand {
public:
    // `folder` is the last folder used, shared with the preview's exports; it is updated on success.
    TStockExportCommand(TDBGrid& grid, TClientDataSet& table, std::function<TBandTotals()> totals, std::string& folder);

    // Asks for the file and exports; false when the user gave up or cancelled.
    bool Run(QWidget* parent);
    // The export without the dialog.
    bool ExportTo(const std::string& path, QWidget* parent);
    // The file and the rows of the last export that finished.
    const std::string& LastFile() const { return FLastFile; }
    int LastRows() const { return FLastRows; }

    // The dialog's filters, the workbook's first.
    static QStringList FileFilters();

private:
    TDBGrid& FGrid;
    TClientDataSet& FTable;
    std::function<TBandTotals()> FTotals;
    std::string& FFolder;
    std::string FLastFile;
    int FLastRows = 0;
};

// One of the two forms for the preview's export menu: it writes the screen's current view, which is
// what the printed list shows.
class TStockViewExporter : public IReportExporter {
public:
    TStockViewExporter(TStockExportCommand& command, bool workbook) : FCommand(command), FWorkbook(workbook) {}
    QString MenuText() const override;
    QString FileFilter() const override;
    QString Suffix() const override;
    void Export(const TReport& report, const std::string& path) const override;

private:
    TStockExportCommand& FCommand;
    bool FWorkbook;
};

} // namespace kalvo
