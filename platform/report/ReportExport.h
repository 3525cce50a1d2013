#pragma once
// An export format of the preview's "Exportar" menu besides PDF. A report lists the exporters it
// offers (TReport::AddExporter); the preview asks for a file of the exporter's kind and calls it.
#include <string>

#include <QString>

namespace kalvo {

class TReport;

class IReportExporter {
public:
    virtual ~IReportExporter() = default;
    // The menu item ("Planilha (XLSX)..."), the file dialog's filter ("Planilha (*.xlsx)") and the
    // file suffix without its dot ("xlsx").
    virtual QString MenuText() const = 0;
    virtual QString FileFilter() const = 0;
    virtual QString Suffix() const = 0;
    // Writes the report (its prepared pages or its datasets) to `path`; raises on failure, and the
    // preview hands the error to the application's handler.
    virtual void Export(const TReport& report, const std::string& path) const = 0;
};

} // namespace kalvo
