// Writing the binary form of a data packet (layout in BinaryPacket.h).
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/db/BinaryPacket.h"
#include "platform/db/DataPacket.h"
#include "platform/db/Decimal.h"
#include "platform/db/PacketCommon.h"

namespace kalvo {

namespace {

using namespace binpacket;

// How one column is stored, settled once by PlanOf. WriteField describes the column from it and
// WriteRecord writes the values from it, so the header and the records cannot disagree on sizes or
// encoding.
struct TColumnPlan {
    int Code = 0;
    int Size = 0; // value size, or the length-prefix size when Varying
    bool Varying = false;
    bool Wide = false;   // strings and memos written as UTF-16LE
    std::string SubType; // "" = none
};

// Appends a packet to the caller's buffer: Head once, then Records for the rows. The field
// definitions and properties are held by reference, so they must outlive the writer and keep their
// addresses.
class TBinaryPacketWriter {
public:
    // Plans every column up front, so an unsupported field type raises here, before a single byte
    // is written.
    TBinaryPacketWriter(const TFieldDefs& fields, const TPacketProperties& properties, const std::vector<bool>& wide)
        : FFields(fields), FProperties(properties), FWide(wide) {
        // Head stores the field count in 16 bits.
        if (fields.size() > 0xFFFF) throw EDatabaseError("Pacote binário: campos demais");
        // Must come before the plans: PlanOf indexes FWide by column, and columns the caller gave
        // no flag for count as narrow.
        FWide.resize(fields.size(), false);
        for (std::size_t col = 0; col < fields.size(); ++col) FPlans.push_back(PlanOf(col));
    }

    // Writes everything that precedes the first record. recordCount goes into the header as given,
    // so it must equal the total number of rows passed to Records afterwards.
    void Head(std::size_t recordCount, TBytes& out) {
        FOut = &out;
        if (recordCount > 0x7FFFFFFF) throw EDatabaseError("Pacote binário: registros demais");
        // The buffer may already hold other bytes, so the header size is measured from here and
        // not from the buffer's beginning.
        const std::size_t start = out.size();
        out.insert(out.end(), Magic, Magic + 4);
        Int32(1);
        Int32(18);
        UInt16(static_cast<std::uint16_t>(FFields.size()));
        Int32(static_cast<std::int32_t>(recordCount));
        Int32(3);
        // The size is known only after the fields and properties are written, so two bytes are
        // held open and patched below. An index is kept because a pointer would go stale when the
        // buffer grows.
        const std::size_t headerSizeAt = out.size();
        UInt16(0);
        for (std::size_t col = 0; col < FFields.size(); ++col) WriteField(col);
        WriteDatasetProperties();
        // Tested before the cast, which would otherwise cut the size to 16 bits. A header of 291
        // bytes (0x0123) is patched in as 23 01.
        if (out.size() - start > 0xFFFF) throw EDatabaseError("Pacote binário: cabeçalho grande demais");
        const auto headerSize = static_cast<std::uint16_t>(out.size() - start);
        out[headerSizeAt] = static_cast<std::uint8_t>(headerSize & 0xFF);
        out[headerSizeAt + 1] = static_cast<std::uint8_t>(headerSize >> 8);
    }

    // Appends the rows and can be called again with further tables. Values are fetched by column
    // index, so each table must have its columns in the order of the writer's field definitions.
    void Records(const TDataTable& rows, TBytes& out) {
        FOut = &out;
        FRows = &rows;
        for (std::size_t row = 0; row < rows.RowCount(); ++row) WriteRecord(row);
        FRows = nullptr;
    }

private:
    const TFieldDefs& FFields;
    const TPacketProperties& FProperties;
    std::vector<bool> FWide;
    std::vector<TColumnPlan> FPlans;
    TBytes* FOut = nullptr;
    const TDataTable* FRows = nullptr;

