#include "platform/db/DataView.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <utility>

#include "platform/db/Collation.h"

namespace kalvo {

namespace {

constexpr std::size_t BlockSize = 4096;

template <class T>
int ThreeWay(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Maps a value to an unsigned key whose order is the value's order, so that one integer
// comparison sorts any numeric column.
inline std::uint64_t DoubleKey(double d) {
    if (d == 0.0) d = 0.0; // -0 and 0 are equal keys
    auto bits = std::bit_cast<std::uint64_t>(d);
    return (bits >> 63) ? ~bits : (bits | (std::uint64_t{1} << 63));
}

} // namespace

void TDataView::Rebuild(const TDataTable& table) {
    FPending.clear();
    const std::size_t n = table.RowCount();
    FRows.resize(n);
    if (!FFilter) {
        std::iota(FRows.begin(), FRows.end(), 0);
    } else {
        std::uint8_t mask[BlockSize];
        std::size_t kept = 0;
        int* out = FRows.data();
        for (std::size_t first = 0; first < n; first += BlockSize) {
            const std::size_t count = std::min(BlockSize, n - first);
            FFilter->Evaluate(table, first, count, mask);
            // Branch-free compaction: every id is written, only passing ones advance the end.
            for (std::size_t i = 0; i < count; ++i) {
                out[kept] = static_cast<int>(first + i);
                kept += mask[i];
            }
        }
        FRows.resize(kept);
    }
    if (!FKeys.empty()) Sort(table, FRows);
}

bool TDataView::RowAdded(const TDataTable& table, std::size_t row) {
    if (FFilter && !FFilter->Matches(table, row)) return false;
    const int id = static_cast<int>(row);
    if (FKeys.empty()) {
        FRows.push_back(id);
    } else {
        FPending.push_back(id);
        FPendingTable = &table;
    }
    return true;
}

void TDataView::Settle() const {
    const TDataTable& table = *FPendingTable;
    // Posted rows are the table's newest, so the tail is in row-id order, as Sort needs for a stable result.
    Sort(table, FPending);
    if (FRows.empty()) {
        FRows.swap(FPending);
    } else {
        // std::merge takes equal keys from the placed rows first, so each posted row lands after
        // every equal key, where an insert at post time would have put it.
        FMerged.resize(FRows.size() + FPending.size());
        std::merge(FRows.begin(), FRows.end(), FPending.begin(), FPending.end(), FMerged.begin(), [&](int a, int b) {
            return CompareRows(table, static_cast<std::size_t>(a), static_cast<std::size_t>(b)) < 0;
        });
        FRows.swap(FMerged);
    }
    FPending.clear();
}

int TDataView::PositionOf(int row) const {
    const std::vector<int>& rows = Rows();
    auto it = std::find(rows.begin(), rows.end(), row);
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

int TDataView::CompareRows(const TDataTable& table, std::size_t a, std::size_t b) const {
    for (const TSortKey& key : FKeys) {
        const std::uint8_t* nulls = table.NullData(key.Col);
        int c = 0;
        if (nulls[a] || nulls[b]) {
            c = nulls[a] && nulls[b] ? 0 : (nulls[a] ? -1 : 1);
        } else {
            switch (table.StorageKind(key.Col)) {
            case TStorageKind::Int32: c = ThreeWay(table.Int32Data(key.Col)[a], table.Int32Data(key.Col)[b]); break;
            case TStorageKind::Int64:
            case TStorageKind::Decimal: // units of one scale order as the values do
                c = ThreeWay(table.Int64Data(key.Col)[a], table.Int64Data(key.Col)[b]);
                break;
            case TStorageKind::Double:
            case TStorageKind::DateTime:
                c = ThreeWay(DoubleKey(table.DoubleData(key.Col)[a]), DoubleKey(table.DoubleData(key.Col)[b]));
                break;
            case TStorageKind::Bool: c = ThreeWay(table.BoolData(key.Col)[a], table.BoolData(key.Col)[b]); break;
            case TStorageKind::String: {
                const TTextColumn& s = table.TextData(key.Col);
                // Text keys follow the reader's language; a case-insensitive index still tells accents apart.
                c = dbtext::CollateText(s[a], s[b],
                                        key.CaseInsensitive ? dbtext::TCollationLevel::Secondary
                                                            : dbtext::TCollationLevel::Identical);
                break;
            }
            case TStorageKind::Bytes: break; // never a key: the dataset refuses to index blobs
            }
        }
        if (key.Descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

void TDataView::Sort(const TDataTable& table, std::vector<int>& rows) const {
    if (FKeys.size() == 1) {
        TStorageKind kind = table.StorageKind(FKeys[0].Col);
        if (kind != TStorageKind::String && kind != TStorageKind::Bytes) {
            SortBySingleNumericKey(table, FKeys[0], rows);
            return;
        }
    }
    // The rows come in row-id order, so a stable sort leaves equal keys in insertion order.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        return CompareRows(table, static_cast<std::size_t>(a), static_cast<std::size_t>(b)) < 0;
    });
}

// The common case (one numeric column, e.g. a money column descending): sort (key, row id) pairs.
// The pair order is total and puts equal keys in row-id order, which is the stable order, so the
// faster unstable sort gives the same result as a stable one; the comparator reads no cell.
void TDataView::SortBySingleNumericKey(const TDataTable& table, const TSortKey& key, std::vector<int>& rows) const {
    const std::uint8_t* nulls = table.NullData(key.Col);
    const TStorageKind kind = table.StorageKind(key.Col);
    const std::uint64_t flip = key.Descending ? ~std::uint64_t{0} : 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs;
    pairs.reserve(rows.size());
    std::vector<int> nullRows;
    auto collect = [&](auto keyOf) {
        for (int id : rows) {
            const auto row = static_cast<std::size_t>(id);
            if (nulls[row])
                nullRows.push_back(id);
            else
                pairs.emplace_back(keyOf(row) ^ flip, static_cast<std::uint32_t>(id));
        }
    };
    switch (kind) {
    case TStorageKind::Int32: {
        const std::int32_t* d = table.Int32Data(key.Col);
        collect([d](std::size_t r) { return std::uint64_t{static_cast<std::uint32_t>(d[r]) ^ 0x80000000u}; });
        break;
    }
    case TStorageKind::Int64:
    case TStorageKind::Decimal: {
        const std::int64_t* d = table.Int64Data(key.Col);
        collect([d](std::size_t r) { return static_cast<std::uint64_t>(d[r]) ^ (std::uint64_t{1} << 63); });
        break;
    }
    case TStorageKind::Bool: {
        const std::uint8_t* d = table.BoolData(key.Col);
        collect([d](std::size_t r) { return std::uint64_t{d[r]}; });
        break;
    }
    default: {
        const double* d = table.DoubleData(key.Col);
        collect([d](std::size_t r) { return DoubleKey(d[r]); });
        break;
    }
    }
    std::sort(pairs.begin(), pairs.end());
    // Null is the lowest value: first when ascending, last when descending.
    std::size_t k = 0;
    if (!key.Descending)
        for (int id : nullRows) rows[k++] = id;
    for (const auto& p : pairs) rows[k++] = static_cast<int>(p.second);
    if (key.Descending)
        for (int id : nullRows) rows[k++] = id;
}

} // namespace kalvo
