#include "platform/ib/IBSQL.h"

#include <cstring>
#include <ctime>
#include <functional>

#include "platform/app/Cancellation.h"
#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/ib/IBClientDataSet.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBHandles.h"
#include "platform/ib/IBTransaction.h"

namespace kalvo {

namespace {

// An XSQLDA with room for `count` variables, each with its own data buffer and null indicator.
class TSqlda {
public:
    explicit TSqlda(int count) { Resize(count); }

    // Starts over with zeroed memory, so earlier descriptions and buffer pointers are gone and
    // must be set up again. XSQLDA itself contains the first variable, hence at least one even for
    // a statement without parameters; sqln tells the client how many it may fill.
    void Resize(int count) {
        const int n = count < 1 ? 1 : count;
        FRaw.assign(XSQLDA_LENGTH(n), 0);
        Get()->version = SQLDA_VERSION1;
        Get()->sqln = static_cast<ISC_SHORT>(n);
        FData.assign(static_cast<std::size_t>(n), {});
        FNull.assign(static_cast<std::size_t>(n), 0);
    }
    XSQLDA* Get() { return reinterpret_cast<XSQLDA*>(FRaw.data()); }
    const XSQLDA* Get() const { return reinterpret_cast<const XSQLDA*>(FRaw.data()); }
    int Described() const { return Get()->sqld; }
    int Room() const { return Get()->sqln; }
    XSQLVAR& Var(int i) { return Get()->sqlvar[i]; }

    // Points variable i at a buffer of `size` bytes and at its indicator.
    char* Buffer(int i, std::size_t size) {
        auto& data = FData[static_cast<std::size_t>(i)];
        // Assigning may move the storage, so sqldata is set again right after; a pointer from an
        // earlier call for the same variable is then stale.
        data.assign(size, 0);
        Var(i).sqldata = data.data();
        Var(i).sqlind = &FNull[static_cast<std::size_t>(i)];
        return data.data();
    }
    // The low bit of sqltype marks a nullable variable. Without it the indicator carries no
    // meaning and the value counts as present.
    bool IsNull(int i) const {
        const XSQLVAR& v = Get()->sqlvar[i];
        return (v.sqltype & 1) && FNull[static_cast<std::size_t>(i)] == -1;
    }
    void SetNull(int i, bool isNull) { FNull[static_cast<std::size_t>(i)] = isNull ? -1 : 0; }

private:
    std::vector<char> FRaw;
    std::vector<std::vector<char>> FData;
    std::vector<short> FNull;
};

// The field type travels with the value because a TDateTime alone does not tell whether a date, a
// time or both are meant.
struct TInputValue {
    TValue Value;
    TFieldType Type = TFieldType::ftUnknown;
};

ISC_DATE ToIscDate(TDateTime value) {
    const TDateParts d = DecodeDate(value);
    std::tm parts{};
    // std::tm counts years from 1900 and months from zero: 15 March 2024 becomes 124, 2, 15. The
    // time of day is dropped.
    parts.tm_year = d.Year - 1900;
    parts.tm_mon = d.Month - 1;
    parts.tm_mday = d.Day;
    ISC_DATE date = 0;
    FbClient().isc_encode_sql_date(&parts, &date);
    return date;
}

// Firebird counts time in ten-thousandths of a second since midnight: 01:02:03.004 is 3723
// seconds, giving 37230000 + 40 = 37230040.
ISC_TIME ToIscTime(TDateTime value) {
    const TTimeParts t = DecodeTime(value);
    return static_cast<ISC_TIME>(((t.Hour * 60 + t.Minute) * 60 + t.Second) * 10000 + t.MilliSecond * 10);
}

} // namespace

// Names, Values and the variables of In run in parallel, one per placeholder; Fields, Columns and
// the variables of Out do so per result column. Database and Transaction are borrowed and must
// stay alive while the statement is used.
struct TIBSQL::TImpl {
    TIBDatabase* Database;
    TIBTransaction* Transaction;
    isc_stmt_handle Statement = 0;
    TSqlda In{1};
    TSqlda Out{1};
    std::vector<std::string> Names;
    std::vector<TInputValue> Values;
    TFieldDefs Fields;
    std::vector<TIscColumn> Columns; // per output column
    int StatementType = 0;
    bool CursorOpen = false;
    const TCancelFlag* Cancel = nullptr;
    std::vector<std::string> TextBuffers; // input strings live here while a statement runs

