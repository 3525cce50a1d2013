// A band's vector shapes (what the ABC curve's chart is drawn with) and a title with a page of its
// own: where they land, that the preview and the PDF paint them alike (read back with pdftoppm),
// that the PDF keeps them as vector operators, and that a saved report keeps them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/app/FormatSettings.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportFile.h"
#include "platform/report/ReportRenderer.h"
#include "tests/platform/report/ReportTestSupport.h"

namespace kalvo {
namespace {

constexpr std::uint32_t Blue = 0x2040C0;
constexpr std::uint32_t Red = 0xD02020;
constexpr double Dpi = 254.0; // 10 pixels a millimetre

// Within a step of rounding: the PDF gives colours as fractions of 1.
bool Near(const QColor& seen, std::uint32_t rgb) {
    const QColor want(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
    return std::abs(seen.red() - want.red()) <= 2 && std::abs(seen.green() - want.green()) <= 2 &&
           std::abs(seen.blue() - want.blue()) <= 2;
}

class ReportShapes : public ::testing::Test {
protected:
    void SetUp() override {
        FRows.Rows = {{std::string("um")}, {std::string("dois")}};
        TReportBand title;
        title.Kind = TBandKind::ReportTitle;
        title.Name = "Titulo";
        title.Height = 100;
        title.OwnPage = true;
        // A 40 × 20 mm block 10 mm into the band, and a diagonal over it.
        title.Shapes.push_back(TReportShape::Rect(10, 10, 40, 20, Blue));
        title.Shapes.push_back(TReportShape::Line({{10, 60}, {90, 40}}, 1.0, Red));
        TReportBand header;
        header.Kind = TBandKind::PageHeader;
        header.Name = "Cabecalho";
        header.Height = 6;
        TReportMemo caption;
        caption.Width = 50;
        caption.Height = 6;
        caption.Text = "Nomes";
        header.Memos.push_back(caption);
        TReportBand data;
        data.Kind = TBandKind::MasterData;
        data.Name = "Dados";
        data.Height = 5;
        data.DataSet = "ds";
        TReportMemo name;
        name.Width = 50;
        name.Height = 5;
        name.Text = "[ds.\"Nome\"]";
        data.Memos.push_back(name);
        FTemplate.Bands = {title, header, data};
        TReportEngine(FTemplate, {&FRows}, TFormatSettings::PtBR(), Now()).Prepare(FReport);
    }

    test::TRowsDataSet FRows{"ds", {"Nome"}};
    TReportTemplate FTemplate;
    TPreparedReport FReport;
};

TEST_F(ReportShapes, TheTitleHasItsPageAndItsShapesMoveWithTheBand) {
    ASSERT_EQ(FReport.PageCount(), 2);
    const TPreparedPage& first = FReport.Pages[0];
    ASSERT_EQ(first.Shapes.size(), 2u);
    // The band starts at the margins (10 mm, 10 mm); a rectangle's size does not move.
    EXPECT_FLOAT_EQ(first.Shapes[0].Points[0].X, 20);
    EXPECT_FLOAT_EQ(first.Shapes[0].Points[0].Y, 20);
    EXPECT_FLOAT_EQ(first.Shapes[0].Points[1].X, 40);
    EXPECT_FLOAT_EQ(first.Shapes[1].Points[1].Y, 50);
    EXPECT_TRUE(first.Items.empty()); // no page header under the title
    const TPreparedPage& second = FReport.Pages[1];
    EXPECT_TRUE(second.Shapes.empty());
    ASSERT_EQ(second.Items.size(), 3u);
    EXPECT_EQ(second.Items[0].Text, "Nomes");
    EXPECT_FLOAT_EQ(second.Items[0].BandTop, 10); // the header opens page 2
    EXPECT_EQ(second.PageNumber, 2);
}

TEST_F(ReportShapes, PreviewAndPdfPaintThemAsVectors) {
    QTemporaryDir dir;
    const std::string pdf = dir.filePath("s.pdf").toStdString();
    TReportPdfExport options;
    options.Compressed = false;
    options.Export(FReport, pdf);
    std::stringstream bytes;
    bytes << std::ifstream(pdf, std::ios::binary).rdbuf();
    EXPECT_NE(bytes.str().find(" re f\n"), std::string::npos);
    EXPECT_NE(bytes.str().find(" l\nS\n"), std::string::npos);

    test::RunCommand("pdftoppm -r 254 -f 1 -l 1 -singlefile '" + pdf + "' '" + dir.filePath("s").toStdString() + "'");
    const QImage paper(dir.filePath("s.ppm"));
    const QImage screen = RenderReportPageImage(FReport, 0, Dpi);
    ASSERT_FALSE(paper.isNull());
    for (const QImage& image : {paper, screen}) {
        // Inside the block (20..60 mm across, 20..40 mm down), and just outside it.
        EXPECT_TRUE(Near(image.pixelColor(300, 300), Blue));
        EXPECT_TRUE(Near(image.pixelColor(590, 390), Blue));
        EXPECT_TRUE(Near(image.pixelColor(610, 300), 0xFFFFFF));
        // The line from (20, 70) to (100, 50) mm: its middle at (60, 60), 1 mm wide.
        EXPECT_TRUE(Near(image.pixelColor(600, 600), Red));
        EXPECT_TRUE(Near(image.pixelColor(600, 620), 0xFFFFFF));
    }
}

TEST_F(ReportShapes, ASavedReportKeepsThem) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("s.kvr").toStdString();
    SavePreparedReport(FReport, path);
    const TPreparedReport back = LoadPreparedReport(path);
    ASSERT_EQ(back.Pages.size(), 2u);
    ASSERT_EQ(back.Pages[0].Shapes.size(), 2u);
    EXPECT_EQ(back.Pages[0].Shapes[1].Kind, TShapeKind::Polyline);
    EXPECT_EQ(back.Pages[0].Shapes[1].Color, Red);
    EXPECT_FLOAT_EQ(back.Pages[0].Shapes[1].LineWidth, 1.0f);
    EXPECT_FLOAT_EQ(back.Pages[0].Shapes[1].Points[1].X, 100);
}

} // namespace
} // namespace kalvo
