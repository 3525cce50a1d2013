#pragma once
// Where the packet readers put values: straight into the table's column vectors (a string
// column's text storage), the rows being allocated beforehand (all nulls). A value written here
// clears its null flag, as the table's own setters do, and a text is cut to the field's size as
// TDataTable::SetString cuts it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/db/DataTable.h"
#include "platform/db/DbText.h"

namespace kalvo::packet {

// Rows a reader adds at a time: few enough that their cells stay in the cache between being
// allocated and being filled.
constexpr std::size_t RowBatch = 2048;

// One column's cells; valid until rows are added to or removed from the table.
struct TCells {
    std::uint8_t* Null = nullptr;
    void* Values = nullptr; // of the column's storage kind; a string column's TTextColumn
    std::size_t Limit = 0;  // characters a string column keeps; 0 = no limit
    int Scale = 0;          // decimals of a decimal column
};

template <typename T>
T& Cell(const TCells& c, std::size_t row) {
    return static_cast<T*>(c.Values)[row];
}

inline std::vector<TCells> CellsOf(TDataTable& table) {
    std::vector<TCells> cells(table.FieldCount());
    if (table.RowCount() == 0) return cells;
    for (std::size_t col = 0; col < cells.size(); ++col) {
        TCells& c = cells[col];
        c.Null = table.MutableNullData(col);
        switch (table.StorageKind(col)) {
        case TStorageKind::Int32: c.Values = table.MutableInt32Data(col); break;
        case TStorageKind::Int64:
        case TStorageKind::Decimal: c.Values = table.MutableInt64Data(col); break;
        case TStorageKind::Double:
        case TStorageKind::DateTime: c.Values = table.MutableDoubleData(col); break;
        case TStorageKind::Bool: c.Values = table.MutableBoolData(col); break;
        case TStorageKind::String: c.Values = &table.MutableTextData(col); break;
        case TStorageKind::Bytes: c.Values = table.MutableBytesData(col); break;
        }
        c.Limit = table.StringLimit(col);
        c.Scale = table.DecimalScale(col);
    }
    return cells;
}

inline TTextColumn& Texts(const TCells& c) { return *static_cast<TTextColumn*>(c.Values); }

// A text cut to the column's size in characters.
inline std::string_view FitText(std::string_view text, std::size_t limit) {
    return limit > 0 && text.size() > limit ? dbtext::CutToChars(text, limit) : text;
}

} // namespace kalvo::packet
