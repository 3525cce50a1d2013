/*
 * Writes the grid's current view to a workbook or a CSV file. Run asks for the path in a save
 * dialog, ExportTo gathers the visible columns and the totals, and ExportStockView does the
 * writing; TStockViewExporter enters at ExportTo with a path it is given. The path's suffix alone
 * picks the format. The folder, file and row count of the last export change only after a complete
 * one.
 */
#include "screen/StockExportCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QProgressDialog>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>

#include "platform/app/Exceptions.h"
#include "screen/DBGrid.h"

namespace kalvo {

namespace {

const QString WorkbookFilter = QStringLiteral("Planilha do Excel (*.xlsx)");
const QString CsvFilter = QStringLiteral("CSV separado por ponto e vírgula (*.csv)");

// The comparison ignores case, so "a.CSV" counts; any other suffix, or none, leads ExportStockView
// to write a workbook.
bool IsCsvPath(const std::string& path) {
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix();
    return suffix.compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0;
}

void WriteCsvFile(const std::string& path, const TStockExport& data) {
    try {
        std::ofstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
        if (!file) throw Exception("Não foi possível criar o arquivo " + path);
        WriteStockCsv(file, data);
        // Closing flushes what is still buffered, so a full disk may show only here. The stream is
        // therefore closed and tested explicitly, as its destructor would report nothing.
        file.close();
        if (!file) throw Exception("Não foi possível gravar o arquivo " + path);
    } catch (...) {
        // Unwinding has already closed the stream, which Windows needs before the file can be
        // deleted. The error_code overload keeps a failed removal from replacing the exception
        // being passed on.
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::u8path(path), ignored);
        throw;
    }
}

} // namespace

// Walks the visual positions so the file's columns come out as the user dragged them, while each
// entry keeps the logical index.
std::vector<TExportColumn> VisibleExportColumns(const TDBGrid& grid) {
    std::vector<TExportColumn> columns;
    const QHeaderView* header = grid.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || !grid.ColumnVisible(logical)) continue;
        columns.push_back({logical, grid.ColumnTitle(logical)});
    }
    return columns;
}

// Returns false only when the user cancels; failures leave as exceptions. Without a parent there
// is no progress window, and data.Progress stays as the caller set it.
bool ExportStockView(const std::string& path, TStockExport data, QWidget* parent) {
    std::unique_ptr<QProgressDialog> progress;
    bool cancelled = false;
    if (parent) {
        const int rows = data.Table.RecordCount();
        // An empty view still gets a maximum of 1, because Qt shows a 0..0 range as a busy
        // animation.
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Exportando..."), QStringLiteral("Cancelar"), 0,
                                                     rows > 0 ? rows : 1, parent);
        progress->setWindowTitle(QStringLiteral("Exportar"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(500);
        progress->setAutoReset(false);
        data.Progress = [&](int done, int) {
            // On a modal progress dialog setValue also processes events, which is how a click on
            // "Cancelar" gets noticed by the next line. Throwing is what stops the writer midway.
            progress->setValue(done);
            if (progress->wasCanceled()) {
                cancelled = true;
                throw EAbort("");
            }
        };
    }
    try {
        if (IsCsvPath(path))
            WriteCsvFile(path, data);
        else
            WriteStockXlsx(path, data);
    } catch (const EAbort&) {
        // The flag tells the user's cancel from an EAbort raised elsewhere, which must still reach
        // the caller.
        if (cancelled) return false;
        throw;
    }
    return true;
}

TStockExportCommand::TStockExportCommand(TDBGrid& grid, TClientDataSet& table, std::function<TBandTotals()> totals,
                                         std::string& folder)
    : FGrid(grid), FTable(table), FTotals(std::move(totals)), FFolder(folder) {}

QStringList TStockExportCommand::FileFilters() {
    QStringList filters;
    filters << WorkbookFilter << CsvFilter;
    return filters;
}

bool TStockExportCommand::Run(QWidget* parent) {
    // A remembered folder that is empty or no longer exists gives way to the documents folder,
    // then to the home folder.
    QString folder = QString::fromStdString(FFolder);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty()) folder = QDir::homePath();
    }
    // Qt's own dialog, so its texts are the module's Portuguese wherever it runs.
    QFileDialog dialog(parent, QStringLiteral("Exportar"), folder);
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(FileFilters());
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Salvar em:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Nome do arquivo:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Salvar"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    dialog.selectFile(QStringLiteral("Estoque"));
    // The default suffix is added only to a name typed without one, so it has to follow the chosen
    // filter: "Estoque" becomes "Estoque.csv" under the CSV filter. A suffix typed by hand stays
    // and decides the format, whatever the filter says.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter == CsvFilter ? QStringLiteral("csv") : QStringLiteral("xlsx"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    return ExportTo(QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString(), parent);
}

bool TStockExportCommand::ExportTo(const std::string& path, QWidget* parent) {
    // Columns and totals are taken afresh at each export, so they match the grid at that moment.
    const bool done = ExportStockView(path, {FTable, VisibleExportColumns(FGrid), FTotals(), {}}, parent);
    if (done) {
        FFolder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
        FLastFile = path;
        FLastRows = FTable.RecordCount();
    }
    return done;
}

QString TStockViewExporter::MenuText() const {
    return FWorkbook ? QStringLiteral("Planilha (XLSX)...") : QStringLiteral("Planilha (CSV)...");
}

QString TStockViewExporter::FileFilter() const { return FWorkbook ? WorkbookFilter : CsvFilter; }

QString TStockViewExporter::Suffix() const { return FWorkbook ? QStringLiteral("xlsx") : QStringLiteral("csv"); }

void TStockViewExporter::Export(const TReport&, const std::string& path) const {
    // The suffix decides the form: a name typed without it still gets the chosen one.
    std::string target = path;
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix();
    // With the CSV form, "Estoque.v2" becomes "Estoque.v2.csv" and "Estoque.CSV" stays as it is.
    // ExportStockView chooses by suffix, so without this step the name could override the chosen
    // form.
    if (suffix.compare(Suffix(), Qt::CaseInsensitive) != 0) target += "." + Suffix().toStdString();
    // The report is not used: the data comes from the grid's view. The null parent means no
    // progress window, so this export cannot be cancelled from one.
    FCommand.ExportTo(target, nullptr);
}

} // namespace kalvo
