#pragma once
// Firebird's column values as the platform's cells: the type a described column reads into, its
// character set, and the conversion of one fetched value. The client dataset and the application
// server both read rows this way, so the two paths hand the module the same values. Header-only:
// each fetch loop inlines the per-cell conversion.
#include "platform/ib/FbClient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/app/CodePage1252.h"
#include "platform/app/DateTime.h"
#include "platform/db/DataTable.h"
#include "platform/ib/FirebirdTypes.h"
#include "platform/ib/WideIscValues.h"

namespace kalvo {

constexpr int CharsetNone = 0;
constexpr int CharsetOctets = 1;
constexpr int CharsetUtf8 = 4;
constexpr int CharsetWin1252 = 53;

// Character set ids whose text is read and written as code page 1252: NONE and OCTETS (raw bytes,
// which host databases hold in 1252) and WIN1252 itself.
constexpr bool IsCp1252Charset(int charsetId) {
    return charsetId == CharsetNone || charsetId == CharsetOctets || charsetId == CharsetWin1252;
}

// Firebird's bytes per character of a character set id (NONE, OCTETS and the single-byte sets 1).
constexpr int BytesPerCharacter(int charsetId) {
    switch (charsetId) {
    case 3: return 3;  // UNICODE_FSS
    case 4: return 4;  // UTF8
    case 69: return 4; // GB18030
    case 5:
    case 6:
    case 44:
    case 56:
    case 57:
    case 67:
    case 68: return 2; // the double-byte Asian sets
    default: return 1;
    }
}

// Firebird counts DATE from the Modified Julian Day origin, 1858-11-17; TDateTime from 1899-12-30.
constexpr int IscDayOf18991230 = 15018;
constexpr std::int64_t IscMSecsPerDay = 86400000;

// Firebird keeps times in 1/10000 s, the platform in milliseconds: to the nearest millisecond, which
// is also what either packet form would keep of a finer value.
constexpr std::int64_t IscTimeMilliseconds(ISC_TIME time) { return (static_cast<std::int64_t>(time) + 5) / 10; }

inline TDateTime FromIscDate(ISC_DATE date) { return TDateTime{static_cast<double>(date - IscDayOf18991230)}; }

inline TDateTime FromIscTime(ISC_TIME time) {
    // A time of day stays inside its day: 23:59:59.9995 and later read as the day's last millisecond.
    const std::int64_t ms = std::min(IscTimeMilliseconds(time), IscMSecsPerDay - 1);
    return TDateTime{static_cast<double>(ms) / static_cast<double>(IscMSecsPerDay)};
}

inline TDateTime FromIscTimestamp(const ISC_TIMESTAMP& stamp) {
    std::int64_t days = stamp.timestamp_date - IscDayOf18991230;
    std::int64_t ms = IscTimeMilliseconds(stamp.timestamp_time);
    if (ms == IscMSecsPerDay) { // rounded up to the next midnight
        ++days;
        ms = 0;
    }
    const double date = static_cast<double>(days);
    const double fraction = static_cast<double>(ms) / static_cast<double>(IscMSecsPerDay);
    // Before 1899-12-30 the platform keeps the time of day as a positive fraction below a negative day count.
    return TDateTime{days >= 0 ? date + fraction : date - fraction};
}

// What reading a fetched value needs to know of its described column.
struct TIscColumn {
    short SqlType = 0; // without the null flag
    short Scale = 0;
    short SubType = 0;
    short Length = 0;
    int Charset = 0;  // of text and text blobs
    std::string Name; // the column's alias, for messages
};

inline TIscColumn DescribeIscColumn(const XSQLVAR& var) {
    TIscColumn column;
    column.SqlType = static_cast<short>(var.sqltype & ~1);
    column.Scale = var.sqlscale;
    column.SubType = var.sqlsubtype;
    column.Length = var.sqllen;
    if (column.SqlType == SQL_TEXT || column.SqlType == SQL_VARYING) column.Charset = var.sqlsubtype & 0xFF;
    // For blobs the client reports the character set in sqlscale.
    if (column.SqlType == SQL_BLOB) column.Charset = var.sqlscale & 0xFF;
    column.Name.assign(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
    if (column.Name.empty()) column.Name.assign(var.sqlname, static_cast<std::size_t>(var.sqlname_length));
    return column;
}

// The decimals of a scaled integer column (NUMERIC, DECIMAL), which is the size of its BCD field.
constexpr int IscDecimals(const TIscColumn& column) { return column.Scale < 0 ? -column.Scale : 0; }

// The field type a column reads into; ftUnknown for a type this client does not read. Scaled
// integers are BCD fields, exact: their units are the integer Firebird sends. Firebird 4's types
// read into the fields their older forms would (platform/ib/FirebirdTypes.h).
inline TFieldType IscFieldType(const TIscColumn& column) {
    switch (column.SqlType) {
    case SQL_TEXT:
    case SQL_VARYING: return TFieldType::ftString;
    case SQL_SHORT: return column.Scale < 0 ? TFieldType::ftBCD : TFieldType::ftSmallint;
    case SQL_LONG: return column.Scale < 0 ? TFieldType::ftBCD : TFieldType::ftInteger;
    case SQL_INT64:
    case SqlInt128: return column.Scale < 0 ? TFieldType::ftBCD : TFieldType::ftLargeint;
    case SqlDecFloat16:
    case SqlDecFloat34:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return TFieldType::ftFloat;
    case SQL_TYPE_DATE: return TFieldType::ftDate;
    case SQL_TYPE_TIME:
    case SqlTimeTz:
    case SqlTimeTzEx: return TFieldType::ftTime;
    case SQL_TIMESTAMP:
    case SqlTimestampTz:
    case SqlTimestampTzEx: return TFieldType::ftDateTime;
    case SQL_BOOLEAN: return TFieldType::ftBoolean;
    case SQL_BLOB: return column.SubType == 1 ? TFieldType::ftMemo : TFieldType::ftBlob;
    default: return TFieldType::ftUnknown;
    }
}

// Stores text of a column's character set as UTF-8. CHAR pads with blanks, OCTETS with zero bytes;
// `trimPadding` drops that padding. Text without a character set (NONE, OCTETS) or in WIN1252 is
// the host's code page 1252.
inline void StoreIscText(TDataTable& table, std::size_t row, std::size_t col, std::string_view bytes, int charset,
                         bool trimPadding) {
    if (trimPadding) {
        const char pad = charset == CharsetOctets ? '\0' : ' ';
        while (!bytes.empty() && bytes.back() == pad) bytes.remove_suffix(1);
    }
    if (IsCp1252Charset(charset))
        table.SetString(row, col, Cp1252ToUtf8(bytes));
    else
        table.SetString(row, col, bytes);
}

// A blob handle that is closed when it goes out of scope.
class TIscBlob {
public:
    TIscBlob() = default;
    ~TIscBlob() {
        if (FHandle) {
            ISC_STATUS_ARRAY status{};
            FbClient().isc_close_blob(status, &FHandle);
        }
    }
    TIscBlob(const TIscBlob&) = delete;
    TIscBlob& operator=(const TIscBlob&) = delete;
    isc_blob_handle* Handle() { return &FHandle; }

private:
    isc_blob_handle FHandle = 0;
};

// The whole content of a blob. `check(status)` raises the caller's error for a failed call.
template <class TCheck>
std::string ReadIscBlob(isc_db_handle* db, isc_tr_handle* tr, ISC_QUAD id, TCheck&& check) {
    TIscBlob blob;
    ISC_STATUS_ARRAY status{};
    FbClient().isc_open_blob2(status, db, tr, blob.Handle(), &id, 0, nullptr);
    check(status);
    std::string bytes;
    char segment[32768];
    for (;;) {
        unsigned short length = 0;
        const ISC_STATUS rc = FbClient().isc_get_segment(status, blob.Handle(), &length, sizeof segment, segment);
        if (rc == isc_segstr_eof) break;
        if (rc != 0 && rc != isc_segment) {
            check(status);
            break;
        }
        bytes.append(segment, length);
    }
    return bytes;
}

// The value of type T at `data`, which the client does not align for it.
template <class T>
T LoadIsc(const char* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Stores one fetched, non-null value that `data` points at (the column's sqldata) in the table's
// cell. `readBlob(const ISC_QUAD&)` gives a blob's content; the caller knows the handles.
template <class TReadBlob>
void StoreIscValue(TDataTable& table, std::size_t row, std::size_t col, const TIscColumn& column, const char* data,
                   TReadBlob&& readBlob) {
    // Scaled integers (NUMERIC, DECIMAL) keep their units exactly; unscaled ones keep their width.
    auto integer = [&](auto v) {
        if (column.Scale < 0)
            table.SetDecimal(row, col, static_cast<std::int64_t>(v));
        else if constexpr (sizeof v == sizeof(ISC_INT64))
            table.SetInt64(row, col, v);
        else
            table.SetInt32(row, col, v);
    };
    switch (column.SqlType) {
    case SQL_TEXT:
        StoreIscText(table, row, col, std::string_view(data, static_cast<std::size_t>(column.Length)), column.Charset,
                     true);
        break;
    case SQL_VARYING: {
        const auto length = LoadIsc<unsigned short>(data);
        const std::size_t size = std::min<std::size_t>(length, static_cast<std::size_t>(column.Length));
        StoreIscText(table, row, col, std::string_view(data + 2, size), column.Charset, false);
        break;
    }
    case SQL_SHORT: integer(LoadIsc<ISC_SHORT>(data)); break;
    case SQL_LONG: integer(LoadIsc<ISC_LONG>(data)); break;
    case SQL_INT64: integer(LoadIsc<ISC_INT64>(data)); break;
    case SqlInt128: {
        const TInt128Bits wide = LoadInt128(data);
        const std::optional<std::int64_t> narrow = Int128ToInt64(wide);
        if (!narrow)
            RaiseValueOutOfRange(column.Name, IscTypeName(column.SqlType, column.Scale, column.SubType),
                                 Int128Text(wide, IscDecimals(column)));
        integer(*narrow);
        break;
    }
    case SqlDecFloat16:
    case SqlDecFloat34: {
        const TDecFloat decimal = DecodeDecFloat(data, column.SqlType == SqlDecFloat16 ? 8 : 16);
        const std::optional<double> value = DecFloatToDouble(decimal);
        if (!value) RaiseValueOutOfRange(column.Name, IscTypeName(column.SqlType, 0, 0), DecFloatText(decimal));
        table.SetDouble(row, col, *value);
        break;
    }
    case SqlTimeTz:
    case SqlTimeTzEx:
        table.SetDateTime(row, col, FromIscTimeTz(data, column.SqlType == SqlTimeTzEx, column.Name));
        break;
    case SqlTimestampTz:
    case SqlTimestampTzEx:
        table.SetDateTime(row, col, FromIscTimestampTz(data, column.SqlType == SqlTimestampTzEx, column.Name));
        break;
    case SQL_FLOAT: table.SetDouble(row, col, LoadIsc<float>(data)); break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: table.SetDouble(row, col, LoadIsc<double>(data)); break;
    case SQL_TYPE_DATE: table.SetDateTime(row, col, FromIscDate(LoadIsc<ISC_DATE>(data))); break;
    case SQL_TYPE_TIME: table.SetDateTime(row, col, FromIscTime(LoadIsc<ISC_TIME>(data))); break;
    case SQL_TIMESTAMP: table.SetDateTime(row, col, FromIscTimestamp(LoadIsc<ISC_TIMESTAMP>(data))); break;
    case SQL_BOOLEAN: table.SetBool(row, col, *data != 0); break;
    case SQL_BLOB: {
        const std::string content = readBlob(LoadIsc<ISC_QUAD>(data));
        if (column.SubType == 1)
            StoreIscText(table, row, col, content, column.Charset, false);
        else
            table.SetBytes(row, col, TBytes(content.begin(), content.end()));
        break;
    }
    default: break;
    }
}

} // namespace kalvo