    void Raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        FOut->insert(FOut->end(), b, b + n);
    }
    // Little-endian whatever the host's order.
    template <typename T>
    void LittleEndian(T v, std::size_t bytes) {
        // Copying the bits lets doubles pass through the same shifts as integers; T may have at
        // most eight bytes.
        std::uint64_t u = 0;
        std::memcpy(&u, &v, sizeof(T));
        // bytes may be smaller than sizeof(T), and the upper part is then dropped without a check.
        // That is why WriteRecord tests the range before it writes a 32-bit value into two bytes.
        for (std::size_t i = 0; i < bytes; ++i) FOut->push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    void Int32(std::int32_t v) { LittleEndian(v, 4); }
    void UInt16(std::uint16_t v) { LittleEndian(v, 2); }
    void Int16(std::int16_t v) { LittleEndian(v, 2); }

    // The properties read with the table, as they were read. No change log: the rows written are the
    // rows as they stand now.
    void WriteDatasetProperties() {
        const TPacketProperties& properties = FProperties;
        if (properties.size() > 0xFFFF) throw EDatabaseError("Pacote binário: propriedades demais");
        UInt16(static_cast<std::uint16_t>(properties.size()));
        // Each entry has the same layout that Property gives field properties: name, size, type,
        // value.
        for (const TPacketProperty& p : properties) {
            Name(p.Name);
            UInt16(p.Size);
            UInt16(p.Type);
            Raw(p.Value.data(), p.Value.size());
        }
    }

    void Name(std::string_view utf8) {
        // The one-byte length counts converted bytes, so the conversion comes before the test:
        // "ção" is five bytes in UTF-8 but three in code page 1252.
        const std::string name = Utf8ToCp1252(utf8);
        if (name.size() > 255) throw EDatabaseError("Pacote binário: nome longo demais: " + std::string(utf8));
        FOut->push_back(static_cast<std::uint8_t>(name.size()));
        Raw(name.data(), name.size());
    }

    // Picks the smallest length prefix that can count maxBytes: 255 gives 1, 256 gives 2, 70000
    // gives 4. Zero or less means no declared limit and also gets 4.
    static int PrefixFor(std::int64_t maxBytes) {
        if (maxBytes > 0 && maxBytes <= 0xFF) return 1;
        if (maxBytes > 0 && maxBytes <= 0xFFFF) return 2;
        return 4;
    }

    TColumnPlan PlanOf(std::size_t col) const {
        const TFieldDef& def = FFields[col];
        TColumnPlan p;
        const packet::TXmlFieldType xml = packet::XmlTypeOf(def.DataType); // raises for unsupported types
        // Survives only in the cases below that do not replace it: the string group sets the
        // members one by one, and the blob group copies it into the new plan. The others give
        // their own subtype.
        if (xml.SubType != nullptr) p.SubType = xml.SubType;
        switch (def.DataType) {
        case TFieldType::ftSmallint: p = {tcInt, 2, false, false, ""}; break;
        case TFieldType::ftInteger: p = {tcInt, 4, false, false, ""}; break;
        case TFieldType::ftAutoInc: p = {tcInt, 4, false, false, "Autoinc"}; break;
        case TFieldType::ftWord: p = {tcUInt, 2, false, false, ""}; break;
        case TFieldType::ftLargeint: p = {tcInt, 8, false, false, ""}; break;
        case TFieldType::ftBoolean: p = {tcBool, 2, false, false, ""}; break;
        case TFieldType::ftFloat: p = {tcFloat, 8, false, false, ""}; break;
        case TFieldType::ftCurrency: p = {tcFloat, 8, false, false, "Money"}; break;
        // For BCD the plan holds the fixed record size; the number of decimals travels separately
        // as the DECIMALS property.
        case TFieldType::ftBCD: p = {tcBCD, static_cast<int>(BcdSize), false, false, ""}; break;
        case TFieldType::ftFMTBcd: p = {tcBCD, static_cast<int>(BcdSize), false, false, "FMTBcd"}; break;
        case TFieldType::ftDate: p = {tcDate, 4, false, false, ""}; break;
        case TFieldType::ftTime: p = {tcTime, 4, false, false, ""}; break;
        case TFieldType::ftDateTime: p = {tcTimeStamp, 8, false, false, ""}; break;
        case TFieldType::ftTimeStamp: p = {tcTimeStamp, 8, false, false, "SQLdateTime"}; break;
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftGuid:
        case TFieldType::ftWideString: {
            // Wide strings are always UTF-16; the other string types are only when the column is
            // flagged.
            p.Wide = def.DataType == TFieldType::ftWideString || FWide[col];
            p.Code = p.Wide ? tcUnicode : tcString;
            p.Varying = true;
            // UTF-16 needs up to four bytes for a character outside the basic plane.
            const std::int64_t maxBytes = def.Size > 0 ? std::int64_t{def.Size} * (p.Wide ? 4 : 1) : 0;
            // With a size of 100, a narrow column needs at most 100 bytes and a 1-byte prefix, a
            // wide one up to 400 and a 2-byte prefix. The product is taken in 64 bits so that a
            // large size cannot overflow an int.
            p.Size = PrefixFor(maxBytes);
            break;
        }
        case TFieldType::ftMemo:
        case TFieldType::ftFmtMemo:
            // Set first because the braces on the next line read it back; that temporary is
            // complete before it replaces p.
            p.Wide = FWide[col];
            p = {tcBytes, 4, true, p.Wide, p.Wide ? "WideText" : "Text"};
            break;
        case TFieldType::ftBlob:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftGraphic:
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes: p = {tcBytes, 4, true, false, p.SubType}; break;
        default:
            throw EDatabaseError(std::string("Tipo de campo não suportado em pacote de dados: ") +
                                 FieldTypeName(def.DataType));
        }
        return p;
    }

    // The size comes before the type code and is stored in 16 bits, so this is for short values
    // only.
    void Property(std::string_view name, int code, const void* value, std::size_t size) {
        Name(name);
        Int16(static_cast<std::int16_t>(size));
        Int16(static_cast<std::int16_t>(code));
        Raw(value, size);
    }

    // Writes one field descriptor: name, size, type code, attributes, then the counted list of
    // properties.
    void WriteField(std::size_t col) {
        const TFieldDef& def = FFields[col];
        const TColumnPlan& p = FPlans[col];
        Name(def.Name);
        Int16(static_cast<std::int16_t>(p.Size));
        // The flag tells a reader that the size before it is the length of a prefix and not of the
        // value.
        Int16(static_cast<std::int16_t>(p.Code | (p.Varying ? VaryingFlag : 0)));
        Int16(def.Required ? AttrRequired : 0);
        // Memos and blobs are left out, so they get no WIDTH even when their definition has a
        // size.
        const bool sized = p.Code == tcString || p.Code == tcUnicode || def.DataType == TFieldType::ftBytes ||
                           def.DataType == TFieldType::ftVarBytes;
        const bool bcd = p.Code == tcBCD;
        // The count precedes the properties, so its conditions must stay the same as those of the
        // three blocks below. A currency column counts 1, for its subtype alone.
        const int count = (sized && def.Size > 0 ? 1 : 0) + (bcd && def.Size > 0 ? 1 : 0) + (p.SubType.empty() ? 0 : 1);
        UInt16(static_cast<std::uint16_t>(count));
        if (sized && def.Size > 0) {
            // A width of 300 becomes 2C 01 00 00.
            std::uint8_t v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(def.Size) >> (8 * i));
            Property("WIDTH", tcUInt, v, 4);
        }
        if (bcd && def.Size > 0) {
            // For BCD fields the definition's Size is the number of decimals, so two decimals give
            // 02 00.
            const std::uint8_t v[2] = {static_cast<std::uint8_t>(def.Size & 0xFF),
                                       static_cast<std::uint8_t>(def.Size >> 8)};
            Property("DECIMALS", tcUInt, v, 2);
        }
        if (!p.SubType.empty()) Property("SUBTYPE", tcString, p.SubType.data(), p.SubType.size());
    }

