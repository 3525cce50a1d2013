#include "screen/UKalvo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "data/DataSetHelpers.h"
#include "platform/app/Application.h"
#include "platform/app/CodePage1252.h"
#include "platform/app/ScopeExit.h"
#include "screen/AbcWindow.h"
#include "screen/DataSetModel.h"
#include "screen/EscapeCancel.h"
#include "screen/FindBar.h"
#include "screen/GridSettings.h"
#include "screen/QtDialogs.h"
#include "screen/QtWaitWindow.h"
#include "screen/StockExportCommand.h"
#include "screen/StockReport.h"
#include "stock/StockRules.h"
#include "ui_UKalvo.h"

namespace kalvo {

// Swallows the user's clicks and keys on the band boxes while a copy runs, so a box never shows a
// state the filter does not have.
class TInputHold : public QObject {
public:
    TInputHold(QObject* parent, const TStockFigures& figures) : QObject(parent), FFigures(figures) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!FFigures.Busy()) return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ContextMenu: return true;
        default: return false;
        }
    }

private:
    const TStockFigures& FFigures;
};

namespace {

QFont ScreenFont(const char* family, int pixelSize, bool bold = false) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Arial is met by fontconfig (Liberation Sans is its metric twin); MS Sans Serif has no twin here,
// so it is pinned to a face of similar width rather than left to whatever fontconfig picks.
void RegisterScreenFonts() {
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}

// The screen's text hinted only vertically, as fontconfig's slight hinting draws it on Linux: Qt's
// FreeType engine on Windows hints fully by default, which rounds each advance to a whole pixel (an
// "m" 9 px, a "G" 9 px where the face has 8.55) and leaves gaps after wide letters. The panels' and
// the grid's children inherit it; the preview, a window of its own, keeps its unhinted pages.
void HintAsOnLinux(QWidget* widget) {
#if defined(_WIN32)
    QFont font = widget->font();
    font.setHintingPreference(QFont::PreferVerticalHinting);
    widget->setFont(font);
#else
    (void)widget;
#endif
}

QPixmap Glyph(const QColor& color, bool cross) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(color, 2));
    if (cross) {
        painter.drawLine(4, 4, 11, 11);
        painter.drawLine(11, 4, 4, 11);
    } else {
        painter.drawLine(4, 11, 11, 11);
    }
    return pixmap;
}

} // namespace

TFormPrincipal::TFormPrincipal(QWidget* parent) : QWidget(parent) {
    RegisterScreenFonts();
    {
        Ui_TFormPrincipal ui;
        ui.setupUi(this);
        btFechar = ui.btFechar;
        btMinimizar = ui.btMinimizar;
        AdvPanel1 = ui.AdvPanel1;
        Label1 = ui.Label1;
        eNormal = ui.eNormal;
        e30000 = ui.e30000;
        e40000 = ui.e40000;
        Label8 = ui.Label8;
        Label7 = ui.Label7;
        Label6 = ui.Label6;
        Label2 = ui.Label2;
        Label3 = ui.Label3;
        Label4 = ui.Label4;
        Label5 = ui.Label5;
        Label9 = ui.Label9;
        Grade = ui.Grade;
        Status = ui.Status;
        e90DD = ui.e90DD;
        AdvGlowButton1 = ui.AdvGlowButton1;
    }
    SetUpComponents();
    SetUpWidgets();
    ConnectHandlers();

    // The Qt forms of the platform's dialogs, wait window and message-loop turn.
    Application().SetDialogs(std::make_unique<TQtDialogs>());
    Application().SetWaitWindows(std::make_unique<TQtWaitWindowFactory>());
    Application().ProcessMessagesHook = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };

    FormCreate();
}

