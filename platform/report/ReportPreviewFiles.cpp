// The preview's file commands: export (PDF, the report's further formats, quick export) and the
// module's own file of prepared pages (save and open).
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QStandardPaths>

#include "platform/app/Application.h"
#include "platform/report/Report.h"
#include "platform/report/ReportExport.h"
#include "platform/report/ReportFile.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportRenderer.h"

namespace kalvo {

namespace {

// The report's title as a file name: characters that no file system takes become '_'.
QString FileStem(const std::string& title) {
    // Control characters and the listed ones are replaced one for one, so "Vendas 01/02" becomes
    // "Vendas 01_02". Trailing dots are then cut because Windows drops them from file names:
    // "Vendas S.A." gives "Vendas S.A". A blank title, or one of dots alone, falls back to
    // "relatorio", so a caller can append an ending to a stem that has text.
    QString stem = QString::fromStdString(title).trimmed();
    for (QChar& c : stem)
        if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c)) c = QLatin1Char('_');
    while (stem.endsWith(QLatin1Char('.'))) stem.chop(1);
    return stem.isEmpty() ? QStringLiteral("relatorio") : stem;
}

// The name as typed, plus `suffix` when it ends in another or none ("lista" is saved as lista.kvr,
// so "Abrir relatório", filtered on the suffix, lists it).
QString WithSuffix(const QString& file, const QString& suffix) {
    // Only the part after the last dot counts, in any case: with "pdf", "Lista.PDF" stays as it is
    // and "vendas.2024" becomes "vendas.2024.pdf".
    if (QFileInfo(file).suffix().compare(suffix, Qt::CaseInsensitive) == 0) return file;
    return file + QLatin1Char('.') + suffix;
}

// A save dialog (the platform's own where there is one) whose file ends in `suffix`; empty when
// the user gave up.
QString AskFileToSave(QWidget* parent, const QString& title, const QString& suggested, const QString& filter,
                      const QString& suffix, QFileDialog::Options options = {}) {
    QFileDialog dialog(parent, title, suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOptions(options);
    // The dialog adds it itself, so its overwrite question names the file that will be written.
    dialog.setDefaultSuffix(suffix);
    // The dialog adds its default suffix only to a name without one, so a name typed with another
    // ending gets the suffix from WithSuffix here.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return WithSuffix(QDir::toNativeSeparators(dialog.selectedFiles().first()), suffix);
}

} // namespace

// isHidden() looks at the label's own state. isVisible() would also be false while the preview
// window itself is not on screen, and would lose a text that was set.
QString TReportPreview::StatusText() const { return FStatus->isHidden() ? QString() : FStatus->text(); }

void TReportPreview::ShowStatus(const QString& text) {
    FStatus->setText(text);
    FStatus->setVisible(!text.isEmpty());
}

