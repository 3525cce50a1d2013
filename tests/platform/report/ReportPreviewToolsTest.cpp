// The preview's tools as a user meets them: find over every page, saving and opening prepared pages,
// the export menu and quick export, zoom, and a window that fits its screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "ReportTestSupport.h"
#include "platform/app/Application.h"
#include "platform/report/Report.h"
#include "platform/report/ReportErrors.h"
#include "platform/report/ReportFile.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportRenderer.h"
#include "screen/StockReport.h"

namespace kalvo {
namespace {

using test::PdfPageCount;
using test::PdfText;
using test::TRowsDataSet;

// The stock list over `rows` products: 64 lines on page 1, 66 on the others.
class PreviewTools : public ::testing::Test {
protected:
    // The application takes ownership of the recording dialogs, so the plain pointer has to be
    // taken before the move. It lets the tests read the messages that would otherwise open a
    // window. Exports go to the temporary folder without a progress display.
    void SetUp() override {
        Application().FormatSettings = TFormatSettings::PtBR();
        auto dialogs = std::make_unique<TRecordingDialogs>();
        FDialogs = dialogs.get();
        Application().SetDialogs(std::move(dialogs));
        FReport.Template = StockReportTemplate();
        FReport.AddDataSet(FRows);
        FReport.SetPdfExport(&FExport);
        FExport.ShowProgress = false;
        FReport.ExportFolder = FDir.path().toStdString();
    }
    // The application object outlives the fixture, so the recorder is swapped out here to keep
    // later tests from reporting into it. FDialogs must not be used after this.
    void TearDown() override { Application().SetDialogs(std::make_unique<TStderrDialogs>()); }

    // Adds rows and prepares the report, which a preview needs before it has pages to show. Row
    // 150 alone has a long accented manufacturer, for the search in cut-off text. A second call
    // would append the same codes again, not replace them.
    void Fill(int rows) {
        for (int i = 1; i <= rows; ++i)
            FRows.Rows.push_back({std::int32_t{i}, std::string("PRODUTO ") + std::to_string(i), std::string("TIPO"),
                                  std::string(i == 150 ? "Móveis Esperança Ltda" : "ACME"), std::string("AZ"),
                                  std::int32_t{1}, double(i)});
        FReport.PrepareReport();
    }
    std::string Path(const char* name) const { return FDir.filePath(name).toStdString(); }

    // The text of the match the preview marks.
    static QString MatchedItemText(const TReport& report, const TReportMatch& m) {
        // Page and Item count from 0 and index the prepared pages directly, so a match is
        // meaningful only for the report it was found in.
        return report.PreparedPages()
            .Pages[static_cast<std::size_t>(m.Page)]
            .Items[static_cast<std::size_t>(m.Item)]
            .Text;
    }