TFormPrincipal::~TFormPrincipal() {
    // A screen that goes without its close (the host's window closed around it, the host quitting)
    // still keeps the user's layout.
    if (!FClosed && FLayoutApplied) SaveGridSettings(*this, Caption());
    // A run still under way keeps the components; from here on it reaches no widget.
    FData->View.Detach();
    // The grid goes with the widgets, after the members: detach it from the model first, and
    // drop the model while cd_Dados still exists.
    delete FInputHold;
    delete FEscapeCancel;
    delete FFindBar;
    Grade->OnTitleBtnClick = nullptr;
    Grade->OnDrawColumnCell = nullptr;
    Grade->OnKeyDown = nullptr;
    Grade->OnKeyPress = nullptr;
    Grade->SetDataModel(nullptr);
    FModel.reset();
}

void TFormPrincipal::SetUpComponents() {
    AIBKRV.LoginPrompt = false;
    AIBKRV.SQLDialect = 3;
    AIBKRV.UseRegProps = true;
    AIBKRV.Params.Clear();
    AIBKRV.Params.Add("user_name=sysdba");
    AIBKRV.Params.Add("password=");
    tra_Dados.SetDefaultDatabase(&AIBKRV);
    tra_Geral.SetDefaultDatabase(&AIBKRV);

    qry_Dados.Database = &AIBKRV;
    qry_Dados.Transaction = &tra_Dados;
    DesignStockQuery(qry_Dados);
    // The event outlives the form when a run holds the components: it then copies without a screen.
    qry_Dados.AfterOpen = [self = QPointer<TFormPrincipal>(this), data = FData.get()](TClientDataSet&) {
        if (self)
            self->qry_DadosAfterOpen();
        else
            data->Figures.CopyQueryRows();
    };
    qry_Geral.Database = &AIBKRV;
    qry_Geral.Transaction = &tra_Geral;
    qry_Geral.ReadOnly = true;

    CreateScreenTable(cd_Dados, FData->TableFields);
    FData->View.Attach(static_cast<IStockView*>(this));
    // The screen stays live while Firebird or the application server works, so Esc can stop it.
    FData->Figures.WatchCancel = true;
}

