/*
 * Ties a report's template and datasets to the engine, preview, printer and PDF filter. Preparing
 * fills FPrepared, and printing and exporting work from those pages without running the template
 * again.
 */
#include "platform/report/Report.h"

#include "platform/app/Application.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportPreview.h"

namespace kalvo {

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