    void Prefixed(const void* data, std::size_t size, int prefix, const std::string& field) {
        // The limit is what the prefix can count, so a 1-byte prefix takes 255 bytes and refuses
        // 256. Four-byte prefixes skip this test, as the shift would be too wide for a 32-bit
        // size_t, and are held to 0x7FFFFFFF by the next one.
        if (prefix < 4 && size >= (std::size_t{1} << (8 * prefix)))
            throw EDatabaseError("Pacote binário: valor longo demais no campo '" + field + "'");
        if (size > 0x7FFFFFFF) throw EDatabaseError("Pacote binário: valor longo demais no campo '" + field + "'");
        LittleEndian(static_cast<std::uint32_t>(size), static_cast<std::size_t>(prefix));
        Raw(data, size);
    }

    // The exact units as a TBcd with the field's decimals as its places.
    void Bcd(std::int64_t units, int scale) {
        // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose positive
        // counterpart does not fit in a signed one.
        const std::uint64_t magnitude =
            units < 0 ? ~static_cast<std::uint64_t>(units) + 1 : static_cast<std::uint64_t>(units);
        std::string digits = std::to_string(magnitude);
        // Leading zeros of the integer part carry nothing; the places are all written.
        if (digits == "0" && scale > 0) digits.clear();
        // Pads small values up to the number of places: 5 units at scale 2 become "05", so 0.05 is
        // stored with two digits.
        if (digits.size() < static_cast<std::size_t>(scale)) digits.insert(0, scale - digits.size(), '0');
        // Starts as zeros because the digits are ORed in by half bytes and the unused tail must
        // stay zero.
        std::uint8_t bcd[BcdSize] = {};
        bcd[0] = static_cast<std::uint8_t>(digits.size());
        // The sign is the top bit and the scale shares the byte, so the scale must stay below 128.
        bcd[1] = static_cast<std::uint8_t>((units < 0 ? 0x80 : 0) | scale);
        // The first digit of each pair takes the high half. For -123.45 (units -12345, scale 2)
        // the bytes are 05 82 12 34 50, then zeros.
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const auto d = static_cast<std::uint8_t>(digits[i] - '0');
            bcd[2 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? d << 4 : d);
        }
        Raw(bcd, BcdSize);
    }

