#pragma once
// The printed stock list: the report components the screen carries (frxReport1, frxDBDataset1,
// frxPDFExport1) and the template they run, read from the current view of cd_Dados.
#include <functional>
#include <string>

#include "platform/report/Report.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportRenderer.h"
#include "platform/report/ReportTemplate.h"

class QWidget;

namespace kalvo {

class TClientDataSet;
class TReportPreview;

// The stock list template: A4 portrait, 10 mm margins, title, column header, one line per row,
// the totals of stock and stock value, and the date, time and page number at the foot of each page.
TReportTemplate StockReportTemplate();

struct TStockReportComponents {
    explicit TStockReportComponents(TClientDataSet& cd_Dados);
    TStockReportComponents(const TStockReportComponents&) = delete;
    TStockReportComponents& operator=(const TStockReportComponents&) = delete;

    TReportDBDataSet frxDBDataset1;
    TReportPdfExport frxPDFExport1;
    TReport frxReport1;
};

// Prepares the list anew from the current view (filter and order) and opens the preview, from which
// the user prints or exports. `onPreview` sees the preview before it runs (tests drive it from there).
void ShowStockReport(TClientDataSet& cd_Dados, QWidget* parent,
                     const std::function<void(TReportPreview&)>& onPreview = {});

// Writes the list of the current view to a PDF file without showing anything; starts an offscreen
// GUI application for the call when the program has none. `progress(pages done, pages)` is called
// after each page; returning false, or raising, stops the export and removes the file.
void ExportStockReportPdf(TClientDataSet& cd_Dados, const std::string& path,
                          const std::function<bool(int, int)>& progress = {});

} // namespace kalvo
