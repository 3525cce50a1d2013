/*
 * Runs small report templates through TReportEngine, and through TReport on top of it, and checks
 * which texts land on which page and at what position. The helpers build a template band by band,
 * fill a one-column dataset named "ds" and flatten a prepared page to its texts in print order, so
 * most tests compare plain string lists. The expected numbers follow from the page geometry of
 * TenMillimetreTemplate, so a change to its margins or band heights changes the page counts and
 * row numbers below. The two Report tests also set the shared application format settings before
 * they prepare anything.
 */
#include <gtest/gtest.h>

#include "ReportTestSupport.h"
#include "platform/app/Application.h"
#include "platform/report/Report.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportErrors.h"

namespace kalvo {
namespace {

using test::TRowsDataSet;

// The text doubles as the memo's name, so it is copied to Name before the move into Text empties
// it. Height is 5, which fits inside the 10 mm bands used by most tests.
TReportMemo TextMemo(std::string text, double left = 0, double width = 50) {
    TReportMemo m;
    m.Name = text;
    m.Left = left;
    m.Width = width;
    m.Height = 5;
    m.Text = std::move(text);
    return m;
}

TReportBand MakeBand(TBandKind kind, std::string name, double height, std::vector<TReportMemo> memos) {
    TReportBand b;
    b.Kind = kind;
    b.Name = std::move(name);
    b.Height = height;
    b.Memos = std::move(memos);
    // Data bands alone are tied to a dataset, and "ds" has to match the name that Numbers gives
    // its rows.
    if (kind == TBandKind::MasterData) b.DataSet = "ds";
    return b;
}

// A4 with 10 mm margins and 10 mm bands: 24 data rows fit under the title and the header of page 1,
// 25 on later pages.
TReportTemplate TenMillimetreTemplate() {
    // The bands are listed out of print order on purpose of position: the engine must place them
    // by kind, not by index. Later tests reach into this list by index: 0 footer, 1 summary, 2
    // data, 3 header, 4 title. With one memo per band, a run adds five memos to the prepared
    // report.
    TReportTemplate t;
    t.Bands.push_back(MakeBand(TBandKind::PageFooter, "Footer", 10, {TextMemo("P[Page#]")}));
    t.Bands.push_back(MakeBand(TBandKind::ReportSummary, "Summary", 10, {TextMemo("S=[SUM(<ds.\"n\">,Data)]")}));
    t.Bands.push_back(MakeBand(TBandKind::MasterData, "Data", 10, {TextMemo("[ds.\"n\"]")}));
    t.Bands.push_back(MakeBand(TBandKind::PageHeader, "Header", 10, {TextMemo("H")}));
    t.Bands.push_back(MakeBand(TBandKind::ReportTitle, "Title", 10, {TextMemo("T")}));
    return t;
}

// The values 1 to count are stored as integers, so their sum is count*(count+1)/2 and prints
// without decimals, as "S=1830" for 60 rows.
TRowsDataSet Numbers(int count) {
    TRowsDataSet ds("ds", {"n"});
    for (int i = 1; i <= count; ++i) ds.Rows.push_back({std::int32_t{i}});
    return ds;
}

TPreparedReport Prepare(const TReportTemplate& t, const IReportDataSet& ds) {
    TPreparedReport out;
    // The regional settings and the preparation moment are passed in as fixed values, so results
    // don't depend on the machine's locale or clock.
    TReportEngine(t, {&ds}, TFormatSettings::PtBR(), EncodeDateTime(2026, 12, 22, 17, 30, 5, 0)).Prepare(out);
    return out;
}

std::vector<std::string> Texts(const TPreparedPage& page) {
    std::vector<std::string> out;
    for (const auto& item : page.Items) out.push_back(item.Text.toStdString());
    return out;
}

TEST(ReportEngine, PrintsTitleOnceHeaderAndFooterOnEveryPageAndRowsInOrder) {
    const TRowsDataSet ds = Numbers(60);
    const TPreparedReport r = Prepare(TenMillimetreTemplate(), ds);
    // 60 rows split as 24 on page 1, 25 on page 2 (rows 25 to 49) and 11 on page 3, where the
    // summary still fits.
    ASSERT_EQ(r.PageCount(), 3);

    std::vector<std::string> expected1 = {"T", "H"};
    for (int i = 1; i <= 24; ++i) expected1.push_back(std::to_string(i));
    expected1.push_back("P1");
    EXPECT_EQ(Texts(r.Pages[0]), expected1);

    const auto page2 = Texts(r.Pages[1]);
    // 27 items are the header, 25 rows and the footer.
    ASSERT_EQ(page2.size(), 27u);
    EXPECT_EQ(page2.front(), "H");
    EXPECT_EQ(page2[1], "25");
    EXPECT_EQ(page2[25], "49");
    EXPECT_EQ(page2.back(), "P2");

    const auto page3 = Texts(r.Pages[2]);
    EXPECT_EQ(page3.front(), "H");
    EXPECT_EQ(page3[1], "50");
    // The footer is the last item of a page, so the summary is the one before it.
    EXPECT_EQ(page3[page3.size() - 2], "S=1830");
    EXPECT_EQ(page3.back(), "P3");

    for (const auto& page : r.Pages) {
        // On page 1 the title comes before the header, which moves the header to item 1 and its
        // top from 10 to 20 mm. The footer top is 297 - 10 - 10 = 277 mm on each page, however few
        // rows stand above it.
        const auto& header = page.Items[page.PageNumber == 1 ? 1 : 0];
        EXPECT_EQ(header.Text.toStdString(), "H");
        EXPECT_FLOAT_EQ(header.BandTop, page.PageNumber == 1 ? 20.0f : 10.0f);
        EXPECT_FLOAT_EQ(page.Items.back().BandTop, 277.0f); // footer on the bottom margin
        EXPECT_FLOAT_EQ(page.Items.back().BandLeft, 10.0f);
    }
}

TEST(ReportEngine, SummaryBreaksToANewPageOnlyWhenItDoesNotFit) {
    struct TCase {
        int Rows;
        int Pages;
        int SummaryPage;
    };
    // The summary takes one row's place. 23 rows leave the 24th place of page 1 free, while 24
    // rows fill it and push the summary to page 2. The second page has 25 places, so 24 + 24 = 48
    // rows still leave one and 49 do not. With no rows there is still one page, with "S=0".
    const TCase cases[] = {{0, 1, 1}, {23, 1, 1}, {24, 2, 2}, {48, 2, 2}, {49, 3, 3}};
    for (const auto& c : cases) {
        const TRowsDataSet ds = Numbers(c.Rows);
        const TPreparedReport r = Prepare(TenMillimetreTemplate(), ds);
        ASSERT_EQ(r.PageCount(), c.Pages) << c.Rows;
        const auto last = Texts(r.Pages[static_cast<std::size_t>(c.SummaryPage - 1)]);
        EXPECT_EQ(last[last.size() - 2], "S=" + std::to_string(c.Rows * (c.Rows + 1) / 2)) << c.Rows;
        if (c.Rows == 24) {
            EXPECT_EQ(Texts(r.Pages[1]), (std::vector<std::string>{"H", "S=300", "P2"}));
        }
    }
}

// Alignment replaces the stored position. The band is 210 - 15 - 5 = 190 mm wide, so the stretched
// memo becomes left 0 and width 190 whatever its own 40 and 10 say, and the right-aligned one
// starts at 190 - 35 = 155. Memo positions count from the band's left edge; the page margin is
// kept apart in BandLeft.
TEST(ReportEngine, ResolvesStretchedAndRightAlignedMemosAgainstTheBand) {
    TReportTemplate t;
    t.Page.LeftMargin = 15;
    t.Page.RightMargin = 5; // band width 190
    TReportMemo wide = TextMemo("wide", 40, 10);
    wide.Align = TMemoAlign::Width;
    TReportMemo right = TextMemo("right", 40, 35);
    right.Align = TMemoAlign::Right;
    TReportMemo placed = TextMemo("placed", 12.5, 20);
    t.Bands.push_back(MakeBand(TBandKind::ReportTitle, "Title", 6, {wide, right, placed}));
    const TRowsDataSet ds = Numbers(0);
    const TPreparedReport r = Prepare(t, ds);
    ASSERT_EQ(r.Memos.size(), 3u);
    EXPECT_DOUBLE_EQ(r.Memos[0].Left, 0);
    EXPECT_DOUBLE_EQ(r.Memos[0].Width, 190);
    EXPECT_DOUBLE_EQ(r.Memos[1].Left, 155);
    EXPECT_DOUBLE_EQ(r.Memos[2].Left, 12.5);
    EXPECT_FLOAT_EQ(r.Pages[0].Items[0].BandLeft, 15.0f);
}

TEST(ReportEngine, EmptyMemosPrintOnlyWhenTheyDrawAFrame) {
    TReportTemplate t;
    TReportMemo blank = TextMemo("");
    TReportMemo rule = TextMemo("");
    rule.Frame.BottomWidth = 2;
    TReportMemo nullField = TextMemo("[ds.\"n\"]");
    // The three memos all come out with empty text, the last because its field is null. The one
    // item left refers to memo 1, so memo indexes also count the memos that printed nothing.
    t.Bands.push_back(MakeBand(TBandKind::MasterData, "Data", 5, {blank, rule, nullField}));
    TRowsDataSet ds("ds", {"n"});
    ds.Rows.push_back({TValue{}});
    const TPreparedReport r = Prepare(t, ds);
    ASSERT_EQ(r.Pages[0].Items.size(), 1u);
    EXPECT_EQ(r.Pages[0].Items[0].Memo, 1u);
}

TEST(ReportEngine, ABandTallerThanThePagePrintsInsteadOfOpeningPagesForever) {
    TReportTemplate t;
    // A 400 mm band can't fit the 277 mm between the margins even on a fresh page. The engine must
    // then print it anyway, which gives one page per row, instead of breaking again in search of
    // room.
    t.Bands.push_back(MakeBand(TBandKind::MasterData, "Data", 400, {TextMemo("[ds.\"n\"]")}));
    const TRowsDataSet ds = Numbers(3);
    EXPECT_EQ(Prepare(t, ds).PageCount(), 3);
}

TEST(ReportEngine, ReportsTemplateFaultsAndLeavesEarlierPagesAlone) {
    struct TCase {
        const char* What;
        std::function<void(TReportTemplate&)> Break;
        int Rows;
    };
    // Rows tells when a fault has to show. The cases with 0 rows must be rejected although no data
    // line prints, while the unknown field needs a row to be looked up. Numeric formats are
    // percent patterns, so "#,##0.00" is refused.
    const TCase cases[] = {
        {"band over an unknown dataset", [](TReportTemplate& t) { t.Bands[2].DataSet = "other"; }, 1},
        {"memo over an unknown dataset", [](TReportTemplate& t) { t.Bands[3].Memos[0].Text = "[other.\"n\"]"; }, 0},
        {"sum over an unknown band", [](TReportTemplate& t) { t.Bands[1].Memos[0].Text = "[SUM(<ds.\"n\">,Nada)]"; },
         0},
        {"unknown field with rows", [](TReportTemplate& t) { t.Bands[2].Memos[0].Text = "[ds.\"x\"]"; }, 1},
        {"bad display format",
         [](TReportTemplate& t) {
             t.Bands[2].Memos[0].DisplayFormat = {TDisplayKind::Numeric, "#,##0.00"};
         },
         0},
    };
    const TRowsDataSet good = Numbers(2);
    for (const auto& c : cases) {
        // The report already holds one good page from 2 rows, so a failed run has something it
        // could damage.
        TPreparedReport out = Prepare(TenMillimetreTemplate(), good);
        const auto before = Texts(out.Pages[0]);
        TReportTemplate t = TenMillimetreTemplate();
        c.Break(t);
        const TRowsDataSet ds = Numbers(c.Rows);
        // The engine is built outside EXPECT_THROW, so the error has to come from Prepare itself.
        TReportEngine engine(t, {&ds}, TFormatSettings::PtBR(), Now());
        EXPECT_THROW(engine.Prepare(out), EReportError) << c.What;
        ASSERT_EQ(out.PageCount(), 1) << c.What;
        EXPECT_EQ(Texts(out.Pages[0]), before) << c.What;
        // Five memos are those of the good run: the failed run may leave neither pages nor memos
        // behind.
        EXPECT_EQ(out.Memos.size(), 5u) << c.What;
    }
    // A field the view lacks matters only when a row prints it.
    TReportTemplate t = TenMillimetreTemplate();
    t.Bands[2].Memos[0].Text = "[ds.\"x\"]";
    const TRowsDataSet none = Numbers(0);
    EXPECT_EQ(Prepare(t, none).PageCount(), 1);
}

TEST(Report, ClearLastReportDropsEarlierPagesAndAppendingRestartsPageNumbers) {
    Application().FormatSettings = TFormatSettings::PtBR();
    TRowsDataSet ds = Numbers(30);
    TReport report("r");
    report.Template = TenMillimetreTemplate();
    report.AddDataSet(ds);
    // 30 rows give 24 on page 1 and 6 on page 2, followed by the summary.
    report.PrepareReport(true);
    ASSERT_EQ(report.PreparedPages().PageCount(), 2);

    // The dataset is changed in place after AddDataSet, and the next preparation must print the
    // new rows.
    ds = Numbers(3);
    report.PrepareReport(false);
    const auto& appended = report.PreparedPages();
    ASSERT_EQ(appended.PageCount(), 3);
    EXPECT_EQ(appended.Pages[2].PageNumber, 1);
    EXPECT_EQ(Texts(appended.Pages[2]), (std::vector<std::string>{"T", "H", "1", "2", "3", "S=6", "P1"}));
    // Items of the appended run point at memos of their own run.
    EXPECT_EQ(appended.Memos.size(), 10u);
    // Both runs share one memo list, with 0 to 4 from the first and 5 to 9 from the second. An
    // appended item with an index below 5 would be drawn with a memo of the earlier run.
    EXPECT_GE(appended.Pages[2].Items[0].Memo, 5u);

    report.PrepareReport(true);
    ASSERT_EQ(report.PreparedPages().PageCount(), 1);
    EXPECT_EQ(report.PreparedPages().Memos.size(), 5u);
}

TEST(Report, DateAndTimePrintThePreparationMomentInShortRegionalFormats) {
    Application().FormatSettings = TFormatSettings::PtBR();
    TRowsDataSet ds = Numbers(0);
    TReport report;
    report.Template.Bands.push_back(MakeBand(TBandKind::PageFooter, "Footer", 7, {TextMemo("[Date] [Time]")}));
    report.AddDataSet(ds);
    // The replaced clock makes the output predictable. Day and month differ (4 March), so a
    // swapped order would show, and the 7 seconds are dropped by the short time format.
    report.Clock = [] { return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0); };
    report.PrepareReport();
    EXPECT_EQ(Texts(report.PreparedPages().Pages[0]), (std::vector<std::string>{"04/03/2026 05:06"}));
}

} // namespace
} // namespace kalvo
