/*
 * Stores a dataset's rows column by column: a cell is a null flag plus an entry in the one vector
 * that fits the column's storage kind. The fields given at construction fix each column's kind,
 * text limit and decimals; after that, rows are added, filled, reordered or removed in all columns
 * together, so that their lengths stay equal to the row count. Access to single cells passes
 * through a bounds and type check, while scanning code takes a pointer to a whole column. Values
 * of mixed type enter through Set, which converts them and then uses the typed setters.
 */
#include "platform/db/DataTable.h"

#include <cmath>
#include <cstring>

#include "platform/app/AsciiText.h"
#include "platform/app/Exceptions.h"
#include "platform/db/DbText.h"
#include "platform/db/Decimal.h"

namespace kalvo {

namespace {

// String types whose size limits the text; memo-like strings are unbounded.
bool IsSizedString(TFieldType type) {
    // Decides whether a field's Size becomes the column's character limit; for other string types
    // Size is ignored.
    return type == TFieldType::ftString || type == TFieldType::ftFixedChar || type == TFieldType::ftWideString ||
           type == TFieldType::ftGuid;
}

// The type's name as it appears in the Portuguese mismatch message.
const char* KindName(TStorageKind kind) {
    switch (kind) {
    case TStorageKind::Int32: return "inteiro";
    case TStorageKind::Int64: return "inteiro longo";
    case TStorageKind::Double: return "número";
    case TStorageKind::Bool: return "booleano";
    case TStorageKind::String: return "texto";
    case TStorageKind::DateTime: return "data";
    case TStorageKind::Bytes: return "binário";
    case TStorageKind::Decimal: return "decimal";
    }
    return "?";
}

// A value in units of `scale` decimals: integers and texts exactly, floats rounded to the decimals.
std::int64_t DecimalOf(const TValue& v, int scale, const std::string& field) {
    std::int64_t units = 0;
    bool ok = false;
    if (const auto* s = std::get_if<std::string>(&v)) {
        // Parsing the text straight into units avoids a detour through a double, which could not
        // hold every 64-bit amount exactly.
        ok = decimal::Parse(TrimChars(*s), scale, units);
        if (!ok) {
            // If this returns, the text is a number that Parse did not accept, and control falls
            // to the range error below.
            ValueToDouble(v); // raises the platform's conversion error for text that is no number
        }
    } else if (const auto* i = std::get_if<std::int32_t>(&v)) {
        // An integer has 0 decimals, so 12 in a column with 2 decimals becomes 1200 units; the
        // result is false when the units do not fit.
        ok = decimal::Rescale(*i, 0, scale, units);
    } else if (const auto* l = std::get_if<std::int64_t>(&v)) {
        ok = decimal::Rescale(*l, 0, scale, units);
    } else {
        ok = decimal::FromDouble(ValueToDouble(v), scale, units);
    }
    if (!ok) throw EConvertError("Valor fora do intervalo do campo decimal '" + field + "'");
    return units;
}

} // namespace

// One vector per column of the column's storage kind; the others stay empty. Dates share the
// doubles so that sort and filter read them the same way as floats.
struct TColumn {
    // Selects which of the vectors below is in use. Code that changes the number of rows must
    // resize that vector and Null alike.
    TStorageKind Kind = TStorageKind::Int32;
    std::size_t MaxChars = 0; // 0 = no limit
    int Scale = 0;            // decimals of a Decimal column, whose units are in I64
    // 1 = null, 0 = filled. A null cell still has an entry in the value vector, so a row index is
    // valid in both.
    std::vector<std::uint8_t> Null;
    std::vector<std::int32_t> I32;
    std::vector<std::int64_t> I64;
    std::vector<double> F64;
    // Booleans as bytes, since vector<bool> could not give BoolData a plain pointer to its
    // entries.
    std::vector<std::uint8_t> B;
    TTextColumn Text;
    std::vector<TBytes> Bytes;
};

// Fields and Columns run in parallel: index i means the same column in both.
struct TDataTable::TImpl {
    TFieldDefs Fields;
    TPacketProperties Properties;
    std::vector<TColumn> Columns;
    std::size_t Rows = 0;

