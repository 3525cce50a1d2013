#include "server/FbStatement.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/app/CodePage1252.h"
#include "server/ServerErrors.h"

namespace kalvo {

namespace {

// Firebird counts DATE from the Modified Julian Day origin, 1858-11-17; TDateTime from 1899-12-30.
constexpr int KMjdOfDelphiEpoch = 15018;
constexpr double KTimeUnitsPerDay = 86400.0 * ISC_TIME_SECONDS_PRECISION;

double PowerOfTen(int exponent)
{
    return std::pow(10.0, exponent);
}

TDateTime FromFbDate(ISC_DATE date)
{
    return TDateTime{static_cast<double>(date - KMjdOfDelphiEpoch)};
}

TDateTime FromFbTime(ISC_TIME time)
{
    return TDateTime{time / KTimeUnitsPerDay};
}

TDateTime FromFbTimestamp(const ISC_TIMESTAMP& ts)
{
    double days = ts.timestamp_date - KMjdOfDelphiEpoch;
    double fraction = ts.timestamp_time / KTimeUnitsPerDay;
    // Before 1899-12-30 the platform keeps the time of day as a positive fraction below a negative day count.
    return TDateTime{days >= 0 ? days + fraction : days - fraction};
}

int BytesPerCharacter(int charset)
{
    switch (charset) {
    case 3: return 3;  // UNICODE_FSS
    case 4: return 4;  // UTF8
    case 69: return 4; // GB18030
    case 5: case 6: case 44: case 56: case 57: case 67: case 68: return 2; // the double-byte Asian sets
    default: return 1;
    }
}

// NONE and OCTETS (raw bytes, which host databases hold in 1252) and WIN1252 itself.
bool IsCp1252Charset(int charset)
{
    return charset == 0 || charset == 1 || charset == 53;
}

// The same reading as the direct path's, so both give the module the same rows: CHAR loses its padding,
// and text without a character set (NONE, OCTETS) or in WIN1252 is the host's code page 1252.
std::string TextToUtf8(std::string_view bytes, int charset, bool trimPadding)
{
    if (trimPadding) {
        while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
    }
    if (IsCp1252Charset(charset)) return Cp1252ToUtf8(bytes);
    return std::string(bytes);
}

} // namespace

struct TFbStatement::TColumn {
    short SqlType = 0; // without the null flag
    short Scale = 0;
    short SubType = 0;
    short Length = 0;
    int Charset = 0;
    TFieldType FieldType = TFieldType::ftUnknown;
    std::size_t DataOffset = 0;
    std::size_t NullOffset = 0;
    bool Nullable = false;
};

TFbStatement::TFbStatement(TFbAttachment& attachment, TFbTransaction& transaction, std::string_view sql)
    : FAttachment(attachment), FTransaction(transaction)
{
    ISC_STATUS_ARRAY status{};
    isc_dsql_allocate_statement(status, FAttachment.Handle(), &FHandle);
    CheckFbStatus(status);
    // The length field has 16 bits; 0 means "up to the terminating zero", which longer texts then need.
    std::string text(sql);
    if (text.find('\0') != std::string::npos) throw ERequestRefused("Comando SQL com caractere nulo");
    auto length = static_cast<unsigned short>(text.size() <= 0xFFFF ? text.size() : 0);
    FOutDa.assign(XSQLDA_LENGTH(1), 0);
    auto* da = reinterpret_cast<XSQLDA*>(FOutDa.data());
    da->version = SQLDA_VERSION1;
    da->sqln = 1;
    isc_dsql_prepare(status, FTransaction.Handle(), &FHandle, length, text.c_str(), 3, da);
    CheckFbStatus(status);
    Describe();
}

TFbStatement::~TFbStatement()
{
    if (FHandle) {
        ISC_STATUS_ARRAY status{};
        isc_dsql_free_statement(status, &FHandle, DSQL_drop);
    }
}

void TFbStatement::Describe()
{
    ISC_STATUS_ARRAY status{};
    static const char items[] = {isc_info_sql_stmt_type};
    char info[32]{};
    isc_dsql_sql_info(status, &FHandle, sizeof items, items, sizeof info, info);
    CheckFbStatus(status);
    if (info[0] == isc_info_sql_stmt_type) {
        short len = static_cast<short>(isc_vax_integer(info + 1, 2));
        FType = static_cast<int>(isc_vax_integer(info + 3, len));
    }

    std::vector<char> inDa(XSQLDA_LENGTH(1), 0);
    auto* in = reinterpret_cast<XSQLDA*>(inDa.data());
    in->version = SQLDA_VERSION1;
    in->sqln = 1;
    isc_dsql_describe_bind(status, &FHandle, 3, in);
    CheckFbStatus(status);
    FInputCount = in->sqld;

    auto* out = reinterpret_cast<XSQLDA*>(FOutDa.data());
    if (out->sqld > out->sqln) {
        short count = out->sqld;
        FOutDa.assign(XSQLDA_LENGTH(count), 0);
        out = reinterpret_cast<XSQLDA*>(FOutDa.data());
        out->version = SQLDA_VERSION1;
        out->sqln = count;
        isc_dsql_describe(status, &FHandle, 3, out);
        CheckFbStatus(status);
    }

    std::size_t offset = 0;
    auto align = [&offset](std::size_t a) { offset = (offset + a - 1) / a * a; };
    FColumns.resize(static_cast<std::size_t>(out->sqld));
    for (int i = 0; i < out->sqld; ++i) {
        XSQLVAR& var = out->sqlvar[i];
        TColumn& col = FColumns[static_cast<std::size_t>(i)];
        col.SqlType = static_cast<short>(var.sqltype & ~1);
        col.Nullable = (var.sqltype & 1) != 0;
        col.Scale = var.sqlscale;
        col.SubType = var.sqlsubtype;
        col.Length = var.sqllen;
        TFieldDef def;
        def.Name = std::string(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
        def.Required = !col.Nullable;
        switch (col.SqlType) {
        case SQL_TEXT:
        case SQL_VARYING:
            col.Charset = var.sqlsubtype & 0xFF;
            def.DataType = TFieldType::ftString;
            def.Size = std::max(1, var.sqllen / BytesPerCharacter(col.Charset));
            break;
        case SQL_SHORT:
            def.DataType = var.sqlscale < 0 ? TFieldType::ftFloat : TFieldType::ftSmallint;
            break;
        case SQL_LONG:
            def.DataType = var.sqlscale < 0 ? TFieldType::ftFloat : TFieldType::ftInteger;
            break;
        case SQL_INT64:
            def.DataType = var.sqlscale < 0 ? TFieldType::ftFloat : TFieldType::ftLargeint;
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            def.DataType = TFieldType::ftFloat;
            break;
        case SQL_TYPE_DATE: def.DataType = TFieldType::ftDate; break;
        case SQL_TYPE_TIME: def.DataType = TFieldType::ftTime; break;
        case SQL_TIMESTAMP: def.DataType = TFieldType::ftDateTime; break;
        case SQL_BOOLEAN: def.DataType = TFieldType::ftBoolean; break;
        case SQL_BLOB:
            // For blobs the client reports the character set in sqlscale.
            col.Charset = var.sqlscale & 0xFF;
            def.DataType = var.sqlsubtype == 1 ? TFieldType::ftMemo : TFieldType::ftBlob;
            break;
        case SQL_NULL:
            def.DataType = TFieldType::ftString;
            def.Size = 1;
            break;
        default:
            throw ERequestRefused("Tipo de coluna não suportado em " + def.Name + " (tipo SQL " +
                                  std::to_string(col.SqlType) + ")");
        }
        col.FieldType = def.DataType;
        // The fetch writes each column into its own aligned slot of one row buffer.
        align(8);
        col.DataOffset = offset;
        offset += static_cast<std::size_t>(var.sqllen) + (col.SqlType == SQL_VARYING ? 2 : 0);
        align(alignof(short));
        col.NullOffset = offset;
        offset += sizeof(short);
        FFields.push_back(std::move(def));
    }
    // Two columns of one name would be ambiguous to the client; the later ones get a suffix.
    auto taken = [this](std::size_t before, const std::string& name) {
        for (std::size_t j = 0; j < before; ++j) {
            if (FFields[j].Name == name) return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < FFields.size(); ++i) {
        const std::string base = FFields[i].Name;
        for (int n = 1; taken(i, FFields[i].Name); ++n) FFields[i].Name = base + "_" + std::to_string(n);
    }
    FRowBuffer.assign(offset + 8, 0);
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        XSQLVAR& var = out->sqlvar[i];
        var.sqldata = FRowBuffer.data() + FColumns[i].DataOffset;
        var.sqlind = reinterpret_cast<short*>(FRowBuffer.data() + FColumns[i].NullOffset);
    }
}

void TFbStatement::Execute()
{
    if (FInputCount > 0) {
        throw ERequestRefused("O comando tem parâmetros sem valor (" + std::to_string(FInputCount) + ")");
    }
    ISC_STATUS_ARRAY status{};
    isc_dsql_execute(status, FTransaction.Handle(), &FHandle, 3, nullptr);
    CheckFbStatus(status);
}

TDataTable TFbStatement::FetchAll(std::size_t maxRows, const std::function<void()>& check)
{
    TDataTable table(FFields);
    auto* out = reinterpret_cast<XSQLDA*>(FOutDa.data());
    ISC_STATUS_ARRAY status{};
    for (std::size_t n = 0;; ++n) {
        if ((n & 255) == 255 && check) check();
        ISC_STATUS rc = isc_dsql_fetch(status, &FHandle, 3, out);
        if (rc == 100) break;
        CheckFbStatus(status);
        if (table.RowCount() >= maxRows) {
            throw ERequestRefused("A consulta passa do limite de " + std::to_string(maxRows) +
                                  " linhas deste servidor");
        }
        ReadRow(table, table.AddRow());
    }
    return table;
}

void TFbStatement::ReadRow(TDataTable& table, std::size_t row)
{
    for (std::size_t c = 0; c < FColumns.size(); ++c) {
        const TColumn& col = FColumns[c];
        const char* data = FRowBuffer.data() + col.DataOffset;
        short indicator;
        std::memcpy(&indicator, FRowBuffer.data() + col.NullOffset, sizeof indicator);
        if (col.Nullable && indicator < 0) continue; // the row starts as nulls
        switch (col.SqlType) {
        case SQL_TEXT:
        case SQL_VARYING: {
            std::string_view bytes;
            if (col.SqlType == SQL_VARYING) {
                unsigned short len;
                std::memcpy(&len, data, sizeof len);
                bytes = std::string_view(data + 2, std::min<std::size_t>(len, static_cast<std::size_t>(col.Length)));
            } else {
                bytes = std::string_view(data, static_cast<std::size_t>(col.Length));
            }
            table.SetString(row, c, TextToUtf8(bytes, col.Charset, col.SqlType == SQL_TEXT));
            break;
        }
        case SQL_SHORT: {
            short v;
            std::memcpy(&v, data, sizeof v);
            if (col.Scale < 0) table.SetDouble(row, c, v / PowerOfTen(-col.Scale));
            else table.SetInt32(row, c, v);
            break;
        }
        case SQL_LONG: {
            ISC_LONG v;
            std::memcpy(&v, data, sizeof v);
            if (col.Scale < 0) table.SetDouble(row, c, v / PowerOfTen(-col.Scale));
            else table.SetInt32(row, c, v);
            break;
        }
        case SQL_INT64: {
            ISC_INT64 v;
            std::memcpy(&v, data, sizeof v);
            if (col.Scale < 0) table.SetDouble(row, c, static_cast<double>(v) / PowerOfTen(-col.Scale));
            else table.SetInt64(row, c, v);
            break;
        }
        case SQL_FLOAT: {
            float v;
            std::memcpy(&v, data, sizeof v);
            table.SetDouble(row, c, v);
            break;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double v;
            std::memcpy(&v, data, sizeof v);
            table.SetDouble(row, c, v);
            break;
        }
        case SQL_TYPE_DATE: {
            ISC_DATE v;
            std::memcpy(&v, data, sizeof v);
            table.SetDateTime(row, c, FromFbDate(v));
            break;
        }
        case SQL_TYPE_TIME: {
            ISC_TIME v;
            std::memcpy(&v, data, sizeof v);
            table.SetDateTime(row, c, FromFbTime(v));
            break;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP v;
            std::memcpy(&v, data, sizeof v);
            table.SetDateTime(row, c, FromFbTimestamp(v));
            break;
        }
        case SQL_BOOLEAN:
            table.SetBool(row, c, *data != 0);
            break;
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, data, sizeof id);
            ISC_STATUS_ARRAY status{};
            isc_blob_handle blob = 0;
            isc_open_blob2(status, FAttachment.Handle(), FTransaction.Handle(), &blob, &id, 0, nullptr);
            CheckFbStatus(status);
            std::string content;
            char segment[16384];
            for (;;) {
                unsigned short got = 0;
                ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof segment, segment);
                if (rc != 0 && rc != isc_segment) break;
                content.append(segment, got);
            }
            bool failed = status[1] != 0 && status[1] != isc_segstr_eof && status[1] != isc_segment;
            ISC_STATUS_ARRAY closeStatus{};
            isc_close_blob(closeStatus, &blob);
            if (failed) CheckFbStatus(status);
            if (col.FieldType == TFieldType::ftMemo) table.SetString(row, c, TextToUtf8(content, col.Charset, false));
            else table.SetBytes(row, c, TBytes(content.begin(), content.end()));
            break;
        }
        case SQL_NULL:
        default:
            break;
        }
    }
}

} // namespace kalvo
