// The stock list as the reader holds it: large figures, long makers and the totals, looked at as ink
// on the page the preview paints, on the page the printer gets and on the PDF page poppler paints.
#include <gtest/gtest.h>

#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <vector>

#include "ReportTestSupport.h"
#include "platform/app/Application.h"
#include "platform/report/Report.h"
#include "platform/report/ReportRenderer.h"
#include "platform/report/ReportTextLayout.h"
#include "screen/StockReport.h"

namespace kalvo {
namespace {

using test::TRowsDataSet;

constexpr double Dpi = 254.0; // 10 pixels per millimetre
constexpr double PxPerMm = Dpi / 25.4;
int Px(double mm) { return static_cast<int>(mm * PxPerMm); }

bool IsInk(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

// The ink of a rectangle of the page (millimetres): its horizontal extent and its glyphs, one
// 8-connected blob each (a digit, a point, a comma).
struct TInk {
    double Left = 1e9, Right = -1e9; // mm; Left > Right when there is no ink
    int Blobs = 0;
    bool Any() const { return Left <= Right; }
};

TInk InkOf(const QImage& image, double left, double top, double right, double bottom) {
    const int x0 = std::max(0, Px(left)), x1 = std::min(image.width(), Px(right));
    const int y0 = std::max(0, Px(top)), y1 = std::min(image.height(), Px(bottom));
    TInk ink;
    if (x1 <= x0 || y1 <= y0) return ink;
    const int w = x1 - x0, h = y1 - y0;
    std::vector<char> seen(static_cast<std::size_t>(w * h), 0);
    std::vector<std::pair<int, int>> stack;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (!IsInk(image, x, y) || seen[static_cast<std::size_t>((y - y0) * w + x - x0)]) continue;
            ++ink.Blobs;
            stack.push_back({x, y});
            seen[static_cast<std::size_t>((y - y0) * w + x - x0)] = 1;
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                ink.Left = std::min(ink.Left, cx / PxPerMm);
                ink.Right = std::max(ink.Right, (cx + 1) / PxPerMm);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        if (nx < x0 || nx >= x1 || ny < y0 || ny >= y1) continue;
                        char& s = seen[static_cast<std::size_t>((ny - y0) * w + nx - x0)];
                        if (s || !IsInk(image, nx, ny)) continue;
                        s = 1;
                        stack.push_back({nx, ny});
                    }
            }
        }
    return ink;
}

// The widest run of ink-free columns between the first and the last ink of a rectangle: where it
// starts and how wide it is (mm).
std::pair<double, double> WidestGap(const QImage& image, double left, double top, double right, double bottom) {
    std::vector<bool> inked;
    for (int x = Px(left); x < Px(right); ++x) {
        bool any = false;
        for (int y = Px(top); y < Px(bottom) && !any; ++y) any = IsInk(image, x, y);
        inked.push_back(any);
    }
    const auto first = std::find(inked.begin(), inked.end(), true);
    const auto last = std::find(inked.rbegin(), inked.rend(), true).base();
    int bestStart = 0, best = 0;
    for (auto it = first; it < last;) {
        const auto end = std::find(it, last, true);
        if (end - it > best) {
            best = static_cast<int>(end - it);
            bestStart = static_cast<int>(it - inked.begin());
        }
        it = std::find(end, last, false);
    }
    return {left + bestStart / PxPerMm, best / PxPerMm};
}

// Characters that print as one blob each: digits, points and commas (no blanks in figures).
int GlyphsOf(const std::string& figure) {
    return static_cast<int>(std::count_if(figure.begin(), figure.end(), [](char c) { return c != ' '; }));
}

struct TRow {
    std::int32_t Estoque;
    double Total;
    const char* Fabricante;
    const char* TotalText; // as the list prints it
};

