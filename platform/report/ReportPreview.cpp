/*
 * Shows a report's prepared pages in a dialog, one at a time, with zoom, text search, printing,
 * page setup, saving and export. FPageIndex, FZoom and FMatch hold what is shown; page and zoom
 * commands change them and call Refresh, which brings the controls, the paper size and the
 * highlight in line and drops the cached image. The page is drawn late, when the view asks
 * PageImage for it. FLayout holds the measures of the current pages, so PreparedPagesChanged has
 * to run whenever those pages are replaced.
 */
#include "platform/report/ReportPreview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "platform/app/Application.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPageView.h"
#include "platform/report/ReportRenderer.h"
#include "platform/report/ReportTextLayout.h"

namespace kalvo {

namespace {

constexpr int PaperMargin = TReportPageView::PaperMargin;
// A step in and a step out cancel each other, 1.0 to 1.25 and back, unless a limit cut one short.
constexpr double ZoomStep = 1.25;
constexpr double MinZoom = 0.1, MaxZoom = 8.0;
// The window's first size, kept within the screen it opens on.
constexpr int PreferredWidth = 900, PreferredHeight = 1000;
// Room the window manager's frame and title bar take around the window.
constexpr int FrameAllowance = 48;

struct TZoomChoice {
    const char* Text;
    double Zoom; // 0: fit the width, -1: fit the whole page
};
// The zoom box is filled in this order, so an index in the box is an index here. The two fits use
// values that no zoom in force has, which lets Refresh compare FZoom with the whole table.
constexpr TZoomChoice ZoomChoices[] = {
    {"25%", 0.25},
    {"50%", 0.5},
    {"75%", 0.75},
    {"100%", 1.0},
    {"150%", 1.5},
    {"200%", 2.0},
    {"Largura da página", 0.0},
    {"Página inteira", -1.0},
};

QIcon StandardIcon(QWidget* w, QStyle::StandardPixmap pixmap) { return w->style()->standardIcon(pixmap); }

} // namespace

// Builds the dialog from the inside out: view and find bar, then the tool bars whose actions use
// them, and Refresh last, because it sets the page box, the zoom box and the view together.
TReportPreview::TReportPreview(TReport& report, QWidget* parent) : QDialog(parent), FReport(report) {
    setWindowTitle(QStringLiteral("Visualização de impressão"));
    // Within the screen it opens on: its parent's, or the primary one.
    QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect room = screen->availableGeometry();
        // On a screen with 1366 by 768 free, this gives 900 by 720.
        const QSize size(std::min(PreferredWidth, room.width() - FrameAllowance),
                         std::min(PreferredHeight, room.height() - FrameAllowance));
        resize(size);
        move(room.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    // The size and place set above are what the window goes back to when it is no longer
    // maximized.
    setWindowState(windowState() | Qt::WindowMaximized);
    // A report that asks for no zoom of its own opens at 100%.
    FZoom = report.PreviewZoom > 0 ? report.PreviewZoom : 1.0;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Two rows, so that every button shows on a narrow screen: the commands, then zoom and pages.
    auto* toolBar = new QToolBar(this);
    layout->addWidget(toolBar);
    auto* viewBar = new QToolBar(this);
    layout->addWidget(viewBar);
    FScroll = new QScrollArea(this);
    FScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FScroll->setBackgroundRole(QPalette::Dark);
    // The view gets a function rather than an image, so a page is rendered only once it is to be
    // painted. Null stands for a report without pages.
    FView = new TReportPageView([this] { return PageCount() > 0 ? &PageImage() : nullptr; }, FScroll);
    FScroll->setWidget(FView);
    // Wheel events are caught at the viewport before the scroll area uses them to scroll;
    // eventFilter picks out those with Ctrl.
    FScroll->viewport()->installEventFilter(this);
    layout->addWidget(FScroll, 1);
    BuildFindBar();
    layout->addWidget(FFindBar);
    FStatus = new QLabel(this);
    FStatus->setContentsMargins(6, 2, 6, 2);
    FStatus->hide();
    layout->addWidget(FStatus);

    BuildToolBar(*toolBar, *viewBar); // once the view and the find bar exist
    Refresh();
}

// Defined where TReportTextLayout is a complete type, as deleting it through FLayout needs.
TReportPreview::~TReportPreview() = default;

// Fills both rows and adds the window's keyboard shortcuts. The page and zoom boxes are set up
// here without values; Refresh supplies them.
void TReportPreview::BuildToolBar(QToolBar& commands, QToolBar& view) {
    QToolBar* toolBar = &commands;
    // Makes a slot that runs a member function inside Application().Guard. The member pointer is
    // captured by value, so the slot stays valid after this method returns.
    auto guarded = [this](void (TReportPreview::*f)()) {
        return [this, f] { Application().Guard([this, f] { (this->*f)(); }); };
    };
    FPrintAction = toolBar->addAction(QStringLiteral("Imprimir"), this, guarded(&TReportPreview::OnPrint));
    FPrintAction->setShortcut(QKeySequence::Print);
    FPrintAction->setToolTip(QStringLiteral("Imprimir (Ctrl+P)"));
    FOpenAction = toolBar->addAction(StandardIcon(this, QStyle::SP_DialogOpenButton), QStringLiteral("Abrir..."), this,
                                     guarded(&TReportPreview::OnOpen));
    FOpenAction->setToolTip(QStringLiteral("Abrir um relatório salvo"));
    FSaveAction = toolBar->addAction(StandardIcon(this, QStyle::SP_DialogSaveButton), QStringLiteral("Salvar..."), this,
                                     guarded(&TReportPreview::OnSave));
    FSaveAction->setToolTip(QStringLiteral("Salvar o relatório preparado"));

    // Export: PDF first, then the report's further formats.
    FExportButton = new QToolButton(toolBar);
    FExportButton->setText(QStringLiteral("Exportar"));
    FExportButton->setToolTip(QStringLiteral("Exportar o relatório"));
    FExportButton->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(FExportButton);
    FExportAction =
        exportMenu->addAction(QStringLiteral("Arquivo PDF..."), this, guarded(&TReportPreview::OnExportPdf));
    // Without a PDF exporter, this entry and the quick PDF button below stay visible but off.
    FExportAction->setEnabled(FReport.PdfExport() != nullptr);
    // The slots keep the bare pointers, so the exporters must live at least as long as the menu.
    for (const IReportExporter* exporter : FReport.Exporters())
        exportMenu->addAction(exporter->MenuText(), this,
                              [this, exporter] { Application().Guard([&] { OnExportWith(*exporter); }); });
    FExportButton->setMenu(exportMenu);
    toolBar->addWidget(FExportButton);
    FQuickExportAction = toolBar->addAction(QStringLiteral("PDF"), this, [this] { QuickExport(); });
    FQuickExportAction->setToolTip(QStringLiteral("Exportação rápida: PDF na última pasta usada"));
    FQuickExportAction->setEnabled(FReport.PdfExport() != nullptr);
    toolBar->addSeparator();

    // Selecting the old text lets the user type a new one straight over it.
    FFindAction = toolBar->addAction(QStringLiteral("Localizar"), this, [this] {
        FFindBar->show();
        FFindEdit->setFocus();
        FFindEdit->selectAll();
    });
    FFindAction->setShortcut(QKeySequence::Find);
    FFindAction->setToolTip(QStringLiteral("Localizar texto (Ctrl+F)"));
    // The report carries no outline; the button says so by being there and off.
    FOutlineAction = toolBar->addAction(QStringLiteral("Estrutura"));
    FOutlineAction->setToolTip(QStringLiteral("Estrutura do relatório (este relatório não tem)"));
    FOutlineAction->setEnabled(false);
    FPageSetupAction =
        toolBar->addAction(QStringLiteral("Configurar página"), this, guarded(&TReportPreview::OnPageSetup));
    toolBar->addSeparator();
    toolBar->addAction(QStringLiteral("Fechar"), this, [this] { reject(); });

    // From here on the same pointer fills the second row.
    toolBar = &view;

    toolBar->addAction(QStringLiteral("−"), this, [this] { ZoomOut(); })->setToolTip(QStringLiteral("Diminuir zoom"));
    FZoomBox = new QComboBox(toolBar);
    // Editable only to show a zoom that is not in the list (after fitting the page); typing is off.
    FZoomBox->setEditable(true);
    FZoomBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    FZoomBox->lineEdit()->setReadOnly(true);
    for (const auto& choice : ZoomChoices) FZoomBox->addItem(QString::fromUtf8(choice.Text));
    FZoomBox->setToolTip(QStringLiteral("Zoom (Ctrl+roda do mouse)"));
    toolBar->addWidget(FZoomBox);
    // `activated` comes from the user's choice alone, not from setCurrentIndex, so Refresh can set
    // the box without a zoom being applied again. It also comes when the current entry is chosen
    // anew, which repeats a fit after the window was resized.
    connect(FZoomBox, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { OnZoomChosen(i); });
    toolBar->addAction(QStringLiteral("+"), this, [this] { ZoomIn(); })->setToolTip(QStringLiteral("Aumentar zoom"));
    toolBar->addSeparator();

    toolBar->addAction(StandardIcon(this, QStyle::SP_MediaSkipBackward), QStringLiteral("Primeira página"), this,
                       [this] { FirstPage(); });
    toolBar->addAction(StandardIcon(this, QStyle::SP_MediaSeekBackward), QStringLiteral("Página anterior"), this,
                       [this] { PriorPage(); });
    FPageBox = new QSpinBox(toolBar);
    // Typing 12 goes to page 12 when the entry is finished, not to page 1 on the way.
    FPageBox->setKeyboardTracking(false);
    FPageBox->setToolTip(QStringLiteral("Página"));
    toolBar->addWidget(FPageBox);
    FPageTotal = new QLabel(toolBar);
    toolBar->addWidget(FPageTotal);
    // The box counts from 1 and GoToPage from 0. With no pages the box shows 0, and GoToPage
    // returns at once.
    connect(FPageBox, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) { GoToPage(v - 1); });
    toolBar->addAction(StandardIcon(this, QStyle::SP_MediaSeekForward), QStringLiteral("Próxima página"), this,
                       [this] { NextPage(); });
    toolBar->addAction(StandardIcon(this, QStyle::SP_MediaSkipForward), QStringLiteral("Última página"), this,
                       [this] { LastPage(); });

    // Shortcuts on the dialog act in the whole window, whichever of its widgets has the focus.
    new QShortcut(QKeySequence(Qt::Key_PageDown), this, [this] { NextPage(); });
    new QShortcut(QKeySequence(Qt::Key_PageUp), this, [this] { PriorPage(); });
    new QShortcut(QKeySequence(QStringLiteral("Ctrl+Home"), QKeySequence::PortableText), this, [this] { FirstPage(); });
    new QShortcut(QKeySequence(QStringLiteral("Ctrl+End"), QKeySequence::PortableText), this, [this] { LastPage(); });
    new QShortcut(QKeySequence::ZoomIn, this, [this] { ZoomIn(); });
    new QShortcut(QKeySequence::ZoomOut, this, [this] { ZoomOut(); });
}

// Builds the bar hidden; the "Localizar" action shows it. Enter, the two buttons and the find keys
// all end in Find with the text of the edit box.
void TReportPreview::BuildFindBar() {
    FFindBar = new QWidget(this);
    auto* row = new QHBoxLayout(FFindBar);
    row->setContentsMargins(6, 3, 6, 3);
    row->addWidget(new QLabel(QStringLiteral("Localizar:"), FFindBar));
    FFindEdit = new QLineEdit(FFindBar);
    FFindEdit->setObjectName(QStringLiteral("findText"));
    FFindEdit->setClearButtonEnabled(true);
    row->addWidget(FFindEdit, 1);
    auto* prior = new QPushButton(QStringLiteral("Anterior"), FFindBar);
    auto* next = new QPushButton(QStringLiteral("Próximo"), FFindBar);
    // Enter in the text finds through the text's own signal. An auto-default button would become the
    // window's default and take the same Enter ("Anterior", the first, going back to where it was).
    prior->setAutoDefault(false);
    next->setAutoDefault(false);
    row->addWidget(prior);
    row->addWidget(next);
    FFindStatus = new QLabel(FFindBar);
    row->addWidget(FFindStatus);
    auto* close = new QToolButton(FFindBar);
    close->setIcon(StandardIcon(this, QStyle::SP_TitleBarCloseButton));
    close->setToolTip(QStringLiteral("Fechar a busca"));
    row->addWidget(close);
    connect(FFindEdit, &QLineEdit::returnPressed, this,
            [this] { Find(FFindEdit->text(), QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });
    // A new text starts from the first page again.
    connect(FFindEdit, &QLineEdit::textEdited, this, [this] {
        // textEdited is emitted for typing but not for setText, so Find can fill the box without
        // losing the match it goes on from.
        FMatch.reset();
        FFindStatus->clear();
        FView->SetHighlight({});
    });
    connect(next, &QPushButton::clicked, this, [this] { Find(FFindEdit->text()); });
    connect(prior, &QPushButton::clicked, this, [this] { Find(FFindEdit->text(), true); });
    connect(close, &QToolButton::clicked, this, [this] { CloseFindBar(); });
    // Esc in the bar closes the bar alone; the dialog's own Esc would close the whole preview.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), FFindBar, [this] { CloseFindBar(); });
    // Limits the key to when the focus is inside the bar; elsewhere Esc still reaches the dialog.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // These two belong to the dialog, not the bar, and so go on searching for the last text while
    // the bar is hidden.
    new QShortcut(QKeySequence::FindNext, this, [this] { Find(FFindEdit->text()); });
    new QShortcut(QKeySequence::FindPrevious, this, [this] { Find(FFindEdit->text(), true); });
    FFindBar->hide();
}

int TReportPreview::PageCount() const { return FReport.PreparedPages().PageCount(); }

QWidget* TReportPreview::PageView() const { return FView; }

// Pixels to the inch at a zoom of 100%; 96 stands in when the screen gives no usable value.
double TReportPreview::ScreenDpi() const { return logicalDpiX() > 0 ? logicalDpiX() : 96.0; }

// Built on first use and kept until PreparedPagesChanged drops it, so a caller must not hold the
// reference beyond that.
const TReportTextLayout& TReportPreview::Layout() {
    if (!FLayout) FLayout = std::make_unique<TReportTextLayout>(FReport.PreparedPages());
    return *FLayout;
}

// Releases the pixels as well as the flag, so a large page is not kept in memory until the next
// paint.
void TReportPreview::Invalidate() {
    FImageValid = false;
    FImage = QImage();
}

// Renders at most once between two calls of Invalidate; repaints from scrolling or uncovering
// reuse the image. Without pages the result is a null image.
const QImage& TReportPreview::PageImage() {
    if (!FImageValid && PageCount() > 0) {
        // The zoom goes into the resolution, 150% at 96 dpi being drawn at 144, so letters are
        // drawn at their final size instead of being stretched.
        FImage = RenderReportPageImage(FReport.PreparedPages(), FPageIndex, ScreenDpi() * FZoom, &Layout());
        FImageValid = true;
        ++FRenderCount;
    }
    return FImage;
}

// Brings the controls and the view in line with the page, the zoom and the page count.
void TReportPreview::Refresh() {
    const int count = PageCount();
    // The new set of pages may be shorter than the old one, so the index is brought back into
    // range before anything uses it.
    FPageIndex = count == 0 ? 0 : std::clamp(FPageIndex, 0, count - 1);
    {
        // Without the blocker, the new range or value would emit valueChanged and lead through
        // GoToPage back into Refresh.
        const QSignalBlocker block(FPageBox);
        FPageBox->setRange(count == 0 ? 0 : 1, std::max(count, 1));
        FPageBox->setValue(count == 0 ? 0 : FPageIndex + 1);
    }
    FPageTotal->setText(QStringLiteral(" de %1 ").arg(count));
    {
        const QSignalBlocker block(FZoomBox);
        int match = -1;
        // qFuzzyCompare forgives the rounding that steps leave behind, so a zoom stepped up and
        // down again still finds its entry.
        for (int i = 0; i < static_cast<int>(std::size(ZoomChoices)); ++i)
            if (qFuzzyCompare(ZoomChoices[i].Zoom, FZoom)) match = i;
        if (match < 0) {
            // A zoom outside the list is shown as text alone: 1.25 gives "125%".
            FZoomBox->setEditText(QStringLiteral("%1%").arg(qRound(FZoom * 100)));
        } else {
            FZoomBox->setCurrentIndex(match);
        }
    }
    // Dropped before the view gets its new size, so that no later paint finds the image of the old
    // page or zoom.
    Invalidate();
    if (count > 0) {
        const auto& page = FReport.PreparedPages().Pages[static_cast<std::size_t>(FPageIndex)];
        // Pixels per mm: about 3.78 at 96 dpi and 100%, which makes a page 210 mm wide 794 pixels.
        const double k = ScreenDpi() * FZoom / 25.4;
        FView->SetPaperSize(QSize(qRound(page.PaperWidth * k), qRound(page.PaperHeight * k)));
    } else {
        FView->SetPaperSize(QSize(0, 0));
    }
    // MatchRect is empty for a match on another page, so turning the page takes the mark away and
    // coming back restores it.
    FView->SetHighlight(MatchRect());
}

// Only the bar and the mark go. The text and FMatch stay, so the find keys go on from the same
// match.
void TReportPreview::CloseFindBar() {
    FFindBar->hide();
    FView->SetHighlight({});
}

void TReportPreview::PreparedPagesChanged() {
    // A line about a file written from the pages before (a quick PDF, say) no longer fits these.
    ShowStatus({});
    // The layout measures the old pages and the match points into them by index, so both must go
    // before Refresh asks MatchRect for a rectangle.
    FLayout.reset();
    FMatch.reset();
    FPageIndex = 0;
    Refresh();
}

void TReportPreview::SetZoom(double zoom) {
    FZoom = std::clamp(zoom, MinZoom, MaxZoom);
    Refresh();
}

void TReportPreview::ZoomIn() { SetZoom(FZoom * ZoomStep); }

void TReportPreview::ZoomOut() { SetZoom(FZoom / ZoomStep); }

bool TReportPreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FScroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // A wheel notch is 120 units, so two notches up multiply the zoom by 1.25 twice, to
            // 1.5625 times. A movement of less than a notch changes nothing but is still consumed,
            // so the page does not scroll while Ctrl is held.
            const int steps = wheel->angleDelta().y() / 120;
            if (steps != 0) SetZoom(FZoom * std::pow(ZoomStep, steps));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TReportPreview::FitPageWidth() {
    if (PageCount() == 0) return;
    const auto& page = FReport.PreparedPages().Pages[static_cast<std::size_t>(FPageIndex)];
    // Room for the vertical scroll bar is kept back, because a page fitted to the width can be
    // taller than the window and bring the bar up, which would then cover part of that width.
    const double available =
        FScroll->viewport()->width() - 2 * PaperMargin - FScroll->verticalScrollBar()->sizeHint().width();
    // The divisor is the page's width in pixels at 100%: 1000 pixels of room for a page 794 wide
    // gives a zoom of about 1.26.
    SetZoom(available / (page.PaperWidth * ScreenDpi() / 25.4));
}

void TReportPreview::FitWholePage() {
    if (PageCount() == 0) return;
    const auto& page = FReport.PreparedPages().Pages[static_cast<std::size_t>(FPageIndex)];
    const double w = (FScroll->viewport()->width() - 2 * PaperMargin) / (page.PaperWidth * ScreenDpi() / 25.4);
    const double h = (FScroll->viewport()->height() - 2 * PaperMargin) / (page.PaperHeight * ScreenDpi() / 25.4);
    // The smaller factor fits both directions; the larger one would cut the page off in the other.
    SetZoom(std::min(w, h));
}

void TReportPreview::OnZoomChosen(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(ZoomChoices))) return;
    const double zoom = ZoomChoices[index].Zoom;
    // The values come unchanged from the table, so comparing them exactly with 0 is enough.
    if (zoom > 0)
        SetZoom(zoom);
    else if (zoom == 0)
        FitPageWidth();
    else
        FitWholePage();
}