void TFormPrincipal::SetUpWidgets() {
    setWindowFlag(Qt::FramelessWindowHint, true);
    setWindowState(Qt::WindowMaximized);
    setAutoFillBackground(true);
    setFont(ScreenFont("Arial", 11));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AdvPanel1->setFixedHeight(57);
    layout->addWidget(AdvPanel1);
    layout->addWidget(Grade, 1);
    layout->addWidget(Status);
    // The speed buttons lie on the form under the panel, as designed: they are never reached.
    btFechar->setIcon(Glyph(Qt::red, true));
    btMinimizar->setIcon(Glyph(Qt::blue, false));
    btFechar->setFont(ScreenFont("Arial", 19, true));
    btMinimizar->setFont(ScreenFont("Arial", 19, true));
    btFechar->setAutoRaise(true);
    btMinimizar->setAutoRaise(true);
    // Speed buttons never take the focus: Tab must not land on a control nobody can see.
    btFechar->setFocusPolicy(Qt::NoFocus);
    btMinimizar->setFocusPolicy(Qt::NoFocus);
    btFechar->lower();
    btMinimizar->lower();
    AdvPanel1->raise();

    AdvPanelStyler1 = QStringLiteral(
        "QFrame#AdvPanel1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(233,241,250), "
        "stop:0.5 rgb(199,216,237), stop:0.5001 rgb(199,216,237), stop:1 rgb(231,242,255)); "
        "border: 1px solid rgb(175,210,255); }"
        "QFrame#AdvPanel1 QLabel { color: rgb(8,55,114); background: transparent; }");
    AdvPanel1->setStyleSheet(AdvPanelStyler1);
    AdvPanel1->setFont(ScreenFont("MS Sans Serif", 11));
    QFont heading = ScreenFont("MS Sans Serif", 11);
    heading.setUnderline(true);
    Label1->setFont(heading);
    for (QLabel* caption : {Label5, Label6, Label7, Label8}) caption->setFont(ScreenFont("MS Sans Serif", 11, true));
    for (QLabel* value : {Label2, Label3, Label4, Label9}) value->setFont(ScreenFont("MS Sans Serif", 11));
    // "0,00" under the Brazilian settings: the same regional settings as the totals that replace it.
    ShowTotals(TBandTotals{});
    // The boxes keep the style's own indicator: a style sheet rule on them would replace it.
    for (QCheckBox* box : {eNormal, e30000, e40000, e90DD}) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, box == e90DD ? QColor(Qt::black) : QColor(8, 55, 114));
        box->setPalette(palette);
        box->setLayoutDirection(Qt::LeftToRight);
    }

    BarOffice = TOfficeStatusBar::StyleSheet();
    Status->setStyleSheet(
        BarOffice +
        QStringLiteral(
            "QPushButton#AdvGlowButton1 { border: 1px solid rgb(136,174,228); border-radius: 2px; color: black; "
            "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(232,242,254), stop:1 rgb(190,214,245)); }"
            "QPushButton#AdvGlowButton1:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
            "stop:0 rgb(255,250,220), stop:1 rgb(170,215,255)); }"
            "QPushButton#AdvGlowButton1:pressed { background: rgb(140,190,250); }"));
    // The style's indicator is wider than the office box's: one pixel less keeps the caption
    // whole in the designed 75 px.
    e90DD->setFont(ScreenFont("Arial", 10));
    e90DD->raise();
    // The screen's face, not the toolkit's default one for buttons.
    AdvGlowButton1->setFont(font());
    AdvGlowButton1->raise();

    Grade->setFont(ScreenFont("Arial", 11));
    // The current row in the same blue on every build, whether the grid, the screen or neither has
    // the focus: Windows' own palette has no highlight for a window that is not active, and the
    // screen inside the host's window never is.
    Grade->setStyleSheet(QStringLiteral("QTableView { background: white; color: black; "
                                        "selection-background-color: rgb(48,140,198); selection-color: white; }"));
    FModel = std::make_unique<TDataSetModel>(cd_Dados);
    Grade->SetDataModel(FModel.get());
    Grade->setContextMenuPolicy(Qt::CustomContextMenu);
    Grade->verticalHeader()->setDefaultSectionSize(17);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Imprimir1 = PopupMenu1->addAction(QStringLiteral("Imprimir..."));
    Imprimir1->setObjectName(QStringLiteral("Imprimir1"));
    Exportar1 = PopupMenu1->addAction(QStringLiteral("Exportar..."));
    Exportar1->setObjectName(QStringLiteral("Exportar1"));
    CurvaABC1 = PopupMenu1->addAction(QStringLiteral("Curva ABC..."));
    CurvaABC1->setObjectName(QStringLiteral("CurvaABC1"));
    FExport = std::make_unique<TStockExportCommand>(
        *Grade, cd_Dados, [this] { return FData->Figures.Totals(); }, frxReport1.ExportFolder);
    FXlsxExporter = std::make_unique<TStockViewExporter>(*FExport, true);
    frxReport1.AddExporter(*FXlsxExporter);
    FCsvExporter = std::make_unique<TStockViewExporter>(*FExport, false);
    frxReport1.AddExporter(*FCsvExporter);

    for (QWidget* part : std::initializer_list<QWidget*>{AdvPanel1, Grade, Status}) HintAsOnLinux(part);

    setTabOrder(Grade, e90DD);
    setTabOrder(e90DD, AdvGlowButton1);
    setTabOrder(AdvGlowButton1, eNormal);
    setTabOrder(eNormal, e30000);
    setTabOrder(e30000, e40000);

    FStatusText = new QLabel(Status->Panel(0));
    FStatusText->setObjectName(QStringLiteral("StatusText"));
    FStatusText->setGeometry(6, 0, Status->PanelWidth(0) - 12, 19);
    FStatusText->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    FInputHold = new TInputHold(this, FData->Figures);
    FEscapeCancel = new TEscapeCancel(this, FData->Figures);

    FFindBar = new TFindBar(*Grade, cd_Dados, [this] { return FData->Figures.Busy(); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] { FFindBar->Open(); });
    // F3 and Shift+F3 go on finding from the grid too, once a text was typed.
    for (const bool forward : {true, false}) {
        auto* next = new QShortcut(forward ? QKeySequence(Qt::Key_F3) : QKeySequence(QStringLiteral("Shift+F3")), this);
        next->setContext(Qt::WidgetWithChildrenShortcut);
        connect(next, &QShortcut::activated, this, [this, forward] { FFindBar->FindNext(forward); });
    }
    for (QCheckBox* box : {eNormal, e30000, e40000}) box->installEventFilter(FInputHold);
}

