// "Curva ABC..." of the screen inside a plain Win32 host, under Wine: the window opens over the
// screen's rows, its chart is drawn as on Linux (checked by its pixels: bars never growing to the
// right, the line rising to 100 %, the shading changing where the summary ends A and B), and its
// printout's first page, as the preview draws it under the system's font engine, shows the same.
#include "Win32HostFixture.h"

#include <QAction>
#include <QTableWidget>
#include <QTimer>

#include <cmath>
#include <string>

#include "platform/report/ReportPreview.h"
#include "screen/AbcChartWidget.h"
#include "screen/AbcReport.h"
#include "screen/AbcWindow.h"
#include "screen/UKalvo.h"
#include "tests/screen/AbcChartPixels.h"

namespace kalvo {
namespace {

class Win32Abc : public test::TWin32HostFixture {
protected:
    Win32Abc() : TWin32HostFixture(test::LinkedModule(), 900, 500) {}
};

TEST_F(Win32Abc, TheWindowAndItsPrintedPageDrawTheCurve) {
    CallProc("Estoque ABC " + std::to_string(GetCurrentProcessId()), "", 2601);
    Pump(100);
    auto* form = qobject_cast<TFormPrincipal*>(ScreenWidget());
    ASSERT_NE(form, nullptr);
    // The rows a "Calcular" would have copied: 122 products of falling invoiced amounts, two at 0.
    TClientDataSet& table = form->cd_Dados;
    for (int i = 0; i < 122; ++i) {
        const int rank = (i * 37) % 122;
        table.Append();
        table.FieldByName("Codigo").SetAsInteger(1000 + i);
        table.FieldByName("Nome").SetAsString("Produto " + std::to_string(rank));
        table.FieldByName("Faturado").SetAsFloat(rank < 120 ? std::round(100000.0 * std::pow(0.95, rank)) / 100 : 0);
        table.Post();
    }
    form->CurvaABC1->trigger();
    Pump(100);
    auto* window = form->findChild<TAbcWindow*>();
    ASSERT_NE(window, nullptr);
    window->resize(1100, 760);
    Pump(200);
    const TAbcCurve& curve = window->Curve();
    ASSERT_EQ(curve.Items.size(), 122u);
    const int countA = curve.Of(TAbcClass::A).Products, countB = curve.Of(TAbcClass::B).Products;
    EXPECT_EQ(window->Summary->item(0, 1)->text().toInt(), countA);
    const double firstBar = curve.Items[0].Value / AbcChartOf(curve, 1000).ValueMax;

    const QImage chart = window->Chart->grab().toImage();
    const TAbcChartDrawing& drawing = window->Chart->Drawing();
    screentest::ExpectParetoChart(chart,
                                  QRectF(drawing.PlotLeft, drawing.PlotTop, drawing.PlotWidth, drawing.PlotHeight), 122,
                                  countA, countB, firstBar, "the window under Wine");

    QImage page;
    window->Print([&](TReportPreview& preview) {
        page = preview.PageImage();
        QTimer::singleShot(0, &preview, &QDialog::reject);
    });
    ASSERT_FALSE(page.isNull());
    const double k = page.width() / 210.0; // pixels a millimetre of the A4 page
    const TAbcReportChartBox box = AbcReportChartBox();
    const TAbcChartStyle style = AbcPaperStyle();
    const QRectF plot((10 + box.Left + style.MarginLeft) * k, (10 + box.Top + style.MarginTop) * k,
                      (box.Width - style.MarginLeft - style.MarginRight) * k,
                      (box.Height - style.MarginTop - style.MarginBottom) * k);
    screentest::ExpectParetoChart(page, plot, 122, countA, countB, firstBar, "the printed page under Wine");
    window->close();
    Pump(100);
}

} // namespace
} // namespace kalvo