// Takes any index and clamps it, so callers may step past either end and stay on the first or last
// page.
void TReportPreview::GoToPage(int index) {
    const int count = PageCount();
    if (count == 0) return;
    index = std::clamp(index, 0, count - 1);
    // The page already shown is left alone, scroll position included, but one whose image was
    // dropped goes through Refresh again.
    if (index == FPageIndex && FImageValid) return;
    FPageIndex = index;
    Refresh();
    // A new page starts at its top rather than where the last one was scrolled to.
    FScroll->verticalScrollBar()->setValue(0);
}

// Searches from the current match, records the result in FMatch and shows it. Returns false for an
// empty text, leaving the match as it was, and for a text not found, which clears it.
bool TReportPreview::Find(const QString& text, bool backward) {
    // Keeps the box in step when a caller brings its own text. Setting it only when it differs
    // leaves the cursor where the user had it.
    if (FFindEdit->text() != text) FFindEdit->setText(text);
    if (text.isEmpty()) return false;
    // A new text is looked for from the top of the page shown; the same text again goes on from its match.
    if (text != FFindText) FMatch = TReportMatch{FPageIndex, 0, backward ? 0 : -1, 0};
    // Kept even when nothing is found: FMatch is then empty, and the same text searched again
    // starts from the report's first or last page.
    FFindText = text;
    // The search begins one character after From, or one before it going backward. From -1 thus
    // includes the very first character of the page, while From 0 going backward leaves the page's
    // first item for the page before.
    const std::optional<TReportMatch> found = FindInReport(FReport.PreparedPages(), text, FMatch, backward);
    if (!found) {
        FMatch.reset();
        FView->SetHighlight({});
        FFindStatus->setText(QStringLiteral("\"%1\" não encontrado").arg(text));
        return false;
    }
    // Stored before ShowMatch, which reads FMatch to choose the page and the rectangle.
    FMatch = found;
    FFindStatus->setText(QStringLiteral("Página %1").arg(found->Page + 1));
    ShowMatch();
    return true;
}

