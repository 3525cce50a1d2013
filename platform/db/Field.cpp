// TField: reads and writes of one field at the dataset's current row, and the texts of a cell.
#include <limits>

#include "platform/app/Application.h"
#include "platform/app/Exceptions.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/ClientDataSetImpl.h"
#include "platform/db/DbText.h"
#include "platform/db/Decimal.h"

namespace kalvo {

namespace {

// The caption replaces the content in display texts; a type without a caption of its own gets the
// general one.
const char* BlobCaption(TFieldType type) {
    switch (type) {
    case TFieldType::ftMemo: return "(MEMO)";
    case TFieldType::ftFmtMemo: return "(FMTMEMO)";
    case TFieldType::ftGraphic: return "(GRAPHIC)";
    default: return "(BLOB)";
    }
}

// An explicit format wins over the type. Without one, the type decides whether the date, the time
// or both are written, since all three kinds arrive as the same TDateTime.
std::string DateTimeText(TFieldType type, TDateTime v, const std::string& format, const TFormatSettings& fs) {
    if (!format.empty()) return FormatDateTime(format, v, fs);
    if (type == TFieldType::ftDate) return DateToStr(v, fs);
    if (type == TFieldType::ftTime) return TimeToStr(v, fs);
    return DateTimeToStr(v, fs);
}

// Builds both texts of a cell. With useFormat it applies the field's DisplayFormat and shows a
// caption for memos and blobs; without it, it gives the plain content. A null gives an empty text
// either way, so a caller that must tell null from an empty string has to ask the table.
// Separators come from the application's settings at the time of the call.
std::string Text(const TDataTable& t, std::size_t row, std::size_t col, bool useFormat) {
    if (t.IsNull(row, col)) return {};
    const TFieldDef& def = t.Fields()[col];
    const TFormatSettings& fs = Application().FormatSettings;
    // A named empty string lets the choice below bind a reference to either string without copying
    // the format for each cell.
    const std::string noFormat;
    const std::string& format = useFormat ? def.DisplayFormat : noFormat;
    switch (t.StorageKind(col)) {
    case TStorageKind::Int32: {
        std::int32_t v = t.GetInt32(row, col);
        return format.empty() ? std::to_string(v) : FormatFloat(format, v, fs);
    }
    case TStorageKind::Int64: {
        std::int64_t v = t.GetInt64(row, col);
        // A format goes through double, so values beyond 2^53 may change in their last digits; the
        // unformatted text stays exact.
        return format.empty() ? std::to_string(v) : FormatFloat(format, static_cast<double>(v), fs);
    }
    case TStorageKind::Double: {
        double v = t.GetDouble(row, col);
        return format.empty() ? FloatToStr(v, fs) : FormatFloat(format, v, fs);
    }
    case TStorageKind::Bool: return t.GetBool(row, col) ? "True" : "False";
    case TStorageKind::DateTime: return DateTimeText(def.DataType, t.GetDateTime(row, col), format, fs);
    case TStorageKind::String:
        // Memos can be stored as strings, so the storage kind alone does not tell them from
        // ordinary text; the field type does.
        if (useFormat && (def.DataType == TFieldType::ftMemo || def.DataType == TFieldType::ftFmtMemo))
            return BlobCaption(def.DataType);
        return std::string(t.GetString(row, col));
    case TStorageKind::Decimal: {
        const std::int64_t units = t.GetDecimal(row, col);
        const int scale = t.DecimalScale(col);
        // The unformatted text is made from the units themselves: 150 at scale 2 reads "1.5" or
        // "1,5", by the separator set. Only a display format takes the value through double.
        return format.empty() ? decimal::Text(units, scale, fs.DecimalSeparator)
                              : FormatFloat(format, decimal::ToDouble(units, scale), fs);
    }
    case TStorageKind::Bytes: {
        if (useFormat) return BlobCaption(def.DataType);
        const TBytes& b = t.GetBytes(row, col);
        // The bytes are copied one to one, zero bytes included, with no change of encoding.
        return std::string(b.begin(), b.end());
    }
    }
    return {};
}

} // namespace

std::string CellDisplayText(const TDataTable& table, std::size_t row, std::size_t col) {
    return Text(table, row, col, true);
}

std::string CellText(const TDataTable& table, std::size_t row, std::size_t col) { return Text(table, row, col, false); }

// ---- TField

// A field handle may outlive the data it was taken from (new data with fewer fields).
static const TFieldDef& DefOf(const TDataTable& table, int index, const std::string& owner) {
    // The sign is tested first, because a negative index would turn into a huge one in the cast.
    // The dataset's name, when it has one, leads the message so that the failing dataset can be
    // found.
    if (index < 0 || static_cast<std::size_t>(index) >= table.FieldCount()) {
        const std::string text = "Índice de campo fora dos limites (" + std::to_string(index) + ")";
        throw EDatabaseError(owner.empty() ? text : owner + ": " + text);
    }
    return table.Fields()[static_cast<std::size_t>(index)];
}

// This and the other text getters return references into the table's field definition, so a caller
// that keeps the text across a change of the fields must copy it.
const std::string& TField::FieldName() const { return DefOf(FOwner->FImpl->Table, FIndex, FOwner->Name).Name; }
TFieldType TField::DataType() const { return DefOf(FOwner->FImpl->Table, FIndex, FOwner->Name).DataType; }
int TField::Size() const { return DefOf(FOwner->FImpl->Table, FIndex, FOwner->Name).Size; }
const std::string& TField::DisplayLabel() const { return DefOf(FOwner->FImpl->Table, FIndex, FOwner->Name).Label(); }
const std::string& TField::DisplayFormat() const {
    return DefOf(FOwner->FImpl->Table, FIndex, FOwner->Name).DisplayFormat;
}

void TField::SetDisplayLabel(std::string label) {
    auto& d = *FOwner->FImpl;
    // Called only for its bounds check, which must come before the index is used on the mutable
    // definitions.
    DefOf(d.Table, FIndex, FOwner->Name);
    TFieldDef& def = d.Table.MutableFieldDefs()[static_cast<std::size_t>(FIndex)];
    // The label is kept twice: in the definition, which the getters read, and in Looks under the
    // lower-cased name, so that the case of the name does not matter there. HasLabel marks it as
    // set even when the text is empty.
    auto& look = d.Looks[dbtext::LowerCase(def.Name)];
    look.DisplayLabel = label;
    look.HasLabel = true;
    def.DisplayLabel = std::move(label);
    // Sent last, so that listeners which read the field find the new label in place.
    FOwner->Notify(TDataSetChange::Structure);
}

// Works as SetDisplayLabel does, with its own flag, so a label and a format can be set
// independently in the same Looks entry.
void TField::SetDisplayFormat(std::string format) {
    auto& d = *FOwner->FImpl;
    DefOf(d.Table, FIndex, FOwner->Name);
    TFieldDef& def = d.Table.MutableFieldDefs()[static_cast<std::size_t>(FIndex)];
    auto& look = d.Looks[dbtext::LowerCase(def.Name)];
    look.DisplayFormat = format;
    look.HasFormat = true;
    def.DisplayFormat = std::move(format);
    FOwner->Notify(TDataSetChange::Structure);
}

// With no current row (closed or empty dataset) a field reads as null, as the platform's do.
bool TField::IsNull() const {
    // CurrentRow returns the largest std::size_t when there is no row. The test must stay ahead of
    // the table access, which would otherwise use that number as a row.
    std::size_t row = FOwner->FImpl->CurrentRow();
    return row == static_cast<std::size_t>(-1) || FOwner->FImpl->Table.IsNull(row, static_cast<std::size_t>(FIndex));
}

// Gives the cell in its stored type, with std::monostate for no row. The numeric, Boolean and date
// readers below convert this result, so the ValueTo functions set their rules for nulls and
// mismatched types.
TValue TField::Value() const {
    std::size_t row = FOwner->FImpl->CurrentRow();
    if (row == static_cast<std::size_t>(-1)) return std::monostate{};
    return FOwner->FImpl->Table.Get(row, static_cast<std::size_t>(FIndex));
}

std::int32_t TField::AsInteger() const { return ValueToInt32(Value()); }
std::int64_t TField::AsLargeInt() const { return ValueToInt64(Value()); }
double TField::AsFloat() const { return ValueToDouble(Value()); }
bool TField::AsBoolean() const { return ValueToBool(Value()); }
TDateTime TField::AsDateTime() const { return ValueToDateTime(Value()); }

// Takes the cell's plain text directly instead of converting Value, so numbers and dates follow
// the application's format settings and DisplayFormat is ignored.
std::string TField::AsString() const {
    std::size_t row = FOwner->FImpl->CurrentRow();
    if (row == static_cast<std::size_t>(-1)) return {};
    return CellText(FOwner->FImpl->Table, row, static_cast<std::size_t>(FIndex));
}

std::string TField::DisplayText() const {
    std::size_t row = FOwner->FImpl->CurrentRow();
    if (row == static_cast<std::size_t>(-1)) return {};
    return CellDisplayText(FOwner->FImpl->Table, row, static_cast<std::size_t>(FIndex));
}

// The gate of all setters: each calls it before touching the table. It returns InsertRow and not
// the current row, and only the dsInsert state passes, so a setter can write only to the row being
// inserted.
std::size_t TField::WritableRow() const {
    FOwner->CheckWritable();
    const auto& d = *FOwner->FImpl;
    if (d.State != TDataSetState::dsInsert) {
        const std::string text = "Conjunto de dados não está em modo de edição ou inserção";
        throw EDatabaseError(FOwner->Name.empty() ? text : FOwner->Name + ": " + text);
    }
    return d.InsertRow;
}

void TField::SetValue(const TValue& v) {
    std::size_t row = WritableRow();
    FOwner->FImpl->Table.Set(row, static_cast<std::size_t>(FIndex), v);
}

// When the column's storage matches the argument, the value is written without building a TValue;
// any other column goes through Set, which receives the type along with the value. SetAsLargeInt
// and SetAsFloat follow the same pattern.
void TField::SetAsInteger(std::int32_t v) {
    std::size_t row = WritableRow();
    TDataTable& t = FOwner->FImpl->Table;
    const auto col = static_cast<std::size_t>(FIndex);
    if (t.StorageKind(col) == TStorageKind::Int32)
        t.SetInt32(row, col, v);
    else
        t.Set(row, col, TValue{v});
}

void TField::SetAsLargeInt(std::int64_t v) {
    std::size_t row = WritableRow();
    TDataTable& t = FOwner->FImpl->Table;
    const auto col = static_cast<std::size_t>(FIndex);
    if (t.StorageKind(col) == TStorageKind::Int64)
        t.SetInt64(row, col, v);
    else
        t.Set(row, col, TValue{v});
}

void TField::SetAsFloat(double v) {
    std::size_t row = WritableRow();
    TDataTable& t = FOwner->FImpl->Table;
    const auto col = static_cast<std::size_t>(FIndex);
    if (t.StorageKind(col) == TStorageKind::Double)
        t.SetDouble(row, col, v);
    else
        t.Set(row, col, TValue{v});
}

void TField::SetAsString(std::string_view v) {
    std::size_t row = WritableRow();
    TDataTable& t = FOwner->FImpl->Table;
    const auto col = static_cast<std::size_t>(FIndex);
    const TStorageKind kind = t.StorageKind(col);
    // Text columns are tested first so that an empty string reaches them as text. For a number,
    // date or Boolean column it clears the cell instead, while a bytes column gets it through Set.
    if (kind == TStorageKind::String)
        t.SetString(row, col, v);
    else if (v.empty() && kind != TStorageKind::Bytes)
        t.SetNull(row, col); // as the platform's number, date and Boolean fields: no text, no value
    else
        t.Set(row, col, TValue{std::string(v)});
}

} // namespace kalvo
