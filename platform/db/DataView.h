#pragma once
// The visible rows of a dataset: the row ids that pass the filter, in index order (or in the
// order they were added when no index applies).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/db/DataTable.h"
#include "platform/db/FilterExpression.h"

namespace kalvo {

struct TSortKey {
    std::size_t Col = 0;
    bool Descending = false;
    bool CaseInsensitive = false;
};

class TDataView {
public:
    // The keys must name sortable columns of the table the view is rebuilt from; empty = insertion order.
    void SetKeys(std::vector<TSortKey> keys) {
        if (!FPending.empty()) Settle();
        FKeys = std::move(keys);
    }
    const std::vector<TSortKey>& Keys() const { return FKeys; }
    // Not owned; null = every row.
    void SetFilter(const TFilterExpression* filter) {
        if (!FPending.empty()) Settle();
        FFilter = filter;
    }

    void Rebuild(const TDataTable& table);
    // `row` was just added to the table: places it in the view when it passes the filter and
    // returns whether it is visible. In an indexed view the row waits in a pending tail that the
    // next read sorts and merges in one go, so refilling an indexed table costs O(n log n) instead
    // of one shifting insert per row. The table must stay alive until then.
    bool RowAdded(const TDataTable& table, std::size_t row);
    void Clear() {
        FRows.clear();
        FPending.clear();
    }

    int Count() const { return static_cast<int>(FRows.size() + FPending.size()); }
    int RowAt(int position) const { return Rows()[static_cast<std::size_t>(position)]; }
    const std::vector<int>& Rows() const {
        if (!FPending.empty()) Settle();
        return FRows;
    }
    int PositionOf(int row) const; // -1 when not visible

    // Three-way order of two rows under the keys (nulls lowest; descending reverses).
    int CompareRows(const TDataTable& table, std::size_t a, std::size_t b) const;

private:
    // Sorts the pending rows and merges them after the equal keys already placed, which is the
    // order posting them one by one gives.
    void Settle() const;
    // Sorts row ids given in row-id order under the keys, equal keys staying in that order.
    void Sort(const TDataTable& table, std::vector<int>& rows) const;
    void SortBySingleNumericKey(const TDataTable& table, const TSortKey& key, std::vector<int>& rows) const;

    std::vector<TSortKey> FKeys;
    const TFilterExpression* FFilter = nullptr;
    // Mutable: the pending rows are placed on the first read, which may come through a const view.
    mutable std::vector<int> FRows;
    mutable std::vector<int> FPending; // visible rows posted since the last read, in posting order
    mutable std::vector<int> FMerged;  // scratch of the merge, kept to reuse its capacity
    const TDataTable* FPendingTable = nullptr;
};

} // namespace kalvo