QString TReportPreview::FindStatus() const { return FFindStatus->text(); }

// Gives the match's rectangle in the view's pixels, or an empty one when there is no match, it
// lies on another page or the layout is not built. As a const method it does not build the layout;
// ShowMatch does that first.
QRectF TReportPreview::MatchRect() const {
    if (!FMatch || !FLayout || FMatch->Page != FPageIndex) return {};
    const TPreparedPage& page = FReport.PreparedPages().Pages[static_cast<std::size_t>(FMatch->Page)];
    const TPreparedItem& item = page.Items[static_cast<std::size_t>(FMatch->Item)];
    // Placed as the page paints it; a match in the part of a text cut off marks the printed end.
    const TTextPlacement place = FLayout->Place(page)[static_cast<std::size_t>(FMatch->Item)];
    const TFaceMetrics& face = FLayout->FaceOf(item.Memo);
    // Both ends are held to the printed length. A match from 10 to 15 in a text cut to 12 marks 10
    // to 12; one wholly beyond the cut has no width and gets the 0.5 mm minimum below.
    const int from = std::min(FMatch->From, place.Length);
    const int to = std::min(FMatch->From + FMatch->Length, place.Length);
    const QStringView text(item.Text);
    // Measured with the face and size of the placement, so the mark lies over the printed letters.
    const double left = place.X + face.Width(text.left(from), place.Size);
    const double width = std::max(face.Width(text.mid(from, to - from), place.Size), 0.5);
    const double top = place.Baseline - face.Ascent * place.Size;
    const double height = (face.Ascent + face.Descent) * place.Size;
    // The same pixels per mm as Refresh gives the paper; the margin is added because the view's
    // pixels count from the edge of the desk.
    const double k = ScreenDpi() * FZoom / 25.4;
    return QRectF(PaperMargin + left * k, PaperMargin + top * k, width * k, height * k);
}