void TFormPrincipal::ConnectHandlers() {
    connect(AdvGlowButton1, &QPushButton::clicked, this,
            [this] { Application().Guard([this] { AdvGlowButton1Click(); }); });
    // toggled fires on every change of state, also the ones code makes, as the boxes' click does.
    for (QCheckBox* box : {eNormal, e30000, e40000})
        connect(box, &QCheckBox::toggled, this, [this] { Application().Guard([this] { eNormalClick(); }); });
    connect(Imprimir1, &QAction::triggered, this, [this] { Application().Guard([this] { Imprimir1Click(); }); });
    connect(Exportar1, &QAction::triggered, this, [this] { Application().Guard([this] { Exportar1Click(); }); });
    connect(CurvaABC1, &QAction::triggered, this, [this] { Application().Guard([this] { CurvaABC1Click(); }); });
    connect(Grade, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        Application().Guard([this, pos] {
            if (FData->Figures.Busy()) return;
            PopupMenu1->popup(Grade->viewport()->mapToGlobal(pos));
        });
    });
    Grade->OnTitleBtnClick = [this](const std::string& field) {
        Application().Guard([this, &field] { GradeTitleBtnClick(field); });
    };
    Grade->OnDrawColumnCell = [this](QPainter* painter, const QRect& rect, const QModelIndex& index, bool selected) {
        Application().Guard([&] { GradeDrawColumnCell(painter, rect, index, selected); });
    };
    Grade->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        Application().Guard([&] { GradeKeyDown(key, shift); });
    };
    Grade->OnKeyPress = [this](QString& key) { Application().Guard([&] { GradeKeyPress(key); }); };
}

void TFormPrincipal::PlaceValueLabel(QLabel* label, const QString& text, int rightEdge, const QLabel* caption) {
    label->setText(text);
    const int width = label->fontMetrics().horizontalAdvance(text) + 2;
    // Right-aligned on the designed edge; a figure too wide for the room after its caption
    // starts after the caption instead and runs on to the right.
    const int captionEnd = (caption->alignment() & Qt::AlignRight)
                               ? caption->x() + caption->width()
                               : caption->x() + caption->fontMetrics().horizontalAdvance(caption->text());
    const int left = std::max(rightEdge - width, captionEnd + CaptionGap);
    label->setGeometry(left, label->y(), width, 13);
}

// ---- handlers

void TFormPrincipal::AdvGlowButton1Click() {
    // The run holds the components, so freeing the screen during one of its loop turns is safe; a
    // close that arrived meanwhile goes ahead once it has ended, failed runs included.
    TScopeExit finishClose([form = QPointer<TFormPrincipal>(this)] {
        if (!form) return;
        form->ShowSortIndicator();
        form->FinishDeferredClose();
    });
    const std::shared_ptr<TStockScreenData> data = FData;
    data->Figures.Calculate();
}

void TFormPrincipal::qry_DadosAfterOpen() { FData->Figures.CopyQueryRows(); }

