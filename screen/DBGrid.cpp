/*
 * Shows a TDataSetModel as a read-only table of whole rows and keeps its current row and the
 * dataset's cursor in step both ways. FollowCurrentRow carries a cursor move to the view, and the
 * selection handler set in SetDataModel carries a user's move back, with FFollowing breaking the
 * loop between them. Columns are fitted once, when the first rows arrive, and again only when
 * FitColumns is called; FFitting tells those width changes from others. Title clicks, cell drawing
 * and keys pass through optional handlers that the owner may set.
 */
#include "screen/DBGrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <vector>

#include "screen/DBGridHeader.h"

namespace kalvo {

TDBGridDelegate::TDBGridDelegate(TDBGrid& grid) : QStyledItemDelegate(&grid), FGrid(grid) {}

void TDBGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The normal cell is drawn first, so the handler paints over it and may leave alone the cells
    // it does not care about.
    QStyledItemDelegate::paint(painter, option, index);
    if (FGrid.OnDrawColumnCell)
        FGrid.OnDrawColumnCell(painter, option.rect, index, (option.state & QStyle::State_Selected) != 0);
}

void TDBGridDelegate::PaintDefault(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    // Goes round OnDrawColumnCell on purpose: a handler that asks for default drawing through
    // paint would be called again without end.
    QStyledItemDelegate::paint(painter, option, index);
}

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
    FHeader = new TDBGridHeader(this);
    setHorizontalHeader(FHeader);
    FDelegate = new TDBGridDelegate(*this);
    setItemDelegate(FDelegate);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    setFrameShape(QFrame::NoFrame);
    setShowGrid(true);
    // The view must not sort by itself on a title click; the click goes to OnTitleBtnClick
    // instead.
    setSortingEnabled(false);
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Column resizing takes moving too: a title dragged sideways moves its column, and a press
    // released where it began is a title click.
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSortIndicatorShown(false);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int) {
        // Any width set outside FitColumns counts as the user's, including one set by code, and
        // later fits leave that column alone.
        if (!FFitting) FUserSized.insert(section);
    });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // The section is the logical index, so a column dragged elsewhere still gives its own
        // field's name.
        if (OnTitleBtnClick && FModel) OnTitleBtnClick(ColumnFieldName(section));
    });
    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(11);
    title.setBold(true);
    SetTitleStyle(QColor(106, 106, 106), Qt::white, title);
}

void TDBGrid::SetDataModel(TDataSetModel* model) {
    FModel = model;
    // setModel gives the view a new selection model, so the connection to currentRowChanged below
    // must come after it. A null model only detaches the view.
    setModel(model);
    if (!model) return;
    connect(model, &TDataSetModel::CurrentRowChanged, this, &TDBGrid::FollowCurrentRow);
    connect(model, &TDataSetModel::BatchEnded, this, &TDBGrid::FitColumnsOnFirstFill);
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // A reset in the middle of a batch may show only part of the rows; the fit then waits for
        // BatchEnded.
        if (FModel && !FModel->InBatch()) FitColumnsOnFirstFill();
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // The user moved: the dataset's cursor follows, as a data-aware grid's does.
                if (FFollowing || !FModel || !current.isValid()) return;
                // View rows count from 0 and record numbers from 1, so row 4 is record 5. The
                // checks skip a row the dataset does not have and a move to where the cursor
                // already is.
                TClientDataSet& ds = FModel->DataSet();
                if (ds.Active() && current.row() < ds.RecordCount() && ds.RecNo() != current.row() + 1)
                    ds.SetRecNo(current.row() + 1);
            });
}

void TDBGrid::FollowCurrentRow(int viewRow) {
    if (!FModel || viewRow < 0 || viewRow >= FModel->rowCount()) return;
    // setCurrentIndex emits currentRowChanged before it returns, and the flag keeps that handler
    // from moving the cursor in answer.
    FFollowing = true;
    // Keeps the current column; with no current cell the column is -1 and becomes 0.
    const QModelIndex target = FModel->index(viewRow, qMax(0, currentIndex().column()));
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FFollowing = false;
    // The view scrolls to a new current index only while it is visible and not auto-scrolling; the
    // current row must be in view whatever the timing of the fill.
    scrollTo(target);
}

void TDBGrid::FitColumnsOnFirstFill() {
    // An empty fill does not use up the one automatic fit, so columns are not sized by their
    // titles alone before data comes.
    if (FColumnsFitted || !FModel || FModel->rowCount() == 0) return;
    FitColumns();
}

