#pragma once
// A table model over a client dataset's current view (its filter and index), so the grid never
// sorts or filters on its own. The model reads the view on demand and announces changes as one
// reset; while a batch is open (the copy of the stock rows), appended rows are only noted and the
// grid takes them in at the next Flush, so appending stays free of per-row signals.
#include <QAbstractTableModel>

#include "platform/db/ClientDataSet.h"

namespace kalvo {

class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetModel(TClientDataSet& dataSet, QObject* parent = nullptr);
    ~TDataSetModel() override;

    TClientDataSet& DataSet() const { return FDataSet; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Appended rows wait for Flush between these two; EndBatch flushes and then tells the grid the
    // dataset's current row (the last row appended), whether or not rows were still waiting.
    void BeginBatch();
    void EndBatch();
    bool InBatch() const { return FBatch; }
    // Resets the model when the view grew since the last reset.
    void Flush();

    // Number of resets so far (the grid re-reads everything on each).
    int ResetCount() const { return FResetCount; }

signals:
    // The dataset's current row moved to `viewRow` (0-based) of its view.
    void CurrentRowChanged(int viewRow);
    // A batch ended with its rows in the model (after the reset, before CurrentRowChanged).
    void BatchEnded();

private:
    void OnChange(TDataSetChange change);
    void Reset(bool announceCurrentRow = true);

    TClientDataSet& FDataSet;
    int FToken = 0;
    int FRowCount = 0;
    int FColumnCount = 0;
    bool FBatch = false;
    bool FPending = false;
    int FResetCount = 0;
};

} // namespace kalvo
