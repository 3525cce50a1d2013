#pragma once
// The grid's find bar, "Localizar": Ctrl+F opens it over the grid's top right corner; each change
// of its text makes the first matching row from the current one on the current row, Enter and F3
// go to the next match, Shift+F3 to the previous, and Esc closes it and gives the grid its focus
// back. Matches are found in the current view (see TViewFinder) by code, name, type or maker; the
// filter, the totals and the sort are never touched. "não encontrado" says when nothing matches.
#include <QFrame>
#include <functional>
#include <memory>

#include "stock/StockFind.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace kalvo {

class TDBGrid;

class TFindBar : public QFrame {
    Q_OBJECT
public:
    // `busy` says when a run holds the table: the bar then finds nothing and moves nothing.
    TFindBar(TDBGrid& grid, TClientDataSet& table, std::function<bool()> busy);
    ~TFindBar() override;

    void Open();
    void Close();
    // The next (or previous) match after the current row; false when there is none.
    bool FindNext(bool forward);

    QLineEdit* Edit() const { return FEdit; }
    QLabel* Status() const { return FStatus; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Search(int start, bool forward);
    void Place();

    TDBGrid& FGrid;
    TClientDataSet& FTable;
    std::function<bool()> FBusy;
    TViewFinder FFinder;
    QLineEdit* FEdit = nullptr;
    QLabel* FStatus = nullptr;
    QToolButton* FPrevious = nullptr;
    QToolButton* FNext = nullptr;
};

} // namespace kalvo
