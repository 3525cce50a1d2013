/*
 * Lays a small search bar over the grid's top right corner and moves the dataset's cursor to the
 * row that matches the typed text. Typing, the arrow buttons, Enter and F3 all end in Search,
 * which asks FFinder for a row and sets RecNo. Event filters on the edit box and the grid supply
 * the keys and the resizes that call for a new position.
 */
#include "screen/FindBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "screen/DBGrid.h"

namespace kalvo {

TFindBar::TFindBar(TDBGrid& grid, TClientDataSet& table, std::function<bool()> busy)
    : QFrame(&grid), FGrid(grid), FTable(table), FBusy(std::move(busy)), FFinder(table, StockFindFields(table)) {
    setObjectName(QStringLiteral("FindBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("QFrame#FindBar { background: rgb(233,241,250); border: 1px solid rgb(136,174,228); }"
                                 "QLabel#FindStatus { color: rgb(180,0,0); }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 4, 3);
    layout->setSpacing(4);
    auto* caption = new QLabel(QStringLiteral("Localizar:"), this);
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("FindEdit"));
    FEdit->setMinimumWidth(180);
    FEdit->installEventFilter(this);
    FPrevious = new QToolButton(this);
    FPrevious->setText(QStringLiteral("▲"));
    FPrevious->setToolTip(QStringLiteral("Anterior (Shift+F3)"));
    FNext = new QToolButton(this);
    FNext->setText(QStringLiteral("▼"));
    FNext->setToolTip(QStringLiteral("Próximo (F3)"));
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("FindStatus"));
    // Reserves room for the longest status, so the bar keeps its width when the message appears.
    FStatus->setMinimumWidth(FStatus->fontMetrics().horizontalAdvance(QStringLiteral("não encontrado")) + 4);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Fechar (Esc)"));
    close->setAutoRaise(true);
    for (QWidget* w : std::initializer_list<QWidget*>{caption, FEdit, FPrevious, FNext, FStatus, close})
        layout->addWidget(w);

    connect(FEdit, &QLineEdit::textEdited, this, [this] {
        // Typing keeps the current row while it still matches, so a longer text narrows in place.
        Search(FTable.Active() ? FTable.RecNo() - 1 : 0, true);
    });
    connect(FPrevious, &QToolButton::clicked, this, [this] { FindNext(false); });
    connect(FNext, &QToolButton::clicked, this, [this] { FindNext(true); });
    connect(close, &QToolButton::clicked, this, [this] { Close(); });
    FGrid.installEventFilter(this);
    hide();
}

TFindBar::~TFindBar() { FGrid.removeEventFilter(this); }

void TFindBar::Open() {
    // The finder is prepared before the bar can take any typing.
    FFinder.Prepare();
    Place();
    show();
    raise();
    FEdit->setFocus(Qt::ShortcutFocusReason);
    // Close leaves the last text in place; selecting it lets new typing replace it.
    FEdit->selectAll();
}

void TFindBar::Close() {
    hide();
    FStatus->clear();
    FGrid.setFocus(Qt::OtherFocusReason);
}

bool TFindBar::FindNext(bool forward) {
    if (!FTable.Active()) return false;
    // With RecNo 5, current is row 4, so the search starts at row 5 going forward and at row 3
    // going back.
    const int current = FTable.RecNo() - 1;
    Search(forward ? current + 1 : current - 1, forward);
    return FStatus->text().isEmpty() && !FEdit->text().isEmpty();
}

void TFindBar::Search(int start, bool forward) {
    const std::string text = FEdit->text().toStdString();
    // An empty text or a busy program leaves the cursor where it is and clears the status.
    if (text.empty() || (FBusy && FBusy())) {
        FStatus->clear();
        return;
    }
    const int rows = FTable.Active() ? FTable.RecordCount() : 0;
    // Past either end the search goes round the view.
    if (rows > 0) start = ((start % rows) + rows) % rows;
    const int row = FFinder.Find(text, start, forward);
    if (row < 0) {
        FStatus->setText(QStringLiteral("não encontrado"));
        return;
    }
    FStatus->clear();
    if (FTable.RecNo() != row + 1) FTable.SetRecNo(row + 1);
    // When the match is the current row RecNo is not set, so the bar scrolls to it itself in case
    // the user had scrolled away.
    if (QAbstractItemModel* model = FGrid.model())
        FGrid.scrollTo(model->index(row, qMax(0, FGrid.currentIndex().column())), QAbstractItemView::EnsureVisible);
}

void TFindBar::Place() {
    // The size must be settled first, as x depends on width(). A viewport ending at 799 and a bar
    // 400 wide give x = 395; in a grid narrower than the bar, x stops at 0.
    adjustSize();
    const QWidget* viewport = FGrid.viewport();
    const int x = viewport->geometry().right() - width() - 4;
    const int y = viewport->geometry().top() + 4;
    move(qMax(0, x), y);
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &FGrid) {
        if (event->type() == QEvent::Resize && isVisible()) Place();
        // The grid's events are only observed and go on to the grid, whereas the keys handled
        // below are consumed.
        return QFrame::eventFilter(watched, event);
    }
    if (watched == FEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: FindNext(!(key->modifiers() & Qt::ShiftModifier)); return true;
        case Qt::Key_F3: FindNext(!(key->modifiers() & Qt::ShiftModifier)); return true;
        case Qt::Key_Escape: Close(); return true;
        default: break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace kalvo
