#pragma once
// TDBGrid: the read-only data grid of the screen over a TDataSetModel. Titles act as buttons, the
// whole current row is selected, Tab does not move between cells, and the form gets the grid's
// events: a title click, each data cell after its default painting, a key before the grid
// handles it, and each typed character.
#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <set>
#include <string>

#include "screen/DataSetModel.h"

namespace kalvo {

class TDBGrid;
class TDBGridHeader;

// The grid's cell painter: default painting, then the grid's OnDrawColumnCell.
class TDBGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TDBGridDelegate(TDBGrid& grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The default drawing of one cell: its text with the grid's font and the column's alignment.
    void PaintDefault(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    TDBGrid& FGrid;
};

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);

    // Shows `model`'s view; the grid follows the dataset's current row.
    void SetDataModel(TDataSetModel* model);

    // Columns, as start-up reads them: the title text and the visibility.
    int ColumnCount() const;
    std::string ColumnTitle(int column) const;
    std::string ColumnFieldName(int column) const;
    bool ColumnVisible(int column) const { return !isColumnHidden(column); }
    void SetColumnVisible(int column, bool visible) { setColumnHidden(column, !visible); }

    // Fits every column the user has not sized to its title and a sample of its cells (the first,
    // the last and evenly spread rows), between MinColumnWidth and MaxColumnWidth. The grid does it
    // by itself once, after its first fill with rows; the user's resizing is kept from then on.
    void FitColumns();
    bool ColumnsFitted() const { return FColumnsFitted; }
    static constexpr int MaxColumnWidth = 260;
    static constexpr int MinColumnWidth = 24;
    static constexpr int SampleRows = 1000;

    // Title style: background, font colour and font of every title.
    void SetTitleStyle(const QColor& background, const QColor& fontColor, const QFont& font);
    QColor TitleColor() const { return FTitleColor; }
    QColor TitleFontColor() const { return FTitleFontColor; }
    QFont TitleFont() const { return FTitleFont; }

    // Record number (1-based in the current view) of a model row.
    static int RecNoOf(const QModelIndex& index) { return index.row() + 1; }

    // The form's handlers. Key codes are Qt's; a handler may replace the key or the character.
    std::function<void(const std::string& fieldName)> OnTitleBtnClick;
    std::function<void(QPainter* painter, const QRect& rect, const QModelIndex& index, bool selected)> OnDrawColumnCell;
    std::function<void(int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
    std::function<void(QString& character)> OnKeyPress;

    // The grid's default drawing of a data cell, for OnDrawColumnCell.
    void DefaultDrawColumnCell(QPainter* painter, const QRect& rect, const QModelIndex& index);

signals:
    // A character reached the grid after OnKeyPress.
    void CharacterTyped(const QString& character);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FollowCurrentRow(int viewRow);
    void FitColumnsOnFirstFill();
    void UpdateTitleStyle();

    TDataSetModel* FModel = nullptr;
    TDBGridDelegate* FDelegate = nullptr;
    TDBGridHeader* FHeader = nullptr; // the title row, drawn alike on every build
    QColor FTitleColor;
    QColor FTitleFontColor;
    QFont FTitleFont;
    bool FFollowing = false;
    bool FFitting = false;
    bool FColumnsFitted = false;
    std::set<int> FUserSized; // columns the user resized: fitting leaves them alone
};

} // namespace kalvo
