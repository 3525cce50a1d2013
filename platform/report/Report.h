#pragma once
// A report: its template, the datasets the template names and the pages prepared from them. It
// prepares, previews, prints and exports; the preview offers the export filter when one is attached.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/DateTime.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportExport.h"
#include "platform/report/ReportRenderer.h"
#include "platform/report/ReportTemplate.h"

class QGuiApplication;
class QPrinter;
class QWidget;

namespace kalvo {

class TReportPreview;

// The application object's GUI side for one batch export (a PDF written without a screen) when the
// program has none; null when one exists. `argc` and `argv` must outlive it.
std::unique_ptr<QGuiApplication> BatchGuiApplication(int& argc, char** argv);

// The printer name that stands for the system's default printer.
inline constexpr const char* DefaultPrinterName = "Padrão";

class TReport {
public:
    explicit TReport(std::string name = {});

    std::string Name;
    TReportTemplate Template;
    std::string PrinterName = DefaultPrinterName;
    // The preview shows this zoom first (1.0 = 100 %).
    double PreviewZoom = 1.0;
    // The time [Date] and [Time] print; the local clock unless a test sets it.
    std::function<TDateTime()> Clock;
    // Called with each preview before it runs, so a caller (or a test) can drive it.
    std::function<void(TReportPreview&)> OnPreview;
    // The folder the preview last saved or exported to; quick export writes there. Empty: the user's
    // documents folder.
    std::string ExportFolder;

    void AddDataSet(const IReportDataSet& dataSet);
    void SetPdfExport(const TReportPdfExport* filter) { FPdfExport = filter; }
    const TReportPdfExport* PdfExport() const { return FPdfExport; }
    const std::vector<const IReportDataSet*>& DataSets() const { return FDataSets; }
    // Further formats of the preview's export menu, in menu order after PDF; not owned.
    void AddExporter(const IReportExporter& exporter) { FExporters.push_back(&exporter); }
    const std::vector<const IReportExporter*>& Exporters() const { return FExporters; }

    // Runs the template over the datasets with the application's regional settings. With
    // `clearLastReport` the pages of earlier runs are dropped first; otherwise the new pages follow them.
    void PrepareReport(bool clearLastReport = true);
    // Prepares, then shows the preview modally.
    void ShowReport(bool clearLastReport = true, QWidget* parent = nullptr);
    void ShowPreparedReport(QWidget* parent = nullptr);

    const TPreparedReport& PreparedPages() const { return FPrepared; }
    // Takes pages prepared elsewhere (a saved report opened again) in place of the present ones.
    void SetPreparedPages(TPreparedReport pages) { FPrepared = std::move(pages); }
    bool Print(QPrinter& printer) const;
    // Writes the prepared pages through the attached filter (default options when none is attached).
    // Fonts are measured, so a QGuiApplication must exist. `progress` as TReportPdfExport::Export's.
    void ExportPdf(const std::string& path, const std::function<bool(int, int)>& progress = {}) const;

private:
    std::vector<const IReportDataSet*> FDataSets;
    const TReportPdfExport* FPdfExport = nullptr;
    std::vector<const IReportExporter*> FExporters;
    TPreparedReport FPrepared;
};

} // namespace kalvo