    isc_db_handle* Db() { return &Database->NativeHandle().Handle; }
    isc_tr_handle* Tr() { return &Transaction->NativeHandle().Handle; }

    // Runs one blocking step, watched by the cancel flag when there is one.
    void Watched(const std::function<void()>& step) {
        if (!Cancel) {
            step();
            return;
        }
        RunWithTurns(step, *Cancel, [this] {
            // Asks the engine to stop the request running on this attachment; the blocked call
            // then returns with isc_cancelled.
            ISC_STATUS_ARRAY status{};
            // Uses its own status vector, since the blocked call is still holding the one it was
            // given.
            FbClient().fb_cancel_operation(status, Db(), fb_cancel_raise);
        });
    }

    // Drops the whole statement and ignores the outcome, because it also runs in the destructor.
    // Clearing the handle makes a second call harmless.
    void Free() noexcept {
        if (Statement) {
            ISC_STATUS_ARRAY status{};
            FbClient().isc_dsql_free_statement(status, &Statement, DSQL_drop);
            Statement = 0;
        }
        CursorOpen = false;
    }
    // DSQL_close ends the cursor but keeps the prepared statement, so it can be executed again.
    // The flag is cleared before the check, so a failed close is not tried twice.
    void CloseCursor() {
        if (!CursorOpen) return;
        ISC_STATUS_ARRAY status{};
        FbClient().isc_dsql_free_statement(status, &Statement, DSQL_close);
        CursorOpen = false;
        CheckStatus(status);
    }
    void DescribeOutput();
    void BindInput();
    void StoreColumn(TDataTable& table, std::size_t row, int col);
};

TIBSQL::TIBSQL(TIBDatabase& database, TIBTransaction& transaction) : FImpl(std::make_unique<TImpl>()) {
    FImpl->Database = &database;
    FImpl->Transaction = &transaction;
}

TIBSQL::~TIBSQL() { FImpl->Free(); }

void TIBSQL::Prepare(std::string_view sql) {
    auto& d = *FImpl;
    if (!d.Database->HandleIsAttached()) throw EDatabaseError("Banco de dados não conectado");
    if (!d.Transaction->InTransaction()) throw EDatabaseError("A transação não está ativa");
    d.Free();
    TPreparedText text = RewriteParamMarkers(sql);
    d.Names = std::move(text.Names);
    d.Values.assign(d.Names.size(), {});

    ISC_STATUS_ARRAY status{};
    FbClient().isc_dsql_allocate_statement(status, d.Db(), &d.Statement);
    CheckStatus(status);
    // Room for one column is enough for the prepare call: the client still reports the true count
    // in sqld, and DescribeOutput enlarges the block when needed.
    d.Out.Resize(1);
    FbClient().isc_dsql_prepare(status, d.Tr(), &d.Statement, 0, text.Sql.c_str(),
                                static_cast<unsigned short>(d.Database->SQLDialect), d.Out.Get());
    CheckStatus(status);

    static const char typeItem[] = {isc_info_sql_stmt_type};
    char info[16] = {};
    FbClient().isc_dsql_sql_info(status, &d.Statement, sizeof typeItem, typeItem, sizeof info, info);
    CheckStatus(status);
    if (info[0] == isc_info_sql_stmt_type) {
        // The reply is a tag byte, a two-byte length and the value, so the length is read at
        // offset 1 and the number at offset 3.
        const short length = static_cast<short>(FbClient().isc_vax_integer(info + 1, 2));
        d.StatementType = static_cast<int>(FbClient().isc_vax_integer(info + 3, length));
    }

    d.In.Resize(static_cast<int>(d.Names.size()));
    FbClient().isc_dsql_describe_bind(status, &d.Statement, 1, d.In.Get());
    CheckStatus(status);
    // For "A = :x AND B = ?" there is one name but the client reports two variables. In grows to
    // two and is described again, since resizing wiped it, and Names gains an empty entry so that
    // SetParam accepts index 1.
    if (d.In.Described() != static_cast<int>(d.Names.size())) {
        // Placeholders written as ? directly count too; keep the client's count.
        d.In.Resize(d.In.Described());
        FbClient().isc_dsql_describe_bind(status, &d.Statement, 1, d.In.Get());
        CheckStatus(status);
        d.Names.resize(static_cast<std::size_t>(d.In.Described()));
        d.Values.resize(d.Names.size());
    }
    d.DescribeOutput();
}

void TIBSQL::TImpl::DescribeOutput() {
    ISC_STATUS_ARRAY status{};
    if (Out.Described() > Out.Room()) {
        Out.Resize(Out.Described());
        FbClient().isc_dsql_describe(status, &Statement, 1, Out.Get());
        CheckStatus(status);
    }
    Fields.clear();
    Columns.clear();
    const int count = Out.Described();
    for (int i = 0; i < count; ++i) {
        XSQLVAR& v = Out.Var(i);
        TFieldDef field;
        field.Name.assign(v.aliasname, static_cast<std::size_t>(v.aliasname_length));
        if (field.Name.empty()) field.Name.assign(v.sqlname, static_cast<std::size_t>(v.sqlname_length));
        // Two result columns of one name would hide each other: number the later ones.
        for (int suffix = 1;; ++suffix) {
            bool taken = false;
            for (const auto& f : Fields) taken = taken || f.Name == field.Name;
            if (!taken) break;
            std::string base(v.aliasname, static_cast<std::size_t>(v.aliasname_length));
            field.Name = base + "_" + std::to_string(suffix);
        }
        field.Required = (v.sqltype & 1) == 0;
        const TIscColumn column = DescribeIscColumn(v);
        field.DataType = IscFieldType(column);
        if (field.DataType == TFieldType::ftUnknown)
            throw EDatabaseError(UnreadableColumnMessage(field.Name, column.SqlType, column.Scale, column.SubType));
        std::size_t size = static_cast<std::size_t>(v.sqllen);
        if (field.DataType == TFieldType::ftString) field.Size = v.sqllen / BytesPerCharacter(column.Charset);
        if (field.DataType == TFieldType::ftBCD) field.Size = IscDecimals(column);
        if (column.SqlType == SQL_VARYING) size += 2;
        Out.Buffer(i, size);
        Columns.push_back(column);
        Fields.push_back(std::move(field));
    }
}

int TIBSQL::ParamCount() const { return static_cast<int>(FImpl->Names.size()); }

void TIBSQL::SetParam(int index, const TValue& value, TFieldType type) {
    if (index < 0 || index >= ParamCount()) throw EDatabaseError("Índice de parâmetro fora dos limites");
    // The value is only stored here; it is converted and reaches the client at the next Execute,
    // and it stays set for later runs.
    FImpl->Values[static_cast<std::size_t>(index)] = {value, type};
}

// The field test matters for procedures: one without output columns has the procedure type but
// returns nothing to read.
bool TIBSQL::HasResultSet() const {
    return !FImpl->Fields.empty() && (FImpl->StatementType == isc_info_sql_stmt_select ||
                                      FImpl->StatementType == isc_info_sql_stmt_select_for_upd ||
                                      FImpl->StatementType == isc_info_sql_stmt_exec_procedure);
}

const TFieldDefs& TIBSQL::ResultFields() const { return FImpl->Fields; }

// Each non-null value is sent in the type it has in C++, replacing the described one, and the
// server converts it to the column's type. The low bit added to each type makes the client look at
// the null indicator.
void TIBSQL::TImpl::BindInput() {
    TextBuffers.assign(Values.size(), {});
    for (int i = 0; i < In.Described(); ++i) {
        XSQLVAR& v = In.Var(i);
        const TInputValue& input = Values[static_cast<std::size_t>(i)];
        // The character set and text test are taken now because the branches below overwrite
        // sqltype and sqlsubtype.
        const int describedCharset = v.sqlsubtype & 0xFF;
        const bool describedText = (v.sqltype & ~1) == SQL_TEXT || (v.sqltype & ~1) == SQL_VARYING;
        if (IsNull(input.Value)) {
            // Keep the described type; only the indicator says null.
            v.sqltype = static_cast<ISC_SHORT>(v.sqltype | 1);
            In.Buffer(i, static_cast<std::size_t>(v.sqllen) + 2);
            In.SetNull(i, true);
            continue;
        }
        // A NUMERIC with two decimals is described with scale -2; left in place, the integer 5
        // would be read as 0.05.
        v.sqlscale = 0;
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    // handled above
                } else if constexpr (std::is_same_v<T, bool>) {
                    v.sqltype = SQL_BOOLEAN | 1;
                    v.sqllen = 1;
                    *In.Buffer(i, 1) = x ? 1 : 0;
                } else if constexpr (std::is_same_v<T, std::int32_t>) {
                    v.sqltype = SQL_LONG | 1;
                    v.sqllen = sizeof(ISC_LONG);
                    const ISC_LONG n = x;
                    std::memcpy(In.Buffer(i, sizeof n), &n, sizeof n);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    v.sqltype = SQL_INT64 | 1;
                    v.sqllen = sizeof(ISC_INT64);
                    const ISC_INT64 n = x;
                    std::memcpy(In.Buffer(i, sizeof n), &n, sizeof n);
                } else if constexpr (std::is_same_v<T, double>) {
                    v.sqltype = SQL_DOUBLE | 1;
                    v.sqllen = sizeof(double);
                    std::memcpy(In.Buffer(i, sizeof x), &x, sizeof x);
                } else if constexpr (std::is_same_v<T, TDateTime>) {
                    // Only ftDate and ftTime narrow the value; any other type, ftUnknown included,
                    // sends a full timestamp.
                    if (input.Type == TFieldType::ftDate) {
                        v.sqltype = SQL_TYPE_DATE | 1;
                        v.sqllen = sizeof(ISC_DATE);
                        const ISC_DATE date = ToIscDate(x);
                        std::memcpy(In.Buffer(i, sizeof date), &date, sizeof date);
                    } else if (input.Type == TFieldType::ftTime) {
                        v.sqltype = SQL_TYPE_TIME | 1;
                        v.sqllen = sizeof(ISC_TIME);
                        const ISC_TIME time = ToIscTime(x);
                        std::memcpy(In.Buffer(i, sizeof time), &time, sizeof time);
                    } else {
                        v.sqltype = SQL_TIMESTAMP | 1;
                        v.sqllen = sizeof(ISC_TIMESTAMP);
                        ISC_TIMESTAMP stamp{ToIscDate(x), ToIscTime(x)};
                        std::memcpy(In.Buffer(i, sizeof stamp), &stamp, sizeof stamp);
                    }
                } else {
                    std::string& text = TextBuffers[static_cast<std::size_t>(i)];
                    int charset = CharsetUtf8;
                    if constexpr (std::is_same_v<T, std::string>) {
                        if (describedText && IsCp1252Charset(describedCharset)) {
                            // The target keeps 1252 bytes: write what a reader converts back.
                            text = Utf8ToCp1252(x);
                            charset = describedCharset;
                        } else {
                            text = x;
                        }
                    } else {
                        text.assign(x.begin(), x.end());
                        charset = 1;
                    }
                    // sqllen is a signed 16-bit number, so the size must be tested before the cast
                    // below. The limit applies to the converted bytes, not to characters.
                    if (text.size() > 32767) throw EDatabaseError("Parâmetro de texto longo demais");
                    v.sqltype = SQL_TEXT | 1;
                    v.sqlsubtype = static_cast<ISC_SHORT>(charset);
                    v.sqllen = static_cast<ISC_SHORT>(text.size());
                    // The extra byte gives an empty text a real buffer address; sqllen still says
                    // 0.
                    char* buffer = In.Buffer(i, text.size() + 1);
                    std::memcpy(buffer, text.data(), text.size());
                }
            },
            input.Value);
        In.SetNull(i, false);
    }
}

