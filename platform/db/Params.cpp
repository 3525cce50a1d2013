#include "platform/db/Params.h"

#include <utility>

#include "platform/app/Exceptions.h"
#include "platform/db/DbText.h"
#include "platform/db/SqlParamMarkers.h"

namespace kalvo {

namespace {

// Every typed setter gives the parameter its type together with the value.
template <class T>
void Assign(TParam& param, TFieldType type, T&& value) {
    param.DataType = type;
    param.Value = std::forward<T>(value);
}

} // namespace

void TParam::SetAsInteger(std::int32_t v) { Assign(*this, TFieldType::ftInteger, v); }
void TParam::SetAsLargeInt(std::int64_t v) { Assign(*this, TFieldType::ftLargeint, v); }
void TParam::SetAsFloat(double v) { Assign(*this, TFieldType::ftFloat, v); }
void TParam::SetAsCurrency(double v) { Assign(*this, TFieldType::ftCurrency, v); }
void TParam::SetAsString(std::string v) { Assign(*this, TFieldType::ftString, std::move(v)); }
void TParam::SetAsBoolean(bool v) { Assign(*this, TFieldType::ftBoolean, v); }
void TParam::SetAsDate(TDateTime v) { Assign(*this, TFieldType::ftDate, v); }
void TParam::SetAsTime(TDateTime v) { Assign(*this, TFieldType::ftTime, v); }
void TParam::SetAsDateTime(TDateTime v) { Assign(*this, TFieldType::ftDateTime, v); }

TParam& TParams::operator[](int index) { return const_cast<TParam&>(static_cast<const TParams&>(*this)[index]); }

const TParam& TParams::operator[](int index) const {
    if (index < 0 || index >= Count())
        throw EDatabaseError("Índice de parâmetro fora dos limites (" + std::to_string(index) + ")");
    return FItems[static_cast<std::size_t>(index)];
}

TParam* TParams::FindParam(std::string_view name) {
    for (TParam& p : FItems)
        if (dbtext::SameText(p.Name, name)) return &p;
    return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) {
    if (TParam* p = FindParam(name)) return *p;
    throw EDatabaseError("Parâmetro '" + std::string(name) + "' não encontrado");
}

TParam& TParams::CreateParam(TFieldType dataType, std::string name, TParamType paramType) {
    FItems.emplace_back(std::move(name), dataType, paramType);
    return FItems.back();
}

// A marker is ':' followed by a name, or by a double-quoted name (:"x y", with "" for a quote).
// "::" stands for one literal colon in the rewritten text, as the platform's parser writes it.
// Markers in -- and /* */ comments are text, and '$' belongs to names, as for the Firebird client:
// the query hands its parameters to the client by index, so both must see the same markers.
std::string TParams::ParseSQL(std::string_view sql, bool doCreate) {
    static constexpr TParamMarkerSyntax Syntax{
        .SkipComments = true, .QuotedNames = true, .DollarInNames = true, .CollapseDoubleColon = true};
    std::vector<std::string> names;
    std::string out = ReplaceParamMarkers(sql, Syntax, names);
    if (doCreate) {
        Clear();
        for (std::string& name : names) CreateParam(TFieldType::ftUnknown, std::move(name), TParamType::ptUnknown);
    }
    return out;
}

} // namespace kalvo
