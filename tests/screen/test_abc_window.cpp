// The "Curva ABC" window: opened from the grid's context menu over the screen's view, its chart
// checked by its pixels on screen and in the printed PDF (pdftoppm), its summary, its limits kept in
// the registry, the value chosen, its sortable list and its export under Brazilian numbers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry/RegIniFile.h"
#include "platform/report/ReportPreview.h"
#include "screen/AbcChartWidget.h"
#include "screen/AbcReport.h"
#include "screen/AbcWindow.h"
#include "screen/DBGrid.h"
#include "stock/AbcSettings.h"
#include "stock/AbcTable.h"
#include "tests/screen/AbcChartPixels.h"
#include "tests/screen/ScreenFixture.h"
#include "tests/stock/BrazilianNumbers.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using screentest::ExpectParetoChart;

// A count of the summary as the window shows it ("1.234" under pt_BR).
int ShownCount(const QTableWidget& summary, int row) {
    QString text = summary.item(row, 1)->text();
    // toInt gives 0 for text it cannot read, and a group dot is such text: "1.234" must become
    // "1234" before it reads as 1234. A cell that holds no number therefore also counts as 0.
    return text.remove(QLatin1Char('.')).toInt();
}

// Fills a table with 122 products and opens the window over it, one window at a time, each owned
// by its test. The table and the folder string are members here, so they outlive a window that a
// test holds in a local variable. A test that wants another view of the table has to filter it
// before calling Open.
class AbcWindow : public screentest::TScreenFixture {
protected:
    void SetUp() override {
        TScreenFixture::SetUp();
        screentest::EnsureQtApplication();
        // Limits stored by an earlier run would move the class boundaries, so the section is
        // emptied before a window can read it, and again in TearDown so that nothing stays behind.
        TRegIniFile("KRV\\Config").EraseSection(AbcSettingsSection);
        CreateScreenTable(Table, Fields);
        // 120 products of falling invoiced amounts in a shuffled order, two with nothing invoiced.
        for (int i = 0; i < 122; ++i) {
            // 37 and 122 share no factor, so each rank from 0 to 121 comes up exactly once: i = 0,
            // 1, 2, 3, 4 give 0, 37, 74, 111, 26. Rank 0 thus has code 1000, and the rows are not
            // stored in the order of their values.
            const int rank = (i * 37) % 122;
            Table.Append();
            Table.FieldByName("Codigo").SetAsInteger(1000 + i);
            Table.FieldByName("Nome").SetAsString("Produto " + std::to_string(rank));
            // Ranks 0, 1 and 2 get 1000.00, 950.00 and 902.50, and rank 119 still gets about 2.23.
            // Only ranks 120 and 121 are zero. The export test relies on these amounts.
            Table.FieldByName("Faturado")
                .SetAsFloat(rank < 120 ? std::round(100000.0 * std::pow(0.95, rank)) / 100 : 0);
            // Runs from 122 at rank 0 down to 1 at rank 121: the same order as the invoiced
            // amounts but a much flatter curve, and without zeros.
            Table.FieldByName("Vendido").SetAsLargeInt(122 - rank);
            Table.Post();
        }
    }
    void TearDown() override {
        TRegIniFile("KRV\\Config").EraseSection(AbcSettingsSection);
        TScreenFixture::TearDown();
    }
    std::unique_ptr<TAbcWindow> Open() {
        auto window = std::make_unique<TAbcWindow>(Table, Folder);
        window->resize(1100, 760);
        window->show();
        // The chart is grabbed as pixels later, so the window has to be laid out at its fixed size
        // and exposed first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    TClientDataSet Table{"cd_Dados"};
    TScreenTableFields Fields;
    // Handed to the window, which writes back the folder of the last export.
    std::string Folder;
};

TEST_F(AbcWindow, TheChartOnScreenShowsTheCurveAndTheSummarysBoundaries) {
    const auto window = Open();
    const TAbcCurve& curve = window->Curve();
    ASSERT_EQ(curve.Items.size(), 122u);
    // The counts come from the text of the summary, so the pixel check below ties the shading to
    // what the user reads. Rows 0 and 1 are A and B, row 3 is the total; column 1 holds the count.
    const int countA = ShownCount(*window->Summary, 0), countB = ShownCount(*window->Summary, 1);
    EXPECT_EQ(countA, curve.Of(TAbcClass::A).Products);
    EXPECT_EQ(countB, curve.Of(TAbcClass::B).Products);
    EXPECT_EQ(ShownCount(*window->Summary, 3), 122);
    EXPECT_EQ(window->Summary->item(3, 4)->text(), "100,00 %");

    const QImage image = window->Chart->grab().toImage();
    // With the variable set to a file path, the chart's picture is kept there for a look by eye.
    if (const char* keep = std::getenv("KALVO_KEEP_ABC_CHART")) image.save(QString::fromLocal8Bit(keep));
    const TAbcChartDrawing& drawing = window->Chart->Drawing();
    // The drawing's coordinates serve directly as image pixels, which holds while the device pixel
    // ratio is 1.
    const QRectF plot(drawing.PlotLeft, drawing.PlotTop, drawing.PlotWidth, drawing.PlotHeight);
    const TAbcChartModel model = AbcChartOf(curve, 1000);
    // The first bar is measured against the top of the value axis, ValueMax, so its expected
    // height is a share of the plot and need not be all of it.
    ExpectParetoChart(image, plot, 122, countA, countB, curve.Items[0].Value / model.ValueMax, "screen");
}

TEST_F(AbcWindow, AnEmptyViewShowsAnEmptyChartAndZeros) {
    // Codes start at 1000, so this filter leaves no record.
    Table.SetFilter("Codigo < 0");
    Table.SetFiltered(true);
    const auto window = Open();
    EXPECT_TRUE(window->Curve().Items.empty());
    EXPECT_EQ(window->List().RecordCount(), 0);
    // The bound is inclusive to take in the total row after the classes. The percentages must come
    // out as zero although the total they are shares of is zero too.
    for (int row = 0; row <= AbcClassCount; ++row) {
        EXPECT_EQ(window->Summary->item(row, 1)->text(), "0");
        EXPECT_EQ(window->Summary->item(row, 4)->text(), "0,00 %");
    }
    const QImage image = window->Chart->grab().toImage();
    const TAbcChartDrawing& drawing = window->Chart->Drawing();
    const screentest::TChartColumns columns = screentest::MeasureChart(
        image, QRectF(drawing.PlotLeft, drawing.PlotTop, drawing.PlotWidth, drawing.PlotHeight));
    for (std::size_t i = 0; i < columns.X.size(); ++i) {
        // MeasureChart reports 0 for a column without a bar and -1 for one without a line.
        EXPECT_EQ(columns.Bar[i], 0) << columns.X[i];
        EXPECT_LT(columns.Line[i], 0) << columns.X[i];
    }
}

TEST_F(AbcWindow, ThePrintedPageDrawsTheSameChartAsVectors) {
    const auto window = Open();
    testsupport::TTempDir folder("kalvo-abc-print");
    const std::string pdf = folder.File("curva.pdf");
    window->Print([&](TReportPreview& preview) {
        EXPECT_TRUE(preview.ExportPdfTo(pdf));
        // The reject is queued, so it runs after this callback returns, once events are processed
        // again, and closes the preview with no user present.
        QTimer::singleShot(0, &preview, &QDialog::reject);
    });
    const std::string stem = folder.File("page");
    // 254 dots an inch are 10 a millimetre. With -singlefile the output is named page.ppm, without
    // a page number. If the conversion fails, the image below is null.
    testsupport::RunShell("pdftoppm -r 254 -f 1 -l 1 -singlefile '" + pdf + "' '" + stem + "'");
    const QImage page(QString::fromStdString(stem + ".ppm"));
    ASSERT_FALSE(page.isNull());
    // 10 pixels a millimetre; the band starts at the 10 mm margins.
    const TAbcReportChartBox box = AbcReportChartBox();
    const TAbcChartStyle style = AbcPaperStyle();
    const QRectF plot((10 + box.Left + style.MarginLeft) * 10, (10 + box.Top + style.MarginTop) * 10,
                      (box.Width - style.MarginLeft - style.MarginRight) * 10,
                      (box.Height - style.MarginTop - style.MarginBottom) * 10);
    const TAbcCurve& curve = window->Curve();
    const TAbcChartModel model = AbcChartOf(curve, 1000);
    ExpectParetoChart(page, plot, 122, curve.Of(TAbcClass::A).Products, curve.Of(TAbcClass::B).Products,
                      curve.Items[0].Value / model.ValueMax, "pdf");

    const std::string first = testsupport::RunShell("pdftotext -layout -f 1 -l 1 '" + pdf + "' -").Output;
    for (const char* text : {"Curva ABC - Faturado", "Classe A até 80 % do valor, B até 95 %", "% dos produtos"})
        EXPECT_NE(first.find(text), std::string::npos) << text << "\n" << first;
    const std::string second = testsupport::RunShell("pdftotext -layout -f 2 -l 2 '" + pdf + "' -").Output;
    EXPECT_NE(second.find("% acumulado"), std::string::npos) << second;
    EXPECT_NE(second.find("1.000,00"), std::string::npos) << second; // rank 1's value, in the list's form
}

TEST_F(AbcWindow, LimitsAreKeptPerUserAndTheValueCanBeChosen) {
    {
        // The block destroys this window before the next one opens, so the second can have its
        // limit only from the registry.
        const auto window = Open();
        const int before = window->Curve().Of(TAbcClass::A).Products;
        window->LimitA->setValue(60);
        EXPECT_EQ(window->Curve().Limits.A, 60);
        EXPECT_LT(window->Curve().Of(TAbcClass::A).Products, before);
        EXPECT_EQ(TRegIniFile("KRV\\Config").ReadString(AbcSettingsSection, "LimiteA", ""), "60");
        // A limit past the other is not taken: the curve keeps the last good pair.
        window->LimitB->setValue(50);
        EXPECT_EQ(window->Curve().Limits.B, 95);

        window->ValueBox->setCurrentText("Vendido");
        EXPECT_EQ(window->Curve().By, TAbcValue::Vendido);
        EXPECT_EQ(window->List().Fields(afValor).DisplayLabel(), "Vendido");
        // Rank 0 also sold the most, 122, so it heads the list under either value.
        EXPECT_EQ(window->List().Fields(afNome).AsString(), "Produto 0");
    }
    const auto again = Open();
    EXPECT_EQ(again->LimitA->value(), 60);
    EXPECT_EQ(again->Curve().Limits.A, 60);
}

TEST_F(AbcWindow, TheListSortsByTitleClicks) {
    const auto window = Open();
    TClientDataSet& list = window->List();
    ASSERT_TRUE(window->Grid->OnTitleBtnClick);
    window->Grid->OnTitleBtnClick("Nome");
    EXPECT_EQ(ValueToString(list.ViewValue(0, afNome)), "Produto 0");
    EXPECT_EQ(ValueToString(list.ViewValue(1, afNome)), "Produto 1");
    // Names sort as text, which puts "Produto 10" before "Produto 2".
    EXPECT_EQ(ValueToString(list.ViewValue(2, afNome)), "Produto 10");
    window->Grid->OnTitleBtnClick("Codigo");
    EXPECT_EQ(ValueToInt32(list.ViewValue(0, afCodigo)), 1000);
    window->Grid->OnTitleBtnClick("Valor");
    // The first click on this title puts the largest value on top; in ascending order a product
    // with zero would come first.
    EXPECT_EQ(ValueToInt32(list.ViewValue(0, afPosicao)), 1);
    EXPECT_EQ(ValueToString(list.ViewValue(121, afClasse)), "C");
}

TEST_F(AbcWindow, ExportarWritesTheCentsWhateverTheNumbersOfTheLocale) {
    // Has to be in force before the window opens and until both exports are written.
    const stocktest::TBrazilianNumbers brazilian;
    if (!brazilian.Active()) GTEST_SKIP() << "no pt_BR locale could be built here";
    const auto window = Open();
    testsupport::TTempDir folder("kalvo-abc-export");
    const std::string path = folder.File("curva.xlsx");
    ASSERT_TRUE(window->ExportTo(path));
    EXPECT_EQ(Folder, folder.Path().string()); // the last folder, shared with the screen's exports
    const std::string reader =
        (std::filesystem::path(KALVO_READ_WORKBOOK).parent_path() / "read_abc_workbook.py").string();
    // Error output is merged in, so a failure of the script shows in the assertion's message.
    const testsupport::TShellRun facts =
        testsupport::RunShell(std::string(KALVO_PYTHON) + " " + reader + " '" + path + "' 2>&1");
    ASSERT_EQ(facts.ExitCode, 0) << facts.Output;
    // Row 1 holds the titles, so rows 2, 4 and 5 are ranks 0, 2 and 3. The workbook must hold
    // plain numbers with a format, whatever the locale's decimal sign.
    for (const char* fact : {"cell 2 5 #,##0.00|1000", "cell 4 5 #,##0.00|902.5", "cell 5 5 #,##0.00|857.37",
                             "cell 1 2 General|Classe", "charts 1", "axes xl/charts/chart1.xml l,r"})
        EXPECT_NE(facts.Output.find(fact), std::string::npos) << fact << "\n" << facts.Output.substr(0, 2000);

    const std::string csv = folder.File("curva.csv");
    ASSERT_TRUE(window->ExportTo(csv));
    std::stringstream text;
    // Binary mode keeps the CRLF line ends that the next check looks for.
    text << std::ifstream(csv, std::ios::binary).rdbuf();
    // The leading line end ties the 3 to the start of a line. The first three products make
    // 2852.50 of about 19957, some 14 %, well inside class A.
    EXPECT_NE(text.str().find("\r\n3;A;"), std::string::npos);
    EXPECT_NE(text.str().find(";902,50;"), std::string::npos);
}

class AbcFromTheScreen : public screentest::TFormFixture {};

TEST_F(AbcFromTheScreen, CurvaAbcOpensTheWindowOverTheBandsShown) {
    Connect();
    QTest::mouseClick(Form->AdvGlowButton1, Qt::LeftButton);
    // Takes the codes from 30000 to 39999 out of the view before the window opens; the loop over
    // the curve's items checks that none got in.
    Form->e30000->setChecked(false);
    const QList<QAction*> items = Form->PopupMenu1->actions();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[2]->text(), "Curva ABC...");
    Form->CurvaABC1->trigger();
    auto* window = Form->findChild<TAbcWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Curva ABC");
    const int shown = Form->cd_Dados.RecordCount();
    ASSERT_GT(shown, 0);
    EXPECT_EQ(static_cast<int>(window->Curve().Items.size()), shown);
    for (const TAbcItem& item : window->Curve().Items) EXPECT_TRUE(item.Codigo < 30000 || item.Codigo >= 40000);
    // A later change of the screen's view leaves the window's curve alone.
    Form->eNormal->setChecked(false);
    EXPECT_EQ(static_cast<int>(window->Curve().Items.size()), shown);
    window->close();
    // Closing only schedules the deletion, and outside a running event loop it has to be delivered
    // explicitly; otherwise the form would still have the window as a child.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Form->findChild<TAbcWindow*>(), nullptr);
}

} // namespace
} // namespace kalvo
