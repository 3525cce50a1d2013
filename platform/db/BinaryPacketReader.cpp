// Reading the binary form of a data packet (layout in BinaryPacket.h). Every length and count is
// checked against the bytes that remain before anything is read or allocated from it.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/db/BinaryPacket.h"
#include "platform/db/DataPacket.h"
#include "platform/db/Decimal.h"
#include "platform/db/PacketCells.h"
#include "platform/db/PacketCommon.h"

namespace kalvo {

namespace {

using namespace binpacket;
using packet::Cell;
using packet::RaiseBadPacket;
using packet::TCells;

// The last day the calendar allows (9999-12-31) counted from 0001-01-01 as day 1.
constexpr std::int32_t LastDay = 3652059;
// The exclusive upper bound of a time value and the divisor that makes it a fraction of a day:
// 43200000 becomes 0.5.
constexpr std::int32_t MSecsPerDay = 86400000;

// What one column's values take to read, decided once from the field definition so that the
// record loop has a single dispatch per value.
enum class TOp {
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Bool8,
    Bool16,
    Float4,
    Float8,
    Bcd,
    Date,
    Time,
    TimeStamp,
    Text,
    Bytes,
};

// One plan per field, in field order. ReadField appends it and ReadRecord finds it by column
// number, so plans and field definitions must stay in step.
struct TColumnPlan {
    int Code = 0;
    // The bytes of the value itself or, with Varying, of the length prefix in front of it.
    int Size = 0;
    bool Varying = false;
    // The payload is UTF-16LE instead of code page 1252.
    bool Wide = false;
    TOp Op = TOp::Int32;
};

// The last arm of each size choice stands for the one size left, which holds because ReadField has
// already refused sizes outside its lists. `text` matters for tcBytes alone: it tells whether the
// column stores strings or raw bytes.
TOp OpOf(int code, int size, bool text) {
    switch (code) {
    case tcInt: return size == 1 ? TOp::Int8 : size == 2 ? TOp::Int16 : size == 4 ? TOp::Int32 : TOp::Int64;
    case tcUInt: return size == 1 ? TOp::UInt8 : size == 2 ? TOp::UInt16 : size == 4 ? TOp::UInt32 : TOp::UInt64;
    case tcBool: return size == 1 ? TOp::Bool8 : TOp::Bool16;
    case tcFloat: return size == 4 ? TOp::Float4 : TOp::Float8;
    case tcBCD: return TOp::Bcd;
    case tcDate: return TOp::Date;
    case tcTime: return TOp::Time;
    case tcTimeStamp: return TOp::TimeStamp;
    case tcBytes: return text ? TOp::Text : TOp::Bytes;
    default: return TOp::Text;
    }
}

// The read position within the records, kept in registers while a record is read: the cells are
// written through byte pointers, which would otherwise make the compiler reload a member position
// after every value.
struct TCursor {
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Pos;

