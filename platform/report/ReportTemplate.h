#pragma once
// A report template as plain data: the page, the bands in print order and the memo objects of each
// band. Lengths are millimetres, font sizes points, frame widths screen pixels (1/96 inch), colours
// 0xRRGGBB. Building a report means filling these structures; the engine reads nothing else.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/ReportShapes.h"

namespace kalvo {

struct TReportFont {
    std::string Name = "Arial";
    double Size = 10.0;
    bool Bold = false;
    bool Italic = false;
    std::uint32_t Color = 0x000000;
};

enum class THAlign { Left, Center, Right };
enum class TVAlign { Top, Center, Bottom };

// Where a memo sits across its band.
enum class TMemoAlign {
    None,  // at Left
    Width, // stretched over the band's width; Left and Width are ignored
    Right, // right edge on the band's right edge; Left is ignored
};

// "Plain" prints a value's text; "Numeric" applies a Format-style pattern ("%2.2n") to a value that
// reads as a number and prints any other value as its text.
enum class TDisplayKind { Plain, Numeric };
struct TDisplayFormat {
    TDisplayKind Kind = TDisplayKind::Plain;
    std::string FormatStr;
};

struct TReportFrame {
    double TopWidth = 0.0; // 0 = no line
    double BottomWidth = 0.0;
    std::uint32_t Color = 0x000000;
};

struct TReportMemo {
    std::string Name;
    double Left = 0.0, Top = 0.0, Width = 0.0, Height = 0.0;
    // Literal text with expressions in brackets: [ds."Field"], [SUM(<ds."Field">,Band)], [Date],
    // [Time], [Page#].
    std::string Text;
    std::optional<TReportFont> Font; // the band's font when empty
    THAlign HAlign = THAlign::Left;
    TVAlign VAlign = TVAlign::Top;
    TMemoAlign Align = TMemoAlign::None;
    bool AutoWidth = false; // grows with its text instead of clipping it
    TDisplayFormat DisplayFormat;
    std::optional<std::uint32_t> FillColor;
    TReportFrame Frame;
    std::string DataSet; // the binding the designer shows; the text decides what prints
    std::string DataField;
};

enum class TBandKind { ReportTitle, PageHeader, MasterData, ReportSummary, PageFooter };

struct TReportBand {
    TBandKind Kind = TBandKind::MasterData;
    std::string Name;
    double Height = 0.0;
    std::optional<TReportFont> Font; // the report's default font when empty
    std::string DataSet;             // master data: the user name of the dataset it iterates
    std::vector<TReportMemo> Memos;
    std::vector<TReportShape> Shapes; // drawn under the memos, from the band's top-left corner
    // A report title with a page of its own (a chart, a summary): the page headers and the data start
    // on the next page.
    bool OwnPage = false;
};

struct TReportPage {
    int PaperSize = 9;         // the platform's paper code; 9 = A4
    double PaperWidth = 210.0; // as printed: portrait or landscape already applied
    double PaperHeight = 297.0;
    bool Landscape = false;
    double LeftMargin = 10.0, TopMargin = 10.0, RightMargin = 10.0, BottomMargin = 10.0;
    int StartPageNumber = 1;

    double BandWidth() const { return PaperWidth - LeftMargin - RightMargin; }
};

struct TReportTemplate {
    std::string Name;
    TReportFont DefaultFont;
    TReportPage Page;
    std::vector<TReportBand> Bands;
    // Document information for exported files.
    std::string Title;
    std::string Creator;
};

} // namespace kalvo