    // Declared first and so destroyed last, after the report and the exporter that are set up to
    // write into it.
    QTemporaryDir FDir;
    TRowsDataSet FRows{"frxDBDataset1", {"Codigo", "Nome", "Tipo", "Fabricante", "Cor", "Estoque", "Total"}};
    TReport FReport;
    TReportPdfExport FExport;
    TRecordingDialogs* FDialogs = nullptr;
};

TEST_F(PreviewTools, FindWalksTheMatchesOfEveryPageMarksThemAndSaysWhenThereAreNone) {
    Fill(200); // 4 pages
    TReportPreview preview(FReport);
    preview.resize(700, 500);
    preview.show();
    preview.activateWindow();
    // Keyboard focus, checked below, is given only to an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));

    // Ctrl+F opens the find bar with the cursor in it.
    QTest::keyClick(&preview, Qt::Key_F, Qt::ControlModifier);
    auto* edit = preview.findChild<QLineEdit*>(QStringLiteral("findText"));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_TRUE(edit->hasFocus());

    // "produto 19" is in rows 19 and 190-199: page 1, then page 3, and around again.
    struct TStep {
        bool Backward;
        int Page;
        const char* Text;
    };
    // With 64 rows on page 1 and 66 on the others, page index 2 holds rows 131 to 196 and index 3
    // holds 197 to 200. Row 190 is therefore at index 2, while 199, the last match, is at index 3.
    // Lower-case search text finds the upper-case names, and each step goes on from the match of
    // the step before.
    const TStep steps[] = {
        {false, 0, "PRODUTO 19"}, {false, 2, "PRODUTO 190"}, {false, 2, "PRODUTO 191"},
        {true, 2, "PRODUTO 190"}, {true, 0, "PRODUTO 19"},   {true, 3, "PRODUTO 199"}, // wraps to the end
        {false, 0, "PRODUTO 19"},                                                      // and to the start
    };
    for (const TStep& s : steps) {
        ASSERT_TRUE(preview.Find("produto 19", s.Backward));
        ASSERT_TRUE(preview.CurrentMatch());
        EXPECT_EQ(preview.PageIndex(), s.Page) << s.Text;
        EXPECT_EQ(MatchedItemText(FReport, *preview.CurrentMatch()), s.Text);
    }

    // On the page as seen: the match is marked in yellow and scrolled into the window.
    ASSERT_TRUE(preview.Find("PRODUTO 191"));
    // The rectangle is in the page view's coordinates, so its centre is mapped to the viewport to
    // tell whether scrolling brought it into sight.
    const QRectF rect = preview.MatchRect();
    ASSERT_FALSE(rect.isEmpty());
    QWidget* viewport = preview.ScrollArea()->viewport();
    const QPoint centre = preview.PageView()->mapTo(viewport, rect.center().toPoint());
    EXPECT_TRUE(viewport->rect().contains(centre)) << centre.x() << "," << centre.y();
    // Grabs the widget as painted, so the mark is checked on the screen output and not just in the
    // preview's state.
    const QImage seen = preview.PageView()->grab().toImage();
    int yellow = 0, all = 0;
    // Rounding the start up skips the partly covered pixels at the top and left edges.
    for (int y = qCeil(rect.top()); y < rect.bottom(); ++y)
        for (int x = qCeil(rect.left()); x < rect.right(); ++x, ++all) {
            const QColor c = seen.pixelColor(x, y);
            // The limits accept a range of yellows. Dark letter pixels fail them, which is why
            // more than half of the area is asked for and not the whole.
            if (c.red() > 200 && c.green() > 160 && c.blue() < 80) ++yellow;
        }
    EXPECT_GT(yellow, all / 2) << yellow << " of " << all;

    // A match in the part of a text the page cuts off still marks the printed end of that text.
    ASSERT_TRUE(preview.Find("Esperança"));
    // Row 150 lies within rows 131 to 196, the page at index 2.
    EXPECT_EQ(preview.PageIndex(), 2);
    EXPECT_FALSE(preview.MatchRect().isEmpty());

    // A new text starts from the top of the page shown.
    preview.LastPage();
    // The last page begins with row 197, whose name contains "PRODUTO 1". Starting from the first
    // page would have given row 1 instead.
    ASSERT_TRUE(preview.Find("PRODUTO 1"));
    EXPECT_EQ(MatchedItemText(FReport, *preview.CurrentMatch()), "PRODUTO 197");

    // A failed search clears the earlier match and its mark, and reports through the status text.
    // No dialog may open for it.
    EXPECT_FALSE(preview.Find("parafuso"));
    EXPECT_EQ(preview.FindStatus(), QStringLiteral("\"parafuso\" não encontrado"));
    EXPECT_FALSE(preview.CurrentMatch());
    EXPECT_TRUE(preview.MatchRect().isEmpty());
    EXPECT_TRUE(FDialogs->Shown.empty());
}

// Typed as a person does: the text, then Enter for the next match and Shift+Enter for the one before.
// The window's buttons must not take the Enter as well (one of them finding backwards again).
TEST_F(PreviewTools, EnterInTheFindBoxGoesToTheNextMatchAndShiftEnterBack) {
    Fill(200);
    TReportPreview preview(FReport);
    preview.resize(700, 500);
    preview.show();
    preview.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    QTest::keyClick(&preview, Qt::Key_F, Qt::ControlModifier);
    auto* edit = preview.findChild<QLineEdit*>(QStringLiteral("findText"));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QStringLiteral("produto 19"));
    const struct {
        Qt::KeyboardModifiers Modifiers;
        const char* Text;
    } steps[] = {{Qt::NoModifier, "PRODUTO 19"},
                 {Qt::NoModifier, "PRODUTO 190"},
                 {Qt::NoModifier, "PRODUTO 191"},
                 {Qt::ShiftModifier, "PRODUTO 190"}};
    // The first Enter must land on the first match, so typing the text may not already have used
    // it up. Going back from 191 to 190 shows that Shift+Enter moves one match, not two.
    for (const auto& step : steps) {
        QTest::keyClick(edit, Qt::Key_Return, step.Modifiers);
        ASSERT_TRUE(preview.CurrentMatch()) << step.Text;
        EXPECT_EQ(MatchedItemText(FReport, *preview.CurrentMatch()).toStdString(), step.Text);
    }
    // Enter must not have set off a button that closes the window either.
    EXPECT_TRUE(preview.isVisible());
}

TEST_F(PreviewTools, ASavedReportOpensAgainPageForPageAndBadFilesAreRefusedLeavingTheShownReport) {
    Fill(150);
    const TPreparedReport original = FReport.PreparedPages();
    const std::string saved = Path("estoque.kvr");
    {
        TReportPreview preview(FReport);
        ASSERT_TRUE(preview.SaveTo(saved));
    }
    // Another report, with nothing prepared, opens the file.
    TReport other;
    TReportPreview preview(other);
    ASSERT_TRUE(preview.OpenFrom(saved));
    ASSERT_EQ(preview.PageCount(), original.PageCount());
    EXPECT_EQ(other.PreparedPages().Title, "Estoque de Produtos");
    for (int p = 0; p < original.PageCount(); ++p)
        EXPECT_EQ(RenderReportPageImage(other.PreparedPages(), p, 96), RenderReportPageImage(original, p, 96)) << p;
    EXPECT_TRUE(FDialogs->Shown.empty());

    QFile file(QString::fromStdString(saved));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    struct TCase {
        const char* What;
        QByteArray Bytes;
        const char* Says;
    };
    QByteArray newer = good, flipped = good, hugeLength = good;
    newer[8] = static_cast<char>(ReportFileVersion + 1);
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x40);
    hugeLength[15] = static_cast<char>(0x7F);
    const TCase cases[] = {
        {"another kind of file", QByteArray("%PDF-1.4\n"), "não é um relatório salvo por este programa"},
        {"an empty file", QByteArray(), "não é um relatório salvo por este programa"},
        {"a newer version", newer, "versão mais nova"},
        {"a cut-off file", good.left(good.size() - 100), "está danificado"},
        {"a changed byte", flipped, "está danificado"},
        {"a length past the end", hugeLength, "está danificado"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string bad = Path("bad.kvr");
        QFile out(QString::fromStdString(bad));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.Bytes);
        out.close();
        FDialogs->Shown.clear();
        preview.LastPage();
        EXPECT_FALSE(preview.OpenFrom(bad));
        ASSERT_EQ(FDialogs->Shown.size(), 1u);
        EXPECT_NE(FDialogs->Shown[0].Text.find(c.Says), std::string::npos) << FDialogs->Shown[0].Text;
        EXPECT_EQ(preview.PageCount(), original.PageCount());
        EXPECT_EQ(preview.PageIndex(), original.PageCount() - 1);
    }
}