// ExportFolder belongs to the report, so the folder last used outlives this window for as long as
// the report does. NoteFolderOf sets it after each successful export, save or open, and every file
// dialog and the quick export start from it.
QString TReportPreview::StartFolder() const {
    if (!FReport.ExportFolder.empty()) return QString::fromStdString(FReport.ExportFolder);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

void TReportPreview::NoteFolderOf(const QString& file) {
    FReport.ExportFolder = QFileInfo(file).absolutePath().toStdString();
}

// Without a PDF filter on the report, the defaults of TReportPdfExport apply, so this works even
// where OnExportPdf does nothing. Guard passes an exception on to the application's handler, so
// `ok` has to be set last: it stays false when Export throws. Folder and status line change on
// success alone.
bool TReportPreview::ExportPdfTo(const std::string& path) {
    const TReportPdfExport* filter = FReport.PdfExport();
    const TReportPdfExport defaults;
    const TReportPdfExport& options = filter != nullptr ? *filter : defaults;
    bool ok = false;
    Application().Guard([&] {
        if (!options.ShowProgress) {
            options.Export(FReport.PreparedPages(), path);
            ok = true;
            return;
        }
        QProgressDialog progress(QStringLiteral("Exportando para PDF..."), QStringLiteral("Cancelar"), 0, PageCount(),
                                 this);
        // With a modal dialog, setValue() processes pending events, which lets the click on
        // "Cancelar" arrive while the export holds this thread. wasCanceled() must therefore be
        // read after setValue().
        progress.setWindowModality(Qt::WindowModal);
        // An export expected to take less than half a second shows no dialog.
        progress.setMinimumDuration(500);
        bool cancelled = false;
        options.Export(FReport.PreparedPages(), path, [&](int done, int) {
            progress.setValue(done);
            cancelled = progress.wasCanceled();
            return !cancelled;
        });
        // Export returns normally after the callback stopped it, so a cancelled run is told apart
        // by this flag and not by an exception.
        ok = !cancelled;
    });
    if (ok) {
        NoteFolderOf(QString::fromStdString(path));
        ShowStatus(QStringLiteral("PDF gravado em %1").arg(QString::fromStdString(path)));
    }
    return ok;
}

// The suffix is settled before exporting, so the exporter, the remembered folder and the status
// line all use the same name: "lista" with suffix "csv" is written and reported as "lista.csv".
bool TReportPreview::ExportTo(const IReportExporter& exporter, const std::string& path) {
    const QString file = WithSuffix(QString::fromStdString(path), exporter.Suffix());
    bool ok = false;
    Application().Guard([&] {
        exporter.Export(FReport, file.toStdString());
        ok = true;
    });
    if (ok) {
        NoteFolderOf(file);
        ShowStatus(QStringLiteral("Exportado para %1").arg(file));
    }
    return ok;
}

std::string TReportPreview::QuickExport() {
    const QDir folder(StartFolder());
    const QString stem = FileStem(FReport.PreparedPages().Title);
    // An earlier quick export of the same report is kept: the new file takes the next number.
    QString name = stem + QStringLiteral(".pdf");
    // Counting starts at 2, since the plain name is the first: with "Vendas.pdf" and "Vendas
    // (2).pdf" present, the result is "Vendas (3).pdf".
    for (int n = 2; folder.exists(name); ++n) name = QStringLiteral("%1 (%2).pdf").arg(stem).arg(n);
    const std::string path = QDir::toNativeSeparators(folder.filePath(name)).toStdString();
    if (!ExportPdfTo(path)) return {};
    return path;
}

bool TReportPreview::SaveTo(const std::string& path) {
    bool ok = false;
    Application().Guard([&] {
        SavePreparedReport(FReport.PreparedPages(), path);
        ok = true;
    });
    if (ok) {
        NoteFolderOf(QString::fromStdString(path));
        ShowStatus(QStringLiteral("Relatório salvo em %1").arg(QString::fromStdString(path)));
    }
    return ok;
}

// PreparedPagesChanged runs only after the new pages are in the report, because the window still
// shows the old ones until then.
bool TReportPreview::OpenFrom(const std::string& path) {
    bool ok = false;
    Application().Guard([&] {
        // Read whole before anything changes: a refused file leaves the shown report as it was.
        TPreparedReport pages = LoadPreparedReport(path);
        FReport.SetPreparedPages(std::move(pages));
        ok = true;
    });
    if (ok) {
        NoteFolderOf(QString::fromStdString(path));
        PreparedPagesChanged();
    }
    return ok;
}

void TReportPreview::OnExportPdf() {
    const TReportPdfExport* filter = FReport.PdfExport();
    // The command depends on the report having a PDF filter, as the overwrite setting below is
    // read from it.
    if (filter == nullptr) return;
    QFileDialog::Options options;
    if (!filter->OverwritePrompt) options |= QFileDialog::DontConfirmOverwrite;
    const QString suggested = QDir(StartFolder()).filePath(FileStem(FReport.PreparedPages().Title) + ".pdf");
    const QString fileName = AskFileToSave(this, QStringLiteral("Exportar para PDF"), suggested,
                                           QStringLiteral("Arquivo PDF (*.pdf)"), QStringLiteral("pdf"), options);
    if (fileName.isEmpty()) return;
    ExportPdfTo(fileName.toStdString());
}

void TReportPreview::OnExportWith(const IReportExporter& exporter) {
    const QString suggested =
        QDir(StartFolder()).filePath(FileStem(FReport.PreparedPages().Title) + "." + exporter.Suffix());
    const QString fileName =
        AskFileToSave(this, QStringLiteral("Exportar"), suggested, exporter.FileFilter(), exporter.Suffix());
    if (fileName.isEmpty()) return;
    ExportTo(exporter, fileName.toStdString());
}

// The suggested name comes from the title of the prepared pages, so a report opened from a file is
// offered under the title it carries, not under its file name.
void TReportPreview::OnSave() {
    const QString filter = QStringLiteral("Relatório preparado (*.%1)").arg(ReportFileSuffix);
    const QString suggested =
        QDir(StartFolder()).filePath(FileStem(FReport.PreparedPages().Title) + "." + ReportFileSuffix);
    const QString fileName = AskFileToSave(this, QStringLiteral("Salvar relatório"), suggested, filter,
                                           QString::fromLatin1(ReportFileSuffix));
    if (fileName.isEmpty()) return;
    SaveTo(fileName.toStdString());
}

void TReportPreview::OnOpen() {
    // The second filter lets the user pick a prepared report that was renamed to another ending.
    const QString filter = QStringLiteral("Relatório preparado (*.%1);;Todos os arquivos (*)").arg(ReportFileSuffix);
    const QString fileName =
        QFileDialog::getOpenFileName(this, QStringLiteral("Abrir relatório"), StartFolder(), filter);
    if (fileName.isEmpty()) return;
    OpenFrom(fileName.toStdString());
}

} // namespace kalvo
