// The stock screen on Qt's offscreen platform: its initial state, "Calcular" on an embedded sample
// database, the band boxes, title sorts, striping, keys, and what is held off while a copy runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <map>
#include <set>

#include "platform/report/ReportPreview.h"
#include "screen/DBGrid.h"
#include "screen/DataSetModel.h"
#include "screen/UKalvo.h"
#include "stock/StockRules.h"
#include "tests/screen/ScreenFixture.h"

namespace kalvo {
namespace {

// Drives the real stock form with synthesised mouse and key events and checks the result through
// its widgets, its client dataset and the dialogs the fixture records. The path under test starts
// at the Calcular button: a query opens, its rows are copied in turns into cd_Dados, and the grid
// shows them through a model, filtered by the band boxes and sorted by title clicks. Tests that
// need rows must call Connect() before PressCalcular(). Some replace the application's message
// hook and the turn interval to act in the middle of a copy. One test builds its own table, model
// and grid without the form.
class StockForm : public screentest::TFormFixture {
protected:
    // The whole run happens inside this click. Callers read the grid and the totals on the next
    // line without turning the event loop first.
    void PressCalcular() { QTest::mouseClick(Form->AdvGlowButton1, Qt::LeftButton); }
    int GridRows() const { return Form->Grade->model()->rowCount(); }
    // Takes a zero-based row of the view and returns the display text, so a price reads "1,50" and
    // not 1.5. It relies on the model's columns following the dataset's field order. Model columns
    // are logical ones, so dragging a title elsewhere does not change what this returns.
    QString Cell(int row, const char* field) const {
        const int column = Form->cd_Dados.FindFieldIndex(field);
        return Form->Grade->model()->index(row, column).data().toString();
    }
    // A set drops both order and repeats, so compare GridRows() as well when the number of rows
    // matters.
    std::set<int> GridCodes() const {
        std::set<int> codes;
        for (int r = 0; r < GridRows(); ++r) codes.insert(Cell(r, "Codigo").toInt());
        return codes;
    }
    // Clicks the middle of the title, away from the section edges where a press would start a
    // resize. The position is worked out anew at each call from the logical section, so it stays
    // right after a column has been moved. The click goes to the header's viewport, which is the
    // widget that receives mouse events in a scroll area.
    void ClickTitle(const char* field) {
        QHeaderView* header = Form->Grade->horizontalHeader();
        const int section = Form->cd_Dados.FindFieldIndex(field);
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // QRect::right() is left + width - 1, hence the + 1: a label at x 400 and 24 wide has right()
    // 423 and its edge at 424.
    int RightEdge(QLabel* label) const { return label->geometry().right() + 1; }
};

TEST_F(StockForm, StartsEmptyWithEveryBoxCheckedAndZeroTotals) {
    const std::vector<std::string> titles = {"Codigo",  "Nome",  "Tipo",    "Fabricante",    "Cor",     "Fabrica",
                                             "Estoque", "Total", "Vendido", "Lucratividade", "Faturado"};
    // Stops here on a different count, before the loop asks the grid for a column it may not have.
    ASSERT_EQ(Form->Grade->ColumnCount(), 11);
    for (int c = 0; c < 11; ++c) {
        EXPECT_EQ(Form->Grade->ColumnTitle(c), titles[static_cast<std::size_t>(c)]);
        EXPECT_TRUE(Form->Grade->ColumnVisible(c));
    }
    EXPECT_EQ(GridRows(), 0);
    EXPECT_TRUE(Form->cd_Dados.Active());
    EXPECT_FALSE(Form->cd_Dados.Filtered());
    for (QCheckBox* box : {Form->eNormal, Form->e30000, Form->e40000, Form->e90DD}) EXPECT_TRUE(box->isChecked());
    for (QLabel* value : {Form->Label2, Form->Label3, Form->Label4, Form->Label9}) EXPECT_EQ(value->text(), "0,00");
    // The right edges are pinned, not the left ones. The same 424 and 612 are expected again once
    // real totals are shown, so a longer figure must grow to the left.
    EXPECT_EQ(RightEdge(Form->Label2), 424);
    EXPECT_EQ(RightEdge(Form->Label9), 612);
    EXPECT_EQ(Form->AdvGlowButton1->text(), "Calcular");
    EXPECT_EQ(Form->Status->ProgressPosition(), 0);
    EXPECT_EQ(Form->windowTitle(), "Formulário Padrão");
    EXPECT_EQ(Form->Grade->TitleColor(), QColor(106, 106, 106));
    EXPECT_FALSE(Form->Grade->tabKeyNavigation());
    EXPECT_EQ(Form->Grade->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The caption carries 47 trailing spaces, which count as part of the text: 12 letters and 47
    // spaces make 59 characters.
    EXPECT_EQ(Form->Label1->text(), QString("Visualização") + QString(47, ' '));
    EXPECT_EQ(Form->AdvPanel1->height(), 57);
    EXPECT_EQ(Form->Status->height(), 19);
    for (int panel = 0; panel < 4; ++panel)
        EXPECT_EQ(Form->Status->PanelWidth(panel), std::vector<int>({200, 150, 200, 50})[std::size_t(panel)]);
    // Every component of the form description carries its name.
    for (const char* name : {"AdvPanel1", "Grade",  "Status", "e90DD",  "AdvGlowButton1", "eNormal",     "e30000",
                             "e40000",    "Label1", "Label2", "Label3", "Label4",         "Label5",      "Label6",
                             "Label7",    "Label8", "Label9", "Bevel1", "btFechar",       "btMinimizar", "PopupMenu1"})
        EXPECT_NE(Form->findChild<QObject*>(name), nullptr) << name;
    EXPECT_EQ(Form->Imprimir1->text(), "Imprimir...");
}

TEST_F(StockForm, SpeedButtonsUnderThePanelDoNothing) {
    for (QWidget* button : {static_cast<QWidget*>(Form->btFechar), static_cast<QWidget*>(Form->btMinimizar)}) {
        const QPoint at = button->geometry().center();
        EXPECT_NE(Form->childAt(at), button); // the panel covers it
        QTest::mouseClick(Form, Qt::LeftButton, Qt::NoModifier, at);
    }
    // Gives a close that either click might have started the chance to act before the form is
    // checked for being alive and visible.
    QCoreApplication::processEvents();
    ASSERT_FALSE(Form.isNull());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Dialogs->Shown.empty());
}

TEST_F(StockForm, TabRunsThroughTheControlsInTabOrderAndNeverReachesTheSpeedButtons) {
    // The grid (tab order 0), the status bar's box and button, then the top panel's boxes (tab
    // order 3); the covered speed buttons take no focus.
    Form->activateWindow();
    // Starts on the grid, so the sixth Tab has to land on it again. That proves the ring is closed
    // and that nothing else sits between the five other stops.
    Form->Grade->setFocus();
    QCoreApplication::processEvents();
    QStringList visited;
    for (int i = 0; i < 6; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        // A lost focus is recorded as an empty name, so it shows up as a gap in the joined text
        // and does not crash the test.
        visited << (focus ? focus->objectName() : QString());
    }
    EXPECT_EQ(visited.join(' ').toStdString(), "e90DD AdvGlowButton1 eNormal e30000 e40000 Grade");
}

TEST_F(StockForm, CalcularFillsTheGridAndTheTotals) {
    Connect();
    QStringList openCaptions;
    // The form's own handler is kept and called from the replacement. Without that call the run
    // would miss whatever the form does when the query opens.
    auto afterOpen = Form->qry_Dados.AfterOpen;
    Form->qry_Dados.AfterOpen = [&](TClientDataSet& ds) {
        openCaptions << Form->AdvGlowButton1->text();
        afterOpen(ds);
    };
    PressCalcular();
    // Compared before the second press below, which opens the query again and adds another
    // caption.
    EXPECT_EQ(openCaptions, QStringList{"Gerando..."});
    EXPECT_EQ(GridRows(), 10);
    EXPECT_EQ(Form->Label2->text(), "115,00");
    EXPECT_EQ(Form->Label3->text(), "8,00");
    EXPECT_EQ(Form->Label4->text(), "11,00");
    // The grand total is the sum of the three labels above it: 115,00 + 8,00 + 11,00 = 134,00.
    EXPECT_EQ(Form->Label9->text(), "134,00");
    EXPECT_EQ(RightEdge(Form->Label2), 424);
    EXPECT_EQ(RightEdge(Form->Label9), 612);
    EXPECT_EQ(Form->AdvGlowButton1->text(), "Calcular");
    EXPECT_EQ(Form->Status->ProgressMax(), 10);
    EXPECT_EQ(Form->Status->ProgressPosition(), 0);
    EXPECT_TRUE(Dialogs->Shown.empty());
    // Display formats with the user's separators.
    int row30000 = -1;
    for (int r = 0; r < GridRows(); ++r)
        if (Cell(r, "Codigo") == "30000") row30000 = r;
    // The row is looked up by its code because the query's order is not assumed. Still -1 means
    // the code was not found, and the test stops before using it as a row.
    ASSERT_GE(row30000, 0);
    EXPECT_EQ(Cell(row30000, "Fabrica"), "1,50");
    EXPECT_EQ(Cell(row30000, "Total"), "6,00");

    // The box changes the figures of the next run and not the set of rows: still ten products, but
    // 148,00 where it was 134,00.
    Form->e90DD->setChecked(false);
    PressCalcular();
    EXPECT_EQ(GridRows(), 10);
    EXPECT_EQ(Form->Label9->text(), "148,00");
}

// A database of `products` products, each sold once in the 90 days, with names of every length.
std::string ManyProductsDatabase(int products) {
    // One file is built per product count and then reused for the life of the process, so both
    // tests asking for 300 products share it. The count is part of the file name, so different
    // sizes do not overwrite each other.
    static std::map<int, std::string> made;
    if (auto it = made.find(products); it != made.end()) return it->second;
    const std::string path = screentest::TempPath("many-" + std::to_string(products) + ".fdb");
    // All the sales below refer to this single order, number 1. For 300 products the list ends up
    // with 1 + 2 x 300 = 601 statements.
    std::vector<std::string> statements = {"INSERT INTO PEDIDOS_MESTRE VALUES (1, '2025-03-01 00:00:00')"};
    const char* names[] = {"Lápis", "Furadeira de alumínio madeira", "Porca 2 m", "Luminária de plástico LED 9W"};
    // Codes run from 1 to the count and the four names rotate by remainder: product 1 gets
    // names[1], product 4 gets names[0]. Any four products in a row therefore hold both the
    // shortest and the longest name.
    for (int i = 1; i <= products; ++i) {
        statements.push_back("INSERT INTO PRODUTOS VALUES (" + std::to_string(i) + ", '" + names[i % 4] +
                             "', 'Utilidades domésticas', 'Metalúrgica São José', 'AZL', 1.5, " + std::to_string(i) +
                             ")");
        statements.push_back("INSERT INTO PEDIDOS_PRODUTOS VALUES (" + std::to_string(i) + ", 1, 2, 1, 1)");
    }
    screentest::CreateStockDatabase(path, statements);
    made[products] = path;
    return path;
}

TEST_F(StockForm, AfterCalcularTheLastAppendedRowIsCurrentHighlightedAndInView) {
    Connect(ManyProductsDatabase(300));
    // The first pass fills an empty table and the other two refill a full one, which must end in
    // the same state.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        PressCalcular();
        // RecNo counts from 1 and view rows from 0, hence the - 1 below. Row ids count appended
        // rows from 0, so the 300th has id 299, and they must start over at each run for that to
        // hold three times.
        ASSERT_EQ(GridRows(), 300);
        // The last row appended is the table's current row, and the grid's.
        EXPECT_EQ(Form->cd_Dados.ViewRowId(Form->cd_Dados.RecNo() - 1), 299);
        const QModelIndex current = Form->Grade->currentIndex();
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(current.row(), Form->cd_Dados.RecNo() - 1);
        // The current cell and the selection are separate states in Qt, so the highlight is
        // checked on its own.
        EXPECT_TRUE(Form->Grade->selectionModel()->isRowSelected(current.row(), QModelIndex()));
        // The test asks for contains and not intersects: a row half cut off by the lower edge
        // counts as out of view.
        const QRect cell = Form->Grade->visualRect(current);
        EXPECT_TRUE(Form->Grade->viewport()->rect().contains(cell)) << cell.y();
        // The next run starts from somewhere else.
        Form->Grade->scrollToTop();
    }
}

TEST(StockGrid, ABatchWhoseLastTurnCameAfterItsLastRowStillShowsTheCurrentRow) {
    // This test has no fixture, so it has to make sure itself that an application object exists
    // before any widget is built.
    screentest::EnsureQtApplication();
    TClientDataSet table("cd_Dados");
    table.FieldDefs().push_back({"Codigo", TFieldType::ftInteger, 0});
    // Table, model and grid are declared in this order on purpose. Locals are destroyed in
    // reverse, so the grid goes before the model it shows, and the model before the table it
    // reads.
    table.CreateDataSet();
    TDataSetModel model(table);
    TDBGrid grid;
    grid.resize(300, 200);
    grid.SetDataModel(&model);
    grid.show();
    model.BeginBatch();
    for (int i = 1; i <= 200; ++i) {
        table.Append();
        table.FieldByName("Codigo").SetAsInteger(i);
        table.Post();
    }
    // Flush comes after all 200 rows and nothing is appended between it and EndBatch. The end of
    // the batch thus has no new rows to show, yet the grid must still move to the current one.
    model.Flush(); // a turn of the event loop after the last row
    model.EndBatch();
    QCoreApplication::processEvents();
    // The 200th row has index 199. The grid is only 200 pixels high, so the row can be in view
    // only if the grid has scrolled.
    EXPECT_EQ(grid.currentIndex().row(), 199);
    EXPECT_TRUE(grid.viewport()->rect().contains(grid.visualRect(grid.currentIndex())));
}

TEST_F(StockForm, ColumnsFitTheirTitlesAndCellsOnceAndTheUsersWidthsStay) {
    Connect(ManyProductsDatabase(300));
    QHeaderView* header = Form->Grade->horizontalHeader();
    const int cor = Form->cd_Dados.FindFieldIndex("Cor");
    // Resizing the section from code makes the header report it just as a drag of the title's edge
    // does, so it stands in for the user. It has to come before the first run, because that run is
    // the one that fits the columns.
    header->resizeSection(cor, 77); // the user, before the first fill
    PressCalcular();
    EXPECT_TRUE(Form->Grade->ColumnsFitted());
    const QFontMetrics cells(Form->Grade->font());
    const QFontMetrics titles(Form->Grade->TitleFont());
    for (int column = 0; column < Form->Grade->ColumnCount(); ++column) {
        if (column == cor) continue;
        const int width = Form->Grade->columnWidth(column);
        const QString title = QString::fromStdString(Form->Grade->ColumnTitle(column));
        EXPECT_GT(width, titles.horizontalAdvance(title)) << title.toStdString();
        EXPECT_LE(width, TDBGrid::MaxColumnWidth);
        // Measures the widest text over every row, not just those on screen, so a fit that looked
        // only at the visible rows would fail here. The width must exceed both this and the title,
        // yet stay less than 40 pixels above the larger of the two.
        int widest = 0;
        for (int row = 0; row < GridRows(); ++row)
            widest = qMax(widest, cells.horizontalAdvance(Form->Grade->model()->index(row, column).data().toString()));
        EXPECT_GT(width, widest) << title.toStdString();                                             // no cell cut
        EXPECT_LT(width, qMax(widest, titles.horizontalAdvance(title)) + 40) << title.toStdString(); // no waste
    }
    EXPECT_EQ(Form->Grade->columnWidth(cor), 77);

    // Resized by the user after the fit: the next runs keep it, and refit nothing.
    const int nome = Form->cd_Dados.FindFieldIndex("Nome");
    header->resizeSection(nome, 61);
    // Read before the second run, so that a column the user has not touched can be compared with
    // itself afterwards.
    const int tipo = Form->Grade->columnWidth(Form->cd_Dados.FindFieldIndex("Tipo"));
    PressCalcular();
    EXPECT_EQ(Form->Grade->columnWidth(nome), 61);
    EXPECT_EQ(Form->Grade->columnWidth(Form->cd_Dados.FindFieldIndex("Tipo")), tipo);
    EXPECT_EQ(Form->Grade->columnWidth(cor), 77);
}

TEST_F(StockForm, TheButtonHasTheScreensFaceAndTheEmptyTotalsTheTotalsSettings) {
    EXPECT_EQ(Form->AdvGlowButton1->font().family(), Form->font().family());
    EXPECT_EQ(Form->AdvGlowButton1->font().pixelSize(), Form->font().pixelSize());
    EXPECT_EQ(Form->Label2->text(), "0,00");

    // Under other regional settings the empty labels read as the totals will.
    Application().FormatSettings = TFormatSettings::Default();
    auto* other = new TFormPrincipal();
    EXPECT_EQ(other->Label2->text(), "0.00");
    EXPECT_EQ(other->Label9->text(), "0.00");
    delete other;
}

TEST_F(StockForm, CopyShowsCalculandoAndResetsTheGridOncePerTurn) {
    Connect();
    QStringList turnCaptions;
    // Called at each turn the copy gives to the event loop. It notes the button's caption at that
    // moment and then processes the waiting events itself.
    Application().ProcessMessagesHook = [&] {
        turnCaptions << Form->AdvGlowButton1->text();
        QCoreApplication::processEvents();
    };
    // With an hour between turns the copy of ten rows finishes before one falls due, so the hook
    // is not called and no caption is noted.
    Form->Figures().TurnInterval = std::chrono::hours(1);
    int before = Form->GridModel().ResetCount();
    PressCalcular();
    // Emptying the table and the end of the copy; no signal per appended row.
    EXPECT_LE(Form->GridModel().ResetCount() - before, 3);
    EXPECT_TRUE(turnCaptions.isEmpty());

    // With no interval a turn falls due after each row, so ten rows give ten captions. Each turn
    // may reset the model once, on top of the three resets allowed without turns: at most 13.
    Form->Figures().TurnInterval = std::chrono::steady_clock::duration::zero();
    before = Form->GridModel().ResetCount();
    PressCalcular();
    EXPECT_EQ(turnCaptions.size(), 10);
    for (const QString& caption : turnCaptions) EXPECT_EQ(caption, "Calculando...");
    EXPECT_LE(Form->GridModel().ResetCount() - before, 10 + 3);
}

TEST_F(StockForm, EmptyResultShowsAnEmptyBarNotABusyOne) {
    Connect(screentest::EmptyDatabase());
    PressCalcular();
    EXPECT_EQ(GridRows(), 0);
    // The status bar reports the real row count, 0, while the progress widget below must keep a
    // range wider than that. The two are meant to differ, so both are checked.
    EXPECT_EQ(Form->Status->ProgressMax(), 0);
    QProgressBar* bar = Form->Status->Progress();
    EXPECT_GT(bar->maximum(), bar->minimum()); // a 0..0 range would animate as "busy"
    EXPECT_EQ(bar->value(), 0);
    for (QLabel* value : {Form->Label2, Form->Label3, Form->Label4, Form->Label9}) EXPECT_EQ(value->text(), "0,00");
}

TEST_F(StockForm, FailedOpenLeavesGerandoButALiveButton) {
    PressCalcular(); // never connected: the transaction cannot start
    // The module's exception handler reports it once, with the administrator line.
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_NE(Dialogs->Shown[0].Text.find("Administrador do Sistema"), std::string::npos) << Dialogs->Shown[0].Text;
    // A failed open leaves the caption as it was when the query started. What matters is that the
    // run is no longer busy and the button is enabled, since the second press below depends on
    // both and brings the caption back.
    EXPECT_EQ(Form->AdvGlowButton1->text(), "Gerando...");
    EXPECT_FALSE(Form->Figures().Busy());
    EXPECT_TRUE(Form->AdvGlowButton1->isEnabled());
    Connect();
    PressCalcular();
    EXPECT_EQ(Form->AdvGlowButton1->text(), "Calcular");
    EXPECT_EQ(GridRows(), 10);
}

TEST_F(StockForm, BandBoxesFilterTheGridAndLeaveTheTotals) {
    Connect();
    PressCalcular();
    const QString total = Form->Label9->text();
    // Makes the sixth row current, so that ending on record 1 and grid row 0 after the filter is a
    // real move and not the starting state.
    Form->Grade->selectRow(5);
    QTest::mouseClick(Form->e30000, Qt::LeftButton);
    EXPECT_FALSE(Form->e30000->isChecked());
    // Both neighbours stay: 29999 lies below the hidden band and 40000 above it. Two of the ten
    // rows are gone, 30000 among them.
    EXPECT_EQ(GridCodes(), (std::set<int>{-5, 10, 14, 15, 16, 29999, 40000, 49999}));
    EXPECT_EQ(Form->cd_Dados.RecNo(), 1);
    EXPECT_EQ(Form->Grade->currentIndex().row(), 0);

    // This box covers everything below the 30.000 band, the negative code -5 included, so only the
    // two rows of the 40.000 band remain.
    QTest::mouseClick(Form->eNormal, Qt::LeftButton);
    EXPECT_EQ(GridCodes(), (std::set<int>{40000, 49999}));
    QTest::mouseClick(Form->e40000, Qt::LeftButton);
    EXPECT_EQ(GridRows(), 0); // no band, no rows: not even the negative code
    EXPECT_EQ(Form->Label9->text(), total);

    // "Calcular" checks every box again and shows every row with the filter off.
    PressCalcular();
    // The fourth box, e90DD, is left out of this list: it steers what a run calculates and does
    // not filter the view.
    for (QCheckBox* box : {Form->eNormal, Form->e30000, Form->e40000}) EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(Form->cd_Dados.Filtered());
    EXPECT_EQ(GridRows(), 10);
}

TEST_F(StockForm, TitleClicksSortTheView) {
    Connect();
    PressCalcular();
    QHeaderView* header = Form->Grade->horizontalHeader();
    EXPECT_FALSE(header->isSortIndicatorShown()); // the query's order: no arrow
    ClickTitle("Total");
    EXPECT_EQ(Cell(0, "Codigo"), "-5"); // 100,00 is the largest stock value
    EXPECT_EQ(Form->cd_Dados.IndexName(), "IDX_Total");
    // The sorted column's title shows the direction.
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), Form->cd_Dados.FindFieldIndex("Total"));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickTitle("Total"); // the same order again, never reversed
    EXPECT_EQ(Cell(0, "Codigo"), "-5");
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    ClickTitle("Nome");
    // Compares each row with the one before it and accepts equal names, so duplicates do not fail
    // the check.
    for (int r = 1; r < GridRows(); ++r) EXPECT_LE(Cell(r - 1, "Nome"), Cell(r, "Nome"));
    EXPECT_EQ(header->sortIndicatorSection(), Form->cd_Dados.FindFieldIndex("Nome"));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // A new run keeps the sort, and its arrow.
    PressCalcular();
    for (int r = 1; r < GridRows(); ++r) EXPECT_LE(Cell(r - 1, "Nome"), Cell(r, "Nome"));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), Form->cd_Dados.FindFieldIndex("Nome"));

    ClickTitle("Fabrica");
    // Prices are compared as numbers, because as text "10,00" would sort before "9,00". Blank
    // cells are skipped: they would parse as 0 and could break the ascending order.
    std::vector<double> prices;
    for (int r = 0; r < GridRows(); ++r)
        if (!Cell(r, "Fabrica").isEmpty())
            prices.push_back(QLocale(QLocale::Portuguese, QLocale::Brazil).toDouble(Cell(r, "Fabrica")));
    EXPECT_TRUE(std::is_sorted(prices.begin(), prices.end()));
    EXPECT_TRUE(Dialogs->Shown.empty());
}