    // A 16-bit field's value that does not fit would come back as another number.
    [[noreturn]] static void RaiseOutOfRange(const TFieldDef& def, std::int32_t v) {
        throw EDatabaseError("Pacote binário: valor " + std::to_string(v) + " fora do alcance do campo '" + def.Name +
                             "'");
    }

    // Writes a status byte, the null bitmap, then the values that are not null, in field order and
    // with no padding between them.
    void WriteRecord(std::size_t row) {
        const std::size_t fieldCount = FPlans.size();
        // The rows are the data as it stands, not changes waiting to be applied: no RowState bits.
        FOut->push_back(0);
        // Kept as an index because writing the values can reallocate the buffer while bits are
        // still being set.
        const std::size_t bitmapAt = FOut->size();
        FOut->resize(FOut->size() + BitmapBytes(fieldCount), 0);
        for (std::size_t col = 0; col < fieldCount; ++col) {
            // Two bits per column, four columns to a byte: a null in column 5 sets 0x04 in bitmap
            // byte 1. A null adds nothing after the bitmap, so the bitmap is the only sign that
            // its value is absent.
            if (FRows->IsNull(row, col)) {
                (*FOut)[bitmapAt + col / 4] |= static_cast<std::uint8_t>(1u << (2 * (col % 4)));
                continue;
            }
            const TColumnPlan& p = FPlans[col];
            const TFieldDef& def = FFields[col];
            switch (p.Code) {
            case tcInt:
                if (p.Size == 8) {
                    LittleEndian(FRows->GetInt64(row, col), 8);
                } else {
                    const std::int32_t v = FRows->GetInt32(row, col);
                    // Cut to two bytes, 40000 would read back as -25536.
                    if (p.Size == 2 && (v < -32768 || v > 32767)) RaiseOutOfRange(def, v);
                    LittleEndian(v, static_cast<std::size_t>(p.Size));
                }
                break;
            case tcUInt: {
                const std::int32_t v = FRows->GetInt32(row, col);
                if (v < 0 || v > 65535) RaiseOutOfRange(def, v);
                LittleEndian(v, 2);
                break;
            }
            // True has all sixteen bits set. The type is spelled out because the conditional by
            // itself yields an int.
            case tcBool: LittleEndian<std::uint16_t>(FRows->GetBool(row, col) ? 0xFFFF : 0, 2); break;
            case tcFloat: LittleEndian(FRows->GetDouble(row, col), 8); break;
            // The scale comes from the rows' own table while DECIMALS came from the field
            // definition, so the two must agree.
            case tcBCD: Bcd(FRows->GetDecimal(row, col), FRows->DecimalScale(col)); break;
            case tcDate: LittleEndian(DaysSince0001(FRows->GetDateTime(row, col)), 4); break;
            case tcTime: LittleEndian(MillisecondsOfDay(FRows->GetDateTime(row, col)), 4); break;
            case tcTimeStamp: LittleEndian(MillisecondsSince0001(FRows->GetDateTime(row, col)), 8); break;
            case tcString: {
                const std::string bytes = Utf8ToCp1252(FRows->GetString(row, col));
                Prefixed(bytes.data(), bytes.size(), p.Size, def.Name);
                break;
            }
            case tcUnicode: {
                const std::string bytes = packet::Utf8ToUtf16Le(FRows->GetString(row, col));
                Prefixed(bytes.data(), bytes.size(), p.Size, def.Name);
                break;
            }
            case tcBytes:
                // This code covers both memos and blobs. Memos are held as UTF-8 text and must be
                // converted to the planned encoding; other values are copied byte for byte.
                if (StorageKindOf(def.DataType) == TStorageKind::String) {
                    const std::string_view text = FRows->GetString(row, col);
                    const std::string bytes = p.Wide ? packet::Utf8ToUtf16Le(text) : Utf8ToCp1252(text);
                    Prefixed(bytes.data(), bytes.size(), p.Size, def.Name);
                } else {
                    const TBytes& b = FRows->GetBytes(row, col);
                    Prefixed(b.data(), b.size(), p.Size, def.Name);
                }
                break;
            }
        }
    }
};

} // namespace