// A further format, as a spreadsheet writer plugs in: it gets the report and a file name.
class TRowCountExporter : public IReportExporter {
public:
    QString MenuText() const override { return QStringLiteral("Contagem de linhas..."); }
    QString FileFilter() const override { return QStringLiteral("Texto (*.txt)"); }
    QString Suffix() const override { return QStringLiteral("txt"); }
    // An exporter reports failure by throwing EReportError, and the preview is expected to show
    // that message in a dialog and return false. The "missing" test path gives a fixed message
    // that doesn't depend on the file system.
    void Export(const TReport& report, const std::string& path) const override {
        if (path.find("missing") != std::string::npos) throw EReportError("Sem pasta");
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::WriteOnly)) throw EReportError("Não abriu");
        f.write(QByteArray::number(report.DataSets().at(0)->RecordCount()));
    }
};

TEST_F(PreviewTools, ExportMenuOffersPdfAndTheReportsFormatsAndQuickExportKeepsEarlierFiles) {
    Fill(100);
    const TRowCountExporter rows;
    // The format is added before the preview is built, and its entry is expected after the
    // built-in PDF one.
    FReport.AddExporter(rows);
    TReportPreview preview(FReport);
    QStringList items;
    for (QAction* a : preview.ExportButton()->menu()->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"Arquivo PDF...", "Contagem de linhas..."}));

    ASSERT_TRUE(preview.ExportTo(rows, Path("linhas.txt")));
    QFile written(QString::fromStdString(Path("linhas.txt")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "100");
    EXPECT_FALSE(preview.ExportTo(rows, Path("missing/linhas.txt")));
    ASSERT_EQ(FDialogs->Shown.size(), 1u);
    EXPECT_EQ(FDialogs->Shown[0].Text, "Sem pasta");

    // One click, twice: two files in the last folder used, the first one kept.
    const std::string first = preview.QuickExport(), second = preview.QuickExport();
    EXPECT_EQ(first, Path("Estoque de Produtos.pdf"));
    EXPECT_EQ(second, Path("Estoque de Produtos (2).pdf"));
    // 100 rows are 64 on page 1 and 36 on page 2, so the last product is looked for on page 2.
    for (const std::string& pdf : {first, second}) EXPECT_EQ(PdfPageCount(pdf), 2) << pdf;
    EXPECT_NE(PdfText(second, 2).find("PRODUTO 100"), std::string::npos);

    // Exporting elsewhere makes that the folder quick export uses.
    ASSERT_TRUE(QDir(FDir.path()).mkdir("outra"));
    ASSERT_TRUE(preview.ExportPdfTo(Path("outra/lista.pdf")));
    // The name has no number here, since the earlier files of that name are in another folder.
    EXPECT_EQ(preview.QuickExport(), Path("outra/Estoque de Produtos.pdf"));
}