    // Pos never passes Size, so the subtraction cannot wrap, whereas Pos + n could for a huge n.
    // The cursor's other reads all end up here, which makes this their bounds check.
    const std::uint8_t* Take(std::size_t n) {
        if (n > Size - Pos) RaiseBadPacket("pacote binário truncado na posição " + std::to_string(Pos));
        const std::uint8_t* at = Data + Pos;
        Pos += n;
        return at;
    }
    // The N bytes are zero-extended, so a signed value must be cast through its own width to get
    // its sign back: FF FF gives 65535, and int16_t turns that into -1.
    template <std::size_t N>
    std::uint64_t Fixed() {
        const std::uint8_t* at = Take(N);
        std::uint64_t v = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&v, at, N);
        } else {
            for (std::size_t i = 0; i < N; ++i) v |= std::uint64_t{at[i]} << (8 * i);
        }
        return v;
    }
    double Double() {
        const std::uint64_t u = Fixed<8>();
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // A view into the packet, not a copy: it is good only while the caller's bytes are.
    std::string_view Bytes(std::size_t n) { return {reinterpret_cast<const char*>(Take(n)), n}; }
    // For a varying column of size 2, the bytes 05 00 are the prefix and the next five are the
    // value. ReadField admits prefixes of 1, 2 and 4 bytes, so the default case is the four-byte
    // one.
    std::string_view Payload(const TColumnPlan& p) {
        if (!p.Varying) return Bytes(static_cast<std::size_t>(p.Size));
        switch (p.Size) {
        case 1: return Bytes(Fixed<1>());
        case 2: return Bytes(Fixed<2>());
        default: return Bytes(Fixed<4>());
        }
    }
};

// Parses one packet front to back: fixed header, field definitions, dataset properties, records.
// FPos carries the position through these stages, and the field definitions leave behind the plans
// by which the records are decoded. An object serves a single Read, since a second would append
// another set of plans.
class TBinaryPacketReader {
public:
    // Keeps only a pointer and a size, so the bytes must outlive the reader.
    explicit TBinaryPacketReader(std::span<const std::uint8_t> bytes) : FData(bytes.data()), FSize(bytes.size()) {}

