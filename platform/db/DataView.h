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
    void SetKeys(std::vector<TSortKey> keys) { FKeys = std::move(keys); }
    const std::vector<TSortKey>& Keys() const { return FKeys; }
    // Not owned; null = every row.
    void SetFilter(const TFilterExpression* filter) { FFilter = filter; }

    void Rebuild(const TDataTable& table);
    // `row` was just added to the table: places it in the view when it passes the filter.
    // Returns its view position, or -1 when the filter hides it.
    int RowAdded(const TDataTable& table, std::size_t row);
    void Clear() { FRows.clear(); }

    int Count() const { return static_cast<int>(FRows.size()); }
    int RowAt(int position) const { return FRows[static_cast<std::size_t>(position)]; }
    const std::vector<int>& Rows() const { return FRows; }
    int PositionOf(int row) const; // -1 when not visible

    // Three-way order of two rows under the keys (nulls lowest; descending reverses).
    int CompareRows(const TDataTable& table, std::size_t a, std::size_t b) const;

private:
    void Sort(const TDataTable& table);
    void SortBySingleNumericKey(const TDataTable& table, const TSortKey& key);

    std::vector<TSortKey> FKeys;
    const TFilterExpression* FFilter = nullptr;
    std::vector<int> FRows;
};

} // namespace kalvo