    // Kind, MaxChars and Scale are worked out once, here. A later change of type or size through
    // MutableFieldDefs would not reach the columns.
    explicit TImpl(TFieldDefs fields) : Fields(std::move(fields)) {
        Columns.resize(Fields.size());
        for (std::size_t i = 0; i < Fields.size(); ++i) {
            Columns[i].Kind = StorageKindOf(Fields[i].DataType);
            // A size of 0 or less leaves MaxChars at 0, which SetString takes as no limit.
            if (IsSizedString(Fields[i].DataType) && Fields[i].Size > 0)
                Columns[i].MaxChars = static_cast<std::size_t>(Fields[i].Size);
            if (Columns[i].Kind == TStorageKind::Decimal) Columns[i].Scale = decimal::ScaleOf(Fields[i].Size);
        }
    }

    // The gate for access to a single cell: after it, callers index the column's vectors with
    // `row` without a check of their own. The column is tested first, so a call with both indexes
    // wrong reports the field.
    const TColumn& Col(std::size_t row, std::size_t col) const {
        if (col >= Columns.size()) throw EDatabaseError("Índice de campo fora dos limites: " + std::to_string(col));
        if (row >= Rows) throw EDatabaseError("Índice de registro fora dos limites: " + std::to_string(row));
        return Columns[col];
    }
    TColumn& Col(std::size_t row, std::size_t col) {
        // Casting const away is allowed here because this overload runs only on a non-const table;
        // it keeps the checks in one place.
        return const_cast<TColumn&>(static_cast<const TImpl*>(this)->Col(row, col));
    }
    // Demands exactly the given kind: a date-time column is refused as Double and a decimal one as
    // Int64, unlike in Whole.
    const TColumn& Typed(std::size_t row, std::size_t col, TStorageKind kind) const {
        const TColumn& c = Col(row, col);
        if (c.Kind != kind) MismatchError(col, kind);
        return c;
    }
    TColumn& Typed(std::size_t row, std::size_t col, TStorageKind kind) {
        return const_cast<TColumn&>(static_cast<const TImpl*>(this)->Typed(row, col, kind));
    }
    // Access to a whole column takes no row, so it also works on a table without rows. It is
    // looser than Typed where two kinds share a vector: dates can be read as doubles and decimals
    // as their Int64 units.
    const TColumn& Whole(std::size_t col, TStorageKind kind) const {
        if (col >= Columns.size()) throw EDatabaseError("Índice de campo fora dos limites: " + std::to_string(col));
        const TColumn& c = Columns[col];
        if (c.Kind != kind && !(kind == TStorageKind::Double && c.Kind == TStorageKind::DateTime) &&
            !(kind == TStorageKind::Int64 && c.Kind == TStorageKind::Decimal))
            MismatchError(col, kind);
        return c;
    }
    [[noreturn]] void MismatchError(std::size_t col, TStorageKind kind) const {
        throw EDatabaseError("Campo '" + Fields[col].Name + "' não é do tipo " + KindName(kind));
    }
};

TDataTable::TDataTable() : FImpl(std::make_unique<TImpl>(TFieldDefs{})) {}
TDataTable::TDataTable(TFieldDefs fields) : FImpl(std::make_unique<TImpl>(std::move(fields))) {}
TDataTable::TDataTable(const TDataTable& other) : FImpl(std::make_unique<TImpl>(*other.FImpl)) {}
TDataTable& TDataTable::operator=(const TDataTable& other) {
    // The copy is complete before the old contents are released, so a copy that throws leaves this
    // table as it was.
    if (this != &other) FImpl = std::make_unique<TImpl>(*other.FImpl);
    return *this;
}
// A moved-from table is left empty (no fields), never without its implementation.
TDataTable::TDataTable(TDataTable&& other) noexcept : FImpl(std::move(other.FImpl)) {
    other.FImpl.reset(new (std::nothrow) TImpl(TFieldDefs{}));
}
TDataTable& TDataTable::operator=(TDataTable&& other) noexcept {
    // Without this test, a table moved onto itself would have its contents replaced by the empty
    // implementation below.
    if (this != &other) {
        FImpl = std::move(other.FImpl);
        other.FImpl.reset(new (std::nothrow) TImpl(TFieldDefs{}));
    }
    return *this;
}
// Defaulted here rather than in the header because unique_ptr can delete TImpl only where the type
// is complete.
TDataTable::~TDataTable() = default;

const TFieldDefs& TDataTable::Fields() const { return FImpl->Fields; }
TFieldDefs& TDataTable::MutableFieldDefs() { return FImpl->Fields; }
std::size_t TDataTable::FieldCount() const { return FImpl->Fields.size(); }

// Searches in field order, so when two names match, the first field wins.
int TDataTable::FieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < FImpl->Fields.size(); ++i)
        if (dbtext::SameText(FImpl->Fields[i].Name, name)) return static_cast<int>(i);
    return -1;
}

