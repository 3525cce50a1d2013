#pragma once
// TParams / TParam: the parameters of a statement, and the platform's SQL parameter parser.
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldTypes.h"

namespace kalvo {

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
public:
    TParam() = default;
    TParam(std::string name, TFieldType dataType, TParamType paramType)
        : Name(std::move(name)), DataType(dataType), ParamType(paramType) {}

    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    TParamType ParamType = TParamType::ptUnknown;
    TValue Value; // null until set

    bool IsNull() const { return kalvo::IsNull(Value); }
    void Clear() { Value = std::monostate{}; }

    // Typed setters set the data type as the platform's AsXxx writers do.
    void SetAsInteger(std::int32_t v);  // ftInteger
    void SetAsLargeInt(std::int64_t v); // ftLargeint
    void SetAsFloat(double v);          // ftFloat
    void SetAsCurrency(double v);       // ftCurrency
    void SetAsString(std::string v);    // ftString
    void SetAsBoolean(bool v);          // ftBoolean
    void SetAsDate(TDateTime v);        // ftDate
    void SetAsTime(TDateTime v);        // ftTime
    void SetAsDateTime(TDateTime v);    // ftDateTime

    std::int32_t AsInteger() const { return ValueToInt32(Value); }
    std::int64_t AsLargeInt() const { return ValueToInt64(Value); }
    double AsFloat() const { return ValueToDouble(Value); }
    std::string AsString() const { return ValueToString(Value); }
    TDateTime AsDateTime() const { return ValueToDateTime(Value); }
};

class TParams {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TParam& operator[](int index); // EDatabaseError when out of range
    const TParam& operator[](int index) const;
    TParam& Items(int index) { return (*this)[index]; }
    TParam* FindParam(std::string_view name);   // case-insensitive, first of that name
    TParam& ParamByName(std::string_view name); // EDatabaseError "Parâmetro 'X' não encontrado"
    TParam& CreateParam(TFieldType dataType, std::string name, TParamType paramType);
    void Clear() { FItems.clear(); }

    auto begin() { return FItems.begin(); }
    auto end() { return FItems.end(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

    // Rewrites every :name marker to '?' and returns the text; with doCreate, first clears the list
    // and creates one parameter per marker in order (duplicates kept, type and kind unknown).
    // '::' is not a marker; markers inside '...' or "..." literals are ignored.
    std::string ParseSQL(std::string_view sql, bool doCreate);

private:
    std::vector<TParam> FItems;
};

} // namespace kalvo