void TIBSQL::Execute() {
    auto& d = *FImpl;
    if (!d.Statement) throw EDatabaseError("Comando não preparado");
    // A cursor left open by an earlier run, for instance when its fetch was interrupted, must be
    // closed before the statement can run again.
    d.CloseCursor();
    d.BindInput();
    ISC_STATUS_ARRAY status{};
    XSQLDA* in = d.In.Described() > 0 ? d.In.Get() : nullptr;
    // A procedure with output returns its single row during the call itself, straight into Out. No
    // cursor is opened, and FetchAll later copies that row from the buffers.
    if (d.StatementType == isc_info_sql_stmt_exec_procedure && !d.Fields.empty()) {
        FbClient().isc_dsql_execute2(status, d.Tr(), &d.Statement, 1, in, d.Out.Get());
        CheckStatus(status);
        return;
    }
    d.Watched([&] {
        FbClient().isc_dsql_execute(status, d.Tr(), &d.Statement, 1, in);
        CheckStatus(status);
    });
    d.CursorOpen = d.StatementType == isc_info_sql_stmt_select || d.StatementType == isc_info_sql_stmt_select_for_upd;
}

void TIBSQL::TImpl::StoreColumn(TDataTable& table, std::size_t row, int col) {
    if (Out.IsNull(col)) return; // rows start as nulls
    const auto c = static_cast<std::size_t>(col);
    // A blob column holds only an id in the row buffer; its content is read through the same
    // attachment and transaction while the row is being stored.
    StoreIscValue(table, row, c, Columns[c], Out.Var(col).sqldata, [this](const ISC_QUAD& id) {
        return ReadIscBlob(Db(), Tr(), id, [](const ISC_STATUS* status) { CheckStatus(status); });
    });
}

