/*
 * Turns the raw bytes of a column value into numbers, text or wall times, in three independent
 * groups. A 128-bit integer is loaded as two halves, then narrowed to 64 bits or written out by
 * repeated division by 10. A decimal float is first unpacked into sign, digits and exponent, and
 * its conversions to double and text work from that unpacked form alone. A zoned time is held in
 * UTC and shifted by an offset found in the value or its zone id; a region zone goes through the
 * client library instead. Numeric conversions report an unrepresentable value as an empty
 * optional, while the time functions throw.
 */
#include "platform/ib/WideIscValues.h"

#include <charconv>
#include <cstring>

#include "platform/app/Exceptions.h"
#include "platform/ib/FbClient.h"
#include "platform/ib/FirebirdTypes.h"
#include "platform/ib/IBValueConversion.h"

namespace kalvo {

namespace {

// Copies the bytes because `data` points into a row buffer at any alignment, where reading through
// a cast pointer would be undefined.
std::uint64_t LoadUint64(const char* data) {
    std::uint64_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

bool IsNegative(TInt128Bits value) { return (value.High >> 63) != 0; }

// Two's complement negation across both halves. The lowest value, -2^127, maps to its own bit
// pattern, which is still the right magnitude because DivideBy10 reads it as unsigned.
TInt128Bits Negated(TInt128Bits value) {
    TInt128Bits result{~value.Low + 1, ~value.High};
    // The +1 carries into the high half only when the low half wraps to 0: for -2^64 (High all
    // ones, Low 0) the result is High 1, Low 0.
    if (result.Low == 0) ++result.High;
    return result;
}

// Divides the magnitude in place by 10 and gives the remainder, over 32-bit limbs.
unsigned DivideBy10(TInt128Bits& value) {
    std::uint32_t limbs[4] = {static_cast<std::uint32_t>(value.High >> 32), static_cast<std::uint32_t>(value.High),
                              static_cast<std::uint32_t>(value.Low >> 32), static_cast<std::uint32_t>(value.Low)};
    std::uint64_t remainder = 0;
    for (std::uint32_t& limb : limbs) {
        // The remainder is below 10, so `current` is below 10 x 2^32 and the quotient fits its
        // 32-bit limb. Limbs must run from most to least significant for the remainder to carry
        // down.
        const std::uint64_t current = (remainder << 32) | limb;
        limb = static_cast<std::uint32_t>(current / 10);
        remainder = current % 10;
    }
    value.High = (static_cast<std::uint64_t>(limbs[0]) << 32) | limbs[1];
    value.Low = (static_cast<std::uint64_t>(limbs[2]) << 32) | limbs[3];
    return static_cast<unsigned>(remainder);
}

// One declet of densely packed decimal (10 bits) as its three digits, most significant first.
void AppendDeclet(unsigned declet, std::string& digits) {
    // The ten bits are named p q r s t u v w x y from bit 9 down to bit 0. A digit of 0 to 7 needs
    // three bits; an 8 or 9 needs only its last one, which frees bits to say which digits are
    // large.
    auto bit = [declet](int n) { return (declet >> n) & 1U; };
    const unsigned pqr = (declet >> 7) & 7, stu = (declet >> 4) & 7, wxy = declet & 7;
    const unsigned pq = (declet >> 8) & 3, st = (declet >> 5) & 3, u = bit(4), r = bit(7), y = bit(0);
    unsigned d[3];
    // With v clear, all three digits are 0 to 7 and stand in plain octal groups.
    if (!bit(3)) {
        d[0] = pqr, d[1] = stu, d[2] = wxy;
    } else {
        // One large digit: w x tells which it is, and a small last digit borrows its upper bits
        // from the large digit's group. 0x0A9 has pqr 1, stu 2, w x 0 and y 1, which gives 129.
        switch ((declet >> 1) & 3) { // w x
        case 0: d[0] = pqr, d[1] = stu, d[2] = 8 + y; break;
        case 1: d[0] = pqr, d[1] = 8 + u, d[2] = (st << 1) | y; break;
        case 2: d[0] = 8 + r, d[1] = stu, d[2] = (pq << 1) | y; break;
        default:
            // Two or three large digits, told apart by s t. 0x0FF has s t 3 and r, u and y all 1,
            // which gives 999.
            switch (st) {
            case 0: d[0] = 8 + r, d[1] = 8 + u, d[2] = (pq << 1) | y; break;
            case 1: d[0] = 8 + r, d[1] = (pq << 1) | u, d[2] = 8 + y; break;
            case 2: d[0] = pqr, d[1] = 8 + u, d[2] = 8 + y; break;
            default: d[0] = 8 + r, d[1] = 8 + u, d[2] = 8 + y; break;
            }
        }
    }
    for (unsigned digit : d) digits += static_cast<char>('0' + digit);
}

// The wall time at `minutes` of offset from UTC, in 1/10000 s of a day starting at `utcDay`.
struct TWallClock {
    std::int64_t Day = 0;
    std::int64_t Time = 0; // ISC_TIME units
};
TWallClock ShiftByMinutes(std::int64_t utcDay, std::int64_t utcTime, int minutes) {
    constexpr std::int64_t unitsPerDay = 864000000;
    // One minute is 600000 units. The sum is made in 64 bits, since a day number times the units
    // of a day overflows 32.
    std::int64_t total = utcDay * unitsPerDay + utcTime + static_cast<std::int64_t>(minutes) * 600000;
    std::int64_t day = total / unitsPerDay;
    std::int64_t time = total % unitsPerDay;
    // Division truncates toward zero, so a negative total needs its time moved back into 0 to
    // 863999999 and the day lowered. Day 0, time 0 at -180 minutes gives -108000000, which becomes
    // day -1 at 756000000, or 21:00.
    if (time < 0) {
        time += unitsPerDay;
        --day;
    }
    return {day, time};
}

// Zone ids up to two days of minutes are offsets (1439 is UTC itself); higher ones name a region.
constexpr unsigned OffsetZoneCentre = 24 * 60 - 1;
bool IsOffsetZone(unsigned zone) { return zone <= 2 * OffsetZoneCentre; }
// Holds only for ids that IsOffsetZone accepts: 1259 gives -180 minutes, 1439 gives 0.
int OffsetMinutes(unsigned zone) { return static_cast<int>(zone) - static_cast<int>(OffsetZoneCentre); }

// The client library's object interfaces (Firebird 3 and later): each object starts with a dummy
// pointer and its table of functions, whose second entry is the interface's version and whose
// functions follow from the third, in the order of Firebird's interface definitions.
struct TClientObject {
    void* Dummy;
    void** Functions;
};
// Nothing checks `TFunction` against the table entry, so the caller must spell the signature
// exactly, with the object itself as first parameter.
template <class TFunction>
TFunction ClientFunction(const TClientObject* object, int index) {
    return reinterpret_cast<TFunction>(object->Functions[index]);
}
std::uintptr_t ClientVersion(const TClientObject* object) {
    return reinterpret_cast<std::uintptr_t>(object->Functions[1]);
}
// Indexes count the dummy entry and the version, so an interface's first function is number 2.
constexpr int MasterGetStatus = 2, MasterGetUtil = 11;
constexpr int StatusDispose = 2, StatusGetState = 4;
constexpr unsigned StatusStateErrors = 0x2;
constexpr int UtilEncodeDate = 9, UtilEncodeTime = 10, UtilDecodeTimeTz = 17, UtilDecodeTimestampTz = 18;
// An older table ends before the time zone entries, so the version must be checked before they are
// indexed.
constexpr std::uintptr_t UtilVersionWithTimeZones = 3;

// The client's time zone functions for a named zone; raises the type error when the client has none.
class TClientTimeZones {
public:
    // The status object is obtained last: a constructor that throws runs no destructor, so nothing
    // that needs disposing may exist before the version check. A missing entry point or master
    // interface leaves FUtil null and ends in the same exception.
    explicit TClientTimeZones(std::string_view column, short sqlType) {
        const TFbClient& client = FbClient();
        if (client.fb_get_master_interface) FMaster = static_cast<TClientObject*>(client.fb_get_master_interface());
        if (FMaster) FUtil = ClientFunction<TClientObject* (*)(TClientObject*)>(FMaster, MasterGetUtil)(FMaster);
        if (!FUtil || ClientVersion(FUtil) < UtilVersionWithTimeZones)
            throw EDatabaseError(UnreadableColumnMessage(column, sqlType, 0, 0));
        FStatus = ClientFunction<TClientObject* (*)(TClientObject*)>(FMaster, MasterGetStatus)(FMaster);
    }
    // Only the status object is released here; the master and utility interfaces are not disposed
    // of.
    ~TClientTimeZones() {
        if (FStatus) ClientFunction<void (*)(TClientObject*)>(FStatus, StatusDispose)(FStatus);
    }
    // A copy would dispose of the same status object twice.
    TClientTimeZones(const TClientTimeZones&) = delete;
    TClientTimeZones& operator=(const TClientTimeZones&) = delete;

    // The value's wall time, or false when the client cannot place its zone.
    bool DecodeTime(const char* value, unsigned parts[4]) {
        using TDecode = void (*)(TClientObject*, TClientObject*, const void*, unsigned*, unsigned*, unsigned*,
                                 unsigned*, unsigned, char*);
        // Fills hours, minutes, seconds and fractions, in that order. The closing 0 and nullptr
        // decline the zone's name.
        ClientFunction<TDecode>(FUtil, UtilDecodeTimeTz)(FUtil, FStatus, value, &parts[0], &parts[1], &parts[2],
                                                         &parts[3], 0, nullptr);
        return Succeeded();
    }
    // Fills year, month and day, then the four time parts, so EncodeTime can take `parts + 3`.
    bool DecodeTimestamp(const char* value, unsigned parts[7]) {
        using TDecode = void (*)(TClientObject*, TClientObject*, const void*, unsigned*, unsigned*, unsigned*,
                                 unsigned*, unsigned*, unsigned*, unsigned*, unsigned, char*);
        ClientFunction<TDecode>(FUtil, UtilDecodeTimestampTz)(FUtil, FStatus, value, &parts[0], &parts[1], &parts[2],
                                                              &parts[3], &parts[4], &parts[5], &parts[6], 0, nullptr);
        return Succeeded();
    }
    ISC_DATE EncodeDate(unsigned year, unsigned month, unsigned day) {
        using TEncode = ISC_DATE (*)(TClientObject*, unsigned, unsigned, unsigned);
        return ClientFunction<TEncode>(FUtil, UtilEncodeDate)(FUtil, year, month, day);
    }
    ISC_TIME EncodeTime(const unsigned parts[4]) {
        using TEncode = ISC_TIME (*)(TClientObject*, unsigned, unsigned, unsigned, unsigned);
        return ClientFunction<TEncode>(FUtil, UtilEncodeTime)(FUtil, parts[0], parts[1], parts[2], parts[3]);
    }

private:
    // The decode functions return nothing and report failure through FStatus. This class does not
    // clear the state between calls; both callers make a new object for each value and decode
    // once.
    bool Succeeded() const {
        const auto state = ClientFunction<unsigned (*)(const TClientObject*)>(FStatus, StatusGetState)(FStatus);
        return (state & StatusStateErrors) == 0;
    }
    TClientObject* FMaster = nullptr;
    TClientObject* FUtil = nullptr;
    TClientObject* FStatus = nullptr;
};

} // namespace

TInt128Bits LoadInt128(const char* data) { return {LoadUint64(data), LoadUint64(data + 8)}; }

std::optional<std::int64_t> Int128ToInt64(TInt128Bits value) {
    // A value fits when the high half merely repeats bit 63 of the low half. 2^63 has that bit set
    // but High 0, so it is refused, while -1 is all ones in both halves and passes.
    const std::uint64_t signFill = (value.Low >> 63) != 0 ? ~std::uint64_t{0} : 0;
    if (value.High != signFill) return std::nullopt;
    return static_cast<std::int64_t>(value.Low);
}

std::string Int128Text(TInt128Bits value, int decimals) {
    const bool negative = IsNegative(value);
    TInt128Bits magnitude = negative ? Negated(value) : value;
    std::string digits;
    // The body runs at least once, so zero still yields the digit "0".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + DivideBy10(magnitude)));
    } while (magnitude.Low != 0 || magnitude.High != 0);
    if (decimals > 0) {
        // Pads so that one digit stays before the point: -5 with 2 decimals goes from "5" to
        // "005", then "0.05", then "-0.05".
        if (digits.size() <= static_cast<std::size_t>(decimals))
            digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    }
    return negative ? "-" + digits : digits;
}

// From the top, the value holds a sign bit, 5 combination bits, 8 or 12 exponent bits and 5 or 11
// declets. Any `bytes` other than 16 is read as the 8-byte form.
TDecFloat DecodeDecFloat(const char* data, int bytes) {
    const bool wide = bytes == 16;
    const std::uint64_t high = wide ? LoadUint64(data + 8) : LoadUint64(data);
    const std::uint64_t low = wide ? LoadUint64(data) : 0;
    TDecFloat value;
    value.Negative = (high >> 63) != 0;
    const unsigned combination = static_cast<unsigned>(high >> 58) & 0x1F;
    // These two patterns are no finite number. Digits stays empty and Exponent 0, so callers must
    // look at Kind first.
    if (combination == 0x1E || combination == 0x1F) {
        value.Kind = combination == 0x1E ? TDecFloat::TKind::Infinite : TDecFloat::TKind::NotANumber;
        return value;
    }
    // The exponent's two leading bits and the leading digit share the combination field.
    unsigned exponentLead, leadDigit;
    // A leading digit of 0 to 7 takes three bits after the exponent's two. When the top two bits
    // are both set the digit is 8 or 9 and the exponent bits move down: 11011 gives exponent lead
    // 1 and digit 9.
    if ((combination >> 3) != 3) {
        exponentLead = combination >> 3;
        leadDigit = combination & 7;
    } else {
        exponentLead = (combination >> 1) & 3;
        leadDigit = 8 + (combination & 1);
    }
    const int continuationBits = wide ? 12 : 8;
    const int declets = wide ? 11 : 5;
    const int bias = wide ? 6176 : 398;
    const int fieldBits = declets * 10; // the coefficient's continuation, from bit 0 of the value
    // The exponent bits sit just above the declets: from bit 50 in the short form, and from bit
    // 110 in the wide one, which is bit 46 of the high half.
    const auto exponentContinuation =
        static_cast<unsigned>((high >> (fieldBits - (wide ? 64 : 0))) & ((1U << continuationBits) - 1));
    // In the short form, lead 1 and continuation 142 make 256 + 142 = 398, which is exponent 0
    // once the bias is removed.
    value.Exponent = static_cast<int>((exponentLead << continuationBits) | exponentContinuation) - bias;
    auto fieldBitsAt = [&](int offset) { // ten bits of the 128-bit (or 64-bit) value from `offset`
        std::uint64_t bits;
        // The branches keep each shift below 64, as a larger one is undefined. In the wide form
        // only the declet at offset 60 straddles the halves: 4 bits come from the low one and 6
        // from the high one.
        if (!wide)
            bits = high >> offset;
        else if (offset >= 64)
            bits = high >> (offset - 64);
        else if (offset + 10 <= 64)
            bits = low >> offset;
        else
            bits = (low >> offset) | (high << (64 - offset));
        return static_cast<unsigned>(bits & 0x3FF);
    };
    std::string digits(1, static_cast<char>('0' + leadDigit));
    for (int i = declets - 1; i >= 0; --i) AppendDeclet(fieldBitsAt(i * 10), digits);
    // Leading zeros go without touching the exponent; trailing zeros stay. A zero coefficient
    // becomes exactly "0", which DecFloatToDouble compares against.
    const auto first = digits.find_first_not_of('0');
    value.Digits = first == std::string::npos ? "0" : digits.substr(first);
    return value;
}

std::optional<double> DecFloatToDouble(const TDecFloat& value) {
    if (value.Kind != TDecFloat::TKind::Finite) return std::nullopt;
    // Handled apart so that the sign of a negative zero survives.
    if (value.Digits == "0") return value.Negative ? -0.0 : 0.0;
    // Coefficient 15 with exponent -1 becomes "15e-1". from_chars rounds to the nearest double and
    // ignores the locale.
    const std::string text = value.Digits + "e" + std::to_string(value.Exponent);
    double result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (end != text.data() + text.size()) return std::nullopt;
    // This one error covers both ends of the range and leaves `result` unset, so the size of the
    // number decides: 1e-400 gives 1 - 400, below 0 and hence tiny, while 1e400 gives 401 and no
    // value.
    if (error == std::errc::result_out_of_range) {
        // Below the smallest double the nearest one is zero, as the server's own older form gives;
        // above the largest there is none.
        const bool tiny = static_cast<int>(value.Digits.size()) + value.Exponent < 0;
        if (!tiny) return std::nullopt;
        result = 0;
    } else if (error != std::errc{}) {
        return std::nullopt;
    }
    return value.Negative ? -result : result;
}

// The coefficient is written whole, with no point: 15 with exponent 2 gives "15E+2". The sign of a
// NaN is dropped.
std::string DecFloatText(const TDecFloat& value) {
    const std::string sign = value.Negative ? "-" : "";
    if (value.Kind == TDecFloat::TKind::Infinite) return sign + "Infinity";
    if (value.Kind == TDecFloat::TKind::NotANumber) return "NaN";
    if (value.Exponent == 0) return sign + value.Digits;
    return sign + value.Digits + "E" + (value.Exponent > 0 ? "+" : "") + std::to_string(value.Exponent);
}

TDateTime FromIscTimeTz(const char* data, bool extended, std::string_view column) {
    const auto utc = LoadIsc<ISC_TIME>(data);
    const auto zone = LoadIsc<unsigned short>(data + 4);
    int minutes = 0;
    if (extended) {
        // The offset travels with the value, so even a region zone needs no client library here.
        minutes = LoadIsc<short>(data + 6);
    } else if (IsOffsetZone(zone)) {
        minutes = OffsetMinutes(zone);
    } else {
        TClientTimeZones zones(column, SqlTimeTz);
        unsigned parts[4] = {};
        // The client gets the raw value, because it reads both the UTC time and the zone id from
        // it.
        if (!zones.DecodeTime(data, parts))
            RaiseValueOutOfRange(column, IscTypeName(SqlTimeTz, 0, 0), "fuso " + std::to_string(zone));
        return FromIscTime(zones.EncodeTime(parts));
    }
    // There is no date to carry into, so the day is dropped and the time wraps: 01:00 UTC at -180
    // minutes becomes 22:00.
    return FromIscTime(static_cast<ISC_TIME>(ShiftByMinutes(0, utc, minutes).Time));
}

TDateTime FromIscTimestampTz(const char* data, bool extended, std::string_view column) {
    const ISC_TIMESTAMP utc = LoadIsc<ISC_TIMESTAMP>(data);
    // The zone id follows the 8 bytes of date and time, and the extended form adds its offset
    // after that.
    const auto zone = LoadIsc<unsigned short>(data + 8);
    int minutes = 0;
    if (extended) {
        minutes = LoadIsc<short>(data + 10);
    } else if (IsOffsetZone(zone)) {
        minutes = OffsetMinutes(zone);
    } else {
        TClientTimeZones zones(column, SqlTimestampTz);
        unsigned parts[7] = {};
        if (!zones.DecodeTimestamp(data, parts))
            RaiseValueOutOfRange(column, IscTypeName(SqlTimestampTz, 0, 0), "fuso " + std::to_string(zone));
        ISC_TIMESTAMP wall{zones.EncodeDate(parts[0], parts[1], parts[2]), zones.EncodeTime(parts + 3)};
        return FromIscTimestamp(wall);
    }
    // Unlike a bare time, the day carry is kept: 01:00 UTC at -180 minutes is 22:00 on the day
    // before.
    const TWallClock wall = ShiftByMinutes(utc.timestamp_date, utc.timestamp_time, minutes);
    return FromIscTimestamp(ISC_TIMESTAMP{static_cast<ISC_DATE>(wall.Day), static_cast<ISC_TIME>(wall.Time)});
}

// Also raised for a zone the client cannot place, with "fuso" and the zone id standing as the
// value.
void RaiseValueOutOfRange(std::string_view column, std::string_view type, std::string_view value) {
    throw EDatabaseError("O valor " + std::string(value) + " da coluna '" + std::string(column) + "' (" +
                         std::string(type) +
                         ") não cabe no campo que o módulo lê. Peça ao administrador do banco que a consulta "
                         "converta a coluna (CAST) para um tipo menor.");
}

} // namespace kalvo