void TReportPreview::ShowMatch() {
    if (!FMatch) return;
    // Called for its effect alone: without FLayout, MatchRect returns an empty rectangle both in
    // Refresh and below.
    Layout();
    if (FMatch->Page != FPageIndex) {
        FPageIndex = FMatch->Page;
        Refresh();
    }
    const QRectF rect = MatchRect();
    FView->SetHighlight(rect);
    // Half the match plus 40 pixels on each side brings the whole match into sight with some of
    // the text around it.
    FScroll->ensureVisible(qRound(rect.center().x()), qRound(rect.center().y()), qRound(rect.width() / 2) + 40,
                           qRound(rect.height() / 2) + 40);
}

// Windows prints only to a printer of the system: without one its print and page setup dialogs open
// on nothing (under Wine they do not open at all), so the user is told instead. Elsewhere Qt's own
// dialog still prints to a PDF file.
bool TReportPreview::PrinterMissing() {
#if defined(_WIN32)
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) return false;
    Application().Dialogs().MessageDlg(NoPrinterMessage, TMsgDlgType::mtInformation);
    return true;
#else
    return false;
#endif
}

// Offers the dialog on the report's own printer and prints only if it is accepted; the choices
// made there reach FReport.Print inside `printer`.
void TReportPreview::OnPrint() {
    if (PrinterMissing()) return;
    QPrinter printer(QPrinter::HighResolution);
    // With DefaultPrinterName no name is set, which leaves QPrinter on the system's default
    // printer.
    if (FReport.PrinterName != DefaultPrinterName) printer.setPrinterName(QString::fromStdString(FReport.PrinterName));
    QPrintDialog dialog(&printer, this);
    // The range must not end before it starts, so a report without pages still offers 1 to 1.
    dialog.setMinMax(1, std::max(1, PageCount()));
    if (dialog.exec() != QDialog::Accepted) return;
    FReport.Print(printer);
}