std::size_t TDataTable::RowCount() const { return FImpl->Rows; }

// Sets room aside without changing the row count; rows still have to be added before cells can be
// set.
void TDataTable::Reserve(std::size_t rows) {
    for (TColumn& c : FImpl->Columns) {
        c.Null.reserve(rows);
        switch (c.Kind) {
        case TStorageKind::Int32: c.I32.reserve(rows); break;
        case TStorageKind::Int64:
        case TStorageKind::Decimal: c.I64.reserve(rows); break;
        case TStorageKind::Double:
        case TStorageKind::DateTime: c.F64.reserve(rows); break;
        case TStorageKind::Bool: c.B.reserve(rows); break;
        case TStorageKind::String: c.Text.Reserve(rows); break;
        case TStorageKind::Bytes: c.Bytes.reserve(rows); break;
        }
    }
}

void TDataTable::ReserveTexts(std::size_t filledRows, std::size_t rows, std::size_t maxBytes) {
    // The first test also prevents a division by zero. With no rows left to come there is nothing
    // to estimate.
    if (filledRows == 0 || rows <= filledRows) return;
    for (TColumn& c : FImpl->Columns) {
        if (c.Kind != TStorageKind::String) continue;
        // An eighth more than the average so far, as the rows' lengths vary.
        const double perRow = static_cast<double>(c.Text.UsedBytes()) / static_cast<double>(filledRows);
        // If 100 filled rows use 2000 bytes and 1000 rows are expected, this gives 20 * 1000 *
        // 1.125 = 22500 bytes.
        const double bytes = perRow * static_cast<double>(rows) * 1.125;
        // The limit is compared while both are doubles, as converting a double too large for
        // size_t would be undefined.
        c.Text.ReserveBytes(bytes >= static_cast<double>(maxBytes) ? maxBytes : static_cast<std::size_t>(bytes));
    }
}

// The new cells are null and hold their kind's default value, the same state that SetNull leaves,
// which SameContent relies on.
std::size_t TDataTable::AddRow() {
    for (TColumn& c : FImpl->Columns) {
        c.Null.push_back(1);
        switch (c.Kind) {
        case TStorageKind::Int32: c.I32.push_back(0); break;
        case TStorageKind::Int64:
        case TStorageKind::Decimal: c.I64.push_back(0); break;
        case TStorageKind::Double:
        case TStorageKind::DateTime: c.F64.push_back(0.0); break;
        case TStorageKind::Bool: c.B.push_back(0); break;
        case TStorageKind::String: c.Text.Resize(c.Text.Size() + 1); break;
        case TStorageKind::Bytes: c.Bytes.emplace_back(); break;
        }
    }
    // The count before the increment is the new row's index.
    return FImpl->Rows++;
}

// Resizes each column once instead of row by row. With 3 rows, AddRows(2) returns 3 and leaves 5;
// with a count of 0 it returns the present row count, which is not yet a valid row.
std::size_t TDataTable::AddRows(std::size_t count) {
    const std::size_t first = FImpl->Rows;
    const std::size_t rows = first + count;
    for (TColumn& c : FImpl->Columns) {
        c.Null.resize(rows, 1);
        switch (c.Kind) {
        case TStorageKind::Int32: c.I32.resize(rows, 0); break;
        case TStorageKind::Int64:
        case TStorageKind::Decimal: c.I64.resize(rows, 0); break;
        case TStorageKind::Double:
        case TStorageKind::DateTime: c.F64.resize(rows, 0.0); break;
        case TStorageKind::Bool: c.B.resize(rows, 0); break;
        case TStorageKind::String: c.Text.Resize(rows); break;
        case TStorageKind::Bytes: c.Bytes.resize(rows); break;
        }
    }
    FImpl->Rows = rows;
    return first;
}

