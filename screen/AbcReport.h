#pragma once
// The printed ABC curve: a first page with the Pareto chart (drawn by the report engine as vector
// shapes) and the summary of the classes, then the list in rank order with the column titles on every
// page, the date, time and page number at the foot of each. A4 portrait, 10 mm margins, like the
// stock list.
#include <functional>
#include <string>

#include "platform/app/FormatSettings.h"
#include "platform/report/Report.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportRenderer.h"
#include "stock/AbcCurve.h"

class QWidget;

namespace kalvo {

class TClientDataSet;
class TReportPreview;

// Where the chart sits on the first page (mm from the band's top-left corner) and how big it is.
struct TAbcReportChartBox {
    double Left, Top, Width, Height;
};
TAbcReportChartBox AbcReportChartBox();

// The template of the curve's pages: the chart and the summary are fixed in it, the list comes from
// the dataset "frxDBDataset1".
TReportTemplate AbcReportTemplate(const TAbcCurve& curve, const TFormatSettings& fs);

// `table` is the curve's list (FillAbcTable), read in its current order; both must outlive the report.
struct TAbcReportComponents {
    TAbcReportComponents(TClientDataSet& table, const TAbcCurve& curve);
    TAbcReportComponents(const TAbcReportComponents&) = delete;
    TAbcReportComponents& operator=(const TAbcReportComponents&) = delete;

    TReportDBDataSet frxDBDataset1;
    TReportPdfExport frxPDFExport1;
    TReport frxReport1;
};

// Prepares the pages and opens the preview (print, PDF); `onPreview` sees it before it runs.
void ShowAbcReport(TClientDataSet& table, const TAbcCurve& curve, QWidget* parent,
                   const std::function<void(TReportPreview&)>& onPreview = {});
// Writes the pages to a PDF file without showing anything; starts an offscreen GUI application for
// the call when the program has none. `progress` as the stock list's export.
void ExportAbcReportPdf(TClientDataSet& table, const TAbcCurve& curve, const std::string& path,
                        const std::function<bool(int, int)>& progress = {});

} // namespace kalvo