// The writer refers to Fields and Properties, so they are declared before it and it is given the
// members, not the moved-from parameters. Copying or moving this struct would leave the new writer
// tied to the old members.
struct TBinaryPacketPieces::TImpl {
    TFieldDefs Fields;
    TPacketProperties Properties;
    TBinaryPacketWriter Writer;
    TImpl(TFieldDefs fields, TPacketProperties properties, const std::vector<bool>& wide)
        : Fields(std::move(fields)), Properties(std::move(properties)), Writer(Fields, Properties, wide) {}
};

TBinaryPacketPieces::TBinaryPacketPieces(TFieldDefs fields, TPacketProperties properties, const std::vector<bool>& wide)
    : FImpl(std::make_unique<TImpl>(std::move(fields), std::move(properties), wide)) {}
// Defined here because unique_ptr needs the complete TImpl to destroy it.
TBinaryPacketPieces::~TBinaryPacketPieces() = default;
void TBinaryPacketPieces::Head(std::size_t recordCount, TBytes& out) { FImpl->Writer.Head(recordCount, out); }
// Lets a caller write rows in portions, each call appending to whatever buffer it is given.
void TBinaryPacketPieces::Records(const TDataTable& rows, TBytes& out) { FImpl->Writer.Records(rows, out); }

TBytes WriteBinaryPacket(const TDataTable& table) {
    // The encoding of a column is stated in the header, so all rows are scanned before anything is
    // written.
    TPacketTextScan scan(table.Fields());
    scan.Add(table);
    TBinaryPacketWriter writer(table.Fields(), table.Properties(), scan.Wide());
    TBytes out;
    // Only an estimate to spare reallocations, counting eight bytes per value; longer texts and
    // blobs still make the buffer grow.
    out.reserve(64 + table.FieldCount() * 32 +
                table.RowCount() * (1 + BitmapBytes(table.FieldCount()) + table.FieldCount() * 8));
    writer.Head(table.RowCount(), out);
    writer.Records(table, out);
    return out;
}

} // namespace kalvo