void TDataTable::RemoveLastRow() {
    // pop_back on an empty vector is undefined, so an empty table is left alone.
    if (FImpl->Rows == 0) return;
    for (TColumn& c : FImpl->Columns) {
        c.Null.pop_back();
        switch (c.Kind) {
        case TStorageKind::Int32: c.I32.pop_back(); break;
        case TStorageKind::Int64:
        case TStorageKind::Decimal: c.I64.pop_back(); break;
        case TStorageKind::Double:
        case TStorageKind::DateTime: c.F64.pop_back(); break;
        case TStorageKind::Bool: c.B.pop_back(); break;
        case TStorageKind::String: c.Text.PopBack(); break;
        case TStorageKind::Bytes: c.Bytes.pop_back(); break;
        }
    }
    --FImpl->Rows;
}

void TDataTable::Truncate(std::size_t rows) {
    // Also keeps resize from growing the vectors, which would add cells with a null flag of 0.
    if (rows >= FImpl->Rows) return;
    for (TColumn& c : FImpl->Columns) {
        c.Null.resize(rows);
        switch (c.Kind) {
        case TStorageKind::Int32: c.I32.resize(rows); break;
        case TStorageKind::Int64:
        case TStorageKind::Decimal: c.I64.resize(rows); break;
        case TStorageKind::Double:
        case TStorageKind::DateTime: c.F64.resize(rows); break;
        case TStorageKind::Bool: c.B.resize(rows); break;
        case TStorageKind::String: c.Text.Resize(rows); break;
        case TStorageKind::Bytes: c.Bytes.resize(rows); break;
        }
    }
    FImpl->Rows = rows;
}

// Clears the vectors without looking at the kind, since the unused ones are empty anyway. The
// packet properties stay, as the fields do.
void TDataTable::Clear() {
    for (TColumn& c : FImpl->Columns) {
        c.Null.clear();
        c.I32.clear();
        c.I64.clear();
        c.F64.clear();
        c.B.clear();
        c.Text.Clear();
        c.Bytes.clear();
    }
    FImpl->Rows = 0;
}

namespace {

template <typename T>
void KeepEntries(std::vector<T>& v, const std::vector<std::size_t>& rows) {
    // The vectors that a column does not use are empty, and indexing them with the rows below
    // would run past their end.
    if (v.empty()) return;
    std::vector<T> kept;
    kept.reserve(rows.size());
    // Entries are moved out, so [a, b, c] with rows {2, 0} becomes [c, a]. A row listed twice
    // would find its bytes already moved away the second time.
    for (const std::size_t r : rows) kept.push_back(std::move(v[r]));
    v = std::move(kept);
}

} // namespace

void TDataTable::KeepRows(const std::vector<std::size_t>& rows) {
    // All indexes are checked before any column changes, so a bad one leaves the table whole.
    for (const std::size_t r : rows)
        if (r >= FImpl->Rows) throw EDatabaseError("Índice de registro fora dos limites: " + std::to_string(r));
    for (TColumn& c : FImpl->Columns) {
        KeepEntries(c.Null, rows);
        KeepEntries(c.I32, rows);
        KeepEntries(c.I64, rows);
        KeepEntries(c.F64, rows);
        KeepEntries(c.B, rows);
        // Text is not a plain vector and has entries only in string columns, hence the test of the
        // kind in place of the one for emptiness.
        if (c.Kind == TStorageKind::String) c.Text.Keep(rows);
        KeepEntries(c.Bytes, rows);
    }
    FImpl->Rows = rows.size();
}

void TDataTable::CopyCell(std::size_t fromRow, std::size_t toRow, std::size_t col) {
    // Called only for its check of the source row; the next line checks the target row and fetches
    // the column.
    FImpl->Col(fromRow, col);
    TColumn& c = FImpl->Col(toRow, col);
    // The value is copied below even when the source is null, so the target then holds the default
    // value along with the flag.
    c.Null[toRow] = c.Null[fromRow];
    switch (c.Kind) {
    case TStorageKind::Int32: c.I32[toRow] = c.I32[fromRow]; break;
    case TStorageKind::Int64:
    case TStorageKind::Decimal: c.I64[toRow] = c.I64[fromRow]; break;
    case TStorageKind::Double:
    case TStorageKind::DateTime: c.F64[toRow] = c.F64[fromRow]; break;
    case TStorageKind::Bool: c.B[toRow] = c.B[fromRow]; break;
    case TStorageKind::String: c.Text.Share(fromRow, toRow); break;
    case TStorageKind::Bytes: c.Bytes[toRow] = c.Bytes[fromRow]; break;
    }
}

