#pragma once
// The rows of a dataset: typed columns with a null flag per cell. It is also the in-memory form of a
// data packet: packet readers, the database client and the application server fill it, datasets
// take it over whole (TClientDataSet::SetData) and packet writers read it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldTypes.h"
#include "platform/db/TextColumn.h"

namespace kalvo {

// A dataset property of a data packet, kept as the binary form holds it so that a packet read and
// written again carries it unchanged: Type is the type word (low six bits the code, 0x40 varying,
// 0x80 array), Size the element size (or the length-prefix size when varying), Value the bytes after
// the type word (for an array, its int32 element count first).
struct TPacketProperty {
    std::string Name;
    std::uint16_t Type = 0;
    std::uint16_t Size = 0;
    std::string Value;
};
using TPacketProperties = std::vector<TPacketProperty>;

class TDataTable {
public:
    TDataTable();
    explicit TDataTable(TFieldDefs fields);
    TDataTable(const TDataTable&);
    TDataTable& operator=(const TDataTable&);
    TDataTable(TDataTable&&) noexcept;
    TDataTable& operator=(TDataTable&&) noexcept;
    ~TDataTable();

    const TFieldDefs& Fields() const;
    TFieldDefs& MutableFieldDefs(); // display format and label only; types and sizes are fixed
    std::size_t FieldCount() const;
    int FieldIndex(std::string_view name) const; // case-insensitive; -1 when missing

    std::size_t RowCount() const;
    void Reserve(std::size_t rows);
    // Reserves the string columns' text for `rows` rows, judged from the text of the first
    // `filledRows` (a reader that knows how many rows are coming, after filling a few), at most
    // `maxBytes` a column (what the input can hold, so that a packet cannot claim more).
    void ReserveTexts(std::size_t filledRows, std::size_t rows, std::size_t maxBytes);
    std::size_t AddRow();                   // appends a row of nulls; returns its index
    std::size_t AddRows(std::size_t count); // appends `count` rows of nulls; returns the first one's index
    void RemoveLastRow();
    void Truncate(std::size_t rows); // keeps the first `rows` rows (nothing when there are fewer)
    void Clear();                    // removes every row, keeps the fields
    // Keeps the given rows, in the given order (each at most once); the others are removed.
    void KeepRows(const std::vector<std::size_t>& rows);
    // Copies one cell, null flag included, from one row to another.
    void CopyCell(std::size_t fromRow, std::size_t toRow, std::size_t col);

    // The packet's dataset properties that the rows do not consume, for the writers to carry on.
    const TPacketProperties& Properties() const;
    TPacketProperties& MutableProperties();

    bool IsNull(std::size_t row, std::size_t col) const;
    std::int32_t GetInt32(std::size_t row, std::size_t col) const; // type must match the storage kind
    std::int64_t GetInt64(std::size_t row, std::size_t col) const;
    double GetDouble(std::size_t row, std::size_t col) const;
    bool GetBool(std::size_t row, std::size_t col) const;
    // Valid until the column's next change: a text set in any row may move the column's buffer.
    std::string_view GetString(std::size_t row, std::size_t col) const;
    TDateTime GetDateTime(std::size_t row, std::size_t col) const;
    std::int64_t GetDecimal(std::size_t row, std::size_t col) const; // units of the field's decimals
    int DecimalScale(std::size_t col) const;
    const TBytes& GetBytes(std::size_t row, std::size_t col) const;
    TValue Get(std::size_t row, std::size_t col) const; // null → monostate

    void SetNull(std::size_t row, std::size_t col);
    void SetInt32(std::size_t row, std::size_t col, std::int32_t v);
    void SetInt64(std::size_t row, std::size_t col, std::int64_t v);
    void SetDouble(std::size_t row, std::size_t col, double v);
    void SetBool(std::size_t row, std::size_t col, bool v);
    // Cuts the text to the field's size in characters, never splitting a UTF-8 character.
    void SetString(std::size_t row, std::size_t col, std::string_view v);
    void SetDateTime(std::size_t row, std::size_t col, TDateTime v);
    void SetDecimal(std::size_t row, std::size_t col, std::int64_t units);
    void SetBytes(std::size_t row, std::size_t col, TBytes v);
    // Converts to the field's storage kind (EConvertError when it cannot); monostate sets null.
    void Set(std::size_t row, std::size_t col, const TValue& v);

    // Exact equality of fields (name, type, size) and every cell; for tests and round trips.
    bool SameContent(const TDataTable& other) const;

    // Whole columns for code that scans many rows (sort, filter): RowCount() entries each. The
    // pointer fits the column's storage kind (date-times are doubles); EDatabaseError otherwise.
    // Valid until the next row is added or removed (a string column's texts: see TTextColumn).
    const std::uint8_t* NullData(std::size_t col) const; // 1 = null
    // For writers that fill whole columns: a value written here needs its null flag set to 0.
    std::uint8_t* MutableNullData(std::size_t col);
    std::int32_t* MutableInt32Data(std::size_t col);
    std::int64_t* MutableInt64Data(std::size_t col);
    double* MutableDoubleData(std::size_t col);
    std::uint8_t* MutableBoolData(std::size_t col);
    // A text set here must fit StringLimit(); the column's rows are the table's to add and remove.
    TTextColumn& MutableTextData(std::size_t col);
    TBytes* MutableBytesData(std::size_t col);
    // The characters a string column keeps (SetString cuts longer texts there); 0 = no limit.
    std::size_t StringLimit(std::size_t col) const;
    const std::int32_t* Int32Data(std::size_t col) const;
    const std::int64_t* Int64Data(std::size_t col) const; // Int64 and Decimal columns
    const double* DoubleData(std::size_t col) const;      // Double and DateTime columns
    const std::uint8_t* BoolData(std::size_t col) const;
    const TTextColumn& TextData(std::size_t col) const;
    TStorageKind StorageKind(std::size_t col) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace kalvo