void TFormPrincipal::eNormalClick() {
    if (FData->Figures.Copying()) return;
    FData->Figures.ApplyBandFilter(eNormal->isChecked(), e30000->isChecked(), e40000->isChecked());
}

void TFormPrincipal::GradeTitleBtnClick(const std::string& fieldName) {
    if (FData->Figures.Busy()) return;
    FData->Figures.SortByTitle(fieldName);
    ShowSortIndicator();
}

void TFormPrincipal::ShowSortIndicator() {
    // A title click's sort is the index named after its one field.
    const std::string& index = cd_Dados.IndexName();
    const std::string field =
        index.rfind(SortIndexPrefix, 0) == 0 ? index.substr(std::string_view(SortIndexPrefix).size()) : std::string();
    const int column = field.empty() ? -1 : cd_Dados.FindFieldIndex(field);
    QHeaderView* header = Grade->horizontalHeader();
    header->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        header->setSortIndicator(column, (TitleSortOptions(field) & ixDescending) != 0 ? Qt::DescendingOrder
                                                                                       : Qt::AscendingOrder);
}

void TFormPrincipal::GradeDrawColumnCell(QPainter* painter, const QRect& rect, const QModelIndex& index,
                                         bool selected) {
    const int recNo = TDBGrid::RecNoOf(index);
    if (recNo % 2 != 0 || selected) return;
    painter->fillRect(rect, QColor(0xEF, 0xEF, 0xEF));
    Grade->DefaultDrawColumnCell(painter, rect, index);
}

void TFormPrincipal::GradeKeyDown(int& key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) key = Qt::Key_Tab;
}

void TFormPrincipal::GradeKeyPress(QString& key) {
    // One ANSI character in, one out: an upper-case form that is longer ("ß" gives "SS") or that
    // code page 1252 cannot hold ("µ" gives a Greek capital) is no upper-case form for the grid.
    const QString upper = QLocale().toUpper(key);
    if (upper.size() == key.size() && FitsCp1252(upper.toStdString())) key = upper;
}

void TFormPrincipal::Imprimir1Click() {
    if (FData->Figures.Busy()) return;
    frxReport1.ShowReport(true, this);
}

void TFormPrincipal::Exportar1Click() {
    if (FData->Figures.Busy()) return;
    if (FExport->Run(this)) ShowExported();
}

void TFormPrincipal::ExportViewTo(const std::string& path) {
    if (FData->Figures.Busy()) return;
    if (FExport->ExportTo(path, this)) ShowExported();
}

void TFormPrincipal::ShowExported() {
    // The panel is narrow: the file's name, and its whole path and rows when the pointer rests on it.
    const QString file = QString::fromStdString(FExport->LastFile());
    const QString rows =
        QString::fromStdString(FormatFloat("#,##0", FExport->LastRows(), Application().FormatSettings));
    const QString lead = QStringLiteral("Exportado: ");
    const int room = FStatusText->width() - FStatusText->fontMetrics().horizontalAdvance(lead);
    FStatusText->setText(lead +
                         FStatusText->fontMetrics().elidedText(QFileInfo(file).fileName(), Qt::ElideMiddle, room));
    FStatusText->setToolTip(QStringLiteral("%1 (%2 linhas)").arg(QDir::toNativeSeparators(file), rows));
}

void TFormPrincipal::CurvaABC1Click() {
    if (FData->Figures.Busy()) return;
    OpenAbcWindow(cd_Dados, frxReport1.ExportFolder, this);
}

// ---- closing