const TPacketProperties& TDataTable::Properties() const { return FImpl->Properties; }
TPacketProperties& TDataTable::MutableProperties() { return FImpl->Properties; }

bool TDataTable::IsNull(std::size_t row, std::size_t col) const { return FImpl->Col(row, col).Null[row] != 0; }

// The typed getters do not look at the null flag: a cell nulled by AddRow or SetNull reads as 0,
// false or empty. Callers that must tell the two apart ask IsNull.
std::int32_t TDataTable::GetInt32(std::size_t row, std::size_t col) const {
    return FImpl->Typed(row, col, TStorageKind::Int32).I32[row];
}
std::int64_t TDataTable::GetInt64(std::size_t row, std::size_t col) const {
    return FImpl->Typed(row, col, TStorageKind::Int64).I64[row];
}
double TDataTable::GetDouble(std::size_t row, std::size_t col) const {
    return FImpl->Typed(row, col, TStorageKind::Double).F64[row];
}
bool TDataTable::GetBool(std::size_t row, std::size_t col) const {
    return FImpl->Typed(row, col, TStorageKind::Bool).B[row] != 0;
}
std::string_view TDataTable::GetString(std::size_t row, std::size_t col) const {
    return FImpl->Typed(row, col, TStorageKind::String).Text[row];
}
TDateTime TDataTable::GetDateTime(std::size_t row, std::size_t col) const {
    return TDateTime{FImpl->Typed(row, col, TStorageKind::DateTime).F64[row]};
}
std::int64_t TDataTable::GetDecimal(std::size_t row, std::size_t col) const {
    return FImpl->Typed(row, col, TStorageKind::Decimal).I64[row];
}
// A column that is not Decimal answers 0 rather than raising an error.
int TDataTable::DecimalScale(std::size_t col) const {
    if (col >= FImpl->Columns.size()) throw EDatabaseError("Índice de campo fora dos limites: " + std::to_string(col));
    return FImpl->Columns[col].Scale;
}
const TBytes& TDataTable::GetBytes(std::size_t row, std::size_t col) const {
    return FImpl->Typed(row, col, TStorageKind::Bytes).Bytes[row];
}

TValue TDataTable::Get(std::size_t row, std::size_t col) const {
    const TColumn& c = FImpl->Col(row, col);
    if (c.Null[row]) return std::monostate{};
    switch (c.Kind) {
    case TStorageKind::Int32: return c.I32[row];
    case TStorageKind::Int64: return c.I64[row];
    case TStorageKind::Double: return c.F64[row];
    case TStorageKind::Bool: return c.B[row] != 0;
    case TStorageKind::String: return std::string(c.Text[row]);
    case TStorageKind::DateTime: return TDateTime{c.F64[row]};
    case TStorageKind::Bytes: return c.Bytes[row];
    // Units become a plain number: 1250 with 2 decimals gives 12.5. Large amounts may lose digits
    // in the double; GetDecimal returns the exact units.
    case TStorageKind::Decimal: return decimal::ToDouble(c.I64[row], c.Scale);
    }
    return std::monostate{};
}

void TDataTable::SetNull(std::size_t row, std::size_t col) {
    TColumn& c = FImpl->Col(row, col);
    c.Null[row] = 1;
    // A null cell holds the default value so that equal tables compare equal cell by cell.
    switch (c.Kind) {
    case TStorageKind::Int32: c.I32[row] = 0; break;
    case TStorageKind::Int64:
    case TStorageKind::Decimal: c.I64[row] = 0; break;
    case TStorageKind::Double:
    case TStorageKind::DateTime: c.F64[row] = 0.0; break;
    case TStorageKind::Bool: c.B[row] = 0; break;
    case TStorageKind::String: c.Text.Set(row, {}); break;
    case TStorageKind::Bytes: c.Bytes[row].clear(); break;
    }
}

