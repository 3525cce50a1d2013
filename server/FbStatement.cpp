/*
 * Prepares one SQL statement, works out its result columns and turns fetched rows into table rows.
 * The constructor prepares and describes; Execute must then run before FetchAll or FetchBatch.
 * Firebird writes each row into FRowBuffer through pointers kept in the descriptor in FOutDa, so
 * neither vector may be resized once Describe has linked them. The row and byte totals run over
 * the statement's whole life, which lets the limits hold across batches.
 */
#include "server/FbStatement.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/ib/IBValueConversion.h"
#include "server/ServerErrors.h"

namespace kalvo {

// Both offsets count from the start of FRowBuffer: one for the value, one for its null indicator.
struct TFbStatement::TColumn {
    TIscColumn Value;
    std::size_t DataOffset = 0;
    std::size_t NullOffset = 0;
    bool Nullable = false;
};

TFbStatement::TFbStatement(TFbAttachment& attachment, TFbTransaction& transaction, std::string_view sql)
    : FAttachment(attachment), FTransaction(transaction) {
    ISC_STATUS_ARRAY status{};
    FbClient().isc_dsql_allocate_statement(status, FAttachment.Handle(), &FHandle);
    CheckFbStatus(status);
    // The length field has 16 bits; 0 means "up to the terminating zero", which longer texts then need.
    std::string text(sql);
    // With length 0 the client stops at the first zero byte, so a long text holding one would be
    // cut short there.
    if (text.find('\0') != std::string::npos) throw ERequestRefused("Comando SQL com caractere nulo");
    auto length = static_cast<unsigned short>(text.size() <= 0xFFFF ? text.size() : 0);
    // Room for one column only; the prepare still reports the real number in sqld, which Describe
    // compares with sqln.
    FOutDa.assign(XSQLDA_LENGTH(1), 0);
    auto* da = reinterpret_cast<XSQLDA*>(FOutDa.data());
    da->version = SQLDA_VERSION1;
    da->sqln = 1;
    FbClient().isc_dsql_prepare(status, FTransaction.Handle(), &FHandle, length, text.c_str(), 3, da);
    CheckFbStatus(status);
    Describe();
}

TFbStatement::~TFbStatement() {
    if (FHandle) {
        ISC_STATUS_ARRAY status{};
        FbClient().isc_dsql_free_statement(status, &FHandle, DSQL_drop);
    }
}

// Runs once, from the constructor: it appends to FFields, so a second run would double the fields.
void TFbStatement::Describe() {
    ISC_STATUS_ARRAY status{};
    static const char items[] = {isc_info_sql_stmt_type};
    char info[32]{};
    FbClient().isc_dsql_sql_info(status, &FHandle, sizeof items, items, sizeof info, info);
    CheckFbStatus(status);
    // The answer is the item byte, a two-byte length and then the value: with a length of 4, the
    // type is read from bytes 3 to 6.
    if (info[0] == isc_info_sql_stmt_type) {
        short len = static_cast<short>(FbClient().isc_vax_integer(info + 1, 2));
        FType = static_cast<int>(FbClient().isc_vax_integer(info + 3, len));
    }

    // One slot is enough here, since only the parameter count in sqld is used.
    std::vector<char> inDa(XSQLDA_LENGTH(1), 0);
    auto* in = reinterpret_cast<XSQLDA*>(inDa.data());
    in->version = SQLDA_VERSION1;
    in->sqln = 1;
    FbClient().isc_dsql_describe_bind(status, &FHandle, 3, in);
    CheckFbStatus(status);
    FInputCount = in->sqld;

    auto* out = reinterpret_cast<XSQLDA*>(FOutDa.data());
    // A five-column select arrives with sqld 5 and sqln 1, so the descriptor is rebuilt with five
    // slots and filled again; with one column or none the first one serves.
    if (out->sqld > out->sqln) {
        short count = out->sqld;
        FOutDa.assign(XSQLDA_LENGTH(count), 0);
        out = reinterpret_cast<XSQLDA*>(FOutDa.data());
        out->version = SQLDA_VERSION1;
        out->sqln = count;
        FbClient().isc_dsql_describe(status, &FHandle, 3, out);
        CheckFbStatus(status);
    }

    std::size_t offset = 0;
    // Rounds the offset up to a multiple of a: 14 becomes 16 for a = 8, and 16 stays.
    auto align = [&offset](std::size_t a) { offset = (offset + a - 1) / a * a; };
    FColumns.resize(static_cast<std::size_t>(out->sqld));
    for (int i = 0; i < out->sqld; ++i) {
        XSQLVAR& var = out->sqlvar[i];
        TColumn& col = FColumns[static_cast<std::size_t>(i)];
        col.Value = DescribeIscColumn(var);
        // The lowest bit of sqltype is the nullable flag, not part of the type.
        col.Nullable = (var.sqltype & 1) != 0;
        TFieldDef def;
        def.Name = std::string(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
        def.Required = !col.Nullable;
        def.DataType = IscFieldType(col.Value);
        if (def.DataType == TFieldType::ftString) {
            // sqllen is in bytes and the field size in characters: 40 bytes at 4 per character
            // give 10.
            def.Size = std::max(1, var.sqllen / BytesPerCharacter(col.Value.Charset));
        } else if (def.DataType == TFieldType::ftBCD) {
            def.Size = IscDecimals(col.Value); // exact NUMERIC/DECIMAL: the packet's fixed type
        } else if (col.Value.SqlType == SQL_NULL) {
            // Tested ahead of ftUnknown, so a SQL_NULL column becomes a one-character string
            // instead of being refused.
            def.DataType = TFieldType::ftString;
            def.Size = 1;
        } else if (def.DataType == TFieldType::ftUnknown) {
            throw ERequestRefused(
                UnreadableColumnMessage(def.Name, col.Value.SqlType, col.Value.Scale, col.Value.SubType));
        }
        // The fetch writes each column into its own aligned slot of one row buffer.
        align(8);
        col.DataOffset = offset;
        // A VARYING value starts with a two-byte length that sqllen leaves out. With sqllen 10 at
        // offset 0, the value takes 12 bytes, the indicator sits at 12 and the next column starts
        // at 16.
        offset += static_cast<std::size_t>(var.sqllen) + (col.Value.SqlType == SQL_VARYING ? 2 : 0);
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
    // Each name is compared with the earlier columns only, so the first keeps its own: NAME, NAME,
    // NAME become NAME, NAME_1, NAME_2. A suffixed name is tested again, as it may be taken too.
    for (std::size_t i = 0; i < FFields.size(); ++i) {
        const std::string base = FFields[i].Name;
        for (int n = 1; taken(i, FFields[i].Name); ++n) FFields[i].Name = base + "_" + std::to_string(n);
    }
    FRowBuffer.assign(offset + 8, 0);
    // The pointers are set only now, when the buffer has its final size.
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        XSQLVAR& var = out->sqlvar[i];
        var.sqldata = FRowBuffer.data() + FColumns[i].DataOffset;
        var.sqlind = reinterpret_cast<short*>(FRowBuffer.data() + FColumns[i].NullOffset);
    }
}

void TFbStatement::Execute() {
    // The execute below passes no input values, so a statement with parameters cannot run.
    if (FInputCount > 0) {
        throw ERequestRefused("O comando tem parâmetros sem valor (" + std::to_string(FInputCount) + ")");
    }
    ISC_STATUS_ARRAY status{};
    FbClient().isc_dsql_execute(status, FTransaction.Handle(), &FHandle, 3, nullptr);
    CheckFbStatus(status);
}

TDataTable TFbStatement::FetchAll(std::size_t maxRows, std::size_t maxBytes, const std::function<void()>& check) {
    TDataTable table(FFields);
    // The batch limits are out of reach, so the fetch ends at the last row or by an exception.
    FetchBatch(table, SIZE_MAX, SIZE_MAX, maxRows, maxBytes, check);
    return table;
}

// False can come with rows in the last batch, so the caller must use them before stopping. With
// 100 rows and batchRows 100, the first call returns true and the next returns false with none.
bool TFbStatement::FetchBatch(TDataTable& rows, std::size_t batchRows, std::size_t batchBytes, std::size_t maxRows,
                              std::size_t maxBytes, const std::function<void()>& check) {
    rows.Clear();
    auto* out = reinterpret_cast<XSQLDA*>(FOutDa.data());
    ISC_STATUS_ARRAY status{};
    std::size_t bytes = 0;
    while (rows.RowCount() < batchRows && bytes < batchBytes) {
        // Runs before the 256th fetch, the 512th and so on, counted across batches, so small
        // batches do not put it off.
        if ((FFetchedRows & 255) == 255 && check) check();
        ISC_STATUS rc = FbClient().isc_dsql_fetch(status, &FHandle, 3, out);
        // 100 is the end of the rows, not an error.
        if (rc == 100) return false;
        CheckFbStatus(status);
        // Tested after the fetch, so a result of exactly maxRows rows passes and only one more row
        // is refused.
        if (FFetchedRows >= maxRows) {
            throw ERequestRefused("A consulta passa do limite de " + std::to_string(maxRows) +
                                  " linhas deste servidor");
        }
        const std::size_t rowBytes = ReadRow(rows, rows.AddRow());
        ++FFetchedRows;
        bytes += rowBytes;
        FFetchedBytes += rowBytes;
        if (FFetchedBytes > maxBytes) {
            throw ERequestRefused("A resposta passa do limite de " + std::to_string(maxBytes) +
                                  " bytes deste servidor");
        }
    }
    return true;
}

// Counts the whole row buffer for each row, nulls and padding included, plus the blob contents
// read: a 64-byte buffer and a 1000-byte blob make 1064.
std::size_t TFbStatement::ReadRow(TDataTable& table, std::size_t row) {
    std::size_t bytes = FRowBuffer.size();
    auto readBlob = [this, &bytes](const ISC_QUAD& id) {
        std::string value = ReadIscBlob(FAttachment.Handle(), FTransaction.Handle(), id,
                                        [](const ISC_STATUS* status) { CheckFbStatus(status); });
        bytes += value.size();
        return value;
    };
    for (std::size_t c = 0; c < FColumns.size(); ++c) {
        const TColumn& col = FColumns[c];
        short indicator;
        std::memcpy(&indicator, FRowBuffer.data() + col.NullOffset, sizeof indicator);
        if (col.Nullable && indicator < 0) continue; // the row starts as nulls
        StoreIscValue(table, row, c, col.Value, FRowBuffer.data() + col.DataOffset, readBlob);
    }
    return bytes;
}

} // namespace kalvo
