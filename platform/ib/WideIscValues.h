#pragma once
// Reading the values of Firebird 4's column types as the platform's cells, for a client or server
// that did not honour the attach item asking for their older forms (platform/ib/FirebirdTypes.h):
// INT128 (and NUMERIC/DECIMAL over it) into 64-bit integers and scaled integers, DECFLOAT into a
// double, the WITH TIME ZONE types into times and timestamps. A value the cell cannot hold
// exactly raises EDatabaseError naming the column; nothing is cut or rounded silently, except a
// DECFLOAT, which is rounded to the nearest double as the server's own older form does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app/DateTime.h"

namespace kalvo {

// A 128-bit two's complement integer as the client hands it over: the low half first, in the
// machine's byte order (32-bit builds have no 128-bit integer type).
struct TInt128Bits {
    std::uint64_t Low = 0;
    std::uint64_t High = 0;
};
TInt128Bits LoadInt128(const char* data);
// The value when it fits 64 bits.
std::optional<std::int64_t> Int128ToInt64(TInt128Bits value);
// Its decimal digits, with a leading "-" when negative and a point before the last `decimals`.
std::string Int128Text(TInt128Bits value, int decimals = 0);

// A DECFLOAT(16) (8 bytes) or DECFLOAT(34) (16 bytes): IEEE 754 decimal in densely packed decimal,
// in the machine's byte order.
struct TDecFloat {
    enum class TKind { Finite, Infinite, NotANumber };
    TKind Kind = TKind::Finite;
    bool Negative = false;
    std::string Digits; // the coefficient, without leading zeros ("0" for zero)
    int Exponent = 0;   // value = coefficient x 10^Exponent
};
TDecFloat DecodeDecFloat(const char* data, int bytes);
// The nearest double (zero below the smallest one); none for infinities, NaN and values above the
// largest double.
std::optional<double> DecFloatToDouble(const TDecFloat& value);
// As Firebird writes it: digits and an exponent ("1.5E+3", "-Infinity", "NaN").
std::string DecFloatText(const TDecFloat& value);

// The WITH TIME ZONE types as the wall time of their own zone. `extended` is the form that carries
// the zone's offset at that moment; otherwise a zone given as an offset is read directly and a
// named zone through the client library's time zone functions (Firebird 4's client and later).
TDateTime FromIscTimeTz(const char* data, bool extended, std::string_view column);
TDateTime FromIscTimestampTz(const char* data, bool extended, std::string_view column);

// A value that does not fit its cell: the message names the column, its type and the value.
[[noreturn]] void RaiseValueOutOfRange(std::string_view column, std::string_view type, std::string_view value);

} // namespace kalvo