// As in the other typed setters, the check comes before any change, so a wrong index or kind
// leaves the cell untouched. Clearing the null flag is part of setting a value.
void TDataTable::SetInt32(std::size_t row, std::size_t col, std::int32_t v) {
    TColumn& c = FImpl->Typed(row, col, TStorageKind::Int32);
    c.I32[row] = v;
    c.Null[row] = 0;
}
void TDataTable::SetInt64(std::size_t row, std::size_t col, std::int64_t v) {
    TColumn& c = FImpl->Typed(row, col, TStorageKind::Int64);
    c.I64[row] = v;
    c.Null[row] = 0;
}
void TDataTable::SetDouble(std::size_t row, std::size_t col, double v) {
    TColumn& c = FImpl->Typed(row, col, TStorageKind::Double);
    c.F64[row] = v;
    c.Null[row] = 0;
}
void TDataTable::SetBool(std::size_t row, std::size_t col, bool v) {
    TColumn& c = FImpl->Typed(row, col, TStorageKind::Bool);
    c.B[row] = v ? 1 : 0;
    c.Null[row] = 0;
}
void TDataTable::SetString(std::size_t row, std::size_t col, std::string_view v) {
    TColumn& c = FImpl->Typed(row, col, TStorageKind::String);
    // A UTF-8 character takes at least one byte, so a text of at most MaxChars bytes cannot be too
    // long and skips the count. With a limit of 3, "ção" has 5 bytes and goes to CutToChars,
    // though it is only 3 characters.
    if (c.MaxChars > 0 && v.size() > c.MaxChars) v = dbtext::CutToChars(v, c.MaxChars);
    c.Text.Set(row, v);
    c.Null[row] = 0;
}
void TDataTable::SetDateTime(std::size_t row, std::size_t col, TDateTime v) {
    TColumn& c = FImpl->Typed(row, col, TStorageKind::DateTime);
    c.F64[row] = v.Value;
    c.Null[row] = 0;
}
// Takes units already in the column's scale and does not rescale them: 12.50 in a column with 2
// decimals is passed as 1250.
void TDataTable::SetDecimal(std::size_t row, std::size_t col, std::int64_t units) {
    TColumn& c = FImpl->Typed(row, col, TStorageKind::Decimal);
    c.I64[row] = units;
    c.Null[row] = 0;
}
void TDataTable::SetBytes(std::size_t row, std::size_t col, TBytes v) {
    TColumn& c = FImpl->Typed(row, col, TStorageKind::Bytes);
    c.Bytes[row] = std::move(v);
    c.Null[row] = 0;
}

void TDataTable::Set(std::size_t row, std::size_t col, const TValue& v) {
    const TColumn& c = FImpl->Col(row, col);
    // The namespace is needed because the member IsNull(row, col) hides the free function of that
    // name.
    if (kalvo::IsNull(v)) {
        SetNull(row, col);
        return;
    }
    switch (c.Kind) {
    case TStorageKind::Int32: SetInt32(row, col, ValueToInt32(v)); break;
    case TStorageKind::Int64: SetInt64(row, col, ValueToInt64(v)); break;
    case TStorageKind::Double: SetDouble(row, col, ValueToDouble(v)); break;
    case TStorageKind::Bool: SetBool(row, col, ValueToBool(v)); break;
    case TStorageKind::DateTime: SetDateTime(row, col, ValueToDateTime(v)); break;
    // The field's name goes along only for the range error's message.
    case TStorageKind::Decimal: SetDecimal(row, col, DecimalOf(v, c.Scale, FImpl->Fields[col].Name)); break;
    case TStorageKind::String:
        if (const auto* s = std::get_if<std::string>(&v))
            SetString(row, col, *s);
        else
            SetString(row, col, ValueToString(v));
        break;
    case TStorageKind::Bytes:
        if (const auto* b = std::get_if<TBytes>(&v)) {
            SetBytes(row, col, *b);
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            // The string's bytes are stored as they are, with no change of encoding.
            SetBytes(row, col, TBytes(s->begin(), s->end()));
        } else {
            // Numbers, dates and booleans have no byte form here; the cell keeps its old value.
            throw EConvertError("Não é possível converter o valor para o campo binário '" + FImpl->Fields[col].Name +
                                "'");
        }
        break;
    }
}

