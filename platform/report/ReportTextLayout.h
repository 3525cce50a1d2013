#pragma once
// Where each memo's text lands on the paper, decided once for every device: the preview, the printer
// and the PDF writer all draw the placements this layout computes, with the same face metrics, so a
// figure that fits on screen fits on paper and a cut text is cut after the same character.
//
// The rules, in order:
//  - a figure (digits with their separators and sign) wider than its box is set in a smaller size until
//    it fits, down to MinFigureSize (about 6 pt); below that it keeps its alignment edge and grows over the free
//    space beside it. A figure never loses a digit;
//  - any other text wider than its box is cut after the last whole character that fits;
//  - two texts of one band never come closer than NeighbourGap (two figures than FigureGap): the left
//    one moves left (the right one keeps its place), so sums printed side by side stay apart and
//    readable.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "platform/report/PreparedReport.h"

namespace kalvo {

// Small enough for 999.999.999,99 in the list's value column, still legible.
inline constexpr double MinFigureSize = 5.5; // points
inline constexpr double NeighbourGap = 1.0;  // mm between the texts of one band
// Between two figures, more: two numbers a blank apart read as one ("8 13.333.339,22").
inline constexpr double FigureGap = 3.0;
// Memo text keeps a gap to its box: 2 screen pixels across, 1 down.
inline constexpr double MemoGapX = 2.0 * 25.4 / 96.0; // mm
inline constexpr double MemoGapY = 1.0 * 25.4 / 96.0;

// The code page 1252 byte of a character; '?' when the code page has none.
unsigned char ToWinAnsi(char16_t u);
// The character of a code page 1252 byte; 0 where the code page leaves the byte undefined.
char16_t FromWinAnsi(unsigned char b);

// One of the standard faces (sans, serif, mono; bold and italic), with its advances per point of size,
// in millimetres, indexed by code page 1252 byte. Taken from the metric-compatible face installed here
// (Liberation for Arial, Times New Roman and Courier New), unhinted.
struct TFaceMetrics {
    std::string PdfName; // the standard PDF font
    QString Family;      // the face the screen and the printer draw with
    bool Bold = false, Italic = false;
    std::array<double, 256> Advance{};
    double Ascent = 0.0, Descent = 0.0; // mm per point

    double Width(QStringView text, double size) const; // mm
};

struct TTextPlacement {
    double X = 0.0;        // mm from the paper's left edge to the text's start
    double Baseline = 0.0; // mm from the paper's top edge
    double Width = 0.0;    // mm
    double Size = 0.0;     // points
    int Length = 0;        // leading characters of the item's text that print; 0 prints nothing
};

class TReportTextLayout {
public:
    // Measures the faces the report's memos use; fonts are measured, so a QGuiApplication must exist.
    explicit TReportTextLayout(const TPreparedReport& report);

    const std::vector<TFaceMetrics>& Faces() const { return FFaces; }
    int FaceIndexOf(std::uint32_t memo) const { return FMemoFace[memo]; }
    const TFaceMetrics& FaceOf(std::uint32_t memo) const { return FFaces[static_cast<std::size_t>(FMemoFace[memo])]; }

    // One placement per item of the page, in item order. Safe to call from several threads.
    std::vector<TTextPlacement> Place(const TPreparedPage& page) const;

private:
    const TPreparedReport& FReport;
    std::vector<TFaceMetrics> FFaces;
    std::vector<int> FMemoFace;
};

// True for a text that reads as a figure: digits, separators, blanks and signs only, with a digit.
bool IsFigureText(QStringView text);

} // namespace kalvo
