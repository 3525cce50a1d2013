// Painting prepared pages: what lands on the paper (images), in PDF files, and in the preview.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QTimer>

#include "ReportTestSupport.h"
#include "platform/app/Application.h"
#include "platform/report/Report.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportRenderer.h"

namespace kalvo {
namespace {

using test::PdfPageCount;
using test::PdfText;
using test::TRowsDataSet;

constexpr double Dpi = 254.0; // 10 pixels per millimetre
// Truncates toward zero, so a millimetre edge maps to the pixel that starts there: 15.5 mm gives
// 155.
int Px(double mm) { return static_cast<int>(mm * Dpi / 25.4); }

// Mid-grey is the limit, so the faint outer pixels of an antialiased edge don't count as ink.
bool IsInk(QRgb c) { return qGray(c) < 128; }

// Dark pixels in the rectangle (millimetres).
int InkIn(const QImage& image, double left, double top, double right, double bottom) {
    int n = 0;
    // The rectangle is clamped to the image and excludes its right and bottom edges, so
    // neighbouring rectangles share no pixel. A null image or an empty rectangle counts 0.
    for (int y = std::max(0, Px(top)); y < std::min(image.height(), Px(bottom)); ++y)
        for (int x = std::max(0, Px(left)); x < std::min(image.width(), Px(right)); ++x)
            if (IsInk(image.pixel(x, y))) ++n;
    return n;
}

TReportMemo Memo(double left, double top, double width, double height, std::string text) {
    TReportMemo m;
    m.Left = left;
    m.Top = top;
    m.Width = width;
    m.Height = height;
    m.Text = std::move(text);
    return m;
}

// A title band prints without any data rows, so the empty dataset still yields the page the tests
// paint. With the default 10 mm margins, a memo at (0, 0) lands at (10, 10) on the paper.
TPreparedReport PrepareOne(std::vector<TReportMemo> memos, double bandHeight = 20) {
    TReportTemplate t;
    TReportBand band;
    band.Kind = TBandKind::ReportTitle;
    band.Name = "Title";
    band.Height = bandHeight;
    band.Memos = std::move(memos);
    t.Bands.push_back(band);
    TRowsDataSet ds("ds", {});
    TPreparedReport out;
    TReportEngine(t, {&ds}, TFormatSettings::PtBR(), Now()).Prepare(out);
    return out;
}

TEST(ReportRender, AFrameWiderThanTheBandRunsToThePapersEdge) {
    // As the stock list's header rule: 277 mm from the left margin, so 67 mm past the right one.
    TReportMemo rule = Memo(0, 0, 277, 6, "");
    // The memo has no text and no other frame side, so any ink on the page belongs to this line.
    rule.Frame.BottomWidth = 2;
    const QImage page = RenderReportPageImage(PrepareOne({rule}), 0, Dpi);
    ASSERT_EQ(page.width(), Px(210));
    const double lineY = 10 + 6; // top margin + memo height
    EXPECT_GT(InkIn(page, 10, lineY - 0.5, 200, lineY + 0.5), 0);
    // The strip is 100 pixels wide, so a line one pixel thick passes only if it covers more than
    // 90 of them, almost up to the paper's edge.
    EXPECT_GT(InkIn(page, 200, lineY - 0.5, 210, lineY + 0.5), Px(9)); // beyond the right margin
    EXPECT_EQ(InkIn(page, 0, lineY - 0.5, 9.9, lineY + 0.5), 0);       // starts at the left margin
    EXPECT_EQ(InkIn(page, 0, 0, 210, lineY - 1), 0);                   // nothing but the line
}

TEST(ReportRender, OverflowingTextIsCutToItsBoxButAutoWidthTextGrows) {
    // Sixty wide letters are far longer than the 20 mm boxes, so both memos overflow and only
    // AutoWidth tells them apart.
    const std::string longText(60, 'W');
    TReportMemo clipped = Memo(0, 0, 20, 6, longText);
    TReportMemo grows = Memo(0, 10, 20, 6, longText);
    grows.AutoWidth = true;
    const QImage page = RenderReportPageImage(PrepareOne({clipped, grows}), 0, Dpi);
    // Band at 10 mm from the paper's edges.
    EXPECT_GT(InkIn(page, 10, 10, 30, 16), 0);
    // Looks from the box's right edge (10 + 20 mm) to the paper's edge: a single letter running
    // over would show here.
    EXPECT_EQ(InkIn(page, 30, 10, 210, 16), 0);
    EXPECT_GT(InkIn(page, 30, 20, 210, 26), 0);
}

TEST(ReportRender, AlignsTextWithinItsBox) {
    struct TCase {
        THAlign Align;
        double InkLeft, InkRight; // where the ink must be, mm from the paper's edge
    };
    // The box covers 10 to 150 mm on the paper, with its middle at 80. Each window is much
    // narrower than the box, so text aligned the wrong way falls outside it.
    const TCase cases[] = {{THAlign::Left, 10, 40}, {THAlign::Center, 60, 90}, {THAlign::Right, 110, 150}};
    for (const auto& c : cases) {
        TReportMemo m = Memo(0, 0, 140, 8, "MMMMMM");
        m.HAlign = c.Align;
        m.VAlign = TVAlign::Center;
        const QImage page = RenderReportPageImage(PrepareOne({m}), 0, Dpi);
        const int all = InkIn(page, 0, 0, 210, 297);
        ASSERT_GT(all, 0);
        // Comparing with the ink of the whole page proves both that the text is in the window and
        // that none of it is elsewhere.
        EXPECT_EQ(InkIn(page, c.InkLeft, 10, c.InkRight, 18), all) << static_cast<int>(c.Align);
    }
}

TEST(ReportRender, PdfHasOnePagePerPreparedPageAtItsPaperSize) {
    QTemporaryDir dir;
    TRowsDataSet ds("ds", {"n"});
    // At six bands a page, 16 pages take rows 0 to 95 and the 17th takes 96 to 99, which is why
    // the last row is looked for there.
    for (int i = 0; i < 100; ++i) ds.Rows.push_back({std::int32_t{i}});
    TReport report;
    TReportBand data;
    data.Kind = TBandKind::MasterData;
    data.Name = "Data";
    data.DataSet = "ds";
    data.Height = 30;
    data.Memos.push_back(Memo(0, 0, 50, 6, "linha [ds.\"n\"]"));
    report.Template.Bands.push_back(data);
    report.Template.Page.PaperWidth = 297;
    report.Template.Page.PaperHeight = 210;
    report.Template.Title = "T";
    report.AddDataSet(ds);
    report.PrepareReport();
    const int pages = report.PreparedPages().PageCount();
    ASSERT_EQ(pages, 17); // 6 bands of 30 mm on 190 mm of landscape A4
    const std::string path = dir.filePath("l.pdf").toStdString();
    report.ExportPdf(path);
    EXPECT_EQ(PdfPageCount(path), pages);
    // Points are 1/72 inch: 297 / 25.4 * 72 = 841.89 and 210 / 25.4 * 72 = 595.276.
    EXPECT_EQ(test::PdfInfo(path, "Page size"), "841.89 x 595.276 pts (A4)");
    EXPECT_NE(PdfText(path, 17).find("linha 99"), std::string::npos);
}

TEST(ReportRender, ACancelledExportLeavesNoFile) {
    QTemporaryDir dir;
    TPreparedReport r = PrepareOne({Memo(0, 0, 50, 6, "x")});
    // A second page leaves the export with work to do when the callback stops it after the first.
    r.Pages.push_back(r.Pages[0]);
    const std::string path = dir.filePath("c.pdf").toStdString();
    int calls = 0;
    TReportPdfExport().Export(r, path, [&](int done, int total) {
        ++calls;
        EXPECT_EQ(total, 2);
        // Returns false once a page is done. Exactly one call in total means that progress is
        // first reported after a page, not at 0, and that the export stops at the first false.
        return done < 1;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}

class ReportPreviewTest : public ::testing::Test {
protected:
    // 500 rows of 5 mm fill nine pages of 55 and leave rows 495 to 499 for the tenth. The tests
    // below rely on these numbers.
    void SetUp() override {
        Application().FormatSettings = TFormatSettings::PtBR();
        for (int i = 0; i < 500; ++i) FRows.Rows.push_back({std::int32_t{i}});
        TReportBand data;
        data.Kind = TBandKind::MasterData;
        data.Name = "Data";
        data.DataSet = "ds";
        data.Height = 5;
        data.Memos.push_back(Memo(0, 0, 50, 5, "[ds.\"n\"]"));
        FReport.Template.Bands.push_back(data);
        // The report reads FRows again on each run, so a test can change the rows between two
        // runs.
        FReport.AddDataSet(FRows);
        FReport.SetPdfExport(&FExport);
        FExport.ShowProgress = false;
    }
    TRowsDataSet FRows{"ds", {"n"}};
    TReport FReport;
    TReportPdfExport FExport;
};

// Painting is lazy: RenderCount moves only when PageImage is asked for a page or zoom it doesn't
// hold yet. Moving between pages costs nothing by itself.
TEST_F(ReportPreviewTest, OpensAtFullSizeAndPaintsOnlyThePagesShown) {
    FReport.PrepareReport();
    ASSERT_EQ(FReport.PreparedPages().PageCount(), 10); // 55 rows of 5 mm per page
    TReportPreview preview(FReport);
    EXPECT_DOUBLE_EQ(preview.Zoom(), 1.0);
    EXPECT_EQ(preview.PageIndex(), 0);
    EXPECT_EQ(preview.RenderCount(), 0);

    const QImage& first = preview.PageImage();
    // At zoom 1.0 a paper millimetre takes its true size at the screen's logical resolution: about
    // 794 pixels for 210 mm at 96 dpi. The tolerance covers rounding to whole pixels.
    EXPECT_NEAR(first.width(), 210.0 / 25.4 * preview.logicalDpiX(), 1.0);
    preview.PageImage();
    EXPECT_EQ(preview.RenderCount(), 1);

    preview.LastPage();
    EXPECT_EQ(preview.PageIndex(), 9);
    // Moves beyond either end stop at the nearest page: next from page 9 stays there, and -3
    // becomes 0.
    preview.NextPage();
    EXPECT_EQ(preview.PageIndex(), 9);
    preview.GoToPage(-3);
    EXPECT_EQ(preview.PageIndex(), 0);
    preview.GoToPage(4);
    preview.SetZoom(2.0);
    EXPECT_NEAR(preview.PageImage().width(), 2 * 210.0 / 25.4 * preview.logicalDpiX(), 1.0);
    // One rendering for the first page and one for page 4 at double zoom. The pages passed on the
    // way and page 4 at the old zoom were not painted.
    EXPECT_EQ(preview.RenderCount(), 2);
}

TEST_F(ReportPreviewTest, ShowReportDiscardsThePagesOfTheRunBefore) {
    std::vector<int> seen;
    FReport.OnPreview = [&](TReportPreview& p) {
        // The timer fires only once an event loop runs, so the count is read while the preview is
        // open. reject() then closes it and lets ShowReport return. With p as context, the timer
        // is dropped if the preview goes first.
        QTimer::singleShot(0, &p, [&seen, &p] {
            seen.push_back(p.PageCount());
            p.reject();
        });
    };
    FReport.ShowReport(true);
    FRows.Rows.resize(60);
    FReport.ShowReport(true);
    // 60 rows need two pages (55 + 5). Pages kept from the first run would add to that count.
    EXPECT_EQ(seen, (std::vector<int>{10, 2}));
}

TEST_F(ReportPreviewTest, PageSetupPreparesAgainOnTheNewPaper) {
    FReport.PrepareReport();
    TReportPreview preview(FReport);
    preview.LastPage();
    // 210 mm less two 10 mm margins leaves 190 mm, or 38 rows, and 500 rows then need 14 pages.
    // The preview goes back to the first page, since the old index belongs to another page
    // division.
    preview.ApplyPageLayout(297, 210, 10, 10, 10, 10); // landscape: 38 rows a page
    EXPECT_EQ(preview.PageIndex(), 0);
    EXPECT_EQ(preview.PageCount(), 14);
    EXPECT_GT(preview.PageImage().width(), preview.PageImage().height());
}

TEST_F(ReportPreviewTest, ExportsThePreparedPages) {
    QTemporaryDir dir;
    FReport.PrepareReport();
    TReportPreview preview(FReport);
    EXPECT_TRUE(preview.ExportPdfAction()->isEnabled());
    const std::string path = dir.filePath("p.pdf").toStdString();
    ASSERT_TRUE(preview.ExportPdfTo(path));
    EXPECT_EQ(PdfPageCount(path), 10);
    EXPECT_NE(PdfText(path, 10).find("499"), std::string::npos);
}

} // namespace
} // namespace kalvo

namespace kalvo {
namespace {

// The page as poppler paints it, at 10 pixels per millimetre.
QImage PdfPageImage(const std::string& pdf, const QString& stem) {
    // With -singlefile the tool adds no page number to the name, so the result is the stem plus
    // ".pgm". If the tool fails, the image comes back null, which the caller checks.
    test::RunCommand("pdftoppm -r 254 -gray -f 1 -l 1 -singlefile '" + pdf + "' '" + stem.toStdString() + "'");
    return QImage(stem + ".pgm");
}

TEST(ReportPdf, PaintsFramesAndCutsTextAsThePreviewDoes) {
    QTemporaryDir dir;
    TReportMemo rule = Memo(0, 0, 277, 6, "");
    rule.Frame.BottomWidth = 2;
    TReportMemo clipped = Memo(0, 10, 20, 6, std::string(60, 'W'));
    TReportMemo right = Memo(0, 20, 190, 6, "fim");
    right.HAlign = THAlign::Right;
    // The lowest memo ends at 26 mm, past the default band height of 20.
    const TPreparedReport r = PrepareOne({rule, clipped, right}, 40);
    const std::string path = dir.filePath("f.pdf").toStdString();
    TReportPdfExport().Export(r, path);
    const QImage pdf = PdfPageImage(path, dir.filePath("f"));
    const QImage preview = RenderReportPageImage(r, 0, Dpi);
    ASSERT_FALSE(pdf.isNull());
    ASSERT_NEAR(pdf.width(), preview.width(), 1);
    ASSERT_NEAR(pdf.height(), preview.height(), 1);
    struct TRegion {
        const char* What;
        double Left, Top, Right, Bottom;
        bool Ink;
    };
    // Paper positions: the band starts at (10, 10), so the rule lies at 16 mm and the texts at 20
    // and 30. Rectangles that must stay empty stop 0.2 mm short of the ink, because the two
    // painters may blur an edge differently.
    const TRegion regions[] = {
        {"rule inside the band", 10, 15.5, 200, 16.5, true},
        {"rule past the right margin", 200.5, 15.5, 210, 16.5, true},
        {"left of the rule", 0, 15.5, 9.8, 16.5, false},
        {"cut text inside its box", 10, 20, 30, 26, true},
        {"cut text beyond its box", 30.2, 20, 210, 26, false},
        {"right-aligned text near the band's right edge", 190, 30, 200, 36, true},
        {"right-aligned text past the band", 200.2, 30, 210, 36, false},
    };
    for (const auto& g : regions) {
        EXPECT_EQ(InkIn(pdf, g.Left, g.Top, g.Right, g.Bottom) > 0, g.Ink) << "pdf: " << g.What;
        EXPECT_EQ(InkIn(preview, g.Left, g.Top, g.Right, g.Bottom) > 0, g.Ink) << "preview: " << g.What;
    }
}

TEST(ReportPdf, KeepsCodePage1252TextAndEscapesPdfDelimiters) {
    QTemporaryDir dir;
    // Parentheses and the backslash have a meaning in PDF strings and must be escaped. The euro
    // sign and the dash are in code page 1252 but not in Latin-1, so they catch a mix-up of the
    // two.
    const TPreparedReport r = PrepareOne({Memo(0, 0, 190, 6, "Preço (R$) \\ 10€ – ação"), Memo(0, 8, 190, 6, "Ωmega")});
    const std::string path = dir.filePath("t.pdf").toStdString();
    TReportPdfExport options;
    options.Title = "Relatório";
    options.Creator = "Kalvo (teste)";
    options.Export(r, path);
    const std::string text = PdfText(path);
    EXPECT_NE(text.find("Preço (R$) \\ 10€ – ação"), std::string::npos) << text;
    EXPECT_NE(text.find("?mega"), std::string::npos) << text; // outside the code page
    EXPECT_EQ(test::PdfInfo(path, "Title"), "Relatório");
    EXPECT_EQ(test::PdfInfo(path, "Creator"), "Kalvo (teste)");
}

TEST(ReportPdf, WritesEveryPageWithOrWithoutCompression) {
    QTemporaryDir dir;
    TPreparedReport r = PrepareOne({Memo(0, 0, 50, 6, "página")});
    for (int i = 0; i < 70; ++i) r.Pages.push_back(r.Pages[0]); // more pages than one batch of workers
    for (bool compressed : {true, false}) {
        const std::string path = dir.filePath(compressed ? "c.pdf" : "u.pdf").toStdString();
        TReportPdfExport options;
        options.Compressed = compressed;
        options.Export(r, path);
        EXPECT_EQ(PdfPageCount(path), 71) << compressed;
        EXPECT_EQ(test::CountOf(PdfText(path), "página"), 71) << compressed;
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The text operator is readable in the raw bytes only if the page streams are
        // uncompressed. The viewer preferences must be readable in both files; they ask viewers
        // not to scale the page when printing.
        EXPECT_EQ(bytes.contains(") Tj ET"), !compressed);
        EXPECT_TRUE(bytes.contains("/ViewerPreferences << /PrintScaling /None >>"));
    }
}

} // namespace
} // namespace kalvo

namespace kalvo {
namespace {

// The print path on a real QPrinter; its PDF output stands in for the paper.
TEST_F(ReportPreviewTest, PrintsThePagesOfThePrintersRange) {
    QTemporaryDir dir;
    FReport.PrepareReport();
    struct TCase {
        int From, To;
        int Pages;
        const char* FirstLine;
    };
    // Without a range all ten pages print. Page 3 starts at row 2 * 55 = 110, and a range past the
    // end is cut to page 10, which starts at row 9 * 55 = 495.
    const TCase cases[] = {{0, 0, 10, "0"}, {3, 4, 2, "110"}, {10, 99, 1, "495"}};
    for (const auto& c : cases) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString file = dir.filePath(QString("print%1.pdf").arg(c.From));
        printer.setOutputFileName(file);
        if (c.From > 0) printer.setFromTo(c.From, c.To);
        ASSERT_TRUE(FReport.Print(printer));
        EXPECT_EQ(PdfPageCount(file.toStdString()), c.Pages) << c.From;
        const std::string text = PdfText(file.toStdString(), 1);
        // The layout mode of pdftotext puts blanks and empty lines before the first row, so they
        // are skipped before the line is compared.
        const auto start = text.find_first_not_of(" \n");
        ASSERT_NE(start, std::string::npos) << c.From;
        EXPECT_EQ(text.substr(start, text.find('\n', start) - start), c.FirstLine) << c.From;
    }
}

} // namespace
} // namespace kalvo