// From the smallest value to the largest the screen can hold, and makers of the database's 30 characters.
const TRow Rows[] = {
    {1, 0.01, "ACME", "0,01"},
    {0, 9.99, "Irmãos Albuquerque &", "9,99"},
    {12, 1234.5, "Móveis Esperança Ltd", "1.234,50"},
    {-3, 99999.99, "Móveis Esperança Ltda e Filhos", "99.999,99"},
    {123, 1234567.89, "Irmãos Albuquerque & Cia Ltda.", "1.234.567,89"},
    {4567, 12345678.90, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", "12.345.678,90"},
    {99999, 123456789.01, "Fábrica de Parafusos Ltda (SP)", "123.456.789,01"},
    {1234567, 999999999.99, "Distribuidora Nacional de Aço", "999.999.999,99"},
};

class StockPrintFit : public ::testing::Test {
protected:
    void SetUp() override {
        Application().FormatSettings = TFormatSettings::PtBR();
        FReport.Template = StockReportTemplate();
        FReport.AddDataSet(FRows);
    }

    void AddRow(std::int32_t code, const TRow& r) {
        FRows.Rows.push_back({code, std::string("PRODUTO ") + std::to_string(code), std::string("TIPO"),
                              std::string(r.Fabricante), std::string("AZ"), r.Estoque, r.Total});
    }

    // The prepared memo index of a template memo: the engine numbers memos in template order.
    std::uint32_t MemoIndex(const std::string& name) const {
        std::uint32_t i = 0;
        for (const auto& band : FReport.Template.Bands)
            for (const auto& memo : band.Memos) {
                if (memo.Name == name) return i;
                ++i;
            }
        ADD_FAILURE() << name;
        return 0;
    }
    // Band tops (mm from the paper's top) of the items of one memo on a page.
    std::vector<double> TopsOf(int page, const std::string& memo) const {
        std::vector<double> tops;
        const std::uint32_t index = MemoIndex(memo);
        for (const auto& item : FReport.PreparedPages().Pages[static_cast<std::size_t>(page)].Items)
            if (item.Memo == index) tops.push_back(item.BandTop);
        return tops;
    }

    // The page painted three ways: by the preview, by the printer and by the PDF writer.
    std::vector<std::pair<std::string, QImage>> Pictures(int page) {
        std::vector<std::pair<std::string, QImage>> out;
        out.emplace_back("preview", RenderReportPageImage(FReport.PreparedPages(), page, Dpi));
        const std::string pdf = FDir.filePath("list.pdf").toStdString();
        FReport.ExportPdf(pdf);
        out.emplace_back("pdf", Poppler(pdf, page));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString printed = FDir.filePath("printed.pdf");
        printer.setOutputFileName(printed);
        printer.setFromTo(page + 1, page + 1);
        EXPECT_TRUE(FReport.Print(printer));
        out.emplace_back("printer", Poppler(printed.toStdString(), 0));
        for (const auto& [what, image] : out) EXPECT_NEAR(image.width(), Px(210), 1) << what;
        return out;
    }

    QImage Poppler(const std::string& pdf, int page) {
        const std::string stem = FDir.filePath("page").toStdString();
        const std::string n = std::to_string(page + 1);
        test::RunCommand("pdftoppm -r 254 -gray -f " + n + " -l " + n + " -singlefile '" + pdf + "' '" + stem + "'");
        return QImage(QString::fromStdString(stem + ".pgm"));
    }

    QTemporaryDir FDir;
    TRowsDataSet FRows{"frxDBDataset1", {"Codigo", "Nome", "Tipo", "Fabricante", "Cor", "Estoque", "Total"}};
    TReport FReport;
};

// Paper columns of the data line (10 mm margin plus the memo's place in the band).
constexpr double ManufacturerLeft = 10 + 126.2, ManufacturerRight = 10 + 126.2 + 28.0;
constexpr double StockLeft = 10 + 156.6, StockRight = 10 + 156.6 + 13.6;
constexpr double TotalLeft = 10 + 172.8, TotalRight = 10 + 172.8 + 15.6;
constexpr double GapX = 2 * 25.4 / 96; // text to box

TEST_F(StockPrintFit, EveryFigureKeepsAllItsDigitsInsideItsBoxAndTextIsCutBetweenLetters) {
    std::int32_t code = 1;
    for (const TRow& r : Rows) AddRow(code++, r);
    FReport.PrepareReport();
    ASSERT_EQ(FReport.PreparedPages().PageCount(), 1);
    const std::vector<double> tops = TopsOf(0, "Memo16");
    ASSERT_EQ(tops.size(), std::size(Rows));

    for (const auto& [what, page] : Pictures(0)) {
        ASSERT_FALSE(page.isNull()) << what;
        for (std::size_t i = 0; i < std::size(Rows); ++i) {
            const TRow& r = Rows[i];
            // Below the header's rule, which touches the first line.
            const double top = tops[i] + 0.4, bottom = tops[i] + 4.0;
            SCOPED_TRACE(what + " row " + r.TotalText);
            // The value: every glyph there, all of it inside its box, the right edge where it belongs.
            const TInk total = InkOf(page, StockRight, top, TotalRight + 8, bottom);
            EXPECT_EQ(total.Blobs, GlyphsOf(r.TotalText));
            EXPECT_GE(total.Left, TotalLeft + 0.2);
            EXPECT_LE(total.Right, TotalRight - GapX + 0.2);
            EXPECT_GE(total.Right, TotalRight - GapX - 0.6);
            // The stock stays whole in its own box, clear of the value.
            const TInk stock = InkOf(page, ManufacturerRight, top, StockRight + 0.3, bottom);
            EXPECT_EQ(stock.Blobs, GlyphsOf(std::to_string(r.Estoque)));
            EXPECT_GE(stock.Left, StockLeft);
            // The maker: cut after a whole letter, so nothing runs to the edge of its box (a glyph cut
            // by the box would) and nothing beyond it.
            const TInk maker = InkOf(page, ManufacturerLeft, top, ManufacturerRight + 1.5, bottom);
            ASSERT_TRUE(maker.Any());
            EXPECT_LE(maker.Right, ManufacturerRight - 0.3);
        }
    }
}

// The darkness-weighted middle of the ink between two columns (mm) of a picture drawn at `dpi`, over
// the rows of a line; -1 without ink. A pixel counts for the column its centre lies in.
double InkMiddle(const QImage& image, double dpi, double left, double right, double top, double bottom) {
    const double k = dpi / 25.4;
    double weight = 0.0, moment = 0.0;
    for (int x = std::max(0, static_cast<int>(left * k) - 1); x <= static_cast<int>(right * k) + 1; ++x) {
        const double centre = (x + 0.5) / k;
        if (centre < left || centre >= right || x >= image.width()) continue;
        for (int y = std::max(0, static_cast<int>(top * k)); y < std::min(image.height(), static_cast<int>(bottom * k));
             ++y) {
            const double dark = 255 - qGray(image.pixel(x, y));
            weight += dark;
            moment += dark * centre;
        }
    }
    return weight > 0 ? moment / weight : -1.0;
}

// A figure's glyphs on the screen at every zoom stand where the paper puts them: each glyph's ink, in
// its advance as the layout sets it, sits where poppler draws it from the PDF, to well within a pixel
// of its neighbours. Drawn at positions of their own (the face's hinted advances, or each glyph
// rounded to a whole pixel with its hinted shape), the digits of one figure spread unevenly: a gap
// opens inside a number ("987.66 0,32") and the figure creeps past its box's right edge as it grows.
TEST_F(StockPrintFit, AFiguresGlyphsStandEvenlyWhereThePaperPutsThemAtEveryZoom) {
    std::int32_t code = 1;
    for (const TRow& r : Rows) AddRow(code++, r);
    FRows.Rows.push_back({code, std::string("PRODUTO"), std::string("TIPO"), std::string("ACME"), std::string("AZ"),
                          std::int32_t{2}, 987660.32});
    FReport.PrepareReport();
    const TPreparedReport& prepared = FReport.PreparedPages();
    ASSERT_EQ(prepared.PageCount(), 1);
    const std::string pdf = FDir.filePath("list.pdf").toStdString();
    FReport.ExportPdf(pdf);
    const QImage paper = Poppler(pdf, 0);
    ASSERT_FALSE(paper.isNull());
    const TReportTextLayout layout(prepared);
    const TPreparedPage& page = prepared.Pages[0];
    const auto placements = layout.Place(page);
    for (const double zoom : {0.75, 1.0, 1.25, 1.5, 2.0, 3.91}) {
        const double dpi = 96.0 * zoom;
        const QImage screen = RenderReportPageImage(prepared, 0, dpi, &layout);
        int figures = 0;
        for (std::size_t i = 0; i < page.Items.size(); ++i) {
            const TPreparedItem& item = page.Items[i];
            const TTextPlacement& place = placements[i];
            if (place.Length < 4 || !IsFigureText(item.Text)) continue;
            ++figures;
            SCOPED_TRACE(item.Text.toStdString() + " at " + std::to_string(qRound(zoom * 100)) + " %");
            const TFaceMetrics& face = layout.FaceOf(item.Memo);
            const double top = place.Baseline - face.Ascent * place.Size;
            const double bottom = place.Baseline + face.Descent * place.Size;
            double x = place.X, lowest = 1e9, highest = -1e9;
            std::string offsets;
            for (const QChar c : item.Text) {
                const double advance = face.Width(QStringView(&c, 1), place.Size);
                const double onScreen = InkMiddle(screen, dpi, x, x + advance, top, bottom);
                const double onPaper = InkMiddle(paper, Dpi, x, x + advance, top, bottom);
                x += advance;
                if (c == QLatin1Char(' ')) continue;
                ASSERT_GE(onScreen, 0) << "no ink for " << QString(c).toStdString();
                const double off = (onScreen - onPaper) * dpi / 25.4; // screen pixels
                lowest = std::min(lowest, off);
                highest = std::max(highest, off);
                offsets += QString::number(off, 'f', 2).toStdString() + " ";
            }
            EXPECT_LE(highest - lowest, 0.75) << "glyph offsets from the paper (px): " << offsets;
        }
        EXPECT_GE(figures, 9);
    }
}

// The two sums sit side by side in boxes that overlap; at any size they stay apart and readable.
TEST_F(StockPrintFit, TheSummarySumsNeverRunTogether) {
    struct TCase {
        const char* What;
        int Rows;
        double Total; // per row
        std::int32_t Estoque;
        const char* StockSum;
        const char* TotalSum;
    };
    const TCase cases[] = {
        {"small sums", 2, 10.0, 4, "8", "20,00"},
        {"a stock sum of 8 and a value of millions", 2, 6666669.61, 4, "8", "13.333.339,22"},
        {"20 000 products", 20000, 49999.99, 1234, "24680000", "999.999.800,00"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        FRows.Rows.clear();
        const TRow row{c.Estoque, c.Total, "ACME", ""};
        for (int i = 0; i < c.Rows; ++i) AddRow(i + 1, row);
        FReport.PrepareReport();
        const int last = FReport.PreparedPages().PageCount() - 1;
        const std::vector<double> tops = TopsOf(last, "Memo22");
        ASSERT_EQ(tops.size(), 1u);
        const double top = tops[0], bottom = top + 5.0;
        const double valueRight = 10 + 160.8 + 27.6 - GapX;
        for (const auto& [what, page] : Pictures(last)) {
            SCOPED_TRACE(what);
            ASSERT_FALSE(page.isNull());
            const auto [gapAt, gap] = WidestGap(page, 10, top, 200, bottom);
            EXPECT_GE(gap, FigureGap - 0.1);
            const TInk stock = InkOf(page, 10, top, gapAt + 0.05, bottom);
            const TInk value = InkOf(page, gapAt + gap - 0.05, top, 200, bottom);
            EXPECT_EQ(stock.Blobs, GlyphsOf(c.StockSum));
            EXPECT_EQ(value.Blobs, GlyphsOf(c.TotalSum));
            // The value sum keeps its right edge; the stock sum keeps its own while there is room.
            EXPECT_NEAR(value.Right, valueRight, 0.5);
            if (std::string(c.What) == "small sums") {
                EXPECT_NEAR(stock.Right, 10 + 141.6 + 28.6 - GapX, 0.5);
            }
        }
    }
}

// The layout the three devices draw: figures whole and inside their boxes, texts cut to fit, no two
// texts of one line closer than the gap, on every page of a long list.
TEST_F(StockPrintFit, LayoutKeepsEveryTextInItsBoxAndApartFromItsNeighbours) {
    for (int i = 0; i < 300; ++i) AddRow(i * 7919, Rows[static_cast<std::size_t>(i) % std::size(Rows)]);
    FReport.PrepareReport();
    const TPreparedReport& prepared = FReport.PreparedPages();
    const TReportTextLayout layout(prepared);
    for (int p = 0; p < prepared.PageCount(); ++p) {
        const TPreparedPage& page = prepared.Pages[static_cast<std::size_t>(p)];
        const auto placements = layout.Place(page);
        for (std::size_t i = 0; i < page.Items.size(); ++i) {
            const TPreparedItem& item = page.Items[i];
            const TPreparedMemo& memo = prepared.Memos[item.Memo];
            const TTextPlacement& place = placements[i];
            if (item.Text.isEmpty() || memo.AutoWidth || item.Memo == MemoIndex("Memo21")) continue;
            SCOPED_TRACE(item.Text.toStdString());
            const double left = item.BandLeft + memo.Left;
            EXPECT_GE(place.X, left + GapX - 1e-6);
            EXPECT_LE(place.X + place.Width, left + memo.Width - GapX + 1e-6);
            EXPECT_GE(place.Size, MinFigureSize);
            if (IsFigureText(item.Text)) {
                EXPECT_EQ(place.Length, item.Text.size());
            }
            for (std::size_t j = 0; j < page.Items.size(); ++j) {
                if (j == i || page.Items[j].BandTop != item.BandTop || placements[j].Length == 0) continue;
                const TTextPlacement& other = placements[j];
                const bool figures = IsFigureText(item.Text) && IsFigureText(page.Items[j].Text);
                if (other.X >= place.X) {
                    EXPECT_GE(other.X - (place.X + place.Width), (figures ? FigureGap : NeighbourGap) - 1e-6);
                }
            }
        }
    }
}

} // namespace
} // namespace kalvo