void TDBGrid::FitColumns() {
    if (!FModel) return;
    FColumnsFitted = true;
    const int rows = FModel->rowCount();
    std::vector<int> sample;
    // A small table is measured in full, a large one by its first rows, its last rows and rows
    // spread between. Were SampleRows 300, a table of 1000 rows would give rows 0 to 99, 900 to
    // 999 and 100 more from row 9 to row 990. A row picked twice only costs time.
    if (rows <= SampleRows) {
        for (int r = 0; r < rows; ++r) sample.push_back(r);
    } else {
        const int ends = SampleRows / 3;
        for (int r = 0; r < ends; ++r) sample.push_back(r);
        for (int r = rows - ends; r < rows; ++r) sample.push_back(r);
        const int spread = SampleRows - 2 * ends;
        for (int k = 1; k <= spread; ++k)
            sample.push_back(static_cast<int>(static_cast<long long>(rows) * k / (spread + 1)));
    }
    const QFontMetrics cellMetrics(font());
    const QFontMetrics titleMetrics(FTitleFont);
    // Room for the cell's margins and the grid line.
    const int cellPadding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    // The title's padding and border, and room for the sort arrow whichever column is sorted.
    const int titlePadding = 10 + TDBGridHeader::ArrowRoom;
    FFitting = true;
    for (int column = 0; column < FModel->columnCount(); ++column) {
        if (FUserSized.count(column) || isColumnHidden(column)) continue;
        // The title sets the least width and each sampled text can only widen it.
        int width =
            titleMetrics.horizontalAdvance(FModel->headerData(column, Qt::Horizontal).toString()) + titlePadding;
        for (int row : sample) {
            const QString text = FModel->data(FModel->index(row, column)).toString();
            width = qMax(width, cellMetrics.horizontalAdvance(text) + cellPadding);
        }
        // A text wider than MaxColumnWidth is cut off in its cell rather than pushing the other
        // columns out of view.
        setColumnWidth(column, qBound(MinColumnWidth, width, MaxColumnWidth));
    }
    FFitting = false;
}

int TDBGrid::ColumnCount() const { return FModel ? FModel->columnCount() : 0; }

std::string TDBGrid::ColumnTitle(int column) const {
    if (!FModel) return {};
    return FModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
}

std::string TDBGrid::ColumnFieldName(int column) const {
    // An index outside the model gives an empty name. Inside it, model columns and dataset fields
    // must share one order for the lookup to hold.
    if (!FModel || column < 0 || column >= FModel->columnCount()) return {};
    return FModel->DataSet().Data().Fields().at(static_cast<std::size_t>(column)).Name;
}

void TDBGrid::SetTitleStyle(const QColor& background, const QColor& fontColor, const QFont& font) {
    FTitleColor = background;
    FTitleFontColor = fontColor;
    FTitleFont = font;
    UpdateTitleStyle();
}

void TDBGrid::UpdateTitleStyle() {
    FHeader->SetColors(FTitleColor, FTitleFontColor);
    horizontalHeader()->setFont(FTitleFont);
    // The style sheet decides how the sections look, so the font set above is repeated in it. A
    // font sized in points reports a pixel size of -1, and 11 is used then.
    horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; color: %2; font-family: \"%3\"; "
                       "font-size: %4px; font-weight: %5; border: none; border-right: 1px solid #a0a0a0; "
                       "border-bottom: 1px solid #a0a0a0; padding: 1px 3px; }")
            .arg(FTitleColor.name(), FTitleFontColor.name(), FTitleFont.family())
            .arg(FTitleFont.pixelSize() > 0 ? FTitleFont.pixelSize() : 11)
            .arg(FTitleFont.bold() ? QStringLiteral("bold") : QStringLiteral("normal")));
}

void TDBGrid::DefaultDrawColumnCell(QPainter* painter, const QRect& rect, const QModelIndex& index) {
    QStyleOptionViewItem option;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    initViewItemOption(&option);
#else
    option = viewOptions();
#endif
    option.rect = rect;
    // Without these two states the cell is drawn plain even in the selected row, leaving its
    // highlight to the caller.
    option.state &= ~QStyle::State_Selected;
    option.state &= ~QStyle::State_HasFocus;
    FDelegate->PaintDefault(painter, option, index);
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    if (OnKeyDown) OnKeyDown(key, event->modifiers());
    if (key != event->key()) {
        // The handler turned the key into another one: the grid handles that one instead, the way
        // a replaced key code reaches the control (Tab moves the focus on, as the grid does not
        // tab between cells).
        QKeyEvent replaced(QEvent::KeyPress, key, event->modifiers());
        // Sent through event() because Qt moves the focus on Tab there, before keyPressEvent.
        // Other keys come back to this method and OnKeyDown sees them too, so a handler that turns
        // Up into Down and Down into Up would never end.
        QTableView::event(&replaced);
        // Passing the result back lets a key that nobody used go on to the parent widget.
        event->setAccepted(replaced.isAccepted());
        return;
    }
    QString text = event->text();
    // Keys such as Enter and Backspace carry control characters as text, so they skip this branch.
    if (!text.isEmpty() && text.at(0).isPrint()) {
        if (OnKeyPress) OnKeyPress(text);
        emit CharacterTyped(text);
        // Built after the handler has run, so the view's search by typing gets the text as the
        // handler left it. Calling keyPressEvent of the base class directly does not come back
        // here.
        QKeyEvent typed(QEvent::KeyPress, event->key(), event->modifiers(), text, event->isAutoRepeat(),
                        static_cast<ushort>(event->count()));
        QTableView::keyPressEvent(&typed);
        event->setAccepted(typed.isAccepted());
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace kalvo