    TDataTable Read() {
        // The size is tested first so that the comparison has four bytes to look at and the fixed
        // part of the header is known to be there.
        if (FSize < FixedHeaderSize || std::memcmp(FData, Magic, 4) != 0)
            RaiseBadPacket("cabeçalho binário ausente ou truncado");
        FPos = 4;
        Int32(); // version words; nothing depends on them
        Int32();
        const std::size_t fieldCount = UInt16();
        // Kept signed so that a negative count is caught below, before the cast to std::size_t
        // would make it huge.
        const std::int32_t recordCount = Int32();
        Int32();
        const std::size_t headerSize = UInt16(); // where the records start; 0 from writers that leave it out
        if (recordCount < 0) RaiseBadPacket("número de registros negativo");
        if (fieldCount == 0) RaiseBadPacket("nenhum campo definido");
        TFieldDefs fields;
        // Each call also appends the column's plan, so FPlans ends up with fieldCount entries.
        for (std::size_t i = 0; i < fieldCount; ++i) fields.push_back(ReadField());
        TPacketProperties properties;
        packet::TRecordLog log;
        ReadDatasetProperties(properties, log);
        // FPos now stands right after the last property. A declared start that differs means the
        // header was misread or is damaged, and it is refused before any record is decoded from
        // the wrong place.
        if (headerSize != 0 && headerSize != FPos)
            RaiseBadPacket("o cabeçalho termina na posição " + std::to_string(FPos) + ", não na " +
                           std::to_string(headerSize) + " que ele declara");
        TDataTable table(std::move(fields));
        table.MutableProperties() = std::move(properties);
        // A record whose fields are all null still takes its status byte and bitmap. Five fields
        // need 1 + 2 bytes, so 300 remaining bytes can hold at most 100 records. Dividing the
        // bytes left avoids a product that could overflow.
        const std::size_t minRecord = 1 + BitmapBytes(fieldCount);
        if (static_cast<std::size_t>(recordCount) > (FSize - FPos) / minRecord)
            RaiseBadPacket("número de registros maior que o pacote");
        // The columns are reserved at once (the count is bounded by the bytes left); rows are added
        // in batches that stay in the cache while they are filled in place. A fault on the way
        // discards the whole table.
        const std::size_t records = static_cast<std::size_t>(recordCount);
        table.Reserve(records);
        log.Status.reserve(records);
        for (std::size_t first = 0; first < records; first += packet::RowBatch) {
            const std::size_t last = std::min(records, first + packet::RowBatch);
            table.AddRows(last - first);
            // Fetched for each batch after its rows have been added, and not kept beyond the
            // batch.
            const std::vector<TCells> cells = packet::CellsOf(table);
            // Most values are there: the batch starts as not null, and a null value sets its flag.
            for (const TCells& c : cells) std::memset(c.Null + first, 0, last - first);
            for (std::size_t r = first; r < last; ++r) ReadRecord(table.Fields(), cells, r, log);
            if (first == 0) table.ReserveTexts(last, records, FSize);
        }
        if (FPos != FSize) RaiseBadPacket("bytes sobrando após o último registro");
        // This has to wait for the last record, as the log needs the status of every one, along
        // with the CHANGE_LOG triples taken from the header.
        packet::ApplyChangeLog(table, log);
        return table;
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    // Never beyond FSize: reads check the remaining bytes before moving it, which keeps FSize -
    // FPos from wrapping.
    std::size_t FPos = 0;
    std::vector<TColumnPlan> FPlans;
    std::string FScratch; // a converted text, kept for its buffer

    void Need(std::size_t n) {
        if (n > FSize - FPos) RaiseBadPacket("pacote binário truncado na posição " + std::to_string(FPos));
    }
    template <std::size_t N>
    std::uint64_t Fixed() {
        Need(N);
        std::uint64_t v = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&v, FData + FPos, N);
        } else {
            for (std::size_t i = 0; i < N; ++i) v |= std::uint64_t{FData[FPos + i]} << (8 * i);
        }
        FPos += N;
        return v;
    }
    // The cast to 32 unsigned bits comes first, so that the top bit of the value becomes the sign:
    // FF FF FF FF gives -1, not 4294967295.
    std::int32_t Int32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(Fixed<4>())); }
    std::int16_t Int16() { return static_cast<std::int16_t>(static_cast<std::uint16_t>(Fixed<2>())); }
    std::uint16_t UInt16() { return static_cast<std::uint16_t>(Fixed<2>()); }
    double Double() {
        const std::uint64_t u = Fixed<8>();
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }

    std::string_view Bytes(std::size_t n) {
        Need(n);
        const std::string_view v(reinterpret_cast<const char*>(FData + FPos), n);
        FPos += n;
        return v;
    }
    std::string Name() { return Cp1252ToUtf8(Bytes(Fixed<1>())); }

    struct TFieldProps {
        // -1 means the field has no WIDTH property, which a stored width of 0 must not be confused
        // with.
        std::int64_t Width = -1;
        int Decimals = 0;
        std::string SubType;
    };

    // One property: name, element size, type word and its value's bytes.
    TPacketProperty Property() {
        TPacketProperty p;
        p.Name = Name();
        const int size = Int16();
        const int type = UInt16();
        if (size < 0) RaiseBadPacket("propriedade '" + p.Name + "' com tamanho negativo");
        // Measures the value without moving FPos. The length has to span everything the value
        // occupies, including a length prefix or element count, because the next property is read
        // from where Bytes stops.
        const std::size_t length = packet::PropertyValueLength(type, size, FData + FPos, FSize - FPos);
        if (length == std::string_view::npos)
            RaiseBadPacket("propriedade '" + p.Name + "' truncada ou malformada na posição " + std::to_string(FPos));
        p.Type = static_cast<std::uint16_t>(type);
        p.Size = static_cast<std::uint16_t>(size);
        p.Value = std::string(Bytes(length));
        return p;
    }

    // Properties with other names, or with an unexpected type, are read past and dropped, so the
    // defaults in `props` stand for whatever is absent or unusable.
    void FieldProperties(std::size_t count, TFieldProps& props) {
        std::vector<std::int64_t> numbers;
        for (std::size_t i = 0; i < count; ++i) {
            const TPacketProperty p = Property();
            // Property has already moved past the value, so skipping it here does not disturb the
            // position.
            if (p.Type & packet::PropertyArray) continue;
            const bool integer = packet::PropertyIntegers(p, numbers) && numbers.size() == 1;
            if (p.Name == "WIDTH" && integer)
                props.Width = numbers[0];
            else if (p.Name == "DECIMALS" && integer)
                props.Decimals = static_cast<int>(std::clamp<std::int64_t>(numbers[0], 0, 64));
            else if (p.Name == "SUBTYPE" && (p.Type & 0x3F) == tcString && !(p.Type & packet::PropertyVarying))
                props.SubType = p.Value;
        }
    }

    // The change log is applied to the records; every other property is kept for the writers.
    void ReadDatasetProperties(TPacketProperties& properties, packet::TRecordLog& log) {
        const std::size_t count = UInt16();
        for (std::size_t i = 0; i < count; ++i) {
            TPacketProperty p = Property();
            if (p.Name == packet::ChangeLogName) {
                if (!packet::PropertyIntegers(p, log.ChangeLog))
                    RaiseBadPacket("CHANGE_LOG de tipo " + std::to_string(p.Type) + " não suportado");
                // A flag of its own, because the list alone could not tell an empty CHANGE_LOG
                // from a missing one.
                log.HasChangeLog = true;
                continue;
            }
            properties.push_back(std::move(p));
        }
    }

    [[noreturn]] static void RaiseFieldType(const TFieldDef& def, int code, int size) {
        RaiseBadPacket("tipo binário " + std::to_string(code) + " de tamanho " + std::to_string(size) +
                       " não suportado no campo '" + def.Name + "'");
    }

    // The properties are read before the type is settled, because SUBTYPE can change the field's
    // type and WIDTH and DECIMALS give its size. The checks made here are what lets the record
    // loop trust each plan's size without testing it again.
    TFieldDef ReadField() {
        TFieldDef def;
        def.Name = Name();
        const int size = Int16();
        const int type = Int16();
        const int attributes = Int16();
        TFieldProps props;
        FieldProperties(UInt16(), props);
        def.Required = (attributes & AttrRequired) != 0;
        TColumnPlan p;
        p.Code = type & 0x3F;
        p.Size = size;
        p.Varying = (type & VaryingFlag) != 0;
        // Only the six code bits and 0x40 may be set. A string array, 0x89, is refused because of
        // its 0x80 bit.
        if ((type & ~(0x3F | VaryingFlag)) != 0 || size < 0) RaiseFieldType(def, type, size);
        // With a length prefix the size is the prefix's own width, and Payload can read just these
        // three.
        if (p.Varying && size != 1 && size != 2 && size != 4) RaiseFieldType(def, type, size);
        const std::string& sub = props.SubType;
        // For types whose values have a fixed width: refuses a length prefix and any size not
        // listed. OpOf depends on this when it takes the last size as given.
        const auto fixed = [&](std::initializer_list<int> sizes) {
            if (p.Varying) RaiseFieldType(def, type, size);
            for (int s : sizes)
                if (s == size) return;
            RaiseFieldType(def, type, size);
        };
        switch (p.Code) {
        case tcInt:
            fixed({1, 2, 4, 8});
            def.DataType = size <= 2   ? TFieldType::ftSmallint
                           : size == 4 ? TFieldType::ftInteger
                                       : TFieldType::ftLargeint;
            if (sub == "Autoinc" && size == 4) def.DataType = TFieldType::ftAutoInc;
            break;
        case tcUInt:
            fixed({1, 2, 4, 8});
            // Unsigned values of four bytes need the 64-bit type, since 4294967295 does not fit a
            // signed 32-bit cell. Eight-byte ones share it, and ReadRecord refuses those that are
            // too large.
            def.DataType = size <= 2 ? TFieldType::ftWord : TFieldType::ftLargeint;
            break;
        case tcBool:
            fixed({1, 2});
            def.DataType = TFieldType::ftBoolean;
            break;
        case tcFloat:
            fixed({4, 8});
            def.DataType = sub == "Money" ? TFieldType::ftCurrency : TFieldType::ftFloat;
            break;
        case tcBCD:
            fixed({static_cast<int>(BcdSize)});
            def.DataType = sub == "FMTBcd" ? TFieldType::ftFMTBcd : TFieldType::ftBCD;
            // Without a DECIMALS property the field has no decimals, and fractions are rounded
            // away when its values are read.
            def.Size = props.Decimals;
            break;
        case tcDate:
            fixed({4});
            def.DataType = TFieldType::ftDate;
            break;
        case tcTime:
            fixed({4});
            def.DataType = TFieldType::ftTime;
            break;
        case tcTimeStamp:
            fixed({8});
            def.DataType = sub == "SQLdateTime" ? TFieldType::ftTimeStamp : TFieldType::ftDateTime;
            break;
        case tcString:
        case tcUnicode:
            // A fixed string of zero bytes could hold no text. A varying one cannot get here with
            // size 0, as the prefix check has refused it.
            if (!p.Varying && size == 0) RaiseFieldType(def, type, size);
            def.DataType = p.Code == tcUnicode ? TFieldType::ftWideString : TFieldType::ftString;
            // The subtype replaces the type for both string codes, while Wide below still follows
            // the code. A Guid field sent as Unicode is therefore still decoded as UTF-16.
            if (sub == "FixedChar")
                def.DataType = TFieldType::ftFixedChar;
            else if (sub == "Guid")
                def.DataType = TFieldType::ftGuid;
            // WIDTH counts characters and the packet's size counts bytes, so without WIDTH a fixed
            // Unicode field of 20 bytes gets a size of 10. For a varying field the packet's size
            // is only the prefix width and says nothing about the text, so def.Size is left alone.
            if (props.Width >= 0)
                def.Size = static_cast<int>(std::min<std::int64_t>(props.Width, 0x7FFFFFFF));
            else if (!p.Varying)
                def.Size = p.Code == tcUnicode ? size / 2 : size;
            p.Wide = p.Code == tcUnicode;
            break;
        case tcBytes:
            // The order matters: once the text and graphics names are ruled out, any other subtype
            // makes the field a blob. Only a field without a subtype is plain bytes, fixed or
            // varying.
            if (sub == "Text" || sub == "WideText")
                def.DataType = TFieldType::ftMemo;
            else if (sub == "Graphics")
                def.DataType = TFieldType::ftGraphic;
            else if (!sub.empty())
                def.DataType = TFieldType::ftBlob;
            else
                def.DataType = p.Varying ? TFieldType::ftVarBytes : TFieldType::ftBytes;
            p.Wide = sub == "WideText";
            // Memos and blobs get no size. A varying field without WIDTH gets 0, because its
            // packet size is the width of the prefix.
            if (def.DataType == TFieldType::ftVarBytes || def.DataType == TFieldType::ftBytes)
                def.Size = props.Width >= 0 ? static_cast<int>(std::min<std::int64_t>(props.Width, 0x7FFFFFFF))
                                            : (p.Varying ? 0 : size);
            break;
        default: RaiseFieldType(def, type, size);
        }
        // Must follow the switch, as the operation for tcBytes depends on the storage of the final
        // DataType.
        p.Op = OpOf(p.Code, size, StorageKindOf(def.DataType) == TStorageKind::String);
        FPlans.push_back(p);
        return def;
    }

    // Texts are short and nearly always ASCII: read a word at a time (the last word overlapping),
    // which beats both a byte loop and a call for them.
    static bool AsciiText(std::string_view bytes) {
        const char* p = bytes.data();
        const std::size_t n = bytes.size();
        if (n >= 8) {
            std::uint64_t any = 0, w = 0;
            for (std::size_t i = 0; i + 8 <= n; i += 8) {
                std::memcpy(&w, p + i, 8);
                any |= w;
            }
            // Covers the bytes the loop left over by reading back from the end. With 13 bytes the
            // loop takes 0 to 7 and this word 5 to 12, so nothing outside the text is touched.
            std::memcpy(&w, p + n - 8, 8);
            return ((any | w) & 0x8080808080808080ULL) == 0;
        }
        if (n >= 4) {
            std::uint32_t head = 0, tail = 0;
            std::memcpy(&head, p, 4);
            std::memcpy(&tail, p + n - 4, 4);
            // A byte outside ASCII has its top bit set, and the OR keeps that bit wherever it
            // occurred. With six bytes, head and tail overlap on the middle two.
            return ((head | tail) & 0x80808080U) == 0;
        }
        unsigned any = 0;
        // At most three bytes are left to this loop, and an empty text passes as ASCII.
        for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
        return any < 0x80;
    }

    // Into the cell, cut to the field's size as TDataTable::SetString cuts it. Code page text is
    // converted in a buffer on the stack when short.
    void StoreText(const TCells& c, std::size_t row, std::string_view bytes, bool wide) {
        TTextColumn& texts = packet::Texts(c);
        if (wide) {
            FScratch = packet::Utf16LeToUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            texts.Set(row, packet::FitText(FScratch, c.Limit));
        } else if (AsciiText(bytes)) {
            // One byte a character, so the cut is a count of bytes.
            texts.Set(row, c.Limit == 0 ? bytes : bytes.substr(0, c.Limit));
        } else if (bytes.size() <= 64) {
            char buffer[64 * 3]; // a code page 1252 character takes at most three bytes of UTF-8
            std::size_t n = 0;
            for (const char ch : bytes) {
                const auto b = static_cast<unsigned char>(ch);
                if (b < 0x80) {
                    buffer[n++] = ch;
                    continue;
                }
                const char32_t cp = Cp1252CodePoint(b);
                // Code page 1252 maps to code points below 0x10000, so two and three bytes are the
                // only cases left. E9 becomes C3 A9, and 80, the euro sign, becomes E2 82 AC.
                if (cp < 0x800) {
                    buffer[n++] = static_cast<char>(0xC0 | (cp >> 6));
                } else {
                    buffer[n++] = static_cast<char>(0xE0 | (cp >> 12));
                    buffer[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                }
                buffer[n++] = static_cast<char>(0x80 | (cp & 0x3F));
            }
            texts.Set(row, packet::FitText(std::string_view(buffer, n), c.Limit));
        } else {
            FScratch.clear();
            AppendCp1252AsUtf8(FScratch, bytes);
            texts.Set(row, packet::FitText(FScratch, c.Limit));
        }
    }

    // A TBcd in units of the field's decimals: exact, rounded half away from zero when it has more
    // places than the field, refused when it has more digits than the units hold.
    static std::int64_t Bcd(std::string_view b, const std::string& field, int scale) {
        const int precision = static_cast<unsigned char>(b[0]);
        const int places = static_cast<unsigned char>(b[1]) & 0x3F;
        // The limit of 64 digits also keeps the digit index in bounds: the last one lies in byte 2
        // + 63 / 2 = 33 of the 34.
        if (precision > 64 || places > precision) RaiseBadPacket("valor BCD inválido no campo '" + field + "'");
        std::string text;
        if (static_cast<unsigned char>(b[1]) & 0x80) text.push_back('-');
        for (int i = 0; i < precision; ++i) {
            // The point goes before the first decimal digit. When every digit is a decimal it
            // would come first, so a zero is put in front: two digits 25 with two places give
            // "0.25". With no places the condition is never met and no point is written.
            if (i == precision - places) text += i == 0 ? "0." : ".";
            const auto byte = static_cast<unsigned char>(b[2 + i / 2]);
            const int digit = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
            // A nibble can hold up to 15, and values above 9 would put characters that are not
            // digits into the text.
            if (digit > 9) RaiseBadPacket("valor BCD inválido no campo '" + field + "'");
            text.push_back(static_cast<char>('0' + digit));
        }
        // Without digits the text is empty or a lone minus sign, so zero is returned before Parse
        // sees it.
        if (precision == 0) return 0;
        std::int64_t units = 0;
        if (!decimal::Parse(text, scale, units))
            RaiseBadPacket("valor BCD " + text + " fora do alcance do campo '" + field + "'");
        return units;
    }

    // Each value goes straight into its column; the row's cells start not null.
    void ReadRecord(const TFieldDefs& fields, const std::vector<TCells>& cells, std::size_t row,
                    packet::TRecordLog& log) {
        const std::size_t fieldCount = FPlans.size();
        const TColumnPlan* const plans = FPlans.data();
        // Error messages count records from 1.
        const std::size_t line = row + 1;
        // A local copy of the position. It must be written back to FPos at the end, or the next
        // record would be read from this one's start.
        TCursor in{FData, FSize, FPos};
        const int status = static_cast<int>(in.Fixed<1>());
        const std::string_view bitmap = in.Bytes(BitmapBytes(fieldCount));
        // Every record is kept here, deleted ones too; ApplyChangeLog then leaves the rows as they
        // stand now. A modification marks the fields it leaves as they were (flags 2).
        log.Status.push_back(static_cast<std::uint8_t>(status));
        const bool modified = (status & packet::RowStateModified) != 0;
        // Most records have no null field: their flags need not be taken apart field by field.
        unsigned char anyFlag = 0;
        // If no bit is set in the whole bitmap, no field is null, and the loop below can take each
        // field's flags as 0.
        for (const char b : bitmap) anyFlag |= static_cast<unsigned char>(b);
        for (std::size_t col = 0; col < fieldCount; ++col) {
            // Two bits per field, four fields to a byte, lowest bits first: field 5 is found in
            // byte 1, shifted right by 2.
            const unsigned flags =
                anyFlag == 0 ? 0u : (static_cast<unsigned char>(bitmap[col / 4]) >> (2 * (col % 4))) & 3u;
            // A flagged field has no bytes in the record, so it must be skipped without reading,
            // or every later value would be taken from the wrong place.
            if (flags != 0) {
                cells[col].Null[row] = 1;
                // Flag 2 means an unchanged field only in a modified record. In any other record
                // it is just a null.
                if (flags == 2 && modified) log.Unchanged.emplace_back(row, col);
                continue;
            }
            const TColumnPlan& p = plans[col];
            const TCells& c = cells[col];
            switch (p.Op) {
            // Integers of up to two bytes share a 32-bit cell. The cast to the packet's own width
            // restores the sign before the value is widened: FF becomes -1 here, but 255 under
            // UInt8.
            case TOp::Int8: Cell<std::int32_t>(c, row) = static_cast<std::int8_t>(in.Fixed<1>()); break;
            case TOp::Int16: Cell<std::int32_t>(c, row) = static_cast<std::int16_t>(in.Fixed<2>()); break;
            case TOp::Int32: Cell<std::int32_t>(c, row) = static_cast<std::int32_t>(in.Fixed<4>()); break;
            case TOp::Int64: Cell<std::int64_t>(c, row) = static_cast<std::int64_t>(in.Fixed<8>()); break;
            case TOp::UInt8: Cell<std::int32_t>(c, row) = static_cast<std::int32_t>(in.Fixed<1>()); break;
            case TOp::UInt16: Cell<std::int32_t>(c, row) = static_cast<std::int32_t>(in.Fixed<2>()); break;
            case TOp::UInt32: Cell<std::int64_t>(c, row) = static_cast<std::int64_t>(in.Fixed<4>()); break;
            case TOp::UInt64: {
                const std::uint64_t v = in.Fixed<8>();
                // The cell is signed, so anything above 2^63 - 1 would turn negative, and it is
                // refused instead.
                if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    RaiseBadPacket("valor fora do alcance no campo '" + fields[col].Name + "' no registro " +
                                   std::to_string(line));
                Cell<std::int64_t>(c, row) = static_cast<std::int64_t>(v);
                break;
            }
            case TOp::Bool8: Cell<std::uint8_t>(c, row) = in.Fixed<1>() != 0 ? 1 : 0; break;
            case TOp::Bool16: Cell<std::uint8_t>(c, row) = in.Fixed<2>() != 0 ? 1 : 0; break;
            case TOp::Float4: {
                const auto u = static_cast<std::uint32_t>(in.Fixed<4>());
                float f;
                std::memcpy(&f, &u, 4);
                Cell<double>(c, row) = f;
                break;
            }
            case TOp::Float8: Cell<double>(c, row) = in.Double(); break;
            case TOp::Bcd: Cell<std::int64_t>(c, row) = Bcd(in.Bytes(BcdSize), fields[col].Name, c.Scale); break;
            case TOp::Date: {
                const std::int32_t days = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.Fixed<4>()));
                // Checked before the conversion: day 1 is 0001-01-01, so 0 and negative counts are
                // no dates.
                if (days < 1 || days > LastDay) RaiseBadDate(fields[col], line);
                Cell<double>(c, row) = FromDaysSince0001(days).Value;
                break;
            }
            case TOp::Time: {
                const std::int32_t ms = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.Fixed<4>()));
                // A time lies within one day, so exactly 24:00 is refused. 06:00 is 21600000,
                // stored as 0.25.
                if (ms < 0 || ms >= MSecsPerDay) RaiseBadDate(fields[col], line);
                Cell<double>(c, row) = static_cast<double>(ms) / MSecsPerDay;
                break;
            }
            case TOp::TimeStamp: {
                const double ms = in.Double();
                // Written as a negated range so that a NaN, for which both comparisons are false,
                // is refused as well. Day 1 starts at 86400000 milliseconds, hence the lower
                // bound, and the upper one is the end of the last day, itself excluded.
                if (!(ms >= static_cast<double>(MSecsPerDay) && ms < (static_cast<double>(LastDay) + 1) * MSecsPerDay))
                    RaiseBadDate(fields[col], line);
                Cell<double>(c, row) = FromMillisecondsSince0001(ms).Value;
                break;
            }
            case TOp::Text: {
                const std::string_view payload = in.Payload(p);
                std::string_view bytes = payload;
                if (!p.Varying) {
                    // A fixed-size value is padded with zeros; UTF-16 keeps whole code units.
                    const std::size_t end = payload.find_last_not_of('\0');
                    // A value of nothing but zeros becomes an empty text, which is still not null.
                    std::size_t keep = end == std::string_view::npos ? 0 : end + 1;
                    // The trim can take the zero high byte of the last UTF-16LE unit: "A" is 41 00
                    // and would be left as 41. Keeping one more byte makes the unit whole, and the
                    // size test stops this from running past the payload.
                    if (p.Wide && keep % 2 != 0 && keep < payload.size()) ++keep;
                    bytes = payload.substr(0, keep);
                }
                StoreText(c, row, bytes, p.Wide);
                break;
            }
            case TOp::Bytes: {
                const std::string_view bytes = in.Payload(p);
                // Copied as it stands: unlike text, a fixed-size binary value keeps its trailing
                // zeros, which may be data.
                Cell<TBytes>(c, row).assign(bytes.begin(), bytes.end());
                break;
            }
            }
        }
        FPos = in.Pos;
    }

    [[noreturn]] static void RaiseBadDate(const TFieldDef& def, std::size_t line) {
        RaiseBadPacket("data ou hora fora do alcance no campo '" + def.Name + "' no registro " + std::to_string(line));
    }
};

} // namespace

// Each call gets a reader of its own, because position and plans belong to one packet.
TDataTable ReadBinaryPacket(std::span<const std::uint8_t> bytes) { return TBinaryPacketReader(bytes).Read(); }

} // namespace kalvo
