#pragma once
// Field types, field definitions and the value type shared by datasets, parameters and packets.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/app/DateTime.h"

namespace kalvo {

// The platform's field-type enumeration, in its order.
enum class TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd
};

const char* FieldTypeName(TFieldType type); // "ftInteger", ...

using TBytes = std::vector<std::uint8_t>;

// A field or parameter value. monostate is null. Strings are UTF-8.
// Dates, times and date-times all hold a TDateTime; the field type tells them apart.
using TValue = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, TDateTime, TBytes>;

inline bool IsNull(const TValue& v) { return std::holds_alternative<std::monostate>(v); }

// Conversions with the platform's rules; EConvertError when the value cannot be converted.
std::int32_t ValueToInt32(const TValue& v);
std::int64_t ValueToInt64(const TValue& v);
double ValueToDouble(const TValue& v);
bool ValueToBool(const TValue& v);
TDateTime ValueToDateTime(const TValue& v);
// Text of a value (null is empty). Numbers in general format with "." unless fs is given elsewhere.
std::string ValueToString(const TValue& v);

// The storage kind a field type is kept as. Decimal: BCD fields, exact, as 64-bit units of the
// field's decimals (platform/db/Decimal.h); their TValue is the nearest double.
enum class TStorageKind { Int32, Int64, Double, Bool, String, DateTime, Bytes, Decimal };
TStorageKind StorageKindOf(TFieldType type); // EDatabaseError for types a dataset cannot hold

struct TFieldDef {
    std::string Name{};
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;                // characters for strings, decimals for BCD, 0 otherwise
    bool Required = false;       // false = nullable
    std::string DisplayFormat{}; // e.g. "#,###,##0.00"
    std::string DisplayLabel{};  // empty = the field name

    const std::string& Label() const { return DisplayLabel.empty() ? Name : DisplayLabel; }
};
using TFieldDefs = std::vector<TFieldDef>;

} // namespace kalvo