// Packet properties are not compared. Names must match exactly here, case included, whereas
// FieldIndex ignores case.
bool TDataTable::SameContent(const TDataTable& other) const {
    const TImpl& a = *FImpl;
    const TImpl& b = *other.FImpl;
    if (a.Fields.size() != b.Fields.size() || a.Rows != b.Rows) return false;
    for (std::size_t i = 0; i < a.Fields.size(); ++i) {
        if (a.Fields[i].Name != b.Fields[i].Name || a.Fields[i].DataType != b.Fields[i].DataType ||
            a.Fields[i].Size != b.Fields[i].Size)
            return false;
    }
    for (std::size_t i = 0; i < a.Columns.size(); ++i) {
        const TColumn& x = a.Columns[i];
        const TColumn& y = b.Columns[i];
        if (x.Null != y.Null) return false;
        // The field types were found equal above and the kind follows from the type, so x.Kind
        // stands for both columns. Null cells are compared by their stored values too.
        switch (x.Kind) {
        case TStorageKind::Int32:
            if (x.I32 != y.I32) return false;
            break;
        case TStorageKind::Int64:
        case TStorageKind::Decimal:
            if (x.I64 != y.I64) return false;
            break;
        case TStorageKind::Double:
        case TStorageKind::DateTime:
            // Bitwise, so that NaN equals NaN and -0 differs from 0 as a round trip must keep them.
            if (x.F64.size() != y.F64.size() ||
                (!x.F64.empty() && std::memcmp(x.F64.data(), y.F64.data(), x.F64.size() * sizeof(double)) != 0))
                return false;
            break;
        case TStorageKind::Bool:
            if (x.B != y.B) return false;
            break;
        case TStorageKind::String:
            for (std::size_t r = 0; r < a.Rows; ++r)
                if (x.Text[r] != y.Text[r]) return false;
            break;
        case TStorageKind::Bytes:
            if (x.Bytes != y.Bytes) return false;
            break;
        }
    }
    return true;
}

const std::uint8_t* TDataTable::NullData(std::size_t col) const {
    if (col >= FImpl->Columns.size()) throw EDatabaseError("Índice de campo fora dos limites: " + std::to_string(col));
    return FImpl->Columns[col].Null.data();
}
// The mutable versions go through the const ones and so share their checks. The cast is allowed
// because the storage belongs to this non-const table.
std::uint8_t* TDataTable::MutableNullData(std::size_t col) { return const_cast<std::uint8_t*>(NullData(col)); }
std::int32_t* TDataTable::MutableInt32Data(std::size_t col) { return const_cast<std::int32_t*>(Int32Data(col)); }
std::int64_t* TDataTable::MutableInt64Data(std::size_t col) { return const_cast<std::int64_t*>(Int64Data(col)); }
// Accepts date-time columns as well, just as MutableInt64Data accepts decimal ones. Writing
// through these pointers leaves the null flags alone.
double* TDataTable::MutableDoubleData(std::size_t col) { return const_cast<double*>(DoubleData(col)); }
std::uint8_t* TDataTable::MutableBoolData(std::size_t col) { return const_cast<std::uint8_t*>(BoolData(col)); }
TTextColumn& TDataTable::MutableTextData(std::size_t col) { return const_cast<TTextColumn&>(TextData(col)); }
TBytes* TDataTable::MutableBytesData(std::size_t col) {
    return const_cast<TBytes*>(FImpl->Whole(col, TStorageKind::Bytes).Bytes.data());
}
// Columns that hold no strings answer 0 as well, so 0 alone does not show that a column is text.
std::size_t TDataTable::StringLimit(std::size_t col) const {
    if (col >= FImpl->Columns.size()) throw EDatabaseError("Índice de campo fora dos limites: " + std::to_string(col));
    return FImpl->Columns[col].MaxChars;
}
const std::int32_t* TDataTable::Int32Data(std::size_t col) const {
    return FImpl->Whole(col, TStorageKind::Int32).I32.data();
}
const std::int64_t* TDataTable::Int64Data(std::size_t col) const {
    return FImpl->Whole(col, TStorageKind::Int64).I64.data();
}
const double* TDataTable::DoubleData(std::size_t col) const {
    return FImpl->Whole(col, TStorageKind::Double).F64.data();
}
const std::uint8_t* TDataTable::BoolData(std::size_t col) const {
    return FImpl->Whole(col, TStorageKind::Bool).B.data();
}
const TTextColumn& TDataTable::TextData(std::size_t col) const { return FImpl->Whole(col, TStorageKind::String).Text; }
// Lets scanning code choose the pointer that fits before asking for it, since a wrong choice
// raises an error.
TStorageKind TDataTable::StorageKind(std::size_t col) const {
    if (col >= FImpl->Columns.size()) throw EDatabaseError("Índice de campo fora dos limites: " + std::to_string(col));
    return FImpl->Columns[col].Kind;
}

} // namespace kalvo