// Writes the new paper and margins, all in mm, into the report's template and prepares the pages
// again, since a different size breaks them at other places. The preview then starts over on the
// first page.
void TReportPreview::ApplyPageLayout(double paperWidth, double paperHeight, double left, double top, double right,
                                     double bottom) {
    TReportPage& page = FReport.Template.Page;
    page.PaperWidth = paperWidth;
    page.PaperHeight = paperHeight;
    // Derived from the measures so that the two agree: 297 by 210 is landscape, while a square
    // sheet counts as portrait.
    page.Landscape = paperWidth > paperHeight;
    page.LeftMargin = left;
    page.TopMargin = top;
    page.RightMargin = right;
    page.BottomMargin = bottom;
    FReport.PrepareReport(true);
    // Comes after the preparing, because it reads the new page count and sizes.
    PreparedPagesChanged();
}

// Shows the template's current paper and margins in the system's dialog and applies what is
// chosen; on cancel the template and the pages stay as they are.
void TReportPreview::OnPageSetup() {
    if (PrinterMissing()) return;
    const TReportPage& page = FReport.Template.Page;
    QPrinter printer(QPrinter::HighResolution);
    const bool landscape = page.PaperWidth > page.PaperHeight;
    // QPageLayout takes the sheet upright with its orientation apart, so 297 by 210 goes in as 210
    // by 297 plus Landscape.
    const QSizeF portrait =
        landscape ? QSizeF(page.PaperHeight, page.PaperWidth) : QSizeF(page.PaperWidth, page.PaperHeight);
    printer.setPageLayout(QPageLayout(
        QPageSize(portrait, QPageSize::Millimeter), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(page.LeftMargin, page.TopMargin, page.RightMargin, page.BottomMargin), QPageLayout::Millimeter));
    QPageSetupDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const QPageLayout chosen = printer.pageLayout();
    // fullRect already has the orientation applied: a landscape A4 comes back 297 wide and 210
    // high, the form ApplyPageLayout expects.
    const QRectF paper = chosen.fullRect(QPageLayout::Millimeter);
    const QMarginsF m = chosen.margins(QPageLayout::Millimeter);
    ApplyPageLayout(paper.width(), paper.height(), m.left(), m.top(), m.right(), m.bottom());
}

} // namespace kalvo