TEST_F(PreviewTools, ZoomStartsAtFullSizeAndFollowsButtonsFitsAndCtrlWheel) {
    Fill(10);
    TReportPreview preview(FReport);
    preview.resize(700, 600);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_DOUBLE_EQ(preview.Zoom(), 1.0);
    preview.ZoomIn();
    EXPECT_DOUBLE_EQ(preview.Zoom(), 1.25);
    preview.ZoomOut();
    EXPECT_DOUBLE_EQ(preview.Zoom(), 1.0);

    QWidget* viewport = preview.ScrollArea()->viewport();
    auto wheel = [&](Qt::KeyboardModifiers modifiers, int delta) {
        // The event can live on the stack because sendEvent delivers it before returning and does
        // not take ownership.
        QWheelEvent event(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    wheel(Qt::ControlModifier, 120);
    EXPECT_DOUBLE_EQ(preview.Zoom(), 1.25);
    // 120 is one notch of a wheel, so -240 is two steps down: 1.25 to 1.0 to 0.8.
    wheel(Qt::ControlModifier, -240);
    EXPECT_DOUBLE_EQ(preview.Zoom(), 0.8);
    wheel(Qt::NoModifier, -120); // scrolls, does not zoom
    EXPECT_DOUBLE_EQ(preview.Zoom(), 0.8);

    preview.FitPageWidth();
    // The upper limit means no sideways scrolling is needed; the lower one, 60 pixels short of the
    // viewport, keeps a page that is far too small from passing.
    EXPECT_LE(preview.PageImage().width(), viewport->width());
    EXPECT_GT(preview.PageImage().width(), viewport->width() - 60);
    preview.FitWholePage();
    EXPECT_LE(preview.PageImage().height(), viewport->height());
    EXPECT_GT(preview.PageImage().height(), viewport->height() - 40);

    EXPECT_FALSE(preview.OutlineAction()->isEnabled());
}

// Answers the next file dialog with `name` in `folder`, as a person types it.
void AnswerNextFileDialog(const QString& folder, const QString& name) {
    QTimer::singleShot(0, [folder, name] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no file dialog";
        dialog->selectFile(QDir(folder).filePath(name));
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
}

// The dialogs' files are named as typed plus their suffix, so "Abrir relatório" (filtered on *.kvr)
// lists a report saved as "lista"; every save or export leaves its line under the page, and pages
// prepared again (page setup) take the line away.
TEST_F(PreviewTools, SavedFilesGetTheirSuffixAndALineThatGoesWithThePages) {
    Fill(100);
    TReportPreview preview(FReport);
    preview.show();
    const QString folder = FDir.path();
    const struct {
        QAction* Action;
        const char* Typed;
        const char* Written;
        const char* Line;
    } cases[] = {
        {preview.SaveAction(), "lista", "lista.kvr", "Relatório salvo em "},
        {preview.SaveAction(), "maiusculas.KVR", "maiusculas.KVR", "Relatório salvo em "},
        {preview.ExportPdfAction(), "lista", "lista.pdf", "PDF gravado em "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Written);
        AnswerNextFileDialog(folder, QString::fromUtf8(c.Typed));
        c.Action->trigger();
        const QString written = QDir(folder).filePath(QString::fromUtf8(c.Written));
        EXPECT_TRUE(QFileInfo::exists(written));
        EXPECT_EQ(preview.StatusText(), QString::fromUtf8(c.Line) + QDir::toNativeSeparators(written));
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath("lista")));
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.kvr")}).contains(QStringLiteral("lista.kvr")));
    EXPECT_EQ(PdfPageCount(Path("lista.pdf")), 2); // read back by poppler
    EXPECT_TRUE(FDialogs->Shown.empty());

    const std::string quick = preview.QuickExport();
    EXPECT_EQ(preview.StatusText(), QStringLiteral("PDF gravado em ") + QString::fromStdString(quick));
    preview.ApplyPageLayout(297, 210, 10, 10, 10, 10); // what "Configurar página" does on OK
    EXPECT_TRUE(preview.StatusText().isEmpty());
}

// Esc while the find bar has the focus closes the bar alone; the next Esc closes the preview.
TEST_F(PreviewTools, EscInTheFindBarClosesTheBarAloneThenThePreview) {
    Fill(100);
    TReportPreview preview(FReport);
    preview.show();
    preview.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    QTest::keyClick(&preview, Qt::Key_F, Qt::ControlModifier);
    auto* edit = preview.findChild<QLineEdit*>(QStringLiteral("findText"));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QStringLiteral("produto 50"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(preview.CurrentMatch());
    ASSERT_TRUE(edit->isVisible());
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_TRUE(preview.isVisible());
    QTest::keyClick(&preview, Qt::Key_Escape);
    EXPECT_FALSE(preview.isVisible());
}

TEST_F(PreviewTools, TheWindowOpensWithinItsScreen) {
    Fill(10);
    TReportPreview preview(FReport);
    // This replaces the whole window state, including a maximized one, so the window's own size is
    // what gets tested.
    preview.setWindowState(Qt::WindowNoState); // as a window manager without maximizing shows it
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    // The available area leaves out space such as task bars, and the frame geometry includes the
    // title bar and borders, so the whole window has to fit.
    const QRect room = preview.screen()->availableGeometry();
    EXPECT_TRUE(room.contains(preview.frameGeometry()))
        << room.width() << "x" << room.height() << " vs " << preview.frameGeometry().width() << "x"
        << preview.frameGeometry().height();
}

} // namespace
} // namespace kalvo
