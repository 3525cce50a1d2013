// The text layout's rules on single memos: figures shrink and keep their aligned edge, other text is
// cut after a whole character, and texts of one band keep apart.
#include <gtest/gtest.h>

#include "ReportTestSupport.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportTextLayout.h"

namespace kalvo {
namespace {

using test::TRowsDataSet;

TReportMemo Memo(double left, double width, std::string text, THAlign align = THAlign::Left) {
    TReportMemo m;
    m.Left = left;
    m.Width = width;
    m.Height = 5;
    m.Text = std::move(text);
    m.HAlign = align;
    m.Font = TReportFont{};
    m.Font->Size = 10;
    return m;
}

TPreparedReport Prepare(std::vector<TReportMemo> memos) {
    TReportTemplate t;
    TReportBand band;
    band.Kind = TBandKind::ReportTitle;
    band.Name = "Title";
    band.Height = 10;
    band.Memos = std::move(memos);
    t.Bands.push_back(band);
    TRowsDataSet ds("ds", {});
    TPreparedReport out;
    TReportEngine(t, {&ds}, TFormatSettings::PtBR(), Now()).Prepare(out);
    return out;
}

TEST(ReportTextLayout, OneMemoTable) {
    struct TCase {
        const char* What;
        TReportMemo Memo;
        double Size;     // points the text prints in
        int Length;      // characters that print
        bool KeepsRight; // right edge on the box's inner right edge (else the left on the inner left)
        bool InsideTheBox;
    };
    const std::string emoji = "AB\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"; // two letters, three pairs
    const TCase cases[] = {
        {"a figure that fits", Memo(0, 40, "1.234,50", THAlign::Right), 10, 8, true, true},
        {"a wide figure shrinks", Memo(0, 15, "12.345.678,90", THAlign::Right), -1, 13, true, true},
        {"a left figure shrinks from its left", Memo(0, 15, "12.345.678,90"), -1, 13, false, true},
        {"below the smallest size it grows left", Memo(50, 6, "12.345.678,90", THAlign::Right), MinFigureSize, 13, true,
         false},
        {"text is cut", Memo(0, 15, "Irmãos Albuquerque & Filhos"), 10, -1, false, true},
        {"a surrogate pair is not split", Memo(0, 6, emoji), 10, -1, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TPreparedReport r = Prepare({c.Memo});
        const TReportTextLayout layout(r);
        const TTextPlacement p = layout.Place(r.Pages[0]).at(0);
        const QString text = r.Pages[0].Items[0].Text;
        const double innerLeft = 10 + c.Memo.Left + MemoGapX, innerRight = 10 + c.Memo.Left + c.Memo.Width - MemoGapX;
        if (c.Size > 0) {
            EXPECT_DOUBLE_EQ(p.Size, c.Size);
        } else {
            EXPECT_LT(p.Size, 10);
            EXPECT_GE(p.Size, MinFigureSize);
        }
        if (c.Length > 0) {
            EXPECT_EQ(p.Length, c.Length);
        } else {
            EXPECT_GT(p.Length, 0);
            EXPECT_LT(p.Length, text.size());
            EXPECT_FALSE(text[p.Length - 1].isHighSurrogate());
            // The cut is the longest whole prefix that fits.
            const TFaceMetrics& face = layout.FaceOf(r.Pages[0].Items[0].Memo);
            EXPECT_GT(face.Width(QStringView(text).left(p.Length + 1), p.Size), innerRight - innerLeft);
        }
        EXPECT_NEAR(c.KeepsRight ? p.X + p.Width : p.X, c.KeepsRight ? innerRight : innerLeft, 1e-6);
        EXPECT_EQ(p.X >= innerLeft - 1e-6 && p.X + p.Width <= innerRight + 1e-6, c.InsideTheBox);
    }
}

TEST(ReportTextLayout, TheLeftOfTwoTouchingTextsMovesLeftFiguresFurtherThanText) {
    struct TCase {
        const char* What;
        std::string Left, Right;
        double Gap;
    };
    const TCase cases[] = {
        {"two figures", "8", "13.333.339,22", FigureGap},
        {"a text and a figure", "Total", "13.333.339,22", NeighbourGap},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // As the list's summary: the right box starts inside the left one.
        const TPreparedReport r =
            Prepare({Memo(100, 30, c.Left, THAlign::Right), Memo(115, 30, c.Right, THAlign::Right)});
        const auto p = TReportTextLayout(r).Place(r.Pages[0]);
        EXPECT_NEAR(p[1].X + p[1].Width, 10 + 145 - MemoGapX, 1e-6); // the right one keeps its place
        EXPECT_NEAR(p[1].X - (p[0].X + p[0].Width), c.Gap, 1e-6);
    }
    // Apart already: nothing moves.
    const TPreparedReport r = Prepare({Memo(100, 30, "8", THAlign::Right), Memo(115, 30, "1,00", THAlign::Right)});
    const auto p = TReportTextLayout(r).Place(r.Pages[0]);
    EXPECT_NEAR(p[0].X + p[0].Width, 10 + 130 - MemoGapX, 1e-6);
}

} // namespace
} // namespace kalvo
