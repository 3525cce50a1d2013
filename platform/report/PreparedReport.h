#pragma once
// The prepared pages of a report as light display lists: each page holds one item per printed memo
// (which memo, where its band printed, its final text). Fonts, frames and geometry live once per memo,
// so a page of a thousand items costs little more than its texts; rendering happens page by page.
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "platform/report/ReportTemplate.h"

namespace kalvo {

// A memo with its geometry resolved against its band (stretch and right alignment applied).
struct TPreparedMemo {
    double Left = 0.0, Top = 0.0, Width = 0.0, Height = 0.0; // Top: within the band
    TReportFont Font;
    THAlign HAlign = THAlign::Left;
    TVAlign VAlign = TVAlign::Top;
    bool AutoWidth = false;
    std::optional<std::uint32_t> FillColor;
    TReportFrame Frame;
};

struct TPreparedItem {
    std::uint32_t Memo = 0; // index into TPreparedReport::Memos
    float BandTop = 0.0f;   // mm from the paper's top edge
    float BandLeft = 0.0f;  // mm from the paper's left edge
    QString Text;
};

struct TPreparedPage {
    double PaperWidth = 210.0, PaperHeight = 297.0;
    int PageNumber = 1;
    std::vector<TPreparedItem> Items;
    std::vector<TReportShape> Shapes; // from the paper's top-left corner, painted before the items
};

struct TPreparedReport {
    std::vector<TPreparedMemo> Memos;
    std::vector<TPreparedPage> Pages;
    std::string Title;
    std::string Creator;

    int PageCount() const { return static_cast<int>(Pages.size()); }
    void Clear() {
        Memos.clear();
        Pages.clear();
    }
};

} // namespace kalvo