void TFormPrincipal::closeEvent(QCloseEvent* event) {
    if (FData->Figures.Busy() || ModalWindowOpen()) {
        // A run, a box or the preview holds references into this form: the run is cancelled, the
        // boxes and the preview are closed, and the close goes ahead once they have all ended. The
        // host waits on none of them (it may be closing or quitting).
        FCloseDeferred = true;
        FData->Figures.RequestCancel();
        CloseModalWindows();
        QTimer::singleShot(CloseRetryInterval, this, [this] { FinishDeferredClose(); });
        event->ignore();
        return;
    }
    TCloseAction action = TCloseAction::caHide;
    bool failed = true;
    Application().Guard([&] {
        FormClose(action);
        failed = false;
    });
    if (failed || action == TCloseAction::caNone || action == TCloseAction::caMinimize) {
        event->ignore();
        if (!failed && action == TCloseAction::caMinimize) showMinimized();
        return;
    }
    event->accept();
    if (action == TCloseAction::caFree) deleteLater();
}

void TFormPrincipal::FinishDeferredClose() {
    if (!FCloseDeferred) return;
    FCloseDeferred = false;
    // From the loop, not from inside the run's or the box's end: close defers again while either lasts.
    QTimer::singleShot(0, this, [this] { close(); });
}

bool TFormPrincipal::ModalWindowOpen() { return QApplication::activeModalWidget() != nullptr; }

void TFormPrincipal::CloseModalWindows() {
    // Innermost first: a box over the preview goes before the preview.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal) modal->hide();
    }
}

std::string TFormPrincipal::ActiveControlName() const {
    QWidget* focus = focusWidget();
    if (!focus) return {};
    // A control's inner parts (the grid's viewport) answer for the named control around them.
    for (QWidget* w = focus; w && w != this; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName().toStdString();
    return {};
}

// ---- IStockView

void TFormPrincipal::SetButtonCaption(const std::string& caption, bool repaint) {
    AdvGlowButton1->setText(QString::fromStdString(caption));
    if (repaint) AdvGlowButton1->repaint();
}

void TFormPrincipal::CheckAllBands() {
    eNormal->setChecked(true);
    e30000->setChecked(true);
    e40000->setChecked(true);
}

TBandChoice TFormPrincipal::Bands() const { return {eNormal->isChecked(), e30000->isChecked(), e40000->isChecked()}; }

void TFormPrincipal::RestoreBands(const TBandChoice& bands) {
    // The figures put the filter back themselves; a box's toggle must not rebuild it meanwhile.
    for (auto [box, checked] :
         {std::pair{eNormal, bands.Normal}, std::pair{e30000, bands.B30000}, std::pair{e40000, bands.B40000}}) {
        const QSignalBlocker block(box);
        box->setChecked(checked);
    }
}

void TFormPrincipal::ShowStatus(const std::string& text) {
    FStatusText->setText(QString::fromStdString(text));
    FStatusText->setToolTip({});
}

QString TFormPrincipal::StatusText() const { return FStatusText->text(); }

bool TFormPrincipal::Last90Days() const { return e90DD->isChecked(); }

void TFormPrincipal::SetProgressMax(int maximum) {
    Status->SetProgressMax(maximum);
    Status->repaint();
}

void TFormPrincipal::SetProgress(int position) { Status->SetProgressPosition(position); }

void TFormPrincipal::ShowTotals(const TBandTotals& totals) {
    const TFormatSettings& fs = Application().FormatSettings;
    PlaceValueLabel(Label2, QString::fromStdString(FormatTotal(totals.Normal, fs)), 424, Label8);
    PlaceValueLabel(Label3, QString::fromStdString(FormatTotal(totals.B30000, fs)), 424, Label7);
    PlaceValueLabel(Label4, QString::fromStdString(FormatTotal(totals.B40000, fs)), 424, Label6);
    PlaceValueLabel(Label9, QString::fromStdString(FormatTotal(totals.Geral(), fs)), 612, Label5);
}

void TFormPrincipal::BeginRows() { FModel->BeginBatch(); }

void TFormPrincipal::EndRows() { FModel->EndBatch(); }

void TFormPrincipal::ProcessMessages() {
    FModel->Flush();
    Application().ProcessMessages();
}

} // namespace kalvo