// A title dragged sideways moves its column and sorts nothing; a click on it afterwards still sorts.
TEST_F(StockForm, DraggingATitleMovesItsColumn) {
    Connect();
    PressCalcular();
    QHeaderView* header = Form->Grade->horizontalHeader();
    const int total = Form->cd_Dados.FindFieldIndex("Total");
    // The column has to start well away from the front, or finding it at position 0 afterwards
    // would prove little.
    ASSERT_GT(header->visualIndex(total), 2);
    QWidget* titles = header->viewport();
    const QPoint from(header->sectionViewportPosition(total) + header->sectionSize(total) / 2, header->height() / 2);
    const QPoint to(4, from.y());
    // The events are built by hand so that each move carries the held left button. The release
    // passes no held button, since by then it is up.
    auto send = [&](QEvent::Type type, const QPoint& at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, titles->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(titles, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Ten even steps make it a drag and not a jump. From x 500 to 4, for example, step 5 is at 252
    // and step 10 exactly on the target.
    for (int step = 1; step <= 10; ++step) send(QEvent::MouseMove, from + (to - from) * step / 10, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_EQ(header->visualIndex(total), 0);
    EXPECT_EQ(Form->cd_Dados.IndexName(), "") << "the drag sorted";
    // The title is now at the front and the click follows it there. The sort must work as before
    // and must not put the column back.
    ClickTitle("Total");
    EXPECT_EQ(Form->cd_Dados.IndexName(), "IDX_Total");
    EXPECT_EQ(header->visualIndex(total), 0);
}

TEST_F(StockForm, EvenRowsOfTheViewAreGreyAfterASort) {
    Connect();
    PressCalcular();
    ClickTitle("Total");
    Form->Grade->clearSelection();
    // Row 3 would be grey by its position, so picking it shows that the highlight wins over the
    // striping.
    Form->Grade->selectRow(3);
    QCoreApplication::processEvents();
    const QImage image = Form->Grade->viewport()->grab().toImage();
    TDBGrid* grid = Form->Grade;
    const int column = Form->cd_Dados.FindFieldIndex("Nome");
    // Samples three pixels in from the column's right edge, beyond the name, because a pixel of a
    // letter would give the text colour and not the background.
    const int x = grid->columnViewportPosition(column) + grid->columnWidth(column) - 3;
    auto colorAt = [&](int row) {
        const int y = grid->rowViewportPosition(row) + grid->rowHeight(row) / 2;
        // On a scaled display the grabbed image has more pixels than the viewport has units, so
        // the point is converted: at twice the scale, x 100 is read at image column 200.
        return QColor(image.pixel(x * image.width() / grid->viewport()->width(),
                                  y * image.height() / grid->viewport()->height()));
    };
    // Rows count from 0 here, so the even rows of the view, the second, fourth and sixth, are
    // indexes 1, 3 and 5.
    EXPECT_EQ(colorAt(0), QColor(Qt::white));
    EXPECT_EQ(colorAt(1), QColor(239, 239, 239));
    EXPECT_EQ(colorAt(2), QColor(Qt::white));
    EXPECT_NE(colorAt(3), QColor(239, 239, 239)); // the selected row keeps its highlight
    EXPECT_NE(colorAt(3), QColor(Qt::white));
    EXPECT_EQ(colorAt(5), QColor(239, 239, 239));
}

TEST_F(StockForm, EnterActsAsTabAndTypedLettersComeUpperCase) {
    Connect();
    PressCalcular();
    Form->activateWindow();
    Form->Grade->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Form->Grade->hasFocus());
    QSignalSpy typed(Form->Grade, &TDBGrid::CharacterTyped);
    // Typed -> delivered: the code page's upper case, one character for one; "ß" has no single
    // upper-case letter and "µ" none in the code page, so both pass unchanged.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"a", "A"}, {"ç", "Ç"}, {"1", "1"}, {"ß", "ß"}, {"µ", "µ"}};
    for (const auto& [ch, expected] : cases) {
        const QString text = QString::fromUtf8(ch);
        // Characters without a plain key get key code 0, so the grid has to work from the event's
        // text and not from its key.
        QKeyEvent press(QEvent::KeyPress, text == "a" ? Qt::Key_A : (text == "1" ? Qt::Key_1 : 0), Qt::NoModifier,
                        text);
        QApplication::sendEvent(Form->Grade, &press);
    }
    // One signal per key press is required before the loop pairs signals with cases by index.
    ASSERT_EQ(typed.count(), static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(typed[static_cast<int>(i)][0].toString(), QString::fromUtf8(cases[i].second)) << cases[i].first;
    QTest::keyClick(Form->Grade, Qt::Key_Return);
    EXPECT_FALSE(Form->Grade->hasFocus());
}

TEST_F(StockForm, InputDuringARunIsHeldOffAndACloseCancelsItAndWaitsForItsEnd) {
    Connect();
    Form->Figures().TurnInterval = std::chrono::steady_clock::duration::zero();
    int closeNotices = 0;
    Form->OnCloseNotify = [&] { ++closeNotices; };
    // The hook runs at every turn, but the input is injected only at the first. The flag is set
    // before the input is sent, so a nested turn would not inject it again.
    bool injected = false;
    bool deferredAtClose = false;
    // Both observations start at the value the test does not want. If the hook never got to them,
    // the checks below would fail and not pass by accident.
    bool menuDuringCopy = true;
    Application().ProcessMessagesHook = [&] {
        if (!injected) {
            injected = true;
            PressCalcular();
            QTest::mouseClick(Form->e30000, Qt::LeftButton);
            QTest::keyClick(Form->e40000, Qt::Key_Space);
            ClickTitle("Nome");
            Form->Imprimir1->trigger();
            emit Form->Grade->customContextMenuRequested(QPoint(5, 5));
            menuDuringCopy = Form->PopupMenu1->isVisible();
            // The close comes last because it cancels the run: everything before it has to meet a
            // copy still in progress. Whether it was deferred is read at once, while the run is
            // still on the stack.
            Form->close();
            deferredAtClose = Form->CloseDeferred();
        }
        QCoreApplication::processEvents();
    };
    PressCalcular();
    ASSERT_TRUE(injected);
    ASSERT_FALSE(Form.isNull());
    // The close cancelled the run: the screen as before it, boxes untouched, no sort, nothing printed,
    // no error.
    EXPECT_TRUE(Form->Figures().LastRunCancelled());
    EXPECT_EQ(Form->cd_Dados.RecordCount(), 0);
    EXPECT_EQ(Form->Label9->text(), "0,00");
    EXPECT_TRUE(Form->e30000->isChecked());
    EXPECT_TRUE(Form->e40000->isChecked());
    EXPECT_FALSE(Form->cd_Dados.Filtered());
    EXPECT_EQ(Form->cd_Dados.IndexName(), "");
    EXPECT_TRUE(Dialogs->Shown.empty());
    // The owner must not be told of the close yet, as the form is still alive at this point. The
    // single notice comes with the deferred close below.
    EXPECT_EQ(closeNotices, 0);
    EXPECT_TRUE(deferredAtClose);
    EXPECT_FALSE(menuDuringCopy);

    // The deferred close runs once the run is over, and the screen is freed.
    for (int i = 0; i < 5 && !Form.isNull(); ++i) {
        QCoreApplication::processEvents();
        // Deferred deletions are delivered explicitly, since processEvents alone can leave them
        // waiting when no event loop is running. The loop gives up after five rounds, so a form
        // that never goes fails the test and does not hang it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(Form.isNull());
    EXPECT_EQ(closeNotices, 1);
}

TEST_F(StockForm, ScreenFreedDuringACopyEndsTheRunQuietly) {
    // As when the host window that holds the screen goes while rows are being copied.
    Connect();
    Form->Figures().TurnInterval = std::chrono::steady_clock::duration::zero();
    int turns = 0;
    Application().ProcessMessagesHook = [&] {
        // Frees the form from within its own run, at the third of the ten turns that ten rows
        // would give. After this line the hook must not touch the form.
        if (++turns == 3) delete Form.data();
        QCoreApplication::processEvents();
    };
    Form->AdvGlowButton1->click();
    EXPECT_TRUE(Form.isNull());
    EXPECT_EQ(turns, 3); // the orphaned run stopped at the turn that freed the screen
    EXPECT_TRUE(Dialogs->Shown.empty());
}

TEST_F(StockForm, ContextMenuAndActiveControlName) {
    // Emits the grid's request directly, without a right click. The menu is checked on the next
    // line, so it has to open without waiting for a choice.
    emit Form->Grade->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(Form->PopupMenu1->isVisible());
    EXPECT_EQ(Form->PopupMenu1->actions(), (QList<QAction*>{Form->Imprimir1, Form->Exportar1, Form->CurvaABC1}));
    Form->PopupMenu1->hide();

    // The exception handler names the control that has, or last had, the focus.
    Form->activateWindow();
    for (QWidget* control : {static_cast<QWidget*>(Form->Grade), static_cast<QWidget*>(Form->e90DD)}) {
        control->setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(Form->ActiveControlName(), control->objectName().toStdString());
    }
}

TEST_F(StockForm, ImprimirPrintsTheCurrentViewWithTheFormsReportAndOnlyItsLatestPages) {
    Connect();
    PressCalcular();
    QTest::mouseClick(Form->eNormal, Qt::LeftButton);
    QTest::mouseClick(Form->e30000, Qt::LeftButton); // only "40.000": 40000 (3 x 1) and 49999 (4 x 2)
    ClickTitle("Total");
    std::vector<int> pageCounts;
    QStringList texts;
    // The timer is set before the preview starts its own event loop and fires inside it. There it
    // reads the prepared pages and dismisses the dialog, without which trigger() would not return.
    // The preview is the timer's context, so the callback is dropped if the preview goes first.
    Form->frxReport1.OnPreview = [&](TReportPreview& preview) {
        QTimer::singleShot(0, &preview, [&] {
            pageCounts.push_back(preview.PageCount());
            // Keeps only the latest run's texts, so the title counted once below comes from the
            // second print alone.
            texts.clear();
            for (const TPreparedPage& page : Form->frxReport1.PreparedPages().Pages)
                for (const TPreparedItem& item : page.Items) texts << item.Text;
            preview.reject();
        });
    };
    Form->Imprimir1->trigger();
    Form->Imprimir1->trigger();
    ASSERT_EQ(pageCounts, (std::vector<int>{1, 1})); // the second run dropped the first one's page
    EXPECT_EQ(texts.count("Estoque de Produtos"), 1);
    ASSERT_TRUE(texts.contains("49999") && texts.contains("40000"));
    EXPECT_LT(texts.indexOf("49999"), texts.indexOf("40000")); // largest stock value first
    EXPECT_FALSE(texts.contains("29999"));
    EXPECT_TRUE(texts.contains("11,00")); // the summary covers the printed rows only
    EXPECT_TRUE(Dialogs->Shown.empty());
}

TEST_F(StockForm, CloseWhenIdleDisconnectsNotifiesAndFrees) {
    Connect();
    int closeNotices = 0;
    Form->OnCloseNotify = [&] {
        // Checked inside the notice itself: the connection must already be closed when the owner
        // hears of the close, not some time later.
        EXPECT_FALSE(Form->AIBKRV.Connected());
        ++closeNotices;
    };
    Form->close();
    // With no run in progress the close needs no further turns: delivering the pending deletion is
    // enough to free the form.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Form.isNull());
    EXPECT_EQ(closeNotices, 1);
}

} // namespace
} // namespace kalvo
