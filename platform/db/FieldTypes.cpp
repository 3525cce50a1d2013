/*
 * Converts a TValue, whatever it currently holds, into an integer, double, boolean, date or text,
 * and maps field types to their names and storage kinds. The conversions switch on the variant's
 * index, so the case numbers depend on the order of the alternatives in TValue: 0 is null and 7,
 * the byte array, falls to the default branch. Null becomes zero, false, a default date or empty
 * text instead of an error. A value that the target type cannot represent raises EConvertError.
 */
#include "platform/db/FieldTypes.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "platform/app/AsciiText.h"
#include "platform/app/Exceptions.h"
#include "platform/app/FormatSettings.h"
#include "platform/db/DbText.h"

namespace kalvo {

namespace {

// Indexed by the numeric value of TFieldType, so the order must match the enumeration: ftInteger
// is 3 and reads entry 3. A type inserted in one list but not in the other shifts the names after
// it.
const char* const FieldTypeNames[] = {
    "ftUnknown",     "ftString",    "ftSmallint",  "ftInteger",    "ftWord",     "ftBoolean",    "ftFloat",
    "ftCurrency",    "ftBCD",       "ftDate",      "ftTime",       "ftDateTime", "ftBytes",      "ftVarBytes",
    "ftAutoInc",     "ftBlob",      "ftMemo",      "ftGraphic",    "ftFmtMemo",  "ftParadoxOle", "ftDBaseOle",
    "ftTypedBinary", "ftCursor",    "ftFixedChar", "ftWideString", "ftLargeint", "ftADT",        "ftArray",
    "ftReference",   "ftDataSet",   "ftOraBlob",   "ftOraClob",    "ftVariant",  "ftInterface",  "ftIDispatch",
    "ftGuid",        "ftTimeStamp", "ftFMTBcd"};

[[noreturn]] void RaiseNotInteger(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' não é um valor inteiro válido");
}

[[noreturn]] void RaiseNotFloat(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' não é um valor de ponto flutuante válido");
}

// Text written by ValueToString ("." decimals) must read back; the user's separator is accepted too
// because parameter texts often come from what the user typed.
bool ParseFloat(std::string_view text, double& value) {
    // The default settings are tried first, so a text that both settings accept takes that
    // meaning; the second pass is for texts such as "1,5".
    if (TryStrToFloat(text, value, TFormatSettings::Default())) return true;
    TFormatSettings comma = TFormatSettings::Default();
    comma.DecimalSeparator = ',';
    return TryStrToFloat(text, value, comma);
}

// The platform rounds floats to integers half to even (its Round), not by truncation.
std::int64_t RoundToInt64(double d, std::string_view what) {
    // The check comes before the cast because casting an out-of-range double is undefined. The
    // upper bound is 2^63 itself and is excluded, since the largest int64 has no exact double;
    // -2^63 fits and is accepted.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        throw EConvertError("Valor fora do intervalo: " + std::string(what));
    // nearbyint follows the current rounding mode, half to even by default: 2.5 gives 2 and 3.5
    // gives 4.
    return static_cast<std::int64_t>(std::nearbyint(d));
}

// Raises an error instead of wrapping, so 2147483648 does not turn into a negative number.
std::int32_t NarrowToInt32(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw EConvertError("Valor fora do intervalo: " + std::to_string(v));
    return static_cast<std::int32_t>(v);
}

} // namespace

const char* FieldTypeName(TFieldType type) {
    auto i = static_cast<std::size_t>(type);
    if (i >= sizeof(FieldTypeNames) / sizeof(FieldTypeNames[0])) return "ftUnknown";
    return FieldTypeNames[i];
}

std::int64_t ValueToInt64(const TValue& v) {
    switch (v.index()) {
    case 0: return 0;
    case 1: return std::get<bool>(v) ? 1 : 0;
    case 2: return std::get<std::int32_t>(v);
    case 3: return std::get<std::int64_t>(v);
    case 4: return RoundToInt64(std::get<double>(v), FloatToStr(std::get<double>(v), TFormatSettings::Default()));
    case 5: {
        std::string_view text = TrimChars(std::get<std::string>(v));
        if (text.empty()) return 0;
        long long n = 0;
        if (!TryStrToInt(text, n)) RaiseNotInteger(std::get<std::string>(v));
        return n;
    }
    // The day number is rounded, not cut, so a time after noon yields the next day: 10.75 gives
    // 11.
    case 6: return RoundToInt64(std::get<TDateTime>(v).Value, "data");
    default: throw EConvertError("Não é possível converter um valor binário em inteiro");
    }
}

std::int32_t ValueToInt32(const TValue& v) {
    // Text is handled apart so that a number too large for 32 bits is reported as an invalid
    // integer, with the original text. The other kinds go through ValueToInt64 and are then
    // narrowed, so a double is rounded before the 32-bit check: 2147483647.4 is accepted.
    if (const auto* s = std::get_if<std::string>(&v)) {
        std::string_view text = TrimChars(*s);
        if (text.empty()) return 0;
        long long n = 0;
        if (!TryStrToInt(text, n) || n < std::numeric_limits<std::int32_t>::min() ||
            n > std::numeric_limits<std::int32_t>::max())
            RaiseNotInteger(*s);
        return static_cast<std::int32_t>(n);
    }
    return NarrowToInt32(ValueToInt64(v));
}

double ValueToDouble(const TValue& v) {
    switch (v.index()) {
    case 0: return 0.0;
    case 1: return std::get<bool>(v) ? 1.0 : 0.0;
    case 2: return std::get<std::int32_t>(v);
    case 3: return static_cast<double>(std::get<std::int64_t>(v));
    case 4: return std::get<double>(v);
    case 5: {
        std::string_view text = TrimChars(std::get<std::string>(v));
        if (text.empty()) return 0.0;
        double d = 0;
        if (!ParseFloat(text, d)) RaiseNotFloat(std::get<std::string>(v));
        return d;
    }
    case 6: return std::get<TDateTime>(v).Value;
    default: throw EConvertError("Não é possível converter um valor binário em número");
    }
}

bool ValueToBool(const TValue& v) {
    switch (v.index()) {
    case 0: return false;
    case 1: return std::get<bool>(v);
    case 2: return std::get<std::int32_t>(v) != 0;
    case 3: return std::get<std::int64_t>(v) != 0;
    case 4: return std::get<double>(v) != 0.0;
    case 5: {
        // Text is stricter than numbers: "2" raises an error, while the integer 2 is true.
        std::string_view text = TrimChars(std::get<std::string>(v));
        if (SameTextAscii(text, "true") || text == "1") return true;
        if (SameTextAscii(text, "false") || text == "0" || text.empty()) return false;
        throw EConvertError("'" + std::get<std::string>(v) + "' não é um valor booleano válido");
    }
    case 6: return std::get<TDateTime>(v).Value != 0.0;
    default: throw EConvertError("Não é possível converter um valor binário em booleano");
    }
}

TDateTime ValueToDateTime(const TValue& v) {
    // Numbers are taken directly as the TDateTime value. A boolean has no case here, so it ends in
    // the error along with bytes.
    switch (v.index()) {
    case 0: return TDateTime{};
    case 2: return TDateTime{static_cast<double>(std::get<std::int32_t>(v))};
    case 3: return TDateTime{static_cast<double>(std::get<std::int64_t>(v))};
    case 4: return TDateTime{std::get<double>(v)};
    case 6: return std::get<TDateTime>(v);
    case 5: {
        // ISO dates ("yyyy-mm-dd", optionally " hh:nn:ss"): the one text form that is not ambiguous.
        const std::string& s = std::get<std::string>(v);
        std::string_view text = TrimChars(s);
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
        auto digits = [&text](std::size_t pos, std::size_t n, int& out) {
            return dbtext::FixedDigits(text, pos, n, out);
        };
        // The length test must precede text[4] and text[7], which would otherwise read past a
        // short text. Blank text raises an error here, unlike in the numeric conversions.
        bool ok = digits(0, 4, y) && text.size() >= 10 && text[4] == '-' && digits(5, 2, mo) && text[7] == '-' &&
                  digits(8, 2, d) && IsValidDate(y, mo, d);
        if (ok && text.size() > 10) {
            // A time part must be complete: "2024-01-31 10:30" has 16 characters, not 19, and is
            // refused. Testing the size first keeps the indexes that follow inside the text.
            ok = text.size() == 19 && (text[10] == ' ' || text[10] == 'T') && digits(11, 2, h) && text[13] == ':' &&
                 digits(14, 2, mi) && text[16] == ':' && digits(17, 2, sec) && h < 24 && mi < 60 && sec < 60;
        }
        if (!ok) throw EConvertError("'" + s + "' não é uma data válida");
        return EncodeDateTime(y, mo, d, h, mi, sec, 0);
    }
    default: throw EConvertError("Não é possível converter o valor em data");
    }
}

std::string ValueToString(const TValue& v) {
    switch (v.index()) {
    case 0: return {};
    case 1: return std::get<bool>(v) ? "True" : "False";
    case 2: return std::to_string(std::get<std::int32_t>(v));
    case 3: return std::to_string(std::get<std::int64_t>(v));
    case 4: return FloatToStr(std::get<double>(v), TFormatSettings::Default());
    case 5: return std::get<std::string>(v);
    case 6: return DateTimeToStr(std::get<TDateTime>(v), TFormatSettings::Default());
    default: {
        // Bytes are copied one for one, with no hex or other encoding, so the result may hold
        // zeros or invalid UTF-8.
        const TBytes& b = std::get<TBytes>(v);
        return std::string(b.begin(), b.end());
    }
    }
}

// Currency is kept as a double, unlike the exact BCD types, and a Guid is kept as text. A field
// type without a case here, ftUnknown among them, ends in the error, so a new type needs its own
// case before it can be stored or compared in a filter.
TStorageKind StorageKindOf(TFieldType type) {
    switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc: return TStorageKind::Int32;
    case TFieldType::ftLargeint: return TStorageKind::Int64;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: return TStorageKind::Double;
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd: return TStorageKind::Decimal;
    case TFieldType::ftBoolean: return TStorageKind::Bool;
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftGuid: return TStorageKind::String;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: return TStorageKind::DateTime;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftTypedBinary: return TStorageKind::Bytes;
    default: throw EDatabaseError(std::string("Tipo de campo não suportado: ") + FieldTypeName(type));
    }
}

} // namespace kalvo
