#pragma once
// Paints prepared pages with QPainter on any device: a preview image or a printer (PDF files are
// written by ReportPdfWriter from the same text layout). The painter works in the device's own pixels and fonts take
// their point sizes from the device's resolution, so text has the same size on every device. Texts land where
// TReportTextLayout places them; frames and fills run to the paper's edge. On a page image (the preview)
// every glyph is filled from its unhinted outline at the advance the layout gave it, so a figure's
// digits are evenly set at any zoom on every system; a printer gets text.
#include <functional>
#include <string>

#include <QImage>

#include "platform/report/PreparedReport.h"
#include "platform/report/ReportTextLayout.h"

class QPainter;
class QPrinter;

namespace kalvo {

// Paints page `index` with the paper's top-left corner at the painter's origin; `dpi` is the device's
// resolution (dots per inch, both axes). `layout` (measured once for many pages) may be left out.
void RenderReportPage(QPainter& painter, const TPreparedReport& report, int index, double dpi,
                      const TReportTextLayout* layout = nullptr);

// The page as an image at `dpi` (white paper).
QImage RenderReportPageImage(const TPreparedReport& report, int index, double dpi,
                             const TReportTextLayout* layout = nullptr);

// Prints the pages in the printer's page range (all of them when it sets none), each on paper of the
// page's size. Returns false when the printer cannot start.
bool PrintReport(const TPreparedReport& report, QPrinter& printer);

// Options of the PDF export filter. Fonts are the standard PDF fonts, not embedded; the document
// gets a title and a creator and no author.
struct TReportPdfExport {
    std::string Title;   // empty: the report's title
    std::string Creator; // empty: the report's creator
    bool Compressed = true;
    bool PrintScaling = false;
    bool OverwritePrompt = false;
    bool ShowProgress = true;

    // Writes every page to `path`; `progress(done, total)` returning false stops the export (the file
    // is then removed). EReportError when the file cannot be written.
    void Export(const TPreparedReport& report, const std::string& path,
                const std::function<bool(int, int)>& progress = {}) const;
};

} // namespace kalvo
