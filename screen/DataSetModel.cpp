/*
 * Presents the dataset's current view to Qt with cached row and column counts, which change only
 * inside a reset, while cell texts are read from the dataset on demand. The dataset reports its
 * changes to OnChange, which resets the model, passes on a cursor move or, during a batch, just
 * notes that rows are waiting. Flush takes waiting rows in, and EndBatch closes the batch, lets
 * the grid fit its columns and then announces the current row.
 */
#include "screen/DataSetModel.h"

namespace kalvo {

namespace {

// Decides the alignment in data(): a type not listed here is set to the left.
bool IsNumeric(TFieldType type) {
    switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
    case TFieldType::ftFMTBcd: return true;
    default: return false;
    }
}

} // namespace

TDataSetModel::TDataSetModel(TClientDataSet& dataSet, QObject* parent)
    : QAbstractTableModel(parent), FDataSet(dataSet) {
    // The callback holds this object, so the destructor must unsubscribe with the same token. The
    // dataset is held by reference and has to outlive the model.
    FToken = FDataSet.Subscribe([this](TDataSetChange change) { OnChange(change); });
    FRowCount = FDataSet.Active() ? FDataSet.RecordCount() : 0;
    FColumnCount = FDataSet.FieldCount();
}

TDataSetModel::~TDataSetModel() { FDataSet.Unsubscribe(FToken); }

// A valid parent is a cell, and cells of a flat table have no children.
int TDataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FRowCount; }

int TDataSetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FColumnCount; }

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= FRowCount || index.column() >= FColumnCount) return {};
    // Between a batch's flushes the view only grows, but stay inside it whatever a caller did.
    if (!FDataSet.Active() || index.row() >= FDataSet.RecordCount()) return {};
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(FDataSet.ViewDisplayText(index.row(), index.column()));
    case Qt::TextAlignmentRole: {
        const bool numeric = IsNumeric(FDataSet.Data().Fields().at(static_cast<std::size_t>(index.column())).DataType);
        return QVariant::fromValue(int((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    default: return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= FColumnCount) return {};
    if (role != Qt::DisplayRole) return {};
    return QString::fromStdString(FDataSet.Data().Fields().at(static_cast<std::size_t>(section)).Label());
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void TDataSetModel::BeginBatch() { FBatch = true; }

void TDataSetModel::EndBatch() {
    // Cleared before the reset, so the grid's modelReset handler already finds the batch closed.
    FBatch = false;
    // The last flush of the batch may have come after the last append, so the reset that would
    // announce the current row may not happen here: announce it in any case.
    if (FPending) Reset(false);
    emit BatchEnded();
    if (FDataSet.Active()) emit CurrentRowChanged(FDataSet.RecNo() - 1);
}

void TDataSetModel::Flush() {
    if (!FPending) return;
    Reset();
}

void TDataSetModel::OnChange(TDataSetChange change) {
    switch (change) {
    case TDataSetChange::RowsAdded:
    case TDataSetChange::Cursor:
        if (FBatch) {
            // Cursor moves are dropped during a batch, because EndBatch announces the final
            // position. After 500 appended rows without a Flush, rowCount() is still the old one
            // and a single reset brings them all in.
            FPending = FPending || change == TDataSetChange::RowsAdded;
            return;
        }
        if (change == TDataSetChange::RowsAdded)
            Reset();
        else
            emit CurrentRowChanged(FDataSet.RecNo() - 1);
        return;
    case TDataSetChange::Structure:
    case TDataSetChange::View:
    case TDataSetChange::RowsRemoved:
        // The cached row count may now exceed the view: never defer these.
        Reset();
        return;
    }
}

void TDataSetModel::Reset(bool announceCurrentRow) {
    beginResetModel();
    // The counts must change between beginResetModel and endResetModel, since views read them
    // again as soon as the reset ends.
    FRowCount = FDataSet.Active() ? FDataSet.RecordCount() : 0;
    FColumnCount = FDataSet.FieldCount();
    FPending = false;
    ++FResetCount;
    endResetModel();
    // A reset makes the view lose its current index, so the row is announced again to restore it;
    // inside a batch that waits for EndBatch.
    if (announceCurrentRow && !FBatch && FDataSet.Active()) emit CurrentRowChanged(FDataSet.RecNo() - 1);
}

} // namespace kalvo
