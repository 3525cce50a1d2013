#include "platform/report/Report.h"

#include <QGuiApplication>

#include <cstdlib>

#include "platform/app/Application.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportPreview.h"

namespace kalvo {

std::unique_ptr<QGuiApplication> BatchGuiApplication(int& argc, char** argv) {
    if (QCoreApplication::instance() != nullptr) return nullptr;
#if !defined(_WIN32)
    // A batch run may have no display (a server, a terminal over ssh): nothing is shown, so Qt draws offscreen.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // On Windows every session has a desktop for the native platform, the one dist/ ships beside Kalvo.dll.
    // Asking there for one it lacks ends in Qt's modal "no platform plugin" box, which waits for a click
    // that a batch run never gets.
    return std::make_unique<QGuiApplication>(argc, argv);
}

TReport::TReport(std::string name) : Name(std::move(name)) {}

// Keeps the address, so the dataset must outlive its use by this report.
void TReport::AddDataSet(const IReportDataSet& dataSet) { FDataSets.push_back(&dataSet); }

void TReport::PrepareReport(bool clearLastReport) {
    const TDateTime at = Clock ? Clock() : Now();
    TReportEngine engine(Template, FDataSets, Application().FormatSettings, at);
    // Memos and pages go together, because page items refer to memos by index. An error in Prepare
    // afterwards leaves the report without pages.
    if (clearLastReport) FPrepared.Clear();
    engine.Prepare(FPrepared);
}

void TReport::ShowReport(bool clearLastReport, QWidget* parent) {
    PrepareReport(clearLastReport);
    ShowPreparedReport(parent);
}

void TReport::ShowPreparedReport(QWidget* parent) {
    TReportPreview preview(*this, parent);
    if (OnPreview) OnPreview(preview);
    preview.exec();
}

bool TReport::Print(QPrinter& printer) const { return PrintReport(FPrepared, printer); }

void TReport::ExportPdf(const std::string& path, const std::function<bool(int, int)>& progress) const {
    const TReportPdfExport defaults;
    (FPdfExport != nullptr ? *FPdfExport : defaults).Export(FPrepared, path, progress);
}

} // namespace kalvo