void TIBSQL::FetchAll(TDataTable& table) {
    auto& d = *FImpl;
    const int columns = d.Out.Described();
    if (d.StatementType == isc_info_sql_stmt_exec_procedure && !d.Fields.empty()) {
        const std::size_t row = table.AddRow();
        for (int col = 0; col < columns; ++col) d.StoreColumn(table, row, col);
        return;
    }
    if (!d.CursorOpen) return;
    d.Watched([&] {
        for (;;) {
            // Checked before every row, so a cancel is also noticed between fetches that return
            // quickly.
            CheckCancelled(d.Cancel);
            ISC_STATUS_ARRAY status{};
            const ISC_STATUS rc = FbClient().isc_dsql_fetch(status, &d.Statement, 1, d.Out.Get());
            // The client returns 100 when the cursor has no more rows; it is not an error, so it
            // is tested before CheckStatus.
            if (rc == 100) break;
            CheckStatus(status);
            const std::size_t row = table.AddRow();
            try {
                for (int col = 0; col < columns; ++col) d.StoreColumn(table, row, col);
            } catch (...) {
                // Removes the half-filled row, so the table holds complete rows only when the
                // exception reaches the caller.
                table.RemoveLastRow();
                throw;
            }
        }
    });
    d.CloseCursor();
}

void TIBSQL::SetCancelFlag(const TCancelFlag* flag) { FImpl->Cancel = flag; }

long TIBSQL::RowsAffected() const {
    auto& d = *FImpl;
    if (!d.Statement) return 0;
    static const char item[] = {isc_info_sql_records};
    char info[64] = {};
    ISC_STATUS_ARRAY status{};
    FbClient().isc_dsql_sql_info(status, &d.Statement, sizeof item, item, sizeof info, info);
    CheckStatus(status);
    long count = 0;
    if (info[0] != isc_info_sql_records) return 0;
    // Skips the outer tag and its two-byte length. What follows is a run of entries, each a tag, a
    // two-byte length and a count, closed by isc_info_end.
    const char* p = info + 3;
    while (*p != isc_info_end) {
        const char tag = *p++;
        const short length = static_cast<short>(FbClient().isc_vax_integer(p, 2));
        p += 2;
        const long n = FbClient().isc_vax_integer(p, length);
        p += length;
        // Select counts are passed over: an UPDATE that reads and changes 3 rows yields 3, not 6.
        if (tag == isc_info_req_insert_count || tag == isc_info_req_update_count || tag == isc_info_req_delete_count)
            count += n;
    }
    return count;
}

} // namespace kalvo
